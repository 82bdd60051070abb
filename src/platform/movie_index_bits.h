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

// The picture header (vop) of an MPEG-4 part 2 packet, as far as the index reads it.
struct VopHeader {
    int pictures = 0;         // picture headers met in the packet: only a packet of one is read
    int type = -1;            // vop_coding_type: 0 I, 1 P, 2 B, 3 S; -1: not read (no layer known)
    bool timeRead = false;    // its markers held round a whole vop_time_increment
    uint32_t increment = 0;   // vop_time_increment: the time within its second
    bool coded = false;       // vop_coded
    int rounding = -1;        // a coded P-picture's vop_rounding_type
    bool over = false;        // the packet ended within what was read
};

// Reads the picture header of a packet; a layer header met before it sets `layer`, whose
// clock gives the length of the picture's time. Reading stops at a second picture header.
inline VopHeader readVopHeader(const uint8_t* data, int size, VopLayer* layer)
{
    constexpr uint8_t kLayerFirst = 0x20, kLayerLast = 0x2F, kVop = 0xB6;
    VopHeader h;
    for (int at = nextStartCode(data, size, 0); at >= 0; at = nextStartCode(data, size, at + 1)) {
        const uint8_t code = data[at];
        if (code >= kLayerFirst && code <= kLayerLast) {
            if (const VopLayer l = readVopLayer(data + at + 1, size - at - 1); l.resolution > 0)
                *layer = l;
        } else if (code == kVop) {
            if (++h.pictures > 1 || layer->bits == 0)
                return h;
            Bits b{data + at + 1, size - at - 1};
            h.type = static_cast<int>(b.f(2));
            while (b.flag() && !b.over) {}   // modulo_time_base: whole seconds, not needed
            const bool before = b.flag();
            h.increment = b.f(layer->bits);
            const bool after = b.flag();
            h.timeRead = !b.over && before && after;
            h.coded = b.flag();
            if (h.coded && h.type == 1)
                h.rounding = static_cast<int>(b.f(1));
            h.over = b.over;
        }
    }
    return h;
}

} // namespace movieindex
