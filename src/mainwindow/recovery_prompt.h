#pragma once
// The recovery folder as the windows meet it (datafiles/recovery.h keeps it): taken at the
// program's start, with the offer of what a program that died left there; restored into
// the windows; let go at a clean quit.
#include "datafiles/recovery.h"

#include <QString>

namespace RecoveryPrompt {

// The answers of the offer (services().RunModal returns them; Esc gives Later).
enum Answer { Later = 0, Restore = 1, Discard = 2 };

// At the program's start: this instance keeps its work in `folder`, unless another live
// one does; what a program that died left there is offered back (naming the video, the
// frames and the time): Restore, Discard, or Later (kept for the next start, and this
// session keeps nothing of its own meanwhile).
void Start(const QString& folder = Recovery::defaultFolder());

// Restores the generation in `generationFolder`: the video opened again, the set-up placed
// and the data of every kind read as their files are read. The work stays unsaved. False,
// with the reason told, when it cannot be (the generation is then left where it is).
bool RestoreFrom(const QString& generationFolder);

// A clean quit: nothing needs keeping.
void Finish();

} // namespace RecoveryPrompt
