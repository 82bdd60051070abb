/*
 * Copies the previous frame's tracked values onto a frame in whatever mode the store names, and
 * maps a data file kind to the store's file-name variable, which callers may read or assign
 * through the returned reference.
 */
#include "tracking/run_store.h"

#include "state/init.h"

namespace RunStore {

void CarryOver(int32_t f)
{
    // Mode 1 copies every dot's X and Y, mode 2 all four values of each border step, and mode 3
    // the marker value; any other mode copies nothing. Frame f - 1 is read, so f needs a frame
    // before it.
    switch (Init::TrackMode) {
    case 1:
        for (int32_t d = 0; d <= Init::kLastDot; ++d) {
            Init::BufDotX.set(d, f, Init::BufDotX(d, f - 1));
            Init::BufDotY.set(d, f, Init::BufDotY(d, f - 1));
        }
        Init::DotDataAvailable = true;
        break;
    case 2:
        for (int32_t n = 0; n <= Init::kLastBorderStep; ++n)
            for (int32_t c = 0; c <= 3; ++c)
                Init::BorderBuf.set(n, f, c, Init::BorderBuf(n, f - 1, c));
        Init::BorderDataAvailable = true;
        break;
    case 3:
        Init::SyncBuffer.set(f, Init::SyncBuffer(f - 1));
        break;
    default:
        break;
    }
}

QString& FileNameOf(DataFiles::Kind kind)
{
    switch (kind) {
    case DataFiles::Kind::Dot:
    case DataFiles::Kind::Area: return Init::DotFileName;
    case DataFiles::Kind::Border: return Init::BorderFileName;
    case DataFiles::Kind::Sync: break;
    }
    // Sync, and any value outside the named kinds, ends here with the marker file name.
    return Init::SyncFileName;
}

} // namespace RunStore
