#pragma once
// The named file types that filter the open and save dialogs. Dialogs name the
// types they accept as a list joined by ";" and turn it into Qt name filters with
// NameFilters().
#include <QString>
#include <QStringList>

struct FileType {
    QString Name;        // MIME-like, e.g. "video/quicktime"
    QString Extensions;  // with their dots, joined by ";"
    QString MacType;     // four characters
    QString MacCreator;  // four characters
};

namespace FileTypes {

inline FileType pJpeg;
inline FileType pPng;
inline FileType pText;
inline FileType pQuicktime;
inline FileType pMpeg;
inline FileType pApplicationMacbinary;
inline FileType pVideoAvi;
inline FileType pVideoMsvideo;
inline FileType pVideoXDv;
inline FileType pVideoXMsWmv;
inline FileType pVideoXMsWm;
inline FileType pVideoXMpeg;
inline FileType pVideoMp4;

// Fills the globals above. Called once at start-up.
void _Initialize();

// Our own kinds of file. A dialog that names one offers exactly that kind under its own
// title ("Dot files (*.dot *.DOT)"), whatever the desktop calls the extension.
inline const QString DotFile = QStringLiteral("DotFile");
inline const QString SetupFile = QStringLiteral("SetupFile");
inline const QString AreaFile = QStringLiteral("AreaFile");
inline const QString BorderFile = QStringLiteral("BorderFile");
inline const QString SyncFile = QStringLiteral("SyncFile");
inline const QString BinaryDotFile = QStringLiteral("BinaryDotFile");
inline const QString BinaryAreaFile = QStringLiteral("BinaryAreaFile");
inline const QString BinaryBorderFile = QStringLiteral("BinaryBorderFile");
// The results table, and a recording's event times to sync the marker to.
inline const QString ResultsTable = QStringLiteral("ResultsTable");
inline const QString EventsFile = QStringLiteral("EventsFile");
// A video's report (File > Save Report...).
inline const QString Report = QStringLiteral("Report");
// A Neurodata Without Borders file, and the session's metadata that goes into one.
inline const QString NwbFile = QStringLiteral("NwbFile");
inline const QString NwbMetadata = QStringLiteral("NwbMetadata");

// Qt name filters for type names joined by ";": our kinds above and the types of the
// table, each under a title of ours, e.g. "Text files (*.txt *.TXT ...)". Every video
// type of the table stands for one filter, "Video files", of every container extension
// the movie reader opens; "text/plain" offers plain text, not program sources. Each
// extension is offered in lower and upper case. Names are matched without regard to
// case and surrounding blanks; unknown names are skipped, and a filter named twice is
// offered once. When two or more filters result, a first one offers all of their
// extensions at once. The list always ends with "All files (*)". Works whether or not
// _Initialize() has run.
QStringList NameFilters(const QString& typeNames);

// Whether the name ends in one of the extensions "Video files" offers, in any case.
bool IsVideoFileName(const QString& name);

} // namespace FileTypes
