// Frame exactness: every frame asked for, in any order and through any codec, is the
// frame with that index, found by the number each test frame carries in its picture.
#include "reader_clip_kinds.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace ReaderClips;

QTemporaryDir& clipDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The frame index that the picture at n x (1 / rate) seconds carries, as the windows ask.
int frameShownAt(MovieReader& movie, int n)
{
    movie.setPosition(n * (1.0 / movie.frameRate()));
    return TestClips::readIndexPattern(movie.picture());
}

// One key frame for 120 frames.
const ClipKind kLongGop = {"H264OneGopOf120Mp4", "mp4", MovieCodec::H264, 250, 3, false, 120};

// The long GOP with room for 40 of its pictures.
std::unique_ptr<MovieReader> openLongGop()
{
    auto movie = openClip(clipFor(kLongGop));
    if (movie)
        movie->setCacheLimit(40 * kWidth * kHeight * 4);
    return movie;
}

class MovieReaderClip : public ::testing::TestWithParam<ClipKind> {};

TEST_P(MovieReaderClip, FactsComeFromTheStream)
{
    const ClipKind& kind = GetParam();
    auto movie = openClip(clipFor(kind));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->width(), kWidth);
    EXPECT_EQ(movie->height(), kHeight);
    EXPECT_EQ(movie->frameRate(), kRate);
    EXPECT_EQ(movie->frameCount(), kind.frames);
    EXPECT_DOUBLE_EQ(movie->duration(), kind.frames / kRate);
    // Opening shows frame 0.
    EXPECT_EQ(movie->currentIndex(), 0);
    EXPECT_EQ(TestClips::readIndexPattern(movie->picture()), 0);
}

TEST_P(MovieReaderClip, EveryOrderGivesTheFrameAskedFor)
{
    const ClipKind& kind = GetParam();
    const int n = kind.frames;
    std::vector<int> forward(n);
    for (int i = 0; i < n; ++i)
        forward[i] = i;
    std::vector<int> backward(forward.rbegin(), forward.rend());
    std::vector<int> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20240611));
    // Jumps across key frames both ways, and the same frame twice.
    std::vector<int> jumps = {n - 1, 0, n / 2, n / 2, n / 2 - 1, 3, n - 2, 1, n / 3, n - 1};

    const std::pair<const char*, const std::vector<int>*> orders[] = {
        {"forward", &forward}, {"backward", &backward}, {"random", &shuffled}, {"jumps", &jumps}};
    // Without a cache every frame really comes from the decoder.
    for (int64_t cache : {int64_t(0), int64_t(256) << 20}) {
        auto movie = openClip(clipFor(kind));
        ASSERT_TRUE(movie);
        movie->setCacheLimit(cache);
        for (const auto& [name, order] : orders)
            for (int k : *order) {
                ASSERT_EQ(frameShownAt(*movie, k), k) << name << " order, cache " << cache;
                ASSERT_EQ(movie->currentIndex(), k);
            }
        // One miss at most, while the reader learns which time this demuxer seeks by.
        EXPECT_LE(movie->counters().missedLandings, 1) << "seeks land off their key frames";
    }
}

TEST_P(MovieReaderClip, SteppingForwardDecodesEachFrameOnceWithoutSeeking)
{
    const ClipKind& kind = GetParam();
    auto movie = openClip(clipFor(kind));
    ASSERT_TRUE(movie);
    const MovieReader::Counters before = movie->counters();
    for (int k = 0; k < kind.frames; ++k) {
        ASSERT_EQ(frameShownAt(*movie, k), k);
        // Asking again costs nothing.
        movie->picture();
    }
    const MovieReader::Counters after = movie->counters();
    EXPECT_EQ(after.seeks, before.seeks);
    // Frame 0 was converted when the movie opened.
    EXPECT_EQ(after.conversions - before.conversions, kind.frames - 1);
    EXPECT_LE(after.packetsDecoded, kind.frames);
}

TEST_P(MovieReaderClip, PositionsAtAndPastTheEndGiveTheLastFrame)
{
    const ClipKind& kind = GetParam();
    auto movie = openClip(clipFor(kind));
    ASSERT_TRUE(movie);
    const int last = kind.frames - 1;
    for (double t : {movie->duration(), movie->duration() - 1e-9, movie->duration() + 0.5, 1e300,
                     std::numeric_limits<double>::infinity()}) {
        movie->setPosition(t);
        EXPECT_EQ(movie->currentIndex(), last) << t;
        EXPECT_EQ(TestClips::readIndexPattern(movie->picture()), last) << t;
    }
    for (double t : {-1.0, -std::numeric_limits<double>::infinity(), std::nan("")}) {
        movie->setPosition(t);
        EXPECT_EQ(movie->currentIndex(), 0) << t;
        EXPECT_EQ(TestClips::readIndexPattern(movie->picture()), 0) << t;
    }
    // Inside a frame's interval, not only at its start.
    movie->setPosition(10.5 / kRate);
    EXPECT_EQ(TestClips::readIndexPattern(movie->picture()), 10);
    EXPECT_TRUE(movie->frame(-1).isNull());
    EXPECT_TRUE(movie->frame(kind.frames).isNull());
}

INSTANTIATE_TEST_SUITE_P(Kinds, MovieReaderClip, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<ClipKind>& info) {
                             return std::string(info.param.name);
                         });

