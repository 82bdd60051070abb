#include "datafiles/longwork.h"

#include "platform/busy.h"
#include "platform/worker.h"

#include <chrono>
#include <utility>

namespace DataFiles {

namespace {

Waiter& waiter()
{
    static Waiter w;
    return w;
}

StoppingPoint& stoppingPoint()
{
    static StoppingPoint p;
    return p;
}

} // namespace

bool WorkState::goOn(double share)
{
    done.store(share, std::memory_order_relaxed);
    if (stoppingPoint())
        stoppingPoint()(*this);
    return !stop.load(std::memory_order_relaxed);
}

StoppingPoint setStoppingPoint(StoppingPoint point)
{
    return std::exchange(stoppingPoint(), std::move(point));
}

Waiter setWaiter(Waiter w)
{
    return std::exchange(waiter(), std::move(w));
}

void runLong(const QString& what, const std::function<void(WorkState&)>& work, bool cancellable)
{
    Busy::Guard busy;
    WorkState state;
    if (!waiter()) {
        work(state);
        return;
    }
    Wait wait = waiter()(what, cancellable);
    Worker::RunBeside([&] { work(state); },
                      [&] {
                          if (!wait(state.done.load(std::memory_order_relaxed)))
                              state.stop.store(true, std::memory_order_relaxed);
                      },
                      std::chrono::milliseconds(5));
    wait(1.0);
}

} // namespace DataFiles
