#pragma once
// The sync corpus: a video's flashes on a known clock (offset and drift), the recording's
// pulses written as a lab's export, read by the readers and fitted. Every case either
// gives the true offset and drift within its own standard errors, or is refused with a
// message that names the cause and what to do. Over the cases accepted, the errors in
// units of their standard errors spread about as a unit normal would: errors that are
// told too small would show as a spread well above 1.
#include "analysis/recording_sync.h"
#include "recording_exports.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace SyncCorpus {

using namespace RecordingSync;

constexpr double kFps = 25;
constexpr double kVideoSeconds = 60;
constexpr int kLitFrames = 3;

// How the flashes sit on the frames, and how their onsets are timed.
enum class Flashes {
    Random,          // at random phase, timed at the midpoint (the default)
    Locked,          // starting with a frame, timed at the first lit frame
    LockedMidpoint,  // starting with a frame, timed at the midpoint: half a frame early
    RandomAsLocked,  // at random phase, timed at the first lit frame: refused
};

// The video and the recording's clock: recording time = a + b x video time.
struct Scene {
    double a = 0, b = 1;
    std::vector<double> flashes;   // video time of each flash's start
    std::vector<double> pulses;    // recording time of each flash's pulse, in order
    MarkerSignal signal;
    FlashTime flashTime = FlashTime::Midpoint;
    double ifi = 1.0 / kFps;
};

inline Scene makeScene(unsigned seed, Flashes how)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0), gap(0.6, 2.2), ppm(-300.0, 300.0);
    Scene s;
    s.a = 3.0 + 5.0 * unit(rng);
    s.b = 1.0 + ppm(rng) * 1e-6;
    const bool locked = how == Flashes::Locked || how == Flashes::LockedMidpoint;
    s.flashTime = how == Flashes::Locked || how == Flashes::RandomAsLocked ? FlashTime::FirstLitFrame
                                                                            : FlashTime::Midpoint;
    const int frames = int(kVideoSeconds * kFps);
    std::vector<int> firstLit;
    for (double t = 1.0 + unit(rng); t < kVideoSeconds - 1.0; t += gap(rng)) {
        // A flash locked to the frames starts with one: exactly a frame's time.
        const int frame = locked ? int(std::lround(t * kFps)) : int(std::ceil(t * kFps));
        s.flashes.push_back(locked ? double(frame) / kFps : t);
        firstLit.push_back(frame);
    }
    s.signal.firstFrame = 1;
    s.signal.counts.assign(size_t(frames), 20);
    for (int i = 0; i < frames; ++i)
        s.signal.times.push_back(double(i) / kFps);
    for (int f : firstLit)
        for (int i = f; i < f + kLitFrames && i < frames; ++i)
            s.signal.counts[size_t(i)] = 200;
    // The pulse leaves the recording's electronics with a little jitter of its own.
    std::normal_distribution<double> jitter(0.0, 0.0002);
    for (double v : s.flashes)
        s.pulses.push_back(s.a + s.b * v + jitter(rng));
    return s;
}

