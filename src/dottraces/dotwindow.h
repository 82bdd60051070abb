#pragma once
// The dot traces window: the tracked dot (or area) positions as traces against frame
// number (tab "traces": displacements of dots, distances of the pairs of the dot-pair list,
// lengths along the chain of the chain list), with marks, pointer read-outs, zoom and
// scroll, and the dots' paths over the video frame (tab "pattern").
//
// The numbers come from src/analysis/dot_traces.h; this class reads its controls and the
// store, calls those functions and draws through a PlotTarget on DotCanvas, so an export
// or a print redirects every plot routine to its own surface. The cursor, the bracket and
// the pattern's highlighted number are an overlay over the cached plot: a pointer move
// redraws only them.
#include "analysis/dot_traces.h"
#include "analysis/label_space.h"
#include "analysis/marker_band.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/singleton.h"
#include "state/init.h"
#include "state/tables.h"

#include <QImage>
#include <QString>
#include <cstdint>

// The one instance, DotWindow::instance(), is made hidden on first use with its open
// handler run once.
class DotWindow : public Form, public SingleInstance<DotWindow> {
    Q_OBJECT
    friend SingleInstance<DotWindow>;

public:

    // DotCanvas keeps this size: every plot is laid out on it, whatever it is drawn on.
    static constexpr int kCanvasW = 790;
    static constexpr int kCanvasH = 650;

    Canvas* dotCanvas() const;

    // --- Fields (public: the value dialog and the menu commands write some) ------------------
    int32_t OrgX = 0;            // left margin of the plot; the pattern's frame corner
    int32_t OrgY = 0;            // top margin
    int32_t TypeDotDist = 0;     // trace kind, DotTraces::Kind
    int32_t OldTraceNr = 0;      // selected row before the last pointer move
    int32_t StartTrace = 0;      // first row plotted and selectable
    int32_t StopTrace = 0;       // last row plotted and selectable
    int32_t Range = 0;           // number of rows
    int32_t dx = 0, dy = 0;      // pointer in stored-position coordinates (pattern tab)
    bool PlotMarks = false;
    bool PlotTimes = false;
    bool PlotFrameNrs = false;
    double TraceScaleX = 0;      // frames per canvas pixel at 100 %
    int32_t CanvasSizeX = 0;
    int32_t CurrDotX = 0, CurrDotY = 0;  // label of the dot under the pointer (pattern tab)
    int32_t CurrDotNr = 0;
    Table1<int32_t> SelectedDots{DotTraces::kLastRow};  // 1 = dot selected in the pattern tab
    int32_t CurrTraceNr = 0;     // selected row; 0 the LED row
    int32_t MouseX = 0, MouseY = 0;
    int32_t BegLocalFr = 0, EndLocalFr = 0;  // frames of the last fill
    // (row, sample): as many samples as the frame tables have frames, a row's memory taken
    // when it is filled.
    Table2<int32_t> BufTrace{DotTraces::kLastRow, Init::kLastFrameAtStart, TableRows::OnFirstWrite};
    int32_t BufSamples = 0;
    bool FindMax = false;
    bool FindMin = false;
    int32_t FindWin = 0;         // bracket of the search, frames
    double DotZoomX = 0;
    int32_t VisibleWidth = 0;
    int32_t OffsetX = 0;
    double DotZoomY = 0;
    int32_t VisibleHeight = 0;
    int32_t OffsetY = 0;
    double DotReferenceTime = 0; // seconds; 0 draws no reference line
    int32_t MaxAmpl = 0, MaxFrNr = 0, MinAmpl = 0, MinFrNr = 0;
    int32_t EndX = 0, EndY = 0;
    int32_t StickMark = 0;       // 1 marks at their amplitude, 2 on the base line
    bool AutoTrace = false;
    bool UserHeader = false;
    QString UserHeaderString;
    int32_t CanvasSizeY = 0;
    int32_t TraceScaleY = 0;
    double TraceAmpl = 0;        // amplitude under the pointer, pixels upwards
    QString DotListName;
    int32_t StopPatternFrameNr = 0;
    int32_t StartPatternFrameNr = 0;

    // --- Events and handlers -------------------------------------------------------------------
    bool DotCanvas_MouseDown(int32_t x, int32_t y);
    void DotCanvas_MouseMove(int32_t x, int32_t y);
    void DotCanvas_Paint(Graphics& g);
    void TabPanel1_Change();
    void CheckPlotFrames_Action();
    void CheckPlotTimes_Action();
    void CheckPlotMarks_Action();
    void CheckPlotHeader_Action();
    void CheckPlotAmplitude_Action();
    void CheckStickToBaseLine_Action();
    void CheckDrawBaseLine_Action();
    void PopupTracingMode_Change();
    void PushAmplf_Action();
    void CheckPlotCurrentFrame_Action();
    void PushHideTrace_Action();
    void PushUnhideAllTraces_Action();
    void PushButton4_Action();
    void RadioFindMax_Action();
    void RadioFindMin_Action();
    void PushWindowMinMax_Action();
    void RadioFindMax1_Action();
    void PushRef_Action();
    void EditPatternStopNr_SelChange();
    void EditPatternStartNr_SelChange();
    void CheckAutoTrace_Action();
    void HScroll_ValueChanged();
    void PushHZoomPlus_Action();
    void PushHZoomMin_Action();
    void PushZoomX_Action();
    void PushVZoomPlus_Action();
    void PushVZoomMin_Action();
    void PushZoomY_Action();
    void VScroll_ValueChanged();
    void PushIncAmplf_Action();
    void PushDecAmplf_Action();
    // The window's keys (D, H, K, Tab / Shift-Tab, arrows), by held key state. Returns false.
    bool Event_KeyDown(const QString& key);
    void Event_Open();

