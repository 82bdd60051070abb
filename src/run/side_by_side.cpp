/*
 * Runs a round of jobs across helper threads made once in the constructor. run publishes the job
 * list, the helper count and a new round number under m_lock and wakes the helpers. Each helper
 * runs the job at its index plus one and decrements m_pending. The caller runs job 0 and any
 * leftovers, then waits on m_done until m_pending reaches zero. The destructor sets m_stop and
 * joins every thread.
 */
#include "run/side_by_side.h"

#include <algorithm>
#include <system_error>

namespace TrackingRun {

SideBySide::SideBySide(int helpers)
{
    for (int i = 0; i < helpers; ++i) {
        try {
            m_threads.emplace_back([this, i] { loop(size_t(i)); });
        } catch (const std::system_error&) {
            // m_threads keeps only the threads made, and helpers() reports that count.
            break;  // the jobs the missing helpers would take run on the caller's thread
        }
    }
}

SideBySide::~SideBySide()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void SideBySide::loop(size_t helper)
{
    // Both seen and m_round start at 0, so a new helper waits for the first round instead of
    // running one.
    uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [&] { return m_stop || m_round != seen; });
        if (m_stop)
            return;
        seen = m_round;
        // A helper without a job this round may wake after it ended: it looks no further.
        if (helper < m_onHelpers) {
            const size_t job = helper + 1;
            const std::function<void()>& work = (*m_jobs)[job];
            // The lock is released while the job runs. m_jobs stays valid because run clears it
            // only after m_pending reaches zero.
            guard.unlock();
            std::exception_ptr failed;
            try {
                work();
            } catch (...) {
                failed = std::current_exception();
            }
            guard.lock();
            m_failed[job] = failed;
            if (--m_pending == 0)
                m_done.notify_one();
        }
    }
}

void SideBySide::run(const std::vector<std::function<void()>>& jobs)
{
    if (jobs.empty())
        return;
    // With 4 jobs and 2 helpers: jobs 1 and 2 go to the helpers, and jobs 0 and 3 run here. A
    // single job gives 0 helpers, and no locking happens.
    const size_t onHelpers = std::min(jobs.size() - 1, m_threads.size());
    if (onHelpers > 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs = &jobs;
        m_onHelpers = onHelpers;
        m_failed.assign(jobs.size(), nullptr);
        m_pending = onHelpers;
        ++m_round;
    }
    if (onHelpers > 0)
        m_wake.notify_all();
    std::exception_ptr first;
    const auto own = [&](size_t j) {
        try {
            jobs[j]();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    };
    own(0);
    for (size_t j = onHelpers + 1; j < jobs.size(); ++j)
        own(j);
    if (onHelpers > 0) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_done.wait(guard, [&] { return m_pending == 0; });
        m_jobs = nullptr;
        m_onHelpers = 0;
        // The caller's own failure wins. Otherwise the helper job with the lowest index is thrown,
        // and later ones are dropped.
        for (size_t j = 1; j <= onHelpers && !first; ++j)
            first = m_failed[j];
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace TrackingRun
