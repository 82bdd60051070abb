// The first Windows command makes every window. A program of its own: the dot, border and
// play-back windows, once made, live until the process ends, so only a process in which
// nothing made them yet can show that the command makes them.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/menuitems.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <gtest/gtest.h>

TEST(AppFirstWindows, FirstWindowsCommandMakesEveryWindowTheChosenOneShown)
{
    App::instance();
    Init::InitTolvane();
    const auto checks = [] {
        return std::vector<bool>{MenuItems::MenuMainWindow()->isChecked(), MenuItems::MenuTrackingWindow()->isChecked(),
                                 MenuItems::MenuDotWindow()->isChecked(), MenuItems::MenuBorderWindow()->isChecked(),
                                 MenuItems::MenuPlayBackWindow()->isChecked()};
    };
    EXPECT_FALSE(TrackingWindow::exists());
    EXPECT_FALSE(DotWindow::exists());
    EXPECT_FALSE(BorderWindow::exists());
    EXPECT_FALSE(PlayBackWindow::exists());
    EXPECT_EQ(checks(), std::vector<bool>(5, false));

    MenuItems::MenuDotWindow()->trigger();

    EXPECT_TRUE(MainWindow::exists());
    EXPECT_TRUE(TrackingWindow::exists());
    EXPECT_TRUE(DotWindow::exists());
    EXPECT_TRUE(BorderWindow::exists());
    EXPECT_TRUE(PlayBackWindow::exists());
    EXPECT_FALSE(DotWindow::instance().isHidden());
    EXPECT_EQ(DotWindow::instance().Top(), 40);
    EXPECT_TRUE(TrackingWindow::instance().isHidden());
    EXPECT_TRUE(BorderWindow::instance().isHidden());
    EXPECT_TRUE(PlayBackWindow::instance().isHidden());
    EXPECT_TRUE(Init::DotWindowVisible);
    EXPECT_EQ(checks(), (std::vector<bool>{true, false, true, false, false}));
}
