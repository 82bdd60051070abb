// The fit of flashes to a recording's events over generated recordings of the kinds labs
// make: random and regular pulse trains, drift, extra and missing events, jitter. A fit
// that is accepted must be right; a train that cannot be told from itself shifted must be
// refused with what would settle it.
#include "analysis/recording_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace RecordingSync;

namespace {

enum class Train { Random, Regular1Hz, Regular2Hz };

struct Recording {
    std::vector<FlashOnset> onsets;
    std::vector<double> events;
    std::vector<double> flashTimes;   // true onsets, video time
    double a = 0, b = 1, ifi = 0, period = 0;
};

struct Scenario {
    const char* name;
    Train train;
    int pulses;
    double driftPpm;
    double extra;     // events beyond the pulses, as a fraction of them
    double missing;   // pulses the recording lost
    double jitterMs;
    double fps;
    int skipPulse = -1;        // a pulse the generator never gave (seen by neither)
    double videoFrom = 0;      // the video sees the pulses from this fraction ...
    double videoTo = 1;        // ... to this one
};

// The onset a marker sampled by frames n / fps sees for a flash at t: the first frame at or
// after t, told at the midpoint of it and the frame before.
FlashOnset onsetOf(double t, double fps)
{
    const double n = std::ceil(t * fps);
    FlashOnset o;
    o.frame = int32_t(n) + 1;
    o.time = (n - 0.5) / fps;
    o.uncertainty = 0.5 / fps;
    return o;
}

Recording make(const Scenario& s, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.5, 3.0), unit(0.0, 1.0), phase(0.0, 1.0);
    std::normal_distribution<double> jitter(0.0, s.jitterMs / 1000.0);
    Recording r;
    r.a = 17.25 + 3.0 * unit(rng);
    r.b = 1.0 + s.driftPpm * 1e-6;
    r.ifi = 1.0 / s.fps;
    r.period = s.train == Train::Regular1Hz ? 1.0 : s.train == Train::Regular2Hz ? 0.5 : 0.0;
    std::vector<double> pulses;   // video time
    double t = 2.0 + phase(rng);
    for (int k = 0; k < s.pulses; ++k) {
        if (k != s.skipPulse)
            pulses.push_back(t);
        t += r.period > 0 ? r.period : gap(rng);
    }
    const size_t from = size_t(s.videoFrom * double(pulses.size()));
    const size_t to = size_t(s.videoTo * double(pulses.size()));
    for (size_t k = from; k < to; ++k) {
        r.flashTimes.push_back(pulses[k]);
        r.onsets.push_back(onsetOf(pulses[k], s.fps));
    }
    for (double p : pulses)
        if (unit(rng) >= s.missing)
            r.events.push_back(r.a + r.b * p + jitter(rng));
    const double first = r.a + r.b * pulses.front(), last = r.a + r.b * pulses.back();
    const int extras = int(std::lround(s.extra * double(pulses.size())));
    for (int k = 0; k < extras; ++k)
        r.events.push_back(first + (last - first) * unit(rng));
    std::sort(r.events.begin(), r.events.end());
    return r;
}

// An accepted fit puts every flash where the recording's clock has it.
void expectRight(const SyncResult& res, const Recording& rec, const std::string& what)
{
    ASSERT_TRUE(res.fit.valid) << what;
    double worst = 0;
    for (double t : rec.flashTimes)
        worst = std::max(worst, std::fabs(res.fit.recordingTime(t) - (rec.a + rec.b * t)));
    // A regular train keeps the phase of its flashes to the frames, so its onsets are off
    // alike, by up to half a frame; a random one's rounding averages out.
    EXPECT_LT(worst, (rec.period > 0 ? 0.55 : 0.3) * rec.ifi) << what;
}

} // namespace

