// Reading ahead: while the caller works on frame n of a forward run, the reader decodes
// the next few frames on a thread of its own. The frames must be exactly those read without it,
// pictures handed out must stay as they were, and the thread must never outlive the
// reader nor touch it after a jump, a step back or a cache too small to hold its work.
#include "platform/movie.h"
#include "support/test_clips.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr double kRate = 25.0;

using Clip = TestClips::IndexClip;

const Clip kClips[] = {
    // B-frames reordered across short GOPs: the frames come out of the decoder late and
    // out of order, so a frame read ahead may come out while the caller's is still due.
    {"H264BFramesMp4", "mp4", MovieCodec::H264, 12, 3, false, 90},
    // Leading B-frames that need the GOP before them.
    {"H264OpenGopMkv", "mkv", MovieCodec::H264, 12, 3, true, 90},
    // An order learnt by decoding, no timestamps for the reordered frames.
    {"Mpeg4BFramesAvi", "avi", MovieCodec::Mpeg4, 12, 2, false, 60},
};

QString clipFor(const Clip& clip)
{
    return TestClips::cachedIndexClip(clip, kRate, kWidth, kHeight);
}

std::unique_ptr<MovieReader> openClip(const Clip& clip)
{
    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(clipFor(clip), &error);
    EXPECT_TRUE(movie) << error.toStdString();
    return movie;
}

// The caller's own work on a frame, long enough for the reader to decode the next one.
void work()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

QImage pictureAt(MovieReader& movie, int n)
{
    movie.setPosition(n * (1.0 / movie.frameRate()));
    return movie.picture();
}

class ReadAhead : public ::testing::TestWithParam<Clip> {};

TEST_P(ReadAhead, ForwardRunGivesEveryFrameOnceAndLeavesHandedOutPicturesAlone)
{
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    ASSERT_TRUE(movie);
    const MovieReader::Counters before = movie->counters();
    // Every second picture is held to the end, the others let go at once, so the reader
    // both recycles pictures and finds some of them still in use.
    std::vector<QImage> held(clip.frames);
    for (int n = 0; n < clip.frames; ++n) {
        const QImage img = pictureAt(*movie, n);
        ASSERT_EQ(TestClips::readIndexPattern(img), n);
        if (n % 2 == 0)
            held[n] = img;
        work();
        ASSERT_EQ(TestClips::readIndexPattern(img), n) << "written over while in the caller's hands";
    }
    for (int n = 0; n < clip.frames; n += 2)
        EXPECT_EQ(TestClips::readIndexPattern(held[n]), n);
    const MovieReader::Counters after = movie->counters();
    EXPECT_GT(after.readAheads - before.readAheads, 0) << "nothing was read ahead";
    EXPECT_EQ(after.seeks, before.seeks);
    // Frame 0 was converted when the movie opened; no frame twice, none needlessly.
    EXPECT_EQ(after.conversions - before.conversions, clip.frames - 1);
    EXPECT_LE(after.packetsDecoded, clip.frames);
}

TEST_P(ReadAhead, StepsOfAFewFramesAndBreaksInTheRunStayExact)
{
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    ASSERT_TRUE(movie);
    const int last = clip.frames - 1;
    // Runs with steps of one to a few frames, broken by steps back, jumps both ways and
    // requests repeated while the next frame is being read ahead.
    std::vector<int> order;
    for (int n = 0; n <= 20; ++n)
        order.push_back(n);
    for (int n : {20, 20, 19, 18, 21, 22, 50, 52, 54, 56, 5, 6, 7, 8, 9, 10, last - 3, last - 2, last - 1, last, 30})
        order.push_back(n);
    for (int n = 31; n <= last; n += 3)
        order.push_back(n);
    for (int n = 2; n <= last; n += 11)
        order.push_back(n);
    for (size_t i = 0; i < order.size(); ++i) {
        const QImage img = pictureAt(*movie, order[i]);
        ASSERT_EQ(TestClips::readIndexPattern(img), order[i]) << "request " << i;
        if (i % 3 == 0)
            work();
    }
    EXPECT_GT(movie->counters().readAheads, 0) << "nothing was read ahead";
}

TEST_P(ReadAhead, AFewFramesOfCacheReadNothingAhead)
{
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    ASSERT_TRUE(movie);
    for (int n = 0; n < 10; ++n) {
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n);
        work();
    }
    // Shrunk in the middle of a run, while frame 10 may be on its way.
    for (int64_t limit : {int64_t(0), int64_t(2) * kWidth * kHeight * 4}) {
        movie->setCacheLimit(limit);
        const int64_t readAheads = movie->counters().readAheads;
        const int from = limit == 0 ? 10 : 30;
        for (int n = from; n < from + 20; ++n) {
            ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n) << limit;
            ASSERT_LE(movie->counters().cachedBytes, limit);
            work();
        }
        EXPECT_EQ(movie->counters().readAheads, readAheads) << limit;
    }
    // Room again: the run goes on reading ahead.
    movie->setCacheLimit(int64_t(64) << 20);
    for (int n = 50; n < 60; ++n) {
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n);
        work();
    }
}

