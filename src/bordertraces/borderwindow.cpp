// The border window's life, controls, keys, pointer, marks and trace selection. The plots
// are in borderwindow_plot.cpp, the controls' table in borderwindow_layout.cpp.
#include "bordertraces/borderwindow.h"

#include "analysis/border_traces.h"
#include "analysis/borders.h"
#include "analysis/dot_traces.h"
#include "platform/frametime.h"
#include "platform/menuitems.h"
#include "bordertraces/borderdialog.h"
#include "bordertraces/borderwindow_waves.h"
#include "platform/keys.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "run/items_view.h"
#include "state/init.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// The old desktop's key codes the window polls.
constexpr int kKeyD = 2;
constexpr int kKeyH = 4;
constexpr int kKeyK = 40;
constexpr int kKeyDown = 125;
constexpr int kKeyUp = 126;

} // namespace

// Builds the form, its layout and its controls. The plot state and control values are set in
// Event_Open, not here.
BorderWindow::BorderWindow() : Form(QStringLiteral("Border Window (#3)"), 1090, 760)
{
    Layout();
    CreateControls();
    // The legend's keys act on the plot whichever button, box or pop-up was clicked last.
    controlsTakeNoFocus();
}

// Looked up by name each time and may be null, so every caller checks it.
Canvas* BorderWindow::borderCanvas() const
{
    return get<Canvas>(QStringLiteral("BorderCanvas"));
}

