// The sync corpus over the exports that sample a TTL channel: ATF 1.0 gap-free, Spike2
// waveforms by their START and INTERVAL, LabChart with comments, lost samples and blocks,
// Intan-style and DAQ CSV (a time column a sample, jittered in the DAQ's); each clean and
// with what its format brings, 10 % missing and 10 % extra pulses, the sample-time column
// taken for the events, and flashes at random phase or locked to the frames. Each case is
// right within its own standard errors or refused with the cause and what to do.
#include "sync_corpus.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace SyncCorpus;
using namespace RecordingExports;

namespace {

constexpr double kRate = 1000;

enum class Cond { Clean, Comments, Gap, MissingExtra, TimeColumn, Locked, LockedMidpoint, Blocks, BlockUnchosen };

const char* nameOf(Cond c)
{
    switch (c) {
    case Cond::Clean: return "clean";
    case Cond::Comments: return "comments";
    case Cond::Gap: return "samples lost";
    case Cond::MissingExtra: return "10 % missing, 10 % extra";
    case Cond::TimeColumn: return "the sample times taken for events";
    case Cond::Locked: return "frame-locked flashes";
    case Cond::LockedMidpoint: return "frame-locked flashes timed at the midpoint";
    case Cond::Blocks: return "the second of two blocks";
    case Cond::BlockUnchosen: return "two blocks, none chosen";
    }
    return "";
}

Flashes flashesOf(Cond c)
{
    return c == Cond::Locked ? Flashes::Locked : c == Cond::LockedMidpoint ? Flashes::LockedMidpoint : Flashes::Random;
}

QByteArray number(double v, int decimals)
{
    return QByteArray::number(v, 'f', decimals);
}

// What a format's writer gives: the bytes and how the channel is asked for.
struct Written {
    QByteArray bytes;
    RecordingSync::EventsSpec how;
};

RecordingSync::EventsSpec column(const char* name)
{
    RecordingSync::EventsSpec how;
    how.column = QString::fromUtf8(name);
    return how;
}

// The samples of a sampled channel, lost in the middle for the gap: 2 s, past the first
// 20,000 rows.
std::pair<size_t, size_t> lostOf(Cond c, const Pulses& p)
{
    const size_t mid = size_t(p.seconds * p.rate * 0.55);
    return c == Cond::Gap ? std::pair<size_t, size_t>{mid, mid + size_t(2 * p.rate)} : std::pair<size_t, size_t>{0, 0};
}

// A CSV of samples: a time column (its own jitter, for a DAQ's clock), an analog column,
// the TTL; comment rows of their own among them.
QByteArray csvSamples(const Pulses& p, Cond c, const char* header, double jitter, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> shake(-jitter, jitter);
    QByteArray out = header;
    const auto lost = lostOf(c, p);
    const size_t n = size_t(p.seconds * p.rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / p.rate + (jitter > 0 ? shake(rng) : 0.0);
        if (i >= lost.first && i < lost.second)
            continue;
        if (c == Cond::Comments && i % 3001 == 1000)
            out += "# electrode moved\n";
        out += number(t, 6) + ',' + number(std::sin(double(i) * 0.01), 3) + ',' + (p.high(t) ? "1" : "0") + '\n';
    }
    return out;
}

using Writer = std::function<Written(const Pulses&, Cond, unsigned seed)>;

struct Format {
    const char* name;
    std::vector<Cond> conditions;
    Writer write;
};

std::vector<Format> formats()
{
    const std::vector<Cond> common = {Cond::Clean, Cond::MissingExtra, Cond::TimeColumn, Cond::Locked, Cond::LockedMidpoint};
    auto with = [&](std::vector<Cond> more) {
        std::vector<Cond> all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    return {
        {"ATF 1.0 gap-free", common,
         [](const Pulses& p, Cond c, unsigned) {
             QByteArray out = "ATF\t1.0\n8\t3\n\"AcquisitionMode=Gap Free\"\n\"Comment=\"\n\"YTop=10,10\"\n"
                              "\"YBottom=-10,-10\"\n\"SyncTimeUnits=20\"\n\"SweepStartTimesMS=0.000\"\n"
                              "\"SignalsExported=IN 0,IN 7\"\n\"Signals=\"\t\"IN 0\"\t\"IN 7\"\n"
                              "\"Time (s)\"\t\"Trace #1 (mV)\"\t\"Trace #1 (V)\"\n";
             const size_t n = size_t(p.seconds * p.rate);
             for (size_t i = 0; i < n; ++i) {
                 const double t = double(i) / p.rate;
                 out += number(t, 4) + "\t-65.0\t" + (p.high(t) ? "4.98" : "0.02") + '\n';
             }
             return Written{out, column(c == Cond::TimeColumn ? "Time (s)" : "Trace #1 (V)")};
         }},
        // A waveform channel has no time column to take for the events.
        {"Spike2 waveform", {Cond::Clean, Cond::MissingExtra, Cond::Locked, Cond::LockedMidpoint, Cond::Gap},
         [](const Pulses& p, Cond c, unsigned) {
             // The gap: the waveform stops for a second and goes on from a START of its own.
             const size_t gapAt = c == Cond::Gap ? size_t(p.seconds * p.rate * 0.55) : 0;
             return Written{spike2Export(p, 0, gapAt, {0.25, 0.5, 0.75, 1.0, 1.25}), column("TTL")};
         }},
        {"LabChart", with({Cond::Comments, Cond::Gap, Cond::Blocks, Cond::BlockUnchosen}),
         [](const Pulses& p, Cond c, unsigned) {
             Quirks q;
             q.lost = lostOf(c, p);
             if (c == Cond::Comments)
                 for (size_t k = 0; k < 25; ++k) {
                     q.comments.push_back(1500 + 2111 * k);
                     q.alone.push_back(1700 + 2111 * k);
                 }
             QByteArray out;
             if (c == Cond::Blocks || c == Cond::BlockUnchosen)
                 out += labChartBlock(makePulses(kRate, 20, 77), {});
             out += labChartBlock(p, q);
             Written w{out, column("TTL")};
             if (c == Cond::Blocks)
                 w.how.block = 2;
             if (c == Cond::TimeColumn)
                 w.how = column("#1");
             return w;
         }},
        {"Intan-style CSV", with({Cond::Comments, Cond::Gap}),
         [](const Pulses& p, Cond c, unsigned seed) {
             return Written{csvSamples(p, c, "Time [s],A-000,DIGITAL-IN-01\n", 0, seed),
                            column(c == Cond::TimeColumn ? "Time [s]" : "DIGITAL-IN-01")};
         }},
        {"DAQ CSV with a jittered clock", with({Cond::Comments, Cond::Gap}),
         [](const Pulses& p, Cond c, unsigned seed) {
             return Written{csvSamples(p, c, "Time (s),AI0,DI0\n", 0.0003, seed),
                            column(c == Cond::TimeColumn ? "Time (s)" : "DI0")};
         }},
    };
}

Expect expectOf(Cond c)
{
    switch (c) {
    case Cond::TimeColumn:
        return refused({QStringLiteral("closer than the video's frames"), QStringLiteral("Choose the column")});
    case Cond::BlockUnchosen:
        return refused({QStringLiteral("2 blocks"), QStringLiteral("--sync-block")});
    default: return accepted();
    }
}

} // namespace

TEST(SyncCorpusChannels, EveryExportIsFittedWithinItsErrorOrRefusedWithTheCause)
{
    Spread spread;
    unsigned seed = 500;
    for (const Format& format : formats()) {
        for (Cond c : format.conditions) {
            ++seed;
            const std::string what = std::string(format.name) + ", " + nameOf(c) + " (seed " + std::to_string(seed) + ")";
            const Scene scene = makeScene(seed, flashesOf(c));
            const std::vector<double> rises = c == Cond::MissingExtra ? missingAndExtra(scene.pulses, seed) : scene.pulses;
            const Written w = format.write(channelOf(rises, kRate), c, seed);
            QString problem;
            const auto events = RecordingSync::ParseEvents(w.bytes, w.how, &problem);
            judge(what, scene, events, problem, expectOf(c), spread);
        }
    }
    expectSpread(spread, "sampled channels");
}

// Flashes locked to the frames, on a channel sampled at 500 Hz: each pulse is known to its
// sample (2 ms, a twentieth of a frame), and where the clocks' drift of a few tens of ppm
// slides the pulses across a sample the residuals step by one. That step is far beyond the
// pulses' own jitter, yet no loss of frames: once refused as frames lost that "cannot be
// settled". Two of the cases it was for, one of each timing.
TEST(SyncCorpusChannels, ASampleStepOnASlowChannelIsNoLoss)
{
    const std::vector<Format> all = formats();
    const auto intan = std::find_if(all.begin(), all.end(),
                                    [](const Format& f) { return std::string(f.name) == "Intan-style CSV"; });
    ASSERT_NE(intan, all.end());
    const double rate = 500;
    Spread spread;
    for (const auto& [seed, c] : {std::pair{15u, Cond::Locked}, std::pair{72u, Cond::LockedMidpoint}}) {
        const std::string what =
            std::string(intan->name) + " at 500 Hz, " + nameOf(c) + " (seed " + std::to_string(seed) + ")";
        const Scene scene = makeScene(seed, flashesOf(c));
        const Written w = intan->write(channelOf(scene.pulses, rate), c, seed);
        QString problem;
        const auto events = RecordingSync::ParseEvents(w.bytes, w.how, &problem);
        judge(what, scene, events, problem, accepted(), spread);
    }
}
