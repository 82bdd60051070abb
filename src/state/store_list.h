// The shared store, declared once. Each line is one global of namespace Init:
//
//   STORE_DEFAULT(type, Name, value)   InitTolvane() stores value (evaluated at each call)
//   STORE_KEPT(type, Name)             InitTolvane() leaves it as the program last set it
//   STORE_TABLE(type, Name, (bounds))  a table, made once at start-up, kept for good (the
//                                      frame tables are sized again to each video)
//
// Every global starts at the zero value of its type ({}: 0, false, empty, null, black)
// and every table empty. init.h expands this list into the declarations, init.cpp into
// the tables, InitTolvane() and ResetToZero(), and the store test into its iteration, so
// a new global is one line here and nothing else. No include guard: read once per
// expansion, with the three macros defined by the includer.
//
// Defaults are written out literally, not computed from other globals, so no global's
// value depends on the order in which they are set.

// --- Calibration and scale -------------------------------------------------------
STORE_DEFAULT(double, Zoom, 1.0)                // canvas pixels = frame pixels x Zoom
STORE_DEFAULT(double, ZoomStep, 0.25)           // step of the zoom commands and buttons
STORE_DEFAULT(int32_t, CalibPixels, 0)          // calibration length in canvas pixels
STORE_DEFAULT(double, CalibMillimeters, 0.0)    // the same length in millimetres
STORE_DEFAULT(bool, Calibrated, false)
STORE_KEPT(int32_t, CalibFrameSizeX)            // calibration picture size, picture pixels
STORE_KEPT(int32_t, CalibFrameSizeY)
STORE_DEFAULT(bool, CalibHorizontal, true)   // scale bar horizontal (else vertical)
STORE_DEFAULT(int32_t, OrgXCalib, 20)           // scale-bar origin, frame pixels
STORE_DEFAULT(int32_t, OrgYCalib, 20)

// --- Movie facts ---------------------------------------------------------------
STORE_KEPT(QString, MovieFileName)
STORE_DEFAULT(bool, MovieAvailable, false)
STORE_KEPT(bool, FrameAvailable)
STORE_KEPT(int32_t, FrameSizeX)
STORE_KEPT(int32_t, FrameSizeY)
STORE_KEPT(int32_t, TotalNrFrames)
// Frames per second for every frame <-> time conversion. Write it only through
// SetFrameRate(), which keeps IFI in step and refuses a rate that would divide by 0.
STORE_DEFAULT(double, newFPS, 25.0)
STORE_KEPT(double, MovieDuration)               // seconds
STORE_DEFAULT(double, IFI, 1.0 / 25.0)          // seconds between frames, always 1 / newFPS
STORE_KEPT(double, FPS)                         // never set; stays 0

// --- Frame range, current frame and stepping -----------------------------------
STORE_KEPT(int32_t, StartTrackNr)
STORE_KEPT(int32_t, StopTrackNr)                // inclusive
STORE_DEFAULT(int32_t, NrTrackedFrames, 0)      // last frame processed by a run
STORE_DEFAULT(float, FrameNr, 1.0f)
STORE_DEFAULT(float, FrameStep, 25.0f)          // frames moved by the step buttons
STORE_KEPT(double, FrameTime)                   // seconds of the frame shown
STORE_KEPT(int32_t, CurrFrameNr)                // frame under the pointer in the trace plots
STORE_KEPT(int32_t, SkipTrackNr)

