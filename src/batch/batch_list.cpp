// The list of jobs of `tolvane track --list`, read as CSV.
#include "batch/batch_list.h"

#include "batch/batch_options.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>
#include <iterator>

namespace BatchCommand {

namespace {

// The fields of a CSV record (RFC 4180: quotes around a field, "" within one) from
// `at` on; `at` moves past the record's end. False for a quote left open.
bool csvRecord(const QByteArray& bytes, qsizetype& at, QStringList* fields)
{
    fields->clear();
    QByteArray field;
    bool quoted = false, wasQuoted = false;
    while (at < bytes.size()) {
        const char c = bytes[at++];
        if (quoted) {
            if (c == '"' && at < bytes.size() && bytes[at] == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            *fields << QString::fromUtf8(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            field += c;
        }
    }
    if (quoted)
        return false;
    *fields << QString::fromUtf8(field);
    return true;
}

// The columns a list may name; video and setup it must.
enum Column { Video, Setup, Start, Stop, SyncEvents, SyncColumn, SyncStart, CameraRecordColumn, RecordingGroup,
              Columns };
constexpr const char* kNames[Columns] = {"video", "setup", "start", "stop", "sync_events", "sync_column",
                                         "sync_start", "camera_record", "recording_group"};
// Each column's field in a row, -1 where the header does not name it.
using Places = std::array<int, Columns>;

// The places of the columns the header row `f` names; false where it names one twice or
// one unknown, or lacks the video or the set-up.
bool readHeader(const QStringList& f, Places* where)
{
    where->fill(-1);
    bool known = true;
    for (int k = 0; k < f.size() && known; ++k) {
        const QString name = f[k].trimmed().toLower();
        const auto it = std::find_if(std::begin(kNames), std::end(kNames),
                                     [&](const char* n) { return name == QLatin1String(n); });
        known = it != std::end(kNames) && (*where)[it - std::begin(kNames)] < 0;
        if (known)
            (*where)[it - std::begin(kNames)] = k;
    }
    return known && (*where)[Video] >= 0 && (*where)[Setup] >= 0;
}

// The job of the row `f` on line `line`, its paths taken from the list's folder and its
// empty cells from the line's options; nullopt with *error saying what is wrong.
std::optional<Entry> entryOf(const QStringList& f, const Places& where, int line, const QString& listFolder,
                             int32_t start, int32_t stop, QString* error)
{
    const auto cell = [&](Column c) { return where[c] < 0 ? QString() : f[where[c]]; };
    Entry e;
    e.start = start;
    e.stop = stop;
    const auto path = [&](const QString& p) {
        return QFileInfo(p).isAbsolute() || listFolder.isEmpty() ? p : QDir(listFolder).filePath(p);
    };
    if (cell(Video).isEmpty() || cell(Setup).isEmpty()) {
        *error = QStringLiteral("line %1: a video and a set-up are needed").arg(line);
        return std::nullopt;
    }
    e.video = path(cell(Video));
    e.setup = path(cell(Setup));
    if (!cell(Start).trimmed().isEmpty() && !positive(cell(Start), &e.start)) {
        *error = QStringLiteral("line %1: the start needs a whole number from 1 up, not \"%2\"").arg(line).arg(cell(Start));
        return std::nullopt;
    }
    if (!cell(Stop).trimmed().isEmpty() && !positive(cell(Stop), &e.stop)) {
        *error = QStringLiteral("line %1: the stop needs a whole number from 1 up, not \"%2\"").arg(line).arg(cell(Stop));
        return std::nullopt;
    }
    if (e.stop > 0 && e.stop < e.start) {
        *error = QStringLiteral("line %1: the stop %2 lies before the start %3").arg(line).arg(e.stop).arg(e.start);
        return std::nullopt;
    }
    if (!cell(SyncEvents).isEmpty())
        e.syncEvents = path(cell(SyncEvents));
    if (!cell(CameraRecordColumn).trimmed().isEmpty())
        e.cameraRecord = path(cell(CameraRecordColumn).trimmed());
    e.syncColumn = cell(SyncColumn).trimmed();
    e.recordingGroup = cell(RecordingGroup).trimmed();
    if (const QString t = cell(SyncStart).trimmed(); !t.isEmpty()) {
        e.syncStart = decimal(t);
        if (!e.syncStart) {
            *error = QStringLiteral("line %1: the sync start needs a number of seconds (with \".\" for decimals), "
                                    "not \"%2\"")
                         .arg(line)
                         .arg(t);
            return std::nullopt;
        }
    }
    return e;
}

} // namespace

std::optional<std::vector<Entry>> parseList(const QByteArray& bytes, const QString& listFolder, int32_t start,
                                            int32_t stop, QString* error, const std::function<bool(const Entry&)>& onRow)
{
    std::vector<Entry> entries;
    qsizetype at = 0;
    int line = 0;
    QStringList f;
    int columns = 0;
    Places where{};
    // A byte-order mark some spreadsheets write first.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        at = 3;
    while (at < bytes.size()) {
        ++line;
        if (!csvRecord(bytes, at, &f)) {
            *error = QStringLiteral("line %1: a quote is not closed").arg(line);
            return std::nullopt;
        }
        if (f.size() == 1 && f[0].trimmed().isEmpty())
            continue;
        if (columns == 0) {
            if (!readHeader(f, &where)) {
                *error = QStringLiteral("line %1: the first row must name the columns \"video,setup\" or "
                                        "\"video,setup,start,stop\" (and may name sync_events, sync_column, "
                                        "sync_start, camera_record and recording_group), each once")
                             .arg(line);
                return std::nullopt;
            }
            columns = int(f.size());
            continue;
        }
        if (f.size() != columns) {
            *error = QStringLiteral("line %1: %2 fields where the header names %3").arg(line).arg(f.size()).arg(columns);
            return std::nullopt;
        }
        std::optional<Entry> e = entryOf(f, where, line, listFolder, start, stop, error);
        if (!e || (onRow && !onRow(*e)))
            return std::nullopt;
        entries.push_back(std::move(*e));
    }
    if (columns == 0) {
        *error = QStringLiteral("the list is empty");
        return std::nullopt;
    }
    if (entries.empty()) {
        *error = QStringLiteral("the list names no video");
        return std::nullopt;
    }
    return entries;
}

} // namespace BatchCommand
