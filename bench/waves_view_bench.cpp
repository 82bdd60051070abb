// What the border window's waves view costs the window's thread on an hour of border data:
// 60 scan lines over 90,000 frames at 25 fps, a contraction every 3 s travelling along the
// lines, offscreen. Prints, for opening the view on the data (reading them and finding the
// waves, as a file read with the view open does) and for "Find waves":
//   total:   the seconds until the view shows the result;
//   longest: the longest stretch the window's thread went without its event loop (the work
//            itself runs beside it, the wait polling the loop every few milliseconds);
// and the seconds a wave's selection (its events in the table) takes.
// Target: longest under 0.5 s.
#include "bordertraces/borderwindow_waves.h"
#include "datafiles/longwork.h"
#include "state/init.h"
#include "support/bench_support.h"
#include "support/wave_tube.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kLines = 60;
constexpr int kFrames = 90000;
constexpr int kPxPerMm = 50;

void fillStore()
{
    Init::InitTolvane();
    Init::SizeFrameTables(kFrames);
    Init::MovieFileName = QStringLiteral("hour.mov");
    Init::TotalNrFrames = kFrames;
    Init::SetFrameRate(25);
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    Init::NrTrackedFrames = kFrames;
    Init::SelTopY = 20;
    Init::SelBotY = 280;
    Init::CalibPixels = kPxPerMm;
    Init::CalibMillimeters = 1;
    Init::Calibrated = true;
    Init::ScanBorderType = 2;
    Init::NrBorderSteps = kLines;
    WaveTube::Tube t;
    t.lines = kLines;
    t.seconds = kFrames / 25.0;
    WaveTube::AddTrain(t, {0, 1, kLines, 5, 0.3, 2}, 2, 3, t.seconds - 5);
    const Waves::Series s = WaveTube::Make(t);
    for (int n = 1; n <= kLines; ++n)
        for (int f = 1; f <= kFrames; ++f) {
            const int half = int(std::lround(s.values[size_t(n - 1)][size_t(f - 1)] * kPxPerMm / 2));
            Init::BorderBuf.set(n, f, 0, 10 + (n - 1) * 4);
            Init::BorderBuf.set(n, f, 1, 150 - half);
            Init::BorderBuf.set(n, f, 2, 150 + half);
        }
    Init::BorderDataAvailable = true;
}

// A wait as the window's: it lets the event loop run; here it also notes the longest time
// between two of its calls, and when it was last called.
struct Gaps {
    QElapsedTimer since;
    qint64 longestNs = 0;
    void mark()
    {
        if (since.isValid())
            longestNs = std::max(longestNs, since.nsecsElapsed());
        since.start();
    }
};
Gaps g_gaps;

void measure(const char* what, const std::function<void()>& action)
{
    g_gaps = {};
    QElapsedTimer total;
    total.start();
    g_gaps.since.start();
    action();
    g_gaps.mark();   // from the wait's last call to the result shown
    std::printf("%-22s total %7.2f s, longest without the event loop %6.3f s\n", what, total.nsecsElapsed() / 1e9,
                g_gaps.longestNs / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    Bench::App app(argc, argv);
    if (!app.ready())
        return 1;
    fillStore();
    DataFiles::setWaiter([](const QString&, bool) {
        return [](double) {
            g_gaps.mark();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            g_gaps.mark();
            return true;
        };
    });
    BorderWavesView& view = BorderWavesView::instance();
    // Opening the view reads the data and finds the waves, as a file read with it open does.
    measure("view opened", [&] { view.show(); });
    std::printf("%zu events, %zu waves on %d lines over %d frames\n", view.result().events.size(),
                view.result().waves.size(), kLines, kFrames);
    measure("Find waves", [&] { view.findChild<QPushButton*>(QStringLiteral("WavesFind"))->click(); });
    QElapsedTimer select;
    select.start();
    const int32_t waves = int32_t(view.result().waves.size());
    for (int32_t w = 1; w <= std::min(waves, 20); ++w)
        view.selectWave(w);
    std::printf("a wave selected:       %.3f s each\n", select.nsecsElapsed() / 1e9 / std::max(1, std::min(waves, 20)));
    return 0;
}
