// Damaged clips of every kind a camera or an editor writes, held to FFmpeg's own decode of
// them: AV1 from both of Debian's encoders, H.264 with intra refresh (no key frame after
// the first) and with MBAFF, MPEG-4 part 2 in AVI, a phone's MP4, and the intra codecs
// (DNxHR, ProRes, Motion JPEG, FFV1); noise, lost packets.
#include "damage_truth.h"
#include "support/test_clips.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kAom{"-usage", "realtime", "-cpu-used", "8", "-g", "25", "-threads", "1"};
const std::vector<std::string> kRefresh{"-x264-params", "intra-refresh=1:keyint=30:bframes=0"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        TruthClip{"av1_lost.mkv", "libaom-av1", kAom, "drop=eq(n\\,40)"},
        TruthClip{"av1_noise.mkv", "libaom-av1", kAom, "amount=300*between(n\\,40\\,45)"},
        TruthClip{"av1_svt_lost.mp4", "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"}, "drop=eq(n\\,40)"},
        TruthClip{"h264_refresh_noise.mp4", "libx264", kRefresh, "amount=30*between(n\\,41\\,43)"},
        TruthClip{"h264_refresh_noise.ts", "libx264", kRefresh, "amount=30*between(n\\,41\\,43)"},
        TruthClip{"h264_refresh_lost.mp4", "libx264", kRefresh, "drop=eq(n\\,41)"},
        TruthClip{"h264_mbaff_noise.mkv", "libx264", {"-flags", "+ildct+ilme", "-g", "25"},
                  "amount=30*between(n\\,41\\,42)"},
        TruthClip{"mpeg4_lost.avi", "mpeg4", {"-g", "25", "-q:v", "4"}, "drop=eq(n\\,40)"},
        // Reordered pictures in AVI, which keeps no presentation times.
        TruthClip{"mpeg4_bframes_lost.avi", "mpeg4", {"-bf", "2", "-g", "25", "-q:v", "4"}, "drop=eq(n\\,40)"},
        // A phone's clock: millisecond times at 29.97 fps, remuxed into a finer time base.
        TruthClip{"h264_phone_lost.mp4", "libx264", {"-r", "30000/1001", "-bf", "0", "-video_track_timescale", "1000"},
                  "drop=eq(n\\,40)"},
        TruthClip{"mpeg4_noise.avi", "mpeg4", {"-g", "25", "-q:v", "4"}, "amount=30*eq(n\\,40)"},
        TruthClip{"dnxhr_noise.mov", "dnxhd", {"-profile:v", "dnxhr_lb"}, "amount=30*eq(n\\,40)", "256x144"},
        TruthClip{"prores_noise.mov", "prores_ks", {"-profile:v", "0"}, "amount=30*eq(n\\,40)"},
        TruthClip{"mjpeg_noise.avi", "mjpeg", {"-q:v", "4"}, "amount=30*eq(n\\,40)"},
        TruthClip{"ffv1_noise.mkv", "ffv1", {"-slices", "4", "-slicecrc", "1"}, "amount=30*eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace

namespace {

// Zeroed bytes inside an AV1 Matroska cluster fail its checksum, and decoding the group
// again on one thread finds frames damaged and missing that the opening's decode took
// without a word: the note that decoding found no damage names none of them.
TEST(ChecksumNote, NamesNoFrameToldDamagedOrMissing)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString zeroed = dir.filePath(QStringLiteral("zeroed.mkv"));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 4, "libaom-av1", kAom))
        GTEST_SKIP() << "no libaom-av1 encoder";
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(clean);
    ASSERT_GT(spots.size(), 60u);
    QByteArray data = TestClips::readAll(clean);
    // A run across the middle of frames 50-52's data.
    const int64_t from = spots[50].pos + spots[50].size / 2;
    const int64_t to = spots[52].pos + spots[52].size / 2;
    ASSERT_GT(to, from);
    for (int64_t i = from; i < to && i < data.size(); ++i)
        data[static_cast<int>(i)] = 0;
    ASSERT_TRUE(TestClips::writeAll(zeroed, data));

    for (int threads : {1, 6}) {
        SCOPED_TRACE(threads);
        MovieReader::setDecoderThreads(threads);
        QString error;
        auto movie = MovieReader::open(zeroed, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_TRUE(movie->checkWhole([](int) { return true; }));
        const std::vector<int> damaged = movie->damagedFrames();
        const std::vector<int> missing = movie->missingFrames();
        EXPECT_FALSE(damaged.empty() && missing.empty()) << "the zeroed bytes went unnoticed";
        for (int k : movie->checksumOnlyFrames()) {
            EXPECT_FALSE(std::count(damaged.begin(), damaged.end(), k)) << "frame " << k << " is damaged";
            EXPECT_FALSE(std::count(missing.begin(), missing.end(), k)) << "frame " << k << " is missing";
        }
    }
}

} // namespace
