// Raw bytes as a set-up file (NAME.setup.json).
#include "outside_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::readSetupFile(data, size);
}
