/*
 * Defines the store's tables and the functions that size, clear and fill it. Around each inclusion
 * of store_list.h, the STORE_* macros are redefined, so one list yields, in turn, the table
 * definitions here, the defaults the initialiser stores and the zeroing ResetToZero does. The six
 * frame tables are sized together from one frame count through SizeFrameTables or GrowFrameTables,
 * and LastFrame reads their bound back from BufDotX alone. FrameTableBytes, WhyFramesDoNotFit and
 * MemoryAvailable estimate what such a sizing costs and what the process may have.
 */
#include "state/init.h"

#include <QString>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Init {

// Made once at start-up, in the list's order, and kept for the life of the process.
#define STORE_DEFAULT(type, name, value)
#define STORE_KEPT(type, name)
// Only tables get a definition here; the plain globals are defined inline in init.h.
#define STORE_TABLE(type, name, bounds) type name bounds;
#include "state/store_list.h"
#undef STORE_DEFAULT
#undef STORE_KEPT
#undef STORE_TABLE

// Reads the bound of BufDotX's second dimension, the frame axis given as `last` when it is sized.
int32_t LastFrame()
{
    return BufDotX.upper(2);
}

// The sum is taken in 64 bits so it cannot overflow before the clamp. Example: 9000 frames give
// last frame 9002, the start-up size; 0 or a negative count is raised to 3; INT32_MAX is held at
// INT32_MAX.
void SizeFrameTables(int32_t frames)
{
    // The largest count whose spare frames still have an int32 frame number.
    const int32_t last = int32_t(std::clamp<int64_t>(int64_t(frames) + kSpareFrames, 1 + kSpareFrames,
                                                     std::numeric_limits<int32_t>::max()));
    // Every table gets the same last frame; the trailing 3 and 5 are the upper bounds of each
    // table's third dimension.
    BorderBuf.resize(kLastBorderStep, last, 3);
    BufDotX.resize(kLastDot, last);
    BufDotY.resize(kLastDot, last);
    RefinedDot.resize(kLastDot, last, 5);
    RefinedBorder.resize(kLastBorderStep, last, 5);
    SyncBuffer.resize(last);
}

bool GrowFrameTables(int32_t frames)
{
    // The same clamp as SizeFrameTables, so both give the same last frame for a count.
    const int32_t last = int32_t(std::clamp<int64_t>(int64_t(frames) + kSpareFrames, 1 + kSpareFrames,
                                                     std::numeric_limits<int32_t>::max()));
    // A table already large enough is left untouched and the call succeeds; this is what keeps it
    // from ever shrinking.
    if (last <= LastFrame())
        return true;
    // Grown one by one: a table that fails leaves those before it grown, which holds the
    // same values over more frames.
    return BorderBuf.resizeKeeping(kLastBorderStep, last, 3) && BufDotX.resizeKeeping(kLastDot, last)
           && BufDotY.resizeKeeping(kLastDot, last) && RefinedDot.resizeKeeping(kLastDot, last, 5)
           && RefinedBorder.resizeKeeping(kLastBorderStep, last, 5) && SyncBuffer.resizeKeeping(last);
}

namespace {

// True when none of the six frame tables holds any bytes, the sign that no row has been written
// into them yet.
bool frameTablesHoldNothing()
{
    return BorderBuf.bytesHeld() == 0 && BufDotX.bytesHeld() == 0 && BufDotY.bytesHeld() == 0
        && RefinedDot.bytesHeld() == 0 && RefinedBorder.bytesHeld() == 0 && SyncBuffer.bytesHeld() == 0;
}

} // namespace

bool FitFrameTablesToFirstVideo(int32_t frames)
{
    // Every data flag must be off as well, because data read from a file sets them and a fresh
    // SizeFrameTables would zero that data.
    if (!DotDataAvailable && !BorderDataAvailable && !SyncData && !DotsData && frameTablesHoldNothing()) {
        SizeFrameTables(frames);
        return true;
    }
    return GrowFrameTables(frames);
}

// Example: 10000 frames with 3 dots and a marker cost (10000 + 2 + 1) × (3 × 8 + 4) = 10003 × 28 =
// 280084 bytes. The +1 counts frame 0, and negative counts are taken as 0.
int64_t FrameTableBytes(int64_t frames, const TrackedItems& items)
{
    const int64_t perFrame = int64_t(std::max(items.dots, 0)) * kDotBytesPerFrame
                             + int64_t(std::max(items.scanLines, 0)) * kScanLineBytesPerFrame
                             + (items.marker ? kMarkerBytesPerFrame : 0);
    return (std::max<int64_t>(frames, 0) + kSpareFrames + 1) * perFrame;
}

