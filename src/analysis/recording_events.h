#pragma once
// The recording's events, read from the text exports labs have: a column of event times
// (Spike2, Open Ephys, a plain list), or a continuous TTL or analog channel (LabChart,
// BIOPAC, a CSV of samples) whose edges become the events. Files are streamed, so
// exports of several GB go in with bounded memory; numbers are read in any locale (a
// decimal comma beside ';' or tab separators), in UTF-8 with or without its mark or UTF-16
// with its mark, with CR, LF or CRLF lines.
#include <QString>
#include <QStringList>

class QIODevice;

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace RecordingSync {

struct EventsSpec {
    // The column by its header name (case ignored), or by its position as "#N" (#1 the
    // first), which is what tells apart two columns of one name; empty: a file of one time
    // a line.
    QString column;
    // What the column holds: times of events, or a channel sampled over time whose
    // edges are the events. Auto: times when its values only grow, else a channel.
    enum class Kind { Auto, Times, Channel } kind = Kind::Auto;
    // Of a times column: its unit. Auto: from the header ("ms", "msec" in it: ms).
    enum class Unit { Auto, Seconds, Milliseconds, Samples } unit = Unit::Auto;
    // Samples a second, for a column of sample numbers (a column of times given a rate is
    // taken to count samples) or a channel without a time column when the file does not
    // tell its sampling interval; 0 untold: a column named as sample numbers then takes
    // the rate its file's header tells ("Sample rate: 30000 Hz").
    double sampleRate = 0;
    // Of a channel: the edge taken, the level it crosses (default: the midpoint of the
    // channel's low and high levels) and the shortest pulse counted, seconds.
    bool risingEdge = true;
    std::optional<double> threshold;
    double minPulse = 0;
    // Of a file of several blocks (a LabChart export of a recording restarted, each block
    // timed from its own start): the block read, 1 the first; 0 the whole file, which is
    // refused when its blocks' times start again.
    int block = 0;
    // Of a column of times: the rows kept, by a condition on another column ("state==1",
    // "channel == 3"; ==, !=, <, <=, >, >= and a number), for a list that holds both edges
    // or several lines. Empty: every row.
    QString filter;
};

// Events read and checked once: immutable, so any number of fits (the jobs of a batch)
// can share them.
struct Events {
    std::vector<double> times;   // seconds, in order
    QString path;
    QString fileName;            // bare name
    qint64 size = 0;             // bytes
    QString sha256;              // hex
    QString column;
    QString how;                 // "times of column X", "rising edges of X at 1000 Hz"
    bool edges = false;          // the edges of a channel, not a column of times
    // Of a channel's edges: seconds between its samples, within which each edge is known.
    double sampleInterval = 0;
    // What the reading found that the user should know: lines skipped for holding no
    // number (how many, the first), blocks read as one, a header's interval that the time
    // column contradicts.
    QStringList notes;
};

// Reads the events of `path` as `how` says. nullptr with *problem naming the file and
// the reason (not a file, an encoding not read, no such column, times going backwards, a
// channel without pulses...). `progress` is told the fraction read; returning false
// cancels (problem "cancelled").
std::shared_ptr<const Events> LoadEvents(const QString& path, const EventsSpec& how, QString* problem,
                                         const std::function<bool(double)>& progress = {});

// The same from a device open for reading that seeks back to its start (a channel is read
// twice: its levels, then its edges); the events name no file.
std::shared_ptr<const Events> ReadEvents(QIODevice& device, const EventsSpec& how, QString* problem,
                                         const std::function<bool(double)>& progress = {});

// What a file holds, from its head: for a column chooser.
struct EventsColumn {
    QString name;
    enum class Kind { Times, TimeAxis, Channel, Other } kind = Kind::Other;
    QStringList preview;         // its first values as the file has them
    bool twoLevels = false;      // a channel whose values sit at two levels (a TTL)
    double step = 0;             // of a column whose values grow: the usual step between them
};

struct EventsFileInfo {
    std::vector<EventsColumn> columns;   // empty: one time a line
    int preselected = -1;                // the column that looks like times, or a TTL channel
    double sampleInterval = 0;           // seconds, from the header or the time column; 0 untold
    QString encoding;                    // "UTF-8", "UTF-16"
    bool decimalComma = false;
    QStringList notes;                   // as Events::notes, of the head
};

std::optional<EventsFileInfo> InspectEvents(const QString& path, QString* problem);

// The same readers on bytes in memory (tests and small files).
std::shared_ptr<const Events> ParseEvents(const QByteArray& bytes, const EventsSpec& how, QString* problem);
std::optional<EventsFileInfo> InspectEventsText(const QByteArray& bytes, QString* problem);


// The values of named columns row by row, as a camera writes a record a frame (a frame
// counter, a timestamp): read by the same readers (encodings, separators, decimal commas,
// header rows), rows in the file's order, a cell that holds no number NaN. Rows that are
// not data (a header repeated, a comment) are passed over.
struct ColumnRows {
    QStringList names;                         // every column the file names
    std::vector<std::vector<double>> values;   // per column asked, one per data row
    // Per column asked, how many of its cells were ISO 8601 dates and times (read in
    // seconds since 1970-01-01 UTC) or times of day (in seconds since midnight).
    std::vector<int64_t> dated;
    std::vector<qint64> lines;                 // the file's line of each row
    qint64 size = 0;
    QString sha256;
};

// nullopt with *problem giving the reason (no such column, not text...).
std::optional<ColumnRows> ReadColumnRows(QIODevice& device, const QStringList& columns, QString* problem);

} // namespace RecordingSync
