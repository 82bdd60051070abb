#pragma once
// The shared store: every setting, state flag, counter, file name, frame picture and
// the fixed tables of tracked data. Windows, dialogs and commands read and write the
// globals directly; the per-pixel and per-frame loops rely on that, so there are no
// accessors here.
//
// The globals, their defaults and the tables are listed once, in store_list.h. Every
// global starts at the zero value of its type (0, false, empty, null, black, nullptr).
// InitTolvane() stores the defaults; what it does not set keeps whatever the program
// last gave it.
#include "platform/color.h"
#include "state/records.h"
#include "state/tables.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace Init {

inline constexpr double Pi = 3.141592653589793;

// Bounds of the tables (inclusive, counting from 0). The frame tables are sized to the
// video (SizeFrameTables); kLastFrameAtStart is their last frame before any video or
// data file gave them a size.
inline constexpr int32_t kLastFrameAtStart = 9002;
inline constexpr int32_t kLastDot = 250;
inline constexpr int32_t kLastBorderStep = 720;
inline constexpr int32_t kLastCorrArea = 5;

// Every global and table, with its default: see store_list.h.
#define STORE_DEFAULT(type, name, value) inline type name{};
#define STORE_KEPT(type, name) inline type name{};
#define STORE_TABLE(type, name, bounds) extern type name;
#include "state/store_list.h"
#undef STORE_DEFAULT
#undef STORE_KEPT
#undef STORE_TABLE

// --- Initialiser -----------------------------------------------------------------------
// Set by the application shell so that the store needs no widget: puts or clears the
// check mark of the menu item with that name.
inline std::function<void(const QString& itemName, bool checked)> MenuCheckHook;

// Stores the defaults of store_list.h (new Area objects for Modify1 and LedArea, the
// current date), new areas 1..5 in RefCorrArea and TestCorrArea, and the check marks of
// the red colour items. What the list keeps (counts, movie facts, file names, pictures)
// and the tables are left as they are.
void InitTolvane();

// Puts every global back to the zero value of its type and empties every table: the
// store as a new process finds it. The tests start each suite from it; the program
// never calls it, as the store is never re-initialised while the program runs.
void ResetToZero();

// What a new video does to the light-marker data: its counts per frame, the flag that
// there is a signal, the marks set on it and its fit to a recording belong to the video
// they were counted in, so none of them goes into a file saved for another.
void ForgetSyncData();

// What a video opened in place of another does to the data tracked on that one or read
// over it: the dot, area and border data are no longer there to be drawn over the new
// frames, plotted at the new rate or saved with the new video's name, and their marks and
// file names go with them. The values themselves go when the frame tables are sized to
// the new video (SizeFrameTables).
void ForgetTrackedData();

// --- Frame tables ---------------------------------------------------------------------
// Frames past the video's last one that the frame tables hold besides: a run or a file may
// name the frame after the last, and the tables always held two spare frames.
inline constexpr int32_t kSpareFrames = 2;

// The largest frame number a frame table can be sized to hold.
inline constexpr int32_t kLastFrameNumber = std::numeric_limits<int32_t>::max() - kSpareFrames;

// The last frame the frame tables (BufDotX, BufDotY, BorderBuf, SyncBuffer) hold.
int32_t LastFrame();

// Sizes the frame tables to frames 0..frames + kSpareFrames, every element zero: the
// memory of the data they held is given back first. A count below 1 counts as 1.
void SizeFrameTables(int32_t frames);

// Sizes the frame tables to hold at least frames 0..frames + kSpareFrames, keeping what
// they hold; never shrinks them. False, with the tables as they were, when the memory
// could not be had.
bool GrowFrameTables(int32_t frames);

// Sizes the frame tables to the first video opened: to its frames exactly when they hold
// nothing yet (no row written, no data read), as SizeFrameTables does for every video
// after it; otherwise as GrowFrameTables, so data read before any video keep their frames.
// Rows the size of the video rather than of the start-up tables cost a run that places
// hundreds of dots a few pages each instead of tens.
bool FitFrameTablesToFirstVideo(int32_t frames);

// What one frame of each kind of item costs in the frame tables: a dot or area (its x
// and y), a scan line of a border (its four values) and the marker (its count). The
// refined values (state/refined.h) come beside them only where they are kept
// (KeepRefined), and then only as far as the memory lets: where it does not, a value is
// left out and its cells stay empty, so a video is never refused for them.
inline constexpr int64_t kDotBytesPerFrame = 2 * sizeof(int32_t);
inline constexpr int64_t kScanLineBytesPerFrame = 4 * sizeof(int32_t);
inline constexpr int64_t kMarkerBytesPerFrame = sizeof(int32_t);

// The items whose frames a set-up tracks.
struct TrackedItems {
    int32_t dots = 0;       // dots or areas
    int32_t scanLines = 0;  // of every border
    bool marker = false;
    int32_t count() const { return dots + scanLines + (marker ? 1 : 0); }
};

// Bytes the frame tables take for the items over that many frames.
int64_t FrameTableBytes(int64_t frames, const TrackedItems& items);

// Why the frame tables of the items over that many frames cannot be had in `available`
// bytes, as a clause ("this video has N frames; tracking M items over them needs X GB,
// more than ..."), or empty when they can. No items counts as one scan line, the
// costliest item.
QString WhyFramesDoNotFit(int64_t frames, TrackedItems items, int64_t available);

// The bytes this process may have: the machine's memory, or less where a limit is set.
int64_t MemoryAvailable();

// The one writer of newFPS besides the initialiser's default (25, with IFI 1 / 25): also
// sets IFI = 1 / fps so that trace times match the movie. A rate that is not finite or
// not above 0 is refused (returns false) and changes nothing.
bool SetFrameRate(double fps);

} // namespace Init
