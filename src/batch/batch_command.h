#pragma once
// `tolvane track`: a saved set-up tracked on many videos without a window. The command
// checks its line (batch_options.h, batch_list.h), the set-ups and every output
// (batch_checks.h), then runs each video as a job of its own (batch_job.h), a copy of
// this process, up to --jobs at once (batch_pool.h, batch_child.h), reports on standard
// error and ends with a summary of the batch in DIR/summary.csv (batch_summary.h).
#include "batch/batch_checks.h"
#include "batch/batch_child.h"
#include "batch/batch_list.h"
#include "batch/batch_options.h"
#include "batch/batch_summary.h"

#include <optional>

namespace BatchCommand {

// Whether the program was started as the command or as one of its jobs, rather than as
// the desktop program.
bool handles(int argc, char** argv);
// Runs what handles() saw; the process's exit status. Outside the sanitizer builds it ends
// the process itself, without the libraries' exit handlers.
int main(int argc, char** argv);

// Whether the line asks the program itself for its usage (`tolvane --help`).
bool asksForProgramUsage(int argc, char** argv);
// What the program answers on the terminal without opening a window: its usage
// (--help, -h), its version (--version), and a first word that is no command (status 2).
// nullopt when the line is the windows'.
std::optional<int> answerWithoutWindow(int argc, char** argv);

// Exit statuses of the command.
inline constexpr int kAllTracked = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kBadLine = 2;

} // namespace BatchCommand
