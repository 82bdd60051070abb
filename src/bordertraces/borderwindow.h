#pragma once
// The border traces and maps window: one trace per border point (the upper border, the
// lower border or the distance between them) against frame number on the "traces" page,
// and the grey-scale displacement map (one row per point, one cell per frame) on the
// "D-map" page, with marks, trace selection, pointer read-outs and the value dialog.
//
// The values and the plot geometry are computed in analysis/border_traces; this class
// reads the store and its controls, calls them and draws. Every plot routine draws into
// the PlotTarget it takes on the canvas when it starts, so the export and print commands
// get the same drawing by redirecting it. On the canvas the plot is kept, and a pointer
// move redraws only the cursor over it.
#include "platform/canvas.h"
#include "platform/color.h"
#include "platform/form.h"
#include "platform/singleton.h"
#include "platform/plottarget.h"
// moc cannot parse the concepts of the checked tables; it needs nothing from them.
#ifndef Q_MOC_RUN
#include "analysis/border_traces.h"
#include "analysis/label_space.h"
#include "analysis/marker_band.h"
#include "state/tables.h"
#endif

#include <QImage>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class QKeyEvent;

// The one instance, BorderWindow::instance(), is made hidden on first use with its open
// handler run once.
class BorderWindow : public Form, public SingleInstance<BorderWindow> {
    Q_OBJECT
    friend SingleInstance<BorderWindow>;

public:

    Canvas* borderCanvas() const;

    // --- State ---------------------------------------------------------------------------
    // Canvas pixels of BorderCanvas unless said otherwise.
    int32_t MouseX = 0;            // last pointer position inside the plot area
    int32_t MouseY = 0;
    int32_t OldTraceNr = 0;        // the current trace before the last pointer move
    bool PlotFrameNrs = false;     // marks show their frame number
    bool PlotTimes = false;        // marks show their time
    bool PlotMarks = false;        // marks show their tick (and maximum/minimum oval)
    int32_t CurrTraceNr = 0;       // 1..NrBorderTraces; 0 the marker row (auto-trace only)
    int32_t OrgX = 0;              // left margin of the plot area
    int32_t OrgY = 0;              // top margin
    Graphics* B = nullptr;         // the surface of the plot being drawn; none between plots
    int32_t TypeBorder = 0;        // 1 upper border, 2 lower border, 3 diameter
    int32_t BorderTraceEndFrame = 0;
    double TraceScaleX = 0.0;      // frames per pixel at zoom 1
    double ZoomX = 0.0;            // 1.0 = 100 %
    int32_t OffsetX = 0;           // horizontal scroll, subtracted after zooming
    int32_t VisibleWidth = 0;
    int32_t VisibleHeight = 0;
    double ZoomY = 0.0;
    int32_t OffsetY = 0;
    int32_t CanvasSizeX = 0;
    int32_t NrBorderTraces = 0;    // traces plotted and rows mapped
    int32_t CanvasSizeY = 0;
    bool InvertTones = false;      // the map's greys inverted
    QString HeaderString;          // the map's header (and footer on paper) as last drawn
    int32_t BorderReferenceTime = 0;  // seconds of the grey reference line; 0 none
    // Hidden traces by number, 0 (the marker row) to 720 (every scan step).
    Table1<bool> HiddenBorders{720};
    int32_t StopTrace = 0;
    int32_t StartTrace = 0;
    int32_t EndX = 0;              // right margin
    int32_t EndY = 0;              // bottom margin
    bool DrawBaseLine = false;
    bool FindMax = false;          // a click marks the maximum within the bracket
    bool FindMin = false;          // ... the minimum
    int32_t FindWin = 0;           // bracket in frames
    bool AutoTrace = false;        // the pointer's row becomes the current trace
    int32_t MaxFrNr = 0;           // last maximum search: frame (-1 none) and amplitude
    int32_t MaxAmpl = 0;
    int32_t MinFrNr = 0;
    int32_t MinAmpl = 0;
    double TraceScaleY = 0.0;      // pixels per trace row at zoom 1
    bool UserHeader = false;       // the header shows UserHeaderString
    QString UserHeaderString;
    double TraceAmpl = 0.0;        // amplitude under the pointer, pixels of border data
    int32_t StickMark = 0;         // 1 marks at their amplitude, 2 on the base line
    int32_t SkipDist = 0;          // least pixels between joined samples
    int32_t CurrMinVal = 0;        // the map's grey range: drawn black ...
    int32_t CurrMaxVal = 0;        // ... and white
    int32_t BuffMaxVal = 0;        // the data's extremes over the plotted frames
    int32_t BuffMinVal = 0;
    bool ValuesChanged = false;    // the user typed the grey range; it no longer follows the data

