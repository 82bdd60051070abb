// Settings of the video library and the allocator for the whole process: the library's
// logging, and large buffers given back to the system when freed.
#include "platform/movie_av.h"

#include <QtGlobal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

extern "C" {
#include <libavutil/log.h>
}

namespace movieav {

void quietLogging()
{
    static const bool once = [] {
        if (qEnvironmentVariableIsEmpty("TOLVANE_FFMPEG_LOG"))
            av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)once;
}

void largeBuffersFromTheSystem()
{
#ifdef __GLIBC__
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, int(kLargeBuffer));
        return true;
    }();
    (void)once;
#endif
}

} // namespace movieav