TEST(FitRecording, GeneratedRecordingsAreFittedRightOrRefused)
{
    // expect: 'A' accepted, 'R' refused as ambiguous, '?' either (but right when accepted).
    struct Row {
        Scenario how;
        char expect;
    };
    const std::vector<Row> rows = {
        {{"random, clean", Train::Random, 120, 0, 0, 0, 0, 30}, 'A'},
        {{"random, +300 ppm", Train::Random, 120, 300, 0, 0, 1, 29.97}, 'A'},
        {{"random, -300 ppm", Train::Random, 120, -300, 0, 0, 1, 25}, 'A'},
        {{"random, 40% extra", Train::Random, 120, 120, 0.4, 0, 1, 30}, 'A'},
        {{"random, 20% missing", Train::Random, 120, -80, 0, 0.2, 1, 30}, 'A'},
        {{"random, extra and missing", Train::Random, 150, 300, 0.4, 0.2, 2, 30}, 'A'},
        {{"random, 8 ms jitter at 59.94", Train::Random, 150, 50, 0, 0, 8, 59.94}, 'A'},
        {{"random, 8 ms jitter, extra, missing", Train::Random, 200, -300, 0.3, 0.15, 8, 59.94}, 'A'},
        {{"random, video inside", Train::Random, 400, 200, 0.1, 0.05, 2, 30, -1, 0.4, 0.55}, 'A'},
        {{"1 Hz, same span", Train::Regular1Hz, 90, 0, 0, 0, 1, 30}, 'R'},
        {{"2 Hz, same span", Train::Regular2Hz, 120, 300, 0, 0, 1, 30}, 'R'},
        {{"1 Hz, video inside", Train::Regular1Hz, 300, -300, 0, 0, 1, 30, -1, 0.3, 0.6}, 'R'},
        {{"1 Hz, 20% missing", Train::Regular1Hz, 120, 100, 0, 0.2, 2, 30}, 'R'},
        {{"2 Hz, 40% extra", Train::Regular2Hz, 120, 0, 0.4, 0, 2, 30}, 'R'},
        {{"1 Hz, a pulse skipped near the start", Train::Regular1Hz, 90, 150, 0, 0, 1, 30, 3}, 'A'},
        {{"2 Hz, a pulse skipped, video inside", Train::Regular2Hz, 400, -200, 0, 0, 2, 30, 130, 0.3, 0.7}, 'A'},
        {{"1 Hz, skipped, 8 ms jitter", Train::Regular1Hz, 120, 300, 0, 0, 8, 59.94, 5}, '?'},
    };
    for (const Row& row : rows) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            const Recording rec = make(row.how, seed);
            const std::string what = std::string(row.how.name) + " (seed " + std::to_string(seed) + ")";
            const SyncResult res = FitRecording(rec.onsets, rec.events, rec.ifi);
            if (row.expect == 'A') {
                EXPECT_TRUE(res.accepted()) << what << ": " << res.refusal.toStdString();
            } else if (row.expect == 'R') {
                EXPECT_FALSE(res.accepted()) << what;
                EXPECT_TRUE(res.refusal.contains(QStringLiteral("Another alignment fits nearly as well")))
                    << what << ": " << res.refusal.toStdString();
                EXPECT_TRUE(res.refusal.contains(QStringLiteral("would settle it"))) << what;
            }
            if (res.accepted()) {
                expectRight(res, rec, what);
                // The true line lies within its standard errors.
                EXPECT_NEAR(res.fit.driftPpm(), row.how.driftPpm, 5 * res.fit.driftSePpm() + 0.5) << what;
                EXPECT_GT(res.fit.driftSePpm(), 0) << what;
                EXPECT_LE(res.fit.pieces.size(), 1u) << what << ": one drift throughout";
                // Only an extra event that falls near a flash whose own event was lost is left out.
                EXPECT_LE(res.fit.leftOut, std::max(3, res.fit.matched / 20)) << what;
            }
            // The events shifted by one period (or a random train shifted by a second):
            // another true offset, found or refused, never a wrong one.
            Recording shifted = rec;
            const double by = rec.period > 0 ? rec.period : 1.0;
            for (double& e : shifted.events)
                e += by;
            shifted.a += by;
            const SyncResult moved = FitRecording(shifted.onsets, shifted.events, shifted.ifi);
            if (moved.accepted())
                expectRight(moved, shifted, what + ", shifted");
        }
    }
}

