// What damage in H.264 refreshed bit by bit (intra refresh, recovery points in place of key
// frames) costs the reader, counted in its seeks and packets decoded, which do not depend on
// the machine's load.
#include "slice_edits.h"
#include "platform/movie.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A recovery point every hundred frames, two B-pictures: the group of the second one (packet
// 98, frame number 0) is decoded on from the group before, and holds some sixty packets
// after the frame whose slice header is zeroed (packet 110), more than the decoder is fed
// past a frame before that frame counts as swallowed.
const std::vector<std::string> kRefresh{"-x264-params", "intra-refresh=1:keyint=100:bframes=2"};

// The reader of `path` with `threads` decoder threads; null (and a failure told) where it
// does not open.
std::unique_ptr<MovieReader> openAt(const QString& path, int threads)
{
    MovieReader::setDecoderThreads(threads);
    QString error;
    auto movie = MovieReader::open(path, &error);
    MovieReader::setDecoderThreads(0);
    EXPECT_TRUE(movie) << error.toStdString();
    return movie;
}

// Every frame read forward once: the frames whose request sought, and the packets decoded.
struct ForwardReading {
    std::vector<int> seeks;
    int64_t packets = 0;
};

ForwardReading readForward(MovieReader& movie)
{
    ForwardReading r;
    const MovieReader::Counters before = movie.counters();
    for (int k = 0; k < movie.frameCount(); ++k) {
        const int64_t had = movie.counters().seeks;
        (void)movie.frame(k);
        if (movie.counters().seeks > had)
            r.seeks.push_back(k);
    }
    r.packets = movie.counters().packetsDecoded - before.packetsDecoded;
    return r;
}

// The frame whose slice header is zeroed gives no picture: the decode of its damaged group,
// fed on past it while a damaged packet of the group may still bring it out late, gives up
// on it at its margin. That decode is the one every reading makes of the group (from the
// file's start, on one thread), so the frame is told missing there and then; each request for
// it sought again from two key frames, decoding the two groups twice more. Read forward with
// the cache off (no read-ahead, so each request's work is its own), at one thread and at six.
TEST(RefreshCost, AFrameTheDamagedGroupsOwnDecodeGivesNoPictureCostsNoSeek)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mp4"));
    const QString damaged = dir.filePath(QStringLiteral("header_zeroed.mp4"));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 8, "libx264", kRefresh))
        GTEST_SKIP() << "no libx264 encoder";
    ASSERT_TRUE(editSlice(clean, damaged, "slice 110 zero 0 11"));

    for (int threads : {1, 6}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        auto movie = openAt(damaged, threads);
        ASSERT_TRUE(movie);
        movie->setCacheLimit(0);
        std::map<int, MovieReader::Counters> spent;   // frame -> what its request cost
        for (int k = 0; k < movie->frameCount(); ++k) {
            const MovieReader::Counters before = movie->counters();
            (void)movie->frame(k);
            MovieReader::Counters after = movie->counters();
            after.seeks -= before.seeks;
            after.packetsDecoded -= before.packetsDecoded;
            spent[k] = after;
        }
        const std::vector<int> missing = movie->missingFrames();
        ASSERT_EQ(missing.size(), 1u) << "the zeroed slice header no longer makes one frame missing";
        const int lost = missing.front();
        EXPECT_EQ(spent[lost].seeks, 0) << "frame " << lost << " decoded "
                                         << spent[lost].packetsDecoded << " packets";
        // And told so, asked again it costs nothing.
        const MovieReader::Counters before = movie->counters();
        EXPECT_TRUE(movie->frame(lost).isNull());
        EXPECT_TRUE(movie->isMissing(lost));
        EXPECT_EQ(movie->counters().seeks, before.seeks);
        EXPECT_EQ(movie->counters().packetsDecoded, before.packetsDecoded);
    }
}

