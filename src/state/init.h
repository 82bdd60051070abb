#pragma once
// The shared store: every setting, state flag, counter, file name, frame picture and
// the fixed tables of tracked data. Windows, dialogs and commands read and write the
// globals directly; the per-pixel and per-frame loops rely on that, so there are no
// accessors here.
//
// Every global starts at the zero value of its type (0, false, empty, null, black,
// nullptr). InitTolvane() stores the defaults; what it does not set keeps whatever
// the program last gave it.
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

// --- Calibration and scale -------------------------------------------------------
inline double Zoom = 0.0;              // canvas pixels = frame pixels x Zoom
inline double ZoomStep = 0.0;          // step of the zoom commands and buttons
inline int32_t CalibPixels = 0;        // calibration length in canvas pixels
inline double CalibMillimeters = 0.0;  // the same length in millimetres
inline bool Calibrated = false;
inline int32_t CalibFrameSizeX = 0;    // calibration picture size, picture pixels
inline int32_t CalibFrameSizeY = 0;
inline bool CalibHorizontal = false;   // scale bar horizontal (else vertical)
inline int32_t OrgXCalib = 0;          // scale-bar origin, frame pixels
inline int32_t OrgYCalib = 0;

// --- Movie facts ---------------------------------------------------------------
inline QString MovieFileName;
inline bool MovieAvailable = false;
inline bool FrameAvailable = false;
inline int32_t FrameSizeX = 0;
inline int32_t FrameSizeY = 0;
inline int32_t TotalNrFrames = 0;
// Frames per second for every frame <-> time conversion. Write it only through
// SetFrameRate(), which keeps IFI in step and refuses a rate that would divide by 0.
inline double newFPS = 0.0;
inline double MovieDuration = 0.0;     // seconds
inline double IFI = 0.0;               // seconds between frames, always 1 / newFPS
inline double FPS = 0.0;               // never set; stays 0

// --- Frame range, current frame and stepping -----------------------------------
inline int32_t StartTrackNr = 0;
inline int32_t StopTrackNr = 0;        // inclusive
inline int32_t NrTrackedFrames = 0;    // last frame processed by a run
inline float FrameNr = 0.0f;
inline float FrameStep = 0.0f;         // frames moved by the step buttons
inline double FrameTime = 0.0;         // seconds of the frame shown
inline int32_t CurrFrameNr = 0;        // frame under the pointer in the trace plots
inline int32_t SkipTrackNr = 0;

// --- Tracking settings and counts ----------------------------------------------
inline int32_t TrackMode = 0;          // 0 none, 1 dots/areas, 2 borders, 3 marker, 4 marker distance
inline int32_t DotType = 0;            // 1 dots, 2 correlation areas
inline int32_t BorderType = 0;
inline int32_t ScanBorderType = 0;     // 1 straight, 2 two straight, 3 curved
inline int32_t SearchSizeDot = 0;      // side of the dot search square, canvas pixels
inline int32_t NrBorderSteps = 0;
inline int32_t NrScanPixels = 0;
inline int32_t HistoMode = 0;
inline double Histoscale = 0.0;
inline int32_t LedThreshold = 0;       // grey level a lit marker pixel must exceed
inline std::shared_ptr<Area> LedArea;  // light-marker rectangle, canvas pixels
inline int32_t MaxNrDots = 0;
inline int32_t NumberOfDots = 0;
inline int32_t MaxCorrAreas = 0;
inline int32_t TotalNrCorrAreas = 0;
inline int32_t CorrShiftSize = 0;
inline QImage TestCorrPict;
inline int32_t TrackSize = 0;

// --- Frame view: flips, origin, contrast and frame pictures ---------------------
inline int32_t HorizFlipType = 0;      // 1 full frame, 2 top part, 3 bottom part
inline int32_t FlipFrameHeight = 0;    // percent
inline bool FlipPictureHoriz = false;
inline bool FlipPictureVert = false;
inline int32_t OrientationDir = 0;     // 0 none, 1 horizontal, 2 vertical, 3 both
inline QImage FlippedPict;
inline bool AreaModified = false;      // nothing sets it; the contrast stretch never runs
inline std::shared_ptr<Area> Modify1;
inline QImage ModifiedPict;
inline QImage TrackingPicture;
inline QImage PlayBackPicture;
inline QImage DotPicture;
inline int32_t FrameOrgX = 0;          // canvas pixels
inline int32_t FrameOrgY = 0;

