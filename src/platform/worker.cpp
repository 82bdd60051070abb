#include "platform/worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Worker {

void RunBeside(const std::function<void()>& work, const std::function<void()>& poll, std::chrono::milliseconds every)
{
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    std::thread worker([&] {
        work();
        {
            const std::lock_guard<std::mutex> held(lock);
            finished = true;
        }
        ended.notify_all();
    });
    for (;;) {
        poll();
        std::unique_lock<std::mutex> held(lock);
        if (ended.wait_for(held, every, [&] { return finished; }))
            break;
    }
    worker.join();
}

} // namespace Worker
