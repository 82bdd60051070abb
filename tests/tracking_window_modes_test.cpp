// Opening the tracking window, refilling it from the store, the tracking modes with
// their captions and messages, and the setting controls.
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "state/init.h"
#include "support/control_text.h"
#include "support/scripted_services.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A window of its own for each test, opened as the accessor opens the one instance.
class OpenedWindow : public TrackingWindow {
public:
    // Event_Open runs in the constructor, so each test's window has already been through the open
    // sequence when the test first touches it.
    OpenedWindow() { Event_Open(); }
};

// SetUp builds no window. Tests set store values first and then call open(), because opening reads
// some of them and overwrites others.
class TrackingModesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted().reset();
        Init::InitTolvane();
    }

    void open() { w = std::make_unique<OpenedWindow>(); }

    // Reads a control's displayed text through the shared test helper, for any control kind.
    QString text(const char* name) const { return controlText(*w, name); }
    // Visibility relative to the window, so controls on a hidden tab page or inside a hidden
    // placard count as not shown without the window being on screen.
    bool shown(const char* name) const { return w->control(QLatin1String(name))->isVisibleTo(w.get()); }
    bool enabled(const char* name) const { return w->control(QLatin1String(name))->isEnabled(); }
    TabPanel* tabs() const { return w->get<TabPanel>(QStringLiteral("TabPanel1")); }
    QComboBox* popup(const char* name) const { return w->get<QComboBox>(QLatin1String(name)); }
    QCheckBox* box(const char* name) const { return w->get<QCheckBox>(QLatin1String(name)); }
    QString message() const { return text("MessageText"); }

    // A missing menu item counts as unchecked rather than crashing.
    static bool checked(QAction* item) { return item && item->isChecked(); }

    std::unique_ptr<OpenedWindow> w;
};

// Messages are compared exactly, leading spaces included. The numbers follow how the tests pair
// them: for example, mode 1 shows kMsg1, two-border or one-border mode shows kMsg3, and the curve
// shows kMsg5.
const QString kMsg1 = QStringLiteral(" Click on each dot you wish to track (indicated by a cross; 'd': delete a previously inserted cross)");
const QString kMsg2 = QStringLiteral(" Click and drag the area to be analysed (Max 5!)");
const QString kMsg3 = QStringLiteral(" Click and drag the area to be analysed");
const QString kMsg5 = QStringLiteral("Curved Border Tracking  (click mouse to insert a new node, press 'd' to delete a node)");
const QString kMsg6 = QStringLiteral(" Click and drag around the led to be monitored");
const QString kMsg10 = QStringLiteral(" Click on first position to set and move to second position to measure distance");

