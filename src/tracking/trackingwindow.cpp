// The tracking window's core: the instance, the event wiring, opening and refilling from
// the shared store, the tracking modes with their messages, and the setting controls.
// The frame view lives in trackingwindow_frame.cpp, the control table in
// trackingwindow_layout.cpp.
#include "tracking/trackingwindow.h"

#include "analysis/borders.h"
#include "analysis/frame_view.h"
#include "analysis/marker.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "run/items_view.h"
#include "run/video_store.h"
#include "state/init.h"
#include "state/store_events.h"
#include "tracking/trackdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Message line texts by number; other numbers leave the line as it is.
QString messageText(int32_t n, bool* known)
{
    *known = true;
    // Each number picks one text for the message line, and *known says whether the number had one.
    // The callers pass fixed numbers or values derived from the settings: the dot type (1 or 2),
    // the border type plus 2 (3 to 5), 6 for sync and 10 for the marker. Any other number, 7 for
    // instance, leaves the line as it is.
    switch (n) {
    // Number 0 is known but its text is empty, so it blanks the line. An unknown number leaves the
    // old text standing instead.
    case 0: return QString();
    case 1: return QStringLiteral(" Click on each dot you wish to track (indicated by a cross; 'd': delete a previously inserted cross)");
    // Reached when the dot tab's pop-up is on its second entry: PopupMenu1_Change passes 2, and
    // TabPanel1_Change passes Init::DotType.
    case 2: return QStringLiteral(" Click and drag the area to be analysed (Max 5!)");
    case 3: return QStringLiteral(" Click and drag the area to be analysed");
    // Numbers 3 and 4 are the two straight border scans. PopupBorderType_Change passes them
    // directly, and TabPanel1_Change reaches them as ScanBorderType 1 or 2 plus 2. Both show the
    // same text.
    case 4: return QStringLiteral(" Click and drag the area to be analysed");
    // Number 5 is the curved border, ScanBorderType 3. Its text has no leading space, unlike the
    // others.
    case 5: return QStringLiteral("Curved Border Tracking  (click mouse to insert a new node, press 'd' to delete a node)");
    case 6: return QStringLiteral(" Click and drag around the led to be monitored");
    // Sent only by CheckMarker_Action when the marker check box is switched on.
    case 10: return QStringLiteral(" Click on first position to set and move to second position to measure distance");
    case 11: return QStringLiteral("*** Finished Tracking ***");
    // *known is cleared here, so HandleMessages does not overwrite the caption.
    default: *known = false; return QString();
    }
}

} // namespace

// The frame view controls receive the window's UpdateFrame member, and the window is created with
// its title and starting size.
TrackingWindow::TrackingWindow()
    : Form(QStringLiteral("Tracking Window (#1)"), 931, 962), FrameViewControls(&TrackingWindow::UpdateFrame)
{
    // bindEvents looks each control up by name, so all controls must exist before it runs.
    CreateControls();
    bindEvents();
    // The controls' own Open events come after their creation, before the window's.
    Placard1_Open();
    // Shows the play step held in m_state in its field as soon as the field exists.
    EditPlayStep_Open();
    // The curve's nodes are held in this window's state and follow the view as the other
    // items do.
    ItemsView::setCurveState(&m_state);
}

TrackingWindow::~TrackingWindow()
{
    // ItemsView was given a pointer into this window's m_state in the constructor. Clearing it
    // here keeps ItemsView from holding a pointer into a destroyed window.
    ItemsView::setCurveState(nullptr);
}

// Both canvases are looked up by name on each call. Callers test the result for null, because
// get<> may find nothing.
Canvas* TrackingWindow::trackingCanvas() const { return get<Canvas>(QStringLiteral("TrackingCanvas")); }
Canvas* TrackingWindow::histoCanvas() const { return get<Canvas>(QStringLiteral("HistoCanvas")); }

