#pragma once

// What the writer, the reader and the committing of a data file share: the header lines of
// each kind, the marker threshold's line and the checks of header values. For those alone.

#include "datafiles/trackedfile.h"
#include "state/init.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace DataFiles::TrackedText {

// The key of the reserved line that keeps the marker's threshold.
constexpr char kLedThresholdKey[] = "LedThreshold";

bool isThresholdLine(QByteArrayView l);

using TD = TrackedData;
using Target = std::variant<int32_t TD::*, double TD::*, QString TD::*, bool TD::*>;

struct HeaderLine {
    const char* key;
    Target target;
};

// The header lines of each kind, in file order. The same table writes and reads them,
// so a key can never be written from one global and read into another.
const std::vector<HeaderLine>& headerLines(Kind kind);

QString checkMarkCount(Kind kind, int32_t n);

// A header value outside what the program can produce: which header line holds it, and
// what is wrong with it.
struct HeaderProblem {
    Target key;
    QString text;
};

// lastFrame: the last frame the data may name (the tables' for the store, the last frame
// number there is for a file, whose tables are sized to it).
std::optional<HeaderProblem> headerProblem(const TrackedData& d, int32_t lastFrame = Init::kLastFrameNumber);

} // namespace DataFiles::TrackedText
