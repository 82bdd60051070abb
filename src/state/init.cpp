#include "state/init.h"

#include <cmath>

namespace Init {

// Made once at start-up, in this order, and kept for the life of the process.
Table3<int32_t> BorderBuf(kLastBorderStep, kLastFrame, 3);
Table1<int32_t> HistoBuf(257);
// Dots run to kLastDot, not 50: the dot limit is 250 and the dot window plots 250
// traces, so a 51st dot must have somewhere to go.
Table2<int32_t> BufDotX(kLastDot, kLastFrame);
Table2<int32_t> BufDotY(kLastDot, kLastFrame);
Table2<double> DotMarksBuf(2500, 10);
Table2<int32_t> ReferenceBuf(25, 2);
Table2<double> BorderMarksBuf(2500, 10);
Table1<QImage> RefCorrPict(kLastCorrArea);
Table1<std::shared_ptr<Area>> RefCorrArea(kLastCorrArea);
Table1<std::shared_ptr<Area>> TestCorrArea(kLastCorrArea);
Table1<int32_t> CorrW(kLastCorrArea);
Table1<int32_t> CorrH(kLastCorrArea);
Table2<int32_t> DotList(50, 2);
Table1<int32_t> ChainBuf(50);
Table1<int32_t> SyncBuffer(kLastFrame);
Table1<bool> HiddenDots(kLastDot);
Table2<int32_t> SyncMarksBuf(1000, 10);

void ForgetSyncData()
{
    SyncBuffer.clearAll();
    SyncData = false;
    SyncMarksBuf.clearAll();
    NumberOfSyncMarks = 0;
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
    // Calibration and scale
    Zoom = 1.0;
    ZoomStep = 0.25;
    CalibPixels = 0;
    CalibMillimeters = 0.0;
    Calibrated = false;
    CalibHorizontal = true;
    OrgXCalib = 20;
    OrgYCalib = 20;

    // Movie facts
    MovieAvailable = false;
    SetFrameRate(25.0);  // newFPS 25, IFI 0.04

    // Frame range and stepping
    NrTrackedFrames = 0;
    FrameNr = static_cast<float>(1);
    FrameStep = 25.0f;

    // Tracking settings
    TrackMode = 0;
    DotType = 1;
    BorderType = 1;
    ScanBorderType = 1;
    SearchSizeDot = 15;
    NrBorderSteps = 30;
    NrScanPixels = 1;
    HistoMode = 1;
    LedThreshold = 90;
    MaxNrDots = 250;
    MaxCorrAreas = 5;
    CorrShiftSize = 9;
    TrackSize = 30;

    // Frame view
    HorizFlipType = 1;
    FlipFrameHeight = 50;
    OrientationDir = 0;

    // Overlays
    ShowSelectedPicture = false;
    PlotBorderArrows = true;
    PlotDotNumber = true;
    DotMarkerColor = RGB(255, 0, 0);
    BorderMarkerColor = RGB(255, 0, 0);
    TrackingDotThickness = 2;
    TrackingBorderThickness = 5;

    // Traces windows
    DotPlotMode = 1;
    BorderPlotMode = 1;
    PlotDotHeader = true;
    PlotBorderHeader = true;
    PlotAmplitude = true;
    DrawBaseLine = false;
    PlotOval = false;
    PlotBorderOval = false;
    OvalSize = 3;
    BorOvalSize = 3;
    DotAmplf = 1.0;
    BorderAmplF = 1.0;
    LedAmplf = 0.02;
    skipDot = true;
    NumberHiddenDots = 0;

    // Lists, windows, files, data availability
    DotListAvailable = false;
    MainWindowVisible = true;
    DotFileFormat = 1;
    BorFileFormat = 1;
    SyncFileFormat = 1;
    DotDataAvailable = false;
    BorderDataAvailable = false;
    SyncData = false;

    // Without effect
    FirstFrameNr = 1;
    SearchSize = 10.0f;
    GhostBorderTrace = false;
    MovieDots = false;
    MovieLines = true;
    BorderMarksChanged = false;
    DotMarksChanged = false;
    DataChanged = false;
    DotsData = false;
    ReplayTrack = false;
    AlyDotMinVal = 3;
    BooleanFileSaveAsText = true;
    BooleanFileSaveAsJpeg = false;
    MaxReferenceTimes = 25;

    // Fresh rectangles; element 0 of the area tables stays empty.
    Modify1 = std::make_shared<Area>();
    for (iArea = 1; iArea <= kLastCorrArea; ++iArea) {
        RefCorrArea.set(iArea, std::make_shared<Area>());
        TestCorrArea.set(iArea, std::make_shared<Area>());
    }
    LedArea = std::make_shared<Area>();

    // Only the red colour items: "Main Window" and "Plot Border Arrows" stay
    // unchecked although their flags start true.
    if (MenuCheckHook) {
        MenuCheckHook(QStringLiteral("DotColorRed"), true);
        MenuCheckHook(QStringLiteral("BordercolorRed"), true);
    }

    CurrentDate = QDateTime::currentDateTime();
}

} // namespace Init