TEST(FitRecording, AKnownStartSettlesARegularTrain)
{
    const Scenario how{"1 Hz, video inside", Train::Regular1Hz, 300, 120, 0.1, 0.05, 2, 30, -1, 0.3, 0.6};
    const Recording rec = make(how, 4);
    ASSERT_FALSE(FitRecording(rec.onsets, rec.events, rec.ifi).accepted());
    SyncOptions told;
    told.videoStartsAt = rec.a + 0.1;   // known to a tenth of a second
    const SyncResult res = FitRecording(rec.onsets, rec.events, rec.ifi, told);
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    expectRight(res, rec, "known start");
    // A start told wrong by half a period finds nothing to fit there.
    told.videoStartsAt = rec.a + 0.5;
    EXPECT_FALSE(FitRecording(rec.onsets, rec.events, rec.ifi, told).accepted());
}

TEST(FitRecording, AWrongPairIsLeftOutAndTold)
{
    const Recording rec = make({"random", Train::Random, 60, 100, 0, 0, 0, 30}, 9);
    // Two events a frame and a bit from where their flashes were seen.
    std::vector<double> events = rec.events;
    for (int k : {20, 41})
        events[size_t(k)] = rec.a + rec.b * rec.onsets[size_t(k)].time + (k == 20 ? 1.1 : -1.15) * rec.ifi;
    const SyncResult res = FitRecording(rec.onsets, events, rec.ifi);
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    EXPECT_EQ(res.fit.leftOut, 2);
    EXPECT_EQ(res.fit.matched, 58);
    EXPECT_LT(res.fit.largestSeconds, 0.6 * rec.ifi);
    int marked = 0;
    for (const MatchedPair& p : res.pairs)
        marked += p.leftOut ? 1 : 0;
    EXPECT_EQ(marked, 2);
    EXPECT_TRUE(DescribeFit(res.fit).contains(QStringLiteral("2 events left out"))) << DescribeFit(res.fit).toStdString();
    expectRight(res, rec, "two wrong pairs");

    // Events that wander by many frames are no timing of the flashes at all.
    std::mt19937 rng(2);
    std::normal_distribution<double> wide(0.0, 3 * rec.ifi);
    std::vector<double> loose;
    for (double e : rec.events)
        loose.push_back(e + wide(rng));
    std::sort(loose.begin(), loose.end());
    EXPECT_FALSE(FitRecording(rec.onsets, loose, rec.ifi).accepted());
}

TEST(FitRecording, DriftThatChangesIsFittedInPiecesAndSaid)
{
    // 1500 random pulses over about an hour; the recording's clock runs +100 ppm for the
    // first half, then +400 ppm.
    Recording rec = make({"random", Train::Random, 1500, 0, 0, 0, 1, 30}, 12);
    const double knee = rec.flashTimes[750];
    const auto clock = [&](double t) {
        return rec.a + t * (1 + 100e-6) + std::max(0.0, t - knee) * 300e-6;
    };
    std::mt19937 rng(5);
    std::normal_distribution<double> jitter(0.0, 0.001);
    rec.events.clear();
    for (double t : rec.flashTimes)
        rec.events.push_back(clock(t) + jitter(rng));
    const SyncResult res = FitRecording(rec.onsets, rec.events, rec.ifi);
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    ASSERT_GE(res.fit.pieces.size(), 2u);
    EXPECT_LE(res.fit.pieces.size(), 3u);
    double worst = 0;
    for (double t : rec.flashTimes)
        worst = std::max(worst, std::fabs(res.fit.recordingTime(t) - clock(t)));
    EXPECT_LT(worst, 0.25 * rec.ifi);
    EXPECT_NEAR((res.fit.pieces.front().slope - 1) * 1e6, 100, 10);
    EXPECT_NEAR((res.fit.pieces.back().slope - 1) * 1e6, 400, 10);
    EXPECT_TRUE(DescribeFit(res.fit).contains(QStringLiteral("The drift changes within the recording")));
}