    // --- Control handlers ------------------------------------------------------------------
    void TabPanel1_Change();
    void CheckPlotMarks_Action();
    void CheckStickToBaseLine_Action();
    void CheckPlotFrames_Action();
    void CheckDrawBaseline_Action();
    void PopupTracingMode_Change();
    void CheckPlotTimes_Action();
    void CheckAutoTrace_Action();
    void CheckPlotHeader_Action();
    void PushAmplF_Action();
    void CheckPlotAmplitude_Action();
    void PushHideTrace_Action();
    void PushUnhideAllTraces_Action();
    void PushButton4_Action();
    void RadioFindMax2_Action();
    void RadioFindMin1_Action();
    void PushWindowMinMax1_Action();
    void RadioFindMax11_Action();
    void PushRef_Action();
    void PushInvertGrey_Action();
    void EditCurrMaxVal_LostFocus();
    void EditCurrMinVal_LostFocus();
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
    bool BorderCanvas_MouseDown(int32_t x, int32_t y);
    void BorderCanvas_MouseMove(int32_t x, int32_t y);
    void BorderCanvas_Paint(Graphics& g);
    // Every key-down of the window: D, H, K held, Tab (Shift-Tab) and the arrows.
    bool Event_KeyDown(const QString& key);
    void Event_Open();

    // --- Plots -----------------------------------------------------------------------------
    // The traces page. On the canvas it repaints the canvas (which draws the page chosen);
    // during an export or print it draws the traces into that surface.
    void PlotBorderTraces();
    void PlotOneBorderTrace(Graphics& g, int32_t n, const QString& colour);
    // The map page, by the same rule.
    void PlotDmap();
    // Title, the traces page's controls, and the page of Init::BorderPlotMode.
    void PlotBorderCanvas();
    void BorderScrollBars(bool visible);
    void PlotXscale(Graphics& g);
    void DrawCalibScale(Graphics& g);
    void PlotBorLedSignal();
    void PlotThisTraceMarks(Graphics& g, int32_t n);
    void PlotMark(Graphics* g, int32_t x, int32_t y, int32_t frame, double amplitude, int32_t kind, Color colour);
    // Draws the pointer shape (1 cross, 2 maximum bracket, 3 minimum bracket) into g.
    void PlotBorderCursor(Graphics* g, int32_t kind, int32_t x, int32_t y);

    // --- Scales and values -----------------------------------------------------------------
    void CalcBorderScales();
    int32_t CalcBaseY(int32_t n);
    // The frame under canvas x, one of the frames plotted; also stored in Init::CurrFrameNr.
    int32_t CalcFrameNr(int32_t x);
    void CalcBorderMaxMinValues(int32_t first, int32_t last);
    // The map's automatic grey range, from BuffMaxVal and BuffMinVal as
    // CalcBorderMaxMinValues left them for the frames shown.
    void DetermineDmapRange();
    // v(n, f) of the trace kind shown; BorderTraces::kGap where the point was not found.
    int32_t TraceValue(int32_t n, int32_t f) const;
    // The y a straight border's scan stored for a column it found nothing in, from the
    // selection as it is now.
    static int32_t NotFoundY();

    // --- Marks and selection ---------------------------------------------------------------
    void InsertBorderMark(int32_t x, int32_t y);
    void FindMaxVal();
    void FindMinVal();
    void DeleteBorderMark();
    void KillBorderMarks();
    void KillAllBorderMarks();
    void HideBorderTrace();
    void SelTrace(int32_t step);

