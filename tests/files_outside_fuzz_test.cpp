// The readers of files from outside the program, each fed a few thousand files mutated
// from real ones, the way the libFuzzer targets in fuzz/ feed them but from a fixed seed:
// under the sanitizer build of the suite, an out-of-bounds read, an overflow or a refusal
// without a reason fails here, on every run of CI.
#include "../fuzz/outside_files.h"
#include "analysis/recording_events.h"
#include "batch/batch_command.h"
#include "batch/batch_resume.h"
#include "batch/batch_setup.h"
#include "datafiles/setupfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// A file changed as a hostile or damaged one would be: bytes flipped, a separator, line end,
// quote or '=' put in, a stretch cut out or doubled, the end cut off.
QByteArray mutated(QByteArray s, std::mt19937& rng)
{
    // Bytes that case 1 inserts: field separators, line ends, a quote, '=', '#', sign and decimal
    // marks, a space, a NUL and number parts, each able to split, join or change a field in the
    // seeded formats.
    static const char inserts[] = {'\t', ',', ';', '\n', '\r', '"', '=', '#', '-', '.', ' ', '\0', 'e', '9'};
    // One to four edits per mutant, since rng() % 4 gives 0 to 3.
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position is drawn anew for each edit because earlier edits change the size; on an
        // empty input it is 0, so there is no modulo by zero.
        const qsizetype at = s.isEmpty() ? 0 : qsizetype(rng() % uint32_t(s.size()));
        switch (rng() % 6) {
        case 0:
            // A byte can only be overwritten where one exists; an empty input is left as it is.
            if (!s.isEmpty())
                s[at] = char(rng() & 0xFF);
            break;
        case 1: s.insert(at, inserts[rng() % sizeof inserts]); break;
        // Cuts 0 to 15 bytes; QByteArray clips a cut running past the end.
        case 2: s.remove(at, qsizetype(rng() % 16)); break;
        // Doubles up to 31 bytes in place; mid returns fewer when the end is nearer.
        case 3: s.insert(at, s.mid(at, qsizetype(rng() % 32))); break;
        case 4: s.truncate(at); break;
        // Values that a double parse reads as not finite, overflowing (1e400) or negative zero.
        case 5: s.insert(at, QByteArray("NaN\n1e400\ninf\n-0\n")); break;
        }
    }
    return s;
}

template <typename Reader>
void replay(const std::vector<QByteArray>& seeds, Reader read, int rounds, unsigned seed, bool firstByteIsHow)
{
    // A fixed seed feeds every run the same inputs, so a failure found once repeats.
    std::mt19937 rng(seed);
    for (const QByteArray& s : seeds) {
        for (int r = 0; r < rounds; ++r) {
            // Round 0 is the seed unchanged; every other round mutates the seed afresh, not the
            // last mutant.
            QByteArray input = r == 0 ? s : mutated(s, rng);
            // The extra first byte is drawn after the mutation, so it is put before the unchanged
            // seed too.
            if (firstByteIsHow)
                input.prepend(char(rng() & 0xFF));
            read(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
        }
    }
}

} // namespace

TEST(OutsideFilesFuzzed, RecordingExports)
{
    QByteArray labChart = "Interval=\t0.001 s\nTimeFormat=\tStartOfBlock\nChannelTitle=\tPressure\tTTL\n";
    // Sixty rows at 1 ms steps; the TTL column is 5 on rows whose i % 10 is 0 to 2 and 0
    // otherwise, and row 20 carries a comment.
    for (int i = 0; i < 60; ++i)
        labChart += QByteArray::number(i / 1000.0, 'f', 3) + "\t0.5\t" + (i % 10 < 3 ? "5" : "0") + (i == 20 ? "\t#* 1 note" : "") + '\n';
    const std::vector<QByteArray> seeds = {
        labChart,
        labChart + labChart,
        "Time,Trigger,Trigger\n1.0,1.5,7.25\n2.0,2.5,8.5\n3.0,3.5,9.75\n",
        "Time (ms)\n500\n1250\n2125\n",
        "id;Zeit (s);Kanal\r\n1;0,5;3\r\n2;1,25;3\r\n",
        "0.5\r1.0\r1.5\r",
        "a\tb\nx=1\n1\t2\n3\t4\n",
        "a\tb\nInterval=\t1 ms\n1\t0\n2\t5\n3\t0\n4\t5\n5\t0\n",
        "msec,CH1,CH2\n0,1,0\n1,1,5\n2,1,0\n",
    };
    // Nine seeds at 300 rounds each make 2700 reads.
    replay(seeds, Fuzz::readRecordingEvents, 300, 65, true);
}

