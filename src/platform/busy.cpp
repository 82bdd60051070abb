#include "platform/busy.h"

namespace Busy {

namespace {
bool g_busy = false;
} // namespace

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
    if (m_acquired)
        g_busy = false;
}

} // namespace Busy
