#include "datafiles/trackedfile.h"

#include "datafiles/trackedfile_parts.h"
#include "analysis/bezier.h"
#include "analysis/border_traces.h"
#include "analysis/marker.h"

#include "datafiles/datatext.h"
#include "datafiles/longwork.h"
#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/calibration.h"
#include "state/init.h"
#include "state/refined.h"
#include "state/zoomrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

namespace DataFiles {

using namespace TrackedText;

namespace {

QString readFailure(const QString& path, Kind kind, const QString& problem)
{
    return QStringLiteral("The file \"%1\" could not be read as a %2: %3. Nothing was changed.")
        .arg(QFileInfo(path).fileName(), kindName(kind), problem);
}

// A field as it may be quoted in a message: short and on one line.
QString quoted(QByteArrayView f)
{
    QString s = lineSafe(decodeText(f.first(std::min<qsizetype>(f.size(), 24))));
    if (f.size() > 24)
        s += QStringLiteral("...");
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Reads the lines of one file in order, and words every problem with its line.
class Parser {
public:
    explicit Parser(QByteArrayView bytes) : m_lines(bytes) {}

    QString problem;

    bool line(QByteArrayView* out, const QString& what)
    {
        if (m_lines.next(out))
            return true;
        problem = QStringLiteral("it ends early: line %1 (%2) is missing").arg(m_lines.lineNumber() + 1).arg(what);
        return false;
    }
    bool skipLines(int n, const QString& what)
    {
        QByteArrayView l;
        for (int i = 0; i < n; ++i)
            if (!line(&l, what))
                return false;
        return true;
    }
    bool integer(QByteArrayView f, int32_t* out)
    {
        if (parseInt(f, out))
            return true;
        double d = 0;
        if (f.trimmed().isEmpty())
            problem = QStringLiteral("line %1 holds no number where one belongs").arg(m_lines.lineNumber());
        else if (parseDouble(f, &d))
            problem = QStringLiteral("line %1 holds %2 where a whole number belongs").arg(m_lines.lineNumber()).arg(quoted(f));
        else
            problem = QStringLiteral("line %1 holds %2 where a number belongs").arg(m_lines.lineNumber()).arg(quoted(f));
        return false;
    }
    bool real(QByteArrayView f, double* out)
    {
        if (parseDouble(f, out))
            return true;
        if (f.trimmed().isEmpty())
            problem = QStringLiteral("line %1 holds no number where one belongs").arg(m_lines.lineNumber());
        else
            problem = QStringLiteral("line %1 holds %2 where a number belongs").arg(m_lines.lineNumber()).arg(quoted(f));
        return false;
    }
    bool next(FieldCursor& c, QByteArrayView* f)
    {
        if (c.next(f))
            return true;
        problem = QStringLiteral("line %1 has too few fields").arg(m_lines.lineNumber());
        return false;
    }
    // Field 2 of a "key TAB value" line as a number.
    bool valueInt(QByteArrayView l, int32_t* out)
    {
        QByteArrayView f;
        if (!field(l, 2, &f)) {
            problem = QStringLiteral("line %1 holds no value").arg(m_lines.lineNumber());
            return false;
        }
        return integer(f, out);
    }
    bool valueReal(QByteArrayView l, double* out)
    {
        QByteArrayView f;
        if (!field(l, 2, &f)) {
            problem = QStringLiteral("line %1 holds no value").arg(m_lines.lineNumber());
            return false;
        }
        return real(f, out);
    }

private:
    LineReader m_lines;
};

// The line (from 1) and key of the header line that holds `key` in a file of the kind.
std::pair<int, const char*> headerLineOf(Kind kind, const Target& key)
{
    const std::vector<HeaderLine>& lines = headerLines(kind);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].target == key)
            return {int(i) + 1, lines[i].key};
    return {0, ""};
}

// The header's lines into `d`, its counts and range checked before anything below uses
// them. Each stage below reads on from where the one before it stopped, and words a
// failure in p.problem.
bool readHeader(Parser& p, Kind kind, TrackedData& d)
{
    QByteArrayView l;
    for (const HeaderLine& h : headerLines(kind)) {
        if (!p.line(&l, QStringLiteral("the header line \"%1\"").arg(QLatin1String(h.key))))
            return false;
        if (auto t = std::get_if<int32_t TD::*>(&h.target)) {
            if (!p.valueInt(l, &(d.**t)))
                return false;
        } else if (auto t = std::get_if<double TD::*>(&h.target)) {
            if (!p.valueReal(l, &(d.**t)))
                return false;
        } else {
            QByteArrayView f;
            if (!field(l, 2, &f))
                f = {};
            if (auto t = std::get_if<QString TD::*>(&h.target))
                d.**t = decodeText(f);
            else if (auto t = std::get_if<bool TD::*>(&h.target))
                d.**t = parseBool(f);
        }
    }
    if (const std::optional<HeaderProblem> bad = headerProblem(d)) {
        const auto [line, key] = headerLineOf(kind, bad->key);
        p.problem = line > 0 ? QStringLiteral("line %1 (%2): %3").arg(line).arg(QLatin1String(key), bad->text) : bad->text;
        return false;
    }
    return true;
}

// The ten reserved lines; the second may keep the marker's threshold.
bool readReserved(Parser& p, TrackedData& d)
{
    QByteArrayView l;
    for (int i = 0; i < 10; ++i) {
        if (!p.line(&l, QStringLiteral("a reserved line")))
            return false;
        if (i == 1 && isThresholdLine(l)) {
            if (!p.valueInt(l, &d.ledThreshold))
                return false;
            if (d.ledThreshold < 0 || d.ledThreshold > 255) {
                p.problem = QStringLiteral("its marker threshold %1 is not within 0..255").arg(d.ledThreshold);
                return false;
            }
        }
    }
    return true;
}

// An areas file's table of the areas' sizes.
bool readAreaSizes(Parser& p, TrackedData& d)
{
    if (!p.skipLines(1, QStringLiteral("the title of the area table")))
        return false;
    QByteArrayView l;
    for (int32_t i = 1; i <= d.itemCount; ++i) {
        if (!p.line(&l, QStringLiteral("the size of area %1").arg(i)))
            return false;
        FieldCursor c(l);
        QByteArrayView f;
        std::array<int32_t, 2> size{};
        if (!p.next(c, &f) || !p.next(c, &f) || !p.integer(f, &size[0]) || !p.next(c, &f)
            || !p.integer(f, &size[1]))
            return false;
        d.areaSizes.push_back(size);
    }
    return true;
}

// The LED block, where the marker was counted, and the column titles after it.
bool readLedBlock(Parser& p, Kind kind, TrackedData& d)
{
    QByteArrayView l;
    if (kind == Kind::Sync) {
        // A sync file has no "SyncData" line: its LED block shows by its first key.
        if (!p.line(&l, QStringLiteral("the column titles")))
            return false;
        if (l.startsWith("led x1\t")) {
            d.syncData = true;
            int32_t* led[4] = {&d.led.x1, &d.led.y1, &d.led.x2, &d.led.y2};
            for (int i = 0; i < 4; ++i)
                if ((i > 0 && !p.line(&l, QStringLiteral("the LED block"))) || !p.valueInt(l, led[i]))
                    return false;
            if (!p.skipLines(1, QStringLiteral("the column titles")))
                return false;
        }
        return true;
    }
    if (d.syncData) {
        int32_t* led[4] = {&d.led.x1, &d.led.y1, &d.led.x2, &d.led.y2};
        for (int32_t* v : led)
            if (!p.line(&l, QStringLiteral("the LED block")) || !p.valueInt(l, v))
                return false;
    }
    return p.skipLines(1, QStringLiteral("the column titles"));
}

// The rows of `frames` frames: each row's marker count and values. `fileBytes` bounds what
// is reserved; `state`, where given, is told the progress and may stop the reading.
bool readFrameRows(Parser& p, Kind kind, TrackedData& d, int32_t frames, qsizetype fileBytes, WorkState* state)
{
    const int32_t perFrame = d.valuesPerFrame();
    // A value takes at least two bytes ("0" and its TAB): never reserve more than the
    // file can hold, whatever its header claims.
    const qsizetype bound = fileBytes / 2 + 1;
    d.syncCounts.reserve(std::min<qsizetype>(frames, bound));
    d.values.reserve(std::min<qsizetype>(qsizetype(frames) * perFrame, bound));
    QByteArrayView l;
    for (int32_t r = 0; r < frames; ++r) {
        if (state && (r & 63) == 0) {
            if (state->stop.load(std::memory_order_relaxed)) {
                p.problem = QStringLiteral("it was stopped");
                return false;
            }
            state->done.store(double(r) / frames, std::memory_order_relaxed);
        }
        if (!p.line(&l, QStringLiteral("the row of frame %1").arg(d.startTrackNr + r)))
            return false;
        FieldCursor c(l);
        QByteArrayView f;
        // Field 1, the frame number, is not used: a row belongs to its frame by position.
        if (!p.next(c, &f))
            return false;
        int32_t count = 0;
        if (d.syncData || kind == Kind::Sync) {
            if (!p.next(c, &f) || !p.integer(f, &count))
                return false;
        } else if (perFrame > 0 && !p.next(c, &f)) {
            return false;
        }
        d.syncCounts.push_back(count);
        for (int32_t k = 0; k < perFrame; ++k) {
            int32_t v = 0;
            if (!p.next(c, &f) || !p.integer(f, &v))
                return false;
            d.values.push_back(v);
        }
    }
    return true;
}

// The marks after the rows: their count, then a row of ten numbers each.
bool readMarks(Parser& p, Kind kind, TrackedData& d)
{
    QByteArrayView l;
    if (!p.skipLines(1, QStringLiteral("the title of the marks")))
        return false;
    if (!p.line(&l, QStringLiteral("the number of marks")))
        return false;
    {
        QByteArrayView f;
        field(l, 1, &f);
        if (!p.integer(f, &d.markCount))
            return false;
    }
    if (QString bad = checkMarkCount(kind, d.markCount); !bad.isEmpty()) {
        p.problem = bad;
        return false;
    }
    if (d.markCount > 0 && !p.skipLines(1, QStringLiteral("the titles of the marks")))
        return false;
    for (int32_t m = 1; m <= d.markCount; ++m) {
        if (!p.line(&l, QStringLiteral("mark %1").arg(m)))
            return false;
        FieldCursor c(l);
        std::array<double, 10> row{};
        for (double& v : row) {
            QByteArrayView f;
            if (!p.next(c, &f) || !p.real(f, &v))
                return false;
        }
        d.marks.push_back(row);
    }
    return true;
}

std::optional<TrackedData> parseRows(QByteArrayView bytes, Kind kind, QString* problem, WorkState* state,
                                     bool firstRowOnly)
{
    if (bytes.isEmpty()) {
        *problem = QStringLiteral("it is empty");
        return std::nullopt;
    }
    TrackedData d;
    d.kind = kind;
    Parser p(bytes);
    bool read = readHeader(p, kind, d) && readReserved(p, d) && (kind != Kind::Area || readAreaSizes(p, d))
        && readLedBlock(p, kind, d);
    if (read) {
        const int32_t frames = firstRowOnly ? std::min(d.frameCount(), 1) : d.frameCount();
        read = readFrameRows(p, kind, d, frames, bytes.size(), state) && (firstRowOnly || readMarks(p, kind, d));
    }
    if (!read) {
        *problem = p.problem;
        return std::nullopt;
    }
    return d;
}

} // namespace

