// The border window's properties and its controls, in creation order. Positions are
// window coordinates, also for controls on a tab page, a group box or the read-out box.
#include "bordertraces/borderwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>

#include <vector>

// Each row names only what differs from a control's defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using K = ControlKind;

// Factory named in the BorderCanvas row, so that control is built as a Canvas under the parent it
// is given.
QWidget* makeCanvas(QWidget* parent)
{
    return new Canvas(parent);
}

// Shown by StaticText9 on the traces page as a multiline bold block; the indented last line
// continues the 'k' entry, and the keys listed are among those Event_KeyDown handles.
const QString kKeyLegend = QStringLiteral(
    "Keyboard:\n    'h' -> hide selected trace\n    'd' -> delete mark\n    'k' -> delete all marks\n"
    "             in selected trace");

// Every control of the window as one row each, in creation order, for CreateControls to pass to
// buildControls. Each container (RoundRectangle1, TabPanel1, GroupBox1, GroupBox4) is pushed
// before the rows placed in it, and every position stays in window coordinates even inside a
// container.
std::vector<ControlSpec> borderControls()
{
    const QString sys = QStringLiteral("System");
    std::vector<ControlSpec> c;
    // The list holds 51 rows (9 read-out, 31 tab panel, 11 around the canvas); reserving 56 only
    // spares reallocations while pushing.
    c.reserve(56);

    // Pointer read-outs
    c.push_back({.kind = K::RoundRectangle, .name = "RoundRectangle1", .left = 1, .top = 1, .width = 200, .height = 40, .hasFill = true, .fill = RGB(255, 255, 255)});
    // The four "Lbl:" texts are placeholders in the value row (top 20) under the caption row (top
    // 3); the pointer read-outs replace them.
    c.push_back({.kind = K::StaticText, .name = "MFrameLabel", .container = "RoundRectangle1", .left = 10, .top = 20, .width = 35, .height = 20, .text = "Lbl:", .font = sys, .textSize = 12, .align = Align::Centre});
    c.push_back({.kind = K::StaticText, .name = "MTimeLabel", .container = "RoundRectangle1", .left = 54, .top = 20, .width = 35, .height = 20, .text = "Lbl:", .font = sys, .textSize = 12, .align = Align::Centre});
    c.push_back({.kind = K::StaticText, .name = "MTraceNrLabel", .container = "RoundRectangle1", .left = 97, .top = 20, .width = 35, .height = 20, .text = "Lbl:", .font = sys, .textSize = 12, .align = Align::Centre});
    c.push_back({.kind = K::StaticText, .name = "StaticText6", .container = "RoundRectangle1", .left = 9, .top = 3, .width = 46, .height = 20, .text = "Frame:", .font = sys, .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText7", .container = "RoundRectangle1", .left = 56, .top = 3, .width = 35, .height = 20, .text = "Time:", .font = sys, .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText8", .container = "RoundRectangle1", .left = 98, .top = 3, .width = 56, .height = 20, .text = "Trace:", .font = sys, .textSize = 12});
    // The "Ampl:" caption at left 144 sits over MAmplLabel, which starts at 137 and is wider (55)
    // so it can hold an amplitude.
    c.push_back({.kind = K::StaticText, .name = "StaticText1", .container = "RoundRectangle1", .left = 144, .top = 3, .width = 37, .height = 20, .text = "Ampl:", .font = sys, .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "MAmplLabel", .container = "RoundRectangle1", .left = 137, .top = 20, .width = 55, .height = 20, .text = "Lbl:", .font = sys, .textSize = 12, .align = Align::Centre});

    // Tab panel: page 1 "traces", page 2 "D-map"
    c.push_back({.kind = K::TabPanel, .name = "TabPanel1", .left = 2, .top = 65, .width = 185, .height = 685, .text = "traces\rD-map", .font = sys, .textSize = 12});
    // The box spans y 341 to 501. Its seven check boxes are split between two containers: marks
    // (380), frame nr (419), stick (459) and baseline (479) belong to the box, while header (361),
    // times (400) and amplitude (439) belong to page 1 and only lie inside the box by their
    // coordinates.
    c.push_back({.kind = K::GroupBox, .name = "GroupBox1", .container = "TabPanel1", .page = 1, .left = 16, .top = 341, .width = 156, .height = 160, .text = "Settings:", .font = sys, .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckPlotMarks", .container = "GroupBox1", .left = 37, .top = 380, .width = 97, .height = 20, .text = "plot marks", .font = sys, .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckStickToBaseLine", .container = "GroupBox1", .left = 37, .top = 459, .width = 117, .height = 20, .text = "stick to baseline", .font = sys, .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckPlotFrames", .container = "GroupBox1", .left = 37, .top = 419, .width = 109, .height = 20, .text = "plot frame nr", .font = sys, .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckDrawBaseline", .container = "GroupBox1", .left = 37, .top = 479, .width = 117, .height = 20, .text = "draw baseline", .font = sys, .textSize = 12});
    // Lists the kinds in the order TypeBorder numbers them: 1 upper border, 2 lower border, 3
    // diameter.
    c.push_back({.kind = K::PopupMenu, .name = "PopupTracingMode", .container = "TabPanel1", .page = 1, .left = 25, .top = 139, .width = 144, .height = 20, .text = "upper border\rlower border\rdiameter", .font = sys, .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckPlotTimes", .container = "TabPanel1", .page = 1, .left = 37, .top = 400, .width = 97, .height = 20, .text = "plot times", .font = sys, .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckAutoTrace", .container = "TabPanel1", .page = 1, .left = 49, .top = 186, .width = 120, .height = 23, .text = "  auto-trace?", .font = sys, .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckPlotHeader", .container = "TabPanel1", .page = 1, .left = 37, .top = 361, .width = 97, .height = 20, .text = "plot header", .font = sys, .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushAmplF", .container = "TabPanel1", .page = 1, .left = 28, .top = 213, .width = 135, .height = 21, .text = "Amplification:", .font = sys, .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckPlotAmplitude", .container = "TabPanel1", .page = 1, .left = 37, .top = 439, .width = 109, .height = 20, .text = "plot amplitude", .font = sys, .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushHideTrace", .container = "TabPanel1", .page = 1, .left = 28, .top = 275, .width = 135, .height = 20, .text = "hide this trace", .font = sys, .textSize = 12});
    // Starts disabled; it is the only control on the tab panel created disabled.
    c.push_back({.kind = K::PushButton, .name = "PushUnhideAllTraces", .container = "TabPanel1", .page = 1, .left = 28, .top = 302, .width = 135, .height = 20, .text = "unhide all traces", .font = sys, .textSize = 12, .enabled = false});
    // At top 720 it still lies within the panel, which ends at 750, though below the Scripts box
    // (601 to 707).
    c.push_back({.kind = K::PushButton, .name = "PushButton4", .container = "TabPanel1", .page = 1, .left = 31, .top = 720, .width = 120, .height = 20, .text = "Led amplification", .font = sys, .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText2", .container = "TabPanel1", .page = 1, .left = 29, .top = 111, .width = 121, .height = 20, .text = "Plot Border Traces", .font = sys, .textSize = 12, .bold = true, .hasTextColor = true, .textColor = RGB(0xED, 0x18, 0x1E), .align = Align::Centre});
    c.push_back({.kind = K::StaticText, .name = "StaticText9", .container = "TabPanel1", .page = 1, .left = 9, .top = 509, .width = 180, .height = 89, .text = kKeyLegend, .font = sys, .textSize = 12, .bold = true, .multiline = true});
    // The three radio buttons are stacked none (620), find Max (640), find Min (660), with the
    // bracket button below at 683; they choose between FindMax, FindMin and neither, and
    // PushWindowMinMax1 concerns FindWin.
    c.push_back({.kind = K::GroupBox, .name = "GroupBox4", .container = "TabPanel1", .page = 1, .left = 22, .top = 601, .width = 147, .height = 106, .text = "Scripts:", .font = sys, .textSize = 12});
    c.push_back({.kind = K::RadioButton, .name = "RadioFindMax2", .container = "GroupBox4", .left = 32, .top = 640, .width = 80, .height = 20, .text = "find Max", .font = sys, .textSize = 12});
    c.push_back({.kind = K::RadioButton, .name = "RadioFindMin1", .container = "GroupBox4", .left = 32, .top = 660, .width = 120, .height = 20, .text = "find Min", .font = sys, .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushWindowMinMax1", .container = "GroupBox4", .left = 38, .top = 683, .width = 125, .height = 17, .text = "bracket (fr)", .font = sys, .textSize = 12});
    // RadioFindMax11 is the "none" choice, checked in CreateControls.
    c.push_back({.kind = K::RadioButton, .name = "RadioFindMax11", .container = "GroupBox4", .left = 32, .top = 620, .width = 80, .height = 20, .text = "none", .font = sys, .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushRef", .container = "TabPanel1", .page = 1, .left = 28, .top = 245, .width = 135, .height = 20, .text = "plot reference line", .font = sys, .textSize = 12});
    // From here the rows belong to page 2, the map page.
    c.push_back({.kind = K::PushButton, .name = "PushInvertGrey", .container = "TabPanel1", .page = 2, .left = 45, .top = 134, .width = 89, .height = 20, .text = "invert tones", .font = sys, .textSize = 12});
    // These four texts set no textSize, so they take the control default rather than 12.
    c.push_back({.kind = K::StaticText, .name = "StaticMaxVal", .container = "TabPanel1", .page = 2, .left = 23, .top = 222, .width = 134, .height = 20, .text = "Max value:", .font = sys});
    c.push_back({.kind = K::StaticText, .name = "StaticMinVal", .container = "TabPanel1", .page = 2, .left = 23, .top = 243, .width = 135, .height = 20, .text = "Min value:", .font = sys});
    c.push_back({.kind = K::StaticText, .name = "StaticMinVal1", .container = "TabPanel1", .page = 2, .left = 23, .top = 302, .width = 119, .height = 20, .text = "Current Max value:", .font = sys});
    c.push_back({.kind = K::StaticText, .name = "StaticMinVal11", .container = "TabPanel1", .page = 2, .left = 23, .top = 360, .width = 119, .height = 20, .text = "Current Min value:", .font = sys});
    // Edits for the map's grey range (CurrMaxVal drawn white); their LostFocus handlers read them
    // back, and typing here is what sets ValuesChanged.
    c.push_back({.kind = K::EditField, .name = "EditCurrMaxVal", .container = "TabPanel1", .page = 2, .left = 67, .top = 324, .width = 75, .height = 22, .font = sys, .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushWaves", .container = "TabPanel1", .page = 2, .left = 45, .top = 430, .width = 89, .height = 20, .text = "waves...", .font = sys, .textSize = 12});
    c.push_back({.kind = K::EditField, .name = "EditCurrMinVal", .container = "TabPanel1", .page = 2, .left = 67, .top = 382, .width = 75, .height = 22, .font = sys, .textSize = 12});

    // Around the canvas
    c.push_back({.kind = K::ScrollBar, .name = "HScroll", .left = 331, .top = 691, .width = 664, .height = 16, .enabled = false});
    // The horizontal zoom row runs left to right as minus (207), 100% (237), plus (294), then
    // HScroll from 331 to 995 below the canvas.
    c.push_back({.kind = K::PushButton, .name = "PushHZoomPlus", .left = 294, .top = 690, .width = 25, .height = 16, .text = "+", .font = sys, .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushHZoomMin", .left = 207, .top = 690, .width = 25, .height = 16, .text = "-", .font = sys, .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushZoomX", .left = 237, .top = 690, .width = 50, .height = 16, .text = "100%", .font = sys, .textSize = 10, .bold = true});
    // The vertical zoom column runs top to bottom as plus (86), 100% (106), minus (125), then
    // VScroll from 151 to 681 to the right of the canvas.
    c.push_back({.kind = K::PushButton, .name = "PushVZoomPlus", .left = 1031, .top = 86, .width = 25, .height = 16, .text = "+", .font = sys, .textSize = 12, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushVZoomMin", .left = 1031, .top = 125, .width = 25, .height = 16, .text = "-", .font = sys, .textSize = 12, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushZoomY", .left = 1023, .top = 106, .width = 50, .height = 16, .text = "100%", .font = sys, .textSize = 10, .bold = true});
    c.push_back({.kind = K::ScrollBar, .name = "VScroll", .left = 1037, .top = 151, .width = 16, .height = 530, .enabled = false, .vertical = true});
    // Amplification up ("A") and down ("a"), above the vertical zoom buttons.
    c.push_back({.kind = K::PushButton, .name = "PushIncAmplf", .left = 1031, .top = 41, .width = 25, .height = 16, .text = "A", .font = sys, .textSize = 12, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushDecAmplf", .left = 1031, .top = 60, .width = 25, .height = 16, .text = "a", .font = sys, .textSize = 12, .bold = true});
    // The canvas is laid out at 790 by 650, the same size CreateControls fixes as its drawing
    // size.
    c.push_back({.kind = K::Canvas, .name = "BorderCanvas", .left = 215, .top = 10, .width = 790, .height = 650, .factory = makeCanvas});
    return c;
}

} // namespace

void BorderWindow::Layout()
{
    setWindowTitle(QStringLiteral("Border Window (#3)"));
    // 1090 by 760 encloses every control: PushZoomY reaches x 1073 and the tab panel y 750.
    setContentSize(1090, 760);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setBackColor(RGB(114, 114, 140));
}

void BorderWindow::CreateControls()
{
    // Must come first: the lookups below find controls by name, and borderCanvas and get<> return
    // null before the controls exist.
    buildControls(borderControls());

    // The plot is drawn at the layout's size whatever the window's: the canvas keeps it.
    if (Canvas* canvas = borderCanvas()) {
        // With the drawing size fixed here, CanvasSizeX, the margins and mark positions stay in
        // one pixel space whatever the window size.
        canvas->setCanvasSize(790, 650);
        // The canvas never takes keyboard focus, so a click on the plot leaves focus where it was.
        canvas->setFocusPolicy(Qt::NoFocus);
    }
    // Both bars start disabled from their rows. Range 0 to 100 with a page step of 200, and
    // tracking off, so valueChanged fires only when the slider is released and
    // HScroll_ValueChanged or VScroll_ValueChanged runs once per drag, not at every step.
    for (const char* name : {"HScroll", "VScroll"}) {
        if (auto* bar = get<QScrollBar>(QLatin1String(name))) {
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setSingleStep(50);
            bar->setPageStep(200);
            bar->setTracking(false);
        }
    }
    // ClickFocus still lets a click enter the field, and leaving it again is what runs the
    // LostFocus handlers that read the typed value.
    for (const char* name : {"EditCurrMaxVal", "EditCurrMinVal"}) {
        // Left out of the Tab chain: Tab steps the traces.
        if (auto* edit = get<QLineEdit>(QLatin1String(name)))
            edit->setFocusPolicy(Qt::ClickFocus);
    }
    // Starts with neither search active, so a click inserts a plain mark until the user picks find
    // Max or find Min.
    if (auto* none = get<QRadioButton>(QStringLiteral("RadioFindMax11")))
        none->setChecked(true);
    // Runs last, once every named control exists and has its initial state.
    bindEvents();
}
