#pragma once
// A video's job as a process of its own: the cores and threads it gets, its start as a
// copy of the command, and the lines it tells the command (job_protocol.h) as they come.
#include "batch/batch_options.h"
#include "batch/batch_resume.h"
#include "batch/batch_videos.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>
#include <sys/types.h>

namespace BatchCommand {

// The cores this process may run on: those of its affinity mask (a scheduler's
// allocation, not the machine's), and no more than Slurm's SLURM_CPUS_PER_TASK.
int coresAvailable();

// The threads of one job: its decoder's and its picture conversion's. One of either works
// on the job's own thread, more are threads of their own; with the job's own they never
// exceed the job's share of the cores (startedThreads()). A picture of `pixels` (its
// header's width by height; 0 when it does not tell) too small to keep a thread busy gets
// fewer: handing it between threads costs more processor time than decoding it.
struct ThreadSplit {
    int decoder = 1;
    int conversion = 1;
};
ThreadSplit splitThreads(int share, int64_t pixels = 0);
// The threads a job of that split runs, its own among them.
inline int startedThreads(const ThreadSplit& s)
{
    return 1 + (s.decoder > 1 ? s.decoder : 0) + (s.conversion > 1 ? s.conversion : 0);
}

// The share of one job: --threads when given, otherwise the cores divided between the
// jobs that run at once.
int jobThreads(const Options& o, int cores, int videos);
// The jobs at once: --jobs when given, otherwise as many as the cores take at the
// job's threads.
int jobsAtOnce(const Options& o, int cores);

// A job under way, as the command knows it from its lines.
struct Running {
    pid_t pid = -1;
    int out = -1;  // the job's lines
    int index = 0; // its video
    QByteArray pending;
    QString result;  // its "done" or "error" line
    QStringList notes;
    QString checksum;  // the reader's note of a checksum that failed, for the summary too
    QString ends;      // the reader's note of a file that ends before its header's frames, for the summary
    int32_t frame = 0;
    bool writing = false;         // its frames all tracked, its outputs being written
    QString writingFile;          // the output it is writing, when it told one
    int writingPercent = 0;       // how much of that
    int32_t first = 1, last = 0;  // its range, once the job has opened the video
    QString missing, damaged;     // the frames it went over, as ranges
    int lost = -1;
    int64_t notFound = -1;   // points found nothing for, over its data sets
    int64_t notFoundOf = -1; // points searched for, over the same data sets
    bool nothingFound = false;  // a data set of it in which no point was found
    QStringList sync;  // the cells of its fit, when it told one
    QString camera;    // its camera line, when it told one
    // A clip of a recording group: where the command answers it (-1 none), and its onsets
    // once it told them; it then waits for its group, holding no slot of --jobs.
    int answers = -1;
    QString flashes;
    bool waiting = false;
    std::optional<BatchResume::FileMark> video;  // the video its outputs were made from
    std::vector<BatchResume::FileMark> written;  // its outputs as it wrote them (path, size, SHA-256)
    QElapsedTimer started, told;  // since the job began, and since its last line in a log
};

// Starts the video's job with its share of threads; false with errno when it cannot be.
bool startJob(const Planned& p, int threads, Running* r);
// Reads what the job wrote; false at its end.
bool readJob(Running& r);

} // namespace BatchCommand
