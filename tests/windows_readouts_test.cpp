// The trace windows' read-outs and ranges show the state there is: data of a shorter
// range than the video (a file of 120 frames read after a run of 250) are plotted over
// their own frames, without a marker signal no read-out names its row "S", and no
// read-out names a frame the plot does not show (frame 0 at -0.04 s).
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "state/init.h"
#include "state/store_events.h"
#include "support/fresh_start.h"
#include "support/scripted_services.h"

#include <QLabel>
#include <QStringList>
#include <string>
#include <functional>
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

// 44 traces on the border window's canvas: every one keeps its number, left of the plot,
// the lowest too, where the axis's left "sec" gives way to it.
TEST(TraceLabels, FortyFourBorderTracesAllKeepTheirNumbers)
{
    freshOver250Frames();
    Init::ScanBorderType = 1;
    Init::NrBorderSteps = 44;
    Init::BorderDataAvailable = true;
    Init::SyncData = false;
    for (int i = 1; i <= 44; ++i)
        for (int f = 1; f <= 250; ++f)
            Init::BorderBuf.set(i, f, 1, 100 + (f % 7));
    BorderWindow& w = BorderWindow::instance();
    w.NrBorderTraces = 44;
    w.CurrMinVal = 90;
    w.CurrMaxVal = 120;
    Init::BorderPlotMode = 1;
    w.show();
    w.PlotBorderTraces();
    const QImage& plot = w.borderCanvas()->plotImage();
    const auto labelInk = [&](int top, int bottom) {
        int ink = 0;
        for (int y = std::max(top, 0); y <= std::min(bottom, plot.height() - 1); ++y)
            for (int x = 0; x < w.OrgX; ++x)
                ink += plot.pixel(x, y) == qRgb(0, 0, 255) || plot.pixel(x, y) == qRgb(255, 0, 0);
        return ink;
    };
    int previousBase = 0;
    for (int n = 1; n <= 44; ++n) {
        const int base = w.CalcBaseY(n);
        // The label's ink lies within its row's band, between the rows around it.
        const int top = n == 1 ? base - 12 : (previousBase + base) / 2;
        const int bottom = base + 4;
        EXPECT_GT(labelInk(top, bottom), 3) << "trace " << n;
        previousBase = base;
    }
    w.hide();
    startProgramAfresh();
}

// Before the pointer has been over a plot its read-outs name the plot's first frame and
// its time (frame 1 at 0 s) and the selected trace, not placeholders; new data bring
// their own; and at the plot's edges the pointer names the first and last frame plotted.
TEST(TraceReadOuts, NameTheFramesPlottedFromTheStartAndAtTheEdges)
{
    freshOver250Frames();
    Init::NrBorderSteps = 3;
    Init::NumberOfDots = 3;
    Init::DotDataAvailable = Init::BorderDataAvailable = true;
    DotWindow& dots = DotWindow::instance();
    BorderWindow& border = BorderWindow::instance();
    border.NrBorderTraces = 3;
    Init::DotPlotMode = Init::BorderPlotMode = 1;
    const auto readOut = [](Form& w) {
        QStringList texts;
        for (const char* name : {"MFrameLabel", "MTimeLabel", "MTraceNrLabel", "MAmplLabel"})
            texts << w.get<QLabel>(QLatin1String(name))->text().trimmed();
        return texts.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_EQ(readOut(dots), "1|0|1|");
    EXPECT_EQ(readOut(border), "1|0|1|");

    // The pointer's left and right ends of the plot.
    struct Edge {
        const char* what;
        Form* window;
        std::function<void(int)> move;
        int left, right;
    } edges[] = {
        {"dot traces", &dots, [&dots](int x) { dots.DotCanvas_MouseMove(x, 200); }, dots.OrgX + 1, 790 - dots.OrgX - 1},
        {"border traces", &border, [&border](int x) { border.BorderCanvas_MouseMove(x, 200); }, border.OrgX + 1,
         790 - border.OrgX - 1},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.what);
        e.move(e.left);
        EXPECT_EQ(Init::CurrFrameNr, 1);
        EXPECT_EQ(readOut(*e.window).substr(0, 4), "1|0|");
        e.move(e.right);
        EXPECT_EQ(Init::CurrFrameNr, 250);
        EXPECT_EQ(readOut(*e.window).substr(0, 9), "250|9.96|");
    }

    // Data of frames 41..250 at 30 fps: the read-outs leave the old pointer's frame.
    Init::SetFrameRate(30.0);
    Init::StartTrackNr = 41;
    emit StoreEvents::instance().dataChanged();
    EXPECT_EQ(readOut(border), "41|1.333333|1|");
    EXPECT_EQ(readOut(dots), "1|0|1|");  // the dot traces always start at frame 1

    // Windows made before any video: no frame to name, not frame 0 at -0.04 s.
    startProgramAfresh();
    App::instance();
    EXPECT_EQ(readOut(DotWindow::instance()), "||1|");
    EXPECT_EQ(readOut(BorderWindow::instance()), "||1|");
    startProgramAfresh();
}
