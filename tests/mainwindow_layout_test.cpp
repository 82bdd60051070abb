// The main window as laid out and as it opens: controls, pages, information bar, zoom,
// page switch and closing.
#include "mainwindow_fixture.h"

#include "platform/numbers.h"

#include <QApplication>
#include <QLayout>
#include <QCloseEvent>
#include <QTabBar>

#include <cmath>

namespace {

// One control's expected Qt class, window position, size, and the tab page it lives on.
struct Placed {
    const char* name;
    const char* kind;  // Qt class of the widget
    int left, top, width, height;
    int page;          // 0: not on TabPanel1; 1 "video"; 2 "calibration"
};

// Window positions: containers never shift what lies on them.
const Placed kControls[] = {
    {"Placard6", "QFrame", 4, 34, 170, 40, 0},
    {"PushButtonInc", "QPushButton", 130, 45, 25, 20, 0},
    {"PushButtonDec", "QPushButton", 63, 45, 25, 20, 0},
    {"StaticText4", "QLabel", 17, 45, 49, 19, 0},
    {"PushButtonControl", "QPushButton", 97, 45, 25, 20, 0},
    {"CalibCanvas", "Canvas", 180, 40, 278, 192, 0},
    {"MoviePlayer1", "MoviePlayer", 180, 40, 241, 208, 0},
    {"TopPlacard", "QFrame", 0, 0, 975, 30, 0},
    {"MovieDurText", "QLabel", 340, 12, 189, 20, 0},
    {"TotalNrFramesText", "QLabel", 600, 12, 127, 20, 0},
    {"MovieFileNameLabel", "QLabel", 14, 0, 300, 20, 0},
    {"FrameSizeLabel", "QLabel", 770, 12, 181, 23, 0},
    {"CalibFrameSizeLabel", "QLabel", 770, 0, 209, 21, 0},
    {"MovieFPS", "QLabel", 340, 0, 100, 20, 0},
    {"TabPanel1", "TabPanel", 7, 132, 164, 245, 0},
    {"StaticText11", "QLabel", 23, 168, 122, 30, 2},
    {"StaticText16", "QLabel", 23, 199, 129, 38, 2},
    {"StaticText12", "QLabel", 20, 233, 40, 20, 2},
    {"StaticText20", "QLabel", 18, 283, 53, 20, 2},
    {"StaticText23", "QLabel", 87, 283, 74, 20, 2},
    {"StaticText13", "QLabel", 95, 233, 50, 14, 2},
    {"Line1", "LineControl", 79, 256, 1, 108, 2},
    {"Separator1", "QFrame", 11, 277, 155, 4, 2},
    {"StaticText21", "QLabel", 17, 313, 12, 16, 2},
    {"StaticText22", "QLabel", 17, 347, 12, 16, 2},
    {"RadioButtonH", "QRadioButton", 86, 315, 80, 20, 2},
    {"RadioButtonV", "QRadioButton", 85, 341, 80, 20, 2},
    {"StaticText2", "QLabel", 41, 204, 104, 20, 1},
    {"PushFPS", "QPushButton", 56, 226, 60, 20, 1},
    {"StaticText1", "QLabel", 21, 258, 141, 20, 1},
    {"PushTotalNrFrames", "QPushButton", 56, 340, 60, 20, 1},
    {"StaticText3", "QLabel", 32, 317, 120, 20, 1},
    {"PushCalibMM", "QPushButton", 14, 251, 53, 20, 2},
    {"PushCalibPixels", "QPushButton", 88, 251, 53, 20, 2},
    {"PushXCalib", "QPushButton", 32, 310, 39, 20, 2},
    {"PushYCalib", "QPushButton", 32, 345, 39, 20, 2},
    {"StaticText5", "QLabel", 24, 168, 130, 21, 1},
    {"StaticTextDuration", "QLabel", 34, 286, 100, 20, 1},
    {"Placard3", "QFrame", 4, 82, 170, 32, 0},
    {"WindowModeLabel", "QLabel", 14, 86, 157, 22, 0},
    {"TrackedFileNameLabel", "QLabel", 14, 13, 300, 20, 0},
    {"OpeningText2", "QLabel", 353, 112, 557, 34, 0},
    {"OpeningText1", "QLabel", 353, 66, 557, 34, 0},
    {"TipPlacard", "QFrame", 392, 201, 476, 207, 0},
    {"StaticText24", "QLabel", 404, 209, 464, 86, 0},
    {"StaticText25", "QLabel", 405, 316, 452, 54, 0},
};

} // namespace