std::optional<TrackedData> parse(QByteArrayView bytes, Kind kind, QString* problem, WorkState* state)
{
    return parseRows(bytes, kind, problem, state, false);
}

std::optional<TrackedData> parseHead(QByteArrayView bytes, Kind kind, QString* problem)
{
    return parseRows(bytes, kind, problem, nullptr, true);
}

std::optional<SyncHead> parseSyncHead(QByteArrayView bytes, QString* problem)
{
    // The header's 11 lines, the 10 reserved ones, then the LED block when the marker
    // was counted. Lines are taken one at a time: nothing after the block is looked at.
    constexpr int kHeaderLines = 11, kReservedLines = 10;
    Parser p(bytes);
    QByteArrayView l;
    auto notMarker = [&]() -> std::optional<SyncHead> {
        *problem = QStringLiteral("it is no marker file");
        return std::nullopt;
    };
    if (!p.line(&l, QString()) || !l.startsWith("SyncFileFormat\t"))
        return notMarker();
    SyncHead h;
    int32_t* sizes[3] = {&h.frameSizeX, &h.frameSizeY, &h.orientationDir};
    for (int i = 1; i < kHeaderLines + kReservedLines; ++i) {
        if (!p.line(&l, QString()))
            return notMarker();
        // The reserved block's second line, where the writer keeps the threshold.
        if (i == kHeaderLines + 1 && isThresholdLine(l)) {
            QByteArrayView f;
            int32_t t = -1;
            if (!field(l, 2, &f) || !parseInt(f, &t) || t < 0 || t > 255) {
                *problem = QStringLiteral("its marker threshold is no number within 0..255");
                return std::nullopt;
            }
            h.ledThreshold = t;
        }
        if (i >= 5 && i <= 7) {
            QByteArrayView f;
            if (!field(l, 2, &f) || !parseInt(f, sizes[i - 5])) {
                *problem = QStringLiteral("its frame size or orientation is no number");
                return std::nullopt;
            }
        }
    }
    if (!p.line(&l, QString()) || !l.startsWith("led x1\t")) {
        *problem = QStringLiteral("it holds no marker rectangle (it was saved before the marker was counted)");
        return std::nullopt;
    }
    Area led;
    int32_t* corners[4] = {&led.x1, &led.y1, &led.x2, &led.y2};
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && !p.line(&l, QString())) {
            *problem = QStringLiteral("it is cut short in its marker rectangle");
            return std::nullopt;
        }
        QByteArrayView f;
        if (!field(l, 2, &f) || !parseInt(f, corners[k])) {
            *problem = QStringLiteral("its marker rectangle is no set of numbers");
            return std::nullopt;
        }
    }
    h.led = led;
    return h;
}