TEST_P(ReadAhead, AForwardRunFindsTheNextFewFramesDecodedAhead)
{
    // A caller that is quick for a few frames after a slow one must still find them all
    // ready: the reader keeps several frames ahead, not just the next.
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    ASSERT_TRUE(movie);
    for (int n = 0; n <= 10; ++n) {
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n);
        work();
    }
    // Let the reader fill its queue, however slow the machine.
    movie->waitForReadAhead();
    const MovieReader::Counters before = movie->counters();
    for (int n = 11; n <= 14; ++n)
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n);
    EXPECT_EQ(movie->counters().cacheHits - before.cacheHits, 4);
    EXPECT_EQ(movie->counters().seeks, before.seeks);
}

TEST_P(ReadAhead, ARunOfRegionsConvertsNoWholePicture)
{
    // A run that asks for regions only: the frames read ahead are kept as decoded, and each
    // frame's regions are converted from it, equal to the whole picture's; no whole
    // picture is made along the way, then or ahead. A jump back and the steps after it too.
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    auto whole = openClip(clip);
    ASSERT_TRUE(movie && whole);
    const std::vector<QRect> regions = {{0, 0, 64, 40}, {kWidth - 33, kHeight - 9, 33, 9}, {70, 50, 11, 13}};
    const MovieReader::Counters before = movie->counters();
    QImage into;
    const std::vector<int> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 5, 4, 3, 30};
    for (int n : order) {
        movie->setPosition(n * (1.0 / movie->frameRate()));
        ASSERT_TRUE(movie->pictureRegions(regions, into)) << n;
        const QImage want = whole->frame(n);
        for (const QRect& r : regions)
            ASSERT_EQ(into.copy(r), want.copy(r)) << "frame " << n;
        work();
    }
    const MovieReader::Counters after = movie->counters();
    EXPECT_EQ(after.conversions, before.conversions);
    EXPECT_EQ(after.partConversions - before.partConversions, static_cast<int64_t>(order.size()));
    EXPECT_GT(after.readAheads, before.readAheads);
}

TEST_P(ReadAhead, ARunOfRegionsShowingAPictureNowAndThenMakesOnlyThosePictures)
{
    // A tracking run whose window paints every few frames: the frames after a picture are
    // asked for as regions, so none of them is made a picture ahead (at 2160p each took
    // 33 MB more at the run's peak). A run of pictures after it still has them made ahead.
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    ASSERT_TRUE(movie);
    const std::vector<QRect> regions = {{0, 0, 64, 40}};
    const MovieReader::Counters before = movie->counters();
    QImage into;
    int pictures = 0;
    for (int n = 1; n < 40; ++n) {
        if (n % 5 == 0) {
            ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n);
            ++pictures;
        } else {
            movie->setPosition(n * (1.0 / movie->frameRate()));
            ASSERT_TRUE(movie->pictureRegions(regions, into)) << n;
        }
        work();
    }
    EXPECT_EQ(movie->counters().conversions - before.conversions, pictures);

    const MovieReader::Counters run = movie->counters();
    for (int n = 40; n < 50; ++n) {
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n);
        work();
    }
    // Those after the last one too, read ahead.
    EXPECT_GE(movie->counters().conversions - run.conversions, 10);
    EXPECT_GT(movie->counters().readAheads, run.readAheads);
}

TEST_P(ReadAhead, AVideoJustOpenedAndRunByRegionsMakesNoPictureAhead)
{
    // The window shows the first frame of a video just opened, a tracking run takes it up
    // whole and goes on by regions: no frame after it is made a picture ahead (each was a
    // whole conversion into fresh memory nobody asked for). Playing on from there still
    // has the pictures made ahead.
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    ASSERT_TRUE(movie);
    const MovieReader::Counters opened = movie->counters();
    ASSERT_EQ(TestClips::readIndexPattern(movie->frame(0)), 0);
    ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, 0)), 0);
    const std::vector<QRect> regions = {{0, 0, 64, 40}};
    QImage into;
    for (int n = 1; n < 20; ++n) {
        movie->setPosition(n * (1.0 / movie->frameRate()));
        ASSERT_TRUE(movie->pictureRegions(regions, into)) << n;
    }
    movie->waitForReadAhead();
    const MovieReader::Counters run = movie->counters();
    EXPECT_EQ(run.conversions - opened.conversions, 0);
    EXPECT_EQ(run.partConversions - opened.partConversions, 19);

    for (int n = 20; n < 30; ++n)
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n);
    movie->waitForReadAhead();
    EXPECT_GT(movie->counters().conversions - run.conversions, 10);
}

TEST_P(ReadAhead, StepsBackFindTheFramesBelowReadAhead)
{
    // Stepping back frame by frame, while the caller works the frames below are made
    // pictures and the window below the one kept is decoded: every frame exact, handed-out
    // pictures untouched, and the frames waiting found in the cache.
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    ASSERT_TRUE(movie);
    movie->setCacheLimit(int64_t(40) * kWidth * kHeight * 4);
    std::vector<QImage> handedOut;
    const int last = movie->frameCount() - 1;
    for (int n = last; n >= std::max(0, last - 70); --n) {
        handedOut.push_back(pictureAt(*movie, n));
        ASSERT_EQ(TestClips::readIndexPattern(handedOut.back()), n);
        work();
    }
    for (size_t i = 0; i < handedOut.size(); ++i)
        EXPECT_EQ(TestClips::readIndexPattern(handedOut[i]), last - static_cast<int>(i));
    const MovieReader::Counters c = movie->counters();
    EXPECT_GT(c.readAheads, 0);
    EXPECT_GT(c.cacheHits, 50);
}

