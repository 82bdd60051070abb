// Lining the marker's flashes up with a recording's events: onsets from marker counts,
// events from the text exports labs have, and the fit of recording time on video time.
#include "analysis/recording_sync.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace RecordingSync;

namespace {

constexpr double kFps = 30.08;
constexpr double kA = 12.345;
constexpr double kB = 1.0 + 250e-6;

// A marker signal whose flashes start halfway between two frames, at random intervals of
// 0.5 to 3 s, so each onset's midpoint is the flash's true time. Flash k lights frames
// onsetFrames[k] .. + 5.
struct Scene {
    MarkerSignal signal;
    std::vector<double> trueTimes;   // the flashes' onsets, video time
};

Scene makeScene(unsigned seed, int flashes, double fps = kFps, int firstFrame = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.5, 3.0);
    std::uniform_int_distribution<int> dark(0, 3), lit(40, 55);
    Scene s;
    std::vector<int> onsets;
    int n = 20;
    for (int k = 0; k < flashes; ++k) {
        onsets.push_back(n);
        n += int(std::lround(gap(rng) * fps));
    }
    const int frames = onsets.back() + 40;
    s.signal.firstFrame = firstFrame;
    s.signal.counts.assign(frames, 0);
    for (int i = 0; i < frames; ++i) {
        s.signal.counts[i] = dark(rng);
        s.signal.times.push_back(i / fps);
    }
    for (int o : onsets) {
        for (int i = o; i < o + 6; ++i)
            s.signal.counts[i] = lit(rng);
        s.trueTimes.push_back((o - 0.5) / fps);
    }
    return s;
}

// a + b x t + 1 ms noise for each flash, with extra events before and after and one lost
// in the middle.
std::vector<double> recordingEvents(const std::vector<double>& flashTimes, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.001);
    std::vector<double> ev;
    const double first = kA + kB * flashTimes.front();
    ev.push_back(first - 2.71);
    ev.push_back(first - 1.13);
    for (size_t k = 0; k < flashTimes.size(); ++k)
        if (k != flashTimes.size() / 2)
            ev.push_back(kA + kB * flashTimes[k] + noise(rng));
    const double last = ev.back();
    for (double d : {0.77, 1.9, 4.2})
        ev.push_back(last + d);
    return ev;
}

} // namespace

TEST(FlashOnsets, FirstLitFrameOfEachFlashAtTheMidpointOfItsFrames)
{
    MarkerSignal s;
    s.firstFrame = 10;
    s.counts = {50, 50, 0, 0, 48, 49, 0, 1, 0, 52};
    for (int i = 0; i < int(s.counts.size()); ++i)
        s.times.push_back(i * 0.04);
    const std::vector<FlashOnset> o = FlashOnsets(s);
    // Frames 10 and 11 are lit from the start: no onset is seen there.
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].frame, 14);
    EXPECT_DOUBLE_EQ(o[0].time, 0.14);
    EXPECT_DOUBLE_EQ(o[0].uncertainty, 0.02);
    EXPECT_EQ(o[1].frame, 19);
    EXPECT_DOUBLE_EQ(o[1].time, 0.34);
}

TEST(FlashOnsets, MissingFramesWidenTheOnsetRatherThanStartAFlash)
{
    MarkerSignal s;
    s.counts = {0, 0, 0, 0, 50, 50, 0, 0};
    s.times = {0, 1, 2, 3, 4, 5, 6, 7};
    // Frames 3 and 4 (indices 2, 3) lost: a run carried the count before over them.
    s.missing = {false, false, true, true, false, false, false, false};
    const std::vector<FlashOnset> o = FlashOnsets(s);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].frame, 5);
    EXPECT_DOUBLE_EQ(o[0].time, 2.5);         // between frame 2 (t 1) and frame 5 (t 4)
    EXPECT_DOUBLE_EQ(o[0].uncertainty, 1.5);
    // A steady signal has nothing lit.
    MarkerSignal flat;
    flat.counts.assign(5, 7);
    flat.times = {0, 1, 2, 3, 4};
    EXPECT_TRUE(FlashOnsets(flat).empty());
}