std::optional<TrackedData> read(const QString& path, Kind kind, QString* message)
{
    const QString name = QFileInfo(path).fileName();
    std::optional<TrackedData> d;
    runLong(QStringLiteral("Reading \"%1\"").arg(name), [&](WorkState& state) {
        // The file is mapped, not read whole: its header says how large the program makes
        // a file of its frames and items, and a larger one is refused before its rows.
        QString why;
        FileCheck::FileView view;
        if (!view.open(path, FileCheck::kAnyDataFileBytes, QStringLiteral("data file"), &why)) {
            *message = unreadable(path, why);
            return;
        }
        QString problem;
        if (const std::optional<TrackedData> head = parseHead(view.bytes(), kind, &problem)) {
            if (const qint64 most = largestTextFile(*head); view.bytes().size() > most) {
                *message = unreadable(path, QStringLiteral("it is larger than %1, more than a %2 of %3 frames holds")
                                                .arg(FileCheck::sizeText(most), kindName(kind))
                                                .arg(head->frameCount()));
                return;
            }
        }
        d = parse(view.bytes(), kind, &problem, &state);
        if (!d && state.stop.load())
            *message = QStringLiteral("Reading \"%1\" was stopped. Nothing was changed.").arg(name);
        else if (!d)
            *message = readFailure(path, kind, problem);
    });
    if (!d)
        return d;
    d->readFrom = name;
    bool refused = false;
    *message = videoLengthNote(d->readFrom, kind, d->totalNrFrames, d->startTrackNr, d->stopTrackNr, &refused);
    if (refused)
        return std::nullopt;
    if (const QString why = whyNoRoomForData(kind, dataLastFrame(d->totalNrFrames, d->startTrackNr, d->stopTrackNr,
                                                                 d->nrTrackedFrames),
                                             kind == Kind::Border ? d->stepCount : d->itemCount);
        !why.isEmpty()) {
        *message = QStringLiteral("The file \"%1\" could not be read as a %2: %3. Nothing was changed.")
                       .arg(name, kindName(kind), why);
        return std::nullopt;
    }
    return d;
}

