/*
 * Writes a set-up's view, orientation, calibration and search sizes into the store, and loads its
 * curve into the tracking state. ApplySettings only assigns Init fields. PlaceCurve converts each
 * node and its two handles with the set-up's own canvas conversion, which is why the set-up is
 * passed alongside the border.
 */
#include "run/setup_store.h"

#include "state/calibration.h"
#include "state/init.h"

namespace SetupStore {

void ApplySettings(const SetupFile::Setup& s)
{
    Init::Zoom = s.zoom;
    Init::FrameOrgX = s.originX;
    Init::FrameOrgY = s.originY;
    Init::OrientationDir = s.orientation;
    // Orientation 1 mirrors left-right only, 2 top-bottom only, and 3 both. Any other value, 0
    // included, sets neither flag.
    Init::FlipPictureHoriz = s.orientation == 1 || s.orientation == 3;
    Init::FlipPictureVert = s.orientation == 2 || s.orientation == 3;
    Init::HorizFlipType = s.flipType;
    Init::FlipFrameHeight = s.flipBand;
    Init::CalibPixels = s.calibPixels;
    Init::CalibMillimeters = s.calibMillimeters;
    Init::OrgXCalib = s.calibOriginX;
    Init::OrgYCalib = s.calibOriginY;
    Init::CalibHorizontal = s.calibHorizontal;
    // Calibrated is derived from the pixel and millimetre pair, not read from the file.
    Init::Calibrated = Init::CalibrationHolds(s.calibPixels, s.calibMillimeters);
    // The searches' sizes, whether or not the set-up has items that use them.
    Init::SearchSizeDot = s.dotSearchSize;
    Init::CorrShiftSize = s.areaSearchRange;
}

void PlaceCurve(TrackingState& st, const SetupFile::Setup& s, const SetupFile::Border& b)
{
    // The columns of a node in the tracking state's table.
    constexpr int32_t kNodeX = 1, kNodeY = 2, kFirstX = 3, kFirstY = 4, kSecondX = 5, kSecondY = 6;
    st.NrCoord = int32_t(b.nodes.size());
    for (size_t k = 0; k < b.nodes.size(); ++k) {
        // Table rows start at 1: node k = 0 goes to row 1, and NrCoord equals the last row
        // written.
        const int32_t n = int32_t(k) + 1;
        const SetupFile::Node& node = b.nodes[k];
        st.Coord.set(n, kNodeX, SetupFile::toCanvasX(s, node.at.x));
        st.Coord.set(n, kNodeY, SetupFile::toCanvasY(s, node.at.y));
        st.Coord.set(n, kFirstX, SetupFile::toCanvasX(s, node.first.x));
        st.Coord.set(n, kFirstY, SetupFile::toCanvasY(s, node.first.y));
        st.Coord.set(n, kSecondX, SetupFile::toCanvasX(s, node.second.x));
        st.Coord.set(n, kSecondY, SetupFile::toCanvasY(s, node.second.y));
    }
    st.HandleNr = b.curveSteps;
    st.LengthHandleCurvedBorder = b.handleLength;
    // Dropped so no geometry of the previous nodes remains. Rows above NrCoord are not cleared.
    st.CurveGeometry.reset();
    // One node leaves Go! off; two or more turn it on.
    st.ReadyGo = b.nodes.size() >= 2;
}

} // namespace SetupStore
