#pragma once
// The jobs of a planned batch, up to --jobs at once, their lines, the summary as they end,
// and a stop by signal.
#include "batch/batch_options.h"
#include "batch/batch_resume.h"
#include "batch/batch_videos.h"

#include <QString>

#include <optional>

namespace BatchCommand {

// Runs every video of the batch; the command's exit status. A stop by SIGINT or SIGTERM
// ends the process by that signal once the summary is written.
int runJobs(const Options& o, Batch& b);

// Whether --skip-existing keeps a video's outputs: nullopt when it does; otherwise why it
// is tracked (empty when none of its outputs exists, and there is nothing to say).
std::optional<QString> whyNotKept(const Planned& p, BatchResume::Record* kept);

} // namespace BatchCommand
