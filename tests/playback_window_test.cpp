// The play-back window without a video: its opening, the stepping buttons and their
// bounds, the replays and where they leave the frame, the cancel gesture, a second start
// and a close while a replay runs, the pointer read-out and shift drag, the display
// switches, the information bar, and the compression dialog.
#include "app/app.h"
#include "platform/busy.h"
#include "platform/compressiondialog.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/control_text.h"
#include "support/scripted_services.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const char* const kSwitches[] = {"CheckPlotCurrentFrame", "CheckPlotDotNumbers",      "CheckPlotDots",
                                 "CheckDisplaySelectedArea", "CheckDisplayArrows", "CheckDisplayBorderDots",
                                 "CheckDisplayCalibScale"};

// Destroys the window there is (as its close box does) and lets the next use make a new one.
void dropWindow()
{
    if (PlayBackWindow::exists())
        PlayBackWindow::instance().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class PlayBackWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted().reset();
        App::instance();
        Init::InitTolvane();
        Init::MovieAvailable = false;
        Init::FrameAvailable = true;
        Init::FrameSizeX = 320;
        Init::FrameSizeY = 240;
        Init::TotalNrFrames = 50;
        Init::SetFrameRate(25.0);
        Init::StartTrackNr = 1;
        Init::StopTrackNr = 50;
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Keys::resetCancel();
        dropWindow();
    }
    void TearDown() override
    {
        dropWindow();
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::NumberOfDots = 0;
        Init::DotDataAvailable = false;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        Init::FrameAvailable = false;
        Init::TotalNrFrames = 0;
        Keys::resetCancel();
    }

    static PlayBackWindow& w() { return PlayBackWindow::instance(); }
    static QString text(const char* name) { return controlText(w(), name); }
    static void type(const char* field, const QString& value)
    {
        w().get<QLineEdit>(QString::fromLatin1(field))->setText(value);
    }
    static QCheckBox* box(const char* name) { return w().get<QCheckBox>(QString::fromLatin1(name)); }

    // Records the frame of every composition of the canvas while `action` runs; `during`
    // is called after each with the number of frames recorded so far.
    static std::vector<int> framesShownBy(const std::function<void()>& action,
                                          const std::function<void(int)>& during = nullptr)
    {
        std::vector<int> shown;
        Canvas* canvas = w().playBackCanvas();
        auto original = canvas->onPaint;
        QPointer<PlayBackWindow> window(&w());
        canvas->onPaint = [&shown, original, during, window](Graphics& g) {
            shown.push_back(window->CurrFrameNr);
            original(g);
            if (during)
                during(int(shown.size()));
        };
        action();
        if (window)
            canvas->onPaint = original;
        return shown;
    }

    // A dot at frame pixel (x, y) in frames 1..50.
    static void dotEverywhere(int x, int y)
    {
        Init::DotDataAvailable = true;
        Init::NumberOfDots = 1;
        for (int f = 1; f <= 50; ++f) {
            Init::BufDotX.set(1, f, x);
            Init::BufDotY.set(1, f, y);
        }
    }
};

} // namespace