TEST(FitRecording, ProgressIsToldAndCancelStops)
{
    const Recording rec = make({"random", Train::Random, 300, 0, 0, 0, 1, 30}, 3);
    std::vector<double> told;
    SyncOptions o;
    o.progress = [&](double f) {
        told.push_back(f);
        return true;
    };
    ASSERT_TRUE(FitRecording(rec.onsets, rec.events, rec.ifi, o).accepted());
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_DOUBLE_EQ(told.back(), 1.0);
    int calls = 0;
    o.progress = [&](double) { return ++calls < 3; };
    const SyncResult stopped = FitRecording(rec.onsets, rec.events, rec.ifi, o);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.accepted());
    EXPECT_FALSE(stopped.fit.valid);
}

TEST(FitRecording, FiguresRoundedToTheirErrors)
{
    EXPECT_EQ(WithError(247.31, 45.2, 1, true), QStringLiteral("+247 \u00B1 45"));
    EXPECT_EQ(WithError(-12.345, 0.83, 1, true), QStringLiteral("-12.3 \u00B1 0.8"));
    EXPECT_EQ(WithError(1234.0, 456.0, 1, true), QStringLiteral("+1230 \u00B1 460"));
    EXPECT_EQ(WithError(12.3456789, 0.000012, 6, false), QStringLiteral("12.345679 \u00B1 0.000012"));
    EXPECT_EQ(WithError(3.5, 0, 2, false), QStringLiteral("3.50"));

    RecordingFit f;
    f.valid = true;
    f.offset = 12.5;
    f.offsetSe = 0.0004;
    f.slope = 1 + 250e-6;
    f.slopeSe = 45e-6;
    f.matched = 59;
    f.leftOut = 3;
    EXPECT_EQ(SummaryColumns(), (QStringList{"sync_offset_s", "sync_offset_se_s", "sync_drift_ppm",
                                             "sync_drift_se_ppm", "sync_matched", "sync_left_out"}));
    const QStringList cells = SummaryCells(f);
    ASSERT_EQ(cells.size(), SummaryColumns().size());
    EXPECT_EQ(cells[0], QStringLiteral("12.5"));
    EXPECT_EQ(cells[1], QStringLiteral("0.0004"));
    EXPECT_NEAR(cells[2].toDouble(), 250, 1e-6);
    EXPECT_EQ(cells[4], QStringLiteral("59"));
    EXPECT_EQ(cells[5], QStringLiteral("3"));
    f.valid = false;
    EXPECT_EQ(SummaryCells(f), QStringList(6, QString()));
}

TEST(FitRecording, EventsDenserThanTheFramesAreRefusedAndNoFitOutsideItsBoundsIsKept)
{
    // A sample-time column or a clock taken for events: every flash finds an event near
    // it on many lines, and a handful of chance pairs once sat on a line of -48,000 ppm.
    const Recording rec = make({"random", Train::Random, 96, 0, 0, 0, 0, 25}, 7);
    for (double rate : {1000.0, 100.0, 26.0}) {
        std::vector<double> dense;
        std::mt19937 rng(3);
        std::normal_distribution<double> jitter(0, 0.0005);
        for (double t = rec.a - 5; t < rec.a + rec.flashTimes.back() + 5; t += 1.0 / rate)
            dense.push_back(t + jitter(rng));
        std::sort(dense.begin(), dense.end());
        const std::string what = std::to_string(rate) + " Hz";
        const SyncResult res = FitRecording(rec.onsets, dense, rec.ifi);
        EXPECT_FALSE(res.accepted()) << what;
        EXPECT_TRUE(res.refusal.contains(QStringLiteral("closer than the video's frames"))) << what << ": "
                                                                                          << res.refusal.toStdString();
        // Told they are a channel's edges, the fit is still held to its own bounds.
        SyncOptions edges;
        edges.eventsAreEdges = true;
        const SyncResult held = FitRecording(rec.onsets, dense, rec.ifi, edges);
        EXPECT_FALSE(held.accepted()) << what << ": drift " << held.fit.driftPpm() << " ppm, " << held.fit.matched
                                      << " matched";
        EXPECT_FALSE(held.fit.valid) << what;
    }
}