// --- Selection rectangles (canvas pixels) ---------------------------------------
inline int32_t SelLeftX = 0;           // border selection
inline int32_t SelTopY = 0;
inline int32_t SelRightX = 0;
inline int32_t SelBotY = 0;
inline int32_t LeftX = 0;              // histogram box
inline int32_t TopY = 0;
inline int32_t RightX = 0;
inline int32_t BotY = 0;

// --- Overlay flags, colours and pen widths of the frame views -------------------
inline bool ShowSelectedPicture = false;
inline bool PlotBorderArrows = false;
inline bool PlotDotNumber = false;
inline Color DotMarkerColor;
inline Color BorderMarkerColor;
inline int32_t TrackingDotThickness = 0;
inline int32_t TrackingBorderThickness = 0;

// --- Settings of the dot and border traces windows ------------------------------
inline int32_t DotPlotMode = 0;        // 1 traces, 2 dot pattern
inline int32_t BorderPlotMode = 0;     // 1 traces, 2 grey-scale map
inline bool PlotDotHeader = false;
inline bool PlotBorderHeader = false;
inline bool PlotAmplitude = false;
inline bool DrawBaseLine = false;
inline bool PlotOval = false;
inline bool PlotBorderOval = false;
inline int32_t OvalSize = 0;
inline int32_t BorOvalSize = 0;
inline double DotAmplf = 0.0;
inline double BorderAmplF = 0.0;
inline double LedAmplf = 0.0;
inline bool skipDot = false;
inline bool PlotFrameBackGround = false;
inline int32_t DotTraceBeginFrame = 0;
inline int32_t DotTraceWindowFrame = 0;
inline int32_t DotTraceEndFrame = 0;
inline int32_t BorderTraceBeginFrame = 0;
inline int32_t BorderTraceWindowFrame = 0;
inline int32_t NumberHiddenDots = 0;
inline QDateTime CurrentDate;          // taken by the initialiser; printed on plots
inline constexpr double Pi = 3.141592653589793;

// --- Lists and mark counts --------------------------------------------------------
inline int32_t NrDotpairs = 0;
inline bool DotListAvailable = false;
inline QString ChainName;
inline bool ChainListAvailable = false;
inline int32_t NumberOfDotMarks = 0;   // rows in use in DotMarksBuf
inline int32_t NumberOfBorderMarks = 0;
inline int32_t NumberOfSyncMarks = 0;  // rows in use in SyncMarksBuf

// --- Window visibility flags (at most one secondary flag is true) -----------------
inline bool MainWindowVisible = false;
inline bool TrackingWindowVisible = false;
inline bool DotWindowVisible = false;
inline bool BorderWindowVisible = false;
inline bool PlayBackWindowVisible = false;

// --- Dialog numbers: the case a value dialog shows --------------------------------
inline int32_t MainDialogNr = 0;
inline int32_t TrackDialogNr = 0;
inline int32_t DialogNr = 0;           // dot traces window
inline int32_t BorderDialogNr = 0;

// --- Export and print state ---------------------------------------------------------
inline bool SaveAsJpeg = false;        // true only while "Save as Jpeg" runs
inline QImage SaveJPEG;
inline bool Print = false;             // true only while a Print command runs
inline std::shared_ptr<PrinterSetup> PrinterOptions;  // nullptr until the first page setup
inline QString PageSettings;

