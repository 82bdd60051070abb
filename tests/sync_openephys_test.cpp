// Open Ephys's own event files: binary folders of NumPy arrays (times in seconds or in
// samples, states of +N/-N for the rise and fall of TTL line N) and the older `.events`
// file. Each line is read alone, each edge alone, each recording alone; a rate that times
// samples comes from the recording's metadata or is given, never guessed; arrays that are
// damaged or of a type not read are refused with the reason.
#include "analysis/recording_openephys.h"
#include "analysis/recording_sync.h"
#include "recording_exports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace RecordingSync;
using namespace RecordingExports;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// TTL line 1 pulsing at random intervals (each 20 ms long), line 3 now and then between.
struct Lines {
    std::vector<double> rises1, falls1, rises3;
    std::vector<double> t;       // every event in order, seconds
    std::vector<int16_t> state;
};

Lines makeLines(unsigned seed, double a = 0, double b = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.4, 1.6);
    Lines l;
    for (double v = 0.7; v < 60; v += gap(rng)) {
        const double r = a + b * v;
        // Times on the 30 kHz sample grid, as the acquisition board gives them.
        const double rise = std::round(r * 30000) / 30000, fall = std::round((r + 0.02) * 30000) / 30000;
        l.rises1.push_back(rise);
        l.falls1.push_back(fall);
        l.t.insert(l.t.end(), {rise, fall});
        l.state.insert(l.state.end(), {1, -1});
        if (l.rises1.size() % 4 == 0) {
            const double other = std::round((r + 0.2) * 30000) / 30000;
            l.rises3.push_back(other);
            l.t.insert(l.t.end(), {other, other + 0.01});
            l.state.insert(l.state.end(), {3, -3});
        }
    }
    return l;
}

std::vector<int64_t> samplesOf(const std::vector<double>& t)
{
    std::vector<int64_t> s;
    for (double x : t)
        s.push_back(int64_t(std::llround(x * 30000)));
    return s;
}

void expectTimes(const std::vector<double>& got, const std::vector<double>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_NEAR(got[k], want[k], 1e-9) << what << " event " << k;
}

std::shared_ptr<const Events> loadOrFail(const QString& path, const EventsSpec& how, const std::string& what)
{
    QString problem;
    auto ev = LoadEvents(path, how, &problem);
    EXPECT_TRUE(ev) << what << ": " << problem.toStdString();
    return ev;
}

EventsSpec line(const char* column, bool rising = true)
{
    EventsSpec how;
    how.column = QString::fromLatin1(column);
    how.risingEdge = rising;
    return how;
}

} // namespace

TEST(OpenEphysEvents, BinaryFoldersGiveEachLineAndEdgeAlone)
{
    QTemporaryDir tmp;
    const Lines l = makeLines(3);
    // The format since 0.6: seconds beside sample numbers and states.
    const QString now = tmp.filePath(QStringLiteral("Record Node 101/experiment1/recording1/events/Acq_Board-100.Rhythm Data/TTL"));
    write(now + "/timestamps.npy", npy("<f8", l.t));
    write(now + "/sample_numbers.npy", npy("<i8", samplesOf(l.t)));
    write(now + "/states.npy", npy("<i2", l.state));
    for (const QString& path : {now, now + "/timestamps.npy", now + "/states.npy"}) {
        ASSERT_TRUE(IsOpenEphysEvents(path)) << path.toStdString();
        auto ev = loadOrFail(path, line("line 1"), "line 1");
        ASSERT_TRUE(ev);
        expectTimes(ev->times, l.rises1, "line 1 rising");
        EXPECT_FALSE(ev->sha256.isEmpty());
    }
    auto ev = loadOrFail(now, line("1", false), "line 1 falling");
    ASSERT_TRUE(ev);
    expectTimes(ev->times, l.falls1, "line 1 falling");
    ev = loadOrFail(now, line("TTL 3"), "line 3");
    ASSERT_TRUE(ev);
    expectTimes(ev->times, l.rises3, "line 3");

    // The chooser offers each line.
    QString problem;
    const auto info = InspectEvents(now, &problem);
    ASSERT_TRUE(info) << problem.toStdString();
    ASSERT_EQ(info->columns.size(), 2u);
    EXPECT_EQ(info->columns[0].name, QStringLiteral("line 1"));
    EXPECT_EQ(info->columns[1].name, QStringLiteral("line 3"));

    // Refused with what to do: two lines and none chosen, a line not there, a name that is
    // no line.
    for (const auto& [column, says] : std::vector<std::pair<const char*, const char*>>{
             {"", "\"line 1\", \"line 3\""}, {"line 2", "no events of TTL line 2"}, {"Trigger", "no column \"Trigger\""}}) {
        EXPECT_FALSE(LoadEvents(now, line(column), &problem)) << column;
        EXPECT_TRUE(problem.contains(QString::fromLatin1(says))) << column << ": " << problem.toStdString();
    }

    // The older binary format: sample numbers as integer timestamps, channel_states.npy,
    // the rate from the recording's structure.oebin above the folder.
    const QString old = tmp.filePath(QStringLiteral("old/experiment1/recording1/events/Rhythm_FPGA-100.0/TTL_1"));
    write(old + "/timestamps.npy", npy("<i8", samplesOf(l.t)));
    write(old + "/channel_states.npy", npy("<i2", l.state));
    EXPECT_FALSE(LoadEvents(old, line("line 1"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("--sync-rate"))) << problem.toStdString();
    EventsSpec given = line("line 1");
    given.sampleRate = 30000;
    ev = loadOrFail(old, given, "rate given");
    ASSERT_TRUE(ev);
    expectTimes(ev->times, l.rises1, "rate given");
    write(tmp.filePath(QStringLiteral("old/experiment1/recording1/structure.oebin")),
          R"({"GUI version": "0.4.6", "continuous": [{"folder_name": "Rhythm_FPGA-100.0/", "sample_rate": 20000}],
"events": [{"folder_name": "Rhythm_FPGA-100.0/TTL_1/", "sample_rate": 30000}]})");
    ev = loadOrFail(old + "/channel_states.npy", line("line 1"), "rate from structure.oebin");
    ASSERT_TRUE(ev);
    expectTimes(ev->times, l.rises1, "rate from structure.oebin");
    EXPECT_TRUE(ev->how.contains(QStringLiteral("structure.oebin"))) << ev->how.toStdString();
}