// Each helper looks its control up by name and skips a missing one without a word.
void BorderWindow::bindEvents()
{
    auto button = [this](const char* name, void (BorderWindow::*handler)()) {
        if (auto* b = get<QPushButton>(QString::fromLatin1(name)))
            connect(b, &QPushButton::clicked, this, handler);
    };
    // A check box's Action follows every change of its value, also one made in code.
    auto check = [this](const char* name, void (BorderWindow::*handler)()) {
        if (auto* b = get<QCheckBox>(QString::fromLatin1(name)))
            connect(b, &QCheckBox::toggled, this, handler);
    };
    // Radio buttons follow clicked, so unlike the check boxes, a change made in code runs no
    // handler.
    auto radio = [this](const char* name, void (BorderWindow::*handler)()) {
        if (auto* r = get<QRadioButton>(QString::fromLatin1(name)))
            connect(r, &QRadioButton::clicked, this, handler);
    };
    // The range fields take their value when they lose the focus (or on Return).
    auto lostFocus = [this](const char* name, void (BorderWindow::*handler)()) {
        if (auto* e = get<QLineEdit>(QString::fromLatin1(name)))
            connect(e, &QLineEdit::editingFinished, this, handler);
    };
    // valueChanged fires on changes made in code too, which is why zoomChanged blocks the bar's
    // signals while it sets the range.
    auto scroll = [this](const char* name, void (BorderWindow::*handler)()) {
        if (auto* s = get<QScrollBar>(QString::fromLatin1(name)))
            connect(s, &QScrollBar::valueChanged, this, handler);
    };

    if (auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1")))
        connect(tabs, &TabPanel::changed, this, [this](int) { TabPanel1_Change(); });
    check("CheckPlotMarks", &BorderWindow::CheckPlotMarks_Action);
    check("CheckStickToBaseLine", &BorderWindow::CheckStickToBaseLine_Action);
    check("CheckPlotFrames", &BorderWindow::CheckPlotFrames_Action);
    check("CheckDrawBaseline", &BorderWindow::CheckDrawBaseline_Action);
    // currentIndexChanged fires on changes made in code as well as by the user.
    if (auto* p = get<QComboBox>(QStringLiteral("PopupTracingMode")))
        connect(p, &QComboBox::currentIndexChanged, this, &BorderWindow::PopupTracingMode_Change);
    check("CheckPlotTimes", &BorderWindow::CheckPlotTimes_Action);
    check("CheckAutoTrace", &BorderWindow::CheckAutoTrace_Action);
    check("CheckPlotHeader", &BorderWindow::CheckPlotHeader_Action);
    button("PushAmplF", &BorderWindow::PushAmplF_Action);
    check("CheckPlotAmplitude", &BorderWindow::CheckPlotAmplitude_Action);
    button("PushHideTrace", &BorderWindow::PushHideTrace_Action);
    button("PushUnhideAllTraces", &BorderWindow::PushUnhideAllTraces_Action);
    button("PushButton4", &BorderWindow::PushButton4_Action);
    radio("RadioFindMax2", &BorderWindow::RadioFindMax2_Action);
    radio("RadioFindMin1", &BorderWindow::RadioFindMin1_Action);
    button("PushWindowMinMax1", &BorderWindow::PushWindowMinMax1_Action);
    radio("RadioFindMax11", &BorderWindow::RadioFindMax11_Action);
    button("PushRef", &BorderWindow::PushRef_Action);
    button("PushInvertGrey", &BorderWindow::PushInvertGrey_Action);
    lostFocus("EditCurrMaxVal", &BorderWindow::EditCurrMaxVal_LostFocus);
    lostFocus("EditCurrMinVal", &BorderWindow::EditCurrMinVal_LostFocus);
    scroll("HScroll", &BorderWindow::HScroll_ValueChanged);
    button("PushHZoomPlus", &BorderWindow::PushHZoomPlus_Action);
    button("PushHZoomMin", &BorderWindow::PushHZoomMin_Action);
    button("PushZoomX", &BorderWindow::PushZoomX_Action);
    button("PushVZoomPlus", &BorderWindow::PushVZoomPlus_Action);
    button("PushVZoomMin", &BorderWindow::PushVZoomMin_Action);
    button("PushZoomY", &BorderWindow::PushZoomY_Action);
    scroll("VScroll", &BorderWindow::VScroll_ValueChanged);
    button("PushIncAmplf", &BorderWindow::PushIncAmplf_Action);
    button("PushDecAmplf", &BorderWindow::PushDecAmplf_Action);
    // The waves view is a single shared window; the button shows it and brings it to the front.
    if (auto* b = get<QPushButton>(QStringLiteral("PushWaves")))
        connect(b, &QPushButton::clicked, this, [] {
            BorderWavesView& view = BorderWavesView::instance();
            view.show();
            view.raise();
        });

    // Paint draws the plot; the overlay carries only the cursor or the map read-out, so pointer
    // moves can redraw just that.
    if (Canvas* canvas = borderCanvas()) {
        canvas->onPaint = [this](Graphics& g) { BorderCanvas_Paint(g); };
        canvas->onOverlay = [this](Graphics& g) { drawOverlay(g); };
        canvas->onMouseDown = [this](int x, int y) { return BorderCanvas_MouseDown(x, y); };
        canvas->onMouseMove = [this](int x, int y) { BorderCanvas_MouseMove(x, y); };
        // Off the plot the read-outs name its first frame again, not the last one pointed
        // at, as the dot window's do.
        canvas->onMouseExit = [this] {
            if (Init::BorderPlotMode == 1)
                ShowReadOutAtRest();
        };
        // Tab steps the traces rather than the focus.
        canvas->installEventFilter(this);
    }
}

// Sets text on buttons (including check and radio boxes), labels and line edits. Any other widget
// kind, or a missing name, is ignored.
void BorderWindow::setCaption(const QString& control, const QString& text)
{
    if (QWidget* w = this->control(control)) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(text);
    }
}

// ---------------------------------------------------------------------------------------
// Opening

