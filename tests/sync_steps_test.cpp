// Frames a camera lost before encoding, with neither a record nor pulses: the file is
// restamped by index, so the flashes after a loss come early by whole frames, and the fit
// to the recording tells "about N frames lost between t1 and t2" instead of bending its
// drift around them. A clip with no loss, or a drift that changes, tells none.
#include "analysis/recording_sync.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <random>
#include <algorithm>
#include <cstdio>
#include <set>

using namespace RecordingSync;

namespace {

constexpr double kFi = 1.0 / 30;

struct Clip {
    MarkerSignal signal;
    std::vector<double> events;
    std::vector<double> lossVideoTimes;   // video time of the first frame after each loss
};

// The camera takes `taken` frames; `lost` (first camera frame, count) never reach the file.
// Flashes of 130 ms start at random times 1-3 s apart; the recording logs each onset on its
// clock (drift `ppm`, changing by `ppmChange` half-way) with 0.5 ms jitter.
Clip makeClip(int taken, const std::vector<std::pair<int, int>>& lost, unsigned seed, double ppm = 40,
              double ppmChange = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(1.0, 3.0);
    std::normal_distribution<double> jitter(0, 0.0005);
    std::vector<double> onsets;
    for (double t = 0.7; t < (taken - 10) * kFi; t += gap(rng))
        onsets.push_back(t);
    const double half = taken * kFi / 2;
    Clip c;
    for (double o : onsets) {
        const double rec = o < half ? 12.3 + (1 + ppm * 1e-6) * o
                                    : 12.3 + (1 + ppm * 1e-6) * half + (1 + (ppm + ppmChange) * 1e-6) * (o - half);
        c.events.push_back(rec + jitter(rng));
    }
    std::set<int> gone;
    for (const auto& [first, count] : lost)
        for (int k = 0; k < count; ++k)
            gone.insert(first + k);
    int file = 0;
    bool afterLoss = false;
    for (int cam = 1; cam <= taken; ++cam) {
        if (gone.count(cam)) {
            afterLoss = true;
            continue;
        }
        const double t = (cam - 1) * kFi;
        bool lit = false;
        for (double o : onsets)
            lit = lit || (t >= o && t < o + 0.13);
        c.signal.counts.push_back(lit ? 80 : 3);
        c.signal.times.push_back(file * kFi);
        if (afterLoss)
            c.lossVideoTimes.push_back(file * kFi);
        afterLoss = false;
        ++file;
    }
    return c;
}

// Whether a refusal names a span "between A s and B s" that holds the loss whose first
// frame after it plays at `t`.
bool namesSpanAt(const QString& refusal, double t)
{
    static const QRegularExpression span(QStringLiteral("between ([0-9.]+) s and ([0-9.]+) s"));
    for (auto m = span.globalMatch(refusal); m.hasNext();) {
        const auto one = m.next();
        if (one.captured(1).toDouble() <= t + 0.005 && one.captured(2).toDouble() >= t - kFi - 0.005)
            return true;
    }
    return false;
}

// Whether the steps told account for the losses: every loss inside exactly one span told,
// each span's count the losses' inside it, and a span over two losses saying the flashes
// there cannot tell which interval. One flash alone between two losses cannot tell them
// from one loss whose frames its onset fell among: the frames either side of it are placed
// alike by both, and told as one over both intervals.
bool accountsFor(const std::vector<LostFramesStep>& told, const Clip& c, const std::vector<std::pair<int, int>>& lost)
{
    std::vector<int> frames(told.size(), 0), losses(told.size(), 0);
    for (size_t i = 0; i < lost.size(); ++i) {
        int holding = 0;
        for (size_t k = 0; k < told.size(); ++k)
            if (told[k].from <= c.lossVideoTimes[i] && told[k].to >= c.lossVideoTimes[i] - kFi) {
                ++holding;
                frames[k] += lost[i].second;
                ++losses[k];
            }
        if (holding != 1)
            return false;
    }
    for (size_t k = 0; k < told.size(); ++k)
        if (frames[k] != told[k].frames || (losses[k] > 1 && told[k].flashesWithin == 0))
            return false;
    return true;
}

} // namespace

