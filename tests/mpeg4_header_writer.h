// MPEG-4 part 2 headers written bit by bit, for the tests of the readers that take them
// apart: the start codes, a video object layer header and the fields of a picture's.
#pragma once
#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> bytes;
    int bits = 0;
    BitWriter& put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i, ++bits) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((v >> i) & 1) << (7 - bits % 8));
        }
        return *this;
    }
    // A start code begins on a byte.
    BitWriter& code(uint8_t c)
    {
        bits = (bits + 7) / 8 * 8;
        for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t(1), c})
            put(b, 8);
        return *this;
    }
};

// A video object layer header: random_accessible_vol, type, no layer identifier, square
// pixels, no control parameters, rectangular, then the time resolution between markers.
inline void writeVopLayer(BitWriter& w, int resolution)
{
    w.code(0x20).put(0, 1).put(1, 8).put(0, 1).put(1, 4).put(0, 1).put(0, 2);
    w.put(1, 1).put(resolution, 16).put(1, 1).put(0, 1);
}
