/*
 * Holds the window-independent side of the frame view controls: the read-outs of zoom, frame,
 * movie and pointer, the flips that report a lack of memory, the busy check that refuses view
 * changes, and the control-table rows with the setup both frame windows share. Every read-out goes
 * through SetCaption, which finds a control by name and does nothing when the name gives no
 * control or a control of another kind. State is shared through Init: the zoom, flips, rate and
 * frame counts are read here, and FrameTime and OrientationDir are written. A window builds its
 * table from the Add...Rows functions and BuildControls; the Show helpers then find their labels
 * by the names those rows give.
 */
#include "tracking/frame_view_controls.h"
#include "run/shown_frame.h"

#include "analysis/frame_view.h"
#include "platform/busy.h"
#include "platform/frametime.h"
#include "platform/menuitems.h"
#include "platform/numbers.h"
#include "platform/services.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <climits>

// Each row names only what differs from a control's defaults; GCC 12 would otherwise
// warn about every member a designated initialiser leaves out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace FrameViewShared {

namespace {

// A flip that could not be made for want of memory is told at once.
QImage toldIfNoMemory(QImage picture, bool noMemory)
{
    // The message is shown here, once for each failed flip, and the picture is passed on unchanged
    // either way, so callers have nothing more to tell the user.
    if (noMemory)
        services().MsgBox(QStringLiteral("not enough memory"));
    return picture;
}

QWidget* makeCanvas(QWidget* parent)
{
    // Factory for table rows of kind Canvas, such as the pixel swatch; the canvas is made with the
    // parent the table builder passes.
    return new Canvas(parent);
}

// Colour of the two red title labels, "Pixel:" and "Display".
constexpr Color kRedLabel = RGB(237, 24, 30);

} // namespace

void SetCaption(Form& w, const QString& name, const QString& text)
{
    // The kinds are tried in turn. A missing name, or a control of another kind, leaves everything
    // as it was and reports nothing.
    if (QWidget* c = w.control(name)) {
        if (auto* b = qobject_cast<QPushButton*>(c))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(c))
            l->setText(text);
        else if (auto* e = qobject_cast<QLineEdit*>(c))
            e->setText(text);
        else if (auto* box = qobject_cast<QCheckBox*>(c))
            box->setText(text);
    }
}

void ShowZoom(Form& w)
{
    // Reads Init::Zoom as it stands, so it is called after the zoom has changed, as
    // ZoomTrackingWindow does.
    SetCaption(w, QStringLiteral("ZoomText"), QStringLiteral("Zoom: ") + Str(Init::Zoom * 100.0) + QStringLiteral("%"));
}

bool ReadBox(Form& w, const char* boxName, bool* flag)
{
    auto* box = w.get<QCheckBox>(QString::fromLatin1(boxName));
    // With no such box the flag keeps its value; CheckShiftMode_Action relies on the false result
    // to stop early.
    if (!box)
        return false;
    *flag = box->isChecked();
    return true;
}

void UpdateOrientationDir()
{
    // Both flips are read together, so this runs after either flag has changed: the flip handlers
    // read the box first, then call this, then redraw the frame.
    Init::OrientationDir = FrameView::OrientationDir(Init::FlipPictureHoriz, Init::FlipPictureVert);
}

bool ViewChangeRefused()
{
    // With nothing busy the change is allowed and there is no beep.
    if (!Busy::busy())
        return false;
    services().Beep();
    return true;
}

bool FlipRefused(Form& w, const char* boxName, bool inForce)
{
    if (!ViewChangeRefused())
        return false;
    // By now the box already shows the user's new value. Setting it back under a QSignalBlocker
    // keeps toggled from entering the flip handler again, which would run this check a second time
    // and beep twice.
    if (auto* box = w.get<QCheckBox>(QString::fromLatin1(boxName))) {
        const QSignalBlocker quiet(box);
        box->setChecked(inForce);
    }
    return true;
}

QImage FlippedHorizontal(const QImage& p)
{
    bool noMemory = false;
    // noMemory starts false, and only the ShownFrame call can set it.
    QImage flipped = ShownFrame::FlippedHorizontal(p, &noMemory);
    return toldIfNoMemory(std::move(flipped), noMemory);
}

