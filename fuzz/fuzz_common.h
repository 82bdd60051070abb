#pragma once
// Shared by the reader fuzz targets: whatever a reader accepts must store without
// fault and must write back to a text that reads again into the same values.
#include "datafiles/trackedfile.h"

#include <QBuffer>
#include <QByteArray>
#include <QTextStream>

#include <cstdint>
#include <cstdlib>

namespace Fuzz {

inline TrackingState& state()
{
    static TrackingState* s = new TrackingState;
    return *s;
}

inline QByteArray text(const DataFiles::TrackedData& d)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QTextStream out(&buffer);
    DataFiles::write(out, d);
    out.flush();
    return bytes;
}

inline int readTextFile(const uint8_t* data, size_t size, DataFiles::Kind kind)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString problem;
    std::optional<DataFiles::TrackedData> d = DataFiles::parse(bytes, kind, &problem);
    if (!d) {
        if (problem.isEmpty())
            std::abort();  // a refusal always says why
        return 0;
    }
    DataFiles::commit(*d, state());
    const QByteArray once = text(*d);
    std::optional<DataFiles::TrackedData> again = DataFiles::parse(once, kind, &problem);
    if (!again || text(*again) != once)
        std::abort();  // what we write must read back as written
    return 0;
}

} // namespace Fuzz