QString WhyFramesDoNotFit(int64_t frames, TrackedItems items, int64_t available)
{
    // items is a copy, so counting an empty set as one scan line leaves the caller's value
    // unchanged.
    if (items.count() <= 0)
        items.scanLines = 1;
    const int64_t needed = FrameTableBytes(frames, items);
    // A count too large for an int32 frame index with its spare frames is refused even when the
    // memory would suffice.
    if (frames + kSpareFrames <= std::numeric_limits<int32_t>::max() && needed <= available)
        return {};
    // Decimal gigabytes: below 10, one decimal is shown (2.34e9 bytes prints "2.3"); from 10 up,
    // whole numbers (12.6e9 prints "13").
    const double gb = double(needed) / 1e9;
    return QStringLiteral("this video has %1 frames; tracking %2 %3 over them needs %4 GB, more than the %5 GB "
                          "this computer gives Tolvane")
        .arg(frames)
        .arg(items.count())
        .arg(items.count() == 1 ? QStringLiteral("item") : QStringLiteral("items"))
        .arg(gb < 10 ? QString::number(gb, 'f', 1) : QString::number(gb, 'f', 0))
        .arg(QString::number(double(available) / 1e9, 'f', 1));
}

// Starts at INT64_MAX, lowers it to physical memory when sysconf reports both numbers, then to any
// soft address-space or data-segment limit that is set.
int64_t MemoryAvailable()
{
    int64_t bytes = std::numeric_limits<int64_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        bytes = int64_t(pages) * int64_t(pageSize);
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit l{};
        if (getrlimit(resource, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
            bytes = std::min<int64_t>(bytes, int64_t(std::min<rlim_t>(l.rlim_cur, rlim_t(INT64_MAX))));
    }
    return bytes;
}

void ForgetSyncData()
{
    SyncBuffer.clearAll();
    SyncData = false;
    SyncMarksBuf.clearAll();
    NumberOfSyncMarks = 0;
    // Resets the fit to its defaults, among them valid = false, so no stale fit survives with the
    // cleared marks.
    SyncFit = {};
}

// Only flags, counts and names change here; the tables keep their values until the next
// SizeFrameTables.
void ForgetTrackedData()
{
    DotDataAvailable = false;
    BorderDataAvailable = false;
    DotsData = false;
    NumberOfDotMarks = 0;
    NumberOfBorderMarks = 0;
    DotFileNameOnDisk.clear();
    BorderFileNameOnDisk.clear();
}

bool SetFrameRate(double fps)
{
    // NaN fails isfinite and is refused, like infinity and non-positive rates; 30 fps sets IFI to
    // about 0.0333 s.
    if (!std::isfinite(fps) || fps <= 0.0)
        return false;
    newFPS = fps;
    IFI = 1.0 / fps;
    return true;
}

void InitTolvane()
{
// Only STORE_DEFAULT entries are assigned; kept globals and tables are skipped.
#define STORE_DEFAULT(type, name, value) name = value;
#define STORE_KEPT(type, name)
#define STORE_TABLE(type, name, bounds)
#include "state/store_list.h"
#undef STORE_DEFAULT
#undef STORE_KEPT
#undef STORE_TABLE

    // Fresh rectangles; element 0 of the area tables stays empty.
    for (int32_t i = 1; i <= kLastCorrArea; ++i) {
        // Each index gets its own new Area, so the two tables never share an object.
        RefCorrArea.set(i, std::make_shared<Area>());
        TestCorrArea.set(i, std::make_shared<Area>());
    }

    // Only the red colour items: "Main Window" and "Plot Border Arrows" stay
    // unchecked although their flags start true.
    if (MenuCheckHook) {
        MenuCheckHook(QStringLiteral("DotColorRed"), true);
        MenuCheckHook(QStringLiteral("BordercolorRed"), true);
    }
}

void ResetToZero()
{
    // MenuCheckHook belongs to the application object: left alone.
#define STORE_DEFAULT(type, name, value) name = {};
// Unlike the initialiser, this zeroes the kept globals too, and every table is cleared before the
// frame tables are sized back.
#define STORE_KEPT(type, name) name = {};
#define STORE_TABLE(type, name, bounds) name.clearAll();
#include "state/store_list.h"
#undef STORE_DEFAULT
#undef STORE_KEPT
#undef STORE_TABLE
    // kLastFrameAtStart - kSpareFrames frames give last frame kLastFrameAtStart, 9002: the size
    // before any video.
    SizeFrameTables(kLastFrameAtStart - kSpareFrames);
}

} // namespace Init
