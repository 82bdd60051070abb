// A bit reader for the headers the index reads from packets (AV1 frame headers, MPEG-1/2
// and MPEG-4 part 2 picture headers): never past the packet's end, whatever its bytes
// claim; and what the MPEG readers share.
#pragma once

#include <algorithm>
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

// The position of the next MPEG start code's value byte at or after `from` (past
// 00 00 01); -1 where none is left.
inline int nextStartCode(const uint8_t* data, int size, int from)
{
    for (int i = std::max(from, 3); i < size; ++i) {
        if (data[i - 1] > 1) {
            i += 2;   // no start code ends within the next two bytes
            continue;
        }
        if (data[i - 1] == 1 && data[i - 2] == 0 && data[i - 3] == 0)
            return i;
    }
    return -1;
}

// An MPEG-4 part 2 video object layer header, up to the clock its pictures' times count:
// `resolution` ticks a second, each picture's time within its second in `bits` bits.
struct VopLayer {
    int resolution = 0;   // 0: not read (a shape other than rectangular, a broken marker)
    int bits = 0;
};

inline VopLayer readVopLayer(const uint8_t* data, int size)
{
    Bits b{data, size};
    b.f(1 + 8);   // random_accessible_vol, video_object_type_indication
    if (b.f(1))   // is_object_layer_identifier
        b.f(4 + 3);
    if (b.f(4) == 15)   // aspect_ratio_info: extended
        b.f(16);
    if (b.f(1)) {   // vol_control_parameters
        b.f(3);     // chroma_format, low_delay
        if (b.f(1))
            b.f(79);   // vbv_parameters
    }
    if (b.f(2) != 0)   // video_object_layer_shape: only rectangular pictures are read
        return {};
    const bool marked = b.flag();
    const uint32_t resolution = b.f(16);
    if (b.over || !marked || resolution == 0)
        return {};
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution)
        ++bits;
    return {static_cast<int>(resolution), bits};
}

} // namespace movieindex