void TrackingWindow::bindEvents()
{
    // Each helper connects one named control's signal to a member handler taking no arguments. The
    // helpers differ only in the control type and its signal.
    auto button = [this](const char* name, void (TrackingWindow::*handler)()) {
        connect(require<QPushButton>(QString::fromLatin1(name)), &QPushButton::clicked, this, handler);
    };
    // A check box's Action follows every change of its value, also one made in code.
    auto check = [this](const char* name, void (TrackingWindow::*handler)()) {
        connect(require<QCheckBox>(QString::fromLatin1(name)), &QCheckBox::toggled, this, handler);
    };
    // currentIndexChanged fires for index changes made in code as well as by the user. That is why
    // ShowSettingsInForce blocks signals before it sets a pop-up.
    auto popup = [this](const char* name, void (TrackingWindow::*handler)()) {
        connect(require<QComboBox>(QString::fromLatin1(name)), &QComboBox::currentIndexChanged, this, handler);
    };
    // An edit field takes its value at every change of its text.
    auto edit = [this](const char* name, void (TrackingWindow::*handler)()) {
        connect(require<QLineEdit>(QString::fromLatin1(name)), &QLineEdit::textChanged, this, handler);
    };

    check("CheckMarker", &TrackingWindow::CheckMarker_Action);
    bindFrameViewControls();
    button("PushIncHisto", &TrackingWindow::PushIncHisto_Action);
    button("PushDecHisto", &TrackingWindow::PushDecHisto_Action);
    // The tab index passed with the signal is ignored, because TabPanel1_Change reads the panel's
    // value itself.
    connect(require<TabPanel>(QStringLiteral("TabPanel1")), &TabPanel::changed, this, [this](int) { TabPanel1_Change(); });
    // The information bar names the data file as saved or read, as the main window's does.
    connect(&StoreEvents::instance(), &StoreEvents::infoChanged, this, &TrackingWindow::UpdateInfoBar);
    button("PushDeletAllDots", &TrackingWindow::PushDeletAllDots_Action);
    button("PushButtonTestBorder", &TrackingWindow::PushButtonTestBorder_Action);
    popup("PopupBorderType", &TrackingWindow::PopupBorderType_Change);
    button("PushNrBorderSteps", &TrackingWindow::PushNrBorderSteps_Action);
    button("PushSearchSize", &TrackingWindow::PushSearchSize_Action);
    popup("PopupMenu1", &TrackingWindow::PopupMenu1_Change);
    button("PushLightToDark", &TrackingWindow::PushLightToDark_Action);
    button("PushNrScanDots", &TrackingWindow::PushNrScanDots_Action);
    button("PushUporDown", &TrackingWindow::PushUporDown_Action);
    popup("PopupSyncType", &TrackingWindow::PopupSyncType_Change);
    edit("EditHandleLength", &TrackingWindow::EditHandleLength_SelChange);
    check("CheckInsertNewNode", &TrackingWindow::CheckInsertNewNode_Action);
    edit("EditLEDtreshold", &TrackingWindow::EditLEDtreshold_SelChange);
    // A finished typing is the threshold in force from then on.
    connect(require<QLineEdit>(QStringLiteral("EditLEDtreshold")), &QLineEdit::editingFinished, this, [this] {
        // Only a field the user edited counts. A text placed by code leaves isModified false, and
        // EditLEDtreshold_SelChange has already taken the baseline for that case.
        if (auto* field = get<QLineEdit>(QStringLiteral("EditLEDtreshold")); field && field->isModified()) {
            field->setModified(false);
            m_ledBeforeTyping = Init::LedThreshold;
        }
    });
    button("PushGo", &TrackingWindow::PushGo_Action);
    edit("EditTrackStartNr", &TrackingWindow::EditTrackStartNr_SelChange);
    edit("EditTrackStopNr", &TrackingWindow::EditTrackStopNr_SelChange);
    button("PushButFrameBackward", &TrackingWindow::PushButFrameBackward_Action);
    button("PushButton2", &TrackingWindow::PushButton2_Action);
    button("PushButFrameForward", &TrackingWindow::PushButFrameForward_Action);
    button("PushButton1", &TrackingWindow::PushButton1_Action);
    edit("StepLabel", &TrackingWindow::StepLabel_SelChange);
    button("PushButton8", &TrackingWindow::PushButton8_Action);
    button("PushButton9", &TrackingWindow::PushButton9_Action);
    button("PushPlay", &TrackingWindow::PushPlay_Action);
    button("PushPlayFast", &TrackingWindow::PushPlayFast_Action);
    button("PushtoEnd", &TrackingWindow::PushtoEnd_Action);
    button("PushPlayBack", &TrackingWindow::PushPlayBack_Action);
    button("PushPlayBackFast", &TrackingWindow::PushPlayBackFast_Action);
    button("PushtoBeg", &TrackingWindow::PushtoBeg_Action);
    edit("EditPlayStep", &TrackingWindow::EditPlayStep_SelChange);
    check("CheckSaveReport", &TrackingWindow::CheckSaveReport_Action);

    Canvas* histo = require<Canvas>(QStringLiteral("HistoCanvas"));
    // The mouse-down handlers return their result to the canvas. The other canvas callbacks return
    // nothing.
    histo->onMouseDown = [this](int x, int y) { return HistoCanvas_MouseDown(x, y); };
    histo->onPaint = [this](Graphics& g) { HistoCanvas_Paint(g); };
    Canvas* canvas = require<Canvas>(QStringLiteral("TrackingCanvas"));
    canvas->onMouseUp = [this](int x, int y) { TrackingCanvas_MouseUp(x, y); };
    canvas->onMouseDrag = [this](int x, int y) { TrackingCanvas_MouseDrag(x, y); };
    canvas->onMouseMove = [this](int x, int y) { TrackingCanvas_MouseMove(x, y); };
    canvas->onMouseDown = [this](int x, int y) { return TrackingCanvas_MouseDown(x, y); };
    // Painting of the frame canvas goes through TrackingCanvas_Paint, which draws into the
    // Graphics the canvas hands it.
    canvas->onPaint = [this](Graphics& g) { TrackingCanvas_Paint(g); };
}