TEST_F(TrackingModesTest, OpeningSetsTheStoreFieldsAndControls)
{
    // Values the open sequence overwrites, whatever the store held.
    Init::TrackMode = 1;
    // The thicknesses are set to 9 so that the open sequence visibly replaces them with 2 and 5.
    Init::TrackingDotThickness = 9;
    Init::TrackingBorderThickness = 9;
    // A zero scale would be left visible if opening did not set it back to 1.0.
    Init::Histoscale = 0.0;
    // The frame rate becomes the frame step: 29.97 shows as "29.97" in StepLabel.
    Init::SetFrameRate(29.97);
    // Unlike the fields above, these four are kept and only displayed: they appear as "3", "77",
    // "4" and "85".
    Init::StartTrackNr = 3;
    Init::StopTrackNr = 77;
    Init::NumberOfDots = 4;
    Init::LedThreshold = 85;
    open();

    // Opening selects the Borders tab, value 1 counted from 0, and the mode is the tab value plus
    // 1, so it becomes 2.
    EXPECT_EQ(Init::TrackMode, 2);
    EXPECT_EQ(tabs()->value(), 1);
    EXPECT_TRUE(shown("HistoPlacard"));
    EXPECT_TRUE(shown("PushUporDown")) << "the Borders page is the one shown";
    // PopupMenu1 lies on the Dots page, which is hidden once Borders is chosen.
    EXPECT_FALSE(shown("PopupMenu1"));
    EXPECT_FLOAT_EQ(Init::FrameStep, 29.97f);
    EXPECT_EQ(text("StepLabel"), QStringLiteral("29.97"));
    EXPECT_DOUBLE_EQ(Init::Histoscale, 1.0);
    EXPECT_EQ(Init::TrackingDotThickness, 2);
    EXPECT_EQ(Init::TrackingBorderThickness, 5);
    EXPECT_TRUE(Init::BooleanFileSaveAsText);

    EXPECT_EQ(w->state().CurrFrameNr, 1);
    EXPECT_TRUE(w->state().LightToDark);
    EXPECT_EQ(w->state().UpOrDown, 2);
    EXPECT_EQ(w->state().PlayFrameStep, 5);
    EXPECT_FALSE(w->state().ReadyGo);
    EXPECT_FALSE(w->state().ShiftFrame);
    EXPECT_EQ(w->state().ShiftSize, 5);
    // Half of a shift size of 5 is expected as 3, so 2.5 is rounded up rather than cut to 2.
    EXPECT_EQ(w->state().HalfShiftSize, 3);
    EXPECT_EQ(w->state().NrCoord, 0);
    EXPECT_EQ(w->state().CurrNode, 0);
    EXPECT_EQ(w->state().CoordTolerance, 25);
    EXPECT_TRUE(w->state().HandlesVisible);
    EXPECT_DOUBLE_EQ(w->state().Pi, 3.141592653589793);
    EXPECT_EQ(w->state().LengthHandleCurvedBorder, 50);
    EXPECT_TRUE(w->state().PlotDetectCurvedBorders);
    // Curved borders are drawn in pure blue.
    EXPECT_EQ(w->state().BezierColor, RGB(0, 0, 255));
    EXPECT_FALSE(w->state().InsertNewNode);
    EXPECT_EQ(w->state().HandleNr, 30);
    // Both click points must exist before their coordinates are read below.
    ASSERT_TRUE(w->state().FirstClick && w->state().LastClick);
    EXPECT_EQ(w->state().FirstClick->x, 0);
    EXPECT_EQ(w->state().LastClick->y, 0);
    // h is the graphics context of the histogram canvas itself, so drawing through it lands on
    // HistoCanvas.
    EXPECT_EQ(w->state().h, &w->histoCanvas()->graphics());

    EXPECT_EQ(text("FrameNrLabel"), QStringLiteral("1"));
    EXPECT_EQ(text("TimeLabel"), QStringLiteral("0"));
    EXPECT_EQ(text("EditPlayStep"), QStringLiteral("5"));
    // Both interrupt lines are replaced by the platform's cancel hint, whatever text the layout
    // gave them.
    EXPECT_EQ(text("StaticTextInterrupt"), Keys::cancelHint());
    EXPECT_EQ(text("StaticTextInterrupt1"), Keys::cancelHint());
    EXPECT_EQ(text("EditHandleLength"), QStringLiteral("50"));
    EXPECT_FALSE(shown("EditHandleLength"));
    EXPECT_FALSE(shown("StaticTextHandleLength"));
    EXPECT_EQ(text("PushUporDown"), QStringLiteral("scan up -> down"));
    // The button caption joins its label with HandleNr, which is 30.
    EXPECT_EQ(text("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: 30"));
    EXPECT_EQ(text("PushNrScanDots"), QStringLiteral("Nr scan pixels: 1"));
    EXPECT_EQ(text("PushSearchSize"), QStringLiteral("Search size: 15"));
    EXPECT_EQ(text("EditTrackStartNr"), QStringLiteral("3"));
    EXPECT_EQ(text("EditTrackStopNr"), QStringLiteral("77"));
    EXPECT_EQ(text("NrOfDotsLabel"), QStringLiteral("4"));
    EXPECT_EQ(text("EditLEDtreshold"), QStringLiteral("85"));
    EXPECT_EQ(text("ZoomText"), QStringLiteral("Zoom: 100%"));
    EXPECT_EQ(text("MovieFPS"), QStringLiteral("Movie FPS: 29.97"));
    // With no movie loaded, the duration and frame count come out as zero.
    EXPECT_EQ(text("MovieDurText"), QStringLiteral("Movie Duration: 0.00 sec"));
    EXPECT_EQ(text("TotalNrFramesText"), QStringLiteral("Total Nr Frames: 0"));
    // The layout caption stays, because neither a video nor a calibration picture sets this label.
    EXPECT_EQ(text("FrameSizeLabel"), QStringLiteral("FrameSizeLabel:")) << "no video, no calibration picture";
    EXPECT_EQ(text("TrackModeText"), QStringLiteral("Border Tracking"));
    EXPECT_FALSE(enabled("PlacardRePlay"));
    EXPECT_FALSE(enabled("PushGo"));

    // Full-screen flip is the only flip item ticked after opening.
    EXPECT_TRUE(checked(MenuItems::HorizFlipTypefullscreen()));
    EXPECT_FALSE(checked(MenuItems::HorizFlipTypetophalf()));
    EXPECT_FALSE(checked(MenuItems::HorizFlipTypebotttomhalf()));

    auto* bar = w->get<QProgressBar>(QStringLiteral("ProgressBar1"));
    // Opening moves and sizes the progress bar but leaves it hidden.
    EXPECT_EQ(QRect(w->windowPos(bar), bar->size()), QRect(200, 135, 760, 24));
    EXPECT_FALSE(shown("ProgressBar1"));

    // primaryScreen() can be null when no screen exists, and the size checks are then skipped.
    // Otherwise the window is 10 pixels narrower and 50 pixels shorter than the screen.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        EXPECT_EQ(w->width(), s->geometry().width() - 10);
        EXPECT_EQ(w->height(), s->geometry().height() - 50);
    }
}

