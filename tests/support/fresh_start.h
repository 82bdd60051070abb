#pragma once
// The program as a fresh start finds it: no window, application object or menu bar yet
// (every single instance deleted), no video open, the shared store at its zero values, no
// dialog answer scripted and nothing recorded. The test main does this before every suite; a test that
// must itself begin from a fresh start calls it first.
void startProgramAfresh();