TEST_F(PlayBackWindowTest, OpeningStartsOnFrameOneWithEverySwitchOn)
{
    Init::StartTrackNr = 100;
    Init::StopTrackNr = 200;
    Init::TrackMode = 3;
    Init::HorizFlipType = 2;
    Init::Histoscale = 4.0;
    Init::PlotFrameBackGround = false;
    PlayBackWindow& win = w();

    EXPECT_EQ(win.windowTitle(), QStringLiteral("Play-Back Window (#4)"));
    EXPECT_TRUE(win.isHidden());
    EXPECT_EQ(win.CurrFrameNr, 1);
    EXPECT_EQ(win.PlayFrameStep, 5);
    EXPECT_EQ(text("EditPlayStep"), QStringLiteral("5"));
    EXPECT_FLOAT_EQ(Init::FrameStep, 25.0f);
    EXPECT_EQ(text("StepLabel"), QStringLiteral("25"));
    // Replays start where the start field says.
    EXPECT_EQ(text("EditTrackStartNr"), QStringLiteral("100"));
    EXPECT_EQ(win.StartFrameNr, 100);
    EXPECT_EQ(text("EditTrackStopNr"), QStringLiteral("200"));
    EXPECT_EQ(win.StopFrameNr, 200);
    for (const char* name : kSwitches)
        EXPECT_TRUE(box(name)->isChecked()) << name;
    EXPECT_TRUE(win.DisplayDots && win.DisplayDotNumbers && win.DisplaySelectedArea && win.DisplaySelectedAreaArrows
                && win.DisplayBorderDots && win.DisplayCalibScale);
    EXPECT_TRUE(Init::PlotFrameBackGround);
    EXPECT_DOUBLE_EQ(Init::Histoscale, 1.0);
    EXPECT_EQ(Init::TrackMode, 3);
    EXPECT_EQ(text("ZoomText"), QStringLiteral("Zoom: 100%"));
    EXPECT_EQ(text("PushButtonMakeMovie"), QStringLiteral("make movies"));
    EXPECT_EQ(Init::PlayBackPicture.size(), QSize(320, 240));
    EXPECT_EQ(win.playBackCanvas()->image().size(), QSize(320, 240));
    EXPECT_TRUE(win.control(QStringLiteral("Placard6"))->isHidden());
    EXPECT_TRUE(win.control(QStringLiteral("MessagePlacard"))->isHidden());
    EXPECT_TRUE(win.control(QStringLiteral("ProgressBar1"))->isHidden());
    // The flip marks show the flip that is drawn.
    EXPECT_TRUE(MenuItems::HorizFlipTypetophalf()->isChecked());
    EXPECT_FALSE(MenuItems::HorizFlipTypefullscreen()->isChecked());
    EXPECT_EQ(win.controlNames().size(), 97);
    // Canvases never drawn into show the window behind them.
    for (const char* thumb : {"CorrCanvas1", "CorrCanvas2", "NewBlockcanvas"})
        EXPECT_EQ(win.get<Canvas>(QString::fromLatin1(thumb))->image().pixel(2, 2), qRgb(114, 114, 140)) << thumb;
    EXPECT_EQ(win.get<Canvas>(QStringLiteral("CorrCanvasRef"), 3)->image().pixel(2, 2), qRgb(114, 114, 140));
    Init::HorizFlipType = 1;
}

TEST_F(PlayBackWindowTest, SteppingStopsAtTheEndsOfTheVideoWithABeep)
{
    Init::FrameStep = 25.0f;
    const struct {
        const char* button;
        int from, total, to, beeps;
    } cases[] = {
        {"PushButFrameBackward", 1, 50, 1, 1}, {"PushButFrameBackward", 9, 50, 8, 0},
        {"PushButFrameForward", 50, 50, 50, 1}, {"PushButFrameForward", 9, 50, 10, 0},
        {"PushButton2", 10, 50, 1, 1},          {"PushButton2", 40, 50, 15, 0},
        {"PushButton1", 40, 50, 50, 1},         {"PushButton1", 10, 50, 35, 0},
        {"PushButton8", 30, 50, 1, 0},          {"PushButton9", 3, 50, 50, 0},
        {"PushButFrameForward", 1, 0, 0, 1},    {"PushButton9", 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " from " << c.from << " of " << c.total);
        Init::TotalNrFrames = c.total;
        scripted().beeps = 0;
        w().CurrFrameNr = c.from;
        const std::vector<int> shown = framesShownBy([&] { w().get<QPushButton>(c.button)->click(); });
        EXPECT_EQ(w().CurrFrameNr, c.to);
        EXPECT_EQ(scripted().beeps, c.beeps);
        EXPECT_EQ(shown, std::vector<int>{c.to});
        EXPECT_EQ(text("StaticFrameCounter"), QStringLiteral(" Frame = %1").arg(c.to));
    }
}

// The read-outs name the frame shown whatever put it there, and the step buttons' step is
// a second of the video at its own rate.
TEST_F(PlayBackWindowTest, ReadOutsFollowTheFrameShownAndTheStepTheRate)
{
    w().CurrFrameNr = 50;
    w().UpdatePlayBackFrame();
    w().CurrFrameNr = 33;
    w().UpdatePlayBackFrame();
    EXPECT_EQ(text("StaticFrameCounter"), QStringLiteral(" Frame = 33"));
    EXPECT_EQ(text("FrameNrLabel"), QStringLiteral("33"));
    EXPECT_EQ(text("StepLabel"), QStringLiteral("25"));

    Init::SetFrameRate(30.0);
    Init::TotalNrFrames = 60;
    w().FollowData();
    EXPECT_EQ(text("StepLabel"), QStringLiteral("30"));
    EXPECT_EQ(Init::FrameStep, 30.0f);
}