TEST(FitRecording, RecoversOffsetAndDriftWithEventsExtraAndMissing)
{
    const Scene scene = makeScene(42, 60);
    const std::vector<FlashOnset> onsets = FlashOnsets(scene.signal);
    ASSERT_EQ(onsets.size(), scene.trueTimes.size());
    for (size_t k = 0; k < onsets.size(); ++k)
        ASSERT_NEAR(onsets[k].time, scene.trueTimes[k], 1e-9);
    const std::vector<double> events = recordingEvents(scene.trueTimes, 7);

    const SyncResult res = FitRecording(onsets, events, 1.0 / kFps);
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    EXPECT_TRUE(res.fit.valid);
    EXPECT_NEAR(res.fit.offset, kA, 0.001);
    EXPECT_NEAR(res.fit.driftPpm(), 250.0, 20.0);
    EXPECT_LT(res.fit.rmsSeconds, 0.002);
    EXPECT_EQ(res.fit.matched, 59);
    EXPECT_EQ(res.fit.unmatchedFlashes, 1);
    EXPECT_EQ(res.fit.unmatchedEvents, 5);
    for (const MatchedPair& p : res.pairs)
        EXPECT_NEAR(p.recordingTime, kA + kB * p.videoTime, 0.005);
}

TEST(FitRecording, FindsAShortVideoInsideALongRecording)
{
    // The recording logged 400 pulses; the video saw 40 of them, from the 200th on.
    const Scene scene = makeScene(5, 400);
    std::vector<FlashOnset> all = FlashOnsets(scene.signal);
    ASSERT_EQ(all.size(), 400u);
    std::vector<double> events;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.001);
    for (double t : scene.trueTimes)
        events.push_back(kA + kB * t + noise(rng));
    std::vector<FlashOnset> seen(all.begin() + 200, all.begin() + 240);
    const SyncResult res = FitRecording(seen, events, 1.0 / kFps);
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    EXPECT_EQ(res.fit.matched, 40);
    EXPECT_EQ(res.fit.unmatchedEvents, 360);
    EXPECT_EQ(res.pairs.front().event, 200);
    // Seventy seconds of flashes six minutes in: the line holds there (its intercept, far
    // away at video time 0, is known less well).
    for (const FlashOnset& o : seen)
        EXPECT_NEAR(res.fit.recordingTime(o.time), kA + kB * o.time, 0.001);
}

TEST(FitRecording, AFullVideoInAnHoursRecording)
{
    // 3000 pulses over about an hour and a half; the video saw 1500 of them.
    const Scene scene = makeScene(8, 3000);
    const std::vector<FlashOnset> all = FlashOnsets(scene.signal);
    ASSERT_EQ(all.size(), 3000u);
    std::vector<double> events;
    for (double t : scene.trueTimes)
        events.push_back(kA + kB * t);
    const std::vector<FlashOnset> seen(all.begin() + 1000, all.begin() + 2500);
    const SyncResult res = FitRecording(seen, events, 1.0 / kFps);
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    EXPECT_EQ(res.fit.matched, 1500);
    EXPECT_EQ(res.pairs.front().event, 1000);
    EXPECT_NEAR(res.fit.driftPpm(), 250.0, 1.0);
}

TEST(FitRecording, RefusesWhatCannotBeTrusted)
{
    const Scene scene = makeScene(11, 30);
    const std::vector<FlashOnset> onsets = FlashOnsets(scene.signal);
    const double ifi = 1.0 / kFps;

    // Another recording's events: the same kind of train, other intervals.
    const Scene other = makeScene(99, 40);
    const SyncResult foreign = FitRecording(onsets, recordingEvents(other.trueTimes, 1), ifi);
    EXPECT_FALSE(foreign.accepted());
    EXPECT_FALSE(foreign.fit.valid);

    // Too few flashes.
    const std::vector<FlashOnset> four(onsets.begin(), onsets.begin() + 4);
    const SyncResult few = FitRecording(four, recordingEvents(scene.trueTimes, 2), ifi);
    EXPECT_FALSE(few.accepted());
    EXPECT_TRUE(few.refusal.contains(QStringLiteral("at least 5"))) << few.refusal.toStdString();

    // One event 1.3 frames off its flash: left out of the fit and told, never the whole
    // fit refused for it.
    std::vector<double> events;
    for (double t : scene.trueTimes)
        events.push_back(kA + kB * t);
    events[12] += 1.3 * ifi;
    const SyncResult off = FitRecording(onsets, events, ifi);
    EXPECT_TRUE(off.accepted()) << off.refusal.toStdString();
    EXPECT_EQ(off.fit.leftOut, 1);
    EXPECT_LT(off.fit.largestSeconds, ifi);

    // No usable frame rate.
    EXPECT_FALSE(FitRecording(onsets, events, 0.0).accepted());
}