TEST(OpenEphysEvents, AFolderFitsTheVideoItTimed)
{
    // Flashes of a 25 fps video; the recording's clock runs 150 ppm fast from 12.3 s on.
    const double a = 12.3, b = 1.00015, fps = 25;
    const Lines l = makeLines(9, a, b);
    std::vector<FlashOnset> onsets;
    for (double r : l.rises1) {
        const double v = (r - a) / b;
        const int frame = int(std::ceil(v * fps));
        onsets.push_back({frame, (frame - 0.5) / fps, 0.5 / fps});
    }
    QTemporaryDir tmp;
    write(tmp.filePath("TTL/timestamps.npy"), npy("<f8", l.t));
    write(tmp.filePath("TTL/states.npy"), npy("<i2", l.state));
    const auto ev = loadOrFail(tmp.filePath("TTL"), line("line 1"), "fit");
    ASSERT_TRUE(ev);
    const SyncResult res = FitToEvents(onsets, *ev, 1 / fps);
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    EXPECT_LE(std::fabs(res.fit.offset - a), 3 * res.fit.offsetSe) << res.fit.offset << " +- " << res.fit.offsetSe;
    EXPECT_LE(std::fabs(res.fit.slope - b), 3 * res.fit.slopeSe + 1e-9) << res.fit.driftPpm();
}