TEST(FitRecording, FlashesLockedToTheFramesAreRightByTheirConventionOrCoveredByTheirError)
{
    // Flashes that start exactly on frame times (the camera's strobe drives the LED): the
    // midpoint places every one half a frame early of the first lit frame, alike.
    const double fps = 25;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> gap(12, 80);
    std::normal_distribution<double> jitter(0, 0.0002);
    const double a = 31.5, b = 1 + 40e-6;
    MarkerSignal s;
    int frame = 0;
    std::vector<double> events;
    for (int k = 0; k < 120; ++k) {
        const int start = frame + gap(rng);
        while (frame < start) {
            s.counts.push_back(0);
            s.times.push_back(frame++ / fps);
        }
        events.push_back(a + b * (start / fps) + jitter(rng));
        for (int lit = 0; lit < 3; ++lit) {
            s.counts.push_back(100);
            s.times.push_back(frame++ / fps);
        }
    }
    const double ifi = 1 / fps;
    const SyncResult mid = FitToEvents(FlashOnsets(s), Events{events}, ifi);
    ASSERT_TRUE(mid.accepted()) << mid.refusal.toStdString();
    EXPECT_EQ(mid.fit.flashTime, QStringLiteral("midpoint"));
    // Wrong by half a frame, but within three of its standard errors: the quantisation no
    // residual shows is in the error.
    EXPECT_NEAR(mid.fit.offset, a + 0.5 * ifi, 0.002);
    EXPECT_GT(mid.fit.quantisationSe, 0.9 * ifi / std::sqrt(12.0));
    EXPECT_LT(std::fabs(mid.fit.offset - a), 3 * mid.fit.offsetSe);

    SyncOptions locked;
    locked.flashTime = FlashTime::FirstLitFrame;
    const SyncResult first = FitToEvents(FlashOnsets(s, FlashTime::FirstLitFrame), Events{events}, ifi, locked);
    ASSERT_TRUE(first.accepted()) << first.refusal.toStdString();
    EXPECT_EQ(first.fit.flashTime, QStringLiteral("first_lit_frame"));
    EXPECT_NEAR(first.fit.offset, a, 0.001);
    EXPECT_LT(std::fabs(first.fit.offset - a), 3 * first.fit.offsetSe + 1e-4);
    EXPECT_LT(first.fit.offsetSe, 0.002);

    // Flashes at random phase timed by their first lit frame are late by half a frame on
    // average: refused, naming the midpoint.
    const Recording random = make({"random", Train::Random, 120, 0, 0, 0, 0.2, 25}, 5);
    std::vector<FlashOnset> late = random.onsets;
    for (FlashOnset& o : late)
        o.time += o.uncertainty;
    const SyncResult wrong = FitRecording(late, random.events, random.ifi, locked);
    EXPECT_FALSE(wrong.accepted());
    EXPECT_TRUE(wrong.refusal.contains(QStringLiteral("midpoint"))) << wrong.refusal.toStdString();
    // Their midpoints leave no quantisation the residuals do not show.
    const SyncResult right = FitRecording(random.onsets, random.events, random.ifi);
    ASSERT_TRUE(right.accepted());
    EXPECT_LT(right.fit.quantisationSe, 0.5 * random.ifi / std::sqrt(12.0));
}
