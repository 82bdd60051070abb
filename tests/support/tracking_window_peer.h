#pragma once
// What tests reach of the tracking window beyond its controls: the hook a run on the
// worker calls after each frame, on the run's thread.
#include "tracking/trackingwindow.h"

#include <cstdint>
#include <functional>

struct TrackingWindowPeer {
    static std::function<void(int32_t frame)>& onWorkerFrame()
    {
        return TrackingWindow::instance().onWorkerFrame;
    }
};
