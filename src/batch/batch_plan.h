#pragma once
// What a batch will write, as far as it is known before any video is opened for real:
// each video's range from the line, the set-up and the video's header, the most bytes its
// outputs can take (for the free-space check), and the plan as `--dry-run` prints it.
#include "batch/batch_setup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace BatchPlan {

// The first frame of a video's run: the line's, else a set-up file's, else 1.
int32_t firstFrame(int32_t start, const BatchSetup::Setup& setup);
// The last frame asked for: the line's, else a set-up file's; 0 for the video's last.
int32_t lastFrameAsked(int32_t stop, const BatchSetup::Setup& setup);

// The frames of a video's run: first..last asked, within the `headerFrames` its header
// claims (0: it tells none). 0 when nothing tells where the run ends.
int64_t framesPlanned(int32_t start, int32_t stop, const BatchSetup::Setup& setup, int64_t headerFrames);

// The most bytes a video's outputs take over `frames` frames: each kind's data file and,
// with `table`, its table and JSON, every value counted at its widest; with `camera` (a
// camera record or strobe pulses), its column and a row for each of `lostFrames`.
qint64 outputBytes(const BatchSetup::Setup& setup, int64_t frames, bool table, bool camera = false,
                   int64_t lostFrames = 0);

// The frames a camera's record tells lost beyond the `frames` the file holds: from its
// counter's span, else from its timestamps' span at their median step, else the pulses
// beyond the frames. An estimate for the room a table needs, not a count to report.
int64_t lostFramesTold(const std::vector<int64_t>& counter, const std::vector<double>& times, int64_t pulses,
                       int64_t frames);

// The frames a video can hold at most by its file's size: a frame takes at least a byte
// of it. A header's count is only a claim, and one far beyond that (a broken or hostile
// header claiming 10^9 frames of a file of 50 kB) is taken as that bound.
int64_t framesBound(int64_t headerFrames, qint64 fileBytes);

// The last frame a run will go to: the one asked for, within the `frames` the video
// holds (0: not known); 0 when nothing tells.
int32_t lastFrameUsed(int32_t stop, const BatchSetup::Setup& setup, int64_t frames);

// A row of the plan: a video, its set-up, its range (stop 0: the video's last frame) and
// every file its job writes; with --skip-existing, what a batch would do with the outputs
// at hand.
struct Row {
    QString video;
    QString setup;
    int32_t start = 1;
    int32_t stop = 0;
    QStringList outputs;
    QString resume;
};
// The plan as CSV (RFC 4180): video,setup,start,stop,outputs, the outputs' paths as
// nameList() joins them, an empty stop for the video's last frame; then `resume` when
// `resumeColumn`.
QByteArray planCsv(const std::vector<Row>& rows, bool resumeColumn = false);

// A field of CSV (RFC 4180): in quotes, its quotes doubled, when it holds a comma, a quote
// or a line break.
QByteArray csvCell(const QString& text);
// Names joined by ';' into one field, each name that holds a ';' or a quote in quotes (its
// quotes doubled), as CSV quotes a field: any name, however odd, is read back whole by
// splitting the field as CSV with ';' for a comma.
QString nameList(const QStringList& names);

} // namespace BatchPlan
