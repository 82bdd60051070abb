#pragma once
// How a run on its worker thread and the tracking window on the event thread meet: the
// window asks for a drawing at the screen's pace, the run draws the next frame it takes
// whole and leaves it here, overwriting any the window has not taken yet, and goes on
// without waiting; the window takes the latest when it draws.
#include <QImage>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// An area's thumbnail while a run shows them: the picture its search gave before this
// frame (what the thumbnail showed as the search started) and the one it gave in it.
struct RunAreaThumbnail {
    int32_t area = 0;
    bool searched = false;  // in the frame handed over
    bool tracked = false;   // and found: `now` is new
    QImage before, now;
};

// A frame of a run as the window draws it: the canvas drawn (frame and overlays), and what
// its captions say.
struct RunHandOver {
    int32_t frame = 0;
    int32_t first = 0, last = 0;  // the run's range as it stood (progress)
    bool missing = false, damaged = false;
    QImage canvas;
    // A curved border's: the scan lines drawn (its button's count; -1 for none) and the
    // histogram that drawing counted (null when none was drawn).
    int32_t handles = -1;
    QImage histogram;
    // The selection copy that drawing left (its scan line's last half), while "Show
    // selected area" shows it; null otherwise.
    QImage selection;
    QSize selectionSize;
    // The areas' thumbnails of that frame, while they are shown.
    std::vector<RunAreaThumbnail> areas;
};

class HandOverSlot {
public:
    // The event thread: a drawing is wanted for the next frame the run can draw.
    void want() { m_wanted.store(true, std::memory_order_relaxed); }
    // The run's thread.
    bool wanted() const { return m_wanted.load(std::memory_order_relaxed); }
    void publish(RunHandOver h)
    {
        m_wanted.store(false, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> held(m_lock);
        m_latest = std::move(h);
    }
    // The event thread: the latest drawing left since the last take, if any.
    std::optional<RunHandOver> take()
    {
        const std::lock_guard<std::mutex> held(m_lock);
        return std::exchange(m_latest, std::nullopt);
    }

private:
    std::atomic<bool> m_wanted{false};
    std::mutex m_lock;
    std::optional<RunHandOver> m_latest;  // guarded by m_lock
};

// A run watched frame by frame (a test) waits after each frame until the window has shown
// its drawing: the run's thread arms the gate and waits; the event thread opens it once the
// drawing is shown, or for good when the run is stopped from outside its event loop (the
// loop left, so no drawing would ever be shown).
class ShownGate {
public:
    // The run's thread, before it asks the window to show a drawing.
    void arm()
    {
        const std::lock_guard<std::mutex> held(m_lock);
        m_shown = false;
    }
    // The run's thread: back once the drawing is shown or the run is stopped.
    void wait()
    {
        std::unique_lock<std::mutex> held(m_lock);
        m_changed.wait(held, [this] { return m_shown || m_stopped; });
    }
    // The event thread: the drawing is shown.
    void open()
    {
        {
            const std::lock_guard<std::mutex> held(m_lock);
            m_shown = true;
        }
        m_changed.notify_all();
    }
    // Any thread: the run is stopped; no wait holds it any more.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> held(m_lock);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_shown = false;    // guarded by m_lock
    bool m_stopped = false;  // guarded by m_lock
};