TEST(SyncSteps, ALossIsToldWithinOneFlashInterval)
{
    struct Case {
        std::vector<std::pair<int, int>> lost;
        unsigned seed;
    };
    const std::vector<Case> cases{
        {{{1200, 2}}, 1},
        {{{1500, 1}}, 2},
        {{{1801, 5}}, 3},
        {{{700, 12}}, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seed);
        const Clip c = makeClip(3600, k.lost, k.seed);
        const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi);
        EXPECT_FALSE(r.accepted());
        ASSERT_EQ(r.lostSteps.size(), k.lost.size()) << r.refusal.toStdString();
        for (size_t i = 0; i < k.lost.size(); ++i) {
            EXPECT_EQ(r.lostSteps[i].frames, k.lost[i].second) << i;
            // Between a flash before the loss and one after it, and no further than the
            // flash next to it either side: a flash whose onset sits, within the line's own
            // error, as well before the step as after it (one in seed 2) is inside the span
            // told.
            EXPECT_LE(r.lostSteps[i].from, c.lossVideoTimes[i]) << i;
            EXPECT_GE(r.lostSteps[i].to, c.lossVideoTimes[i] - kFi) << i;
            int inside = 0;
            for (const FlashOnset& f : FlashOnsets(c.signal))
                inside += f.time > r.lostSteps[i].from && f.time < r.lostSteps[i].to ? 1 : 0;
            EXPECT_LE(inside, 1) << i;
        }
        EXPECT_TRUE(r.refusal.contains(QStringLiteral("frames lost between")) ||
                    r.refusal.contains(QStringLiteral("frame lost between")))
            << r.refusal.toStdString();
    }
}

// Events known only to the samples of a channel at 500 Hz: a step of a sample is their
// rounding, yet the losses are told as before, and a clip without one tells none.
TEST(SyncSteps, LossesAreToldOnEventsKnownToTheirSamples)
{
    const double sample = 0.002;
    SyncOptions options;
    options.eventResolution = sample;
    const auto sampled = [&](Clip c) {
        for (double& t : c.events)
            t = std::ceil(t / sample) * sample;
        return c;
    };
    struct Case {
        std::vector<std::pair<int, int>> lost;
        unsigned seed;
    };
    for (const Case& k : std::vector<Case>{{{{1200, 2}}, 1}, {{{1500, 1}}, 2}, {{{1801, 5}}, 3}, {{{700, 12}}, 4}, {{}, 5}, {{}, 6}}) {
        SCOPED_TRACE(k.seed);
        const Clip c = sampled(makeClip(3600, k.lost, k.seed));
        const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi, options);
        if (k.lost.empty()) {
            EXPECT_TRUE(r.accepted()) << r.refusal.toStdString();
            continue;
        }
        ASSERT_EQ(r.lostSteps.size(), 1u) << r.refusal.toStdString();
        EXPECT_EQ(r.lostSteps[0].frames, k.lost[0].second);
        EXPECT_LE(r.lostSteps[0].from, c.lossVideoTimes[0]);
        EXPECT_GE(r.lostSteps[0].to, c.lossVideoTimes[0] - kFi);
    }
}

TEST(SyncSteps, NoLossAndAChangingDriftTellNone)
{
    for (unsigned seed : {4u, 5u, 6u}) {
        const Clip whole = makeClip(3600, {}, seed);
        const SyncResult r = FitRecording(FlashOnsets(whole.signal), whole.events, kFi);
        EXPECT_TRUE(r.accepted()) << r.refusal.toStdString();
        EXPECT_TRUE(r.lostSteps.empty());
        const Clip drifting = makeClip(3600, {}, seed, 40, 900);
        const SyncResult d = FitRecording(FlashOnsets(drifting.signal), drifting.events, kFi);
        EXPECT_TRUE(d.lostSteps.empty()) << DescribeSteps(d.lostSteps).toStdString();
    }
}

// Two losses: the fit is refused, and what is told lies at one of them.
TEST(SyncSteps, TwoLossesRefuseTheFitAndAreToldWhereTheyAre)
{
    const Clip c = makeClip(3600, {{900, 1}, {2600, 3}}, 2);
    const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi);
    EXPECT_FALSE(r.accepted());
    // Told, or said to be beyond the flashes (see TwoLossesAreToldExactlyOrNotAtAll).
    if (r.lostSteps.empty()) {
        EXPECT_TRUE(r.refusal.contains(QStringLiteral("cannot be settled from the flashes"))) << r.refusal.toStdString();
    }
    for (const LostFramesStep& s : r.lostSteps) {
        bool atALoss = false;
        for (double t : c.lossVideoTimes)
            atALoss = atALoss || (s.from <= t && s.to >= t - kFi);
        EXPECT_TRUE(atALoss) << s.from << " " << s.to;
    }
}

