#pragma once
// What `tolvane track` checks before any video is tracked: the outputs' names, folders and
// disks, and the videos' headers; and the folder made once nothing refuses the batch.
#include "batch/batch_videos.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace BatchCommand {

// The output of a video: DIR/NAME.EXT, NAME the video's file name without its extension.
QString outputPath(const QString& outDir, const QString& video, const QString& extension);

// Two videos whose outputs would be the same file (names compared without regard to
// case, as some disks do): the first such pair, named, or empty.
QString collidingOutputs(const QStringList& videos, const QString& extension);
// The same for outputs of any names: owners[i] writes names[i].
QString collidingNames(const QStringList& owners, const QStringList& names);

// Why the outputs cannot be written as they stand, checked before any video is tracked
// and before the folder is made (the command makes it once nothing refuses the batch): a
// part of the folder's path is not a folder, the folder (or the nearest one above it
// that exists) or that of an output elsewhere cannot be written, an output name is taken
// by a folder, a pipe, a device or a link, is longer than its file system takes, or an
// output is one of the inputs or a link to one (through links, also those of the folder
// itself). Empty when they can.
QString whyOutputsRefused(const QString& outDir, const QStringList& outputs, const QStringList& inputs);

// The output the summary would replace, as FileCheck::sameFile tells it, or empty.
QString outputTheSummaryReplaces(const QString& summaryPath, const QStringList& outputs);

// What a video's header tells before it is tracked: the frames it claims, within what the
// file's size can hold; -1 with why when it cannot be opened.
struct Header {
    int64_t claimed = -1;
    int64_t frames = -1;
    QString why;
    QString creationTime;   // the container's creation_time tag; empty for none
    int64_t pixels = 0;     // a picture's width by height; 0 when the header does not tell
};
// The header of each video of the batch, by its path.
QHash<QString, Header> readHeaders(const Batch& b);

// Why the outputs may not fit on their disks: each video's outputs counted at their
// largest over the frames its range and its header tell, the summary at a row a video.
// A refusal names the video whose estimate is the largest.
QString whyNoRoom(const Batch& b, bool table, const QHash<QString, Header>& headers);

// Makes the folder and those above it that are missing; empty, or why not.
QString makeFolder(const QString& path);

} // namespace BatchCommand
