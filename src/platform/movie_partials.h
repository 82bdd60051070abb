#pragma once
// A killed program cannot remove the movie it was writing. Each writer notes its partial
// file in a record while it has one, with the process that writes it; the next start
// removes the files of writers that no longer run.
#include <QString>
#include <QStringList>

namespace MoviePartials {

// The record file; none (the default) notes nothing.
void setRecord(const QString& recordFile);
// Notes and forgets a partial file of this process.
void note(const QString& path);
void forget(const QString& path);
// Removes the partial files of writers that no longer run, and their notes; returns how
// many files it removed. A writer that was killed no longer runs from the moment of the
// kill: also while its process is still being torn down or waits, a zombie, for its
// parent to collect it, and also when a new process has since taken its number.
int removeLeftovers();
// What the calls above set aside since the last call (a record that was no regular file,
// or larger than any record), one sentence each; empties the list.
QStringList takeNotes();

} // namespace MoviePartials