TEST_F(TrackingModesTest, OpeningSetsTheThicknessMenuTexts)
{
    // The menu texts are set plainly beforehand, because opening appends the current thickness in
    // parentheses.
    MenuItems::TrackingWindowDotThickness()->setText(QStringLiteral("Dot thickness"));
    MenuItems::TrackingWindowBorderThickness()->setText(QStringLiteral("Border thickness"));
    open();
    EXPECT_EQ(MenuItems::TrackingWindowDotThickness()->text(), QStringLiteral("Dot thickness (2)"));
    EXPECT_EQ(MenuItems::TrackingWindowBorderThickness()->text(), QStringLiteral("Border thickness (5)"));
}

TEST_F(TrackingModesTest, RefillAfterANewVideoResetsOnlyItsOwnFields)
{
    open();
    // The curved-border type with its own direction, a shift in progress, used drag points
    // and nodes: then a new video's range and size arrive.
    popup("PopupBorderType")->setCurrentIndex(2);
    ASSERT_EQ(w->state().UpOrDown, 1);
    box("CheckShiftMode")->setChecked(true);
    ASSERT_TRUE(w->state().ShiftFrame);
    // The old pointer is kept to show that the refill makes a new click point rather than zeroing
    // the old one.
    auto oldFirst = w->state().FirstClick;
    w->state().FirstClick->x = 40;
    w->state().NrCoord = 3;
    w->state().Coord.set(1, 1, 120);
    // These stand for what a new video brings: flip type, frame range, movie flag, frame size and
    // zoom. The menu ticks are moved to the bottom-half item by hand.
    Init::HorizFlipType = 3;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 300;
    Init::MovieAvailable = true;
    Init::FrameSizeX = 320;
    Init::FrameSizeY = 240;
    Init::Zoom = 1.5;
    MenuItems::HorizFlipTypefullscreen()->setChecked(false);
    MenuItems::HorizFlipTypebotttomhalf()->setChecked(true);

    // The refill alone, without Event_Open.
    w->InitTrackingWindow();

    EXPECT_EQ(text("EditTrackStartNr"), QStringLiteral("1"));
    EXPECT_EQ(text("EditTrackStopNr"), QStringLiteral("300"));
    // The canvas is sized from frame size times zoom: 320 × 1.5 = 480 and 240 × 1.5 = 360.
    EXPECT_EQ(w->trackingCanvas()->width(), 480);
    EXPECT_EQ(w->trackingCanvas()->height(), 360);
    // A fresh FirstClick object replaces the one moved to x = 40, so its x is back at 0.
    EXPECT_NE(w->state().FirstClick, oldFirst);
    EXPECT_EQ(w->state().FirstClick->x, 0);
    // The direction is reset to 2 with its caption "scan up -> down", although the popup still
    // selects the curve, which on its own would give "scan in -> out".
    EXPECT_EQ(w->state().UpOrDown, 2);
    EXPECT_EQ(text("PushUporDown"), QStringLiteral("scan up -> down")) << "even for a curved border";
    // The shift flag is cleared while the box stays ticked, so after a refill the box and the
    // state can differ.
    EXPECT_FALSE(w->state().ShiftFrame);
    EXPECT_TRUE(box("CheckShiftMode")->isChecked()) << "the box keeps its tick";
    // The menu shows the flip type in use.
    EXPECT_FALSE(checked(MenuItems::HorizFlipTypefullscreen()));
    // The menu tick follows Init::HorizFlipType, which the refill keeps at 3.
    EXPECT_TRUE(checked(MenuItems::HorizFlipTypebotttomhalf()));
    EXPECT_EQ(Init::HorizFlipType, 3);
    // Drag points, coordinates and the border type survive the refill untouched.
    EXPECT_EQ(w->state().NrCoord, 3);
    EXPECT_EQ(w->state().Coord(1, 1), 120);
    EXPECT_EQ(popup("PopupBorderType")->currentIndex(), 2);
}

