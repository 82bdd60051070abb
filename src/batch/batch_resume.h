#pragma once
// What `--skip-existing` may keep. Beside a video's outputs the command writes a small
// record, DIR/NAME.done, once they are whole. It vouches for every output by its size and
// SHA-256, and names what made them: the video (size and SHA-256), the set-up's SHA-256,
// the range asked for, the program's version and every option that changes an output (the
// table, the waves, the events file's SHA-256 and the options of the sync); and how the
// video came out (ok, or damaged with the frames missing and damaged, or failed under
// --fail-on-damage), with what the summary says of it. A later batch keeps the outputs
// only when all of that still holds; otherwise the video is tracked again and the summary
// says why. A record that does not read whole, every value of its kind and in range,
// keeps nothing.
#include "batch/batch_results.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace BatchResume {

// A file as the record vouches for it. `file`: an output's bare name (outputs lie beside
// the record), the video's path as the batch named it.
struct FileMark {
    QString file;
    qint64 size = -1;
    QString sha256;  // hex, lower case

    bool operator==(const FileMark&) const = default;
};

// What made the outputs, known before the video is opened.
struct Stamp {
    QString setupSha256;  // hex
    int32_t start = 0;    // as asked: 0 for the set-up's or 1
    int32_t stop = 0;     // 0 for the set-up's or the video's last
    QString version;
    QJsonObject options;  // optionsOf(): every option that changes an output

    bool operator==(const Stamp&) const = default;
};

// The options of a video's results that change its outputs, as the record names them.
QJsonObject optionsOf(const BatchResults::Options& results);

// How the video came out, and what the summary said of it.
struct Outcome {
    enum class Kind { Ok, Damaged, Failed };
    Kind kind = Kind::Ok;
    int64_t frames = 0;
    QString missing;  // frame ranges, "21-23 31"
    QString damaged;
    int lostItems = -1;    // -1: not a dot run
    QStringList sync;      // the cells of the fit, none when no sync
    QString message;       // the summary's message of the video (a checksum that failed)
    int64_t notFound = -1; // points the searches found nothing for; -1: not told
};

struct Record {
    Stamp stamp;
    FileMark video;
    std::vector<FileMark> outputs;
    Outcome outcome;
};

// DIR/NAME.done, NAME the video's file name without its extension.
QString recordPath(const QString& outDir, const QString& video);

// The record's text (JSON).
QByteArray record(const Record& r);
// The record the bytes hold: nullopt unless every field is there, of its kind and in
// range, and no other field is.
std::optional<Record> readRecord(const QByteArray& bytes);

// Writes the record of outputs just made: `r` with its stamp, video and outcome, and each
// of `outputs` (their paths, beside the record) as it is on the disk now. `written`: marks
// of outputs taken as their job wrote them (file = the path it saved at); an output among
// them whose file has that size still is not read again. False with *why when an output
// cannot be read or the record cannot be written.
bool writeRecord(const QString& path, Record r, const QStringList& outputs, QString* why,
                 const std::vector<FileMark>& written = {});

// Adds `outputs` (beside the record, written after it: a report's page and figures) to the
// record at path, each as it is on the disk now. False with *why when the record does not
// read whole or an output cannot be read; the record is then left as it was.
bool addToRecord(const QString& path, const QStringList& outputs, QString* why);

// The size and SHA-256 of the file at path, read once; nullopt with *why when it cannot
// be read. `file` is set to the path as given. `between`, when given, is called between
// the pieces read (where a job takes a stop).
std::optional<FileMark> markOf(const QString& path, QString* why, const std::function<void()>& between = {});

// Why the outputs at hand are not kept for `wanted`, written as `outputs` (their paths,
// beside the record) from `video`: no record beside them, one that does not read whole,
// one made with another set-up, range, version or options, an output that is not the one
// recorded, or another video. Empty when they are kept, and then *kept is the record. The
// checks go from the cheapest on: the video is read (to hash it) only when all else holds.
QString whyTrackAgain(const QString& recordPath, const Stamp& wanted, const QStringList& outputs,
                      const QString& video, Record* kept);

// The SHA-256 of the file at path, in hex; empty with *why when it cannot be read.
QString sha256Of(const QString& path, QString* why);

} // namespace BatchResume
