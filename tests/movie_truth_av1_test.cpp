// Damaged AV1 from both of Debian's encoders, held to FFmpeg's own decode of it (see
// damage_truth.h): noise on some packets, a lost packet; and the checksum note of a Matroska
// cluster with zeroed bytes.
#include "damage_truth.h"
#include "support/test_clips.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"av1_lost.mkv", "libaom-av1", kAomRealtime, "drop=eq(n\\,40)"},
                      TruthClip{"av1_noise.mkv", "libaom-av1", kAomRealtime, "amount=300*between(n\\,40\\,45)"},
                      TruthClip{"av1_svt_lost.mp4", "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"}, "drop=eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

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
    if (!makeTestClip(clean, QStringLiteral("160x120"), 4, "libaom-av1", kAomRealtime))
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