QImage FlippedVertical(const QImage& p)
{
    bool noMemory = false;
    QImage flipped = ShownFrame::FlippedVertical(p, &noMemory);
    return toldIfNoMemory(std::move(flipped), noMemory);
}

void CheckFlipTypeMenu()
{
    const int32_t flip = Init::HorizFlipType;
    auto check = [](QAction* item, bool checked) {
        if (item)
            item->setChecked(checked);
    };
    // Any type other than the two bands counts as full screen, so exactly one item is checked even
    // for an unknown value; items that are null are skipped by the lambda.
    check(MenuItems::HorizFlipTypefullscreen(), flip != FrameView::TopBand && flip != FrameView::BottomBand);
    check(MenuItems::HorizFlipTypetophalf(), flip == FrameView::TopBand);
    check(MenuItems::HorizFlipTypebotttomhalf(), flip == FrameView::BottomBand);
}

QImage ShownPicture(QImage decoded)
{
    bool noMemory = false;
    // noMemory starts false and is set only by ShownFrame::Of.
    QImage shown = ShownFrame::Of(std::move(decoded), &noMemory);
    return toldIfNoMemory(std::move(shown), noMemory);
}

void ShowFrameLabels(Form& w, int32_t n)
{
    SetCaption(w, QStringLiteral("FrameNrLabel"), Format(n, QStringLiteral("####")));
    SetCaption(w, QStringLiteral("TimeLabel"), Format(FrameNumberTime(n, Init::newFPS), QStringLiteral("##.##")));
}

void ShowFrameCounters(Form& w, int32_t n)
{
    SetCaption(w, QStringLiteral("StaticFrameCounter"), QStringLiteral(" Frame = ") + Str(n));
    // Init::FrameTime is set from the same FrameNumberTime call the time label uses, so the stored
    // time and the one shown agree.
    Init::FrameTime = FrameNumberTime(n, Init::newFPS);
    ShowFrameLabels(w, n);
}

void ShowMovieInfo(Form& w)
{
    SetCaption(w, QStringLiteral("MovieDurText"),
               QStringLiteral("Movie Duration: ") + Format(Init::MovieDuration, QStringLiteral("####.00")) + QStringLiteral(" sec"));
    SetCaption(w, QStringLiteral("MovieFPS"), QStringLiteral("Movie FPS: ") + Str(Init::newFPS));
    SetCaption(w, QStringLiteral("TotalNrFramesText"), QStringLiteral("Total Nr Frames: ") + Str(Init::TotalNrFrames));
    // Until a movie or a frame is available, the size row keeps its earlier text, at first the
    // table's placeholder.
    if (Init::MovieAvailable || Init::FrameAvailable)
        SetCaption(w, QStringLiteral("FrameSizeLabel"),
                   QStringLiteral("Movie Frame size: ") + Str(Init::FrameSizeX) + QStringLiteral(" x ") + Str(Init::FrameSizeY)
                       + QStringLiteral(" (") + Str(Init::Zoom * 100.0) + QStringLiteral("%)"));
}

void ShowPointerReadout(Form& w, Canvas& canvas, int32_t x, int32_t y, bool shift, bool measuring)
{
    // The cursor is chosen again on every move, so ticking or clearing shift takes effect at the
    // next move.
    canvas.setCursor(shift ? Qt::OpenHandCursor : Qt::ArrowCursor);

    // The colour of the view as drawn, overlays included.
    const Color c = canvas.graphics().Pixel(x, y);
    // The whole swatch is filled with the colour and repainted; a table without the swatch skips
    // this.
    if (auto* swatch = w.get<Canvas>(QStringLiteral("Pixelcolor"))) {
        Graphics& g = swatch->graphics();
        g.ForeColor = c;
        g.FillRect(0, 0, g.Width(), g.Height());
        swatch->update();
    }
    // The HSV value is the largest channel over 255: r 200, g 100, b 50 gives 200/255, about
    // 0.784.
    const double value = std::max({c.r, c.g, c.b}) / 255.0;
    SetCaption(w, QStringLiteral("HSVlabel"), Format(value, QStringLiteral("#.000")));

    SetCaption(w, QStringLiteral("XcoordLabel"), Str(x));
    SetCaption(w, QStringLiteral("YcoordLabel"), Str(y));

    // While a distance is measured, these labels are left as they are for the caller to fill, for
    // example through ShowMillimetres.
    if (!measuring) {
        SetCaption(w, QStringLiteral("XScaledLabel"), QString());
        SetCaption(w, QStringLiteral("YScaledLabel"), QString());
        SetCaption(w, QStringLiteral("DistLabel"), QString());
    }
}