// Noise in the refreshes of the groups of recovery points 101 and 152 (a recovery point every
// fifty frames, two B-pictures): each refresh is decoded on from the group before, and the
// first damage found sends the reading back to the file's start, to decode those groups as
// damaged on one thread. That decode comes to the second damage from the group before, as
// that group's decode must: it goes on, where it went back to the start once more (some 150
// packets). Read forward, at one thread and at six: one seek, and no packet decoded more
// than twice. (The noise leaves frames 106 and 157 missing: with the cache off, the frames
// after each would cost a seek of their own.)
TEST(RefreshCost, TheDecodeOfDamagedRefreshesGoesOnThroughTheNextDamagedRefresh)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mp4"));
    const QString damaged = dir.filePath(QStringLiteral("refreshes_noise.mp4"));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 8, "libx264",
                      {"-x264-params", "intra-refresh=1:keyint=50:bframes=2"}))
        GTEST_SKIP() << "no libx264 encoder";
    ASSERT_TRUE(copyWithNoise(clean, damaged,
                              QStringLiteral("amount=30*between(n\\,104\\,104)+30*between(n\\,155\\,155)")));

    for (int threads : {1, 6}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        auto movie = openAt(damaged, threads);
        ASSERT_TRUE(movie);
        const ForwardReading read = readForward(*movie);
        const std::vector<int>& seeks = read.seeks;
        ASSERT_FALSE(movie->damagedFrames().empty()) << "the noise went unnoticed";
        EXPECT_LE(seeks.size(), 1u) << "the second seek at frame " << seeks.back();
        EXPECT_LE(read.packets, 2 * movie->frameCount());
    }
}

// Zeroed bytes inside a slice of the last group (packet 155 of 160, a recovery point every
// fifty frames, two B-pictures), told from the opening: the clip ends before the refresh
// of that group's recovery point (packet 152) completes, so a decoder started there gives
// none of its pictures. The reading forward came to the group from the one before, started
// it afresh on one thread, got nothing, and then sought back to decode it on from the group
// before (recovery point 101): two seeks, and the 59 packets from there decoded twice. The
// group before is decoded as a damaged one from the start: one seek, to start it afresh
// once its refresh is sent, whose dozen packets are decoded again. Read forward, at one
// thread and at six.
TEST(RefreshCost, ADamagedGroupWhoseRefreshTheClipDoesNotCompleteIsNotStartedAfresh)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mp4"));
    const QString damaged = dir.filePath(QStringLiteral("last_refresh_zeroed.mp4"));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 8, "libx264",
                      {"-x264-params", "intra-refresh=1:keyint=50:bframes=2", "-frames:v", "160"}))
        GTEST_SKIP() << "no libx264 encoder";
    ASSERT_TRUE(editSlice(clean, damaged, "slice 155 zero 500 40"));

    for (int threads : {1, 6}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        auto movie = openAt(damaged, threads);
        ASSERT_TRUE(movie);
        ASSERT_EQ(movie->frameCount(), 160);
        ASSERT_FALSE(movie->damagedFrames().empty()) << "the zeroed bytes went unnoticed";
        const ForwardReading read = readForward(*movie);
        const std::vector<int>& seeks = read.seeks;
        EXPECT_LE(seeks.size(), 1u) << "the second seek at frame " << seeks.back();
        EXPECT_LT(read.packets, movie->frameCount() + 30);
    }
}

// An intact clip, frame 254 asked for first (a recovery point every fifty frames, two
// B-pictures, 640 x 360): its picture may be predicted from damage before a recovery point
// whose refresh no decode has come through yet, and a decode begun at that point does not
// give it. The request sought there first (some 210 packets for nothing), then from the
// point before; it decodes from where the frame is given, here on from the start of the
// file. (At 160 x 120 and 320 x 180 the same encoder's refreshes fall otherwise.)
TEST(RefreshCost, AFrameIsNotSoughtFromARecoveryPointWhoseDecodeCannotGiveIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("refresh.mp4"));
    if (!makeTestClip(clip, QStringLiteral("640x360"), 11, "libx264",
                      {"-x264-params", "intra-refresh=1:keyint=50:bframes=2"}))
        GTEST_SKIP() << "no libx264 encoder";
    for (int threads : {1, 6}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        auto movie = openAt(clip, threads);
        ASSERT_TRUE(movie);
        ASSERT_GT(movie->frameCount(), 254);
        const MovieReader::Counters before = movie->counters();
        EXPECT_FALSE(movie->frame(254).isNull());
        EXPECT_LE(movie->counters().seeks - before.seeks, 1);
        EXPECT_TRUE(movie->missingFrames().empty());
        EXPECT_TRUE(movie->damagedFrames().empty());
    }
}

} // namespace
