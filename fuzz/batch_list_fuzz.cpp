// Raw bytes as a list of jobs (--list).
#include "outside_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::readJobList(data, size);
}
