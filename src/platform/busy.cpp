/*
 * A process-wide flag and a queue of callbacks: the first Guard sets the flag, whenIdle queues
 * work while it is set, and that Guard's destructor clears it and runs the queue.
 */
#include "platform/busy.h"

#include <utility>
#include <vector>

namespace Busy {

namespace {
bool g_busy = false;
std::vector<std::function<void()>> g_whenIdle;
} // namespace

void whenIdle(std::function<void()> then)
{
    if (!g_busy) {
        then();
        return;
    }
    g_whenIdle.push_back(std::move(then));
}

bool busy()
{
    return g_busy;
}

Guard::Guard()
{
    if (!g_busy) {
        g_busy = true;
        m_acquired = true;
    }
}

Guard::~Guard()
{
    if (!m_acquired)
        return;
    g_busy = false;
    // Taking the queue out first means callbacks that call whenIdle again never touch the vector
    // being walked.
    const std::vector<std::function<void()>> waiting = std::exchange(g_whenIdle, {});
    for (const std::function<void()>& then : waiting)
        then();
}

} // namespace Busy