TEST_F(PlayBackWindowTest, ReplaysShowOnlyTheirRangeAndEndOnTheLastFrameShown)
{
    const struct {
        const char* button;
        int from, start, stop, step;
        std::vector<int> shown;
        int end;
    } cases[] = {
        // The frame named afterwards is the last one shown: never one past Stop, never
        // frame 0 before Start.
        {"PushPlay", 9, 1, 3, 5, {1, 2, 3}, 3},
        {"PushPlayBack", 9, 1, 3, 5, {3, 2, 1}, 1},
        // An empty range shows nothing and leaves the frame shown as it was.
        {"PushPlay", 9, 5, 3, 5, {}, 9},
        // The fast replays end on the range's end whatever the step.
        {"PushPlayFast", 1, 1, 12, 5, {1, 6, 11, 12}, 12},
        {"PushPlayBackFast", 12, 1, 12, 5, {12, 7, 2, 1}, 1},
        // The fast replays start inside the range, from its near end when the frame
        // shown lies outside it.
        {"PushPlayFast", 20, 1, 10, -5, {10}, 10},
        {"PushPlayFast", 30, 1, 10, 5, {10}, 10},
        {"PushPlayBackFast", 16, 6, 40, 5, {16, 11, 6}, 6},
        {"PushPlayBackFast", 2, 6, 40, 5, {6}, 6},
        {"PushtoBeg", 9, 7, 30, 5, {7}, 7},
        {"PushtoEnd", 9, 7, 30, 5, {30}, 30},
        // Frame 0 holds no picture: a replay ends before it.
        {"PushPlayBack", 1, -3, 2, 5, {2, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " " << c.start << ".." << c.stop << " step " << c.step);
        type("EditTrackStartNr", QString::number(c.start));
        type("EditTrackStopNr", QString::number(c.stop));
        type("EditPlayStep", QString::number(c.step));
        ASSERT_EQ(w().StartFrameNr, c.start);
        ASSERT_EQ(w().StopFrameNr, c.stop);
        ASSERT_EQ(w().PlayFrameStep, c.step);
        w().CurrFrameNr = c.from;
        w().CreateMovie = true;
        const std::vector<int> shown = framesShownBy([&] { w().get<QPushButton>(c.button)->click(); });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(w().CurrFrameNr, c.end);
        // Only ">" clears the movie switch.
        EXPECT_EQ(w().CreateMovie, std::string(c.button) != "PushPlay");
        EXPECT_FALSE(Busy::busy());
    }
}

TEST_F(PlayBackWindowTest, TheCancelGestureStopsAReplayOnTheFrameShown)
{
    type("EditTrackStopNr", QStringLiteral("40"));
    type("EditPlayStep", QStringLiteral("0"));  // ">>" would show frame 1 for ever
    w().CurrFrameNr = 1;
    const std::vector<int> shown = framesShownBy([] { w().PushPlayFast_Action(); },
                                                 [](int n) {
                                                     if (n == 5)
                                                         Keys::requestCancel();
                                                 });
    EXPECT_EQ(shown, std::vector<int>(5, 1));
    EXPECT_EQ(w().CurrFrameNr, 1);

    Keys::resetCancel();
    type("EditTrackStartNr", QStringLiteral("1"));
    const std::vector<int> forward = framesShownBy([] { w().PushPlay_Action(); },
                                                   [](int n) {
                                                       if (n == 4)
                                                           Keys::requestCancel();
                                                   });
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(w().CurrFrameNr, 4);
    EXPECT_EQ(text("StaticFrameCounter"), QStringLiteral(" Frame = 4"));
}

TEST_F(PlayBackWindowTest, ASecondStartWhileOneRunsIsIgnored)
{
    type("EditTrackStartNr", QStringLiteral("1"));
    type("EditTrackStopNr", QStringLiteral("6"));
    // Every start the window has, tried while ">" plays: none of them shows a frame, moves
    // the frame or asks for a file (an unscripted dialog would fail the test).
    const std::vector<int> shown = framesShownBy([] { w().PushPlay_Action(); },
                                                 [](int n) {
                                                     if (n != 3)
                                                         return;
                                                     for (const char* b : {"PushPlay", "PushPlayBack", "PushPlayFast",
                                                                           "PushPlayBackFast", "PushtoBeg", "PushtoEnd",
                                                                           "PushButFrameForward", "PushButton9",
                                                                           "PushButtonMakeMovie"})
                                                         w().get<QPushButton>(b)->click();
                                                     EXPECT_EQ(w().CurrFrameNr, 3);
                                                 });
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w().CurrFrameNr, 6);
    EXPECT_TRUE(scripted().saveProposals.isEmpty());

    // Another window's long loop holds the busy state: the replay does not start.
    {
        Busy::Guard other;
        ASSERT_TRUE(other.acquired());
        w().CurrFrameNr = 2;
        EXPECT_TRUE(framesShownBy([] { w().PushPlay_Action(); }).empty());
        EXPECT_EQ(w().CurrFrameNr, 2);
    }
}

