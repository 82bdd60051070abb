#include "state/init.h"

#include <cmath>

namespace Init {

// Made once at start-up, in the list's order, and kept for the life of the process.
#define STORE_DEFAULT(type, name, value)
#define STORE_KEPT(type, name)
#define STORE_TABLE(type, name, bounds) type name bounds;
#include "state/store_list.h"
#undef STORE_DEFAULT
#undef STORE_KEPT
#undef STORE_TABLE

void ForgetSyncData()
{
    SyncBuffer.clearAll();
    SyncData = false;
    SyncMarksBuf.clearAll();
    NumberOfSyncMarks = 0;
    SyncFit = {};
}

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
    if (!std::isfinite(fps) || fps <= 0.0)
        return false;
    newFPS = fps;
    IFI = 1.0 / fps;
    return true;
}

void InitTolvane()
{
#define STORE_DEFAULT(type, name, value) name = value;
#define STORE_KEPT(type, name)
#define STORE_TABLE(type, name, bounds)
#include "state/store_list.h"
#undef STORE_DEFAULT
#undef STORE_KEPT
#undef STORE_TABLE

    // Fresh rectangles; element 0 of the area tables stays empty.
    for (int32_t i = 1; i <= kLastCorrArea; ++i) {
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
#define STORE_KEPT(type, name) name = {};
#define STORE_TABLE(type, name, bounds) name.clearAll();
#include "state/store_list.h"
#undef STORE_DEFAULT
#undef STORE_KEPT
#undef STORE_TABLE
}

} // namespace Init
