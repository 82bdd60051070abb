// Raw bytes as a NumPy array of an Open Ephys event folder.
#include "outside_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::readNumpyArray(data, size);
}