void TrackingWindow::closeEvent(QCloseEvent* e)
{
    // A run or replay that is looping must not go on drawing into a closed window.
    Keys::requestCancel();
    // The cancel is requested before the base class closes the window.
    Form::closeEvent(e);
}

void TrackingWindow::keyPressEvent(QKeyEvent* e)
{
    // Event_KeyDown gets the typed text. If it reports the key as used, Qt's default handling is
    // skipped.
    if (Event_KeyDown(e->text()))
        return;
    Form::keyPressEvent(e);
}

void TrackingWindow::enterEvent(QEnterEvent* e)
{
    // The base class sees the enter first, then the window's own handler runs.
    Form::enterEvent(e);
    Event_MouseEnter();
}

// ---------------------------------------------------------------------------------------
// Window core helpers

void TrackingWindow::RefreshWindow()
{
    // The frame canvas and the histogram draw into their images at once; the rest of the
    // window is repainted by Qt.
    if (Canvas* canvas = trackingCanvas())
        canvas->Refresh(true);
    // The histogram canvas is refreshed only when it exists. Either canvas may be missing.
    if (Canvas* histo = histoCanvas())
        histo->Refresh(true);
    // update() schedules Qt's repaint of the remaining widgets, which is not done here at once.
    update();
}

void TrackingWindow::SetMenuItemText(const QString& itemName, const QString& text)
{
    // A menu item that is not found is skipped without a message.
    if (QAction* a = MenuItems::Item(itemName))
        a->setText(text);
}

QString TrackingWindow::editText(const QString& name) const
{
    auto* e = get<QLineEdit>(name);
    // A missing field gives an empty string, so the parse that follows in each caller sees no
    // text.
    return e ? e->text() : QString();
}

void TrackingWindow::showControl(const QString& name, bool visible)
{
    // A missing control is ignored, so a layout without it still opens.
    if (QWidget* w = control(name))
        w->setVisible(visible);
}

// ---------------------------------------------------------------------------------------
// Opening and refilling

void TrackingWindow::Event_Open()
{
    // Strong focus lets the frame canvas take keyboard focus by both click and tab.
    if (Canvas* canvas = trackingCanvas())
        canvas->setFocusPolicy(Qt::StrongFocus);

    // A missing primary screen leaves the window's size and place as created. Otherwise the window
    // fills the screen less a margin, with 64 pixels as the floor: 1920 by 1080 gives 1910 by
    // 1030.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        setTop(0);
        setLeft(5);
        resize(std::max(r.width() - 10, 64), std::max(r.height() - 50, 64));
    }

    // The window's opening defaults are those every run starts from, the batch's too.
    TrackingRun::OpeningDefaults(m_state);
    // The four-place mask shows the frame number as four characters.
    setCaption(QStringLiteral("FrameNrLabel"), Format(Init::FrameNr, QStringLiteral("####")));
    setCaption(QStringLiteral("TimeLabel"), Format(Init::FrameTime, QStringLiteral("##.##")));

    // Tabs count from 0 and modes from 1, so mode 2 selects tab index 1.
    if (auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1")))
        tabs->setValue(Init::TrackMode - 1);
    showControl(QStringLiteral("HistoPlacard"), true);

    setCaption(QStringLiteral("StepLabel"), Str(Init::FrameStep));
    setCaption(QStringLiteral("StaticTextInterrupt"), Keys::cancelHint());
    setCaption(QStringLiteral("StaticTextInterrupt1"), Keys::cancelHint());
    FrameViewShared::ClearPointerReadout(*this);
    // The play step is shown again because OpeningDefaults, just before, may have reset m_state.
    setCaption(QStringLiteral("EditPlayStep"), Str(m_state.PlayFrameStep));

    // The fields are filled and the frame drawn first. Then the zoom is applied, and Go is judged
    // last on what is now in force.
    InitTrackingWindow();
    ZoomTrackingWindow();
    UpdateGoButton();

    // The menu items show the thickness currently in force in their text.
    SetMenuItemText(QStringLiteral("TrackingWindowDotThickness"),
                    QStringLiteral("Dot thickness (") + Str(Init::TrackingDotThickness) + QStringLiteral(")"));
    SetMenuItemText(QStringLiteral("TrackingWindowBorderThickness"),
                    QStringLiteral("Border thickness (") + Str(Init::TrackingBorderThickness) + QStringLiteral(")"));

    // The handle length field is filled but hidden. Only PopupBorderType_Change or
    // ShowSettingsInForce show it again, for a curved border.
    setCaption(QStringLiteral("EditHandleLength"), Str(m_state.LengthHandleCurvedBorder));
    showControl(QStringLiteral("EditHandleLength"), false);
    showControl(QStringLiteral("StaticTextHandleLength"), false);

    // The progress bar starts hidden, and HandleMessages hides it again whenever the message line
    // changes.
    if (auto* bar = get<QProgressBar>(QStringLiteral("ProgressBar1"))) {
        // Over the message line's whole panel.
        bar->setGeometry(200, 135, 760, 24);
        bar->hide();
    }
}

