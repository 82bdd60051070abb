#pragma once
// Long work beside a caller that must go on answering (the windows' event loop, a
// progress dialog, the cancel gesture): the work runs on a worker thread while the calling
// thread polls, and the call returns once the work has ended. The one loop of its kind:
// long data-file work and Check Video both wait through it.
#include <chrono>
#include <functional>

namespace Worker {

// Runs `work` on a thread of its own and calls `poll` on the calling thread at once and
// then about every `every` until the work has ended (at once when it ends); returns after
// the work's thread has ended. What the two share (progress, a stop asked for) they share
// through atomics of the caller's.
void RunBeside(const std::function<void()>& work, const std::function<void()>& poll,
               std::chrono::milliseconds every = std::chrono::milliseconds(10));

// Runs `work` on a thread of its own while the calling thread's event loop goes on (a
// nested loop: timers, drawing and queued calls are served as they come, not on a poll's
// clock), and returns once the work's thread has ended. Should that loop be ended from
// outside (the program quitting), `stop` is called on the calling thread and the call
// waits for the work to end; the work must then end soon (a stop it checks).
void RunWithEvents(const std::function<void()>& work, const std::function<void()>& stop);

} // namespace Worker
