#pragma once
// `tolvane track`: a saved set-up tracked on many videos without a window. The command
// checks its line and the set-up, then runs each video as a job of its own (batch_job.h),
// a copy of this process, up to --jobs at once, and reports on standard error.
#include "app/batch_results.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace BatchCommand {

// Whether the program was started as the command or as one of its jobs, rather than as
// the desktop program.
bool handles(int argc, char** argv);
// Runs what handles() saw; the process's exit status.
int main(int argc, char** argv);

// The usage, as `tolvane track --help` prints it.
QString usage();

struct Options {
    bool help = false;
    QString setup;
    QStringList videos;
    QString out = QStringLiteral(".");
    int32_t start = 1;
    int32_t stop = 0;  // 0: each video's last frame
    int jobs = 0;      // 0: the number of cores this process may use
    BatchResults::Options results;  // --table, --sync-events, --sync-column
};

// The command's arguments (after "track"); nullopt with *error for a bad line.
std::optional<Options> parse(const QStringList& args, QString* error);

// The output of a video: DIR/NAME.EXT, NAME the video's file name without its extension.
QString outputPath(const QString& outDir, const QString& video, const QString& extension);

// Two videos whose outputs would be the same file (names compared without regard to
// case, as some disks do): the first such pair, named, or empty.
QString collidingOutputs(const QStringList& videos, const QString& extension);

} // namespace BatchCommand