// --- Events files ----------------------------------------------------------------------

TEST(EventTimes, ReadsTheExportsLabsHave)
{
    struct Case {
        const char* name;
        const char* text;
        const char* column;
        std::vector<double> times;
    };
    const std::vector<Case> cases = {
        {"bare times, CRLF", "1.5\r\n2.25\r\n\r\n3e1\r\n", "", {1.5, 2.25, 30}},
        {"Spike2 event channel", "\"CHANNEL\"\t\"3\"\n\"Evt+\"\n\"Stim\"\n\n0.51\n1.73\n", "", {0.51, 1.73}},
        {"CSV by header", "timestamp,channel,state\n10.5,1,1\n11.25,1,0\n12,1,1\n", "timestamp", {10.5, 11.25, 12}},
        {"header case and quotes", "\"Time (s)\";\"Evt\"\n0.1;1\n0.2;\n", "time (s)", {0.1, 0.2}},
        {"LabChart blocks with empty cells", "Interval=\t0.001 s\nTime\tPressure\tStim\n0.000\t1.2\t\n0.500\t1.3\t0.5\n"
                                             "Time\tPressure\tStim\n1.000\t1.1\t1.25\n",
         "Stim", {0.5, 1.25}},
        {"UTF-8 mark and blanks", "\xEF\xBB\xBF" "time  value\n  2.0   7\n3.5 8\n", "time", {2.0, 3.5}},
    };
    for (const Case& c : cases) {
        QString problem;
        const auto times = ParseEventTimes(QByteArray(c.text), QString::fromUtf8(c.column), &problem);
        ASSERT_TRUE(times.has_value()) << c.name << ": " << problem.toStdString();
        EXPECT_EQ(*times, c.times) << c.name;
    }
    EXPECT_EQ(EventColumns(QByteArray("Interval=\t0.001 s\nTime\tPressure\tStim\n0\t1\t2\n")),
              (QStringList{QStringLiteral("Time"), QStringLiteral("Pressure"), QStringLiteral("Stim")}));
    EXPECT_EQ(EventColumns(QByteArray("timestamp,channel\n1,2\n")),
              (QStringList{QStringLiteral("timestamp"), QStringLiteral("channel")}));
    EXPECT_TRUE(EventColumns(QByteArray("1.0\n2.0\n")).isEmpty());
}

TEST(EventTimes, RefusesWithTheReason)
{
    struct Case {
        const char* text;
        const char* column;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"", "", "no event times"},
        {"time,value\n1,2\n", "", "choose the column"},
        {"time,value\n1,2\n", "stim", "No header row names"},
        {"1\n3\n2\n", "", "go backwards at line 3"},
        {"a,b\nx,y\n", "a", "holds no event times"},
        {"nan\ninf\n", "", "no event times"},
    };
    for (const Case& c : cases) {
        QString problem;
        EXPECT_FALSE(ParseEventTimes(QByteArray(c.text), QString::fromUtf8(c.column), &problem).has_value()) << c.text;
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.says))) << c.text << " -> " << problem.toStdString();
    }
    // A file that is not there, or no file at all, is named.
    QTemporaryDir dir;
    QString problem;
    EXPECT_FALSE(ReadEventTimes(dir.path(), QString(), &problem).has_value());
    EXPECT_TRUE(problem.contains(QStringLiteral("folder"))) << problem.toStdString();
}
