#pragma once
// The tracking window: the frame view, its controls and tracking modes, the gestures on
// the frame and the tracking run. The analyses themselves live in src/analysis and work
// on the TrackingState this window holds; the methods here read controls, call them
// and write controls.
#include "datafiles/setupfile.h"
#include "analysis/tracking_state.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/singleton.h"
#include "tracking/frame_view_controls.h"
#include "tracking/run_handover.h"
#include "run/run_session.h"

#include <QString>

#include <functional>
#include <vector>

namespace DataFiles {
struct NotFound;
}
class QProgressBar;

// The one instance, TrackingWindow::instance(), is made hidden on first use with its open
// handler run once.
class TrackingWindow : public Form,
                       public SingleInstance<TrackingWindow>,
                       public FrameViewControls<TrackingWindow> {
    Q_OBJECT
    friend SingleInstance<TrackingWindow>;
    // Reaches the watch on a run below, which no part of the program sets.
    friend struct TrackingWindowPeer;

public:

    // The analyses' working state of this window: what the adapters of the store and the
    // searches read and write besides the store.
    TrackingState& state() { return m_state; }
    const TrackingState& state() const { return m_state; }
    // Where the frame view controls find the frame, the pointer and the shift mode.
    TrackingState& frameState() { return m_state; }

    Canvas* trackingCanvas() const;
    Canvas* histoCanvas() const;

    // Event handlers of the controls (the zoom, flip and shift handlers are
    // FrameViewControls')
    void CheckMarker_Action();
    void PushIncHisto_Action();
    bool HistoCanvas_MouseDown(int x, int y);
    void HistoCanvas_Paint(Graphics& g);
    void PushDecHisto_Action();
    void TabPanel1_Change();
    void PushDeletAllDots_Action();
    void PushButtonTestBorder_Action();
    void PopupBorderType_Change();
    // What choosing the store's scan type starts, besides what the controls show: the
    // curve's direction and node insertion.
    void ChooseScanType();
    void PushNrBorderSteps_Action();
    void PushSearchSize_Action();
    void PopupMenu1_Change();
    void PushLightToDark_Action();
    void PushNrScanDots_Action();
    void PushUporDown_Action();
    void PopupSyncType_Change();
    void EditHandleLength_SelChange();
    void CheckInsertNewNode_Action();
    void EditLEDtreshold_SelChange();
    void PushGo_Action();
    void EditTrackStartNr_SelChange();
    void EditTrackStopNr_SelChange();
    void Placard1_Open();
    void PushButFrameBackward_Action();
    void PushButton2_Action();
    void PushButFrameForward_Action();
    void PushButton1_Action();
    void StepLabel_SelChange();
    void PushButton8_Action();
    void PushButton9_Action();
    void PushPlay_Action();
    void PushPlayFast_Action();
    void PushtoEnd_Action();
    void PushPlayBack_Action();
    void PushPlayBackFast_Action();
    void PushtoBeg_Action();
    void EditPlayStep_Open();
    void EditPlayStep_SelChange();
    void CheckSaveReport_Action();
    void TrackingCanvas_MouseUp(int x, int y);
    void TrackingCanvas_MouseDrag(int x, int y);
    void TrackingCanvas_MouseMove(int x, int y);
    bool TrackingCanvas_MouseDown(int x, int y);
    void TrackingCanvas_Paint(Graphics& g);

    // Window events
    bool Event_KeyDown(const QString& key);
    void Event_Open();
    void Event_MouseEnter();

    // Frame view, modes, settings (window core)
    void UpdateFrame();
    // UpdateFrame, then TrackingCanvasRefresh: the frame is drawn once, by the repaint,
    // rather than by UpdateFrame and again over it.
    void UpdateAndRefreshFrame();
    void ReDrawTrackingCanvas();
    void UpdateInfoBar();
    void DrawCalibScale();
    void InitTrackingWindow();
    // After File > Open Video: the start frame shown, the step field from
    // the new rate, and the new video's frame drawn.
    void ShowOpenedVideo();
    // File > New: every item placed and every value tracked, marked or read goes, as if the
    // open video had just been opened; the settings stay.
    void StartAnew();
    // Every setting control shows the value in force in the store (range, flips, marker
    // threshold, search sizes, border settings, the frame number): after a set-up, a file
    // read or a new video put values there that no control was used for.
    void ShowSettingsInForce();
    // Go! becomes ready (ReadyGo and the button) as soon as the current mode has something
    // to track: a dot, an area, a border selection or curve, a light-marker rectangle.
    void UpdateGoButton();
    void HandleMessages(int32_t n);

    // Window core helpers
    // Refreshes the whole window with erasing: the frame canvas and the histogram are
    // repainted into their images before this returns.
    void RefreshWindow();
    // What a scan of a curved border on the event thread does once it has counted a scan
    // line into the histogram: fit the histogram and draw it (a run on its worker fits it
    // without drawing: runCurveHooks).
    void HistogramCounted();
    // Sets the text of the menu item of that name, if the menu bar has one.
    static void SetMenuItemText(const QString& itemName, const QString& text);
    QString editText(const QString& controlName) const;
    void showControl(const QString& controlName, bool visible);

    // How the frames of the last run were taken: whole, or only where its searches read.
    using RunFrames = TrackingRun::RunFrames;
    const RunFrames& runFrames() const { return m_run.runFrames(); }

    // The picture of the frame the window names (CurrFrameNr), which its searches read:
    // fetched again first when the frame number, the video or the picture drawn changed
    // under the window (another window, a movie written, a file read). Without a video,
    // the picture drawn is the frame.
    const QImage& framePicture();
    void EnsureOwnFrame();
    // The run session: the frame the window holds and the gestures on it.
    TrackingRun::Session& run() { return m_run; }

    // Canvas painting, histogram, dots, run
    void DrawHistogram();
    void FindDot();
    void PlotDots();
    void DeleteDot();
    void CalcHistoGram(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void HandleHistogram();
    void SelectArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // The selection copy of a curve's scan line: made and shown like SelectArea's, but
    // without its refresh of the window, which would draw the curve again in the middle
    // of the drawing that asked for the copy.
    void SelectAreaInDrawing(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void SaveCoordinates();
    void SwitchCoordinates();
    void SwitchSelCoordinates();
    void TrackingCanvasRefresh();
    void PlotMarkCursor(int32_t x, int32_t y, int32_t mode);
    void CalcMaxHistoVal();

    // Areas and the light marker
    void PlotCorrAreas();
    void PlotLedArea();
    void DeleteArea();
    void PlotSelectedCorrAreas();

    // Borders, straight and curved
    void TestScanBorders();
    void PlotSelectedArea();
    void CleanBuffers();
    void PlotArrowWings(const QString& direction, int32_t y);
    void ChangeLightToDark();
    void ChangeUpOrDown();
    void ScanSingleBorder(int32_t firstRow, int32_t lastRow, int32_t component, int32_t direction, bool store);
    void PlotScanBorder();
    // Draws the curve and scans its lines on the frame shown; with store, what the lines
    // find becomes the tracked data of that frame (an edit of the curve, a run).
    void PlotBezierMain(bool store = false);
    void PlotBezierMainOn(Graphics& g, bool store = false);
    void PlotBezierCurve();
    void DrawHandles(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void CalcAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DeleteNode();
    void InsertNewNodeAt();  // the operation "InsertNewNode" (the field of that name is the flag)
    void LockUnlockNode();
    void FindHistoPixels(int32_t side, int32_t xc, int32_t yc, int32_t xe, int32_t ye);
    void CalcBufLine(int32_t x1, int32_t x2, int32_t y1, int32_t y2);  // both x first
    static int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
    static int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
    void ScanSingleCurvedBorderV2(int32_t side, int32_t n, int32_t direction, bool store);

    // Tracked-data files
    void SaveTrackedData2();
    // Saves the data of `kind` as File > Save tracked data saves the mode's kind: the
    // save dialog, then the file whole. False when the user cancelled or it was refused.
    bool SaveTrackedKind(DataFiles::Kind kind);
    // File > Open Marker file...: a marker (.led) file read as the other data files are.
    void OpenMarker2();
    // File > Save Set-up...: every item of every mode with the settings around them, in
    // one set-up file (datafiles/setupfile.h), for this video or others of the scene.
    bool SaveSetup();  // false: not saved
    // File > Open Set-up...: a set-up file re-created on the open video.
    void OpenSetup();
    // A set-up (named `name` in messages) re-created on the open video, as Open Set-up does
    // with the one it read. False, with the reason told and nothing changed, when it cannot be.
    bool PlaceSetup(const SetupFile::Setup& setup, const QString& name);
    // The set-up the window holds: the items in frame coordinates, each area with the
    // frame of its reference picture, the dots where they lie on the start frame.
    SetupFile::Setup CurrentSetup() const;
    void OpenBorder2();
    void OpenDot2();
    void OpenArea2();
    // The binary form of dot, area and border data (no menu reaches these yet)
    void SaveTrackedData();
    void OpenDot();
    void OpenBorder();
    // Plain text exports of dot and border data, and a one-line test file (no menu
    // reaches these yet)
    void SaveAsText();
    void SaveDotsAsText();
    void SaveBorderAsText();
    void testSave();

protected:
    TrackingWindow();
    ~TrackingWindow() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;

private:
    // What watches a run (a test): no part of the program sets it.
    struct RunWatch {
        // Called on the run's thread after each frame (a watcher may hold the run there
        // until it has seen what it waits for).
        std::function<void(int32_t frame)> frameDone;
        // Every frame is drawn and handed over, and the run waits until the window has
        // shown it, on the screen or hidden.
        bool everyFrame = false;
        // Called on the event thread once the window has shown a drawing handed over.
        std::function<void(const RunHandOver&)> shown;
    };
    RunWatch m_runWatch;
    // The marker threshold in force before the user began typing in its field.
    int32_t m_ledBeforeTyping = 90;
    TrackingState m_state;
    // The frame the window shows and its runs track (see run_session.h).
    TrackingRun::Session m_run{m_state};
    // What the window last put into Init::TrackingPicture, to see a change made under it.
    qint64 m_shownKey = 0;
    void showRunPicture();
    // The rest of UpdateFrame once the frame is fetched: drawn, captioned, its selection
    // copy shown.
    void ShowFetchedFrame();
    void ShowSelectionCopy();
    MovieReader* shownMovie() const;
    QSize workingCanvasSize() const;
    void CreateControls();
    void bindEvents();

    // The pointer moved with the button held since the last press.
    bool m_pressMoved = false;
    // The press or drag going on has changed the curve (a node inserted or moved).
    bool m_curveEdited = false;
    bool canvasOnScreen() const;
    // The captions of run frame f (its labels and state where the frame was fetched): a
    // run's last frame may not be one a drawing handed over showed.
    void ShowRunCaptions(int32_t f, bool fetched);
    // What the searches of the run just ended found nothing for, in the mode's data.
    DataFiles::NotFound notFoundOfRun() const;
    // The picture of CurrFrameNr as UpdateFrame takes it: whole.
    void fetchFrame();
    // A frame a run fetched only where its searches read, fetched again whole for whatever
    // shows it now.
    void TakeFrameWhole();
    // A full repaint of the canvas follows UpdateFrame (UpdateAndRefreshFrame).
    bool m_repaintFollows = false;
    // The message line says after its text when the frame shown decoded with damage, or
    // has no picture.
    void ShowFrameState();
    void ShowFrameState(bool damaged, bool missing);

    // Go! runs on a worker thread (tracking_handover.cpp) while the event loop stays free:
    // the run draws a frame when the window on the screen asks for one, at the screen's
    // pace, and hands it over without waiting; the window shows the latest and sets its
    // captions then. A hidden window asks for no drawing.
    TrackingRun::RunResult goOnWorker(MovieReader* movie);
    // The run's thread: the frame held with its overlays, as the canvas's paint draws them.
    struct RunPen {
        Color color;
        int width = 1;
        int height = 1;
    };
    // goOnWorker's stages: what the run takes of the widgets, the hooks its thread calls, a
    // frame's drawing handed over, and the run beside the event loop.
    struct WorkerRun;
    void readRunView(WorkerRun& r, MovieReader* movie);
    TrackingRun::RunHooks workerHooks(WorkerRun& r, const TrackingRun::Kinds& kinds);
    void handOverFrame(WorkerRun& r, int32_t f);
    TrackingRun::RunResult runBesideEvents(WorkerRun& r, const TrackingRun::Kinds& kinds,
                                           const TrackingRun::RunHooks& hooks);
    // `frameIn`: the canvas holds the frame already, as it fills the canvas.
    void drawRunFrame(QImage& canvas, Color background, const RunPen& pen, bool frameIn = false);
    // The event thread: a drawing handed over is shown with its captions.
    void showHandOver(const RunHandOver& h);
    // A picture handed over, shown on `canvas`: shared where the sizes match (the canvas
    // copies only if something draws on it meanwhile), else drawn at its corner.
    static void showHandedPicture(Canvas* canvas, const QImage& picture);
    // While a run goes on on its worker, the event thread reads nothing the run writes (the
    // store, the session, the state): the canvas shows only the drawings handed over, and
    // the program takes no input but the cancel gesture (Keys::InputHold).
    bool m_onWorker = false;
    QImage m_handedCanvas;  // the last drawing shown
    // A curved border on the worker (tracking_handover_curve.cpp): scanned on the session's
    // own surface with hooks that touch no widget; its drawing is the canvas's repaint of
    // the frame, with the histogram it counted and the scan-line count its button tells.
    static bool curvedRun();
    void curveOnWorker(TrackingRun::StepHooks& hooks);
    Borders::ScanHooks runCurveHooks();
    // The curve drawn as the canvas's paint draws it, on the run's frame.
    void drawRunCurve(Graphics& g);
    // What the last drawing of the curve left beside the frame, kept for the hand-over.
    void keepRunCurve();
    void handOverCurve(RunHandOver& h);
    void showHandedCurve(const RunHandOver& h);
    struct RunHistogram {
        bool shown = false;  // the window has a histogram canvas
        Graphics pen;        // its graphics' state at Go!
        QSize size;
        int height = 0;
    };
    RunHistogram m_runHistogram;
    struct RunCurveDrawn {
        int32_t handles = -1;
        QImage histogram;
        QImage selection;
        QSize selectionSize;
    };
    RunCurveDrawn m_runCurveDrawn;  // the run's thread: what the last drawing of the curve left
    // The areas' thumbnails on the worker (tracking_areas.cpp): the run's thread keeps the
    // pictures each area's search gives, the window shows them with the drawing handed
    // over and, after the run, those of the frame it ended on.
    void areasOnWorker(TrackingRun::StepHooks& hooks, const TrackingRun::Kinds& kinds);
    void areasFrameStarts();
    void handOverAreas(RunHandOver& h) const;
    void showHandedAreas(const RunHandOver& h);
    void showAreasOfRun();
    // The thumbnails of area i while frame `frame` is searched, as the search starts.
    void showAreaSearching(int32_t i, int32_t frame);
    bool m_runThumbnails = false;  // the run shows them (areas tracked, "Show selected area" on)
    int32_t m_runThumbFrame = 0;   // the run's thread: the frame they are of
    std::vector<RunAreaThumbnail> m_runThumbs;  // the run's thread, by area number
    std::vector<QImage> m_runHistograms;  // the run's thread: histogram pictures to draw into
};