qint64 largestTextFile(const TrackedData& head)
{
    // The header, the reserved lines and the names in them (a name is one line of at
    // most a few hundred bytes), the marks (2500 rows of 10 numbers at most) and a line
    // end of two bytes on every line besides.
    constexpr qint64 kHeadAndMarks = qint64(2) << 20;
    // A row: the frame number, the marker count and each value, at most 11 characters and
    // a tab, then the line end.
    const qint64 row = 12 * (2 + qint64(std::max(head.valuesPerFrame(), 0))) + 2;
    // Files the program accepted before it sized this limit to the file read as they did.
    return std::max(FileCheck::kMaxDataFileBytes, kHeadAndMarks + qint64(head.frameCount()) * row);
}

int32_t lastFrameToRead()
{
    if (Init::MovieAvailable && Init::TotalNrFrames > 0)
        return std::min(Init::TotalNrFrames, Init::LastFrame());
    return Init::kLastFrameNumber;
}

int32_t dataLastFrame(int32_t totalFrames, int32_t start, int32_t stop, int32_t tracked)
{
    return std::clamp(std::max({totalFrames, stop >= start ? stop : 0, tracked}), 1, Init::kLastFrameNumber);
}

QString whyNoRoomForData(Kind kind, int32_t lastFrame, int32_t items)
{
    if (Init::MovieAvailable && Init::TotalNrFrames > 0)
        return {};
    Init::TrackedItems t;
    (kind == Kind::Border ? t.scanLines : t.dots) = items;
    return Init::WhyFramesDoNotFit(lastFrame, t, Init::MemoryAvailable());
}

