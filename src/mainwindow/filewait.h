#pragma once
// How the windows wait for a data file being read or written on a worker thread: the
// event loop keeps running (windows repaint, Quit and the cancel gesture are heard), and
// after a moment a small window shows how far the work is, with a Cancel button. It
// takes no focus, and the Quit command works from it too.
namespace FileWait {

// Installs this wait for the data files (DataFiles::setWaiter); once is enough.
void install();

} // namespace FileWait
