#include "platform/movie_framenum.h"

#include <cstddef>
#include <vector>

namespace movieindex {

namespace {

// The bits of a NAL unit's payload, its emulation prevention bytes taken out.
class Bits {
public:
    Bits(const uint8_t* unit, int size)
    {
        bytes.reserve(size > 0 ? static_cast<size_t>(size) : 0);
        int zeros = 0;
        for (int i = 1; i < size; ++i) {
            if (zeros >= 2 && unit[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = unit[i] == 0 ? zeros + 1 : 0;
            bytes.push_back(unit[i]);
        }
    }

    bool failed() const { return at > bytes.size() * 8; }

    // An Exp-Golomb code of 32 zeros or more, which no 32-bit value is written as.
    bool overlong() const { return tooLong; }

    unsigned bit()
    {
        const size_t i = at++;
        return i < bytes.size() * 8 ? (bytes[i / 8] >> (7 - i % 8)) & 1 : 0;
    }

    unsigned bits(int n)
    {
        unsigned v = 0;
        while (n-- > 0)
            v = v << 1 | bit();
        return v;
    }

    unsigned ue()
    {
        int zeros = 0;
        while (!bit() && zeros < 32 && !failed())
            ++zeros;
        tooLong = tooLong || zeros >= 32;
        return zeros >= 32 ? 0 : (1u << zeros) - 1 + bits(zeros);
    }

    int se()
    {
        const unsigned v = ue();
        return v % 2 ? static_cast<int>((v + 1) / 2) : -static_cast<int>(v / 2);
    }

private:
    std::vector<uint8_t> bytes;
    size_t at = 0;
    bool tooLong = false;
};

} // namespace

void FrameNumbers::sequence(const uint8_t* unit, int size)
{
    Bits b(unit, size);
    const unsigned profile = b.bits(8);
    b.bits(16);   // constraint flags, level
    b.ue();       // seq_parameter_set_id
    bool separate = false;
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
        const unsigned chroma = b.ue();
        if (chroma == 3)
            separate = b.bit();
        b.ue();   // bit depths
        b.ue();
        b.bit();  // qpprime_y_zero_transform_bypass_flag
        if (b.bit()) {
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                if (!b.bit())
                    continue;
                int last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && next != 0; ++j) {
                    next = (last + b.se() + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
        break;
    }
    default:
        break;
    }
    const unsigned bits = b.ue() + 4;
    const unsigned pocType = b.ue();
    unsigned pocBits = 0;
    if (pocType == 0) {
        pocBits = b.ue() + 4;
    } else if (pocType == 1) {
        b.bit();
        b.se();
        b.se();
        const unsigned cycle = b.ue();
        for (unsigned i = 0; i < cycle && i < 256; ++i)
            b.se();
    }
    const unsigned references = b.ue();
    const bool gaps = b.bit();
    b.ue();   // picture width and height in macroblocks
    b.ue();
    const bool framesOnly = b.bit();
    if (b.failed() || bits > 16)
        return;
    frameNumBits = static_cast<int>(bits);
    maxFrameNum = 1 << bits;
    separatePlanes = separate;
    gapsAllowed = gaps;
    maxReferences = references < 32 ? static_cast<int>(references) : 0;
    orderCountBits = pocBits <= 16 ? static_cast<int>(pocBits) : 0;
    frameMbsOnly = framesOnly;
}

void FrameNumbers::pictureParameters(const uint8_t* unit, int size)
{
    Bits b(unit, size);
    const unsigned picture = b.ue();
    const unsigned sequence = b.ue();
    const bool cabac = b.bit();
    if (!b.failed() && !b.overlong() && picture < 256 && sequence < 32 && !cabac)
        cavlc = true;
}

namespace {

// Reads a slice header up to its frame number: false where it is one no encoder writes. A
// code no value is written as, or a slice type or parameter set past H.264's own, is a
// damaged header, which FFmpeg's decoder refuses before it reads the frame number: what
// stands where the number would be is no number. A B-picture whose slice header was zeroed
// in part read as 12, the number that completed the refresh begun at the recovery point
// decoded just before it: the refresh was taken to end there, and the 16 frames after it,
// decoded from the group before by FFmpeg, were told missing.
bool toFrameNumber(Bits& b, bool separatePlanes)
{
    b.ue();   // first_mb_in_slice
    const unsigned type = b.ue();
    const unsigned parameterSet = b.ue();
    if (b.overlong() || type > 9 || parameterSet > 255)
        return false;
    if (separatePlanes)
        b.bits(2);
    return true;
}

} // namespace

int FrameNumbers::frameNum(const uint8_t* unit, int size) const
{
    if (frameNumBits <= 0)
        return -1;
    // The header's first few bytes are enough: no unit is taken apart whole.
    Bits b(unit, size < 24 ? size : 24);
    if (!toFrameNumber(b, separatePlanes))
        return -1;
    const int n = static_cast<int>(b.bits(frameNumBits));
    return b.failed() ? -1 : n;
}

int FrameNumbers::orderCount(const uint8_t* unit, int size) const
{
    if (frameNumBits <= 0 || orderCountBits <= 0 || size < 1)
        return -1;
    const bool idr = (unit[0] & 0x1F) == 5;
    Bits b(unit, size < 32 ? size : 32);
    if (!toFrameNumber(b, separatePlanes))
        return -1;
    b.bits(frameNumBits);
    // A field's order count is its own, not its frame's.
    if (!frameMbsOnly && b.bit())
        return -1;
    if (idr)
        b.ue();   // idr_pic_id
    const int n = static_cast<int>(b.bits(orderCountBits));
    return b.failed() ? -1 : n;
}

} // namespace movieindex