void TrackingWindow::InitTrackingWindow()
{
    UpdateInfoBar();
    setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: ") + Str(Init::NrBorderSteps));
    setCaption(QStringLiteral("PushNrScanDots"), QStringLiteral("Nr scan pixels: ") + Str(Init::NrScanPixels));
    setCaption(QStringLiteral("EditTrackStartNr"), Str(Init::StartTrackNr));
    setCaption(QStringLiteral("EditTrackStopNr"), Str(Init::StopTrackNr));
    setCaption(QStringLiteral("PushSearchSize"), QStringLiteral("Search size: ") + Str(Init::SearchSizeDot));

    FrameViewShared::CheckFlipTypeMenu();

    setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::NumberOfDots));
    // Moving the index here is not blocked, so a real change runs PopupBorderType_Change. A
    // ScanBorderType outside the pop-up's entries, 0 for example, leaves the pop-up alone.
    if (auto* popup = get<QComboBox>(QStringLiteral("PopupBorderType"))) {
        const int index = Init::ScanBorderType - 1;
        if (index >= 0 && index < popup->count())
            popup->setCurrentIndex(index);
    }
    // m_state.h points into the histogram canvas's graphics, or is null when that canvas is
    // missing.
    m_state.h = histoCanvas() ? &histoCanvas()->graphics() : nullptr;
    TrackingRun::InitDefaults(m_state);
    // A new video, or another count or size of frames: the frame is fetched anew.
    m_run.forget();
    // Without a movie there is no frame to draw, so only the captions are filled.
    if (Init::MovieAvailable)
        ReDrawTrackingCanvas();
    // The direction caption is reset to this text whatever m_state.UpOrDown holds.
    setCaption(QStringLiteral("PushUporDown"), QStringLiteral("scan up -> down"));
    setCaption(QStringLiteral("EditLEDtreshold"), Str(Init::LedThreshold));
}

