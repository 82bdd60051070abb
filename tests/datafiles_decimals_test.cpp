// Fixed decimals for the tables: the same bytes as the standard conversion, for every
// kind of double a table cell can hold.
#include "datafiles/decimals.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Ours(double v, int decimals)
{
    char buf[Decimals::kMaxChars];
    return std::string(buf, Decimals::Fixed(buf, v, decimals));
}

std::string Standard(double v, int decimals)
{
    char buf[Decimals::kMaxChars];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr);
}

// Counts the values whose texts differ, reporting the first few.
class Compare {
public:
    void operator()(double v, int decimals)
    {
        const std::string ours = Ours(v, decimals), standard = Standard(v, decimals);
        if (ours != standard && ++m_wrong <= 5)
            ADD_FAILURE() << "v = " << std::hexfloat << v << std::defaultfloat << " to " << decimals
                          << " decimals: " << ours << " instead of " << standard;
    }
    int wrong() const { return m_wrong; }

private:
    int m_wrong = 0;
};

TEST(Decimals, TiesGoToTheEvenDigitAndNegativesKeepTheirSign)
{
    const struct {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.12"},   {0.375, 2, "0.38"},    {2.5, 0, "2"},         {3.5, 0, "4"},
        {-0.125, 2, "-0.12"}, {-0.0, 4, "-0.0000"},  {-1e-30, 2, "-0.00"},  {1e-30, 2, "0.00"},
        {0.03125, 4, "0.0312"}, {0.09375, 4, "0.0938"}, {0.0, 0, "0"},     {-7.0, 0, "-7"},
        {158.99999, 4, "159.0000"}, {0.00005, 4, "0.0001"}, {123456.5, 0, "123456"},
        {9007199254740993.0, 2, "9007199254740992.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ours(c.v, c.decimals), c.text) << c.v;
        EXPECT_EQ(Standard(c.v, c.decimals), c.text) << c.v;
    }
}

TEST(Decimals, EveryKindOfDoubleGivesTheStandardText)
{
    std::mt19937_64 rng(20261215);
    Compare compare;
    const double edges[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max(),
                            std::ldexp(1.0, 53),
                            std::ldexp(1.0, 64),
                            18446744073709551615.0,
                            1e19,
                            1e20,
                            0.5,
                            0.05,
                            0.005,
                            0.00005,
                            0.0000005};
    for (int decimals = 0; decimals <= 9; ++decimals) {
        // Any bit pattern: huge, tiny, subnormal.
        for (int i = 0; i < 20000; ++i) {
            const uint64_t bits = rng();
            double v = 0;
            std::memcpy(&v, &bits, sizeof v);
            if (std::isfinite(v))
                compare(v, decimals);
        }
        // The values tables hold: pixels with a fraction of a few bits, scaled values,
        // qualities, times; with the doubles either side of each.
        for (int i = -20000; i <= 20000; ++i) {
            for (double v : {i / 256.0, i / 64.0, i * 0.0001, i * 0.00005, i / 100.0, i / 30.0 + 0.5 / 1e6}) {
                compare(v, decimals);
                compare(std::nextafter(v, HUGE_VAL), decimals);
                compare(std::nextafter(v, -HUGE_VAL), decimals);
            }
        }
        // Ties at the last decimal and next to it, at every size up to 2^53.
        for (int i = 0; i < 20000; ++i) {
            const double v = std::ldexp(double(int64_t(rng() >> 11)), -int(rng() % 80));
            compare(v, decimals);
            compare(-v, decimals);
        }
        for (double e : edges)
            for (double v : {e, -e, std::nextafter(e, HUGE_VAL), std::nextafter(e, -HUGE_VAL)})
                compare(v, decimals);
    }
    EXPECT_EQ(compare.wrong(), 0);
}

} // namespace