// --- Tracking settings and counts ----------------------------------------------
STORE_DEFAULT(int32_t, TrackMode, 0)            // 0 none, 1 dots/areas, 2 borders, 3 marker, 4 marker distance
STORE_DEFAULT(int32_t, DotType, 1)              // 1 dots, 2 correlation areas
STORE_DEFAULT(int32_t, BorderType, 1)
STORE_DEFAULT(int32_t, ScanBorderType, 1)       // 1 straight, 2 two straight, 3 curved
STORE_DEFAULT(int32_t, SearchSizeDot, 15)       // side of the dot search square, canvas pixels
STORE_DEFAULT(int32_t, NrBorderSteps, 30)
STORE_DEFAULT(int32_t, NrScanPixels, 1)
STORE_DEFAULT(int32_t, HistoMode, 1)
STORE_KEPT(double, Histoscale)
STORE_DEFAULT(int32_t, LedThreshold, 90)        // grey level a lit marker pixel must exceed
STORE_DEFAULT(std::shared_ptr<Area>, LedArea, std::make_shared<Area>())  // light-marker rectangle, canvas pixels
STORE_DEFAULT(int32_t, MaxNrDots, 250)
STORE_KEPT(int32_t, NumberOfDots)
STORE_DEFAULT(int32_t, MaxCorrAreas, 5)
STORE_KEPT(int32_t, TotalNrCorrAreas)
STORE_DEFAULT(int32_t, CorrShiftSize, 9)
STORE_KEPT(QImage, TestCorrPict)
STORE_DEFAULT(int32_t, TrackSize, 30)

// --- Frame view: flips, origin, contrast and frame pictures ---------------------
STORE_DEFAULT(int32_t, HorizFlipType, 1)        // 1 full frame, 2 top part, 3 bottom part
STORE_DEFAULT(int32_t, FlipFrameHeight, 50)     // percent
STORE_KEPT(bool, FlipPictureHoriz)
STORE_KEPT(bool, FlipPictureVert)
STORE_DEFAULT(int32_t, OrientationDir, 0)       // 0 none, 1 horizontal, 2 vertical, 3 both
STORE_KEPT(QImage, FlippedPict)
STORE_KEPT(bool, AreaModified)                  // nothing sets it; the contrast stretch never runs
STORE_DEFAULT(std::shared_ptr<Area>, Modify1, std::make_shared<Area>())
STORE_KEPT(QImage, ModifiedPict)
STORE_KEPT(QImage, TrackingPicture)
STORE_KEPT(QImage, PlayBackPicture)
STORE_KEPT(QImage, DotPicture)
STORE_KEPT(int32_t, FrameOrgX)                  // canvas pixels
STORE_KEPT(int32_t, FrameOrgY)

// --- Selection rectangles (canvas pixels) ---------------------------------------
STORE_KEPT(int32_t, SelLeftX)                   // border selection
STORE_KEPT(int32_t, SelTopY)
STORE_KEPT(int32_t, SelRightX)
STORE_KEPT(int32_t, SelBotY)
STORE_KEPT(int32_t, LeftX)                      // histogram box
STORE_KEPT(int32_t, TopY)
STORE_KEPT(int32_t, RightX)
STORE_KEPT(int32_t, BotY)

// --- Overlay flags, colours and pen widths of the frame views -------------------
STORE_DEFAULT(bool, ShowSelectedPicture, false)
STORE_DEFAULT(bool, PlotBorderArrows, true)
STORE_DEFAULT(bool, PlotDotNumber, true)
STORE_DEFAULT(Color, DotMarkerColor, RGB(255, 0, 0))
STORE_DEFAULT(Color, BorderMarkerColor, RGB(255, 0, 0))
STORE_DEFAULT(int32_t, TrackingDotThickness, 2)
STORE_DEFAULT(int32_t, TrackingBorderThickness, 5)

// --- Settings of the dot and border traces windows ------------------------------
STORE_DEFAULT(int32_t, DotPlotMode, 1)          // 1 traces, 2 dot pattern
STORE_DEFAULT(int32_t, BorderPlotMode, 1)       // 1 traces, 2 grey-scale map
STORE_DEFAULT(bool, PlotDotHeader, true)
STORE_DEFAULT(bool, PlotBorderHeader, true)
STORE_DEFAULT(bool, PlotAmplitude, true)
STORE_DEFAULT(bool, DrawBaseLine, false)
STORE_DEFAULT(bool, PlotOval, false)
STORE_DEFAULT(bool, PlotBorderOval, false)
STORE_DEFAULT(int32_t, OvalSize, 3)
STORE_DEFAULT(int32_t, BorOvalSize, 3)
STORE_DEFAULT(double, DotAmplf, 1.0)
STORE_DEFAULT(double, BorderAmplF, 1.0)
STORE_DEFAULT(double, LedAmplf, 0.02)
STORE_DEFAULT(bool, skipDot, true)
STORE_KEPT(bool, PlotFrameBackGround)
STORE_KEPT(int32_t, DotTraceBeginFrame)
STORE_KEPT(int32_t, DotTraceWindowFrame)
STORE_KEPT(int32_t, DotTraceEndFrame)
STORE_KEPT(int32_t, BorderTraceBeginFrame)
STORE_KEPT(int32_t, BorderTraceWindowFrame)
STORE_DEFAULT(int32_t, NumberHiddenDots, 0)
STORE_DEFAULT(QDateTime, CurrentDate, QDateTime::currentDateTime())  // printed on plots