TEST_F(PlayBackWindowTest, ClosingTheWindowDuringAReplayEndsItAndTheNextUseMakesANewWindow)
{
    type("EditTrackStartNr", QStringLiteral("1"));
    type("EditTrackStopNr", QStringLiteral("40"));
    QPointer<PlayBackWindow> first(&w());
    w().CurrFrameNr = 1;
    const std::vector<int> shown = framesShownBy([&] { first->PushPlay_Action(); },
                                                 [&](int n) {
                                                     if (n == 3)
                                                         first->close();
                                                 });
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(Busy::busy());
    EXPECT_FALSE(PlayBackWindow::exists());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // A new window, opened anew.
    EXPECT_EQ(w().CurrFrameNr, 1);
    EXPECT_NE(&w(), nullptr);
    Keys::resetCancel();
    type("EditTrackStopNr", QStringLiteral("2"));
    EXPECT_EQ(framesShownBy([] { w().PushPlay_Action(); }), (std::vector<int>{1, 2}));
}

TEST_F(PlayBackWindowTest, ThePointerReadsTheComposedViewAndChangesNoTrackingState)
{
    Init::DotMarkerColor = RGB(0, 0, 128);
    Init::TrackingDotThickness = 1;
    Init::SearchSizeDot = 16;
    dotEverywhere(100, 80);
    Init::TrackMode = 3;
    Init::LedArea = std::make_shared<Area>();
    Init::LedArea->x1 = 11;
    Init::LeftX = 12;
    Init::TopY = 13;
    Init::Calibrated = true;
    Init::CalibPixels = 100;
    Init::CalibMillimeters = 10.0;
    w().CurrFrameNr = 5;
    w().PlayBackCanvasRefresh();

    Canvas* canvas = w().playBackCanvas();
    canvas->onMouseMove(104, 80);  // on the cross's arm
    EXPECT_EQ(text("HSVlabel"), QStringLiteral("0.502"));
    EXPECT_EQ(w().get<Canvas>(QStringLiteral("Pixelcolor"))->image().pixel(5, 5), qRgb(0, 0, 128));
    EXPECT_EQ(text("XcoordLabel"), QStringLiteral("104"));
    EXPECT_EQ(text("YcoordLabel"), QStringLiteral("80"));
    EXPECT_EQ(text("YScaledLabel"), QStringLiteral("(8 mm)"));
    canvas->onMouseMove(250, 40);  // on the white frame
    EXPECT_EQ(text("HSVlabel"), QStringLiteral("1.000"));
    EXPECT_EQ(text("XScaledLabel"), QStringLiteral("(25 mm)"));
    EXPECT_EQ(text("YScaledLabel"), QStringLiteral("(4 mm)"));

    // Press and drag outside shift mode store nothing anywhere.
    EXPECT_TRUE(canvas->onMouseDown(250, 40));
    canvas->onMouseDrag(270, 60);
    EXPECT_EQ(Init::TrackMode, 3);
    EXPECT_EQ(Init::LedArea->x1, 11);
    EXPECT_EQ(Init::LedArea->x2, 0);
    EXPECT_EQ(Init::LeftX, 12);
    EXPECT_EQ(Init::TopY, 13);
    EXPECT_EQ(Init::FrameOrgX, 0);

    Init::Calibrated = false;
    Init::CalibPixels = 0;
    canvas->onMouseMove(250, 40);
    EXPECT_EQ(text("XScaledLabel"), QString());
}