TEST(MovieReader, NtscRateStaysExact)
{
    for (const char* ext : {"mp4", "mkv", "mov"}) {
        const QString path = clipDir().filePath(QStringLiteral("ntsc.") + QLatin1String(ext));
        QString error;
        ASSERT_TRUE(TestClips::makeClip(path, MovieCodec::H264, 30000, 1001, kFrames,
                                        [](int i) { return TestClips::indexPattern(i, kWidth, kHeight); },
                                        &error))
            << error.toStdString();
        auto movie = openClip(path);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->frameRate(), 30000.0 / 1001) << ext;
        EXPECT_EQ(movie->frameCount(), kFrames) << ext;
        for (int k = kFrames - 1; k >= 0; --k)
            ASSERT_EQ(frameShownAt(*movie, k), k) << ext;
    }
}

TEST(MovieReader, TwoReadersOnOneFileKeepTheirOwnPlace)
{
    const QString path = clipFor(kKinds[3]);
    auto a = openClip(path);
    auto b = openClip(path);
    ASSERT_TRUE(a && b);
    for (int k = 0; k < kFrames; ++k) {
        ASSERT_EQ(frameShownAt(*a, k), k);
        ASSERT_EQ(frameShownAt(*b, kFrames - 1 - k), kFrames - 1 - k);
    }
    b.reset();
    EXPECT_EQ(frameShownAt(*a, 7), 7);
}

TEST(MovieReader, SteppingBackThroughALongGopReusesItsDecoding)
{
    // Without keeping frames while stepping back, each step would decode from the start
    // again (about 7000 packets here).
    auto movie = openLongGop();
    ASSERT_TRUE(movie);
    const int64_t before = movie->counters().packetsDecoded;
    for (int k = 119; k >= 0; --k)
        ASSERT_EQ(frameShownAt(*movie, k), k);
    EXPECT_LT(movie->counters().packetsDecoded - before, 120 * 4);
    for (int k = 0; k < 120; k += 5)
        ASSERT_EQ(frameShownAt(*movie, k), k);
}

TEST(MovieReader, FramesKeptForStepsBackAreConvertedOnlyWhenAskedFor)
{
    // Frames decoded on the way to another are kept as decoded: stepping back through a
    // long GOP converts each frame once, when it is asked for, never the frames kept for
    // the steps back on their way.
    auto movie = openLongGop();
    ASSERT_TRUE(movie);
    const MovieReader::Counters before = movie->counters();
    for (int k = 119; k >= 0; --k)
        ASSERT_EQ(frameShownAt(*movie, k), k);
    const MovieReader::Counters back = movie->counters();
    // Frame 0 may still be there as the picture made on opening.
    EXPECT_LE(back.conversions - before.conversions, 120);
    EXPECT_GE(back.conversions - before.conversions, 119);

    // A jump keeps the frames before it for steps back; none of them is converted unless
    // asked for, or read ahead of a caller stepping back by one.
    auto jumping = openClip(clipFor(kLongGop));
    ASSERT_TRUE(jumping);
    const MovieReader::Counters opened = jumping->counters();
    ASSERT_EQ(frameShownAt(*jumping, 100), 100);
    EXPECT_EQ(jumping->counters().conversions - opened.conversions, 1);
    ASSERT_EQ(frameShownAt(*jumping, 99), 99);
    ASSERT_EQ(frameShownAt(*jumping, 98), 98);
    const MovieReader::Counters stepped = jumping->counters();
    EXPECT_GE(stepped.conversions - opened.conversions, 3);
    EXPECT_LE(stepped.conversions - opened.conversions, 3 + stepped.readAheads - opened.readAheads);
}

TEST(MovieReader, CacheStaysWithinItsLimit)
{
    auto movie = openClip(clipFor(kKinds[3]));
    ASSERT_TRUE(movie);
    const int64_t limit = 10 * kWidth * kHeight * 4 + 1000;
    movie->setCacheLimit(limit);
    EXPECT_LE(movie->counters().cachedBytes, limit);
    std::vector<int> order;
    for (int k = 0; k < kFrames; ++k)
        order.push_back(k);
    for (int k = kFrames - 1; k >= 0; --k)
        order.push_back(k);
    std::mt19937 rng(5);
    for (int i = 0; i < 60; ++i)
        order.push_back(static_cast<int>(rng() % kFrames));
    for (int k : order) {
        ASSERT_EQ(frameShownAt(*movie, k), k);
        ASSERT_LE(movie->counters().cachedBytes, limit);
        ASSERT_GE(movie->counters().cachedBytes, 0);
    }
}

TEST(FrameTiming, FrameTimeAndIndexAreInverse)
{
    for (double rate : {25.0, 30000.0 / 1001, 29.97, 600.0, 24.0, 1000.0, 0.5}) {
        for (int n = 0; n <= 9002; ++n)
            ASSERT_EQ(FrameIndexAt(FrameTime(n, rate), rate, 9003), n) << rate << " fps, frame " << n;
        // A hair before a frame's start still belongs to the frame before it.
        EXPECT_EQ(FrameIndexAt(FrameTime(100, rate) - 0.01 / rate, rate, 9003), 99) << rate;
    }
}

TEST(FrameTiming, IndexIsClampedAndGuarded)
{
    struct Case {
        double t, rate;
        int count, index;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, 25, 60, 0},      {0.039, 25, 60, 0},   {0.04, 25, 60, 1},  {2.36, 25, 60, 59},
        {2.4, 25, 60, 59},   {1e9, 25, 60, 59},    {inf, 25, 60, 59},  {-0.5, 25, 60, 0},
        {-inf, 25, 60, 0},   {nan, 25, 60, 0},     {1, 0, 60, 0},      {1, -25, 60, 0},
        {1, nan, 60, 0},     {1, 25, 0, 0},        {1, 25, -3, 0},     {0.1, 600, 9003, 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameIndexAt(c.t, c.rate, c.count), c.index) << c.t << " s at " << c.rate << " fps";
    EXPECT_EQ(FrameTime(3, 0), 0);
    EXPECT_EQ(FrameTime(3, nan), 0);
}

} // namespace