// --- Lists and mark counts --------------------------------------------------------
STORE_KEPT(int32_t, NrDotpairs)
STORE_DEFAULT(bool, DotListAvailable, false)
STORE_KEPT(QString, ChainName)
STORE_KEPT(bool, ChainListAvailable)
STORE_KEPT(int32_t, NumberOfDotMarks)           // rows in use in DotMarksBuf
STORE_KEPT(int32_t, NumberOfBorderMarks)
STORE_KEPT(int32_t, NumberOfSyncMarks)          // rows in use in SyncMarksBuf

// --- Window visibility flags (at most one secondary flag is true) -----------------
STORE_DEFAULT(bool, MainWindowVisible, true)
STORE_KEPT(bool, TrackingWindowVisible)
STORE_KEPT(bool, DotWindowVisible)
STORE_KEPT(bool, BorderWindowVisible)
STORE_KEPT(bool, PlayBackWindowVisible)

// --- Dialog numbers: the case a value dialog shows --------------------------------
STORE_KEPT(int32_t, MainDialogNr)
STORE_KEPT(int32_t, TrackDialogNr)
STORE_KEPT(int32_t, DialogNr)                   // dot traces window
STORE_KEPT(int32_t, BorderDialogNr)

// --- Export and print state ---------------------------------------------------------
STORE_KEPT(bool, SaveAsJpeg)                    // true only while "Save as Jpeg" runs
STORE_KEPT(QImage, SaveJPEG)
STORE_KEPT(bool, Print)                         // true only while a Print command runs
STORE_KEPT(std::shared_ptr<PrinterSetup>, PrinterOptions)  // nullptr until the first page setup
STORE_KEPT(QString, PageSettings)

// --- File names and format numbers of the tracked-data files -----------------------
STORE_KEPT(QString, TrackedFileName)
STORE_KEPT(QString, DotFileName)
STORE_KEPT(QString, BorderFileName)
STORE_KEPT(QString, SyncFileName)
// The dot (or area) file and the border file as last saved or read, bare names: what the
// windows show. The names above are what a save proposes and a file's header holds.
STORE_KEPT(QString, DotFileNameOnDisk)
STORE_KEPT(QString, BorderFileNameOnDisk)
STORE_DEFAULT(int32_t, DotFileFormat, 1)
STORE_DEFAULT(int32_t, BorFileFormat, 1)
STORE_DEFAULT(int32_t, SyncFileFormat, 1)

// --- Availability of tracked data ---------------------------------------------------
STORE_DEFAULT(bool, DotDataAvailable, false)
STORE_DEFAULT(bool, BorderDataAvailable, false)
STORE_DEFAULT(bool, SyncData, false)
// Whether runs keep the refined values (state/refined.h) for a table to publish: the window
// keeps them, as its Export Table may come at any time; `tolvane track` only for a table.
STORE_DEFAULT(bool, KeepRefined, true)
STORE_KEPT(RecordingFit, SyncFit)                // the marker's flashes lined up with a recording