    // --- Plotting ---------------------------------------------------------------------------------
    // The traces tab, into the PlotTarget of DotCanvas: on the canvas (through its paint,
    // so the cached plot under the overlay stays current), or on whatever an export or a
    // print has redirected drawing to. Draws whatever tab is up and whether or not data exist.
    void PlotDotTracings();
    // The pattern tab, the same way.
    void PlotDotPatterns();
    // Replots the tab shown: traces for Init::DotPlotMode 1, patterns for 2.
    void UpdateDotWindow();
    void PlotOneDotTrace(Graphics& g, int32_t n, const QString& colour);
    void PlotXScale(Graphics& g);
    void PlotOneDotPattern(Graphics& g, int32_t n, Color c);
    void DrawCalibScale(Graphics& g);
    void PlotDotLedSignal(Graphics& g, const QString& colour);
    void PlotThisTrackMarks(Graphics& g, int32_t trace);
    void PlotMark(Graphics& g, int32_t x, int32_t y, int32_t frame, double amplitude, int32_t kind, Color colour);
    // The pointer figure (1 cross, 2 maximum bracket, 3 minimum bracket) at (x, y), drawn
    // over the cached plot.
    void PlotDotCursor(int32_t kind, int32_t x, int32_t y);

    // --- Values and geometry --------------------------------------------------------------------
    void CalcDotScales();
    int32_t CalcBaseY(int32_t n) const;
    // The frame under canvas x, one of the frames plotted; also stored into
    // Init::CurrFrameNr.
    int32_t CalcFrameNr(int32_t x);
    void CalcBegEndFrame();
    void FillAllDotTraces();
    void FillDotTrace(int32_t a, int32_t b, int32_t n);
    void FillRelativeChain(int32_t n);
    // The plot geometry as the fields hold it now.
    DotTraces::Geometry geometry() const;

    // --- Marks, rows, lists -------------------------------------------------------------------------
    void InsertMark(int32_t x, int32_t y);
    void FindMaxVal();
    void FindMinVal();
    void DeleteDotMark();
    void KillDotMarks();
    // Marks every dot mark deleted (one beep each) and empties the count.
    void KillAllDotMarks();
    void HideDotTrace();
    void SelTrace(int32_t step);
    // Ask for a list file and read it whole; a bad file is reported and changes nothing.
    void ReadDotList();
    void ReadChainList();

    void SetDotWindow();
    void DotScrollBars(bool visible);
    // New data, a new list or a new video: the frame ranges of a window made for another
    // video are taken again, and a shown window replots at once.
    void FollowData();
    // The pointer read-outs before the pointer is over the plot: the plot's first frame
    // and its time, the selected trace, no amplitude.
    void ShowReadOutAtRest();

protected:
    DotWindow();
    void keyPressEvent(QKeyEvent* e) override;
    // Shown again, the canvas shows the store as it is now.
    void showEvent(QShowEvent* e) override;

private:
    enum class Plot { None, Traces, Pattern };

    void CreateControls();
    void bindEvents();
    void drawTracings();
    void drawPatterns();
    // Runs the plot on the canvas through its paint, or draws it at once when drawing is
    // redirected or the canvas is already painting.
    void plotThrough(Plot plot);
    void drawOverlay(Graphics& g);
    // Where the label of row n stands on the traces page.
    QRect rowLabelBox(const Graphics& g, int32_t n) const;
    void refreshCanvas();
    void setCaption(const QString& control, const QString& text);
    void setLabel(const QString& control, const QString& text);
    void zoomStep(bool horizontal, bool in);
    // The frame picture behind the pattern: the tracking window's current frame as it shows
    // it; null when there is none.
    QImage patternPicture() const;
    // The marker-row copy of a dot mark (same kind, frame and amplitude) is deleted with it.
    void deleteMarkRow(int32_t m);
    // Highest dot number a list may name: the tracked dots or areas.
    int32_t trackedItems() const;
    // A video of another length than the one the window took its frame ranges from (at
    // opening, or when the window was made before any video) gives the plots its whole
    // length again, as the opening does.
    void followVideo();

    bool m_opening = false;
    int32_t m_framesTaken = 0;       // dataEnd() when the frame ranges were set
    // The last frame the plots show by default: the end of the tracked data within the
    // video, else the video's last frame.
    static int32_t dataEnd();
    Plot m_directPlot = Plot::None;  // a direct plot call running through the canvas's paint
    Plot m_shownPlot = Plot::None;   // what the canvas's cached image holds
    bool m_onPaper = false;          // the traces are being drawn for a printed page
    LabelSpace m_labels;             // the row labels placed so far in the plot under way
    int32_t m_markerLetterY = 0;     // baseline of the marker row's "S" in the plot under way
    // The marker staircase's band in the plot under way: below the headers, above the
    // first row; kept clear of marks' texts.
    MarkerBand::Band m_markerBand;
    bool m_cursorShown = false;
    Color m_cursorColor;             // the pen the plot left, in which the cursor is drawn
    int32_t m_hoverDot = 0;          // pattern: dot whose number the pointer is over
    bool m_relabelled = false;       // pattern: the pointer passed over no number since the plot
    bool m_clicked = false;          // pattern: the highlighted dot was clicked since the move
};