    // New data, a new list or a new video: a window made for another video (or before
    // any) takes the tracking range as its opening does, and a shown window replots at once.
    void FollowData();
    // The pointer read-outs before the pointer is over the plot: the plot's first frame
    // and its time, the selected trace, no amplitude.
    void ShowReadOutAtRest();
    // The map page's pointer read-out as drawn beside the pointer (frame, time, line and
    // value of the cell under it); empty while the pointer is off the map.
    QString MapReadOut() const;
    // Where the map shown lies on the canvas, cell by cell.
    const BorderTraces::MapLayout& mapLayout() const { return m_mapLayout; }

    // --- Export and print ------------------------------------------------------------------
    // Whether the page chosen has anything to draw (border data; on the traces page also a
    // marker signal alone).
    bool HasPlot() const;
    // The page chosen drawn into a white picture of the canvas's size: kind Picture for a
    // picture export, Page for a printed page (which adds the file names and print date).
    QImage PlotPicture(PlotTarget::Kind kind);

protected:
    BorderWindow();
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void bindEvents();
    BorderTraces::Geometry geometry() const;
    BorderTraces::Margins margins() const;
    int canvasWidth() const;
    int canvasHeight() const;
    // Calibrated: both calibration values are positive, so millimetres can be worked out.
    static bool calibrated();
    QString headerText() const;
    // Where a printed page's footer starts: clear of the header.
    int32_t footerX(const Graphics& g) const;
    // Keeps the places of the header and, on paper, of the page header at pageHeaderY.
    void reserveHeaders(const Graphics& g, const PlotTarget& t, int32_t pageHeaderY);
    // The printed page's header from x: the movie, the data file and the print date.
    // It ends before `right`.
    QString pageHeader(const Graphics& g, int32_t x, int32_t right) const;
    void drawTraces(PlotTarget& t);
    void drawMap(PlotTarget& t);
    void drawOverlay(Graphics& g);
    // Repaints the canvas unless it is painting already or the drawing is redirected;
    // true when the caller should draw now into `t`.
    bool drawNow(const PlotTarget& t);
    void setCaption(const QString& control, const QString& text);
    void zoomChanged(bool horizontal, bool zoomIn);
    bool keyDown(const QString& key, bool shift);

    int32_t m_framesTaken = 0;     // Init::TotalNrFrames when the frame range was taken
    std::pair<int32_t, int32_t> m_rangeTaken;  // Init::StartTrackNr, StopTrackNr then
    QString m_movieTaken;          // Init::MovieFileName when the map's grey range was taken
    // The map page: where the map on the canvas lies, and the cell under the pointer,
    // read out over the kept map.
    // Draws the map's grey scale; returns the lowest y its texts reach.
    int32_t drawMapLegend(Graphics& g);
    void drawMapReadOut(Graphics& g);
    BorderTraces::MapLayout m_mapLayout;
    bool m_mapShown = false;       // the canvas holds a map laid out as m_mapLayout
    bool m_mapPointer = false;     // the pointer is over a cell of that map
    int32_t m_mapFrame = 0, m_mapRow = 0;
    int32_t m_mapX = 0, m_mapY = 0;
    bool m_cursorShown = false;    // the pointer has been in the plot area of the traces page
    LabelSpace m_labels;           // the texts placed so far in the plot under way
    int32_t m_markerLetterY = 0;   // baseline of the marker row's "S" in the plot under way
    // The marker staircase's band in the plot under way: below the texts of the top margin
    // (their lowest y is `textsBottom`), above the first row, which starts at `rowsTop`.
    // Kept clear of marks' texts.
    MarkerBand::Band m_markerBand;
    void keepMarkerBand(int32_t textsBottom, int32_t rowsTop);
    int m_labelTextSize = 11;      // trace labels' size: smaller where rows lie close
    // Where trace n's label stands in the plot under way, at its baseline.
    QPoint traceLabelAt(int32_t n);
    // The frames every trace of the plot under way joins (valid while m_samplesFresh).
    std::vector<BorderTraces::Sample> m_samples;
    bool m_samplesFresh = false;
};
