#include "platform/frametime.h"

#include <cmath>

double FrameTime(int index, double rate)
{
    if (!(rate > 0))
        return 0;
    return index * (1.0 / rate);
}

int FrameIndexAt(double seconds, double rate, int count)
{
    if (count <= 0 || !(rate > 0) || !(seconds > 0))
        return 0;
    const double n = std::floor(seconds * rate + 1e-6);
    if (!(n < count - 1))
        return count - 1;
    return static_cast<int>(n);
}

double FrameNumberTime(int32_t n, double rate)
{
    // In 64 bits, so frame numbers at the ends of the Int32 range cannot overflow.
    return rate > 0 ? double(int64_t(n) - 1) * (1.0 / rate) : 0;
}

double FrameNumberAtTime(double seconds, double rate)
{
    return rate > 0 ? seconds * rate + 1 : 0;
}

double FramesDuration(int32_t count, double rate)
{
    return rate > 0 ? count / rate : 0;
}
