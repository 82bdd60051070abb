#pragma once
// The question asked before a command would discard work no file keeps (quitting, closing
// the last window, opening another video, reading a data file or tracking over data,
// File > New): Save, Discard or Cancel. Save goes through the usual save dialogs of each
// part, one after the other; a save cancelled or refused cancels the command.
#include "datafiles/unsaved.h"

#include <QString>

namespace UnsavedPrompt {

// The answers' codes (services().RunModal returns them; Esc gives Cancel).
enum Answer { Cancel = 0, Save = 1, Discard = 2 };

// Asks before `doing` (the command, as in "Save them before <doing>?") would discard
// `parts`, when any of them is unsaved. True when the command may go on: nothing was
// unsaved, the user saved it all, or chose to discard it.
bool Ask(const Unsaved::Parts& parts, const QString& doing);

// The parts a run of the tracking window's mode writes over.
Unsaved::Parts PartsOfRun();

} // namespace UnsavedPrompt
