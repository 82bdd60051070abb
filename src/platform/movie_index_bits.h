// A bit reader for the headers the index reads from packets (AV1 frame headers, MPEG-4
// part 2 picture headers): never past the packet's end, whatever its bytes claim.
#pragma once

#include <cstdint>

namespace movieindex {

// Bits read most significant first; past the end they read as zeros and `over` is set, so
// a header cut short is never taken as read.
struct Bits {
    const uint8_t* data;
    int size;
    int64_t at = 0;
    bool over = false;

    uint32_t f(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at) {
            const bool in = at < int64_t(size) * 8;
            over = over || !in;
            v = v << 1 | (in ? (data[at >> 3] >> (7 - (at & 7))) & 1u : 0u);
        }
        return v;
    }
    bool flag() { return f(1) != 0; }
    uint32_t uvlc()
    {
        int zeros = 0;
        while (!flag()) {
            if (over || ++zeros >= 32)
                return 0;
        }
        return zeros ? f(zeros) + (1u << zeros) - 1 : 0;
    }
};

} // namespace movieindex