// What the recording's own events go through: 10 % of the pulses lost and as many events
// added at random times (kept clear of the pulses, as another device's would be), or a
// stretch of 5 s the recording has nothing of.
inline std::vector<double> missingAndExtra(const std::vector<double>& pulses, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> out;
    for (double p : pulses)
        if (unit(rng) >= 0.1)
            out.push_back(p);
    const size_t extra = pulses.size() / 10;
    for (size_t k = 0; k < extra;) {
        const double t = pulses.front() + (pulses.back() - pulses.front()) * unit(rng);
        const auto near = std::lower_bound(pulses.begin(), pulses.end(), t - 0.1);
        if (near != pulses.end() && *near < t + 0.1)
            continue;
        out.push_back(t);
        ++k;
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<double> withGap(const std::vector<double>& pulses, double from, double seconds)
{
    std::vector<double> out;
    for (double p : pulses)
        if (p < from || p >= from + seconds)
            out.push_back(p);
    return out;
}

// The pulses as a channel sampled at `rate` from 0 to past the last pulse.
inline RecordingExports::Pulses channelOf(const std::vector<double>& rises, double rate)
{
    RecordingExports::Pulses p;
    p.rises = rises;
    p.rate = rate;
    p.seconds = rises.back() + 1.0;
    return p;
}

// What a case should come to: accepted, or refused with these words in the message (each
// piece of `refusedWith` must be there: the cause, and what to do).
struct Expect {
    bool accepted = true;
    QStringList refusedWith;
};

inline Expect accepted()
{
    return {};
}
inline Expect refused(QStringList words)
{
    return {false, std::move(words)};
}

// The errors in units of their standard errors, of every case accepted in a program.
struct Spread {
    std::vector<double> ratios;
    int accepted = 0, refused = 0;
    double rms() const
    {
        double s = 0;
        for (double r : ratios)
            s += r * r;
        return ratios.empty() ? 0.0 : std::sqrt(s / double(ratios.size()));
    }
};

// Fits the scene's flashes to the events read (or the reading's refusal) and holds the
// outcome to what the case expects.
inline void judge(const std::string& what, const Scene& scene, const std::shared_ptr<const Events>& events,
                  const QString& readProblem, const Expect& expect, Spread& spread)
{
    SCOPED_TRACE(what);
    QString message = readProblem;
    SyncResult res;
    if (events) {
        SyncOptions options;
        options.flashTime = scene.flashTime;
        res = FitToEvents(FlashOnsets(scene.signal, scene.flashTime), *events, scene.ifi, options);
        message = res.refusal;
    }
    if (!expect.accepted) {
        EXPECT_FALSE(events && res.accepted()) << "accepted: offset " << res.fit.offset << ", drift "
                                               << res.fit.driftPpm() << " ppm";
        for (const QString& w : expect.refusedWith)
            EXPECT_TRUE(message.contains(w, Qt::CaseInsensitive))
                << "the refusal does not say \"" << w.toStdString() << "\": " << message.toStdString() << " (read "
                << (events ? events->how.toStdString() + ", " + std::to_string(events->times.size()) + " events" : "nothing")
                << ")";
        // A refused fit is never valid: nothing of it reaches a table.
        EXPECT_FALSE(res.fit.valid);
        ++spread.refused;
        return;
    }
    ASSERT_TRUE(events) << readProblem.toStdString();
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    ASSERT_TRUE(res.fit.valid);
    ASSERT_GT(res.fit.offsetSe, 0);
    ASSERT_GT(res.fit.slopeSe, 0);
    const double offsetRatio = (res.fit.offset - scene.a) / res.fit.offsetSe;
    const double slopeRatio = (res.fit.slope - scene.b) / res.fit.slopeSe;
    EXPECT_LE(std::fabs(offsetRatio), 3.0) << "offset " << res.fit.offset << " +- " << res.fit.offsetSe << ", truly "
                                           << scene.a;
    EXPECT_LE(std::fabs(slopeRatio), 3.0) << "drift " << res.fit.driftPpm() << " +- " << res.fit.driftSePpm()
                                          << " ppm, truly " << (scene.b - 1) * 1e6;
    EXPECT_EQ(res.fit.flashTime, FlashTimeName(scene.flashTime));
    spread.ratios.push_back(offsetRatio);
    spread.ratios.push_back(slopeRatio);
    ++spread.accepted;
}

// The spread over the program's corpus, printed (so a run shows it) and held near 1.
inline void expectSpread(const Spread& spread, const char* corpus)
{
    std::printf("%s: %d accepted, %d refused; error/SE spread (rms) %.2f over %zu estimates\n", corpus,
                spread.accepted, spread.refused, spread.rms(), spread.ratios.size());
    ASSERT_GE(spread.ratios.size(), 20u) << corpus;
    EXPECT_GE(spread.rms(), 0.7) << corpus;
    EXPECT_LE(spread.rms(), 1.5) << corpus;
}

} // namespace SyncCorpus