TEST(ReadAheadBackward, ABackwardPassDecodesEachGroupAtMostTwice)
{
    // GOPs longer than the window the cache holds: each takes two windows, the second of
    // which decodes its start again; a window reaching into the GOP below would decode that
    // one's end a third time. A caller faster than the decoder, and one that works on each
    // frame, find every frame exact.
    const Clip clip{"H264LongGops", "mp4", MovieCodec::H264, 48, 2, false, 144};
    for (bool slowCaller : {false, true}) {
        auto movie = openClip(clip);
        ASSERT_TRUE(movie);
        // About 40 frames as decoded (12 bits a pixel and the rows' padding) in 7/8 of the
        // cache: each GOP takes two windows.
        movie->setCacheLimit(int64_t(56) * kWidth * kHeight * 3 / 2 * 8 / 7);
        const int last = movie->frameCount() - 1;
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, last)), last);
        const int64_t afterJump = movie->counters().packetsDecoded;
        for (int n = last - 1; n >= 0; --n) {
            ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n) << (slowCaller ? "slow " : "fast ") << n;
            if (slowCaller)
                work();
        }
        // Each GOP decoded once, and its start below the first window again: about 1.4
        // times the frames. Windows reaching into the GOP below came to 1.9 times.
        EXPECT_LE(movie->counters().packetsDecoded - afterJump, 3 * int64_t(clip.frames) / 2) << slowCaller;
    }
}

TEST(ReadAheadBackward, AWindowDecodesNothingAboveItsTop)
{
    // The cache holds the whole clip: the jump to the last frame decodes its GOP and keeps
    // it, and one window from the start holds everything below. Fed on until the window's
    // top comes out, the decoder would decode the first packets of the jump's GOP again for
    // nothing; drained instead, the jump and the pass decode each packet once. A caller
    // faster than the decoder and one that works on each frame alike.
    const Clip clip{"H264LongGops", "mp4", MovieCodec::H264, 48, 2, false, 144};
    for (bool slowCaller : {false, true}) {
        auto movie = openClip(clip);
        ASSERT_TRUE(movie);
        const MovieReader::Counters opened = movie->counters();
        const int last = movie->frameCount() - 1;
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, last)), last);
        const MovieReader::Counters afterJump = movie->counters();
        for (int n = last - 1; n >= 0; --n) {
            ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n) << (slowCaller ? "slow " : "fast ") << n;
            if (slowCaller)
                work();
        }
        const MovieReader::Counters back = movie->counters();
        EXPECT_EQ(back.packetsDecoded - opened.packetsDecoded, clip.frames) << slowCaller;
        EXPECT_EQ(back.seeks - afterJump.seeks, 1) << slowCaller;
    }
}

TEST_P(ReadAhead, RunAfterRunKeepsOnlyTheFramesAroundTheCaller)
{
    // The second run finds the end of the first still in the cache; the frames it passes,
    // found read ahead, must still be let go of.
    const Clip& clip = GetParam();
    auto movie = openClip(clip);
    ASSERT_TRUE(movie);
    const int64_t picture = int64_t(kWidth) * kHeight * 4;
    for (int run = 0; run < 3; ++run) {
        for (int n = 0; n < clip.frames; ++n) {
            ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, n)), n) << run;
            work();
        }
        // The caller's frame and the few kept behind it; nothing is left to read ahead.
        EXPECT_LE(movie->counters().cachedBytes, 4 * picture) << "after run " << run;
    }
}

TEST_P(ReadAhead, DestroyingTheReaderMidRunIsClean)
{
    const Clip& clip = GetParam();
    // Destroyed right after a request (the next frame just asked for or being decoded),
    // after the caller's work (read ahead and waiting), and right after a jump.
    for (int stop : {1, 7, 13, 40}) {
        for (bool wait : {false, true}) {
            auto movie = openClip(clip);
            ASSERT_TRUE(movie);
            QImage kept;
            for (int n = 0; n <= stop; ++n) {
                kept = pictureAt(*movie, n);
                if (n < stop || wait)
                    work();
            }
            movie.reset();
            // The picture outlives its reader.
            EXPECT_EQ(TestClips::readIndexPattern(kept), stop) << stop << (wait ? " after work" : "");
        }
        auto movie = openClip(clip);
        ASSERT_TRUE(movie);
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, stop)), stop);
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, stop + 1)), stop + 1);
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, stop / 2)), stop / 2);
        ASSERT_EQ(TestClips::readIndexPattern(pictureAt(*movie, stop / 2 + 1)), stop / 2 + 1);
        movie.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, ReadAhead, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

} // namespace