// Two losses, of every size the matching meets (small ones it bridges, large ones that
// leave the flashes after them alone): what is told is each loss at its place with its
// count, or that the loss cannot be settled from the flashes; never a count that is wrong.
// Seed 2 (losses of 1 and 3 frames) is the case where a one-frame step among the paired
// flashes once stayed under the step search and bent the line the later loss was read
// against, so that its count came out one short.
TEST(SyncSteps, TwoLossesAreToldExactlyOrNotAtAll)
{
    struct Case {
        std::vector<std::pair<int, int>> lost;
        unsigned seed;
    };
    const std::vector<Case> cases{
        {{{900, 1}, {2600, 3}}, 2},   {{{900, 1}, {2600, 3}}, 7},   {{{700, 12}, {2500, 20}}, 3},
        {{{1000, 2}, {1100, 30}}, 5}, {{{600, 25}, {2900, 2}}, 8},  {{{1500, 40}, {2200, 40}}, 9},
        {{{400, 3}, {3100, 15}}, 11}, {{{1200, 7}, {1500, 7}}, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << k.seed << ", losses of " << k.lost[0].second << " and "
                                          << k.lost[1].second);
        const Clip c = makeClip(3600, k.lost, k.seed);
        const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi);
        // Never a fit that bends around the losses.
        EXPECT_FALSE(r.accepted());
        if (r.lostSteps.empty())
            continue;
        EXPECT_TRUE(accountsFor(r.lostSteps, c, k.lost)) << r.refusal.toStdString();
    }
}

// Two losses far apart, of one to three frames, over sixty seeds: a loss's step is a frame,
// about what the frames' rounding spreads every onset by, and two of them together look
// much like a change of drift. What is told is every loss with its count at its place, or
// a refusal that says the flashes cannot tell losses from drift and names a span holding
// each loss; never an accepted fit. Seed 62 (1 and 1) once named its second loss two
// flashes after its place: the place named was walked from the least-squares one while it
// fitted, and the flash between fitted worse than either.
//
// Besides the sixty, the seeds of a wider sweep where this once went wrong: with 1 and 3
// frames (103, 118, 249) the line bent by the first loss brought the flashes after the
// second within reach of their events, and only the first was told; with 1 and 2 or 2 and
// 1 (62, 167, 207) a loss was told a flash or two after its place.
TEST(SyncSteps, TwoSmallLossesOverManySeeds)
{
    const std::vector<std::pair<int, int>> sizes{{1, 1}, {1, 3}, {2, 2}, {3, 1}, {1, 2}, {2, 1}};
    std::vector<unsigned> seeds;
    for (unsigned seed = 20; seed < 80; ++seed)
        seeds.push_back(seed);
    for (unsigned seed : {103u, 118u, 167u, 207u, 249u})
        seeds.push_back(seed);
    int accepted = 0, misplaced = 0, underNamed = 0, miscounted = 0, refused = 0, exact = 0;
    for (const auto& [first, second] : sizes)
        for (unsigned seed : seeds) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", losses of " << first << " and " << second);
            const Clip c = makeClip(3600, {{500, first}, {3000, second}}, seed);
            const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi);
            if (r.accepted()) {
                ++accepted;
                ADD_FAILURE() << "accepted, drift " << (r.fit.slope - 1) * 1e6 << " ppm";
                continue;
            }
            // Refused, the losses are named all the same: a span named holds each.
            if (r.lostSteps.empty()) {
                ++refused;
                EXPECT_TRUE(r.refusal.contains(QStringLiteral("cannot be settled from the flashes")))
                    << r.refusal.toStdString();
                for (double t : c.lossVideoTimes) {
                    EXPECT_TRUE(namesSpanAt(r.refusal, t)) << t << ": " << r.refusal.toStdString();
                }
                continue;
            }
            if (r.lostSteps.size() != 2) {
                ++underNamed;
                ADD_FAILURE() << r.refusal.toStdString();
                continue;
            }
            const int want[2] = {first, second};
            bool placed = true, counted = true;
            for (size_t i = 0; i < 2; ++i) {
                counted = counted && r.lostSteps[i].frames == want[i];
                placed = placed && r.lostSteps[i].from <= c.lossVideoTimes[i]
                         && r.lostSteps[i].to >= c.lossVideoTimes[i] - kFi;
            }
            if (!counted) {
                ++miscounted;
                ADD_FAILURE() << r.refusal.toStdString();
            } else if (!placed) {
                ++misplaced;
                ADD_FAILURE() << r.refusal.toStdString() << " (lost at " << c.lossVideoTimes[0] << " and "
                              << c.lossVideoTimes[1] << ")";
            } else {
                ++exact;
            }
        }
    std::printf("two small losses: %d exact, %d refused naming both, %d accepted, %d misplaced, %d under-named, "
                "%d miscounted\n",
                exact, refused, accepted, misplaced, underNamed, miscounted);
}