void TrackingWindow::ShowSettingsInForce()
{
    // Written without their handlers: the store holds the values, the controls show them.
    const auto text = [this](const char* name, const QString& value) {
        if (QWidget* c = control(QLatin1String(name))) {
            // The blocker lasts until the end of the lambda. Without it, setting EditLEDtreshold
            // would run EditLEDtreshold_SelChange and parse back the value just written.
            const QSignalBlocker quiet(c);
            setCaption(QLatin1String(name), value);
        }
    };
    const auto box = [this](const char* name, bool on) {
        if (auto* b = get<QCheckBox>(QLatin1String(name))) {
            const QSignalBlocker quiet(b);
            b->setChecked(on);
        }
    };
    // Out-of-range indices are skipped. DotType 0 gives -1, and the pop-up keeps its entry.
    const auto popup = [this](const char* name, int index) {
        auto* p = get<QComboBox>(QLatin1String(name));
        if (p && index >= 0 && index < p->count()) {
            const QSignalBlocker quiet(p);
            p->setCurrentIndex(index);
        }
    };
    text("EditTrackStartNr", Str(Init::StartTrackNr));
    text("EditTrackStopNr", Str(Init::StopTrackNr));
    text("EditLEDtreshold", Str(Init::LedThreshold));
    text("StepLabel", Str(Init::FrameStep));
    text("EditHandleLength", Str(m_state.LengthHandleCurvedBorder));
    box("CheckFlipHoriz", Init::FlipPictureHoriz);
    box("CheckFlipVert", Init::FlipPictureVert);
    FrameViewShared::CheckFlipTypeMenu();
    FrameViewShared::ShowZoom(*this);
    popup("PopupMenu1", Init::DotType - 1);
    popup("PopupBorderType", Init::ScanBorderType - 1);
    // The same button edits the area search range for DotType 2 and the dot search size otherwise,
    // and its caption follows.
    text("PushSearchSize", Init::DotType == 2 ? QStringLiteral("Search range: ") + Str(Init::CorrShiftSize)
                                              : QStringLiteral("Search size: ") + Str(Init::SearchSizeDot));
    text("PushDeletAllDots", Init::DotType == 2 ? QStringLiteral("Delete all areas") : QStringLiteral("Delete all dots"));
    text("StaticText15", Init::DotType == 2 ? QStringLiteral("Nr of Areas:") : QStringLiteral("Nr of Dots:"));
    text("NrOfDotsLabel", Str(Init::DotType == 2 ? Init::TotalNrCorrAreas : Init::NumberOfDots));
    // With a curved border (type 3) this button counts handles; the straight scans count border
    // steps.
    text("PushNrBorderSteps", Init::ScanBorderType == 3 ? QStringLiteral("Nr Handles: ") + Str(m_state.HandleNr)
                                                        : QStringLiteral("Nr Border Steps: ") + Str(Init::NrBorderSteps));
    text("PushNrScanDots", QStringLiteral("Nr scan pixels: ") + Str(Init::NrScanPixels));
    text("PushLightToDark", Borders::LightToDarkCaption(m_state.LightToDark));
    text("PushUporDown", Borders::UpOrDownCaption(Init::ScanBorderType, m_state.UpOrDown));
    FrameViewShared::ShowFrameCounters(*this, m_state.CurrFrameNr);
    // The curve's controls only with a curved border, the straight ones' otherwise.
    const bool curved = Init::ScanBorderType == 3;
    // These four controls belong to the curve only and are shown or hidden together.
    for (const char* name : {"EditHandleLength", "StaticTextHandleLength", "CheckInsertNewNode", "StaticDeleteNode"})
        showControl(QLatin1String(name), curved);
    if (curved)
        box("CheckInsertNewNode", m_state.InsertNewNode);
    showControl(QStringLiteral("PushButtonTestBorder"), !curved);
    // The scan pixel count is not edited for a curved border, so its button is greyed out.
    if (QWidget* b = control(QStringLiteral("PushNrScanDots")))
        b->setEnabled(!curved);
    // Showing them changes nothing in force: drawing the histogram of a curved border
    // scans the curve on the canvas, which recounts its scan lines, while a curved file
    // just read has set their count from its own steps.
    const int32_t scanLines = m_state.HandleNr;
    // The mode in force (a dot file read sets the dot mode, a border file the border mode):
    // its tab, its caption, its histogram and its message line, as choosing its tab shows them.
    if (auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1")); tabs && Init::TrackMode >= 1 && Init::TrackMode <= 3) {
        {
            // The inner block ends the blocker before TabPanel1_Change runs. That way the
            // handler's own control updates are not silenced.
            const QSignalBlocker quiet(tabs);
            tabs->setValue(Init::TrackMode - 1);
        }
        // Called directly, so it runs exactly once whether or not the tab index moved.
        TabPanel1_Change();
    }
    // The histogram with the threshold in force.
    DrawHistogram();
    // DrawHistogram may have recounted m_state.HandleNr. The count read before it is put back.
    m_state.HandleNr = scanLines;
}

void TrackingWindow::ShowOpenedVideo()
{
    // The frame the video store opened on becomes the window's current frame.
    m_state.CurrFrameNr = VideoStore::OpenedFrame();
    // The frame step takes the new video's rate, converted to single precision.
    Init::FrameStep = static_cast<float>(Init::newFPS);
    setCaption(QStringLiteral("StepLabel"), Str(Init::FrameStep));
    // The search box is drawn where the pointer last was over a frame; the new video's
    // frame has had no pointer over it yet. Off any canvas until it has.
    m_state.Cx = m_state.Cy = -100000;
    // Go! waits for something to track on this video.
    m_state.ReadyGo = false;
    // Go is disabled first, and UpdateGoButton then decides on its state from the new video.
    if (QWidget* go = control(QStringLiteral("PushGo")))
        go->setEnabled(false);
    UpdateGoButton();
    // The frame is drawn before the settings are shown, so ShowSettingsInForce draws the histogram
    // over the new frame's data.
    UpdateFrame();
    TrackingCanvasRefresh();
    ShowSettingsInForce();
}

// ---------------------------------------------------------------------------------------
// Tracking modes and the message line