TEST_F(MainWindowTest, OneWindowReachedThroughItsAccessor)
{
    // Both calls return the same object, so the window is created only once.
    EXPECT_EQ(&MainWindow::instance(), &MainWindow::instance());
    EXPECT_TRUE(MainWindow::exists());
    EXPECT_EQ(main().windowTitle(), QStringLiteral("Tolvane 3.0 (Main Window #0)"));
    // A window that was never shown is laid out on demand.
    main().layout()->activate();
    // The content is 1100 × 800, the same size the screenshot test grabs.
    EXPECT_EQ(main().content()->size(), QSize(1100, 800));
    EXPECT_EQ(main().content()->palette().color(QPalette::Window), QColor(204, 199, 193));
    EXPECT_EQ(main().minimumSize(), QSize(64, 64));
}

TEST_F(MainWindowTest, EveryControlInCreationOrderAtItsPlace)
{
    QStringList expected;
    for (const Placed& c : kControls)
        expected << QLatin1String(c.name);
    // The table's order is the order in which the window created its controls.
    EXPECT_EQ(main().controlNames(), expected);

    // A page's controls can only be seen through a selected page: show "calibration" too.
    auto* tabs = main().get<TabPanel>(QStringLiteral("TabPanel1"));
    for (int page : {1, 2}) {
        // The tab bar index is the page minus one. Each pass shows one page, so its controls must
        // be visible and the other page's must not.
        tabs->tabBar()->setCurrentIndex(page - 1);
        for (const Placed& c : kControls) {
            SCOPED_TRACE(c.name);
            QWidget* w = main().control(QLatin1String(c.name));
            ASSERT_NE(w, nullptr);
            EXPECT_STREQ(w->metaObject()->className(), c.kind);
            // The canvas and the player take their size from the picture later on.
            const bool sized = QLatin1String(c.name) == QLatin1String("CalibCanvas")
                               || QLatin1String(c.name) == QLatin1String("MoviePlayer1");
            if (sized) {
                // Only the position is checked for these two controls.
                EXPECT_EQ(main().windowPos(w), QPoint(c.left, c.top));
            } else {
                EXPECT_EQ(QRect(main().windowPos(w), w->size()), QRect(c.left, c.top, c.width, c.height));
            }
            if (c.page) {
                // Controls with page 0 are not on the tab panel, so their visibility is not
                // checked here.
                EXPECT_EQ(w->isVisibleTo(&main()), c.page == page);
            }
        }
    }
    // Back to the video page for the tests that follow.
    tabs->setValue(0);
}

