#pragma once
// Key state kept by an application-wide event filter: which keys are held now, and
// whether the cancel gesture (Ctrl+. / Cmd+. or Esc) has been given.
#include <QString>

class QKeyEvent;

namespace Keys {

// Installs the filter on the application (once; later calls do nothing).
void install();

bool isHeld(int qtKey);
bool isShiftHeld();
// The old desktop's virtual key codes (0 = A, 2 = D, 4 = H, 37 = L, 40 = K,
// 123..126 = arrows) mapped to Qt keys; -1 when unknown.
int qtKeyForMacKeyCode(int code);
// Held-state test by the old virtual key code.
bool AsyncKeyDown(int macKeyCode);

bool UserCancelled();
void resetCancel();
void requestCancel();   // what the gesture does; tests call it directly
bool isCancelGesture(const QKeyEvent* e);

// Lets the event loop run, at most every ~30 ms: long loops call it once per frame.
void yieldEvents();
// The text shown where a window tells how to stop a long run.
QString cancelHint();

// Test support: forget held keys, or pretend a key is held.
void clearHeld();
void setHeld(int qtKey, bool held);

} // namespace Keys