// --- Without effect: nothing in the program depends on these ------------------------
STORE_DEFAULT(int32_t, FirstFrameNr, 1)
STORE_DEFAULT(float, SearchSize, 10.0f)
STORE_DEFAULT(bool, GhostBorderTrace, false)
STORE_DEFAULT(bool, MovieDots, false)
STORE_DEFAULT(bool, MovieLines, true)
STORE_DEFAULT(bool, BorderMarksChanged, false)
STORE_DEFAULT(bool, DotMarksChanged, false)
STORE_DEFAULT(bool, DataChanged, false)
STORE_DEFAULT(bool, DotsData, false)
STORE_DEFAULT(bool, ReplayTrack, false)
STORE_KEPT(bool, AutoTrack)
STORE_DEFAULT(int32_t, AlyDotMinVal, 3)
STORE_DEFAULT(bool, BooleanFileSaveAsText, true)
STORE_DEFAULT(bool, BooleanFileSaveAsJpeg, false)
STORE_DEFAULT(int32_t, MaxReferenceTimes, 25)
STORE_KEPT(int32_t, ReferenceTrackNr)
STORE_KEPT(int32_t, RangeBorderTrace)
STORE_KEPT(Color, TrackingMarkerColor)
STORE_DEFAULT(int32_t, iArea, 6)                // the initialiser's loop counter, past area 5
// --- Tables ---------------------------------------------------------------------------
// Bounds are inclusive and every dimension counts from 0; see tables.h for the checked
// access. Frames run 0..LastFrame() (sized to the video by SizeFrameTables), dots
// 0..kLastDot, scan steps 0..kLastBorderStep. The frame tables take memory for a dot, a
// scan line or the marker only once it is written.
STORE_TABLE(Table3<int32_t>, BorderBuf, (kLastBorderStep, kLastFrameAtStart, 3, TableRows::OnFirstWrite))  // (step, frame, component 0..3)
STORE_TABLE(Table1<int32_t>, HistoBuf, (257))                  // (grey level 0..100; up to 257)
// Dots run to kLastDot, not 50: the dot limit is 250 and the dot window plots 250
// traces, so a 51st dot must have somewhere to go.
STORE_TABLE(Table2<int32_t>, BufDotX, (kLastDot, kLastFrameAtStart, TableRows::OnFirstWrite))  // (dot, frame); 0 = no position
STORE_TABLE(Table2<int32_t>, BufDotY, (kLastDot, kLastFrameAtStart, TableRows::OnFirstWrite))  // (dot, frame)
// Refined values finer than a pixel beside the whole-pixel ones, with the whole values they
// were found with (state/refined.h writes and reads them; they hold only while those still
// stand, and take memory only while KeepRefined asks for them).
STORE_TABLE(Table3<float>, RefinedDot, (kLastDot, kLastFrameAtStart, 5, TableRows::OnFirstWrite))  // (dot or area, frame, component)
STORE_TABLE(Table3<int16_t>, RefinedBorder, (kLastBorderStep, kLastFrameAtStart, 5, TableRows::OnFirstWrite))  // (step, frame, 3 per side)
STORE_TABLE(Table2<double>, DotMarksBuf, (2500, 10))           // (row 1..2500, MarkRow column)
STORE_TABLE(Table2<int32_t>, ReferenceBuf, (25, 2))            // (0..25, 0..2), unused
STORE_TABLE(Table2<double>, BorderMarksBuf, (2500, 10))        // (row 1..2500, MarkRow column)
STORE_TABLE(Table1<QImage>, RefCorrPict, (kLastCorrArea))      // (area 1..5) reference picture
STORE_TABLE(Table1<std::shared_ptr<Area>>, RefCorrArea, (kLastCorrArea))   // (area 1..5) as drawn, normalised
STORE_TABLE(Table1<std::shared_ptr<Area>>, TestCorrArea, (kLastCorrArea))  // (area 1..5)
STORE_TABLE(Table1<int32_t>, CorrW, (kLastCorrArea))           // (area 1..5) width, canvas pixels
STORE_TABLE(Table1<int32_t>, CorrH, (kLastCorrArea))           // (area 1..5) height, canvas pixels
STORE_TABLE(Table2<int32_t>, DotList, (50, 2))                 // (pair 1..50, 1..2) dot numbers
STORE_TABLE(Table1<int32_t>, ChainBuf, (50))                   // (0) link count, (1..) dot numbers
STORE_TABLE(Table1<int32_t>, SyncBuffer, (kLastFrameAtStart, TableRows::OnFirstWrite))  // (frame) lit marker pixels
STORE_TABLE(Table1<bool>, HiddenDots, (kLastDot))              // (dot trace)
STORE_TABLE(Table2<int32_t>, SyncMarksBuf, (1000, 10))         // (row 1..1000, MarkRow column 1..5)
