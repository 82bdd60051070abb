// Raw bytes as a binary dot file and as a binary border file.
#include "datafiles/binaryfile.h"
#include "fuzz_common.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (DataFiles::Kind kind : {DataFiles::Kind::Dot, DataFiles::Kind::Border}) {
        QString problem;
        std::optional<DataFiles::BinaryData> d = DataFiles::parseBinary(bytes, kind, &problem);
        if (!d) {
            if (problem.isEmpty())
                std::abort();
            continue;
        }
        DataFiles::commitBinary(*d, QStringLiteral("fuzz"), Fuzz::state());
    }
    return 0;
}
