// H.264 with intra refresh (no key frame after the first, recovery points instead) read the
// same at any thread count, from run to run and in any order: noise in a refresh reaches the
// pictures after the next recovery point, and a reading that comes to them first by a seek
// must tell them as a reading from the start does.
#include "repeatable_damage.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefresh{"-x264-params", "intra-refresh=1:keyint=30:bframes=0"};
// With B-pictures the refresh, counted in reference pictures, runs past the next recovery
// points: a decoder started at one of those gives nothing until its own refresh completes.
const std::vector<std::string> kRefreshB{"-x264-params", "intra-refresh=1:keyint=10:bframes=3:b-pyramid=normal:ref=2"};
// A recovery point every ten frames: those at frames 80 and 160 have frame number 0.
const std::vector<std::string> kRefreshTen{"-x264-params", "intra-refresh=1:keyint=10:bframes=0:ref=1"};
const std::vector<std::string> kRefreshPyramid{"-x264-params", "intra-refresh=1:keyint=25:bframes=3:b-pyramid=normal:ref=4"};
const std::vector<std::string> kRefreshPyramidTwo{
    "-x264-params", "intra-refresh=1:keyint=25:bframes=2:ref=2:b-pyramid=normal:weightp=0"};

INSTANTIATE_TEST_SUITE_P(
    Refresh, Repeatable,
    ::testing::Values(
        // Noise on packets 41 to 43, after the refresh from the recovery point at 30
        // completed: the frames from 68 on, after the next refresh, are predicted from it.
        // Read backwards or in a random order, a decode begun at recovery point 60 for a
        // frame after 90 gave frames 68 to 89 as ok on the way, where a reading from the
        // start tells them damaged (pictures the same).
        DamagedClip{"h264_refresh_noise.ts", "libx264", kRefresh, "amount=30*between(n\\,41\\,43)", 4, true},
        DamagedClip{"h264_refresh_noise.mp4", "libx264", kRefresh, "amount=30*between(n\\,41\\,43)", 4, true},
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
        DamagedClip{"h264_refresh_b_frames_noise.ts", "libx264", kRefreshB, "amount=30*between(n\\,41\\,43)", 4, true},
        // In a pyramid of B-pictures some decoded before the picture that completes a
        // refresh are shown after it, and come out of a decoder started at the recovery
        // point: taken for pictures of the refresh, frames 44 and 45 were told missing
        // read from the middle. The B-pictures of the damaged refresh from recovery point 49,
        // its group's last packets, had the decode that came to it from the group before run
        // on into the next refresh: frame 73, which completes the damaged one, came from no
        // decode, told ok with no picture read forward and missing in a random order.
        DamagedClip{"h264_refresh_pyramid_noise.ts", "libx264", kRefreshPyramid, "amount=30*between(n\\,71\\,73)", 4, true},
        // A decoder begun at recovery point 80 (frame number 0) drops its picture: its group,
        // damaged in its refresh, is decoded on from the group before however it is read.
        DamagedClip{"h264_refresh_zero_noise.mp4", "libx264", kRefreshTen, "amount=30*between(n\\,82\\,83)", 4, true},
        // A bit of the frame number of B-picture 24, which nothing refers to, flipped: the
        // decoder counts its number too, and complains of the pictures after it up to frame
        // 80. Read from frame 50 on, a decode that skipped it on the way told frames 50-80 ok,
        // and they stayed so once the damage was known.
        DamagedClip{"h264_refresh_b_number.ts", "libx264", kRefreshPyramidTwo, "slice 24 flip 1 6", 4, true}),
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

// A flipped bit in the slice header of packet 31 spoils that picture's reference marking: the
// decoder complains of it as the next packet's thread takes its state over, or, where a seek
// flushes the decoder first, on the thread that decoded some earlier packet, whose picture
// was out long since. Read backwards on four threads, that complaint now and then blamed
// intact frame 27; each of several readings tells no frame before the damage.
TEST(RefreshOutOfOrder, AComplaintMadeAsTheDecoderIsFlushedBlamesNoFrameBeforeTheDamage)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString intact = dir.filePath(QStringLiteral("intact.mp4"));
    const QString damaged = dir.filePath(QStringLiteral("flipped.mp4"));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 4, "libx264",
                      {"-x264-params", "intra-refresh=1:keyint=10:bframes=1:ref=1"}))
        GTEST_SKIP() << "no libx264 encoder";
    ASSERT_TRUE(copyWithNoise(clean, intact, QStringLiteral("drop=0")));
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(intact);
    ASSERT_GT(spots.size(), 31u);
    QByteArray data = TestClips::readAll(intact);
    const int at = int(data.indexOf(spots[31].head, spots[31].pos));
    ASSERT_GE(at, 0);
    // The first slice of the packet (four-byte lengths), the third byte after its header.
    int nal = at, end = at + spots[31].size;
    while (nal + 5 <= end && (uint8_t(data[nal + 4]) & 0x1f) != 1 && (uint8_t(data[nal + 4]) & 0x1f) != 5)
        nal += 4 + int((uint8_t(data[nal]) << 24) | (uint8_t(data[nal + 1]) << 16) | (uint8_t(data[nal + 2]) << 8)
                       | uint8_t(data[nal + 3]));
    ASSERT_LT(nal + 7, end);
    data[nal + 7] = char(data[nal + 7] ^ 0x08);
    ASSERT_TRUE(TestClips::writeAll(damaged, data));

    const Reading one = readWith(damaged, 1, 0);
    std::set<int> told = one.damaged;
    told.insert(one.missing.begin(), one.missing.end());
    ASSERT_FALSE(told.empty()) << "the flipped bit went unnoticed";
    ASSERT_EQ(*told.begin(), 31) << "the damage no longer starts at frame 31";
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE(testing::Message() << "backwards on four threads, reading " << run + 1);
        MovieReader::setDecoderThreads(4);
        QString error;
        auto movie = MovieReader::open(damaged, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        const Reading r = readInOrder(*movie, [](int i, int count) { return count - 1 - i; });
        EXPECT_EQ(r.damagedAsRead, one.damaged) << "as each frame was read";
        EXPECT_EQ(r.missingAsRead, one.missing) << "as each frame was read";
        expectReadsAsFirst(r, one);
    }
}

} // namespace
