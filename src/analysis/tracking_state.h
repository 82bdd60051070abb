#pragma once
// The tracking window's working state: everything the frame analyses read and write
// besides the shared store. The window owns one; tests make their own and drive the
// analyses without any widget.
#include "analysis/areas_scratch.h"
#include "analysis/dots.h"
#include "analysis/refine_scratch.h"
#include "platform/color.h"
#include "platform/graphics.h"
#include "state/records.h"
#include "state/tables.h"

#include <QImage>
#include <QPoint>
#include <array>
#include <memory>
#include <vector>

namespace Bezier {
struct CurveGeometry;
}

struct TrackingState {
    TrackingState() = default;
    TrackingState(const TrackingState&) = delete;
    TrackingState& operator=(const TrackingState&) = delete;

    // Display and frame
    int32_t CurrFrameNr = 0;
    bool ShiftFrame = false;
    int32_t previousX = 0, previousY = 0;
    bool CreateMovie = false;
    QImage MoviePicture;

    // Pointer and selection
    int32_t Cx = 0, Cy = 0;
    std::shared_ptr<PointClass> FirstClick, LastClick;
    bool ReadyGo = false;
    bool Selecting = false;
    int32_t SelW = 0, SelH = 0;
    QImage SelectedPicture;
    Graphics S;  // on SelectedPicture, taken before each scan
    bool StartClick = false, StopClick = false;

    // Histogram
    int32_t ThresholdScan = 0;
    Graphics* h = nullptr;  // the histogram canvas's graphics
    int32_t MaxHistoVal = 0;
    Table1<int32_t> LineBuf{2000};
    int32_t nBuf = 0;
    Table3<int32_t> TrackBorder{500, 2, 2};

    // Areas (block matching)
    int32_t CurrArea = 0;
    int32_t SelArea = 0;
    int32_t ShiftSize = 0, HalfShiftSize = 0;
    Table2<int32_t> AbsSumDiff{21, 21};
    int32_t CorrMinX = 0, CorrMinY = 0;
    int32_t NewOx1 = 0, NewOy1 = 0;

    // Straight borders (polarity and direction serve curved borders too)
    double BorderStepSize = 0;
    int32_t UpOrDown = 0;
    bool LightToDark = false;
    int32_t BorderScanShape = 0;

    // Curved borders
    Table2<int32_t> Coord{20, 7};
    int32_t NrCoord = 0;
    int32_t CurrNode = 0;
    int32_t CurrHandle = 0;
    bool Draghandle = false;
    int32_t CurrOffsetX = 0, CurrOffsetY = 0;
    int32_t CoordTolerance = 0;
    bool HandlesVisible = false;
    bool InsertNewNode = false;
    int32_t LengthHandleCurvedBorder = 0;
    double NewAngle = 0;
    double Pi = 0;
    Color BezierColor;
    int32_t HandleNr = 0;
    Table2<int32_t> XLineBuf{1000, 3};
    Table2<int32_t> XHistoBufA{1000, 3};
    Table2<int32_t> XHistoBufB{1000, 3};
    std::vector<QPoint> LinePoints;  // the points of the line CalcBufLine rasterises
    bool PlotDetectCurvedBorders = false;
    int32_t BezLength = 0;

    // Light marker
    bool StartLedClick = false;
    int32_t SyncType = 0;
    int32_t NumberOfSyncMarks = 0;

    // Distance marker
    bool MarkerTracking = false;
    int32_t PositionMark = 0;
    int32_t MarkX = 0, MarkY = 0, Mark2X = 0, Mark2Y = 0;

    // Run, replay and report
    int32_t PlayFrameStep = 0;
    bool SaveReport = false;
    Table2<int32_t> HitList{9, 9};
    bool FirstCorrLoop = false, SaveLog = false;

    // Contrast stretch (only while the store's AreaModified is set, which nothing does)
    int32_t MinC = 0, MaxC = 0;

    // Not declared: fields no operation reads or writes (oldx, oldy, offsetx, offsety,
    // CurrP, CurvedHandles, HandleStep, BezierStepSize, idum, SelectedSpot,
    // SearchFirstPoint, SearchSecondPoint, ExpandHisto, Bdum, pT, HitBuffer), and the
    // report stream and file (LogOut, flog): the report box is never shown, so no report
    // is ever written.

    // Fields added for the analyses, one line each
    int32_t RunFirstFrame = 0;          // first frame of the tracking run going on (or last made)
    std::array<int32_t, 6> AreaRefFrame{};  // (area 1..5) the frame its reference picture was taken from
    Dots::RunDots DotRun;               // dots that run has lost, and its search scratch
    QImage FramePicture;                // the frame as drawn on the canvas, for the searches of a run
    std::shared_ptr<const Bezier::CurveGeometry> CurveGeometry;  // scan lines of the curve, kept while it stays
    Areas::SearchScratch AreaSearch;    // the areas' block matching: room and what it takes from the references
    Areas::RefineScratch AreaRefine;    // the areas' matches between pixels: room and reference gradients
    Bezier::RefineScratch CurveRefine;  // the curve's crossings between pixels: room
};