TEST_F(TrackingModesTest, TabsSetTheModeCaptionPanelsAndMessage)
{
    // One tab choice with the dot and border types in force, and the caption, message and
    // histogram visibility expected for it.
    struct Case {
        int tab;
        int dotType, borderType;
        const char* caption;
        QString message;
        bool histo;
    };
    const Case cases[] = {
        {0, 1, 1, "Dot Tracking", kMsg1, false},
        {0, 2, 1, "Dot Tracking", kMsg2, false},
        {1, 1, 1, "Border Tracking", kMsg3, true},
        {1, 1, 2, "Border Tracking", kMsg3, true},
        {1, 1, 3, "Border Tracking", kMsg5, true},
        {2, 1, 1, "Sync Tracking", kMsg6, false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tab " << c.tab << " dot type " << c.dotType << " border type " << c.borderType);
        // The types are set before the tab change because the message it writes depends on them:
        // for example, tab 0 with dot type 2 gives kMsg2 rather than kMsg1.
        Init::DotType = c.dotType;
        Init::ScanBorderType = c.borderType;
        // The mode is always the zero-based tab plus 1.
        tabs()->setValue(c.tab);
        EXPECT_EQ(Init::TrackMode, c.tab + 1);
        EXPECT_EQ(text("TrackModeText"), QLatin1String(c.caption));
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(shown("HistoPlacard"), c.histo);
        if (c.tab == 0) {
            EXPECT_EQ(text("LocalDeleteMessage"), QStringLiteral("press 'd' to delete a particular dot"));
        }
        // For tab 0 the panel moves to 2, because the next case may again be tab 0. For example,
        // case 1 ends at 2 and case 2 then moves 2 to 0.
        tabs()->setValue(c.tab == 0 ? 2 : 0);  // leave the tab so the next case changes it
    }
}

TEST_F(TrackingModesTest, ReplayPanelFollowsTheDataOfTheChosenMode)
{
    open();
    // Only border data exists, so among the three tabs only Borders should enable the replay
    // placard.
    Init::DotDataAvailable = false;
    Init::BorderDataAvailable = true;
    Init::SyncData = false;
    tabs()->setValue(0);
    EXPECT_FALSE(enabled("PlacardRePlay"));
    tabs()->setValue(1);
    // The enabled state reaches the placard's children: PushPlay becomes enabled with it.
    EXPECT_TRUE(enabled("PlacardRePlay"));
    EXPECT_TRUE(enabled("PushPlay"));
    tabs()->setValue(2);
    EXPECT_FALSE(enabled("PlacardRePlay")) << "no LED signal, whatever else exists";
    // The flag change alone does nothing until the tab changes. Going 0 then 2 makes the Sync
    // page's check run again and enables the panel.
    Init::SyncData = true;
    tabs()->setValue(0);
    tabs()->setValue(2);
    EXPECT_TRUE(enabled("PlacardRePlay"));
    // A border type change leaves the panel as it is.
    tabs()->setValue(1);
    ASSERT_TRUE(enabled("PlacardRePlay"));
    // A border type change does not rerun the availability check, so the panel keeps its state.
    popup("PopupBorderType")->setCurrentIndex(1);
    EXPECT_TRUE(enabled("PlacardRePlay"));
}

TEST_F(TrackingModesTest, MarkerCheckBoxSwitchesToDistanceModeAndBack)
{
    open();
    // Ticking the marker sets mode 4 and position mark 1 and shows the distance message, while the
    // mode caption stays as it was.
    box("CheckMarker")->setChecked(true);
    EXPECT_EQ(Init::TrackMode, 4);
    EXPECT_EQ(w->state().PositionMark, 1);
    EXPECT_TRUE(w->state().MarkerTracking);
    EXPECT_EQ(message(), kMsg10);
    EXPECT_EQ(text("TrackModeText"), QStringLiteral("Border Tracking")) << "the caption stays";

    // Unchecking shows the message numbered like the tab's mode: on "Borders" that is the
    // areas text.
    box("CheckMarker")->setChecked(false);
    // Unticking restores the tab's mode, 2, and shows message 2, the areas text, rather than the
    // kMsg3 that the Borders tab shows.
    EXPECT_EQ(Init::TrackMode, 2);
    EXPECT_EQ(w->state().PositionMark, 0);
    EXPECT_FALSE(w->state().MarkerTracking);
    EXPECT_EQ(message(), kMsg2);

    // A tab change while the marker is checked sets the tab's mode; the box stays checked.
    box("CheckMarker")->setChecked(true);
    // The tab change sets mode 3 while the box stays ticked. Unticking then keeps 3 and shows
    // message 3.
    tabs()->setValue(2);
    EXPECT_EQ(Init::TrackMode, 3);
    EXPECT_TRUE(box("CheckMarker")->isChecked());
    box("CheckMarker")->setChecked(false);
    EXPECT_EQ(Init::TrackMode, 3);
    EXPECT_EQ(message(), kMsg3);
}

TEST_F(TrackingModesTest, DotsOrAreasPopupRelabelsTheDotsPage)
{
    open();
    // Both sizes are set first so that the captions show which one each type uses: areas show
    // CorrShiftSize 7, and dots show SearchSizeDot 21.
    Init::SearchSizeDot = 21;
    Init::CorrShiftSize = 7;
    // The dot type is the popup index plus 1, so index 1 gives 2, the areas type.
    popup("PopupMenu1")->setCurrentIndex(1);
    EXPECT_EQ(Init::DotType, 2);
    EXPECT_EQ(message(), kMsg2);
    EXPECT_EQ(text("PushDeletAllDots"), QStringLiteral("Delete all areas"));
    EXPECT_EQ(text("PushSearchSize"), QStringLiteral("Search range: 7"));
    EXPECT_EQ(text("StaticText15"), QStringLiteral("Nr of Areas:"));
    EXPECT_EQ(text("LocalDeleteMessage"), QStringLiteral("press 'd': delete a particular (highlighted) area"));
    EXPECT_EQ(Init::TrackMode, 2) << "the pop-up does not change the mode";

    popup("PopupMenu1")->setCurrentIndex(0);
    EXPECT_EQ(Init::DotType, 1);
    EXPECT_EQ(message(), kMsg1);
    EXPECT_EQ(text("PushDeletAllDots"), QStringLiteral("Delete all dots"));
    EXPECT_EQ(text("PushSearchSize"), QStringLiteral("Search size: 21"));
    EXPECT_EQ(text("StaticText15"), QStringLiteral("Nr of Dots:"));
    EXPECT_EQ(text("LocalDeleteMessage"), QStringLiteral("press 'd': delete a particular dot"));
}

TEST_F(TrackingModesTest, BorderTypesRelabelDirectionAndShowTheirControls)
{
    open();
    // A distinct step count, 40, shows that the non-curved types put NrBorderSteps on this button.
    Init::NrBorderSteps = 40;
    auto* types = popup("PopupBorderType");

    // The border type is the index plus 1. Two borders with direction 2 read "scan out ->in".
    types->setCurrentIndex(1);  // two borders, direction 2
    EXPECT_EQ(Init::ScanBorderType, 2);
    EXPECT_EQ(text("PushUporDown"), QStringLiteral("scan out ->in"));
    EXPECT_EQ(message(), kMsg3);
    EXPECT_EQ(text("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: 40"));

    // The curve sets direction 1, ticks the insert box, shows the handle controls, hides the
    // border test and disables the scan-pixel count. The step button then shows HandleNr, 30,
    // instead of 40.
    types->setCurrentIndex(2);  // curved
    EXPECT_EQ(Init::ScanBorderType, 3);
    EXPECT_EQ(w->state().UpOrDown, 1);
    EXPECT_EQ(text("PushUporDown"), QStringLiteral("scan in -> out"));
    EXPECT_TRUE(w->state().InsertNewNode);
    EXPECT_TRUE(shown("CheckInsertNewNode"));
    EXPECT_TRUE(box("CheckInsertNewNode")->isChecked());
    EXPECT_TRUE(shown("EditHandleLength"));
    EXPECT_TRUE(shown("StaticTextHandleLength"));
    EXPECT_TRUE(shown("StaticDeleteNode"));
    EXPECT_FALSE(shown("PushButtonTestBorder"));
    EXPECT_FALSE(enabled("PushNrScanDots"));
    EXPECT_EQ(message(), kMsg5);
    EXPECT_EQ(text("PushNrBorderSteps"), QStringLiteral("Nr Handles: 30"));

    // Leaving the curve for two borders keeps direction 1, so the caption becomes "scan in ->
    // out", and the curve's controls are hidden again.
    types->setCurrentIndex(1);  // two borders keep direction 1
    EXPECT_EQ(w->state().UpOrDown, 1);
    EXPECT_EQ(text("PushUporDown"), QStringLiteral("scan in -> out"));
    EXPECT_FALSE(w->state().InsertNewNode);
    EXPECT_FALSE(shown("CheckInsertNewNode"));
    EXPECT_FALSE(shown("EditHandleLength"));
    EXPECT_FALSE(shown("StaticDeleteNode"));
    EXPECT_TRUE(shown("PushButtonTestBorder"));
    EXPECT_TRUE(enabled("PushNrScanDots"));

    // The one-border caption differs from both two-border captions.
    types->setCurrentIndex(0);  // one border
    EXPECT_EQ(text("PushUporDown"), QStringLiteral("scan down -> up"));
    EXPECT_EQ(message(), kMsg3);

    // Straight from the curve to one border: none of the curve's controls stays.
    types->setCurrentIndex(2);
    // Confirms the curve's controls are up before jumping straight to one border.
    ASSERT_TRUE(shown("CheckInsertNewNode"));
    // Going from the curve straight to one border hides the same controls as going through two
    // borders.
    types->setCurrentIndex(0);
    EXPECT_EQ(Init::ScanBorderType, 1);
    for (const char* curveOnly : {"CheckInsertNewNode", "EditHandleLength", "StaticTextHandleLength", "StaticDeleteNode"})
        EXPECT_FALSE(shown(curveOnly)) << curveOnly;
    EXPECT_FALSE(w->state().InsertNewNode);
    EXPECT_TRUE(shown("PushButtonTestBorder"));
    EXPECT_TRUE(enabled("PushNrScanDots"));
}

TEST_F(TrackingModesTest, MessageNumbersWithoutTextLeaveTheLineButHideTheProgressBar)
{
    open();
    auto* bar = w->get<QProgressBar>(QStringLiteral("ProgressBar1"));
    // Message 11 writes the finished text, which the next call must leave in place.
    w->HandleMessages(11);
    EXPECT_EQ(message(), QStringLiteral("*** Finished Tracking ***"));
    // The bar is shown first so that message 7 can be seen hiding it.
    bar->show();
    // Number 7 has no text: the line keeps "*** Finished Tracking ***" and only the bar is hidden.
    w->HandleMessages(7);
    EXPECT_EQ(message(), QStringLiteral("*** Finished Tracking ***"));
    EXPECT_TRUE(bar->isHidden());
    // Number 0 empties the line.
    w->HandleMessages(0);
    EXPECT_EQ(message(), QString());
}

TEST_F(TrackingModesTest, ShiftModeMessageAndItsEnd)
{
    open();
    box("CheckShiftMode")->setChecked(true);
    EXPECT_TRUE(w->state().ShiftFrame);
    EXPECT_EQ(message(), QStringLiteral("Drag the hand cursor to shift the whole frame; don't forget to uncheck shift before continuing!!"));
    // Tab 0 is chosen first, so unticking shows the message of mode 1, kMsg1.
    tabs()->setValue(0);
    box("CheckShiftMode")->setChecked(false);
    EXPECT_FALSE(w->state().ShiftFrame);
    EXPECT_EQ(message(), kMsg1) << "the message numbered like the mode";
}

TEST_F(TrackingModesTest, SettingFieldsStoreWhatIsTyped)
{
    open();
    struct Case { const char* text; int32_t stored; bool redraws; };
    // Every typed length is stored, even 2, 999 and -7, but among these only 25 and 250 make the
    // canvas redraw.
    const Case lengths[] = {{"2", 2, false}, {"25", 25, true}, {"250", 250, true}, {"999", 999, false}, {"-7", -7, false}};
    auto* edit = w->get<QLineEdit>(QStringLiteral("EditHandleLength"));
    Canvas* canvas = w->trackingCanvas();
    for (const Case& c : lengths) {
        SCOPED_TRACE(c.text);
        // A marker pixel that only a refresh with erasing removes.
        canvas->image().setPixel(0, 0, qRgb(1, 2, 3));
        edit->setText(QLatin1String(c.text));
        EXPECT_EQ(w->state().LengthHandleCurvedBorder, c.stored);
        EXPECT_EQ(canvas->image().pixel(0, 0) != qRgb(1, 2, 3), c.redraws);
    }

    w->get<QLineEdit>(QStringLiteral("EditLEDtreshold"))->setText(QStringLiteral("60"));
    EXPECT_EQ(Init::LedThreshold, 60);
    // A level beyond the count's grey scale (0-255 elsewhere) is refused naming the scale.
    scripted().reset();
    // 150 is above 100, so the threshold stays 60, the field shows 60 again, and the message names
    // the 0 to 100 scale.
    w->get<QLineEdit>(QStringLiteral("EditLEDtreshold"))->setText(QStringLiteral("150"));
    EXPECT_EQ(Init::LedThreshold, 60);
    EXPECT_EQ(text("EditLEDtreshold"), QStringLiteral("60"));
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages.front().contains(QStringLiteral("0 (black) to 100 (white)")))
        << scripted().messages.front().toStdString();
    // Typed key by key, "150" passes through 1 and 15: refused, it leaves the threshold that
    // was in force before the typing, not 15, and says so.
    {
        auto* led = w->get<QLineEdit>(QStringLiteral("EditLEDtreshold"));
        scripted().reset();
        led->selectAll();
        // keyClicks sends one key at a time, so the field passes through "1" and "15" before
        // "150".
        QTest::keyClicks(led, QStringLiteral("150"));
        // The threshold ends at the 60 in force before the typing began, not at the intermediate
        // 15.
        EXPECT_EQ(Init::LedThreshold, 60);
        EXPECT_EQ(text("EditLEDtreshold"), QStringLiteral("60"));
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_TRUE(scripted().messages.front().contains(QStringLiteral("The threshold stays 60.")))
            << scripted().messages.front().toStdString();
        // A typing that ends well is the threshold from then on.
        led->selectAll();
        QTest::keyClicks(led, QStringLiteral("45"));
        // Return after "45" completes a valid typing, and 45 becomes the threshold.
        QTest::keyClick(led, Qt::Key_Return);
        EXPECT_EQ(Init::LedThreshold, 45);
        scripted().reset();
        led->selectAll();
        // 101 is just above the range, so it is refused and 45 stays.
        QTest::keyClicks(led, QStringLiteral("101"));
        EXPECT_EQ(Init::LedThreshold, 45);
        // Reset so that no leftover message reaches later checks.
        scripted().reset();
    }
    // Only the leading digits count: "12abc" stores 12.
    w->get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("12abc"));
    EXPECT_EQ(Init::StartTrackNr, 12);
    // The fraction is dropped: "40.9" stores 40.
    w->get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QStringLiteral("40.9"));
    EXPECT_EQ(Init::StopTrackNr, 40);
    w->get<QLineEdit>(QStringLiteral("StepLabel"))->setText(QStringLiteral("2.5"));
    EXPECT_FLOAT_EQ(Init::FrameStep, 2.5f);
    // 1e99 lies beyond the range of a single-precision float, and the stored step must still be
    // finite.
    w->get<QLineEdit>(QStringLiteral("StepLabel"))->setText(QStringLiteral("1e99"));
    EXPECT_TRUE(std::isfinite(Init::FrameStep)) << "a step beyond the single range is kept finite";
    // A negative play step is stored as typed.
    w->get<QLineEdit>(QStringLiteral("EditPlayStep"))->setText(QStringLiteral("-3"));
    EXPECT_EQ(w->state().PlayFrameStep, -3);

    // The box and the state flag follow each other both ways.
    box("CheckInsertNewNode")->setChecked(true);
    EXPECT_TRUE(w->state().InsertNewNode);
    box("CheckInsertNewNode")->setChecked(false);
    EXPECT_FALSE(w->state().InsertNewNode);
}

