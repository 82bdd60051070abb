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

// True after the gesture, and from a quit request on.
bool UserCancelled();
void resetCancel();

// While one lives, the program takes no pointer or key input but the cancel gesture (and
// the held-key state it keeps): a run on a worker thread owns the store, and no gesture,
// hover, command or shortcut may read or change it under the run. The event thread's own.
class InputHold {
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;
};
bool inputHeld();
void requestCancel();   // what the gesture does; tests call it directly
bool isCancelGesture(const QKeyEvent* e);

// Asks the program to quit: a long run stops as the cancel gesture stops it, and the
// program quits once back in its event loop. Safe to call from a signal handler; cannot
// be taken back.
void requestQuit();
bool quitRequested();
// A terminal's Ctrl+C (SIGINT) or the session's SIGTERM requests the quit.
void quitOnSignals();

// Lets the event loop run, at most every ~30 ms: long loops call it once per frame.
void yieldEvents();
// Whether the next yieldEvents() hands the event loop its turn: a loop draws what the
// window will show just before that turn, and nothing for the frames in between.
bool yieldDue();
// The text shown where a window tells how to stop a long run.
QString cancelHint();

// Test support: forget held keys, or pretend a key is held; forget a quit request.
void clearHeld();
void setHeld(int qtKey, bool held);
void resetQuit();

} // namespace Keys
