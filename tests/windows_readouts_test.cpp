// The trace windows' read-outs and ranges show the state there is: data of a shorter
// range than the video (a file of 120 frames read after a run of 250) are plotted over
// their own frames, and without a marker signal no read-out names its row "S".
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "state/init.h"
#include "state/store_events.h"
#include "support/fresh_start.h"
#include "support/scripted_services.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// A fresh program with the menus, over 250 frames at 25 fps tracked whole.
void freshOver250Frames()
{
    startProgramAfresh();
    App::instance();
    Init::TotalNrFrames = 250;
    Init::SetFrameRate(25.0);
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 250;
}

} // namespace

TEST(TracePlotsFollowTheData, AShorterRangeReadAfterALongerRunPlotsOnlyItsFrames)
{
    freshOver250Frames();
    DotWindow& dots = DotWindow::instance();
    BorderWindow::instance();
    emit StoreEvents::instance().dataChanged();
    EXPECT_EQ(Init::DotTraceWindowFrame, 250);
    EXPECT_EQ(Init::BorderTraceWindowFrame, 250);

    // What reading a file of frames 1..120 over the open video leaves.
    Init::StopTrackNr = 120;
    emit StoreEvents::instance().dataChanged();
    EXPECT_EQ(Init::DotTraceWindowFrame, 120);
    EXPECT_EQ(dots.StopPatternFrameNr, 120);
    EXPECT_EQ(Init::BorderTraceBeginFrame, 1);
    EXPECT_EQ(Init::BorderTraceWindowFrame, 120);

    // Data over the whole video again: the whole video.
    Init::StopTrackNr = 250;
    emit StoreEvents::instance().dataChanged();
    EXPECT_EQ(Init::DotTraceWindowFrame, 250);
    EXPECT_EQ(Init::BorderTraceWindowFrame, 250);
    startProgramAfresh();
}

TEST(TraceReadOuts, WithoutAMarkerSignalThePointerNeverReadsTheMarkerRow)
{
    freshOver250Frames();
    Init::NrBorderSteps = 3;
    Init::SyncData = false;
    Init::BorderPlotMode = 1;
    BorderWindow& w = BorderWindow::instance();
    w.NrBorderTraces = 3;
    // Left on the marker row by data that had a signal.
    w.AutoTrace = false;
    w.CurrTraceNr = 0;
    w.BorderCanvas_MouseMove(w.OrgX + 50, 100);
    EXPECT_EQ(w.CurrTraceNr, 1);
    EXPECT_EQ(w.get<QLabel>(QStringLiteral("MTraceNrLabel"))->text(), QStringLiteral("1"));
    startProgramAfresh();
}