TEST_F(MainWindowTest, OpensWithDefaultsAndWelcome)
{
    // Mode 1 is the video mode, on the first page of the tab panel.
    EXPECT_EQ(main().MainWindowMode, 1);
    EXPECT_EQ(main().get<TabPanel>(QStringLiteral("TabPanel1"))->value(), 0);
    EXPECT_EQ(text("WindowModeLabel"), QStringLiteral("Video Mode"));
    EXPECT_EQ(text("MovieDurText"), QStringLiteral("Movie Duration: 0.00 sec"));
    EXPECT_EQ(text("TotalNrFramesText"), QStringLiteral("Total Nr Frames: 0"));
    EXPECT_EQ(text("MovieFPS"), QStringLiteral("Movie FPS: 25"));
    EXPECT_EQ(text("MovieFileNameLabel"), QString());
    EXPECT_EQ(text("TrackedFileNameLabel"), QString());
    EXPECT_EQ(text("FrameSizeLabel"), QStringLiteral("FrameSizeLabel:"));
    EXPECT_EQ(text("CalibFrameSizeLabel"), QString());
    EXPECT_EQ(text("PushFPS"), QStringLiteral("25"));
    EXPECT_EQ(text("PushTotalNrFrames"), QStringLiteral("Set"));
    EXPECT_EQ(text("PushCalibMM"), QStringLiteral("0"));
    EXPECT_EQ(text("PushCalibPixels"), QStringLiteral("0"));
    EXPECT_EQ(text("PushXCalib"), QStringLiteral("20"));
    EXPECT_EQ(text("PushYCalib"), QStringLiteral("20"));
    EXPECT_TRUE(main().get<QRadioButton>(QStringLiteral("RadioButtonH"))->isChecked());
    EXPECT_FALSE(main().get<QRadioButton>(QStringLiteral("RadioButtonV"))->isChecked());
    EXPECT_EQ(text("OpeningText1"), QStringLiteral("Welcome to Tolvane 3.0"));
#ifdef Q_OS_MACOS
    EXPECT_EQ(text("OpeningText2"), QStringLiteral("press Apple-V to select and open a video file"));
#else
    EXPECT_EQ(text("OpeningText2"), QStringLiteral("press Ctrl-V to select and open a video file"));
#endif
    EXPECT_TRUE(shown("OpeningText1"));
    EXPECT_TRUE(shown("OpeningText2"));
    EXPECT_TRUE(shown("TipPlacard"));
    EXPECT_FALSE(shown("MoviePlayer1"));
    EXPECT_FALSE(main().CalibPictAvailable);
    // Both click points start at zero.
    EXPECT_EQ(main().FirstClick->x, 0);
    EXPECT_EQ(main().LastClick->y, 0);
    EXPECT_TRUE(text("StaticText24").startsWith(QStringLiteral("TIP: \nIf you reduce FPS")));
    EXPECT_EQ(text("StaticText25"), QStringLiteral("TIP: \nDon't forget to turn off the screen saver if you are "
                                                   "going to track for long periods of time."));
    // PushFPS being the default button is what makes Return open the frame rate dialog in the
    // dialog tests.
    EXPECT_TRUE(main().get<QPushButton>(QStringLiteral("PushFPS"))->isDefault());
}

TEST_F(MainWindowTest, HidingTheTipPlacardHidesBothTips)
{
    main().control(QStringLiteral("TipPlacard"))->setVisible(false);
    // The tips lie inside the placard, so hiding it hides them as well.
    EXPECT_FALSE(shown("StaticText24"));
    EXPECT_FALSE(shown("StaticText25"));
}

TEST_F(MainWindowTest, ScreenshotShowsTheLayout)
{
    const QImage shot = main().content()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1100, 800));
    // The window's own background where no control lies.
    EXPECT_EQ(QColor(shot.pixel(1050, 700)), QColor(204, 199, 193));
    // Both points lie away from every rectangle in kControls.
    EXPECT_EQ(QColor(shot.pixel(20, 600)), QColor(204, 199, 193));
    // The grey welcome text is drawn inside its label and nowhere near the corner.
    bool grey = false;
    // Scans the OpeningText1 rectangle, 557 × 34 at (353, 66), and stops at the first grey pixel.
    for (int y = 66; y < 100 && !grey; ++y)
        for (int x = 353; x < 910 && !grey; ++x)
            grey = QColor(shot.pixel(x, y)) == QColor(102, 102, 102);
    EXPECT_TRUE(grey);
}

TEST_F(MainWindowTest, PageSwitchChangesModeAndView)
{
    auto* tabs = main().get<TabPanel>(QStringLiteral("TabPanel1"));
    // Index 1 is the calibration page, which sets mode 2.
    tabs->tabBar()->setCurrentIndex(1);
    EXPECT_EQ(main().MainWindowMode, 2);
    EXPECT_EQ(text("WindowModeLabel"), QStringLiteral("Calibration"));
    EXPECT_TRUE(shown("CalibCanvas"));
    EXPECT_FALSE(shown("MoviePlayer1"));
    // Before any picture the canvas paints itself to nothing.
    EXPECT_EQ(canvas()->size(), QSize(0, 0));

    tabs->tabBar()->setCurrentIndex(0);
    EXPECT_EQ(main().MainWindowMode, 1);
    EXPECT_EQ(text("WindowModeLabel"), QStringLiteral("Video Mode"));
    EXPECT_FALSE(shown("CalibCanvas"));
    // The player shows even without a video.
    EXPECT_TRUE(shown("MoviePlayer1"));
}