TEST_F(TrackingModesTest, DeleteAllResetsOnlyTheCounters)
{
    open();
    // A buffer value that deleting must leave alone, since only the counters are reset.
    Init::BufDotX.set(1, 1, 50);
    Init::NumberOfDots = 3;
    // The label is set by hand to the count, so its return to "0" shows the click rewrote it.
    w->setCaption(QStringLiteral("NrOfDotsLabel"), QStringLiteral("3"));
    Init::DotType = 1;
    // In dot mode the click zeroes the dot count and its label only.
    w->get<QPushButton>(QStringLiteral("PushDeletAllDots"))->click();
    EXPECT_EQ(Init::NumberOfDots, 0);
    EXPECT_EQ(Init::BufDotX(1, 1), 50);
    EXPECT_EQ(text("NrOfDotsLabel"), QStringLiteral("0"));

    Init::DotType = 2;
    // In area mode the click also zeroes the current area and the total area count.
    w->state().CurrArea = 2;
    Init::TotalNrCorrAreas = 2;
    Init::NumberOfDots = 2;
    w->setCaption(QStringLiteral("NrOfDotsLabel"), QStringLiteral("2"));
    w->get<QPushButton>(QStringLiteral("PushDeletAllDots"))->click();
    EXPECT_EQ(w->state().CurrArea, 0);
    EXPECT_EQ(Init::TotalNrCorrAreas, 0);
    EXPECT_EQ(Init::NumberOfDots, 0);
    EXPECT_EQ(text("NrOfDotsLabel"), QStringLiteral("0"));
    // The buffer is global, so the value written at the start is cleared here rather than left for
    // later tests.
    Init::BufDotX.clearAll();
}

} // namespace