// The same sixty seeds without a loss, with a drift that changes by 900 ppm half-way, and
// with one loss of a frame in the middle: the clean clips are accepted and tell no loss;
// a single one-frame loss is told at its place or refused, never taken into the drift.
// Seed 43 is one whose flash after the loss sits, within the line's own error, as well
// before the step as after it: the span told reaches over it.
TEST(SyncSteps, OneLossOrNoneOverManySeeds)
{
    for (unsigned seed = 20; seed < 80; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const Clip whole = makeClip(3600, {}, seed);
        const SyncResult r = FitRecording(FlashOnsets(whole.signal), whole.events, kFi);
        EXPECT_TRUE(r.accepted()) << r.refusal.toStdString();
        const Clip drifting = makeClip(3600, {}, seed, 40, 900);
        const SyncResult d = FitRecording(FlashOnsets(drifting.signal), drifting.events, kFi);
        EXPECT_TRUE(d.accepted()) << d.refusal.toStdString();
        EXPECT_TRUE(d.lostSteps.empty());
        const Clip one = makeClip(3600, {{1500, 1}}, seed);
        const SyncResult o = FitRecording(FlashOnsets(one.signal), one.events, kFi);
        EXPECT_FALSE(o.accepted()) << "drift " << (o.fit.slope - 1) * 1e6 << " ppm";
        if (o.lostSteps.empty()) {
            EXPECT_TRUE(o.refusal.contains(QStringLiteral("cannot be settled from the flashes"))) << o.refusal.toStdString();
            continue;
        }
        ASSERT_EQ(o.lostSteps.size(), 1u) << o.refusal.toStdString();
        EXPECT_EQ(o.lostSteps[0].frames, 1);
        // Between two flashes, one before the loss and one after it.
        EXPECT_LE(o.lostSteps[0].from, one.lossVideoTimes[0]) << o.refusal.toStdString();
        EXPECT_GE(o.lostSteps[0].to, one.lossVideoTimes[0] - kFi) << o.refusal.toStdString();
    }
}

