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
#include <memory>

namespace Init {

inline constexpr double Pi = 3.141592653589793;

// Bounds of the fixed tables (inclusive, counting from 0).
inline constexpr int32_t kLastFrame = 9002;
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
// file names go with them. The buffers keep their values, as a run overwrites them.
void ForgetTrackedData();

// The one writer of newFPS besides the initialiser's default (25, with IFI 1 / 25): also
// sets IFI = 1 / fps so that trace times match the movie. A rate that is not finite or
// not above 0 is refused (returns false) and changes nothing.
bool SetFrameRate(double fps);

} // namespace Init
