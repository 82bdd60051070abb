// Raw bytes as a recording's events export (the first byte picks the column and how it is read).
#include "outside_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::readRecordingEvents(data, size);
}