QString makeRoomForData(Kind kind, int32_t lastFrame, bool markerCounts)
{
    // With a video open the tables are its own; without one they hold the file's frames,
    // and those of the data of other kinds read before.
    if (!(Init::MovieAvailable && Init::TotalNrFrames > 0)) {
        // Fresh tables only when nothing else is held in them: the other kind's data, or
        // marker counts a file without counts leaves as they are.
        const bool otherData = kind == Kind::Sync ? Init::DotDataAvailable || Init::BorderDataAvailable
            : kind == Kind::Border                ? Init::DotDataAvailable
                                                  : Init::BorderDataAvailable;
        if (!otherData && markerCounts)
            Init::SizeFrameTables(std::max(lastFrame, 1));
        else if (!Init::GrowFrameTables(lastFrame))
            return QStringLiteral("there is no memory for the frame tables of %1 frames").arg(lastFrame);
    }
    // The data of the kind read before give their memory back; the marker counts only
    // to counts of the file's (without them a file leaves the counts as they are).
    if (kind == Kind::Border) {
        Init::BorderBuf.clearAll();
        Refined::ForgetBorders();
    } else if (kind != Kind::Sync) {
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Refined::ForgetDots();
    }
    if (markerCounts)
        Init::SyncBuffer.clearAll();
    return {};
}

QString videoLengthNote(const QString& fileName, Kind kind, int32_t fileFrames, int32_t start, int32_t stop,
                        bool* refused)
{
    *refused = false;
    if (!Init::MovieAvailable || Init::TotalNrFrames <= 0 || fileFrames == Init::TotalNrFrames)
        return {};
    const int32_t last = lastFrameToRead();
    if (stop >= start && start > last) {
        *refused = true;
        return QStringLiteral("The file \"%1\" could not be read as a %2: its frames %3 to %4 lie past the last "
                              "frame of the open video, %5. Nothing was changed.")
            .arg(fileName, kindName(kind))
            .arg(start)
            .arg(stop)
            .arg(last);
    }
    QString note = QStringLiteral("The %1 \"%2\" was made on a video of %3 frames; it was read over the %4 frames "
                                  "of the open video, which keeps its frame count and rate.")
                       .arg(kindName(kind), fileName)
                       .arg(fileFrames)
                       .arg(Init::TotalNrFrames);
    if (stop >= start && stop > last)
        note += QStringLiteral(" Its frames %1 to %2 lie past the video's end and were left out.").arg(last + 1).arg(stop);
    return note;
}

} // namespace DataFiles
