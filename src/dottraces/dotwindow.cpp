// The dot traces window: its controls, the opening sequence, the control handlers and
// the keys. Plotting is in dotwindow_plot.cpp, the pointer, marks and lists in
// dotwindow_pointer.cpp.
#include "dottraces/dotwindow.h"

#include "dottraces/dotdialog.h"
#include "platform/frametime.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/numbers.h"
#include "state/init.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

// Each row names only what differs from a control's defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// The canvas takes Tab and Shift-Tab as keys (they step the selected trace) instead of
// moving the focus on.
class DotCanvasWidget : public Canvas {
public:
    using Canvas::Canvas;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPressEvent(k);
                return true;
            }
        }
        return Canvas::event(e);
    }
};

using K = ControlKind;

ControlSpec sys(ControlSpec s)
{
    if (s.font.isEmpty())
        s.font = QStringLiteral("System");
    if (s.textSize == 0)
        s.textSize = 12;
    return s;
}

constexpr Color kRedTitle = RGB(237, 24, 30);

std::vector<ControlSpec> dotControls()
{
    const QString keyHelp = QStringLiteral("Keyboard:\n    'h' -> hide selected trace\n    'd' -> delete mark\n"
                                           "    'k' -> delete all marks in \n             selected trace");
    std::vector<ControlSpec> c;
    c.reserve(48);
    c.push_back({.kind = K::RoundRectangle, .name = "RoundRectangle1", .left = 6, .top = 8, .width = 200, .height = 43, .hasFill = true, .fill = RGB(255, 255, 255)});
    c.push_back(sys({.kind = K::StaticText, .name = "MFrameLabel", .container = "RoundRectangle1", .left = 12, .top = 29, .width = 35, .height = 20, .text = "Lbl:", .align = Align::Centre}));
    c.push_back(sys({.kind = K::StaticText, .name = "MTimeLabel", .container = "RoundRectangle1", .left = 59, .top = 29, .width = 35, .height = 20, .text = "Lbl:", .align = Align::Centre}));
    c.push_back(sys({.kind = K::StaticText, .name = "MTraceNrLabel", .container = "RoundRectangle1", .left = 103, .top = 29, .width = 35, .height = 20, .text = "Lbl:", .align = Align::Centre}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText6", .container = "RoundRectangle1", .left = 13, .top = 12, .width = 46, .height = 20, .text = "Frame:"}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText7", .container = "RoundRectangle1", .left = 61, .top = 12, .width = 35, .height = 20, .text = "Time:"}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText8", .container = "RoundRectangle1", .left = 105, .top = 12, .width = 56, .height = 20, .text = "Trace:"}));
    c.push_back(sys({.kind = K::StaticText, .name = "MAmplLabel", .container = "RoundRectangle1", .left = 136, .top = 29, .width = 72, .height = 20, .text = "Labl:", .align = Align::Centre}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText9", .container = "RoundRectangle1", .left = 155, .top = 12, .width = 56, .height = 20, .text = "Ampl:"}));
    c.push_back({.kind = K::Canvas, .name = "DotCanvas", .left = 215, .top = 10, .width = DotWindow::kCanvasW, .height = DotWindow::kCanvasH,
                 .factory = [](QWidget* parent) -> QWidget* { return new DotCanvasWidget(parent); }});
    c.push_back(sys({.kind = K::TabPanel, .name = "TabPanel1", .left = 2, .top = 72, .width = 185, .height = 685, .text = "traces\rpattern"}));
    c.push_back(sys({.kind = K::GroupBox, .name = "GroupBox1", .container = "TabPanel1", .page = 1, .left = 15, .top = 330, .width = 146, .height = 157, .text = "Settings:"}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckPlotFrames", .container = "GroupBox1", .left = 25, .top = 408, .width = 109, .height = 20, .text = "plot frame nr"}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckPlotTimes", .container = "GroupBox1", .left = 25, .top = 388, .width = 97, .height = 20, .text = "plot times"}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckPlotMarks", .container = "GroupBox1", .left = 25, .top = 368, .width = 97, .height = 20, .text = "plot marks"}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckPlotHeader", .container = "GroupBox1", .left = 25, .top = 349, .width = 97, .height = 20, .text = "plot header"}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckPlotAmplitude", .container = "GroupBox1", .left = 25, .top = 427, .width = 109, .height = 20, .text = "plot amplitude"}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckStickToBaseLine", .container = "GroupBox1", .left = 25, .top = 447, .width = 121, .height = 20, .text = "stick to baseline"}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckDrawBaseLine", .container = "GroupBox1", .left = 25, .top = 467, .width = 117, .height = 20, .text = "draw baseline"}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText5", .container = "TabPanel1", .page = 1, .left = 6, .top = 502, .width = 175, .height = 80, .text = keyHelp, .textSize = 10, .bold = true}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText2", .container = "TabPanel1", .page = 1, .left = 54, .top = 110, .width = 100, .height = 20, .text = "Plot Dot traces", .bold = true, .hasTextColor = true, .textColor = kRedTitle, .align = Align::Centre}));
    c.push_back(sys({.kind = K::PopupMenu, .name = "PopupTracingMode", .container = "TabPanel1", .page = 1, .left = 33, .top = 135, .width = 135, .height = 20,
                     .text = "Horizontal\rVertical \rAbsolute \rHorizontal dist\rVertical dist\rAbsolute dist\rChain"}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText1", .container = "TabPanel1", .page = 2, .left = 48, .top = 115, .width = 100, .height = 20, .text = "Plot Dot Pattern", .bold = true, .hasTextColor = true, .textColor = kRedTitle, .align = Align::Centre}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushAmplf", .container = "TabPanel1", .page = 1, .left = 30, .top = 199, .width = 135, .height = 20, .text = "Amplification"}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckPlotCurrentFrame", .container = "TabPanel1", .page = 2, .left = 31, .top = 440, .width = 130, .height = 40, .text = "Plot current frame"}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushHideTrace", .container = "TabPanel1", .page = 1, .left = 30, .top = 256, .width = 135, .height = 20, .text = "hide this trace"}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushUnhideAllTraces", .container = "TabPanel1", .page = 1, .left = 30, .top = 283, .width = 135, .height = 20, .text = "unhide all traces", .enabled = false}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushButton4", .container = "TabPanel1", .page = 1, .left = 32, .top = 720, .width = 120, .height = 20, .text = "Led amplification"}));
    c.push_back(sys({.kind = K::GroupBox, .name = "GroupBox2", .container = "TabPanel1", .page = 1, .left = 23, .top = 599, .width = 147, .height = 106, .text = "Scripts:"}));
    c.push_back(sys({.kind = K::RadioButton, .name = "RadioFindMax", .container = "GroupBox2", .left = 33, .top = 638, .width = 80, .height = 20, .text = "find Max"}));
    c.push_back(sys({.kind = K::RadioButton, .name = "RadioFindMin", .container = "GroupBox2", .left = 33, .top = 658, .width = 120, .height = 20, .text = "find Min"}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushWindowMinMax", .container = "GroupBox2", .left = 33, .top = 681, .width = 129, .height = 17, .text = "bracket size (fr)"}));
    c.push_back(sys({.kind = K::RadioButton, .name = "RadioFindMax1", .container = "GroupBox2", .left = 33, .top = 618, .width = 80, .height = 20, .text = "none"}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushRef", .container = "TabPanel1", .page = 1, .left = 30, .top = 227, .width = 135, .height = 20, .text = "plot reference line"}));
    c.push_back(sys({.kind = K::EditField, .name = "EditPatternStopNr", .container = "TabPanel1", .page = 2, .left = 43, .top = 344, .width = 75, .height = 22}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText10", .container = "TabPanel1", .page = 2, .left = 44, .top = 329, .width = 100, .height = 16, .text = "Stop Frame nr:"}));
    c.push_back(sys({.kind = K::StaticText, .name = "StaticText11", .container = "TabPanel1", .page = 2, .left = 44, .top = 285, .width = 97, .height = 16, .text = "Start Frame nr:"}));
    c.push_back(sys({.kind = K::EditField, .name = "EditPatternStartNr", .container = "TabPanel1", .page = 2, .left = 43, .top = 301, .width = 75, .height = 22}));
    c.push_back(sys({.kind = K::CheckBox, .name = "CheckAutoTrace", .container = "TabPanel1", .page = 1, .left = 55, .top = 168, .width = 116, .height = 20, .text = "  auto-trace?"}));
    c.push_back(sys({.kind = K::ScrollBar, .name = "HScroll", .left = 351, .top = 695, .width = 695, .height = 16, .enabled = false}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushHZoomPlus", .left = 318, .top = 692, .width = 25, .height = 16, .text = "+", .bold = true}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushHZoomMin", .left = 229, .top = 692, .width = 25, .height = 16, .text = "-", .bold = true}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushZoomX", .left = 261, .top = 692, .width = 50, .height = 16, .text = "100%", .textSize = 10, .bold = true}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushVZoomPlus", .left = 1056, .top = 52, .width = 25, .height = 16, .text = "+", .bold = true}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushVZoomMin", .left = 1056, .top = 91, .width = 25, .height = 16, .text = "-", .bold = true}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushZoomY", .left = 1054, .top = 72, .width = 50, .height = 16, .text = "100%", .textSize = 10, .bold = true}));
    c.push_back(sys({.kind = K::ScrollBar, .name = "VScroll", .left = 1061, .top = 117, .width = 16, .height = 563, .enabled = false, .vertical = true}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushIncAmplf", .left = 1056, .top = 7, .width = 25, .height = 16, .text = "A", .bold = true}));
    c.push_back(sys({.kind = K::PushButton, .name = "PushDecAmplf", .left = 1056, .top = 26, .width = 25, .height = 16, .text = "a", .bold = true}));
    return c;
}

} // namespace

DotWindow::DotWindow() : Form(QStringLiteral("Dot Window (#2)"), 1090, 804)
{
    setBackColor(RGB(114, 114, 140));
    setMinimumSize(64, 64);
    CreateControls();
    bindEvents();
    // The legend's keys act on the plot whichever button, box or pop-up was clicked last.
    controlsTakeNoFocus();
}

Canvas* DotWindow::dotCanvas() const
{
    return get<Canvas>(QStringLiteral("DotCanvas"));
}

void DotWindow::CreateControls()
{
    buildControls(dotControls());
    if (Canvas* c = dotCanvas()) {
        c->setCanvasSize(kCanvasW, kCanvasH);
        // Keys reach the window only once the opening sequence lets the canvas take focus.
        c->setFocusPolicy(Qt::NoFocus);
    }
    for (const char* name : {"HScroll", "VScroll"}) {
        if (auto* bar = get<QScrollBar>(QString::fromLatin1(name))) {
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setSingleStep(50);
            bar->setPageStep(200);
            bar->setTracking(false);
        }
    }
    if (auto* r = get<QRadioButton>(QStringLiteral("RadioFindMax1")))
        r->setChecked(true);
    const std::pair<const char*, const char*> tips[] = {{"EditPatternStopNr", "last frame nr to be tracked"},
                                                        {"EditPatternStartNr", "first frame nr to be tracked"}};
    for (const auto& [name, tip] : tips) {
        if (auto* e = get<QLineEdit>(QString::fromLatin1(name))) {
            e->setToolTip(QString::fromLatin1(tip));
            // Tab steps the traces, never into these fields.
            e->setFocusPolicy(Qt::ClickFocus);
        }
    }
}

void DotWindow::bindEvents()
{
    auto button = [this](const char* name, void (DotWindow::*handler)()) {
        if (auto* b = get<QPushButton>(QString::fromLatin1(name)))
            connect(b, &QPushButton::clicked, this, handler);
    };
    // A check box's Action follows every change of its value, also one made in code.
    auto check = [this](const char* name, void (DotWindow::*handler)()) {
        if (auto* b = get<QCheckBox>(QString::fromLatin1(name)))
            connect(b, &QCheckBox::toggled, this, handler);
    };
    auto radio = [this](const char* name, void (DotWindow::*handler)()) {
        if (auto* b = get<QRadioButton>(QString::fromLatin1(name)))
            connect(b, &QRadioButton::clicked, this, handler);
    };
    auto edit = [this](const char* name, void (DotWindow::*handler)()) {
        if (auto* e = get<QLineEdit>(QString::fromLatin1(name)))
            connect(e, &QLineEdit::textChanged, this, handler);
    };
    auto scroll = [this](const char* name, void (DotWindow::*handler)()) {
        if (auto* s = get<QScrollBar>(QString::fromLatin1(name)))
            connect(s, &QScrollBar::valueChanged, this, handler);
    };

    if (Canvas* c = dotCanvas()) {
        c->onMouseDown = [this](int x, int y) { return DotCanvas_MouseDown(x, y); };
        c->onMouseMove = [this](int x, int y) { DotCanvas_MouseMove(x, y); };
        // Off the plot the read-outs name its first frame again, not the last one pointed at.
        c->onMouseExit = [this] {
            if (Init::DotPlotMode == 1)
                ShowReadOutAtRest();
        };
        c->onPaint = [this](Graphics& g) {
            switch (m_directPlot) {
            case Plot::Traces: drawTracings(); break;
            case Plot::Pattern: drawPatterns(); break;
            case Plot::None: DotCanvas_Paint(g); break;
            }
        };
        c->onOverlay = [this](Graphics& g) { drawOverlay(g); };
        c->onKeyDown = [this](QKeyEvent* e) {
            const bool tab = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
            Event_KeyDown(tab ? QStringLiteral("\t") : e->text());
            return true;
        };
    }
    if (auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1")))
        connect(tabs, &TabPanel::changed, this, [this](int) { TabPanel1_Change(); });
    check("CheckPlotFrames", &DotWindow::CheckPlotFrames_Action);
    check("CheckPlotTimes", &DotWindow::CheckPlotTimes_Action);
    check("CheckPlotMarks", &DotWindow::CheckPlotMarks_Action);
    check("CheckPlotHeader", &DotWindow::CheckPlotHeader_Action);
    check("CheckPlotAmplitude", &DotWindow::CheckPlotAmplitude_Action);
    check("CheckStickToBaseLine", &DotWindow::CheckStickToBaseLine_Action);
    check("CheckDrawBaseLine", &DotWindow::CheckDrawBaseLine_Action);
    if (auto* p = get<QComboBox>(QStringLiteral("PopupTracingMode")))
        connect(p, &QComboBox::currentIndexChanged, this, &DotWindow::PopupTracingMode_Change);
    button("PushAmplf", &DotWindow::PushAmplf_Action);
    check("CheckPlotCurrentFrame", &DotWindow::CheckPlotCurrentFrame_Action);
    button("PushHideTrace", &DotWindow::PushHideTrace_Action);
    button("PushUnhideAllTraces", &DotWindow::PushUnhideAllTraces_Action);
    button("PushButton4", &DotWindow::PushButton4_Action);
    radio("RadioFindMax", &DotWindow::RadioFindMax_Action);
    radio("RadioFindMin", &DotWindow::RadioFindMin_Action);
    button("PushWindowMinMax", &DotWindow::PushWindowMinMax_Action);
    radio("RadioFindMax1", &DotWindow::RadioFindMax1_Action);
    button("PushRef", &DotWindow::PushRef_Action);
    edit("EditPatternStopNr", &DotWindow::EditPatternStopNr_SelChange);
    edit("EditPatternStartNr", &DotWindow::EditPatternStartNr_SelChange);
    check("CheckAutoTrace", &DotWindow::CheckAutoTrace_Action);
    scroll("HScroll", &DotWindow::HScroll_ValueChanged);
    button("PushHZoomPlus", &DotWindow::PushHZoomPlus_Action);
    button("PushHZoomMin", &DotWindow::PushHZoomMin_Action);
    button("PushZoomX", &DotWindow::PushZoomX_Action);
    button("PushVZoomPlus", &DotWindow::PushVZoomPlus_Action);
    button("PushVZoomMin", &DotWindow::PushVZoomMin_Action);
    button("PushZoomY", &DotWindow::PushZoomY_Action);
    scroll("VScroll", &DotWindow::VScroll_ValueChanged);
    button("PushIncAmplf", &DotWindow::PushIncAmplf_Action);
    button("PushDecAmplf", &DotWindow::PushDecAmplf_Action);
}

void DotWindow::setCaption(const QString& control, const QString& text)
{
    if (auto* b = get<QPushButton>(control))
        b->setText(text);
}

void DotWindow::setLabel(const QString& control, const QString& text)
{
    if (auto* l = get<QLabel>(control))
        l->setText(text);
}

// ---------------------------------------------------------------------------------------------
// Opening and placement

void DotWindow::Event_Open()
{
    // Assigning the controls below raises their handlers; the plot waits for the first
    // paint instead of being drawn once per control.
    m_opening = true;
    Canvas* canvas = dotCanvas();
    if (canvas)
        canvas->setFocusPolicy(Qt::StrongFocus);
    SetDotWindow();
    OrgX = 20;
    OrgY = 40;
    EndX = 40;
    EndY = 40;
    CanvasSizeX = kCanvasW - OrgX - EndX;
    Init::DotAmplf = 1.0;
    StartTrace = 1;
    Range = Init::NumberOfDots;
    instance().setCaption(QStringLiteral("PushAmplf"), QStringLiteral("Amplification: ") + Str(Init::DotAmplf));
    instance().setWindowTitle(QStringLiteral("Dot Window   (#2)    (") + Init::MovieFileName + QStringLiteral(")   (") +
                              Init::DotFileNameOnDisk + QStringLiteral(")"));
    PlotMarks = true;
    PlotTimes = true;
    PlotFrameNrs = false;
    Init::PlotFrameBackGround = true;
    auto setBox = [this](const char* name, bool on) {
        if (auto* b = get<QCheckBox>(QString::fromLatin1(name)))
            b->setChecked(on);
    };
    setBox("CheckPlotHeader", Init::PlotDotHeader);
    setBox("CheckPlotMarks", PlotMarks);
    setBox("CheckPlotTimes", PlotTimes);
    setBox("CheckPlotFrames", PlotFrameNrs);
    setBox("CheckPlotAmplitude", Init::PlotAmplitude);
    setBox("CheckDrawBaseLine", Init::DrawBaseLine);
    setBox("CheckPlotCurrentFrame", Init::PlotFrameBackGround);
    StickMark = 1;
    setBox("CheckStickToBaseLine", false);
    Init::DotPlotMode = 1;
    if (auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1")))
        tabs->setValue(0);
    Init::DotTraceBeginFrame = 1;
    Init::DotTraceWindowFrame = dataEnd();
    CurrTraceNr = 1;
    DotZoomX = 1.0;
    setCaption(QStringLiteral("PushZoomX"), Str(DotZoomX * 100) + QStringLiteral(" %"));
    VisibleWidth = canvas ? canvas->width() : kCanvasW;
    if (QWidget* h = control(QStringLiteral("HScroll")))
        h->setEnabled(false);
    DotZoomY = 1.0;
    setCaption(QStringLiteral("PushZoomY"), Str(DotZoomY * 100) + QStringLiteral(" %"));
    VisibleHeight = (canvas ? canvas->height() : kCanvasH) - 2 * OrgY;
    if (QWidget* v = control(QStringLiteral("VScroll")))
        v->setEnabled(false);
    DotReferenceTime = 0.0;
    FindWin = 30;
    setCaption(QStringLiteral("PushWindowMinMax"), QStringLiteral("bracket size (") + Str(FindWin) + QStringLiteral("fr)"));
    setBox("CheckPlotCurrentFrame", false);
    // The box is off, and so is the background: the two agree from the start.
    Init::PlotFrameBackGround = false;
    StartPatternFrameNr = 1;
    StopPatternFrameNr = dataEnd();
    m_framesTaken = dataEnd();
    if (auto* e = get<QLineEdit>(QStringLiteral("EditPatternStartNr")))
        e->setText(Str(StartPatternFrameNr));
    if (auto* e = get<QLineEdit>(QStringLiteral("EditPatternStopNr")))
        e->setText(Str(StopPatternFrameNr));
    if (QAction* item = MenuItems::DotWindowdotsize())
        item->setText(QStringLiteral("dot size (") + Str(Init::OvalSize) + QStringLiteral(")"));
    ShowReadOutAtRest();
    m_opening = false;
}

void DotWindow::SetDotWindow()
{
    Canvas* canvas = dotCanvas();
    if (!canvas)
        return;
    const QPoint at = windowPos(canvas);
    const int right = at.x() + canvas->width() + 20;
    const int bottom = at.y() + canvas->height() + 20;
    for (const char* name : {"PushIncAmplf", "PushDecAmplf", "PushVZoomPlus", "PushZoomY", "PushVZoomMin", "VScroll"}) {
        if (QWidget* w = control(QString::fromLatin1(name)))
            w->move(right, w->y());
    }
    for (const char* name : {"PushHZoomMin", "PushZoomX", "PushHZoomPlus", "HScroll"}) {
        if (QWidget* w = control(QString::fromLatin1(name)))
            w->move(w->x(), bottom);
    }
    if (QWidget* v = control(QStringLiteral("VScroll")))
        v->resize(v->width(), bottom - v->y() - 10);
    if (QWidget* h = control(QStringLiteral("HScroll")))
        h->resize(right - h->x() - 10, h->height());
}

int32_t DotWindow::dataEnd()
{
    // The tracked range's end where it lies within the video: a file of 120 frames read
    // after a run of 250 plots 120, never frames that hold nothing of it.
    if (Init::StopTrackNr >= 1 && Init::StopTrackNr < Init::TotalNrFrames)
        return Init::StopTrackNr;
    return Init::TotalNrFrames;
}

void DotWindow::followVideo()
{
    if (dataEnd() == m_framesTaken)
        return;
    m_framesTaken = dataEnd();
    Init::DotTraceWindowFrame = m_framesTaken;
    StopPatternFrameNr = m_framesTaken;
    if (auto* e = get<QLineEdit>(QStringLiteral("EditPatternStopNr"))) {
        // Only the number shown: its handler would plot again.
        const QSignalBlocker block(e);
        e->setText(Str(StopPatternFrameNr));
    }
}

void DotWindow::FollowData()
{
    followVideo();
    // What the pointer read on the data before speaks of them no more.
    ShowReadOutAtRest();
    if (isVisible())
        refreshCanvas();
}

void DotWindow::ShowReadOutAtRest()
{
    // Frames count from 1; before any video or data there is no frame to name.
    const int32_t first = std::max(Init::DotTraceBeginFrame, 1);
    const bool frames = Init::TotalNrFrames >= 1;
    setLabel(QStringLiteral("MFrameLabel"), frames ? Str(first) : QStringLiteral(" "));
    setLabel(QStringLiteral("MTimeLabel"), frames ? Str(FrameNumberTime(first, Init::newFPS)) : QStringLiteral(" "));
    setLabel(QStringLiteral("MTraceNrLabel"),
             CurrTraceNr == 0 && Init::SyncData ? QStringLiteral("S") : Str(std::max(CurrTraceNr, 1)));
    setLabel(QStringLiteral("MAmplLabel"), QStringLiteral(" "));
}

void DotWindow::DotScrollBars(bool visible)
{
    for (const char* name : {"PushZoomX", "PushHZoomMin", "PushHZoomPlus", "HScroll", "PushZoomY", "PushVZoomMin",
                             "PushVZoomPlus", "VScroll", "PushIncAmplf", "PushDecAmplf", "RoundRectangle1"}) {
        if (QWidget* w = control(QString::fromLatin1(name)))
            w->setVisible(visible);
    }
}

// ---------------------------------------------------------------------------------------------
// Control handlers

void DotWindow::refreshCanvas()
{
    if (m_opening)
        return;
    if (Canvas* c = dotCanvas())
        c->Refresh(true);
}

void DotWindow::TabPanel1_Change()
{
    if (auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1")))
        Init::DotPlotMode = tabs->value() + 1;
    // The pointer figures of one tab mean nothing on the other.
    m_cursorShown = false;
    m_hoverDot = 0;
    m_relabelled = false;
    refreshCanvas();
}

namespace {
bool boxState(const DotWindow& w, const char* name)
{
    auto* b = w.get<QCheckBox>(QString::fromLatin1(name));
    return b && b->isChecked();
}
} // namespace

void DotWindow::CheckPlotFrames_Action()
{
    PlotFrameNrs = boxState(*this, "CheckPlotFrames");
    refreshCanvas();
}

void DotWindow::CheckPlotTimes_Action()
{
    PlotTimes = boxState(*this, "CheckPlotTimes");
    refreshCanvas();
}

void DotWindow::CheckPlotMarks_Action()
{
    PlotMarks = boxState(*this, "CheckPlotMarks");
    refreshCanvas();
}

void DotWindow::CheckPlotHeader_Action()
{
    Init::PlotDotHeader = boxState(*this, "CheckPlotHeader");
    refreshCanvas();
}

void DotWindow::CheckPlotAmplitude_Action()
{
    Init::PlotAmplitude = boxState(*this, "CheckPlotAmplitude");
    refreshCanvas();
}

void DotWindow::CheckAutoTrace_Action()
{
    AutoTrace = boxState(*this, "CheckAutoTrace");
    refreshCanvas();
}

void DotWindow::CheckStickToBaseLine_Action()
{
    StickMark = boxState(*this, "CheckStickToBaseLine") ? 2 : 1;
    if (!m_opening)
        PlotDotTracings();
}

void DotWindow::CheckDrawBaseLine_Action()
{
    Init::DrawBaseLine = boxState(*this, "CheckDrawBaseLine");
    if (!m_opening)
        PlotDotTracings();
}

void DotWindow::PopupTracingMode_Change()
{
    if (auto* p = get<QComboBox>(QStringLiteral("PopupTracingMode")))
        TypeDotDist = p->currentIndex();
    if (!m_opening)
        PlotDotTracings();
}

void DotWindow::CheckPlotCurrentFrame_Action()
{
    Init::PlotFrameBackGround = boxState(*this, "CheckPlotCurrentFrame");
    // The pattern drawn at once and then the whole window refreshed come to what the
    // canvas's paint draws.
    refreshCanvas();
    update();
}

void DotWindow::EditPatternStartNr_SelChange()
{
    if (auto* e = get<QLineEdit>(QStringLiteral("EditPatternStartNr")))
        StartPatternFrameNr = Int(Val(e->text()));
    if (!m_opening)
        PlotDotPatterns();
}

void DotWindow::EditPatternStopNr_SelChange()
{
    if (auto* e = get<QLineEdit>(QStringLiteral("EditPatternStopNr")))
        StopPatternFrameNr = Int(Val(e->text()));
    if (!m_opening)
        PlotDotPatterns();
}

namespace {
void openDialog(int32_t number)
{
    Init::DialogNr = number;
    DotDialog::Show();
}
} // namespace

void DotWindow::PushAmplf_Action() { openDialog(6); }
void DotWindow::PushZoomX_Action() { openDialog(9); }
void DotWindow::PushZoomY_Action() { openDialog(10); }
void DotWindow::PushRef_Action() { openDialog(11); }
void DotWindow::PushButton4_Action() { openDialog(13); }
void DotWindow::PushWindowMinMax_Action() { openDialog(14); }

void DotWindow::PushHideTrace_Action()
{
    if (QWidget* b = control(QStringLiteral("PushUnhideAllTraces")))
        b->setEnabled(true);
    HideDotTrace();
}

void DotWindow::PushUnhideAllTraces_Action()
{
    // The LED row's flag (0) stays: only trace rows come back.
    for (int32_t i = 1; i <= DotTraces::kLastRow; ++i)
        Init::HiddenDots.set(i, false);
    if (QWidget* b = control(QStringLiteral("PushUnhideAllTraces")))
        b->setEnabled(false);
    PlotDotTracings();
}

void DotWindow::RadioFindMax1_Action()
{
    FindMax = false;
    FindMin = false;
}

void DotWindow::RadioFindMax_Action()
{
    FindMax = true;
    FindMin = false;
}

void DotWindow::RadioFindMin_Action()
{
    FindMax = false;
    FindMin = true;
}

void DotWindow::zoomStep(bool horizontal, bool in)
{
    double& zoom = horizontal ? DotZoomX : DotZoomY;
    int32_t& offset = horizontal ? OffsetX : OffsetY;
    const int32_t visible = horizontal ? VisibleWidth : VisibleHeight;
    auto* bar = get<QScrollBar>(horizontal ? QStringLiteral("HScroll") : QStringLiteral("VScroll"));
    if (in) {
        zoom *= 2.0;
    } else {
        zoom /= 2.0;
        if (zoom < 0.0)
            zoom = 0.0;
    }
    const bool scrolls = zoom > 1.0;
    if (bar)
        bar->setEnabled(scrolls);
    if (!in && !scrolls)
        offset = 0;
    if (offset < 0)
        offset = 0;
    if (bar) {
        // The part of the zoomed plot beyond the visible width. The bar cannot hold a
        // maximum below its minimum 0; a shrinking range pulls its value in, and the offset
        // follows the bar while it scrolls.
        const QSignalBlocker block(bar);
        bar->setRange(0, std::max(Int(zoom * visible - visible), 0));
        if (bar->isEnabled())
            offset = bar->value();
    }
    setCaption(horizontal ? QStringLiteral("PushZoomX") : QStringLiteral("PushZoomY"),
               Format(zoom, QStringLiteral("###%")));
    PlotDotTracings();
}

void DotWindow::PushHZoomPlus_Action() { zoomStep(true, true); }
void DotWindow::PushHZoomMin_Action() { zoomStep(true, false); }
void DotWindow::PushVZoomPlus_Action() { zoomStep(false, true); }
void DotWindow::PushVZoomMin_Action() { zoomStep(false, false); }

void DotWindow::HScroll_ValueChanged()
{
    if (auto* bar = get<QScrollBar>(QStringLiteral("HScroll")); bar && bar->isEnabled())
        OffsetX = bar->value();
    PlotDotTracings();
}

void DotWindow::VScroll_ValueChanged()
{
    if (auto* bar = get<QScrollBar>(QStringLiteral("VScroll")); bar && bar->isEnabled())
        OffsetY = bar->value();
    PlotDotTracings();
}

void DotWindow::PushIncAmplf_Action()
{
    Init::DotAmplf *= 2.0;
    setCaption(QStringLiteral("PushAmplf"), QStringLiteral("Amplf: ") + Str(Init::DotAmplf));
    PlotDotTracings();
}

void DotWindow::PushDecAmplf_Action()
{
    Init::DotAmplf /= 2.0;
    setCaption(QStringLiteral("PushAmplf"), QStringLiteral("Amplf: ") + Str(Init::DotAmplf));
    PlotDotTracings();
}

// ---------------------------------------------------------------------------------------------
// Rows and keys

void DotWindow::HideDotTrace()
{
    Init::HiddenDots.set(CurrTraceNr, true);
    SelTrace(1);
}

void DotWindow::SelTrace(int32_t step)
{
    const int32_t low = Init::SyncData ? 0 : StartTrace;
    CurrTraceNr = DotTraces::NextVisibleRow(CurrTraceNr, step, low, StopTrace, Init::HiddenDots);
    setLabel(QStringLiteral("MTraceNrLabel"), Str(CurrTraceNr));
    PlotDotTracings();
}

bool DotWindow::Event_KeyDown(const QString& key)
{
    const bool tab = key == QLatin1String("\t");
    if (Keys::AsyncKeyDown(2))
        DeleteDotMark();
    if (Keys::AsyncKeyDown(4)) {
        if (QWidget* b = control(QStringLiteral("PushUnhideAllTraces")))
            b->setEnabled(true);
        HideDotTrace();
    }
    if (Keys::AsyncKeyDown(40))
        KillDotMarks();
    const bool shift = Keys::isShiftHeld();
    if ((shift && tab) || Keys::AsyncKeyDown(126))
        SelTrace(-1);
    if ((!shift && tab) || Keys::AsyncKeyDown(125))
        SelTrace(1);
    return false;
}

void DotWindow::showEvent(QShowEvent* e)
{
    Form::showEvent(e);
    // The play-back window sets the same background flag with a box of its own, so the
    // box here is brought back to the flag before the pattern is drawn with it.
    if (auto* b = get<QCheckBox>(QStringLiteral("CheckPlotCurrentFrame"))) {
        const QSignalBlocker quiet(b);
        b->setChecked(Init::PlotFrameBackGround);
    }
    if (Canvas* c = dotCanvas())
        c->setFocus();
    refreshCanvas();
}

void DotWindow::keyPressEvent(QKeyEvent* e)
{
    Event_KeyDown(e->text());
    Form::keyPressEvent(e);
}
