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

// Qt name filters for type names joined by ";", e.g. "video/quicktime (*.moov *.mov
// *.qt *.mqv)", one per known type in the order given. Names are matched without
// regard to case and surrounding blanks; unknown names are skipped. When two or
// more known types are named, a first filter offers all of their extensions at once,
// so the dialog shows every acceptable file before the user picks a type. The
// "text/plain" filter also offers the tracked-data extensions (.dot .are .bor .led)
// so a saved data file can be opened again. The list always ends with
// "All files (*)". Works whether or not _Initialize() has run.
QStringList NameFilters(const QString& typeNames);

} // namespace FileTypes
