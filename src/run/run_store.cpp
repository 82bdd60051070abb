/*
 * Maps the store's tracking mode to the data-file kinds of a run and fills a frame without a
 * picture from the frame before. It also picks the store's file-name field for each kind.
 * CarryOver reads frame f - 1 of the same buffers it writes at f.
 */
#include "run/run_store.h"

#include "state/init.h"
#include "state/refined.h"

#include <optional>

namespace RunStore {

std::vector<DataFiles::Kind> KindsOfMode()
{
    // An empty optional gives an empty list, so the list never holds more than one kind.
    if (const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType))
        return {*kind};
    return {};
}

void CarryOver(DataFiles::Kind kind, int32_t f)
{
    switch (kind) {
    case DataFiles::Kind::Dot:
    case DataFiles::Kind::Area:
        // Dots and areas keep their places in the same buffers.
        for (int32_t d = 0; d <= Init::kLastDot; ++d) {
            // Every slot up to kLastDot is copied, not just the placed dots.
            Init::BufDotX.set(d, f, Init::BufDotX(d, f - 1));
            Init::BufDotY.set(d, f, Init::BufDotY(d, f - 1));
            // Carried, not measured: the frame has no refined value.
            Refined::ClearDot(d, f);
        }
        Init::DotDataAvailable = true;
        break;
    case DataFiles::Kind::Border:
        // Each border step holds four values (c from 0 to 3), and all four are carried.
        for (int32_t n = 0; n <= Init::kLastBorderStep; ++n)
            for (int32_t c = 0; c <= 3; ++c)
                Init::BorderBuf.set(n, f, c, Init::BorderBuf(n, f - 1, c));
        for (int32_t n = 0; n <= Init::kLastBorderStep; ++n)
            Refined::ClearBorder(n, f);
        Init::BorderDataAvailable = true;
        break;
    case DataFiles::Kind::Sync:
        // Sync has no refined value to clear and no availability flag to set.
        Init::SyncBuffer.set(f, Init::SyncBuffer(f - 1));
        break;
    }
}

// The result is a reference to the store's own string, so assigning through it changes Init. Sync,
// and any value the switch does not name, gets SyncFileName.
QString& FileNameOf(DataFiles::Kind kind)
{
    switch (kind) {
    case DataFiles::Kind::Dot:
    case DataFiles::Kind::Area: return Init::DotFileName;
    case DataFiles::Kind::Border: return Init::BorderFileName;
    case DataFiles::Kind::Sync: break;
    }
    return Init::SyncFileName;
}

} // namespace RunStore