void BorderWindow::Event_Open()
{
    if (Canvas* canvas = borderCanvas())
        canvas->setFocusPolicy(Qt::StrongFocus);
    PlotMarks = true;
    PlotTimes = true;
    PlotFrameNrs = false;
    {
        // Taking the values draws nothing: the canvas is drawn once the window shows.
        auto setCheck = [this](const char* name, bool on) {
            if (auto* c = get<QCheckBox>(QString::fromLatin1(name))) {
                // Blocks the toggled signal so these handlers do not run while the values are
                // taken.
                const QSignalBlocker quiet(c);
                c->setChecked(on);
            }
        };
        setCheck("CheckPlotHeader", Init::PlotBorderHeader);
        setCheck("CheckPlotMarks", PlotMarks);
        setCheck("CheckPlotTimes", PlotTimes);
        setCheck("CheckPlotFrames", PlotFrameNrs);
        setCheck("CheckPlotAmplitude", Init::PlotAmplitude);
        setCheck("CheckDrawBaseline", DrawBaseLine);
    }
    // Plot margins in pixels: 30 on the left, 40 on the other sides.
    OrgX = 30;
    OrgY = 40;
    EndX = 40;
    EndY = 40;
    // The amplification returns to 1 on each open.
    Init::BorderAmplF = 1.0;
    setWindowTitle(QStringLiteral("Border Window   (#3)    (") + Init::MovieFileName + QStringLiteral(")   (") +
                   Init::BorderFileNameOnDisk + QStringLiteral(")"));
    Init::BorderTraceBeginFrame = Init::StartTrackNr;
    // With StartTrackNr 10 and StopTrackNr 109, the plot begins at frame 10 with a window of 100
    // frames.
    Init::BorderTraceWindowFrame = Init::StopTrackNr - Init::StartTrackNr + 1;
    // Remembered so FollowData resets the range only when the frame count or the tracked range
    // changes.
    m_framesTaken = Init::TotalNrFrames;
    m_rangeTaken = {Init::StartTrackNr, Init::StopTrackNr};
    NrBorderTraces = Init::NrBorderSteps;
    setCaption(QStringLiteral("PushAmplF"), QStringLiteral("AmplF: ") + Str(Init::BorderAmplF));
    TypeBorder = 1;
    CurrTraceNr = 1;
    ZoomX = 1.0;
    setCaption(QStringLiteral("PushZoomX"), Str(ZoomX * 100.0) + QStringLiteral(" %"));
    Canvas* canvas = borderCanvas();
    // Falls back to 790 by 650 when there is no canvas.
    VisibleWidth = canvas ? canvas->image().width() : 790;
    if (QWidget* h = control(QStringLiteral("HScroll")))
        h->setEnabled(false);
    ZoomY = 1.0;
    setCaption(QStringLiteral("PushZoomY"), Str(ZoomY * 100.0) + QStringLiteral(" %"));
    // The usable height leaves out the top and bottom margin: 650 - 80 = 570 without a canvas.
    VisibleHeight = (canvas ? canvas->image().height() : 650) - OrgY * 2;
    if (QWidget* v = control(QStringLiteral("VScroll")))
        v->setEnabled(false);
    FindWin = 30;
    setCaption(QStringLiteral("PushWindowMinMax1"), QStringLiteral("bracket size (") + Str(FindWin) + QStringLiteral("fr)"));
    StickMark = 1;
    SkipDist = 0;
    if (QAction* skip = MenuItems::BorderWindowskipframe())
        skip->setText(QStringLiteral("skip frames (") + Str(SkipDist) + QStringLiteral(")"));
    if (QAction* dots = MenuItems::BorderWindowdotsize())
        dots->setText(QStringLiteral("dot size (") + Str(Init::OvalSize) + QStringLiteral(")"));
    const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Borders);
    // The map's grey range starts from the border selection in the items view, its bottom as the
    // maximum and its top as the minimum.
    CurrMaxVal = onCanvas.selectionBottomInData();
    CurrMinVal = onCanvas.selectionTopInData();
    setCaption(QStringLiteral("EditCurrMaxVal"), Str(CurrMaxVal));
    setCaption(QStringLiteral("EditCurrMinVal"), Str(CurrMinVal));
    // Remembered so FollowData resets the grey range only for another video.
    m_movieTaken = Init::MovieFileName;
    ShowReadOutAtRest();
}

// Keeps a begin frame and window the user set while the frame count and range stay the same; only
// a change resets them to the whole range.
void BorderWindow::FollowData()
{
    // A new video, or data of another range (a file read over the video's frames): the
    // plot shows the data's frames, never frames past them.
    const std::pair<int32_t, int32_t> range{Init::StartTrackNr, Init::StopTrackNr};
    if (Init::TotalNrFrames != m_framesTaken || range != m_rangeTaken) {
        m_framesTaken = Init::TotalNrFrames;
        m_rangeTaken = range;
        Init::BorderTraceBeginFrame = Init::StartTrackNr;
        Init::BorderTraceWindowFrame = Init::StopTrackNr - Init::StartTrackNr + 1;
    }
    // Another video: the map's grey range set on the one before speaks of its borders, not
    // of these; it starts again from the selection, as for the first data.
    if (Init::MovieFileName != m_movieTaken) {
        m_movieTaken = Init::MovieFileName;
        const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Borders);
        CurrMaxVal = onCanvas.selectionBottomInData();
        CurrMinVal = onCanvas.selectionTopInData();
        setCaption(QStringLiteral("EditCurrMaxVal"), Str(CurrMaxVal));
        setCaption(QStringLiteral("EditCurrMinVal"), Str(CurrMinVal));
    }
    // What the pointer read on the data before speaks of them no more.
    ShowReadOutAtRest();
    // A hidden window is not drawn now: showEvent replots it when it appears.
    if (isVisible())
        PlotBorderCanvas();
    if (BorderWavesView::exists() && BorderWavesView::instance().isVisible())
        BorderWavesView::instance().FollowData();
}

