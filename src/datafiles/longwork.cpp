#include "datafiles/longwork.h"

#include "platform/busy.h"

#include <chrono>
#include <thread>
#include <utility>

namespace DataFiles {

namespace {

Waiter& waiter()
{
    static Waiter w;
    return w;
}

} // namespace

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
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work(state);
        finished.store(true, std::memory_order_release);
    });
    while (!finished.load(std::memory_order_acquire)) {
        if (!wait(state.done.load(std::memory_order_relaxed)))
            state.stop.store(true, std::memory_order_relaxed);
        if (!finished.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    wait(1.0);
}

} // namespace DataFiles
