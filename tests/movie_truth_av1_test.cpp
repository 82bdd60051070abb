// Damaged AV1 from both of Debian's encoders, held to FFmpeg's own decode of it (see
// damage_truth.h): noise on some packets, lost packets; every frame told ok after a loss
// shows its own intact picture, and a camera's dropped frame blames none; and the checksum
// note of a Matroska cluster with zeroed bytes.
#include "damage_truth.h"
#include "support/test_clips.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kSvt{"-g", "25", "-svtav1-params", "lp=1"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"av1_lost.mkv", "libaom-av1", kAomRealtime, "drop=eq(n\\,40)"},
                      TruthClip{"av1_noise.mkv", "libaom-av1", kAomRealtime, "amount=300*between(n\\,40\\,45)"},
                      TruthClip{"av1_svt_lost.mp4", "libsvtav1", kSvt, "drop=eq(n\\,40)"},
                      // Packets 61-63 hold the frames SVT-AV1 decodes early and hides for
                      // 64 and after: frame 64, shown again from a slot they should have
                      // filled, showed frame 60's picture, told ok.
                      TruthClip{"av1_svt_lost_three.mp4", "libsvtav1", kSvt, "drop=between(n\\,61\\,63)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

class AfterALoss : public ::testing::TestWithParam<TruthClip> {};

// The decoder says nothing of a frame predicted from, or shown again from, a slot that a
// lost packet should have filled, and FFmpeg shows the same wrong picture: held to the
// intact clip, every frame told ok is its own intact picture, and the loss is told.
TEST_P(AfterALoss, EveryFrameToldOkShowsItsIntactPicture)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const TruthClip& c = GetParam();
    const IntactClip* made = intactClip(c);
    if (!made)
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    ASSERT_TRUE(made->remuxOk);
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QLatin1String(c.name));
    ASSERT_TRUE(damageClip(made->remuxed, damaged, c.damage));
    std::vector<QByteArray> intact;
    for (const auto& [ts, md5] : made->truth.pictures)
        intact.push_back(md5);
    for (int threads : {1, 6}) {
        SCOPED_TRACE(threads);
        const Reading r = readWith(damaged, threads);
        ASSERT_EQ(r.count, static_cast<int>(intact.size()));
        EXPECT_FALSE(r.missing.empty());
        EXPECT_FALSE(r.damaged.empty()) << "the frames after the loss are told ok";
        for (int k = 0; k < r.count; ++k) {
            if (!r.missing.count(k) && !r.damaged.count(k)) {
                EXPECT_EQ(r.pictures[k], intact[k]) << "frame " << k << ", told ok, is not its intact picture";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AfterALoss,
    ::testing::Values(TruthClip{"av1_svt_lost_three.mp4", "libsvtav1", kSvt, "drop=between(n\\,61\\,63)"},
                      TruthClip{"av1_svt_lost.mp4", "libsvtav1", kSvt, "drop=eq(n\\,40)"},
                      TruthClip{"av1_lost.mkv", "libaom-av1", kAomRealtime, "drop=eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

// A camera that drops frames leaves steps in the timestamps the encoder never saw: its
// frames' order hints run on, nothing is lost from the stream, and no frame is blamed.
TEST(CameraDroppedFrames, BlameNoFrame)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("dropped.mp4"));
    std::vector<std::string> options{"-vf", "select=not(between(n\\,40\\,42))", "-fps_mode", "passthrough"};
    options.insert(options.end(), kSvt.begin(), kSvt.end());
    if (!makeTestClip(clip, QStringLiteral("160x120"), 4, "libsvtav1", options))
        GTEST_SKIP() << "no libsvtav1 encoder";
    const Reading r = readWith(clip, 1);
    ASSERT_EQ(r.count, 100);
    EXPECT_EQ(r.missing, (std::set<int>{40, 41, 42}));
    EXPECT_TRUE(r.damaged.empty()) << r.damaged.size() << " frames blamed, the first " << *r.damaged.begin();
}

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