void BorderWindow::ShowReadOutAtRest()
{
    // Frames count from 1; before any video or data there is no frame to name.
    const int32_t first = std::max(Init::BorderTraceBeginFrame, 1);
    // With no frames at all, the frame and time read-outs show a blank.
    const bool frames = Init::TotalNrFrames >= 1;
    setCaption(QStringLiteral("MFrameLabel"), frames ? Str(first) : QStringLiteral(" "));
    setCaption(QStringLiteral("MTimeLabel"),
               frames ? Str(FrameNumberTime(first, Init::newFPS)) : QStringLiteral(" "));
    // Trace 0 reads "S" only when there is sync data; otherwise the read-out shows at least 1.
    setCaption(QStringLiteral("MTraceNrLabel"),
               CurrTraceNr == 0 && Init::SyncData ? QStringLiteral("S") : Str(std::max(CurrTraceNr, 1)));
    setCaption(QStringLiteral("MAmplLabel"), QStringLiteral(" "));
}

void BorderWindow::showEvent(QShowEvent* e)
{
    Form::showEvent(e);
    // Gives the canvas the focus so keys reach the plot at once.
    if (Canvas* c = borderCanvas())
        c->setFocus();
    // The canvas keeps its picture while hidden; what changed meanwhile shows now.
    PlotBorderCanvas();
}

// ---------------------------------------------------------------------------------------
// Controls

namespace {
bool isChecked(const BorderWindow& w, const char* name)
{
    auto* c = w.get<QCheckBox>(QString::fromLatin1(name));
    return c && c->isChecked();
}
} // namespace

