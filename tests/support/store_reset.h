#pragma once
// The shared store as a test program finds it at start: every global of Init at the zero
// value of its type and every table empty. The test mains put it back before each test
// suite, so no suite depends on what an earlier one left; a fixture that needs the
// defaults runs Init::InitTolvane() (or opens the main window, which does) after it.
namespace TestStore {

void resetToStart();

} // namespace TestStore