void TrackingWindow::HandleMessages(int32_t n)
{
    // A message replaces whatever progress a run was showing, so the bar is hidden first.
    if (QWidget* bar = control(QStringLiteral("ProgressBar1")))
        bar->hide();
    // The window is refreshed even when the number is unknown and the line is left alone.
    RefreshWindow();
    bool known = false;
    const QString text = messageText(n, &known);
    if (known)
        setCaption(QStringLiteral("MessageText"), text);
}

void TrackingWindow::TabPanel1_Change()
{
    auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1"));
    if (!tabs)
        return;
    // The mode follows the tab: tab index 0 is mode 1 (dots), 1 is borders, 2 is sync.
    Init::TrackMode = tabs->value() + 1;
    QWidget* replay = control(QStringLiteral("PlacardRePlay"));
    // Replay is switched off first. It is switched back on below only when the chosen mode's data
    // exist.
    if (replay)
        replay->setEnabled(false);
    switch (Init::TrackMode) {
    case 1:
        setCaption(QStringLiteral("TrackModeText"), QStringLiteral("Dot Tracking"));
        // The message follows the dot pop-up: type 1 gives the dot-clicking text, type 2 the area
        // text.
        HandleMessages(Init::DotType);
        setCaption(QStringLiteral("LocalDeleteMessage"), QStringLiteral("press 'd' to delete a particular dot"));
        showControl(QStringLiteral("HistoPlacard"), false);
        if (replay && Init::DotDataAvailable)
            replay->setEnabled(true);
        break;
    case 2:
        setCaption(QStringLiteral("TrackModeText"), QStringLiteral("Border Tracking"));
        // Border type plus 2 maps 1, 2 and 3 to messages 3, 4 and 5.
        HandleMessages(Init::ScanBorderType + 2);
        showControl(QStringLiteral("HistoPlacard"), true);
        if (replay && Init::BorderDataAvailable)
            replay->setEnabled(true);
        break;
    case 3:
        setCaption(QStringLiteral("TrackModeText"), QStringLiteral("Sync Tracking"));
        showControl(QStringLiteral("HistoPlacard"), false);
        HandleMessages(6);
        if (replay && Init::SyncData)
            replay->setEnabled(true);
        break;
    // A mode outside 1 to 3 changes no captions, but Go is still updated after the switch.
    default:
        break;
    }
    UpdateGoButton();
}

void TrackingWindow::PopupMenu1_Change()
{
    auto* popup = get<QComboBox>(QStringLiteral("PopupMenu1"));
    if (!popup)
        return;
    // Entry index 0 is dot type 1 and index 1 is type 2. Any other index changes only the message
    // repaint and Go.
    Init::DotType = popup->currentIndex() + 1;
    if (Init::DotType == 1) {
        HandleMessages(1);
        setCaption(QStringLiteral("PushDeletAllDots"), QStringLiteral("Delete all dots"));
        setCaption(QStringLiteral("StaticText15"), QStringLiteral("Nr of Dots:"));
        setCaption(QStringLiteral("PushSearchSize"), QStringLiteral("Search size: ") + Str(Init::SearchSizeDot));
        setCaption(QStringLiteral("LocalDeleteMessage"), QStringLiteral("press 'd': delete a particular dot"));
    } else if (Init::DotType == 2) {
        HandleMessages(2);
        setCaption(QStringLiteral("PushDeletAllDots"), QStringLiteral("Delete all areas"));
        setCaption(QStringLiteral("PushSearchSize"), QStringLiteral("Search range: ") + Str(Init::CorrShiftSize));
        setCaption(QStringLiteral("StaticText15"), QStringLiteral("Nr of Areas:"));
        setCaption(QStringLiteral("LocalDeleteMessage"), QStringLiteral("press 'd': delete a particular (highlighted) area"));
    }
    // The message line is repainted at once, so the new text shows before the next full update.
    if (QWidget* message = control(QStringLiteral("MessageText")))
        message->update();
    UpdateGoButton();
}