void BorderWindow::TabPanel1_Change()
{
    if (auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1")))
        Init::BorderPlotMode = tabs->value() + 1;
    PlotBorderCanvas();
}

void BorderWindow::CheckPlotMarks_Action()
{
    PlotMarks = isChecked(*this, "CheckPlotMarks");
    // Marks, frame numbers, the baseline, times and the header only call Refresh, not
    // PlotBorderTraces as the tracing mode and stick option do.
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::CheckStickToBaseLine_Action()
{
    // StickMark is 2 when checked and 1 otherwise.
    StickMark = isChecked(*this, "CheckStickToBaseLine") ? 2 : 1;
    PlotBorderTraces();
}

void BorderWindow::CheckPlotFrames_Action()
{
    PlotFrameNrs = isChecked(*this, "CheckPlotFrames");
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::CheckDrawBaseline_Action()
{
    DrawBaseLine = isChecked(*this, "CheckDrawBaseline");
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::PopupTracingMode_Change()
{
    if (auto* p = get<QComboBox>(QStringLiteral("PopupTracingMode")))
        TypeBorder = p->currentIndex() + 1;
    PlotBorderTraces();
}

void BorderWindow::CheckPlotTimes_Action()
{
    PlotTimes = isChecked(*this, "CheckPlotTimes");
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::CheckAutoTrace_Action()
{
    AutoTrace = isChecked(*this, "CheckAutoTrace");
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::CheckPlotHeader_Action()
{
    Init::PlotBorderHeader = isChecked(*this, "CheckPlotHeader");
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::PushAmplF_Action()
{
    // Each dialog button sets its case number before Show, which decides the prompt and where the
    // value goes.
    Init::BorderDialogNr = 6;
    BorderDialog::Show();
}

void BorderWindow::CheckPlotAmplitude_Action()
{
    Init::PlotAmplitude = isChecked(*this, "CheckPlotAmplitude");
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::PushHideTrace_Action()
{
    if (QWidget* unhide = control(QStringLiteral("PushUnhideAllTraces")))
        unhide->setEnabled(true);
    HideBorderTrace();
}

void BorderWindow::PushUnhideAllTraces_Action()
{
    // The marker row's flag (0) is left as it is.
    for (int32_t n = 1; n <= BorderTraces::kLastTrace; ++n)
        HiddenBorders.set(n, false);
    if (QWidget* unhide = control(QStringLiteral("PushUnhideAllTraces")))
        unhide->setEnabled(false);
    PlotBorderTraces();
}

void BorderWindow::PushButton4_Action()
{
    Init::BorderDialogNr = 13;
    BorderDialog::Show();
}

void BorderWindow::RadioFindMax2_Action()
{
    // The three radio buttons choose a maximum, a minimum or neither. That decides both the
    // bracket drawn under the cursor and where a click puts its mark.
    FindMax = true;
    FindMin = false;
}

void BorderWindow::RadioFindMin1_Action()
{
    FindMax = false;
    FindMin = true;
}

void BorderWindow::PushWindowMinMax1_Action()
{
    Init::BorderDialogNr = 14;
    BorderDialog::Show();
}

void BorderWindow::RadioFindMax11_Action()
{
    FindMax = false;
    FindMin = false;
}

void BorderWindow::PushRef_Action()
{
    Init::BorderDialogNr = 11;
    BorderDialog::Show();
}

void BorderWindow::PushInvertGrey_Action()
{
    InvertTones = !InvertTones;
    PlotBorderCanvas();
}

void BorderWindow::EditCurrMaxVal_LostFocus()
{
    if (auto* e = get<QLineEdit>(QStringLiteral("EditCurrMaxVal")))
        CurrMaxVal = Int(Val(e->text()));
    ValuesChanged = true;
    PlotBorderCanvas();
}

void BorderWindow::EditCurrMinVal_LostFocus()
{
    if (auto* e = get<QLineEdit>(QStringLiteral("EditCurrMinVal")))
        CurrMinVal = Int(Val(e->text()));
    ValuesChanged = true;
    PlotBorderCanvas();
}

void BorderWindow::HScroll_ValueChanged()
{
    auto* bar = get<QScrollBar>(QStringLiteral("HScroll"));
    // A disabled bar (zoom at or below 100 %) leaves the offset as it is; the replot runs anyway.
    if (bar && bar->isEnabled())
        OffsetX = bar->value();
    PlotBorderCanvas();
}

// Doubles or halves one axis's zoom, then sets its scroll bar's range to the part that does not
// fit. From ZoomX 1 with VisibleWidth 790, zooming in gives 2 and a range of 0 to 790. Zooming out
// from 2 gives 1, resets the offset to 0 and disables the bar. Zooming in never moves the offset.
void BorderWindow::zoomChanged(bool horizontal, bool zoomIn)
{
    double& zoom = horizontal ? ZoomX : ZoomY;
    int32_t& offset = horizontal ? OffsetX : OffsetY;
    const int32_t visible = horizontal ? VisibleWidth : VisibleHeight;
    auto* bar = get<QScrollBar>(horizontal ? QStringLiteral("HScroll") : QStringLiteral("VScroll"));
    if (zoomIn) {
        zoom *= 2.0;
    } else {
        zoom = std::max(zoom / 2.0, 0.0);
        // Zooming back to 100 % or below shows the whole axis, so the offset returns to the start.
        if (!(zoom > 1.0))
            offset = 0;
        offset = std::max(offset, 0);
    }
    if (bar) {
        // Setting the bar may move its value; the offset is what the steps above left.
        const QSignalBlocker quiet(bar);
        bar->setEnabled(zoom > 1.0);
        // Below 100 % the room to scroll is negative: the bar then keeps an empty range.
        bar->setRange(0, std::max(Int(zoom * visible - visible), 0));
    }
    setCaption(horizontal ? QStringLiteral("PushZoomX") : QStringLiteral("PushZoomY"),
               Format(zoom, QStringLiteral("###%")));
    PlotBorderCanvas();
}

void BorderWindow::PushHZoomPlus_Action()
{
    zoomChanged(true, true);
}

void BorderWindow::PushHZoomMin_Action()
{
    zoomChanged(true, false);
}

void BorderWindow::PushZoomX_Action()
{
    Init::BorderDialogNr = 9;
    BorderDialog::Show();
}

void BorderWindow::PushVZoomPlus_Action()
{
    zoomChanged(false, true);
}

void BorderWindow::PushVZoomMin_Action()
{
    zoomChanged(false, false);
}

void BorderWindow::PushZoomY_Action()
{
    Init::BorderDialogNr = 10;
    BorderDialog::Show();
}

void BorderWindow::VScroll_ValueChanged()
{
    auto* bar = get<QScrollBar>(QStringLiteral("VScroll"));
    if (bar && bar->isEnabled())
        OffsetY = bar->value();
    // The vertical bar replots only the traces, while the horizontal one replots the whole canvas.
    PlotBorderTraces();
}

void BorderWindow::PushIncAmplf_Action()
{
    // Doubling or halving with no bound. The caption follows at once, and the traces are
    // replotted.
    Init::BorderAmplF = Init::BorderAmplF * 2.0;
    setCaption(QStringLiteral("PushAmplF"), QStringLiteral("Amplf: ") + Str(Init::BorderAmplF));
    PlotBorderTraces();
}

void BorderWindow::PushDecAmplf_Action()
{
    Init::BorderAmplF = Init::BorderAmplF / 2.0;
    setCaption(QStringLiteral("PushAmplF"), QStringLiteral("Amplf: ") + Str(Init::BorderAmplF));
    PlotBorderTraces();
}

// ---------------------------------------------------------------------------------------
// Keys

bool BorderWindow::keyDown(const QString& key, bool shift)
{
    // Each test acts on its own: several may act in one event.
    if (Keys::AsyncKeyDown(kKeyD))
        DeleteBorderMark();
    if (Keys::AsyncKeyDown(kKeyH)) {
        if (QWidget* unhide = control(QStringLiteral("PushUnhideAllTraces")))
            unhide->setEnabled(true);
        HideBorderTrace();
    }
    if (Keys::AsyncKeyDown(kKeyK))
        KillBorderMarks();
    const bool tab = key == QLatin1String("\t");
    // Shift+Tab or Up steps to the previous trace, Tab or Down to the next. With both arrows held,
    // both steps run.
    if ((tab && shift) || Keys::AsyncKeyDown(kKeyUp))
        SelTrace(-1);
    if ((tab && !shift) || Keys::AsyncKeyDown(kKeyDown))
        SelTrace(1);
    return false;
}

bool BorderWindow::Event_KeyDown(const QString& key)
{
    return keyDown(key, Keys::isShiftHeld());
}

void BorderWindow::keyPressEvent(QKeyEvent* e)
{
    if (!Event_KeyDown(e->text()))
        Form::keyPressEvent(e);
}

// Catches Tab on the canvas before Qt moves the focus. Qt reports Shift+Tab as Backtab, hence the
// two tests. Returning true keeps the focus on the plot.
bool BorderWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == borderCanvas()) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyDown(QStringLiteral("\t"), k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Pointer

bool BorderWindow::BorderCanvas_MouseDown(int32_t x, int32_t)
{
    if (Init::BorderPlotMode == 1 && OrgX < x)
        InsertBorderMark(x, 0);
    return false;
}

void BorderWindow::BorderCanvas_MouseMove(int32_t x, int32_t y)
{
    // On the map page the pointer's cell is read out over the kept map: the map itself is
    // not drawn again, and nothing is stored.
    if (Init::BorderPlotMode == 2) {
        int32_t k = 0, row = 0;
        const bool over = m_mapShown && m_mapLayout.CellAt(x, y, &k, &row);
        // After the pointer leaves the map, one more overlay refresh erases the read-out; further
        // moves off the map return here.
        if (!over && !m_mapPointer)
            return;
        m_mapPointer = over;
        // k counts cells from the plot's first frame: begin frame 10 and k 3 name frame 13.
        m_mapFrame = Init::BorderTraceBeginFrame + k;
        m_mapRow = row;
        m_mapX = x;
        m_mapY = y;
        if (Canvas* canvas = borderCanvas())
            canvas->RefreshOverlay();
        return;
    }
    if (Init::BorderPlotMode != 1)
        return;
    // Saved so a trace chosen by AutoTrace can be told apart from the one before.
    OldTraceNr = CurrTraceNr;
    Canvas* canvas = borderCanvas();
    // Outside the plot area nothing is read out or stored.
    if (!canvas || !BorderTraces::InPlotArea(x, y, OrgX, canvas->image().width(), canvas->image().height()))
        return;
    MouseX = x;
    MouseY = y;
    CalcBorderScales();
    Init::CurrFrameNr = CalcFrameNr(x);
    if (AutoTrace)
        CurrTraceNr = BorderTraces::TraceAtY(geometry(), y, Init::SyncData);
    // Kept within the traces there are. With no traces and no sync data, the two steps leave trace
    // 1.
    if (CurrTraceNr > NrBorderTraces)
        CurrTraceNr = NrBorderTraces;
    // Row 0 is the marker signal's: without one the pointer reads trace 1.
    if (CurrTraceNr < 1 && !Init::SyncData)
        CurrTraceNr = 1;
    m_cursorShown = true;
    // A full replot only when AutoTrace picked another trace; otherwise only the overlay is
    // redrawn.
    if (AutoTrace && CurrTraceNr != OldTraceNr) {
        OldTraceNr = CurrTraceNr;
        PlotBorderTraces();
    } else {
        // Only the cursor moves: it is drawn again over the kept plot.
        canvas->RefreshOverlay();
    }

    TraceAmpl = BorderTraces::TraceAmplitude(CalcBaseY(CurrTraceNr), y, Init::BorderAmplF, ZoomY);
    // The same read-out as the dot window's.
    setCaption(QStringLiteral("MAmplLabel"),
               DotTraces::AmplitudeText(TraceAmpl, DotTraces::PixelsPerMillimetre(Init::Calibrated, Init::CalibPixels,
                                                                                  Init::CalibMillimeters)));
    setCaption(QStringLiteral("MFrameLabel"), Str(Init::CurrFrameNr));
    setCaption(QStringLiteral("MTimeLabel"), Str(FrameNumberTime(Init::CurrFrameNr, Init::newFPS)));
    setCaption(QStringLiteral("MTraceNrLabel"), CurrTraceNr == 0 ? QStringLiteral("S") : Str(CurrTraceNr));
}

// On the map page the read-out shows while the pointer is over a cell. On the traces page the
// cross shows once the pointer has moved over a drawn plot, with the max or min bracket added when
// chosen.
void BorderWindow::drawOverlay(Graphics& g)
{
    if (Init::BorderPlotMode == 2 && m_mapShown && m_mapPointer) {
        drawMapReadOut(g);
        return;
    }
    if (Init::BorderPlotMode != 1 || !m_cursorShown || !HasPlot())
        return;
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = 1;
    PlotBorderCursor(&g, 1, MouseX, MouseY);
    if (FindMax)
        PlotBorderCursor(&g, 2, MouseX, MouseY);
    if (FindMin)
        PlotBorderCursor(&g, 3, MouseX, MouseY);
}

// Kind 1 is a cross 12 pixels tall and 6 wide. Kinds 2 and 3 are brackets around x, with their
// legs pointing down for a maximum and up for a minimum. With w = 40 at x = 100 the bracket spans
// 80 to 120.
void BorderWindow::PlotBorderCursor(Graphics* g, int32_t kind, int32_t x, int32_t y)
{
    if (!g)
        return;
    if (kind == 1) {
        g->DrawLine(x, y - 6, x, y + 6);
        g->DrawLine(x - 3, y, x + 3, y);
    } else if (kind == 2 || kind == 3) {
        const int32_t w = BorderTraces::BracketWidth(FindWin, TraceScaleX, ZoomX);
        const int32_t xl = Int(x - w / 2.0), xr = Int(x + w / 2.0);
        const int32_t leg = kind == 2 ? y + 10 : y - 10;
        g->DrawLine(xl, y, xr, y);
        g->DrawLine(xl, y, xl, leg);
        g->DrawLine(xr, y, xr, leg);
    }
}

// ---------------------------------------------------------------------------------------
// Marks

int32_t BorderWindow::TraceValue(int32_t n, int32_t f) const
{
    // Reads trace n at frame f from the border buffer with the current tracing type; NotFoundY is
    // passed to BorderTraces::Value along with them.
    return BorderTraces::Value(Init::BorderBuf, Init::ScanBorderType, TypeBorder, n, f, NotFoundY());
}

int32_t BorderWindow::NotFoundY()
{
    // The scan wrote its not-found rows above the selection as it lay when the data were
    // made: after a zoom or shift the selection now lies elsewhere on the canvas.
    return Borders::NotFoundY(ItemsView::DataOnCanvas(ItemsView::Data::Borders).selectionTopInData());
}

void BorderWindow::FindMaxVal()
{
    const BorderTraces::Extreme e = BorderTraces::FindMax(
        [this](int32_t f) { return TraceValue(CurrTraceNr, f); }, Init::CurrFrameNr, FindWin, BorderTraceEndFrame);
    MaxFrNr = e.frame;
    // Frame -1 means nothing was found, and the amplitude then holds 9999. InsertBorderMark tests
    // the frame, not this value.
    MaxAmpl = e.frame == -1 ? 9999 : e.amplitude;
}

void BorderWindow::FindMinVal()
{
    const BorderTraces::Extreme e = BorderTraces::FindMin(
        [this](int32_t f) { return TraceValue(CurrTraceNr, f); }, Init::CurrFrameNr, FindWin, BorderTraceEndFrame);
    MinFrNr = e.frame;
    MinAmpl = e.frame == -1 ? -9999 : e.amplitude;
}

// By default the mark goes at the clicked frame with the pointer's amplitude. A maximum or minimum
// search that finds a frame replaces both values and the mark's kind. If both flags were set, the
// minimum would win, as it runs last.
void BorderWindow::InsertBorderMark(int32_t x, int32_t)
{
    int32_t frame = CalcFrameNr(x);
    int32_t kind = MarkRow::ByClick;
    int32_t amplitude = Int(TraceAmpl);
    if (FindMax) {
        FindMaxVal();
        if (MaxFrNr != -1) {
            frame = MaxFrNr;
            amplitude = MaxAmpl;
            kind = MarkRow::Maximum;
        }
    }
    if (FindMin) {
        FindMinVal();
        if (MinFrNr != -1) {
            frame = MinFrNr;
            amplitude = MinAmpl;
            kind = MarkRow::Minimum;
        }
    }
    if (!BorderTraces::AppendMark(Init::BorderMarksBuf, Init::NumberOfBorderMarks, kind, CurrTraceNr, frame,
                                  amplitude, TypeBorder)) {
        // The table is full: nothing is written past it.
        services().Beep();
        return;
    }
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::DeleteBorderMark()
{
    // Each deleted mark near the current trace and frame beeps once.
    const int deleted =
        BorderTraces::DeleteMarksNear(Init::BorderMarksBuf, Init::NumberOfBorderMarks, CurrTraceNr, Init::CurrFrameNr);
    for (int i = 0; i < deleted; ++i)
        services().Beep();
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::KillBorderMarks()
{
    // Deletes every mark of the current trace, with one beep per mark.
    const int deleted = BorderTraces::DeleteTraceMarks(Init::BorderMarksBuf, Init::NumberOfBorderMarks, CurrTraceNr);
    for (int i = 0; i < deleted; ++i)
        services().Beep();
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

void BorderWindow::KillAllBorderMarks()
{
    // A count beyond the table must not beep a billion times or write outside it.
    const int32_t last = std::min(Init::NumberOfBorderMarks, BorderTraces::kLastMarkRow);
    for (int32_t i = 1; i <= last; ++i) {
        services().Beep();
        Init::BorderMarksBuf.set(i, MarkRow::State, double(MarkRow::Deleted));
    }
    // Marks are flagged as deleted, not cleared, and the count returns to 0.
    Init::NumberOfBorderMarks = 0;
    if (Canvas* c = borderCanvas())
        c->Refresh();
}

// ---------------------------------------------------------------------------------------
// Selection

void BorderWindow::HideBorderTrace()
{
    // Hides the current trace, then steps to the next trace StepTrace allows, which also replots.
    HiddenBorders.set(CurrTraceNr, true);
    SelTrace(1);
}

void BorderWindow::SelTrace(int32_t step)
{
    // The range every trace plot sets, also before the first one.
    StartTrace = 1;
    // Clamped to the table: a negative count gives 0, and one past kLastTrace gives kLastTrace.
    StopTrace = std::clamp(NrBorderTraces, 0, BorderTraces::kLastTrace);
    // StepTrace moves by step from the current trace between StartTrace and StopTrace, and is
    // handed HiddenBorders to test each trace. The plot is redrawn after each step.
    CurrTraceNr = BorderTraces::StepTrace(CurrTraceNr, step, StartTrace, StopTrace,
                                          [this](int32_t n) { return HiddenBorders(n); });
    PlotBorderTraces();
}
