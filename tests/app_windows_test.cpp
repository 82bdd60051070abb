// Switching the secondary windows from the Windows menu: one shown at a time, at top 40,
// with the menu's check marks in line; the tracking window's frame pictures.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/menuitems.h"
#include "platform/movie.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Which secondary window a step expects to be shown. None is the step where only the main window
// remains.
enum Shown { None, Tracking, Dot, Border, PlayBack };

// Visibility of the four secondary windows, read at one moment and compared field by field with a
// step's expected Shown value.
struct WindowState {
    bool tracking, dot, border, playBack;
};

// Reads the shown state of each secondary window, in the order of WindowState's fields.
WindowState visibleWindows()
{
    return {!TrackingWindow::instance().isHidden(), !DotWindow::instance().isHidden(),
            !BorderWindow::instance().isHidden(), !PlayBackWindow::instance().isHidden()};
}

class AppWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with fresh scripted services and the application object in place before
        // Init resets the shared state.
        scripted().reset();
        App::instance();
        Init::InitTolvane();
        // A 0 x 0 frame and no movie mean the tracking command makes null pictures. Tests that
        // need real pictures set a size after this.
        Init::FrameSizeX = 0;
        Init::FrameSizeY = 0;
        Init::MovieAvailable = false;
    }
    // Later tests expect every window to start hidden, so each one is hidden here, whether or not
    // this test showed it.
    void TearDown() override
    {
        // Leave every window hidden for the next test.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 &MainWindow::instance(), &TrackingWindow::instance(), &DotWindow::instance(),
                 &BorderWindow::instance(), &PlayBackWindow::instance()})
            w->hide();
    }

    // Compares the Windows menu's check marks with the expected ones, in the order main, tracking,
    // dot, border, playBack.
    static void expectChecks(bool main, bool tracking, bool dot, bool border, bool playBack)
    {
        EXPECT_EQ(MenuItems::MenuMainWindow()->isChecked(), main);
        EXPECT_EQ(MenuItems::MenuTrackingWindow()->isChecked(), tracking);
        EXPECT_EQ(MenuItems::MenuDotWindow()->isChecked(), dot);
        EXPECT_EQ(MenuItems::MenuBorderWindow()->isChecked(), border);
        EXPECT_EQ(MenuItems::MenuPlayBackWindow()->isChecked(), playBack);
    }
};

} // namespace

TEST_F(AppWindows, OneSecondaryWindowAtATime)
{
    // Each step names a menu item and the one secondary window expected after it. Triggering
    // PlayBack twice in a row shows that a second trigger keeps the window shown rather than
    // toggling it off. MenuMainWindow leaves no secondary window.
    const struct {
        const char* item;
        Shown shown;
    } steps[] = {{"MenuTrackingWindow", Tracking}, {"MenuBorderWindow", Border}, {"MenuPlayBackWindow", PlayBack},
                 {"MenuDotWindow", Dot},           {"MenuMainWindow", None},     {"MenuPlayBackWindow", PlayBack},
                 {"MenuPlayBackWindow", PlayBack}, {"MenuTrackingWindow", Tracking}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.item);
        // Move every window away from the top so that the command is seen to place it.
        for (Form* f : std::initializer_list<Form*>{&MainWindow::instance(), &TrackingWindow::instance(),
                                                    &DotWindow::instance(), &BorderWindow::instance(),
                                                    &PlayBackWindow::instance()})
            f->setTop(300);
        // Menu items are looked up by name here, so the step table must use the exact item names.
        MenuItems::Item(step.item)->trigger();

        const WindowState s = visibleWindows();
        EXPECT_EQ(s.tracking, step.shown == Tracking);
        EXPECT_EQ(s.dot, step.shown == Dot);
        EXPECT_EQ(s.border, step.shown == Border);
        EXPECT_EQ(s.playBack, step.shown == PlayBack);
        // The Init flags must agree with the real visibility, not just the widgets.
        EXPECT_EQ(Init::TrackingWindowVisible, step.shown == Tracking);
        EXPECT_EQ(Init::DotWindowVisible, step.shown == Dot);
        EXPECT_EQ(Init::BorderWindowVisible, step.shown == Border);
        EXPECT_EQ(Init::PlayBackWindowVisible, step.shown == PlayBack);
        // The main window stays, and stays checked.
        EXPECT_FALSE(MainWindow::instance().isHidden());
        expectChecks(true, step.shown == Tracking, step.shown == Dot, step.shown == Border, step.shown == PlayBack);

        // The window the command must have placed. For the None step this is the main window
        // itself.
        Form* chosen = step.shown == Tracking ? static_cast<Form*>(&TrackingWindow::instance())
                       : step.shown == Dot    ? static_cast<Form*>(&DotWindow::instance())
                       : step.shown == Border ? static_cast<Form*>(&BorderWindow::instance())
                       : step.shown == PlayBack ? static_cast<Form*>(&PlayBackWindow::instance())
                                                : static_cast<Form*>(&MainWindow::instance());
        // Every form was moved to top 300 before the trigger, so 40 here can only come from the
        // command.
        EXPECT_EQ(chosen->Top(), 40);
    }
}

