#pragma once
// What tests reach of the tracking window beyond its controls: the watch on a run, which
// no part of the program sets. A run goes on on its worker thread, on the screen or hidden.
#include "tracking/run_handover.h"
#include "tracking/trackingwindow.h"

#include <cstdint>
#include <functional>

struct TrackingWindowPeer {
    // Called on the run's thread after each frame.
    static std::function<void(int32_t frame)>& onWorkerFrame() { return TrackingWindow::instance().m_runWatch.frameDone; }
    // While set, every frame of a run is drawn and handed over, and the run waits until the
    // window has shown it; `shown` is then called on the event thread with that drawing,
    // the canvas and the captions showing it.
    static void watchEveryFrame(std::function<void(const RunHandOver&)> shown)
    {
        TrackingWindow::RunWatch& watch = TrackingWindow::instance().m_runWatch;
        watch.everyFrame = bool(shown);
        watch.shown = std::move(shown);
    }
};