TEST_F(PlayBackWindowTest, AShiftDragMovesTheFrameByThePointersDisplacement)
{
    Init::FrameOrgX = 40;
    Init::FrameOrgY = 30;
    box("CheckShiftMode")->setChecked(true);
    EXPECT_TRUE(w().ShiftFrame);
    EXPECT_EQ(text("MessageText"),
              QStringLiteral("Drag the hand cursor to shift the whole frame; don't forget to uncheck shift before continuing!!"));
    Canvas* canvas = w().playBackCanvas();
    canvas->onMouseMove(100, 100);
    ASSERT_TRUE(canvas->onMouseDown(100, 100));
    canvas->onMouseDrag(103, 100);
    EXPECT_EQ(Init::FrameOrgX, 3);
    EXPECT_EQ(Init::FrameOrgY, 0);
    canvas->onMouseDrag(110, 95);
    EXPECT_EQ(Init::FrameOrgX, 10);
    EXPECT_EQ(Init::FrameOrgY, -5);
    canvas->onMouseDrag(100, 100);  // back on the anchor: the origin stays
    EXPECT_EQ(Init::FrameOrgX, 10);
    box("CheckShiftMode")->setChecked(false);
    EXPECT_EQ(text("MessageText"), QString());
}

TEST_F(PlayBackWindowTest, KeysBeepAsTheyAreHeldAndAreNeverTakenAsHandled)
{
    const struct {
        int key, trackMode, beeps;
    } cases[] = {{Qt::Key_A, 1, 1}, {Qt::Key_L, 0, 1}, {Qt::Key_D, 2, 1}, {Qt::Key_D, 1, 0}, {Qt::Key_X, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " in mode " << c.trackMode);
        Keys::clearHeld();
        Keys::setHeld(c.key, true);
        Init::TrackMode = c.trackMode;
        scripted().beeps = 0;
        EXPECT_FALSE(w().Event_KeyDown(QString()));
        EXPECT_EQ(scripted().beeps, c.beeps);
        EXPECT_EQ(Init::TrackMode, c.trackMode);
    }
    Keys::clearHeld();
}

TEST_F(PlayBackWindowTest, DisplaySwitchesRedrawTheViewByTheirFlags)
{
    Init::DotMarkerColor = RGB(255, 0, 0);
    Init::TrackingDotThickness = 1;
    Init::SearchSizeDot = 16;
    dotEverywhere(100, 80);
    w().CurrFrameNr = 5;
    w().PlayBackCanvasRefresh();
    const QImage& view = w().playBackCanvas()->image();
    EXPECT_EQ(view.pixel(92, 80), kRed);

    box("CheckPlotDots")->setChecked(false);
    EXPECT_FALSE(w().DisplayDots);
    EXPECT_EQ(view.pixel(92, 80), qRgb(255, 255, 255));
    int numberPixels = 0;
    for (int y = 60; y <= 77; ++y)
        for (int x = 104; x <= 125; ++x)
            numberPixels += view.pixel(x, y) == kRed;
    EXPECT_GT(numberPixels, 0) << "the number stays while its own switch is on";

    box("CheckPlotCurrentFrame")->setChecked(false);
    EXPECT_FALSE(Init::PlotFrameBackGround);
    box("CheckPlotDots")->setChecked(true);
    EXPECT_EQ(view.pixel(92, 80), kRed);
}

TEST_F(PlayBackWindowTest, TheInformationBarShowsTheStoreAndKeepsWhatHasNoSource)
{
    Init::FrameSizeX = 640;
    Init::FrameSizeY = 480;
    Init::MovieDuration = 12.5;
    Init::SyncData = true;
    w().UpdateInfoBar();
    EXPECT_EQ(text("FrameSizeLabel"), QStringLiteral("Movie Frame size: 640 x 480 (100%)"));
    EXPECT_EQ(text("MovieFPS"), QStringLiteral("Movie FPS: 25"));
    EXPECT_EQ(text("MovieDurText"), QStringLiteral("Movie Duration: 12.50 sec"));
    EXPECT_EQ(text("TotalNrFramesText"), QStringLiteral("Total Nr Frames: 50"));
    EXPECT_EQ(text("TrackedSyncSignalAvailable"), QStringLiteral("Sync signal available"));
    // Without a video, dot or border data their labels keep the layout's text.
    EXPECT_EQ(text("MovieFileNameLabel"), QStringLiteral("MovieName:"));
    EXPECT_EQ(text("TrackedDotFileNameLabel"), QStringLiteral("DotFileName:"));
    Init::SyncData = false;
}

