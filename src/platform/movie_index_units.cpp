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

} // namespace

bool malformedSlices(const uint8_t* data, int size, UnitCodec codec, int lengthSize)
{
    if (!data || size <= 0)
        return false;
    // Length-prefixed units are judged only once their lengths are known to tile the packet.
    std::vector<std::pair<const uint8_t*, int>> slices;
    if (!forEachUnit(data, size, lengthSize, [&](const uint8_t* unit, int n) {
            if (slice(unit, n, codec))
                slices.emplace_back(unit, n);
        }))
        return false;
    for (const auto& [unit, n] : slices)
        if (forbiddenInside(unit, n, codec))
            return true;
    return false;
}

} // namespace movieindex
