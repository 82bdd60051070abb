#pragma once
// Where the video library's own lines go.
#include <QString>

namespace MovieLog {

// Every line the video library prints on standard error from now on, in this process,
// begins with "ffmpeg NAME: ": processes that share one standard error (the jobs of a
// batch) tell whose line it is. Empty: the library's own lines, as they are.
void setSource(const QString& name);

} // namespace MovieLog
