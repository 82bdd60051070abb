// The sync corpus over the exports that list event times: ATF event lists, Spike2 event
// channels, Open Ephys binary folders, `.events` files and CSV, LabChart event lists in
// blocks, Windows-1252 text and columns of sample numbers; each clean, with comments, a
// gap, 10 % missing and 10 % extra events, a train denser than the frames, and flashes at
// random phase or locked to the frames. Each case is right within its own standard errors
// or refused with the cause and what to do.
#include "analysis/recording_openephys.h"
#include "sync_corpus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace SyncCorpus;
using namespace RecordingExports;

namespace {

// Each condition picks how the events are altered (eventsOf), which flashes the scene holds
// (flashesOf) and whether the case must be fitted or refused (expectOf). Blocks and BlockUnchosen
// are run only by formats that can hold blocks.
enum class Cond { Clean, Comments, Gap, MissingExtra, Dense, Locked, LockedMidpoint, RandomAsLocked, Blocks, BlockUnchosen };

// Names the condition in the case's label, which is passed to judge with each result.
const char* nameOf(Cond c)
{
    switch (c) {
    case Cond::Clean: return "clean";
    case Cond::Comments: return "comments";
    case Cond::Gap: return "a 5 s gap";
    case Cond::MissingExtra: return "10 % missing, 10 % extra";
    case Cond::Dense: return "a 100 Hz train";
    case Cond::Locked: return "frame-locked flashes";
    case Cond::LockedMidpoint: return "frame-locked flashes timed at the midpoint";
    case Cond::RandomAsLocked: return "random-phase flashes timed at the first lit frame";
    case Cond::Blocks: return "the second of two blocks";
    case Cond::BlockUnchosen: return "two blocks, none chosen";
    }
    // Reached only for a value outside the enumerators, since every case above returns.
    return "";
}

Flashes flashesOf(Cond c)
{
    // Only the three flash conditions change the flashes. Every other condition, Clean and Blocks
    // included, runs on random-phase flashes.
    return c == Cond::Locked ? Flashes::Locked
        : c == Cond::LockedMidpoint ? Flashes::LockedMidpoint
        : c == Cond::RandomAsLocked ? Flashes::RandomAsLocked
                                    : Flashes::Random;
}

// The event times a condition leaves of the scene's pulses.
std::vector<double> eventsOf(const Scene& s, Cond c, unsigned seed)
{
    switch (c) {
    // The gap is placed at the pulse at index size/2, for example index 20 of 41 pulses. It is
    // given 5.0, matching the 5 s the condition is labelled with.
    case Cond::Gap: return withGap(s.pulses, s.pulses[s.pulses.size() / 2], 5.0);
    // The case's seed is passed on, tying the dropped and added events to the case.
    case Cond::MissingExtra: return missingAndExtra(s.pulses, seed);
    case Cond::Dense: {
        std::vector<double> t;
        // Events every 10 ms from 0 s to one second past the last pulse. With the last pulse at
        // 60.2 s, int(61.2 * 100) = 6120 events, the last at 61.19 s. Each time is k * 0.01 rather
        // than a running sum, so no rounding builds up.
        for (int k = 0; k < int((s.pulses.back() + 1) * 100); ++k)
            t.push_back(k * 0.01);
        return t;
    }
    // Clean, Comments, the flash conditions and both block conditions keep the pulses as they are.
    // The formats add comments or blocks themselves.
    default: return s.pulses;
    }
}

// A block recorded before the video's: its own pulses, timed from its own start.
std::vector<double> earlierBlock()
{
    // Starts at 0.8 s and steps 1.37 s while below 30 s. That gives 22 times, the last 0.8 + 21 *
    // 1.37 = 29.57 s.
    std::vector<double> t;
    for (double x = 0.8; x < 30; x += 1.37)
        t.push_back(x);
    return t;
}

// Fixed notation, never an exponent: number(1.5, 3) gives 1.500.
QByteArray number(double v, int decimals)
{
    return QByteArray::number(v, 'f', decimals);
}

// What a format writes: the file's bytes (or, for a folder, its files under `dir`), and
// how it is read.
struct Written {
    QString path;         // a file or folder to LoadEvents
    // The spec LoadEvents reads with. Every writer sets a column, and some also set a block or a
    // filter.
    RecordingSync::EventsSpec how;
};

using Writer = std::function<Written(const std::vector<double>&, Cond, const QString& dir)>;

// Makes the parent folders first, which the nested Open Ephys folder needs. ASSERT_TRUE here
// returns from this helper only; the failure is recorded and the writer goes on.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A spec naming only the column; every other field keeps its default.
RecordingSync::EventsSpec column(const char* name)
{
    RecordingSync::EventsSpec how;
    how.column = QString::fromUtf8(name);
    return how;
}

// Comment lines among the rows, as a note typed during the recording is exported.
QByteArray commented(const QByteArray& row, size_t k, Cond c, const char* mark)
{
    // This applies only under Comments, for rows k = 3, 10, 17 and every seventh after. A line
    // made of the format's mark, "stimulus" and k goes before the row, and the row itself is kept,
    // so no event is lost.
    return c == Cond::Comments && k % 7 == 3 ? QByteArray(mark) + " stimulus " + QByteArray::number(qulonglong(k)) + "\n" + row
                                             : row;
}

// conditions lists the cases run for this format. write makes its file or folder from the event
// times and returns how to read it.
struct Format {
    const char* name;
    std::vector<Cond> conditions;
    Writer write;
};

std::vector<Format> formats()
{
    // The conditions every format runs. with() appends a format's own, such as Comments or the two
    // block conditions.
    const std::vector<Cond> common = {Cond::Clean, Cond::Gap, Cond::MissingExtra, Cond::Dense,
                                      Cond::Locked, Cond::LockedMidpoint, Cond::RandomAsLocked};
    auto with = [&](std::vector<Cond> more) {
        std::vector<Cond> all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    return {
        {"ATF 1.0 event list", common,
         [](const std::vector<double>& t, Cond, const QString& dir) {
             // The line of two counts says three quoted records follow and the data has two
             // columns, which the titles line then names. Times are written in milliseconds with
             // three decimals, so 1.2345 s becomes 1234.500.
             QByteArray out = "ATF\t1.0\n3\t2\n\"AcquisitionMode=Event\"\n\"Comment=\"\n\"SweepStartTimesMS=0.000\"\n"
                              "\"Event Time (ms)\"\t\"Channel\"\n";
             for (double x : t)
                 out += number(x * 1000, 3) + "\t1\n";
             put(dir + "/events.atf", out);
             return Written{dir + "/events.atf", column("Event Time (ms)")};
         }},
        {"Spike2 event channel", common,
         [](const std::vector<double>& t, Cond, const QString& dir) {
             // A one-second waveform at 1 kHz with a single rise at 0.5 s sits beside the events.
             // The events go out as the channel titled Trigger, the one the spec names.
             Pulses wave;
             wave.rises = {0.5};
             wave.rate = 1000;
             wave.seconds = 1;
             put(dir + "/spike2.txt", spike2Export(wave, 0, 0, t));
             return Written{dir + "/spike2.txt", column("Trigger")};
         }},
        {"Open Ephys binary folder", common,
         [](const std::vector<double>& t, Cond, const QString& dir) {
             // Both edges of line 1, seconds on the 30 kHz grid, and line 3 between.
             std::vector<double> times;
             std::vector<int16_t> states;
             for (size_t k = 0; k < t.size(); ++k) {
                 // Each rise is rounded to the 30 kHz grid: 1.23456 s becomes 37037 / 30000 =
                 // 1.2345667 s. Its fall follows 5 ms later with state -1.
                 const double rise = std::round(t[k] * 30000) / 30000;
                 times.insert(times.end(), {rise, rise + 0.005});
                 states.insert(states.end(), {1, -1});
                 if (k % 5 == 2) {
                     times.insert(times.end(), {rise + 0.0061, rise + 0.0071});
                     states.insert(states.end(), {3, -3});
                 }
             }
             // LoadEvents is given the TTL folder holding both arrays: timestamps as little-endian
             // doubles and states as little-endian 16-bit integers.
             const QString folder = dir + "/Record Node 101/experiment1/recording1/events/Acq_Board-100.Rhythm Data/TTL";
             put(folder + "/timestamps.npy", npy("<f8", times));
             put(folder + "/states.npy", npy("<i2", states));
             return Written{folder, column("line 1")};
         }},
        {"Open Ephys .events", with({Cond::Blocks, Cond::BlockUnchosen}),
         [](const std::vector<double>& t, Cond c, const QString& dir) {
             std::vector<int64_t> samples;
             std::vector<int16_t> states;
             std::vector<uint16_t> recording;
             const auto add = [&](const std::vector<double>& times, uint16_t rec) {
                 for (double x : times) {
                     // Times become 30 kHz sample numbers, each with a fall 150 samples (5 ms)
                     // later. Both rows carry the block's recording index.
                     const int64_t s = int64_t(std::llround(x * 30000));
                     samples.insert(samples.end(), {s, s + 150});
                     states.insert(states.end(), {1, -1});
                     recording.insert(recording.end(), {rec, rec});
                 }
             };
             // Under both block conditions an earlier block goes first as recording 0 and the
             // video's events follow as recording 1. Otherwise the video's events alone are
             // recording 0.
             if (c == Cond::Blocks || c == Cond::BlockUnchosen)
                 add(earlierBlock(), 0);
             add(t, c == Cond::Blocks || c == Cond::BlockUnchosen ? 1 : 0);
             put(dir + "/all_channels.events", eventsFile(samples, states, recording));
             Written w{dir + "/all_channels.events", column("line 1")};
             // Only Blocks chooses a block, the second. BlockUnchosen leaves it unset and so must
             // be refused.
             if (c == Cond::Blocks)
                 w.how.block = 2;
             return w;
         }},
        {"Open Ephys CSV, both edges filtered", with({Cond::Comments}),
         [](const std::vector<double>& t, Cond c, const QString& dir) {
             // Each event is a rise row (state 1) and a fall row (state 0) 5 ms later. The filter
             // keeps the rises; without it the falls would be read as events too. A comment goes
             // before the pair, never between its rows.
             QByteArray out = "timestamp,channel,state\n";
             for (size_t k = 0; k < t.size(); ++k)
                 out += commented(number(t[k], 6) + ",1,1\n" + number(t[k] + 0.005, 6) + ",1,0\n", k, c, "#");
             put(dir + "/events.csv", out);
             Written w{dir + "/events.csv", column("timestamp")};
             w.how.filter = QStringLiteral("state==1");
             return w;
         }},
        {"LabChart event list", with({Cond::Comments, Cond::Blocks, Cond::BlockUnchosen}),
         [](const std::vector<double>& t, Cond c, const QString& dir) {
             const auto block = [&](const std::vector<double>& times) {
                 // Each block has its own header and gives times from its own start, with four
                 // decimals. Here "#* 1" begins the comment lines.
                 QByteArray out = "Interval=\t0.001 s\nTimeFormat=\tStartOfBlock\nTime\tCode\n";
                 for (size_t k = 0; k < times.size(); ++k)
                     out += commented(number(times[k], 4) + "\t1\n", k, c, "#* 1");
                 return out;
             };
             QByteArray out;
             if (c == Cond::Blocks || c == Cond::BlockUnchosen)
                 out += block(earlierBlock());
             out += block(t);
             put(dir + "/labchart.txt", out);
             Written w{dir + "/labchart.txt", column("Time")};
             if (c == Cond::Blocks)
                 w.how.block = 2;
             return w;
         }},
        {"Windows-1252 text in microseconds", with({Cond::Comments}),
         [](const std::vector<double>& t, Cond c, const QString& dir) {
             // The header's two non-ASCII bytes are single Windows-1252 characters. The spec gives
             // the column name with U+00B5, so it matches only when the text is decoded as
             // Windows-1252. Times are microseconds with a decimal comma (1.5 s as 1500000,0),
             // after a count from 1, with semicolons and CRLF ends.
             QByteArray out = "Z\xE4hler;Zeit (\xB5s)\r\n";
             for (size_t k = 0; k < t.size(); ++k)
                 out += commented(QByteArray::number(qulonglong(k + 1)) + ";" + number(t[k] * 1e6, 1).replace('.', ',')
                                      + "\r\n",
                                  k, c, "#");
             put(dir + "/zeiten.csv", out);
             return Written{dir + "/zeiten.csv", column("Zeit (\u00B5s)")};
         }},
        {"sample numbers at the header's rate", with({Cond::Comments}),
         [](const std::vector<double>& t, Cond c, const QString& dir) {
             // Only the comment line gives the rate. Sample numbers are llround(t * 30000), so 2.5
             // s is 75000, and the reader must take 30000 Hz from the header to get seconds back.
             QByteArray out = "# Sample rate: 30000 Hz\nsample_number,channel,state\n";
             for (size_t k = 0; k < t.size(); ++k)
                 out += commented(QByteArray::number(qlonglong(std::llround(t[k] * 30000))) + ",1,1\n", k, c, "#");
             put(dir + "/samples.csv", out);
             return Written{dir + "/samples.csv", column("sample_number")};
         }},
    };
}

// Three conditions must be refused, each with two phrases the refusal has to hold: its cause and
// what to do. Every other condition must be fitted.
Expect expectOf(Cond c)
{
    switch (c) {
    case Cond::Dense:
        return refused({QStringLiteral("closer than the video's frames"), QStringLiteral("Choose the column")});
    case Cond::RandomAsLocked:
        return refused({QStringLiteral("random phase"), QStringLiteral("flash time at the midpoint")});
    case Cond::BlockUnchosen:
        return refused({QStringLiteral("cannot be told"), QStringLiteral("--sync-block")});
    default: return accepted();
    }
}

} // namespace

TEST(SyncCorpusLists, EveryExportIsFittedWithinItsErrorOrRefusedWithTheCause)
{
    // Gathers every case's result and is checked once, after all formats, by expectSpread.
    Spread spread;
    // Incremented before each case, so the first case is 101 and every case across all formats
    // gets its own scene.
    unsigned seed = 100;
    for (const Format& format : formats()) {
        for (Cond c : format.conditions) {
            ++seed;
            const std::string what = std::string(format.name) + ", " + nameOf(c) + " (seed " + std::to_string(seed) + ")";
            const Scene scene = makeScene(seed, flashesOf(c));
            QTemporaryDir dir;
            // The scene comes first, then the condition's events from its pulses, then the
            // format's file. The file goes in this case's own temporary folder, removed when dir
            // goes out of scope.
            const Written w = format.write(eventsOf(scene, c, seed), c, dir.path());
            QString problem;
            const auto events = RecordingSync::LoadEvents(w.path, w.how, &problem);
            // judge gets both the events and the problem, so a refusal where a fit was expected,
            // and the reverse, are both checked against expectOf.
            judge(what, scene, events, problem, expectOf(c), spread);
        }
    }
    expectSpread(spread, "event lists");
}
