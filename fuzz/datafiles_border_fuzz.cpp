// Raw bytes as a border file.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::readTextFile(data, size, DataFiles::Kind::Border);
}
