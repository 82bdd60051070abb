// The waves read from a displacement map, held to what a synthetic tube really carried:
// frequency, velocity and direction, amplitude, %FS, onsets; and the edges: a still tube,
// two waves running against each other, a stationary contraction, gaps, short records.
#include "analysis/waves.h"
#include "support/wave_tube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using WaveTube::Contraction;
using WaveTube::Tube;

struct TrainCase {
    const char* name;
    double perMin;       // contractions per minute
    double speed;        // mm/s
    bool towardFirst;    // starts on the last line
    double depth;        // share of the diameter
    double durationS;
    double fps;
    double noiseMm;
};

void PrintTo(const TrainCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaveTrains : public ::testing::TestWithParam<TrainCase> {};

// The nearest found wave (not stationary) to a start time.
const Waves::Wave* waveNear(const Waves::Result& r, double startS)
{
    const Waves::Wave* best = nullptr;
    for (const Waves::Wave& w : r.waves)
        if (!w.stationary && (!best || std::abs(w.startS - startS) < std::abs(best->startS - startS)))
            best = &w;
    return best;
}

TEST_P(WaveTrains, FoundAsTheyWereMade)
{
    const TrainCase c = GetParam();
    Tube t;
    t.fps = c.fps;
    t.noiseMm = c.noiseMm;
    const double period = 60.0 / c.perMin;
    t.seconds = 5 + 4 * period + 40;
    Contraction shape;
    shape.fromLine = c.towardFirst ? t.lines : 1;
    shape.toLine = c.towardFirst ? 1 : t.lines;
    shape.speed = c.speed;
    shape.depth = c.depth;
    shape.durationS = c.durationS;
    WaveTube::AddTrain(t, shape, 5, period, 5 + 4 * period);
    const Waves::Series s = WaveTube::Make(t);
    const Waves::Params p;
    const Waves::Result r = Waves::Analyse(s, p);
    const WaveTube::Expected ex = WaveTube::Expect(t, shape);

    ASSERT_EQ(r.waves.size(), 4u);
    for (const Contraction& made : t.contractions) {
        const Waves::Wave* w = waveNear(r, made.startS + ex.onsetDelayS);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->stationary);
        EXPECT_EQ(int32_t(w->lines.size()), t.lines);
        EXPECT_EQ(w->originLine, shape.fromLine);
        EXPECT_EQ(w->direction, c.towardFirst ? -1 : 1);
        const double v = c.towardFirst ? -c.speed : c.speed;
        EXPECT_NEAR(w->velocity, v, 0.05 * c.speed) << "wave at " << made.startS;
        EXPECT_GT(w->r2, 0.99);
        EXPECT_NEAR(w->meanAmplitude, ex.amplitudeMm, 0.1);
        EXPECT_NEAR(w->meanFs, ex.fs, 2.0);
        EXPECT_NEAR(w->extent, (t.lines - 1) * t.spacingMm, 1e-9);
    }
    // Every event: onset within a frame plus half the smoothing, amplitude and %FS.
    const double onsetTolerance = 1.0 / t.fps + p.smoothingS / 2;
    ASSERT_EQ(r.events.size(), size_t(4 * t.lines));
    for (const Waves::Event& e : r.events) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Contraction& made : t.contractions) {
            const double at = WaveTube::ArrivalS(t, made, e.line) + ex.onsetDelayS;
            if (std::abs(at - e.onsetS) < std::abs(nearest))
                nearest = at - e.onsetS;
        }
        EXPECT_LE(std::abs(nearest), onsetTolerance) << "line " << e.line << " onset " << e.onsetS;
        EXPECT_NEAR(e.amplitude, ex.amplitudeMm, 0.1) << "line " << e.line;
        EXPECT_NEAR(e.fs, ex.fs, 2.0) << "line " << e.line;
        EXPECT_NEAR(e.amplitude, e.edd - e.esd, 1e-12);
        EXPECT_NEAR(e.durationS, e.contractionS + e.relaxationS, 1e-9);
        EXPECT_LT(e.onsetFrame, e.peakFrame);
        EXPECT_LT(e.peakFrame, e.endFrame);
    }
    // Rhythm from the onsets' intervals: the whole record over all lines, and each line.
    ASSERT_FALSE(r.rhythm.empty());
    const Waves::Rhythm& all = r.rhythm.front();
    EXPECT_EQ(all.line, 0);
    EXPECT_EQ(all.contractions, 4 * t.lines);
    EXPECT_NEAR(all.frequencyPerMin, c.perMin, 0.02 * c.perMin);
    for (const Waves::Rhythm& row : r.rhythm) {
        EXPECT_EQ(row.contractions, row.line == 0 ? 4 * t.lines : 4);
        EXPECT_NEAR(row.frequencyPerMin, c.perMin, 0.02 * c.perMin) << "line " << row.line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tubes, WaveTrains,
    // The noise is the SD of each value; a shallow slow dip crosses its onset level
    // gently, so noise moves its onset most (bench/waves_bench prints the errors).
    ::testing::Values(TrainCase{"slow_forward", 2, 0.5, false, 0.10, 6, 25, 0.01},
                      TrainCase{"fast_backward", 12, 20, true, 0.50, 2.5, 25, 0.02},
                      TrainCase{"mid_backward", 6, 5, true, 0.30, 4, 30, 0.02},
                      TrainCase{"mid_forward", 4, 2, false, 0.20, 5, 25, 0.02},
                      TrainCase{"fast_forward_deep", 10, 12, false, 0.40, 3, 50, 0.03}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Waves, StillTubeHasNoEventNoWave)
{
    Tube t;
    t.noiseMm = 0.03;
    const Waves::Result r = Waves::Analyse(WaveTube::Make(t), Waves::Params{});
    EXPECT_TRUE(r.events.empty());
    EXPECT_TRUE(r.waves.empty());
    ASSERT_FALSE(r.rhythm.empty());
    EXPECT_EQ(r.rhythm.front().contractions, 0);
    EXPECT_TRUE(std::isnan(r.rhythm.front().frequencyPerMin));
}

TEST(Waves, OppositeWavesAndAStationaryContractionAreToldApart)
{
    Tube t;
    t.seconds = 80;
    Contraction up{10, 1, 30, 4, 0.3, 4};
    Contraction down{30, 30, 1, 8, 0.25, 4};
    Contraction still{50, 14, 15, 0, 0.3, 4};
    t.contractions = {up, down, still};
    Waves::Result r = Waves::Analyse(WaveTube::Make(t), Waves::Params{});
    ASSERT_EQ(r.waves.size(), 3u);
    EXPECT_EQ(r.waves[0].direction, 1);
    EXPECT_NEAR(r.waves[0].velocity, 4, 0.2);
    EXPECT_EQ(r.waves[1].direction, -1);
    EXPECT_NEAR(r.waves[1].velocity, -8, 0.4);
    EXPECT_TRUE(r.waves[2].stationary);
    EXPECT_EQ(r.waves[2].lines, (std::vector<int32_t>{14, 15}));
    EXPECT_EQ(r.waves[2].direction, 0);
    EXPECT_TRUE(std::isnan(r.waves[2].velocity));
    EXPECT_EQ(Waves::DirectionText(r.waves[2]), "stationary");
    for (const Waves::Event& e : r.events) {
        const std::vector<int32_t>& lines = r.waves[size_t(e.wave - 1)].lines;
        EXPECT_NE(std::find(lines.begin(), lines.end(), e.line), lines.end());
    }
}

// The diastolic diameter is the tube at rest, not the diameter at the onset (a tenth of the
// way down the dip): %FS reads the dip's own depth, and the amplitude's share of the
// baseline is named apart from %FS.
TEST(Waves, FractionalShorteningReadsTheWholeDip)
{
    for (const double depth : {0.40, 0.30, 0.15}) {
        Tube t;
        t.lines = 1;
        t.seconds = 60;
        t.noiseMm = 0.01;
        WaveTube::AddTrain(t, {0, 1, 1, 0, depth, 4}, 8, 12, 50);
        Waves::Params p;
        p.minLines = 1;
        const Waves::Result r = Waves::Analyse(WaveTube::Make(t), p);
        ASSERT_EQ(r.events.size(), 4u) << depth;
        for (const Waves::Event& e : r.events) {
            EXPECT_NEAR(e.fs, depth * 100, 1.0) << depth;
            EXPECT_NEAR(e.edd, t.diameterMm, 0.02) << depth;
            EXPECT_GE(e.edd, e.baseline);
            EXPECT_NEAR(e.amplitudeOfBaselinePercent, e.amplitude / e.baseline * 100, 1e-9);
        }
    }
}

// A line that widens for a while after a contraction and rests narrower again long before
// the next one: that next event's EDD is the widest it was since the previous event's end,
// beyond the envelope at its peak; the event after it is measured from its own rest.
TEST(Waves, DiastolicDiameterIsTheWidestSinceThePreviousEvent)
{
    Tube t;
    t.lines = 1;
    t.seconds = 60;
    t.noiseMm = 0;
    t.contractions = {{10, 1, 1, 0, 0.3, 4}, {28, 1, 1, 0, 0.3, 4}, {45, 1, 1, 0, 0.3, 4}};
    Waves::Series s = WaveTube::Make(t);
    for (size_t k = 0; k < s.times.size(); ++k)   // +0.3 mm from 15 s to 18 s
        s.values[0][k] += WaveTube::Dip(s.times[k] - 15, 0.3, 3);
    Waves::Params p;
    p.minLines = 1;
    p.prominencePercent = 10;   // the hump's own trough is no contraction
    const Waves::Result r = Waves::Analyse(s, p);
    ASSERT_EQ(r.events.size(), 3u);
    const std::vector<double> smoothed = Waves::Smooth(s.times, s.values[0], p.smoothingS);
    const double hump = *std::max_element(smoothed.begin() + 15 * 25, smoothed.begin() + 18 * 25);
    EXPECT_GT(hump, 4.25);
    EXPECT_NEAR(r.events[1].baseline, 4.0, 1e-9);
    EXPECT_DOUBLE_EQ(r.events[1].edd, hump);
    EXPECT_NEAR(r.events[1].fs, (hump - r.events[1].esd) / hump * 100, 1e-9);
    EXPECT_NEAR(r.events[2].edd, 4.0, 1e-9);
}

TEST(Waves, EventsCutByTheRecordOrAGapAreLeftOut)
{
    Tube t;
    t.lines = 3;
    t.seconds = 30;
    t.noiseMm = 0;
    t.contractions = {{-1, 1, 3, 0, 0.3, 4}, {12, 1, 3, 0, 0.3, 4}, {27.5, 1, 3, 0, 0.3, 4}};
    Waves::Series s = WaveTube::Make(t);
    // Line 2 loses the middle of its second dip.
    for (int32_t k = 13 * 25; k < 14 * 25; ++k)
        s.values[1][size_t(k)] = std::numeric_limits<double>::quiet_NaN();
    Waves::Params p;
    p.minLines = 1;
    const Waves::Result r = Waves::Analyse(s, p);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].line, 1);
    EXPECT_EQ(r.events[1].line, 3);
    // Lines 1 and 3 are not neighbours: two groups, each a wave of one line, which has no
    // velocity.
    ASSERT_EQ(r.waves.size(), 2u);
    EXPECT_TRUE(std::isnan(r.waves[0].velocity));
    EXPECT_EQ(r.waves[0].direction, 0);
}