void TrackingWindow::PopupBorderType_Change()
{
    auto* popup = get<QComboBox>(QStringLiteral("PopupBorderType"));
    if (!popup)
        return;
    Init::ScanBorderType = popup->currentIndex() + 1;
    // ChooseScanType runs before the captions are set, because for a curved border it forces
    // m_state.UpOrDown to 1.
    ChooseScanType();

    // The straight scans' layout is restored first. The curved case below then shows its own
    // controls over it.
    showControl(QStringLiteral("EditHandleLength"), false);
    showControl(QStringLiteral("StaticTextHandleLength"), false);
    if (QWidget* b = control(QStringLiteral("PushNrScanDots")))
        b->setEnabled(true);
    showControl(QStringLiteral("PushButtonTestBorder"), true);
    showControl(QStringLiteral("CheckInsertNewNode"), false);
    showControl(QStringLiteral("StaticDeleteNode"), false);

    const QString steps = QStringLiteral("Nr Border Steps: ") + Str(Init::NrBorderSteps);
    switch (Init::ScanBorderType) {
    case 1:
        // For the vertical scan, UpOrDown 1 reads "down -> up" and any other value reads "up ->
        // down".
        setCaption(QStringLiteral("PushUporDown"), m_state.UpOrDown == 1 ? QStringLiteral("scan down -> up") : QStringLiteral("scan up -> down"));
        HandleMessages(3);
        setCaption(QStringLiteral("PushNrBorderSteps"), steps);
        break;
    case 2:
        setCaption(QStringLiteral("PushUporDown"), m_state.UpOrDown == 1 ? QStringLiteral("scan in -> out") : QStringLiteral("scan out ->in"));
        HandleMessages(4);
        setCaption(QStringLiteral("PushNrBorderSteps"), steps);
        break;
    case 3:
        setCaption(QStringLiteral("PushUporDown"), QStringLiteral("scan in -> out"));
        showControl(QStringLiteral("CheckInsertNewNode"), true);
        // Checking the box in code fires toggled, which runs CheckInsertNewNode_Action and
        // refreshes the window. If the box is already checked, nothing fires.
        if (auto* box = get<QCheckBox>(QStringLiteral("CheckInsertNewNode")))
            box->setChecked(true);
        showControl(QStringLiteral("EditHandleLength"), true);
        showControl(QStringLiteral("StaticTextHandleLength"), true);
        if (QWidget* b = control(QStringLiteral("PushNrScanDots")))
            b->setEnabled(false);
        showControl(QStringLiteral("PushButtonTestBorder"), false);
        showControl(QStringLiteral("StaticDeleteNode"), true);
        HandleMessages(5);
        // The count shown is m_state.HandleNr, not the border steps the straight scans use.
        setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Handles: ") + Str(m_state.HandleNr));
        break;
    default:
        break;
    }
    UpdateGoButton();
}

void TrackingWindow::ChooseScanType()
{
    // A curve is scanned from the inside out and edited by inserting nodes; the straight
    // scans insert none.
    const bool curved = Init::ScanBorderType == 3;
    // Only the curved scan forces the direction. A straight scan keeps whatever direction was last
    // chosen.
    if (curved)
        m_state.UpOrDown = 1;
    // Inserting nodes is on exactly when the curve is chosen and off for either straight scan.
    m_state.InsertNewNode = curved;
}

void TrackingWindow::PopupSyncType_Change()
{
    // The one sync type there is: the LED.
    if (auto* popup = get<QComboBox>(QStringLiteral("PopupSyncType")))
        m_state.SyncType = popup->currentIndex() + 1;
}

void TrackingWindow::CheckMarker_Action()
{
    auto* box = get<QCheckBox>(QStringLiteral("CheckMarker"));
    if (!box)
        return;
    m_state.MarkerTracking = box->isChecked();
    // The mark position starts from 0 each time. Switching the box on sets it to 1, the first
    // position to click.
    m_state.PositionMark = 0;
    if (m_state.MarkerTracking) {
        // Mode 4 lies outside the tabs' 1 to 3, so TabPanel1_Change's switch has no case for it.
        Init::TrackMode = 4;
        m_state.PositionMark = 1;
        HandleMessages(10);
    } else {
        auto* tabs = get<TabPanel>(QStringLiteral("TabPanel1"));
        // Switching off returns to the mode of the tab in front, or mode 1 when the tab panel is
        // missing.
        Init::TrackMode = (tabs ? tabs->value() : 0) + 1;
        // The message number is taken straight from the restored mode.
        HandleMessages(Init::TrackMode);
    }
}

// ---------------------------------------------------------------------------------------
// Setting controls

void TrackingWindow::PushDeletAllDots_Action()
{
    if (Init::DotType == 2) {
        // For areas the whole window is refreshed after the frame is redrawn; for dots only the
        // frame is redrawn.
        m_run.removeAll(DataFiles::Kind::Area);
        setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::TotalNrCorrAreas));
        UpdateFrame();
        RefreshWindow();
    } else if (Init::DotType == 1) {
        m_run.removeAll(DataFiles::Kind::Dot);
        // After clearing, the label shows the count held in Init, whatever removeAll left there.
        setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::NumberOfDots));
        UpdateFrame();
    }
}

void TrackingWindow::PushNrBorderSteps_Action()
{
    // The dialog number is stored in Init before TrackDialog::Show runs.
    Init::TrackDialogNr = 3;
    TrackDialog::Show();
}

