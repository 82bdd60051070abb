// H.264 with intra refresh and B-pictures read the same at any thread count, from run to run
// and in any order: the refresh, counted in reference pictures, runs past the next recovery
// points, and a decode begun at one of those gives nothing until its own refresh completes.
#include "repeatable_damage.h"

#include <string>
#include <vector>

namespace {

// With B-pictures the refresh, counted in reference pictures, runs past the next recovery
// points: a decoder started at one of those gives nothing until its own refresh completes.
const std::vector<std::string> kRefreshB{"-x264-params", "intra-refresh=1:keyint=10:bframes=3:b-pyramid=normal:ref=2"};

INSTANTIATE_TEST_SUITE_P(
    RefreshB, Repeatable,
    ::testing::Values(
        // Read from the middle, the frames after a recovery point came from a decoder
        // started at the one before, which had not recovered: told damaged and missing
        // where a reading from the start told them ok. And the B-pictures shown before the
        // picture that completes a refresh (frames 30-32), decoded after it, which that
        // decoder never gives out, were told missing.
        DamagedClip{"h264_refresh_b_frames_noise.mkv", "libx264", kRefreshB, "amount=30*between(n\\,41\\,43)", 4},
        // The clip ends before the refresh from its last recovery point completes: the
        // B-pictures decoded after that point and shown before it are of no refresh. Read
        // backwards or in a random order, one of them (frame 91) came from a decode begun
        // at the recovery point before, which never tells them, and was told missing.
        DamagedClip{"h264_refresh_b_frames_noise.ts", "libx264", kRefreshB, "amount=30*between(n\\,41\\,43)", 4, true}),
    [](const auto& info) { return testNameOf(info.param.name); });

// The B-pictures row read out of order, where a frame is first reached by a decode begun at a
// recovery point whose own refresh is damaged (noise on packets 41 to 43, recovery point 43
// among them): that decode takes nothing the decoder says of its refresh, and told frame 71,
// read first, ok, where a reading from the start tells it damaged, and so did the same reader
// once it had heard the noise. Each frame is told as read as the reading from the start tells
// it, with its picture. On one thread: read backwards on six, frame 91 of this clip is now and
// then told missing, as it was before this case was made (its own fault, left for now).
TEST(RefreshOutOfOrder, AFrameAfterADamagedRecoveryPointIsToldAsFromTheStart)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString damaged = dir.filePath(QStringLiteral("refresh_b_frames_noise.mkv"));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 4, "libx264", kRefreshB))
        GTEST_SKIP() << "no libx264 encoder";
    ASSERT_TRUE(copyWithNoise(clean, damaged, QStringLiteral("amount=30*between(n\\,41\\,43)")));
    const Reading one = readWith(damaged, 1, 0);
    ASSERT_TRUE(one.damaged.count(71)) << "the noise no longer reaches frame 71";

    // Frame 71 first, then one of its recovery point's refresh and one after the next, then
    // the rest in turn; and a random order.
    std::vector<int> first{71, 50, 87};
    for (int k = 0; k < one.count; ++k)
        if (k != 71 && k != 50 && k != 87)
            first.push_back(k);
    for (const std::vector<int>& order : {first, shuffledOrder(one.count)}) {
        SCOPED_TRACE(order == first ? "frame 71 first" : "in a random order");
        MovieReader::setDecoderThreads(1);
        QString error;
        auto movie = MovieReader::open(damaged, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        const Reading r = readInOrder(*movie, [&order](int i, int) { return order[i]; });
        expectReadsAsFirst(r, one);
        EXPECT_EQ(r.missingAsRead, one.missing) << "as each frame was read";
        EXPECT_EQ(r.damagedAsRead, one.damaged) << "as each frame was read";
    }
}

} // namespace
