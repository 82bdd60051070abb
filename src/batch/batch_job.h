#pragma once
// One video of `tolvane track`, in a process of its own: the video opened once, the
// set-up re-created on its start frame as a user would do it by hand in the tracking
// window, Go!, and the data set saved into the output file in the format of "Save tracked
// data". No window is made: the run goes through the analyses and the store
// (batch/batch_run.h), so no display and no application object are needed.
//
// The job tells the process that started it how it goes, one line at a time on its
// standard output, in the words of job_protocol.h; its last line is "done" when its outputs
// are saved, "error" when nothing was.
#include "batch/batch_results.h"
#include "batch/batch_setup.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace BatchJob {

struct Job {
    QString setup;
    const BatchSetup::Setup* setupRead = nullptr;  // the set-up as the command read it, if it did
    QString video;
    QStringList outputs;  // one per kind of the set-up, in the order of its extensions
    int32_t start = 0;  // 0: the set-up file's start, else 1
    int32_t stop = 0;   // 0: the set-up file's stop, else the video's last frame
    int threads = 1;   // cores the job may take: its share of those the command has
    BatchResults::Options results;  // a table beside each output, made from the run's own data
    // A clip of a recording group: where the onsets of the group's clips come from, once
    // it has told its own (batch_group.h); -1 for a clip fitted alone.
    int groupAnswers = -1;
};

// Runs the job in the process the command made for it (a copy of the command); the
// process's exit status: 0 saved, 1 not.
int run(const Job& job);

} // namespace BatchJob
