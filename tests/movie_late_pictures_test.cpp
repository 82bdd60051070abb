// Pictures the decoder gives out of their order, and key flags the data do not bear out.
// MPEG-2 that lost a reference picture gives the reference before the loss after the
// B-pictures that follow it; a VP9 stream whose damaged packets a remux merged into one
// flagged as a key frame decodes only on from the frames before it. Clips made and damaged
// by FFmpeg's command (packets left out, the noise filter's fixed damage), set beside
// FFmpeg's own decoding by each picture's own timestamp: a frame it decodes is not
// missing, a frame told ok shows the intact clip's picture of that frame, no frame decoded
// before the first damaged packet is blamed, and one thread and several tell the same.
#include "damaged_reading.h"
#include "platform/movie.h"
#include "support/av_reference.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kFps = 25.0;

struct LateClip {
    const char* name;      // file name: the container by its extension
    const char* size;      // the picture size
    const char* encoder;   // FFmpeg's encoder and its options
    std::vector<std::string> options;
    const char* damage;    // the noise filter's options, over the packet number n
    int firstDamaged;      // the first packet in file order the damage touches
};

void PrintTo(const LateClip& c, std::ostream* os)
{
    *os << c.name;
}

class LatePictures : public ::testing::TestWithParam<LateClip> {
protected:
    QTemporaryDir dir;
};

TEST_P(LatePictures, LandAtTheirOwnFramesAndNothingDecodableIsMissing)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const LateClip& c = GetParam();
    const QString clean = dir.filePath(QStringLiteral("clean_") + QLatin1String(c.name));
    const QString damaged = dir.filePath(QLatin1String(c.name));
    if (!makeTestClip(clean, QLatin1String(c.size), 4, c.encoder, c.options))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    ASSERT_TRUE(copyWithNoise(clean, damaged, QLatin1String(c.damage)));

    // Frames by their own times on the intact clip's grid.
    const std::vector<double> intactTimes = AvReference::ownTimes(clean);
    ASSERT_FALSE(intactTimes.empty());
    const double first = *std::min_element(intactTimes.begin(), intactTimes.end());
    const auto frameAt = [&](double t) { return static_cast<int>(std::lround((t - first) * kFps)); };
    std::set<int> decodes;
    for (double t : AvReference::ownTimes(damaged))
        decodes.insert(frameAt(t));
    // The frames of the packets decoded before the damage.
    std::set<int> before;
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(clean);
    const double tb = 1.0 / 90000;   // MPEG's clock; WebM's in milliseconds
    const double unit = QString::fromLatin1(c.name).endsWith(QLatin1String(".webm")) ? 0.001 : tb;
    for (int i = 0; i < c.firstDamaged && i < static_cast<int>(spots.size()); ++i)
        if (spots[i].pts != std::numeric_limits<int64_t>::min())
            before.insert(frameAt(double(spots[i].pts) * unit));
    ASSERT_FALSE(before.empty());

    const Reading intact = readWith(clean, 1);
    const Reading one = readWith(damaged, 1);
    ASSERT_EQ(one.count, intact.count);
    const int middle = *before.rbegin() - 6;
    for (const Reading& r : {one, readWith(damaged, 4, middle), readAnotherWith(damaged, 6, middle + 3)}) {
        ASSERT_EQ(r.count, one.count);
        for (int k = 0; k < r.count; ++k) {
            if (decodes.count(k)) {
                EXPECT_FALSE(r.missing.count(k)) << "frame " << k << " decodes, yet is told missing";
            }
            if (!r.missing.count(k) && !r.damaged.count(k)) {
                EXPECT_EQ(r.pictures[k], intact.pictures[k]) << "frame " << k << " is told ok with another picture";
            }
            if (before.count(k)) {
                EXPECT_FALSE(r.missing.count(k) || r.damaged.count(k))
                    << "frame " << k << ", decoded before the damage, is blamed";
            }
        }
        EXPECT_EQ(r.missing, one.missing);
        EXPECT_EQ(r.damaged, one.damaged);
        int differ = 0;
        for (int k = 0; k < one.count; ++k)
            differ += r.pictures[k] != one.pictures[k];
        EXPECT_EQ(differ, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, LatePictures,
    ::testing::Values(
        LateClip{"mpeg2_one_lost.mpg", "160x120", "mpeg2video", {"-g", "12", "-bf", "2", "-b:v", "800k"},
                 "drop=eq(n\\,40)", 40},
        LateClip{"mpeg2_one_lost.ts", "160x120", "mpeg2video", {"-g", "12", "-bf", "2", "-b:v", "800k"},
                 "drop=eq(n\\,40)", 40},
        LateClip{"mpeg2_eight_lost.mpg", "160x120", "mpeg2video", {"-g", "12", "-bf", "2", "-b:v", "800k"},
                 "drop=between(n\\,60\\,67)", 60},
        LateClip{"mpeg2_eight_lost.ts", "160x120", "mpeg2video", {"-g", "12", "-bf", "2", "-b:v", "800k"},
                 "drop=between(n\\,60\\,67)", 60},
        // The noise leaves packet 33 looking like a hidden frame, which the muxer merges
        // with the next one into a packet flagged as a key frame.
        LateClip{"vp9_merged.webm", "320x240", "libvpx-vp9",
                 {"-g", "25", "-b:v", "400k", "-deadline", "realtime", "-cpu-used", "8"},
                 "amount=200*eq(n\\,33)", 33}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
