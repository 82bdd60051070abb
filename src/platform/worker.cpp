#include "platform/worker.h"

#include <QEventLoop>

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

void RunWithEvents(const std::function<void()>& work, const std::function<void()>& stop)
{
    QEventLoop loop;
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;  // guarded by lock
    std::thread worker([&] {
        work();
        {
            const std::lock_guard<std::mutex> held(lock);
            finished = true;
        }
        ended.notify_all();
        // Queued: served once the loop runs, or dropped with the loop if it was left.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    std::unique_lock<std::mutex> held(lock);
    if (!finished) {
        // The loop was ended from outside: a loop started now would end at once as well.
        held.unlock();
        stop();
        held.lock();
        ended.wait(held, [&] { return finished; });
    }
    held.unlock();
    worker.join();
}

} // namespace Worker
