// Loaded only into the memcheck run of ./dev test, on processors that do not list the
// RDTSCP instruction (virtual machines often hide it): libhwy, which FFmpeg's JPEG XL
// decoder brings in, times itself with RDTSCP as it loads, and valgrind, which follows the
// processor's own list, stops every FFmpeg program there with an illegal instruction. This
// stands in for that one timing function; nothing of ours or of FFmpeg's calls it.
#include <cstdint>

namespace hwy::platform {
uint64_t TimerResolution()
{
    return 1;
}
} // namespace hwy::platform