TEST(Waves, ParametersChangeWhatIsFound)
{
    Tube t;
    t.lines = 5;
    t.seconds = 60;
    t.noiseMm = 0.005;   // what is found here depends on the parameters, not on noise
    t.contractions = {{10, 1, 5, 2, 0.04, 4},   // 0.16 mm, 4 %: below the default prominence
                      {30, 1, 5, 2, 0.30, 0.3}}; // shorter than the default least duration
    const Waves::Series s = WaveTube::Make(t);
    Waves::Params p;
    p.smoothingS = 0.1;
    const Waves::Result defaults = Waves::Analyse(s, p);
    EXPECT_TRUE(defaults.events.empty());
    p.prominenceValue = 0.1;   // mm
    const Waves::Result deeper = Waves::Analyse(s, p);
    ASSERT_EQ(deeper.events.size(), 5u);
    EXPECT_NEAR(deeper.events[0].onsetS, 10 + WaveTube::Expect(t, t.contractions[0]).onsetDelayS, 0.2);
    p.minDurationS = 0.1;
    const Waves::Result shorter = Waves::Analyse(s, p);
    EXPECT_EQ(shorter.events.size(), 10u);
    EXPECT_EQ(shorter.waves.size(), 2u);
    // A window of rhythm per half minute adds rows for each window: all lines, then each.
    p.rhythmWindowMin = 0.5;
    const Waves::Result windows = Waves::Analyse(s, p);
    ASSERT_EQ(windows.rhythm.size(), 3u * 6u);
    EXPECT_TRUE(windows.rhythm[0].whole);
    EXPECT_FALSE(windows.rhythm[6].whole);
    EXPECT_EQ(windows.rhythm[6].windowStartS, 0);
    EXPECT_EQ(windows.rhythm[6].contractions, 5);
    EXPECT_EQ(windows.rhythm[12].windowStartS, 30);
    EXPECT_EQ(windows.rhythm[12].contractions, 5);
    EXPECT_EQ(windows.rhythm[13].line, 1);
}

