// Raw bytes as a resume record (NAME.done).
#include "outside_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::readResumeRecord(data, size);
}
