// Start-up: the file types, the application object with its menu bar and bindings, then
// the main window as the first and only window.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/menu.h"
#include "playback/playbackwindow.h"
#include "state/filetypes.h"
#include "tracking/trackingwindow.h"

#include <QMenuBar>
#include <gtest/gtest.h>

TEST(AppStartup, MainWindowIsTheOnlyWindow)
{
    ASSERT_FALSE(App::exists());
    ASSERT_FALSE(MainWindow::exists());

    App::Startup();

    EXPECT_FALSE(FileTypes::pQuicktime.Name.isEmpty());
    ASSERT_TRUE(App::exists());
    EXPECT_TRUE(Menu::exists());
    EXPECT_EQ(App::instance().BoundNames().size(), 70);
    ASSERT_TRUE(MainWindow::exists());
    EXPECT_FALSE(MainWindow::instance().isHidden());
    auto* bar = qobject_cast<QMenuBar*>(MainWindow::instance().menuWidget());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->actions().size(), 8);
    EXPECT_FALSE(TrackingWindow::exists());
    EXPECT_FALSE(DotWindow::exists());
    EXPECT_FALSE(BorderWindow::exists());
    EXPECT_FALSE(PlayBackWindow::exists());
}
