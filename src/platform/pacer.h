#pragma once
// The pace of a replay: frames one frame period apart, as a player shows them, however
// fast the machine fetches and draws them.
#include <QElapsedTimer>

#include <cstdint>
#include <functional>

class FramePacer {
public:
    // One frame every 1 / fps seconds, the first due now. A rate that is not a positive
    // finite number, or slower than a frame a minute, paces nothing.
    explicit FramePacer(double fps);

    // Returns when the next frame is due: one period after the frame before it was due.
    // A caller that is already late waits nothing, and the frames after it get a full
    // period each rather than hurrying to make up the time. Meanwhile the event loop
    // runs, so the window answers; returns at once at the cancel gesture or when `stop`
    // says so.
    void wait(const std::function<bool()>& stop = {});

    // The period in nanoseconds; 0 when nothing is paced.
    int64_t periodNs() const { return m_periodNs; }

private:
    int64_t m_periodNs = 0;
    int64_t m_dueNs = 0;   // when the frame last waited for was due, on m_clock
    QElapsedTimer m_clock;
};