// Clips with no loss, over three hundred seeds, steady or with a drift that changes by
// 900 ppm half-way: every fit is accepted, none tells frames lost, nor says steps fit the
// flashes better than the drift. Seed 205's changing drift was once refused as a frame
// lost: a line joined once took its flashes far nearer their rounding than the step did,
// at squared residuals a little larger, and only a join no worse by both was let stand
// against the step. Seeds 72 and 96 left out good pairs near the ends of the train (the
// bound had no room for the line's own error there), and their drift came out 4 standard
// errors off; seeds 148, 178 and 250 were refused for a kept pair beyond that bound.
//
// Six of the changing drifts are refused, naming a frame lost that cannot be told from the
// change: a step of a frame keeps every flash within its rounding as well as the joined
// line does. They cannot be accepted without accepting a loss as well: seed 169's change
// and the one-frame loss of seed 272 (OneLossIsToldBetweenConsecutiveFlashesOverManySeeds)
// are each fitted within every flash's rounding by both a step of a frame and a change of
// about 1080 ppm a little past half-way.
//
// Besides, steady drifts out to near the cap (2 %): accepted, nothing told.
TEST(SyncSteps, NoLossIsToldOverManySeeds)
{
    const std::set<unsigned> changeLikeALoss{137, 169, 177, 205, 266, 289};
    int told = 0, refused = 0;
    double worstOffset = 0, sumSquares = 0;
    for (unsigned seed = 0; seed < 300; ++seed)
        for (double change : {0.0, 900.0}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", drift change " << change << " ppm");
            const Clip c = makeClip(3600, {}, seed, 40, change);
            const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi);
            const bool tells = !r.lostSteps.empty() || r.refusal.contains(QStringLiteral("lost"));
            told += tells ? 1 : 0;
            refused += r.accepted() ? 0 : 1;
            if (change != 0 && changeLikeALoss.count(seed)) {
                EXPECT_TRUE(r.lostSteps.empty());
                EXPECT_TRUE(r.refusal.contains(QStringLiteral("cannot be settled from the flashes alone")))
                    << r.refusal.toStdString();
                continue;
            }
            EXPECT_FALSE(tells) << r.refusal.toStdString();
            EXPECT_TRUE(r.accepted()) << r.refusal.toStdString();
            if (change == 0 && r.accepted()) {
                EXPECT_EQ(r.fit.leftOut, 0);
                const double off = (r.fit.offset - 12.3) / r.fit.offsetSe;
                EXPECT_LT(std::fabs(off), 3.0);
                worstOffset = std::max(worstOffset, std::fabs(off));
                sumSquares += off * off;
            }
        }
    for (unsigned seed = 0; seed < 20; ++seed)
        for (double ppm : {-19500.0, 19500.0}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", drift " << ppm << " ppm");
            const Clip c = makeClip(3600, {}, seed, ppm);
            const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi);
            EXPECT_TRUE(r.accepted()) << r.refusal.toStdString();
            EXPECT_TRUE(r.lostSteps.empty());
            EXPECT_NEAR(r.fit.driftPpm(), ppm, 4 * r.fit.driftSePpm());
        }
    std::printf("no loss: %d of 600 clips told frames lost, %d refused; steady clips' offset error / SE: rms %.2f, "
                "largest %.2f\n",
                told, refused, std::sqrt(sumSquares / 300), worstOffset);
}

// One loss of 1, 2, 3 or 5 frames at a place drawn from the seed, over six hundred seeds:
// a loss told lies between two consecutive flashes, the one before it and the one after,
// unless the flashes there cannot tell which interval it fell in, and then the refusal
// says so. The true loss is always inside the span told, with its count; a refusal that
// tells none names a place holding it; and a clip without a loss is never told one
// (NoLossIsToldOverManySeeds).
//
// What the flashes cannot settle, and the shares reached: about 5 % are refused, nearly all
// losses of one frame whose step a change of drift keeps within every flash's rounding as
// well (NoLossIsToldOverManySeeds refuses six such changes the other way round), the rest
// counts that keep the flashes about as near their rounding either way. About 6 % of those
// told span two or three intervals: a flash whose onset was rounded by nearly half a frame
// towards the other side of the step sits within its rounding either side of a loss of one
// frame, and one whose onset fell among the frames lost sits anywhere between. Never more.
TEST(SyncSteps, OneLossIsToldBetweenConsecutiveFlashesOverManySeeds)
{
    const int sizes[4] = {1, 2, 3, 5};
    int told = 0, refused = 0, accepted = 0, oneInterval = 0, twoIntervals = 0, more = 0;
    for (unsigned seed = 0; seed < 600; ++seed) {
        const int first = 300 + int((seed * 2654435761u) % 3000u);
        const int count = sizes[seed % 4];
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << count << " frames lost from " << first);
        const Clip c = makeClip(3600, {{first, count}}, seed);
        const std::vector<FlashOnset> onsets = FlashOnsets(c.signal);
        const SyncResult r = FitRecording(onsets, c.events, kFi);
        if (r.accepted()) {
            ++accepted;
            ADD_FAILURE() << "accepted, drift " << r.fit.driftPpm() << " ppm";
            continue;
        }
        // Refused without a loss told: a change of drift fitting as well, or a count not
        // settled. The place is named all the same, and holds the loss.
        if (r.lostSteps.empty()) {
            ++refused;
            EXPECT_TRUE(r.refusal.contains(QStringLiteral("cannot be settled from the flashes alone")))
                << r.refusal.toStdString();
            EXPECT_TRUE(namesSpanAt(r.refusal, c.lossVideoTimes[0])) << r.refusal.toStdString();
            continue;
        }
        ++told;
        ASSERT_EQ(r.lostSteps.size(), 1u) << r.refusal.toStdString();
        const LostFramesStep& s = r.lostSteps[0];
        EXPECT_EQ(s.frames, count) << r.refusal.toStdString();
        EXPECT_LE(s.from, c.lossVideoTimes[0]) << r.refusal.toStdString();
        EXPECT_GE(s.to, c.lossVideoTimes[0] - kFi) << r.refusal.toStdString();
        int inside = 0;
        for (const FlashOnset& f : onsets)
            inside += f.time > s.from && f.time < s.to ? 1 : 0;
        (inside == 0 ? oneInterval : inside == 1 ? twoIntervals : more) += 1;
        EXPECT_LE(inside, 2) << r.refusal.toStdString();
        EXPECT_EQ(inside, s.flashesWithin) << r.refusal.toStdString();
        if (inside > 0) {
            EXPECT_TRUE(r.refusal.contains(QStringLiteral("cannot tell which interval"))) << r.refusal.toStdString();
        }
    }
    EXPECT_LE(refused, 600 * 6 / 100);
    EXPECT_GE(oneInterval, told * 90 / 100);
    std::printf("one loss: %d of 600 told (%d refused without one, naming its place; %d accepted): %d between "
                "consecutive flashes, %d over two intervals, %d over three\n",
                told, refused, accepted, oneInterval, twoIntervals, more);
}

