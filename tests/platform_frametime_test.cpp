// The time of a frame number and the duration of a frame count: the one rule every
// window, plot and file uses, so frame 1 is at 0 s everywhere, as in the player.
#include "platform/frametime.h"
#include "platform/numbers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(FrameNumberTime, FrameOneIsAtZeroAndEachFrameOneIntervalLater)
{
    struct Case {
        int32_t n;
        double rate;
        double seconds;
        const char* shown;  // as a read-out gives it (Str)
    };
    const Case cases[] = {
        {1, 25, 0, "0"},
        {2, 25, 0.04, "0.04"},
        {26, 25, 1, "1"},
        {101, 25, 4, "4"},
        {300, 25, 11.96, "11.96"},
        {1, 29.97, 0, "0"},
        {31, 29.97, 30 * (1 / 29.97), "1.001001"},
        {601, 600, 1, "1"},
        {2, 600, 1 / 600.0, "0.001666667"},
        {9000, 25, 359.96, "359.96"},
        // Frame 0 (before the first picture) lies one interval before it.
        {0, 25, -0.04, "-0.04"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(FrameNumberTime(c.n, c.rate), c.seconds) << "frame " << c.n << " at " << c.rate;
        EXPECT_EQ(Str(FrameNumberTime(c.n, c.rate)).toStdString(), c.shown) << "frame " << c.n << " at " << c.rate;
    }
}

TEST(FrameNumberTime, IsThePictureTimeOfIndexNMinusOneAndFindsItsPictureBack)
{
    for (double rate : {25.0, 29.97, 30000.0 / 1001, 600.0}) {
        for (int32_t n = 1; n <= 9001; ++n) {
            ASSERT_EQ(FrameNumberTime(n, rate), FrameTime(n - 1, rate)) << rate << " fps, frame " << n;
            ASSERT_EQ(FrameIndexAt(FrameNumberTime(n, rate), rate, 9003), n - 1) << rate << " fps, frame " << n;
        }
    }
}

TEST(FrameNumberTime, ARateThatIsNotPositiveGivesZeroAndTheEndsOfTheRangeDoNotOverflow)
{
    for (double rate : {0.0, -25.0, kNan}) {
        EXPECT_EQ(FrameNumberTime(5, rate), 0) << rate;
        EXPECT_EQ(FramesDuration(300, rate), 0) << rate;
    }
    EXPECT_DOUBLE_EQ(FrameNumberTime(std::numeric_limits<int32_t>::min(), 1), -2147483649.0);
    EXPECT_DOUBLE_EQ(FrameNumberTime(std::numeric_limits<int32_t>::max(), 1), 2147483646.0);
}

TEST(FrameNumberAtTime, IsTheFrameNumberWhoseTimeItIs)
{
    for (double rate : {25.0, 29.97, 600.0})
        for (int32_t n : {1, 2, 26, 1000, 9001})
            EXPECT_NEAR(FrameNumberAtTime(FrameNumberTime(n, rate), rate), n, 1e-9) << rate << " fps, frame " << n;
    EXPECT_DOUBLE_EQ(FrameNumberAtTime(2.0, 25), 51);
    EXPECT_DOUBLE_EQ(FrameNumberAtTime(0.02, 25), 1.5);  // between frames 1 and 2
    EXPECT_EQ(FrameNumberAtTime(2.0, 0), 0);
    EXPECT_EQ(FrameNumberAtTime(2.0, kNan), 0);
}

TEST(FramesDuration, IsTheFrameCountOverTheRate)
{
    struct Case {
        int32_t count;
        double rate;
        double seconds;
    };
    const Case cases[] = {{300, 25, 12}, {0, 25, 0}, {1, 25, 0.04}, {9000, 29.97, 9000 / 29.97}, {600, 600, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(FramesDuration(c.count, c.rate), c.seconds) << c.count << " frames at " << c.rate;
    // The last frame starts one interval before the end.
    EXPECT_NEAR(FramesDuration(300, 25) - FrameNumberTime(300, 25), 0.04, 1e-12);
}

} // namespace
