/*
 * Checks the number helpers against fixed tables: Int's truncating and clamping conversion, Str's
 * shortest text, Format's masks, Val's reading of a leading number, and GreyLevel with its row
 * form GreyLevels. Each case feeds one call and compares the result, with the input streamed into
 * any failure message.
 */
#include "platform/numbers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

TEST(Numbers, IntTruncatesAndSaturates)
{
    // Int drops the fraction toward zero, so 2.9 gives 2, -2.9 gives -2 and both halves give 0;
    // anything beyond the int32 range, infinities too, clamps to the nearer end, and NaN gives 0.
    struct Case { double in; int32_t out; } cases[] = {
        {0.0, 0}, {2.9, 2}, {-2.9, -2}, {0.5, 0}, {-0.5, 0}, {1e12, 2147483647}, {-1e12, -2147483647 - 1},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 2147483647},
        {-std::numeric_limits<double>::infinity(), -2147483647 - 1}, {2147483647.9, 2147483647},
        {-2147483648.0, -2147483647 - 1}, {123456.999, 123456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Int(c.in), c.out) << c.in;
}

TEST(Numbers, StrOfRealsIsShortest)
{
    // At most seven significant digits and no trailing zeros: 30000/1001, which is 29.9700299...,
    // prints as 29.97003, 25.0 prints with no point, and 2.5e-5 takes exponent form.
    struct Case { double in; const char* out; } cases[] = {
        {25.0, "25"}, {29.97, "29.97"}, {0.04, "0.04"}, {125.0, "125"}, {0.0, "0"}, {-1.5, "-1.5"},
        {1.0 / 3.0, "0.3333333"}, {30000.0 / 1001.0, "29.97003"}, {0.25, "0.25"}, {1234567.0, "1234567"},
        {2.5e-5, "2.5e-05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(c.in).toStdString(), c.out) << c.in;
    EXPECT_EQ(Str(25.0f), "25");
    EXPECT_EQ(Str(0.1f), "0.1");
    EXPECT_EQ(Str(int32_t(-17)), "-17");
}

TEST(Numbers, FormatMasks)
{
    // A '#' is an optional digit and a '0' a forced one, so 1 under 000 gives 001; an empty
    // optional fraction drops the point; halves round away from zero, so 12.5 and -12.5 give 13
    // and -13; '+' shows either sign; '%' multiplies by 100, so 1.25 gives 125%; -0.001 rounds to
    // 0.00 with no minus.
    struct Case { double v; const char* mask; const char* out; } cases[] = {
        {0.5, "#.00", "0.50"},       {4.0, "####.##", "4"},     {4.25, "####.##", "4.25"},
        {4.255, "####.##", "4.26"},  {12.0, "####", "12"},      {12.5, "####", "13"},
        {-12.5, "####", "-13"},      {2.675, "#.00", "2.68"},   {0.0, "####", "0"},
        {3.14159, "##.##", "3.14"},  {7.0, "+#.0", "+7.0"},     {-7.0, "+#.0", "-7.0"},
        {12.0, "####.00", "12.00"},  {9.999, "#.00", "10.00"},  {0.04, "##.##", "0.04"},
        {1.0, "000", "001"},         {-0.001, "#.00", "0.00"},  {0.5, "###%", "50%"}, {1.25, "###%", "125%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.v, c.mask).toStdString(), c.out) << c.v << " " << c.mask;
}

TEST(Numbers, ValReadsLeadingNumber)
{
    // Val skips leading blanks and reads the longest decimal number that follows: "1e" stops
    // before the e, "0x10" stops at the x, a comma ends the number, and inf or nan read as 0.
    struct Case { const char* in; double out; } cases[] = {
        {"12abc", 12}, {"  3.5", 3.5}, {"-4", -4}, {"+4", 4}, {"abc", 0}, {"", 0}, {".5", 0.5},
        {"1e3", 1000}, {"1e", 1}, {"7.", 7}, {"0x10", 0}, {"inf", 0}, {"nan", 0}, {"25\t", 25},
        {"1,5", 1}, {"-", 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Val(c.in), c.out) << c.in;
}

TEST(Numbers, GreyLevelUsesBrightestChannel)
{
    // The brightest channel scaled to 0..100 and truncated: 230 * 100 / 255 = 90.2 gives 90, 229
    // gives 89.8 and so 89, and the darker channels do not count.
    struct Case { int r, g, b, grey; } cases[] = {
        {0, 0, 0, 0}, {255, 255, 255, 100}, {255, 0, 0, 100}, {0, 0, 128, 50}, {2, 3, 2, 1}, {1, 2, 2, 0},
        {229, 0, 0, 89}, {230, 0, 0, 90}, {232, 10, 10, 90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GreyLevel(qRgb(c.r, c.g, c.b)), c.grey) << c.r << "," << c.g << "," << c.b;
}

TEST(Numbers, GreyLevelsOfARowAreEachPixelsGreyLevel)
{
    // Every brightest value in every channel, beside darker others and any alpha, at every
    // offset of a row long enough for the several-at-a-time path and its tail.
    std::vector<QRgb> row;
    for (int m = 0; m < 256; ++m) {
        for (int other : {0, m / 2, m}) {
            row.push_back(qRgba(m, other, other / 2, (m * 7) & 0xff));
            row.push_back(qRgb(other, m, 0));
            row.push_back(qRgb(0, other, m));
        }
    }
    for (int start : {0, 1, 3, 7}) {
        const int n = int(row.size()) - start;
        std::vector<uint8_t> out(size_t(n) + 1, 0xee);
        GreyLevels(row.data() + start, n, out.data());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[size_t(i)], GreyLevel(row[size_t(start + i)])) << "pixel " << start + i;
        EXPECT_EQ(out[size_t(n)], 0xee);  // nothing written past the row
    }
    // Rows as short as a search square's, whose last pixels are taken a second time.
    for (int n = 1; n <= 40; ++n) {
        std::vector<uint8_t> out(size_t(n) + 1, 0xee);
        GreyLevels(row.data() + 5 * n, n, out.data());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[size_t(i)], GreyLevel(row[size_t(5 * n + i)])) << "row of " << n << ", pixel " << i;
        EXPECT_EQ(out[size_t(n)], 0xee);
    }
}