TEST_F(MainWindowTest, ZoomButtonsStayWithinBoundsAndResizeThePlayer)
{
    Init::FrameSizeX = 320;
    Init::FrameSizeY = 240;
    Init::MovieAvailable = true;
    struct Press {
        const char* button;
        double zoom;
    };
    // Each "+" adds 0.25 and each "-" takes 0.25 away, and the control button goes back to 1.0.
    // "-" stops at 0.25, so the second press there changes nothing.
    const Press presses[] = {
        {"PushButtonInc", 1.25}, {"PushButtonInc", 1.5}, {"PushButtonControl", 1.0}, {"PushButtonDec", 0.75},
        {"PushButtonDec", 0.5},  {"PushButtonDec", 0.25}, {"PushButtonDec", 0.25},   {"PushButtonControl", 1.0},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.button);
        main().get<QPushButton>(QLatin1String(p.button))->click();
        EXPECT_DOUBLE_EQ(Init::Zoom, p.zoom);
        // The player is sized 320 × 240 times the zoom, for example 400 × 300 at 1.25.
        EXPECT_EQ(player()->pictureSize(), QSize(Int(320 * p.zoom), Int(240 * p.zoom)));
        EXPECT_EQ(text("FrameSizeLabel"), QStringLiteral("Movie Frame size: 320 x 240 (") + Str(p.zoom * 100.0)
                                              + QStringLiteral("%)"));
    }
    // 7.9 + 0.25 would pass 8.0, so "+" stops at 8.0, and a second "+" keeps it there.
    Init::Zoom = 7.9;
    main().PushButtonInc_Action();
    EXPECT_DOUBLE_EQ(Init::Zoom, 8.0);
    main().PushButtonInc_Action();
    EXPECT_DOUBLE_EQ(Init::Zoom, 8.0);
}

TEST_F(MainWindowTest, ZoomButtonsSurviveABadStepOrFactor)
{
    Init::FrameSizeX = 320;
    Init::FrameSizeY = 240;
    Init::MovieAvailable = true;
    // The zoom commands of the menu and the tracking window's buttons keep the same rule.
    const struct {
        double zoom, step;
        const char* button;
        double expected;
    } cases[] = {
        {1.0, 0.0, "PushButtonDec", 0.99},    // a step of 0 counts as 1 %
        {1.0, -0.5, "PushButtonDec", 0.99},   // so does a negative one
        {1.0, 10.0, "PushButtonInc", 5.0},    // a step above 400 % counts as 400 %
        {0.0, 0.25, "PushButtonInc", 0.25},   // a factor never set moves into range
        {-3.0, 0.25, "PushButtonDec", 0.25},
        {20.0, 0.25, "PushButtonInc", 8.0},
        {std::nan(""), 0.25, "PushButtonDec", 0.75},
        {2.0, std::nan(""), "PushButtonDec", 1.75},
        {3.0, 4.0, "PushButtonDec", 3.0},     // "-" never enlarges
    };
    // From 1.0 a step of 10 is cut to 4 and gives 5.0. Factors outside 0.25 to 8 move inside that
    // range. A NaN factor ends where 1.0 would, and a NaN step acts as 0.25.
    for (const auto& c : cases) {
        Init::Zoom = c.zoom;
        Init::ZoomStep = c.step;
        main().get<QPushButton>(QLatin1String(c.button))->click();
        EXPECT_DOUBLE_EQ(Init::Zoom, c.expected) << c.button << " from " << c.zoom << " by " << c.step;
        EXPECT_EQ(player()->pictureSize(), QSize(Int(320 * c.expected), Int(240 * c.expected)));
    }
    // Puts back the step and factor the other tests expect.
    Init::ZoomStep = 0.25;
    Init::Zoom = 1.0;
}

TEST_F(MainWindowTest, ClosingHidesAndKeepsTheStore)
{
    MainWindow* before = &main();
    Init::CalibMillimeters = 12.5;
    main().show();
    // Closing only hides the window: instance() still returns the same object, and the store keeps
    // its values.
    main().close();
    EXPECT_TRUE(main().isHidden());
    EXPECT_EQ(&MainWindow::instance(), before);
    EXPECT_DOUBLE_EQ(Init::CalibMillimeters, 12.5);
    // Nothing else was on screen, so the program ends as Quit would end it.
    EXPECT_EQ(scripted().quitCode, 0);
}
