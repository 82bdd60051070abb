#pragma once
// H.264 and HEVC packets whose slices break the byte-stream rules, read from their bytes
// with no decoding. An encoder puts an emulation prevention byte (00 00 03) wherever its
// data would hold 00 00 00, 00 00 01 or 00 00 02, so none of these is ever inside a coded
// unit: a run of zeros there is damage in the file. The decoder may say nothing of it:
// twelve bytes zeroed from the slice header of an H.264 P-picture on into its CABAC data
// decoded without a word as every macroblock skipped, a copy of the picture before.
#include <cstdint>

namespace movieindex {

// Each unit of an H.264 or HEVC packet, as f(unit, size): by the length before each
// (`lengthSize` bytes, most significant first) or, where `lengthSize` is 0, between start
// codes (00 00 01; the zeros before one end the unit before it). A length of nothing or
// past the packet's end stops the walk. False where length-prefixed units do not tile the
// packet exactly.
template <typename F>
bool forEachUnit(const uint8_t* data, int size, int lengthSize, F&& f)
{
    if (lengthSize > 0) {
        int at = 0;
        while (at + lengthSize <= size) {
            int64_t n = 0;
            for (int i = 0; i < lengthSize; ++i)
                n = n << 8 | data[at + i];
            at += lengthSize;
            if (n <= 0 || n > size - at)
                return false;
            f(data + at, static_cast<int>(n));
            at += static_cast<int>(n);
        }
        return at == size;
    }
    int start = -1;
    for (int i = 0; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start >= 0)
                f(data + start, i - start);
            start = i + 3;
            i += 2;
        }
    }
    if (start >= 0 && start < size)
        f(data + start, size - start);
    return true;
}

enum class UnitCodec { H264, Hevc };

// Whether a packet's coded slices hold a sequence no encoder writes. `lengthSize` is the
// size of the length before each unit (avcC and hvcC, from the stream's configuration);
// 0 where start codes separate the units (Annex B: a transport stream, a raw stream).
// Zeros at the end of a unit are allowed (some muxers keep them, and before a start code
// they are the stream's own padding). Length-prefixed units whose lengths do not tile the
// packet exactly (a broken muxer, start codes in a length-prefixed sample) are not judged.
bool malformedSlices(const uint8_t* data, int size, UnitCodec codec, int lengthSize);

} // namespace movieindex