TEST_F(PlayBackWindowTest, TheFrameRoutineDrawsAnyTargetWithTheCanvasCoordinates)
{
    Init::DotMarkerColor = RGB(0, 160, 0);
    Init::TrackingDotThickness = 1;
    Init::SearchSizeDot = 16;
    Init::OrgXCalib = Init::OrgYCalib = 20;
    dotEverywhere(40, 20);  // its arm crosses the scale bar
    w().CurrFrameNr = 5;
    w().PlayBackCanvasRefresh();
    const QImage view = w().playBackCanvas()->image().copy();
    EXPECT_EQ(view.pixel(40, 20), kRed);  // the view's bar lies over the cross

    // An export picture gets exactly the view; the canvas is left alone.
    QImage exported = PlotTarget::whitePicture(view.width(), view.height());
    {
        PlotTarget::Redirect toPicture(exported, PlotTarget::Kind::Picture);
        w().PlayBackTrackedData();
    }
    EXPECT_EQ(exported, view);
    EXPECT_EQ(w().playBackCanvas()->image(), view);

    // A movie frame has the movie's order: the bar under the cross.
    QImage frame = PlotTarget::whitePicture(view.width(), view.height());
    {
        PlotTarget::Redirect toMovie(frame, PlotTarget::Kind::MovieFrame);
        w().PlayBackTrackedData();
    }
    EXPECT_EQ(frame.pixel(40, 20), qRgb(0, 160, 0));
    EXPECT_EQ(frame.pixel(40, 27), qRgb(0, 160, 0));
    EXPECT_EQ(w().playBackCanvas()->image(), view);
}

TEST_F(PlayBackWindowTest, WithoutAFrameSizeTheCanvasKeepsItsLayoutAndAMovieAsksNothing)
{
    Init::FrameSizeX = Init::FrameSizeY = 0;
    dropWindow();
    w().PlayBackCanvasRefresh();
    EXPECT_EQ(w().playBackCanvas()->size(), QSize(577, 700));
    w().MakeMovie();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages.front().startsWith(QStringLiteral("The movie could not be written: ")));
    EXPECT_TRUE(scripted().saveProposals.isEmpty());
    EXPECT_TRUE(scripted().compressionOffers.isEmpty());
    EXPECT_FALSE(w().CreateMovie);
    EXPECT_EQ(text("PushButtonMakeMovie"), QStringLiteral("make movies"));
}

TEST(CompressionDialog, OffersTheGivenEncodersWithAQualityAndAnswersTheChoice)
{
    const QStringList names = {QStringLiteral("Motion JPEG"), QStringLiteral("H.264"), QStringLiteral("MPEG-4 part 2")};
    QtServices qt;
    const struct {
        bool accept;
        int pick, quality;
    } cases[] = {{true, 2, 40}, {false, 0, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept);
        QStringList offered;
        int shownQuality = -1;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CompressionDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            auto* popup = dlg->findChild<QComboBox*>(QStringLiteral("PopupCompressor"));
            auto* slider = dlg->findChild<QSlider*>(QStringLiteral("SliderQuality"));
            for (int i = 0; i < popup->count(); ++i)
                offered << popup->itemText(i);
            shownQuality = slider->value();
            popup->setCurrentIndex(c.pick);
            slider->setValue(c.quality);
            c.accept ? dlg->accept() : dlg->reject();
        });
        int chosen = 1, quality = 75;
        EXPECT_EQ(qt.ChooseCompression(names, &chosen, &quality), c.accept);
        EXPECT_EQ(offered, names);
        EXPECT_EQ(shownQuality, 75);
        EXPECT_EQ(chosen, c.accept ? c.pick : 1);
        EXPECT_EQ(quality, c.accept ? c.quality : 75);
    }
}
