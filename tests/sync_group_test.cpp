// Short clips of one recording share its drift: each clip alone has too few flashes over
// too few seconds to fit its own, and the clips fitted together give every clip its
// offset from its own flashes and the drift they share, within their errors.
// Clips that do not share one clock are refused as a group.
#include "analysis/recording_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace RecordingSync;

namespace {

constexpr double kFps = 25;

// Pulses at random intervals through a recording of `seconds`, and clips of `clipSeconds`
// starting at `starts` (recording time) whose camera runs `b` of the recording's clock.
struct Session {
    std::vector<double> pulses;
    std::vector<double> starts;
    std::vector<GroupMember> clips;
    double b = 1;
};

FlashOnset onsetAt(double t)
{
    // Seen first by the frame at or after it, timed at the midpoint of it and the one before.
    const double n = std::ceil(t * kFps);
    return {int32_t(n) + 1, (n - 0.5) / kFps, 0.5 / kFps};
}

Session makeSession(unsigned seed, double driftPpm, std::vector<double> starts, double clipSeconds,
                    double otherClockPpm = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    std::normal_distribution<double> jitter(0.0, 0.0005);
    Session s;
    s.b = 1 + driftPpm * 1e-6;
    s.starts = starts;
    for (double t = 1; t < starts.back() + clipSeconds + 5; t += gap(rng))
        s.pulses.push_back(t);
    for (size_t i = 0; i < starts.size(); ++i) {
        // The last clip may come from a camera on another clock.
        const double b = i + 1 == starts.size() && otherClockPpm != 0 ? 1 + otherClockPpm * 1e-6 : s.b;
        GroupMember m;
        m.frameInterval = 1 / kFps;
        for (double p : s.pulses) {
            const double v = (p - starts[i]) / b;
            if (v > 0.2 && v < clipSeconds)
                m.onsets.push_back(onsetAt(v));
        }
        s.clips.push_back(std::move(m));
    }
    std::vector<double> events;
    for (double p : s.pulses)
        events.push_back(p + jitter(rng));
    s.pulses = events;
    return s;
}

Events eventsOf(const Session& s)
{
    Events e;
    e.times = s.pulses;
    e.fileName = QStringLiteral("session.txt");
    return e;
}

} // namespace

TEST(RecordingGroup, ShortClipsShareOneDriftAndKeepTheirOwnOffsets)
{
    double worstOwn = 0, worstGroup = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Session s = makeSession(seed, 180, {30, 140, 260, 410, 530, 650, 800, 920, 1040}, 10);
        const Events ev = eventsOf(s);
        const GroupResult g = FitRecordingGroup(s.clips, ev);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_TRUE(g.accepted()) << g.refusal.toStdString();
        ASSERT_EQ(g.members.size(), 9u);
        // A clip of 10 s may be refused alone (a rival alignment); the others make the group.
        EXPECT_GE(g.clipsFitted, 7);
        EXPECT_LE(std::fabs(g.slope - s.b), 3 * g.slopeSe) << (g.slope - 1) * 1e6 << " +- " << g.slopeSe * 1e6;
        worstGroup = std::max(worstGroup, std::fabs(g.slope - s.b) * 1e6);
        double aloneSe = 0;
        int fitted = 0;
        for (size_t i = 0; i < s.clips.size(); ++i) {
            const SyncResult alone = FitToEvents(s.clips[i].onsets, ev, 1 / kFps);
            const SyncResult& m = g.members[i];
            EXPECT_EQ(m.accepted(), alone.accepted()) << i;
            if (!alone.accepted()) {
                // Its own reason, and no figures of the group's.
                EXPECT_EQ(m.refusal, alone.refusal);
                EXPECT_FALSE(m.fit.valid);
                continue;
            }
            ++fitted;
            aloneSe += alone.fit.slopeSe;
            worstOwn = std::max(worstOwn, std::fabs(alone.fit.slope - s.b) * 1e6);
            ASSERT_TRUE(m.fit.valid);
            // The clip's offset from its own flashes, the drift the group's.
            EXPECT_EQ(m.fit.slope, g.slope);
            EXPECT_LE(std::fabs(m.fit.offset - s.starts[i]), 3 * m.fit.offsetSe)
                << "clip " << i << ": " << m.fit.offset << " +- " << m.fit.offsetSe;
            EXPECT_EQ(m.fit.matched, alone.fit.matched);
            EXPECT_EQ(m.fit.residuals.size(), m.pairs.size());
        }
        EXPECT_EQ(fitted, g.clipsFitted);
        // Nine clips know the drift about three times better than one.
        EXPECT_GT(aloneSe / fitted, 2 * g.slopeSe);
    }
    std::printf("drift error: clips alone up to %.0f ppm, the group up to %.0f ppm\n", worstOwn, worstGroup);
    EXPECT_GT(worstOwn, 3 * worstGroup);
}

TEST(RecordingGroup, ClipsThatDoNotShareOneClockAreRefusedAsAGroup)
{
    // The last clip's camera runs 1 % apart: alone each fits, together they cannot.
    const Session other = makeSession(7, 100, {20, 90, 170}, 12, 10000);
    GroupResult g = FitRecordingGroup(other.clips, eventsOf(other));
    EXPECT_FALSE(g.accepted());
    EXPECT_TRUE(g.refusal.contains(QStringLiteral("do not share one drift"))) << g.refusal.toStdString();
    EXPECT_TRUE(g.refusal.contains(QStringLiteral("fit the clips alone"))) << g.refusal.toStdString();
    for (const SyncResult& m : g.members) {
        EXPECT_FALSE(m.accepted());
        EXPECT_FALSE(m.fit.valid);
    }

    // One clip of another recording: it is refused alone, and one clip is no group.
    Session one = makeSession(8, 100, {20, 90}, 12);
    for (FlashOnset& o : one.clips[1].onsets)
        o.time = o.time * 0.73 + 0.1 * std::sin(o.time);
    g = FitRecordingGroup(one.clips, eventsOf(one));
    EXPECT_FALSE(g.accepted());
    EXPECT_EQ(g.clipsFitted, 1);
    EXPECT_TRUE(g.refusal.contains(QStringLiteral("Only 1 of the 2 clips"))) << g.refusal.toStdString();
    EXPECT_FALSE(g.members[0].fit.valid);
    EXPECT_FALSE(g.members[1].accepted());
}

