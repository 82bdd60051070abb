#pragma once
// Jobs of one frame run side by side: the searches of kinds that share nothing (the areas,
// the marker, a border) each on a thread, the first on the caller's, and the caller goes on
// once all are done. The threads are made once, for a run, and wait between frames; what the
// jobs write is theirs alone, so the results never depend on which finishes first.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TrackingRun {

class SideBySide {
public:
    // `helpers` threads beside the caller's; fewer when the system gives no more (helpers()
    // says how many were made; with none, run() does every job on the caller's thread).
    explicit SideBySide(int helpers);
    ~SideBySide();
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

    int helpers() const { return int(m_threads.size()); }
    // Runs every job and returns when all have returned: job 0 on the calling thread, job
    // i on helper i - 1, and those beyond the helpers after job 0 on the calling thread. An
    // exception a job throws is thrown here once all are done (the first job's first).
    void run(const std::vector<std::function<void()>>& jobs);

private:
    void loop(size_t helper);

    std::mutex m_lock;
    std::condition_variable m_wake;   // helpers: a new round, or stop
    std::condition_variable m_done;   // the caller: a helper finished its job
    std::vector<std::thread> m_threads;
    const std::vector<std::function<void()>>* m_jobs = nullptr;
    uint64_t m_round = 0;
    size_t m_onHelpers = 0;  // helpers with a job this round
    size_t m_pending = 0;
    std::vector<std::exception_ptr> m_failed;  // by job
    bool m_stop = false;
};

} // namespace TrackingRun