// A loss of a frame or two near either end, whose step a line joined there (or a steeper
// line) takes in about as well: once accepted as a drift of 120-400 ppm, every time after
// the loss a frame off. The seeds of the sweep above where it was; refused now, naming a
// loss at its place that cannot be told from a change of drift.
TEST(SyncSteps, OneLossTheDriftTakesInIsNeverAccepted)
{
    const int sizes[4] = {1, 2, 3, 5};
    for (unsigned seed : {28u, 32u, 60u, 92u, 108u, 136u, 200u, 212u, 216u, 252u, 260u, 272u, 325u, 368u, 400u,
                          444u, 464u, 508u, 536u}) {
        const int first = 300 + int((seed * 2654435761u) % 3000u);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << sizes[seed % 4] << " frames lost from " << first);
        const Clip c = makeClip(3600, {{first, sizes[seed % 4]}}, seed);
        const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi);
        ASSERT_FALSE(r.accepted()) << "drift " << r.fit.driftPpm() << " ppm";
        if (!r.lostSteps.empty()) {
            EXPECT_LE(r.lostSteps[0].from, c.lossVideoTimes[0]);
            EXPECT_GE(r.lostSteps[0].to, c.lossVideoTimes[0] - kFi);
            continue;
        }
        EXPECT_TRUE(r.refusal.contains(QStringLiteral("cannot be settled from the flashes alone")))
            << r.refusal.toStdString();
        if (r.refusal.contains(QStringLiteral("lost between"))) {
            EXPECT_TRUE(namesSpanAt(r.refusal, c.lossVideoTimes[0])) << r.refusal.toStdString();
        }
    }
}

// Losses the flashes cannot settle are still named: the refusal says which whole steps fit
// the flashes best, and each true loss lies inside one of the spans it names.
TEST(SyncSteps, AnUnsettledRefusalNamesTheStepsThatFitBest)
{
    struct Case {
        std::vector<std::pair<int, int>> lost;
        unsigned seed;
    };
    const std::vector<Case> cases{{{{900, 1}, {2600, 3}}, 0}, {{{500, 1}, {3000, 2}}, 7}, {{{900, 1}, {2600, 3}}, 7}};
    const QRegularExpression span(QStringLiteral("between ([0-9.]+) s and ([0-9.]+) s"));
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << k.seed);
        const Clip c = makeClip(3600, k.lost, k.seed);
        const SyncResult r = FitRecording(FlashOnsets(c.signal), c.events, kFi);
        ASSERT_FALSE(r.accepted());
        EXPECT_TRUE(r.lostSteps.empty());
        ASSERT_TRUE(r.refusal.contains(QStringLiteral("cannot be settled from the flashes alone. They fit best")))
            << r.refusal.toStdString();
        for (double t : c.lossVideoTimes) {
            bool named = false;
            for (auto m = span.globalMatch(r.refusal); m.hasNext();) {
                const auto one = m.next();
                named = named || (one.captured(1).toDouble() <= t + 0.005 && one.captured(2).toDouble() >= t - kFi - 0.005);
            }
            EXPECT_TRUE(named) << t << ": " << r.refusal.toStdString();
        }
    }
}
