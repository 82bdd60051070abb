#include "datafiles/decimals.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace Decimals {

namespace {

constexpr uint64_t kPowers[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The general conversion, which works its way through every digit of the double: a few
// hundred nanoseconds a value, more than the rest of a table row.
char* General(char* first, double v, int decimals)
{
    return std::to_chars(first, first + kMaxChars, v, std::chars_format::fixed, decimals).ptr;
}

} // namespace

char* Fixed(char* first, double v, int decimals)
{
    if (decimals < 0 || decimals > 9)
        return General(first, v, decimals);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int field = int((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    if (field == 0x7ff)
        return General(first, v, decimals);
    if (field != 0)
        mantissa |= uint64_t(1) << 52;
    // |v| = mantissa x 2^-shift exactly; whole numbers of 2^53 and more take the general way.
    const int shift = field == 0 ? 1074 : 1075 - field;
    if (shift < 0)
        return General(first, v, decimals);
    // |v| x 10^decimals exactly, as a quotient and a remainder of 2^shift: the product
    // stays below 2^83.
    using U128 = unsigned __int128;
    const U128 scaled = U128(mantissa) * kPowers[decimals];
    U128 units = 0;
    if (shift == 0) {
        units = scaled;
    } else if (shift < 128) {
        units = scaled >> shift;
        const U128 rest = scaled & ((U128(1) << shift) - 1);
        const U128 half = U128(1) << (shift - 1);
        if (rest > half || (rest == half && (units & 1) != 0))
            ++units;
    }
    // Else below 2^83 / 2^128 of a unit: nothing, rounded.
    if (units >> 64)
        return General(first, v, decimals);
    const uint64_t whole = uint64_t(units);
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
    int count = int(end - digits);
    char* p = first;
    if (negative)
        *p++ = '-';
    // At least one digit before the point: zeros before short numbers.
    const int lead = decimals + 1 - count;
    const char* d = digits;
    if (lead > 0) {
        *p++ = '0';
        if (decimals > 0)
            *p++ = '.';
        for (int z = 1; z < lead; ++z)
            *p++ = '0';
        std::memcpy(p, d, size_t(count));
        return p + count;
    }
    const int before = count - decimals;
    std::memcpy(p, d, size_t(before));
    p += before;
    if (decimals > 0) {
        *p++ = '.';
        std::memcpy(p, d + before, size_t(decimals));
        p += decimals;
    }
    return p;
}

} // namespace Decimals
