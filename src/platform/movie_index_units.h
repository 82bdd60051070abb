#pragma once
// H.264 and HEVC packets whose slices break the byte-stream rules, read from their bytes
// with no decoding. An encoder puts an emulation prevention byte (00 00 03) wherever its
// data would hold 00 00 00, 00 00 01 or 00 00 02, so none of these is ever inside a coded
// unit: a run of zeros there is damage in the file. The decoder may say nothing of it:
// twelve bytes zeroed from the slice header of an H.264 P-picture on into its CABAC data
// decoded without a word as every macroblock skipped, a copy of the picture before.
#include <cstdint>

namespace movieindex {

enum class UnitCodec { H264, Hevc };

// Whether a packet's coded slices hold a sequence no encoder writes. `lengthSize` is the
// size of the length before each unit (avcC and hvcC, from the stream's configuration);
// 0 where start codes separate the units (Annex B: a transport stream, a raw stream).
// Zeros at the end of a unit are allowed (some muxers keep them, and before a start code
// they are the stream's own padding). Length-prefixed units whose lengths do not tile the
// packet exactly (a broken muxer, start codes in a length-prefixed sample) are not judged.
bool malformedSlices(const uint8_t* data, int size, UnitCodec codec, int lengthSize);

} // namespace movieindex
