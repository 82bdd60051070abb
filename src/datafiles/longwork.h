#pragma once
// Reading or writing a data file of hundreds of megabytes takes seconds. With a waiter
// installed (the program installs one), the work runs on a worker thread while the
// calling thread waits through the waiter, which keeps the windows' event loop going,
// shows how far the work is and offers the cancel gesture; without one (the batch
// command, the tests of this layer) the work runs on the calling thread. Either way the
// caller gets the result only when the work has ended, and the busy state is held
// meanwhile, so no command changes the video or the data under the work's feet.
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace DataFiles {

// What a long piece of work shares with its waiting caller.
struct WorkState {
    std::atomic<bool> stop{false};      // set by the caller: end as soon as possible
    std::atomic<double> done{0.0};      // set by the work: share done, 0..1
    // A stopping point of work that can end part way: notes the share done and tells
    // whether to go on (no stop asked for).
    bool goOn(double share);
};

// Called on the work's thread at each stopping point (WorkState::goOn) before the stop is
// read: the windows' tests hold work there until their Cancel has reached it, so that a
// stop is tested at a known point of the work, not by how fast it ran. Empty: none.
using StoppingPoint = std::function<void(const WorkState&)>;
// Installs it; returns the previous one.
StoppingPoint setStoppingPoint(StoppingPoint point);

// One wait: called on the calling thread about every 10 ms with the share done, until the
// work ends; false asks the work to stop (it may finish all the same).
using Wait = std::function<bool(double done)>;
// Makes the wait for one piece of work, described as `what` ("Reading "a.bor""); work
// that cannot stop half way (a save, whole or not at all) is not `cancellable`.
using Waiter = std::function<Wait(const QString& what, bool cancellable)>;

// Installs the waiter; returns the previous one. An empty one runs work in place.
Waiter setWaiter(Waiter waiter);

// Runs `work` as said above; returns once it has ended.
void runLong(const QString& what, const std::function<void(WorkState&)>& work, bool cancellable = true);

} // namespace DataFiles
