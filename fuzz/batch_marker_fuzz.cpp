// Raw bytes as a marker (.led) file taken as a set-up.
#include "outside_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::readMarkerFile(data, size);
}
