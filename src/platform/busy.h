#pragma once
// The busy state of the long loops (the tracking run, the replays, movie writing). While
// one loops, a second start is ignored, and so are the gestures, keys and commands that
// would change the video, the frame range or the tracked data under its feet.
#include <functional>

namespace Busy {

bool busy();

// Runs `then` at once when nothing loops, otherwise as soon as the loop's guard is let go
// (Quit during a run asks about the run's results once the run has stopped).
void whenIdle(std::function<void()> then);

// Holds the busy state for its lifetime, so cancel, early returns and failed frames all
// release it; acquired() is false when another loop already holds it, and then the guard
// changes nothing.
class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool acquired() const { return m_acquired; }

private:
    bool m_acquired = false;
};

} // namespace Busy
