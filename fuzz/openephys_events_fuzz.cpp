// Raw bytes as Open Ephys's older events file (the first byte picks the line, edge and recording).
#include "outside_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::readOpenEphysEvents(data, size);
}