TEST(Waves, DominantFrequencyOfTheMeanSpectrum)
{
    Tube t;
    t.seconds = 200;
    WaveTube::AddTrain(t, {0, 1, 30, 5, 0.3, 5}, 2, 10, 190);   // 6 per minute, 0.1 Hz
    const Waves::Result r = Waves::Analyse(WaveTube::Make(t), Waves::Params{});
    ASSERT_FALSE(r.rhythm.empty());
    EXPECT_NEAR(r.rhythm.front().dominantHz, 0.1, 0.002);
    EXPECT_GT(r.rhythm.front().powerShare, 0.3);
    EXPECT_LE(r.rhythm.front().powerShare, 1.0);
}

TEST(Waves, ChecksItsParameters)
{
    EXPECT_EQ(Waves::Check(Waves::Params{}), "");
    Waves::Params p;
    p.baselineS = 0;
    EXPECT_NE(Waves::Check(p), "");
    p.baselineWholeRecord = true;
    EXPECT_EQ(Waves::Check(p), "");
    p.edgeFraction = 1;
    EXPECT_NE(Waves::Check(p), "");
    p = {};
    p.smoothingS = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(Waves::Check(p), "");
    // Refused parameters and mismatched series give nothing rather than nonsense.
    Tube t;
    t.lines = 2;
    Waves::Series s = WaveTube::Make(t);
    EXPECT_TRUE(Waves::Analyse(s, p).rhythm.empty());
    s.values[1].pop_back();
    EXPECT_TRUE(Waves::Analyse(s, Waves::Params{}).rhythm.empty());
    // Nothing at all: no frames.
    EXPECT_TRUE(Waves::Analyse(Waves::Series{}, Waves::Params{}).events.empty());
}

TEST(Waves, WholeRecordBaselineAndSmoothing)
{
    const std::vector<double> times{0, 1, 2, 3, 4};
    const std::vector<double> v{1, std::nan(""), 3, 5, 4};
    const std::vector<double> sm = Waves::Smooth(times, v, 2.0);
    EXPECT_DOUBLE_EQ(sm[0], 1);
    EXPECT_TRUE(std::isnan(sm[1]));
    EXPECT_DOUBLE_EQ(sm[2], 4);
    EXPECT_DOUBLE_EQ(sm[3], 4);
    EXPECT_DOUBLE_EQ(sm[4], 4.5);
    const std::vector<double> b = Waves::Baseline(times, v, 2.0, false);
    EXPECT_DOUBLE_EQ(b[0], 1);
    EXPECT_DOUBLE_EQ(b[2], 5);
    EXPECT_DOUBLE_EQ(b[4], 5);
    const std::vector<double> whole = Waves::Baseline(times, v, 0, true);
    EXPECT_DOUBLE_EQ(whole[0], 5);
    EXPECT_TRUE(std::isnan(whole[1]));
}

} // namespace
