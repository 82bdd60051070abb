#include "state/tables.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace TableDetail {

void prefault(const void* at, size_t bytes)
{
#if defined(__linux__)
// Linux 5.14 and later; an older system refuses it and the pages are faulted in as written.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    static const uintptr_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? uintptr_t(size) : uintptr_t(4096);
    }();
    if (bytes == 0)
        return;
    // Whole pages around the bytes: the ends may hold other memory of the process, whose
    // contents populating leaves alone as it leaves these.
    const uintptr_t from = reinterpret_cast<uintptr_t>(at) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(at) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)bytes;
#endif
}

} // namespace TableDetail