void ClearPointerReadout(Form& w)
{
    for (const char* name : {"HSVlabel", "XcoordLabel", "YcoordLabel", "XScaledLabel", "YScaledLabel"})
        SetCaption(w, QLatin1String(name), QString());
}

void ShowMillimetres(Form& w, double mmX, double mmY)
{
    SetCaption(w, QStringLiteral("XScaledLabel"), QStringLiteral("(") + Format(mmX, QStringLiteral("#.#")) + QStringLiteral(" mm)"));
    SetCaption(w, QStringLiteral("YScaledLabel"), QStringLiteral("(") + Format(mmY, QStringLiteral("#.#")) + QStringLiteral(" mm)"));
}

// ---------------------------------------------------------------------------------------
// Control tables

void BuildControls(Form& w, const std::vector<ControlSpec>& specs)
{
    // The same colour is the window's background and the thumbnails' fill, so the thumbnails blend
    // into the window until something is drawn on them.
    const Color background = RGB(114, 114, 140);
    w.setBackColor(background);
    w.setMinimumSize(64, 64);
    w.buildControls(specs);

    // Canvases are matched by object name: every one whose name begins with "CorrCanvas", plus the
    // block canvas. Both the background colour and the image pixels are filled, so nothing stale
    // shows before the first drawing.
    for (Canvas* thumb : w.content()->findChildren<Canvas*>()) {
        const QString name = thumb->objectName();
        if (name.startsWith(QLatin1String("CorrCanvas")) || name == QLatin1String("NewBlockcanvas")) {
            thumb->setBackgroundColor(background);
            thumb->image().fill(background.rgb());
        }
    }

    // Each lookup is optional; a table without that row simply skips the step.
    if (auto* placard = w.get<QFrame>(QStringLiteral("Placard3")))
        placard->setFrameShadow(QFrame::Sunken);
    if (auto* bar = w.get<QProgressBar>(QStringLiteral("ProgressBar1"))) {
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    if (auto* list = w.get<QListWidget>(QStringLiteral("ListBox1")))
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    if (QWidget* player = w.control(QStringLiteral("NotePlayer1")))
        player->setProperty("Instrument", 1);
    if (QWidget* holder = w.control(QStringLiteral("Timer1"))) {
        // Repeating, with the longest period there is and no action: it never does anything.
        holder->setProperty("Mode", 2);
        // INT_MAX milliseconds is 2147483647 ms, about 24.8 days, between timeouts.
        if (auto* timer = holder->findChild<QTimer*>(QStringLiteral("timer"))) {
            timer->setSingleShot(false);
            timer->setInterval(INT_MAX);
        }
    }
}

// Positions are the tracking window's; dy moves every row down, so dy 20 puts Placard4's top at
// 53. Placard4 comes first, ahead of the rows that name it as their container.
void AddPointerReadoutRows(std::vector<ControlSpec>& c, int dy)
{
    using K = ControlKind;
    c.push_back({.kind = K::Placard, .name = "Placard4", .left = 480, .top = 33 + dy, .width = 162, .height = 95});
    c.push_back({.kind = K::StaticText, .name = "XScaledLabel", .container = "Placard4", .left = 553, .top = 51 + dy, .width = 70, .height = 18, .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});
    c.push_back({.kind = K::StaticText, .name = "YScaledLabel", .container = "Placard4", .left = 553, .top = 86 + dy, .width = 70, .height = 18, .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});
    c.push_back({.kind = K::StaticText, .name = "StaticText1", .container = "Placard4", .left = 574, .top = 41 + dy, .width = 12, .height = 16, .text = "X:", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "StaticText2", .container = "Placard4", .left = 574, .top = 75 + dy, .width = 12, .height = 16, .text = "Y:", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "StaticText3", .container = "Placard4", .left = 484, .top = 36 + dy, .width = 36, .height = 16, .text = "Pixel:", .font = "Geneva", .textSize = 10, .bold = true, .hasTextColor = true, .textColor = kRedLabel});
    c.push_back({.kind = K::Canvas, .name = "Pixelcolor", .container = "Placard4", .left = 494, .top = 71 + dy, .width = 52, .height = 22, .factory = makeCanvas});
    c.push_back({.kind = K::StaticText, .name = "YcoordLabel", .container = "Placard4", .left = 573, .top = 73 + dy, .width = 50, .height = 18, .text = "Label:", .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});
    c.push_back({.kind = K::StaticText, .name = "XcoordLabel", .container = "Placard4", .left = 573, .top = 38 + dy, .width = 50, .height = 18, .text = "Label:", .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});
    c.push_back({.kind = K::StaticText, .name = "HSVlabel", .container = "Placard4", .left = 497, .top = 52 + dy, .width = 38, .height = 18, .text = "Label:", .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});
}

// Only the placard carries `visible`; the rows inside it name no visibility of their own.
void AddDisplayPanelRows(std::vector<ControlSpec>& c, int dy, bool visible)
{
    using K = ControlKind;
    c.push_back({.kind = K::Placard, .name = "Placard6", .left = 10, .top = 86 + dy, .width = 180, .height = 70, .visible = visible});
    c.push_back({.kind = K::PushButton, .name = "PushButtonInc", .container = "Placard6", .left = 151, .top = 104 + dy, .width = 25, .height = 16, .text = "+", .font = "System", .textSize = 12, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButtonDec", .container = "Placard6", .left = 85, .top = 104 + dy, .width = 25, .height = 16, .text = "-", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushButtonControl", .container = "Placard6", .left = 119, .top = 104 + dy, .width = 25, .height = 16, .text = "=", .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "ZoomText", .container = "Placard6", .left = 89, .top = 87 + dy, .width = 75, .height = 19, .text = "Zoom:", .font = "System", .textSize = 10});
    c.push_back({.kind = K::CheckBox, .name = "CheckFlipHoriz", .container = "Placard6", .left = 19, .top = 132 + dy, .width = 80, .height = 20, .text = "flip horiz", .font = "System", .textSize = 12});
    c.push_back({.kind = K::CheckBox, .name = "CheckFlipVert", .container = "Placard6", .left = 103, .top = 133 + dy, .width = 80, .height = 20, .text = "flip vert", .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText14", .container = "Placard6", .left = 14, .top = 89 + dy, .width = 78, .height = 13, .text = "Display", .font = "Geneva", .textSize = 10, .bold = true, .hasTextColor = true, .textColor = kRedLabel});
    c.push_back({.kind = K::CheckBox, .name = "CheckShiftMode", .container = "Placard6", .left = 20, .top = 107 + dy, .width = 52, .height = 20, .text = "shift", .font = "System", .textSize = 12});
}

// These rows name TopPlacard as their container, and it is not added here, so the caller's table
// has to contain it.
void AddMovieInfoRows(std::vector<ControlSpec>& c, int dy)
{
    using K = ControlKind;
    c.push_back({.kind = K::StaticText, .name = "MovieDurText", .container = "TopPlacard", .left = 350, .top = 12 + dy, .width = 189, .height = 20, .text = "MovideDuration:", .font = "Geneva", .textSize = 10});
    c.push_back({.kind = K::StaticText, .name = "TotalNrFramesText", .container = "TopPlacard", .left = 591, .top = 12 + dy, .width = 127, .height = 20, .text = "TotalNrFrames:", .font = "Geneva", .textSize = 10});
    c.push_back({.kind = K::StaticText, .name = "FrameSizeLabel", .container = "TopPlacard", .left = 756, .top = 12 + dy, .width = 195, .height = 19, .text = "FrameSizeLabel:", .font = "Geneva", .textSize = 10});
    c.push_back({.kind = K::StaticText, .name = "CalibLabel", .container = "TopPlacard", .left = 780, .top = 0 + dy, .width = 154, .height = 20, .font = "Geneva", .textSize = 10});
    c.push_back({.kind = K::StaticText, .name = "MovieFPS", .container = "TopPlacard", .left = 350, .top = 0 + dy, .width = 100, .height = 20, .text = "FPS:", .font = "Geneva", .textSize = 10});
}

} // namespace FrameViewShared