// --- File names and format numbers of the tracked-data files -----------------------
inline QString TrackedFileName;
inline QString DotFileName;
inline QString BorderFileName;
inline QString SyncFileName;
// The bare names of the dot (or area) and border files as they were last saved or read:
// what titles and print headers name. The names above are those a file carries inside
// (proposed from the video's), which a user may have saved under another.
inline QString LastDotFileName;
inline QString LastBorderFileName;
inline int32_t DotFileFormat = 0;
inline int32_t BorFileFormat = 0;
inline int32_t SyncFileFormat = 0;

// --- Availability of tracked data ---------------------------------------------------
inline bool DotDataAvailable = false;
inline bool BorderDataAvailable = false;
inline bool SyncData = false;

// --- Without effect: nothing in the program depends on these ------------------------
inline int32_t FirstFrameNr = 0;
inline float SearchSize = 0.0f;
inline bool GhostBorderTrace = false;
inline bool MovieDots = false;
inline bool MovieLines = false;
inline bool BorderMarksChanged = false;
inline bool DotMarksChanged = false;
inline bool DataChanged = false;
inline bool DotsData = false;
inline bool ReplayTrack = false;
inline bool AutoTrack = false;
inline int32_t AlyDotMinVal = 0;
inline bool BooleanFileSaveAsText = false;
inline bool BooleanFileSaveAsJpeg = false;
inline int32_t MaxReferenceTimes = 0;
inline int32_t ReferenceTrackNr = 0;
inline int32_t RangeBorderTrace = 0;
inline Color TrackingMarkerColor;
inline int32_t iArea = 0;              // loop counter of the initialiser

// --- Fixed tables, made once at program start -----------------------------------------
// Bounds are inclusive and every dimension counts from 0; see tables.h for the
// checked access. Frames run 0..9002, dots 0..250, scan steps 0..720.
inline constexpr int32_t kLastFrame = 9002;
inline constexpr int32_t kLastDot = 250;
inline constexpr int32_t kLastBorderStep = 720;
inline constexpr int32_t kLastCorrArea = 5;

extern Table3<int32_t> BorderBuf;      // (step, frame, component 0..3)
extern Table1<int32_t> HistoBuf;       // (grey level 0..100; up to 257)
extern Table2<int32_t> BufDotX;        // (dot, frame); 0 = no position
extern Table2<int32_t> BufDotY;        // (dot, frame)
extern Table2<double> DotMarksBuf;     // (row 1..2500, MarkRow column)
extern Table2<int32_t> ReferenceBuf;   // (0..25, 0..2), unused
extern Table2<double> BorderMarksBuf;  // (row 1..2500, MarkRow column)
extern Table1<QImage> RefCorrPict;     // (area 1..5) reference picture
extern Table1<std::shared_ptr<Area>> RefCorrArea;   // (area 1..5) as drawn, normalised
extern Table1<std::shared_ptr<Area>> TestCorrArea;  // (area 1..5)
extern Table1<int32_t> CorrW;          // (area 1..5) width, canvas pixels
extern Table1<int32_t> CorrH;          // (area 1..5) height, canvas pixels
extern Table2<int32_t> DotList;        // (pair 1..50, 1..2) dot numbers
extern Table1<int32_t> ChainBuf;       // (0) link count, (1..) dot numbers
extern Table1<int32_t> SyncBuffer;     // (frame) lit marker pixels
extern Table1<bool> HiddenDots;        // (dot trace)
extern Table2<int32_t> SyncMarksBuf;   // (row 1..1000, MarkRow column 1..5)

// --- Initialiser -----------------------------------------------------------------------
// Set by the application shell so that the store needs no widget: puts or clears the
// check mark of the menu item with that name.
inline std::function<void(const QString& itemName, bool checked)> MenuCheckHook;

// Stores the defaults: the plain values, new Area objects for Modify1, areas 1..5 of
// RefCorrArea and TestCorrArea and LedArea, the check marks of the red colour items
// and the current date. Counts, movie facts, file names, pictures and the tables are
// left as they are.
void InitTolvane();

// The one writer of newFPS: also sets IFI = 1 / fps so that trace times match the
// movie. A rate that is not finite or not above 0 is refused (returns false) and
// changes nothing.
bool SetFrameRate(double fps);

} // namespace Init