TEST_F(AppWindows, MainWindowCommandHidesTheTrackingWindow)
{
    MenuItems::MenuTrackingWindow()->trigger();
    ASSERT_FALSE(TrackingWindow::instance().isHidden());
    // Top 200, so the 40 checked below shows the main-window command placed it.
    MainWindow::instance().setTop(200);

    MenuItems::MenuMainWindow()->trigger();

    EXPECT_TRUE(TrackingWindow::instance().isHidden());
    EXPECT_FALSE(MainWindow::instance().isHidden());
    EXPECT_EQ(MainWindow::instance().Top(), 40);
    expectChecks(true, false, false, false, false);
}

TEST_F(AppWindows, TrackingWindowBeforeAnyVideoMakesNoPictures)
{
    // A non-null picture beforehand, so a null one afterwards shows the command replaced it rather
    // than leaving it untouched.
    Init::TrackingPicture = QImage(8, 8, QImage::Format_RGB32);
    MenuItems::MenuTrackingWindow()->trigger();
    // A 0 x 0 picture is no picture.
    EXPECT_TRUE(Init::TrackingPicture.isNull());
    EXPECT_TRUE(Init::DotPicture.isNull());
    EXPECT_TRUE(Init::PlayBackPicture.isNull());
    EXPECT_FALSE(TrackingWindow::instance().isHidden());
}

TEST_F(AppWindows, TrackingWindowMakesFramePicturesAnewEachTime)
{
    Init::FrameSizeX = 32;
    Init::FrameSizeY = 24;
    // With a 32 x 24 frame, all three pictures must take the frame's size at 32 bits per pixel.
    MenuItems::MenuTrackingWindow()->trigger();
    for (const QImage* p : {&Init::TrackingPicture, &Init::DotPicture, &Init::PlayBackPicture}) {
        EXPECT_EQ(p->size(), QSize(32, 24));
        EXPECT_EQ(p->depth(), 32);
    }
    // The black fill and its cache key mark the old picture. After the second trigger, a new key
    // and a white pixel at (5, 5) show that a fresh picture was made.
    Init::DotPicture.fill(Qt::black);
    const qint64 before = Init::DotPicture.cacheKey();
    MenuItems::MenuTrackingWindow()->trigger();
    EXPECT_NE(Init::DotPicture.cacheKey(), before);
    EXPECT_EQ(Init::DotPicture.pixel(5, 5), qRgb(255, 255, 255)) << "a new picture, not the old one";
}

TEST_F(AppWindows, TrackingWindowTakesTheMoviesCurrentFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("clip.avi");
    QString error;
    // Eight frames at 25 per second, each drawing its own index pattern, so a captured picture
    // tells which frame it came from.
    ASSERT_TRUE(TestClips::makeClip(path, MovieCodec::MotionJpeg, 25.0, 8,
                                    [](int i) { return TestClips::indexPattern(i, 64, 48); }, &error))
        << error.toStdString();
    auto movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    // The main window takes ownership of the reader. The end of the test resets it, so later tests
    // find no movie.
    MainWindow::instance().CurrMovie = std::move(movie);
    Init::MovieAvailable = true;
    Init::FrameSizeX = 64;
    Init::FrameSizeY = 48;
    // Opening the tracking window shows its own frame; after that the movie is moved.
    TrackingWindow::instance();
    // FrameTime(5, 25.0) places the movie at frame 5, the index readIndexPattern must then find.
    MainWindow::instance().CurrMovie->setPosition(FrameTime(5, 25.0));

    // The command takes the frame where the movie stands; it sets no position itself.
    MenuItems::MenuTrackingWindow()->trigger();
    EXPECT_EQ(TestClips::readIndexPattern(Init::TrackingPicture), 5);
    EXPECT_EQ(Init::TrackingPicture.size(), QSize(64, 48));

    // Runs only when the assertions above pass, leaving no open movie for the next test.
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

TEST_F(AppWindows, ZoomReachesTheTrackingWindowOnlyWhileItIsShown)
{
    // Reads the ZoomText control's text, or an empty string when the tracking window has no such
    // control.
    auto zoomText = [] {
        QWidget* w = TrackingWindow::instance().control(QStringLiteral("ZoomText"));
        return w ? w->property("text").toString() : QString();
    };
    // The main-window command hides the tracking window, so the zoom change below must not reach
    // its label.
    MenuItems::MenuMainWindow()->trigger();
    const QString before = zoomText();
    MenuItems::GeneralincZoom()->trigger();
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.25);
    EXPECT_EQ(zoomText(), before);

    // Once the window is shown, the second increment (1.25 to 1.5) reaches the label as "Zoom:
    // 150%".
    MenuItems::MenuTrackingWindow()->trigger();
    MenuItems::GeneralincZoom()->trigger();
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.5);
    EXPECT_EQ(zoomText(), "Zoom: 150%");
}