void TrackingWindow::PushSearchSize_Action()
{
    // The number follows the dot type, as the button's caption does: 7 for areas, 2 for dots.
    Init::TrackDialogNr = Init::DotType == 2 ? 7 : 2;
    TrackDialog::Show();
}

void TrackingWindow::PushNrScanDots_Action()
{
    Init::TrackDialogNr = 5;
    TrackDialog::Show();
}

void TrackingWindow::EditHandleLength_SelChange()
{
    // Each keystroke is stored as parsed, but only 5 to 998 triggers a redraw. Typing "40" stores
    // 4 without a redraw, then 40 with one.
    m_state.LengthHandleCurvedBorder = Int(Val(editText(QStringLiteral("EditHandleLength"))));
    if (m_state.LengthHandleCurvedBorder > 4 && m_state.LengthHandleCurvedBorder < 999)
        RefreshWindow();
}

void TrackingWindow::CheckInsertNewNode_Action()
{
    // A missing box leaves the flag as it was, but the window is refreshed anyway.
    if (auto* box = get<QCheckBox>(QStringLiteral("CheckInsertNewNode")))
        m_state.InsertNewNode = box->isChecked();
    RefreshWindow();
}

void TrackingWindow::EditLEDtreshold_SelChange()
{
    auto* field = get<QLineEdit>(QStringLiteral("EditLEDtreshold"));
    const QString text = editText(QStringLiteral("EditLEDtreshold"));
    const double v = Val(text);
    // Each keystroke is taken as typed, so typing "150" passes through 1 and 15 first: a
    // refused text puts back the threshold in force before the typing began, never a
    // value of the keystrokes on the way.
    const bool typed = field && field->isModified();
    // A text placed by code, such as the caption written back below, makes the threshold in force
    // the new baseline.
    if (!typed)
        m_ledBeforeTyping = Init::LedThreshold;
    // An emptied field is a number being typed, not 0.
    if (text.trimmed().isEmpty())
        return;
    // An empty problem text means the value is acceptable.
    if (const QString why = Marker::ThresholdProblem(v); !why.isEmpty()) {
        Init::LedThreshold = m_ledBeforeTyping;
        services().MsgBox(why + QStringLiteral(" The threshold stays ") + Str(Init::LedThreshold) + QStringLiteral("."),
                          48);
        // The field shows the restored threshold again, and that text change re-enters this
        // handler.
        setCaption(QStringLiteral("EditLEDtreshold"), Str(Init::LedThreshold));
        return;
    }
    // The accepted value is rounded to an integer by Int and takes effect at once, mid-typing
    // included.
    Init::LedThreshold = Int(v);
    // Typed keystrokes keep the baseline from before the typing, so a later refusal still restores
    // that value.
    if (!typed)
        m_ledBeforeTyping = Init::LedThreshold;
}

// ---------------------------------------------------------------------------------------
// Range, step and replay fields

void TrackingWindow::EditTrackStartNr_SelChange()
{
    // Start and stop are stored as typed, unchecked. CurrentSetup clamps them to the movie's
    // frames when a set-up is saved.
    Init::StartTrackNr = Int(Val(editText(QStringLiteral("EditTrackStartNr"))));
}

void TrackingWindow::EditTrackStopNr_SelChange()
{
    Init::StopTrackNr = Int(Val(editText(QStringLiteral("EditTrackStopNr"))));
}

void TrackingWindow::StepLabel_SelChange()
{
    // The step is single precision: a typed value beyond that range is held at its edge
    // rather than converted into an undefined one.
    const double v = Val(editText(QStringLiteral("StepLabel")));
    // A non-finite parse gives 0, and finite values are clamped to the float range: 1e40 becomes
    // FLT_MAX.
    Init::FrameStep = std::isfinite(v) ? static_cast<float>(std::clamp<double>(v, -FLT_MAX, FLT_MAX)) : 0.0f;
}

void TrackingWindow::EditPlayStep_SelChange()
{
    // The play step is stored as the integer parsed from the field, on every change of its text.
    m_state.PlayFrameStep = Int(Val(editText(QStringLiteral("EditPlayStep"))));
}

void TrackingWindow::EditPlayStep_Open()
{
    // The step comes from m_state, so the field shows the value in force rather than a default.
    setCaption(QStringLiteral("EditPlayStep"), Str(m_state.PlayFrameStep));
}

void TrackingWindow::Placard1_Open()
{
    // Focus starts on Placard1 when the window is built.
    if (QWidget* placard = control(QStringLiteral("Placard1")))
        placard->setFocus();
}

void TrackingWindow::CheckSaveReport_Action()
{
    // A missing box leaves the report flag as it was.
    if (auto* box = get<QCheckBox>(QStringLiteral("CheckSaveReport")))
        m_state.SaveReport = box->isChecked();
}
