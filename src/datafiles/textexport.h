#pragma once
// Plain tab-separated exports of dot positions and border points (frames 1 to
// Init::NrTrackedFrames, with a short header), and the one-line "TestSave.txt". No
// command reaches them and nothing reads them back.
#include "analysis/tracking_state.h"
#include "datafiles/trackedfile.h"

#include <QString>
#include <QTextStream>

namespace DataFiles {

// The name proposed for an export: the data file's bare name with its first ".dot"
// (or ".bor" for Kind::Border) replaced by ".txt"; unchanged when it has none.
QString textExportName(const QString& dataFileName, Kind kind);

// What keeps the store from being exported (a count or index beyond its table); empty
// when it can be.
QString checkDotTextExport();
QString checkBorderTextExport();

// The export texts. Rows end with a TAB; each line end is written, after four blanks,
// only when another row follows, so the last row has none.
void writeDotTextExport(QTextStream& out);
void writeBorderTextExport(QTextStream& out, const TrackingState& state);
void writeTestSave(QTextStream& out, bool lightToDark);

// Check, then write atomically to path; on failure *message says why.
bool saveDotTextExport(const QString& path, QString* message);
bool saveBorderTextExport(const QString& path, const TrackingState& state, QString* message);
bool saveTestSave(const QString& path, bool lightToDark, QString* message);

} // namespace DataFiles