TEST(OpenEphysEvents, OlderEventsFilesByLineEdgeAndRecording)
{
    const Lines one = makeLines(5), two = makeLines(6);
    std::vector<int64_t> samples = samplesOf(one.t);
    std::vector<int16_t> states = one.state;
    std::vector<uint16_t> recording(samples.size(), 0);
    const std::vector<int64_t> more = samplesOf(two.t);
    samples.insert(samples.end(), more.begin(), more.end());
    states.insert(states.end(), two.state.begin(), two.state.end());
    recording.resize(samples.size(), 1);
    const QByteArray file = eventsFile(samples, states, recording);
    QString problem;
    // Two recordings, each timed from its own start: which is the video's must be chosen.
    EXPECT_FALSE(ParseOpenEphysEventsFile(file, line("line 1"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("--sync-block"))) << problem.toStdString();
    for (int block : {1, 2}) {
        EventsSpec how = line("line 1");
        how.block = block;
        const auto ev = ParseOpenEphysEventsFile(file, how, &problem);
        ASSERT_TRUE(ev) << problem.toStdString();
        expectTimes(ev->times, block == 1 ? one.rises1 : two.rises1, "recording " + std::to_string(block));
    }
    // One recording, its last record cut off: read, and told.
    QByteArray cut = eventsFile(samplesOf(one.t), one.state, std::vector<uint16_t>(one.t.size(), 0));
    cut.chop(5);
    const auto ev = ParseOpenEphysEventsFile(cut, line("line 3"), &problem);
    ASSERT_TRUE(ev) << problem.toStdString();
    expectTimes(ev->times, one.rises3, "line 3");
    EXPECT_TRUE(ev->notes.join('\n').contains(QStringLiteral("cut off"))) << ev->notes.join('\n').toStdString();
    // Read from its file by LoadEvents.
    QTemporaryDir tmp;
    write(tmp.filePath("all_channels.events"), file);
    EventsSpec how = line("line 1", false);
    how.block = 2;
    const auto fromFile = loadOrFail(tmp.filePath("all_channels.events"), how, "from its file");
    ASSERT_TRUE(fromFile);
    expectTimes(fromFile->times, two.falls1, "recording 2 falling");
    EXPECT_FALSE(ParseOpenEphysEventsFile("not an events file", line(""), &problem));
}

TEST(OpenEphysEvents, ArraysOfTypesNotReadOrDamagedAreRefusedWithTheReason)
{
    const std::vector<double> t = {0.5, 1.25, 2.0};
    QString problem;
    // Read: each little-endian integer and float type.
    EXPECT_EQ(ParseNpy(npy("<f4", std::vector<float>{0.5f, 1.25f}), &problem)->values, (std::vector<double>{0.5, 1.25}));
    EXPECT_EQ(ParseNpy(npy("<i4", std::vector<int32_t>{-3, 7}), &problem)->values, (std::vector<double>{-3, 7}));
    EXPECT_EQ(ParseNpy(npy("|i1", std::vector<int8_t>{-1, 1}), &problem)->values, (std::vector<double>{-1, 1}));
    EXPECT_EQ(ParseNpy(npy("<f8", t, "3, 1"), &problem)->values, t);
    QByteArray cutHeader = npy("<f8", t);
    cutHeader.truncate(40);
    QByteArray cutData = npy("<f8", t);
    cutData.chop(3);
    QByteArray longHeader = npy("<f8", t);
    longHeader[8] = char(0xFF);
    longHeader[9] = char(0x7F);
    struct Refusal {
        const char* what;
        QByteArray bytes;
        const char* says;
    };
    const std::vector<Refusal> refusals = {
        {"big-endian", npy(">f8", t), "'>f8'"},
        {"complex", npy("<c16", t), "'<c16'"},
        {"strings", npy("<U8", t), "'<U8'"},
        {"two columns", npy("<f8", t, "1, 3, 2"), "shape"},
        {"values cut off", cutData, "cut off"},
        {"header cut off", cutHeader, "cut off"},
        {"header longer than the file", longHeader, "cut off"},
        {"no array", "timestamps", "no NumPy array"},
        {"NaN", npy("<f8", std::vector<double>{0.5, std::nan("")}), "no time"},
    };
    for (const Refusal& r : refusals) {
        problem.clear();
        EXPECT_FALSE(ParseNpy(r.bytes, &problem)) << r.what;
        EXPECT_TRUE(problem.contains(QString::fromLatin1(r.says))) << r.what << ": " << problem.toStdString();
    }
    // A folder whose states and times differ in number is not whole.
    QTemporaryDir tmp;
    write(tmp.filePath("TTL/timestamps.npy"), npy("<f8", t));
    write(tmp.filePath("TTL/states.npy"), npy("<i2", std::vector<int16_t>{1, -1}));
    EXPECT_FALSE(LoadEvents(tmp.filePath("TTL"), line("line 1"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("differ in number"))) << problem.toStdString();
    write(tmp.filePath("TTL/timestamps.npy"), npy(">f8", t));
    EXPECT_FALSE(LoadEvents(tmp.filePath("TTL"), line("line 1"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("timestamps.npy"))) << problem.toStdString();
    // A folder of states alone has no times: told as that, for the folder and for any
    // array in it (no text reader's word about encodings or numbers).
    write(tmp.filePath("States/states.npy"), npy("<i2", std::vector<int16_t>{1, -1, 1}));
    write(tmp.filePath("States/full_words.npy"), npy("<i8", std::vector<int64_t>{1, 0, 1}));
    for (const char* path : {"States", "States/states.npy", "States/full_words.npy"}) {
        problem.clear();
        EXPECT_FALSE(LoadEvents(tmp.filePath(path), line("line 1"), &problem)) << path;
        EXPECT_TRUE(problem.contains(QStringLiteral("neither timestamps.npy nor sample_numbers.npy"))) << path << ": "
                                                                                                          << problem.toStdString();
        EXPECT_TRUE(problem.contains(QStringLiteral("full_words.npy, states.npy"))) << problem.toStdString();
        EXPECT_FALSE(problem.contains(QStringLiteral("UTF"))) << problem.toStdString();
        problem.clear();
        EXPECT_FALSE(InspectEvents(tmp.filePath(path), &problem)) << path;
        EXPECT_FALSE(problem.isEmpty()) << path;
    }
}
