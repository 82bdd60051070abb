#pragma once
// The busy state of the tracking window's long loops (the tracking run and the replays).
// While one loops, a second start is ignored, and so are the canvas gestures and keys
// that would add, move or delete dots, areas and nodes under its feet.
namespace TrackingRun {

bool busy();

// Holds the busy state for its lifetime; acquired() is false when another loop already
// holds it, and then the guard changes nothing.
class BusyGuard {
public:
    BusyGuard();
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool acquired() const { return m_acquired; }

private:
    bool m_acquired = false;
};

} // namespace TrackingRun
