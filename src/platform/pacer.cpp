#include "platform/pacer.h"

#include "platform/keys.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// The longest the wait sleeps between two looks at the events: short enough that a key,
// a paint or a close is handled at once, long enough that waiting costs no processor.
constexpr int64_t kSliceNs = 4'000'000;

} // namespace

FramePacer::FramePacer(double fps)
{
    // Below a frame a minute the rate is no rate to pace by.
    if (std::isfinite(fps) && fps >= 1.0 / 60.0)
        m_periodNs = int64_t(std::llround(1e9 / fps));
    m_clock.start();
}

void FramePacer::wait(const std::function<bool()>& stop)
{
    if (m_periodNs <= 0)
        return;
    m_dueNs += m_periodNs;
    // A late frame costs no turn of the event loop: the replay's own yield gives it one
    // often enough.
    while (m_clock.nsecsElapsed() < m_dueNs) {
        if (Keys::UserCancelled() || (stop && stop()))
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const int64_t left = m_dueNs - m_clock.nsecsElapsed();
        if (left > 0)
            QThread::usleep(static_cast<unsigned long>(std::min(left, kSliceNs) / 1000));
    }
    // Late by more than a frame period: the schedule starts again from now.
    const int64_t now = m_clock.nsecsElapsed();
    if (now - m_dueNs > m_periodNs)
        m_dueNs = now;
}
