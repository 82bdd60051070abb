// Packets whose slices hold what no encoder writes (see movie_index_units.h).
#include "platform/movie_index_units.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace movieindex {

namespace {

bool slice(const uint8_t* unit, int size, UnitCodec codec)
{
    if (size < 1)
        return false;
    if (codec == UnitCodec::H264) {
        const int type = unit[0] & 0x1F;
        return type >= 1 && type <= 5;
    }
    return ((unit[0] >> 1) & 0x3F) < 32;
}

int headerSize(UnitCodec codec)
{
    return codec == UnitCodec::H264 ? 1 : 2;
}

// Whether the unit's bytes past its header hold 00 00 00, 00 00 01 or 00 00 02, the zeros
// at its end left aside.
bool forbiddenInside(const uint8_t* unit, int size, UnitCodec codec)
{
    while (size > 0 && unit[size - 1] == 0)
        --size;
    for (int i = headerSize(codec); i + 2 < size; ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] <= 2)
            return true;
    return false;
}

bool malformedByLengths(const uint8_t* data, int size, UnitCodec codec, int lengthSize)
{
    // The units first: where their lengths do not tile the packet, nothing is judged.
    std::vector<std::pair<int, int>> units;
    int at = 0;
    while (at < size) {
        if (at + lengthSize > size)
            return false;
        int64_t n = 0;
        for (int i = 0; i < lengthSize; ++i)
            n = n << 8 | data[at + i];
        at += lengthSize;
        if (n > size - at)
            return false;
        units.emplace_back(at, static_cast<int>(n));
        at += static_cast<int>(n);
    }
    for (const auto& [from, n] : units)
        if (slice(data + from, n, codec) && forbiddenInside(data + from, n, codec))
            return true;
    return false;
}

// Start codes (00 00 01, after any number of zeros) separate the units. A run of two or
// more zeros is the stream's own only where a start code ends it or the packet ends with
// it; any other, and 00 00 02, inside a slice past its header, is damage.
bool malformedByStartCodes(const uint8_t* data, int size, UnitCodec codec)
{
    int unit = -1;   // where the unit being read begins; -1 before the first start code
    bool checked = false;
    for (int i = 0; i + 1 < size;) {
        if (data[i] != 0 || data[i + 1] != 0) {
            ++i;
            continue;
        }
        int j = i + 2;
        while (j < size && data[j] == 0)
            ++j;
        if (j >= size)
            return false;   // zeros to the packet's end
        if (data[j] == 1) {
            unit = j + 1;
            checked = unit < size && slice(data + unit, size - unit, codec);
            i = j + 1;
            continue;
        }
        if (checked) {
            // The first offending three bytes that begin past the unit's header.
            const int from = std::max(i, unit + headerSize(codec));
            const int zeros = j - from;
            if (zeros >= 3 || (zeros == 2 && data[j] == 2))
                return true;
        }
        i = j;
    }
    return false;
}

} // namespace

bool malformedSlices(const uint8_t* data, int size, UnitCodec codec, int lengthSize)
{
    if (!data || size <= 0)
        return false;
    return lengthSize > 0 ? malformedByLengths(data, size, codec, lengthSize) : malformedByStartCodes(data, size, codec);
}

} // namespace movieindex
