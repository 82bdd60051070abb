#pragma once
// Views as the tracking window's controls make them (zoom, the frame's origin, the whole
// frame mirrored), for tests that look at the same data through each.
#include <ostream>

struct ViewCase {
    double zoom;
    int orgX, orgY;
    bool mirrorX, mirrorY;
};

inline std::ostream& operator<<(std::ostream& os, const ViewCase& v)
{
    return os << "zoom " << v.zoom << " origin (" << v.orgX << ", " << v.orgY << ")" << (v.mirrorX ? " mirrored" : "")
              << (v.mirrorY ? " upside down" : "");
}

inline constexpr ViewCase kViewCases[] = {
    {2.0, 0, 0, false, false}, {1.0, 23, -11, false, false}, {1.0, 0, 0, true, false},
    {1.0, 0, 0, false, true},  {1.5, -17, 9, false, false},  {2.0, 30, 20, true, true},
};
