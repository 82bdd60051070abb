#pragma once
// Frames the camera took that never reached the file. A capture program that drops a frame
// before encoding leaves no trace in the video: the frames after the drop are numbered and
// timed as if nothing was lost. The camera's own record a frame (a frame counter and/or a
// timestamp, written beside the video: a Miniscope timeStamps.csv, chunk data exported by
// Bonsai or Spinnaker, any CSV) or the camera's exposure pulses on a channel of the
// recording tell where frames went missing and when each kept frame was taken. The record
// is read by the recordings' readers (encodings, separators, decimal commas, header rows).
#include "analysis/recording_events.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace CameraRecord {

struct Columns {
    // The columns by their header names (case ignored; "Column 2" in a file without a
    // header). Empty: found by name (a frame counter: "frame", "counter", "frameid"...; a
    // timestamp: "time", "stamp"...), none when no name fits.
    QString counterColumn;
    QString timeColumn;
    // The timestamp's unit. Auto: from its header ("(ms)", "_ns", "usec"...); a header that
    // does not tell refuses the record rather than guess.
    enum class Unit { Auto, Seconds, Milliseconds, Microseconds, Nanoseconds, Ticks } unit = Unit::Auto;
    double ticksPerSecond = 0;   // for Ticks
};

// The unit a column's header names: "(ms)", "time_ns", "Timestamp [us]"... Auto when none.
Columns::Unit UnitOfHeader(const QString& header);
// "s", "ms", "us", "ns", "ticks"; nullopt for another word.
std::optional<Columns::Unit> UnitNamed(const QString& word);

// A record read and checked: counters and timestamps unwrapped (a counter or a tick clock
// that overflows its register starts again from 0), in the file's row order.
struct Record {
    QString path, fileName;
    qint64 size = 0;
    QString sha256;
    QString counterColumn, timeColumn;   // empty: the record has none
    QString unit;                        // of the timestamps: "ms", "ns", "ticks at 125000000 Hz"
    std::vector<int64_t> counter;        // one per row, or empty
    std::vector<double> times;           // seconds on the camera's clock from the first row, or empty
    double clockStart = 0;               // the clock's first reading, seconds
    int counterWraps = 0, timeWraps = 0;
};

// Reads and checks the record (a counter that repeats or steps back, a timestamp that
// does, a cell without a number, no usable column). nullptr with *problem naming the file.
std::shared_ptr<const Record> Load(const QString& path, const Columns& wanted, QString* problem);
std::shared_ptr<const Record> Parse(const QByteArray& bytes, const Columns& wanted, QString* problem);

// The record a video has beside it when named after it: NAME.camera.csv, NAME_timestamps.csv,
// NAME.timestamps.csv, NAME.csv (in that order), or a Miniscope folder's timeStamps.csv
// beside the video. Empty when none.
QString FindBeside(const QString& videoPath);

// When a share of frames lost is told as "warn" and as "fail", as fractions of the
// frames the camera took over the record's span (lost / expected).
struct Thresholds {
    double warn = 0;        // above this: warn (any lost frame)
    double fail = 0.001;    // at or above this: fail (0.1 %)
};

enum class Verdict { Pass, Warn, Fail };
QString verdictText(Verdict v);   // "pass", "warn", "fail"

// A run of frames the camera took that are not in the file: after the file's frame
// `afterFrame` (1-based), `count` frames, the camera's frames `firstCameraFrame` on.
struct LostRun {
    int32_t afterFrame = 0;
    int64_t firstCameraFrame = 0;
    int64_t count = 0;
    double from = 0, to = 0;   // times (as frameTimes) of the kept frames either side
};

// The record (or pulses) matched against the file's frames.
struct Match {
    QString source;               // "camera record X.csv", "strobe pulses of \"cam\" in Y.csv"
    QString sourceFile, sourceSha256;
    qint64 sourceSize = -1;
    int64_t framesExpected = 0;   // frames the camera took from the file's first to its last
    int32_t framesInFile = 0;
    int64_t framesLost = 0;
    double shareLost = 0;
    std::vector<LostRun> lost;
    int64_t largestRun = 0;       // frames
    double largestGap = 0;        // seconds between two kept frames
    Verdict verdict = Verdict::Pass;
    Thresholds thresholds;
    // Why the record cannot place the file's frames (its rows and the file's frames are
    // not one to one); empty when it can. Such a match fails and maps nothing.
    QString problem;
    QStringList notes;            // disagreements worth telling
    // One per frame of the file when mapped: the frame's camera frame (1 = the record's
    // first), and its time in seconds on the camera's (or recording's) clock from the file's
    // first frame on; NaN where the source gives no time.
    std::vector<int64_t> cameraFrame;
    std::vector<double> frameTimes;
    bool timed = false;           // frameTimes come from the camera's clock
    bool recordingClock = false;  // ... which is the recording's (strobe pulses)
    double clockStart = 0;        // the clock's reading at the file's first frame

    bool mapped() const { return problem.isEmpty() && !cameraFrame.empty(); }
    // The camera frames lost after the file's frame f (0 when none).
    const LostRun* runAfter(int32_t f) const;
};

// The record against a file of `frames` frames whose frame interval is `frameInterval`
// (the video's declared one): counter steps name lost frames; without a counter, timestamp
// gaps of whole camera intervals do. Times come from the timestamps, else from the counter
// at the file's interval.
Match MatchRecord(const Record& record, int32_t frames, double frameInterval, const Thresholds& thresholds = {});

// Exposure pulses (one per frame the camera took, on the recording's clock) against the
// file's frames. With as many pulses as frames each frame takes its pulse's time; with more,
// a record (when given) places the lost frames, else their count is told without places.
Match MatchPulses(const RecordingSync::Events& pulses, int32_t frames, double frameInterval,
                  const Thresholds& thresholds = {}, const Record* record = nullptr);

// The times of the file's frames first..last (1-based) from the match, in place of the
// file's own (`times` one per frame of that range); false, times unchanged, when the match
// places no frames.
bool RetimeFrames(const Match& m, int32_t first, int32_t last, std::vector<double>& times);

// "lost 3 frames in 2 runs (0.12 %): after frame 120 (2), after frame 400 (1); largest gap
// 100 ms: fail", for the message line, notes and Check Video.
QString Describe(const Match& m);

// The columns a batch summary gives (camera_source, frames_expected, frames_in_file,
// frames_lost, lost_share_percent, largest_gap_s, camera_verdict) and a match's cells.
QStringList SummaryColumns();
QStringList SummaryCells(const Match* m);

} // namespace CameraRecord