TEST(OutsideFilesFuzzed, Spike2ExportsAndOpenEphysFiles)
{
    const QByteArray spike2 = "\"INFORMATION\"\n\"a.smr\"\n\n\"SUMMARY\"\n\"1\"\t\"Waveform\"\t\"TTL\"\n\n"
                              "\"CHANNEL\"\t\"1\"\n\"Waveform\"\n\"\"\n\"TTL\"\n\n\"START\"\t0.5\t\"INTERVAL\"\t0.001\n"
                              "0\n0\n5\n5\n0\n0\n5\n0\n\n\"CHANNEL\"\t\"2\"\n\"Evt+\"\n\"No comment\"\n\"Trigger\"\n\n"
                              "1.5\n2.25\n\"CHANNEL\"\t\"3\"\n\"Marker\"\n\"\"\n\"Trigger\"\n0.75\t\"01\"\n";
    replay({spike2}, Fuzz::readRecordingEvents, 400, 66, true);

    // NumPy arrays as Open Ephys writes them: a version 1 header padded to 64 bytes.
    const auto npy = [](const QByteArray& type, const QByteArray& values, int count) {
        QByteArray header = "{'descr': '" + type + "', 'fortran_order': False, 'shape': (" + QByteArray::number(count) + ",), }";
        // Pads until the 10 fixed bytes, the header and its newline fill whole 64s: a header of 80
        // bytes gives 91, so it grows to 117 and the total to 128.
        while ((10 + header.size() + 1) % 64 != 0)
            header += ' ';
        header += '\n';
        // The length 8 is needed because the version bytes hold a NUL.
        QByteArray out("\x93NUMPY\x01\x00", 8);
        // The header length is stored in two bytes, low byte first.
        out += char(header.size() & 0xFF);
        out += char(header.size() >> 8);
        return out + header + values;
    };
    const double seconds[] = {0.5, 0.52, 1.25, 1.27};
    const int16_t states[] = {1, -1, 1, -1};
    replay({npy("<f8", QByteArray(reinterpret_cast<const char*>(seconds), sizeof seconds), 4),
            npy("<i2", QByteArray(reinterpret_cast<const char*>(states), sizeof states), 4)},
           Fuzz::readNumpyArray, 400, 67, false);

    // A text header padded with spaces to 1024 bytes, followed by 16-byte records.
    QByteArray events = QByteArray("header.format = 'Open Ephys Data Format';\nheader.sampleRate = 30000;\n").leftJustified(1024, ' ');
    for (int k = 0; k < 6; ++k) {
        char r[16] = {};
        const int64_t t = 15000 * (k + 1);
        // The first 8 bytes of each record hold 15000, 30000, … 90000 in native byte order.
        std::memcpy(r, &t, 8);
        r[10] = 3;
        r[12] = char(k % 2 == 0);
        r[13] = char(k % 3 == 0 ? 1 : 0);
        // Byte 14 is 0 for the first four records and 1 for the last two.
        r[14] = char(k / 4);
        events.append(r, 16);
    }
    replay({events}, Fuzz::readOpenEphysEvents, 400, 68, true);
}

TEST(OutsideFilesFuzzed, SetupsListsResumeRecordsAndMarkerFiles)
{
    const QByteArray setup = R"({"format": 1, "video": {"width": 64, "height": 48}, "dots": [{"x": 10, "y": 12}],
"areas": [{"x1": 1, "y1": 2, "x2": 9, "y2": 9, "reference_frame": 1}], "marker": {"x1": 1, "y1": 1, "x2": 5, "y2": 5,
"threshold": 50}, "range": {"start": 1, "stop": 10}})";
    replay({setup, "{}", "[]"}, Fuzz::readSetupFile, 400, 1, false);
    replay({"video,setup,start,stop,sync_events,sync_column,sync_start\na.mp4,s.dot,1,9,e.csv,#2,3.5\nb.mp4,s.dot,,,,,\n",
            "video,setup\n\"a,b.mp4\",s.led\n"},
           Fuzz::readJobList, 400, 2, false);
    BatchResume::Record rec;
    rec.stamp.setupSha256 = QString(64, QLatin1Char('a'));
    rec.stamp.version = QStringLiteral("1");
    rec.video = BatchResume::FileMark{QStringLiteral("v.mp4"), 10, QString(64, QLatin1Char('b'))};
    rec.outputs.push_back(BatchResume::FileMark{QStringLiteral("v.dot"), 5, QString(64, QLatin1Char('c'))});
    // The first seed comes from BatchResume::record itself, so mutants start from the writer's own
    // format.
    replay({BatchResume::record(rec), "{\"outputs\": [1, 2]}"}, Fuzz::readResumeRecord, 300, 3, false);
    replay({"Tolvane marker file\nx1\t1\ny1\t2\n", "led x1\t3\nled y1\t4\nled x2\t9\nled y2\t9\n"},
           Fuzz::readMarkerFile, 300, 4, false);
}
