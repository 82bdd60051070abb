#pragma once
// The parts of an NWB file, written in the order a reader finds them: the session, the
// video, the measurements, the recording's clock, the frames that cannot be trusted and a
// border's contractions. Used by NwbExport::save, which checks the input first and saves
// the file whole by rename.
#include "nwb/nwb_export.h"

#include <QString>

namespace NwbExport {

enum class Written { Done, Failed, Stopped };

// Writes the file at `file` (a temporary beside `nwbPath`, whose folder the video's path is
// told relative to) from a checked input. Failed: *problem says why.
Written writeFile(const QString& file, const QString& nwbPath, const Input& in, QString* problem);

} // namespace NwbExport
