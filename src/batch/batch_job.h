#pragma once
// One video of `tolvane track`, in a process of its own: the video opened once, the
// set-up re-created on its start frame as a user would do it by hand in the tracking
// window, Go!, and the data set saved into the output file in the format of "Save tracked
// data". No window is made: the run goes through the analyses and the store
// (batch/batch_run.h), so no display and no application object are needed.
//
// The job tells the process that started it how it goes, one line at a time on its
// standard output:
//   progress FRAME            the run is at FRAME
//   note TEXT                 something the program told on the way (e.g. a long video cut)
//   frames START STOP         the range the run goes over, once the video is open
//   missing RANGES            frames of the run that had no picture ("21-23 31")
//   damaged RANGES            frames of the run that decoded with damage
//   lost N                    dots the run lost on the way (dot runs)
//   sync CELLS                the fit to the recording, its summary cells (batch_sync.h)
//   video SIZE SHA256         the video the outputs were made from, for the record
//                             --skip-existing keeps them by (batch_resume.h)
//   done FRAMES SECONDS MISSING DAMAGED
//                             saved, with the frames of the run that had no picture
//                             and that decoded with damage
//   error TEXT                nothing was saved, because of TEXT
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
    QString output;
    QStringList outputs;  // a set-up file's: one per kind, in the order of its extensions
    int32_t start = 0;  // 0: the set-up file's start, else 1
    int32_t stop = 0;   // 0: the set-up file's stop, else the video's last frame
    int threads = 1;   // cores the job may take: its share of those the command has
    BatchResults::Options results;  // a table beside each output, made from the run's own data
};

// Runs the job in the process the command made for it (a copy of the command); the
// process's exit status: 0 saved, 1 not.
int run(const Job& job);

} // namespace BatchJob
