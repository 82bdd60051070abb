#include "datafiles/trackedfile.h"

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

namespace {
// The key of the reserved line that keeps the marker's threshold.
constexpr char kLedThresholdKey[] = "LedThreshold";

// Whether a line is the one that keeps the marker's threshold: its key and a TAB.
bool isThresholdLine(QByteArrayView l)
{
    return l.startsWith(QByteArrayView(kLedThresholdKey)) && l.size() > qsizetype(sizeof(kLedThresholdKey) - 1)
        && l[sizeof(kLedThresholdKey) - 1] == '\t';
}
} // namespace

namespace {

using TD = TrackedData;
using Target = std::variant<int32_t TD::*, double TD::*, QString TD::*, bool TD::*>;

struct HeaderLine {
    const char* key;
    Target target;
};

// The header lines of each kind, in file order. The same table writes and reads them,
// so a key can never be written from one global and read into another.
const std::vector<HeaderLine>& headerLines(Kind kind)
{
    static const std::vector<HeaderLine> dot = {
        {"DotFileFormat", &TD::format},
        {"MovieFilename", &TD::movieFileName},
        {"DotFilename", &TD::dataFileName},
        {"TotalNrFrames", &TD::totalNrFrames},
        {"FPS", &TD::fps},
        {"FrameSizeX", &TD::frameSizeX},
        {"FrameSizeY", &TD::frameSizeY},
        {"OrientationDir", &TD::orientationDir},
        {"SearchSizeDot", &TD::searchSizeDot},
        {"NumberOfDots", &TD::itemCount},
        {"NrTrackedFrames", &TD::nrTrackedFrames},
        {"StartTrackNr", &TD::startTrackNr},
        {"StopTrackNr", &TD::stopTrackNr},
        {"CalibMillimeters", &TD::calibMillimeters},
        {"CalibPixels", &TD::calibPixels},
        {"OrgXCalib", &TD::orgXCalib},
        {"OrgYCalib", &TD::orgYCalib},
        {"Zoom", &TD::zoom},
        {"FrameOrgX", &TD::frameOrgX},
        {"FrameOrgY", &TD::frameOrgY},
        {"CalibHorizontal", &TD::calibHorizontal},
        {"SyncData", &TD::syncData},
    };
    static const std::vector<HeaderLine> area = [] {
        std::vector<HeaderLine> a = dot;
        a[8] = {"CorrShiftSize", &TD::corrShiftSize};
        a[9] = {"TotalNrCorrAreas", &TD::itemCount};
        return a;
    }();
    static const std::vector<HeaderLine> border = {
        {"BorFileFormat", &TD::format},
        {"MovieFilename", &TD::movieFileName},
        {"BorderFileName", &TD::dataFileName},
        {"TotalNrFrames", &TD::totalNrFrames},
        {"FPS", &TD::fps},
        {"FrameSizeX", &TD::frameSizeX},
        {"FrameSizeY", &TD::frameSizeY},
        {"OrientationDir", &TD::orientationDir},
        {"LeftX", &TD::selLeftX},
        {"TopY", &TD::selTopY},
        {"RightX", &TD::selRightX},
        {"BotY", &TD::selBotY},
        {"NrTrackedFrames", &TD::nrTrackedFrames},
        {"StartTrackNr", &TD::startTrackNr},
        {"StopTrackNr", &TD::stopTrackNr},
        {"CalibMillimeters", &TD::calibMillimeters},
        {"CalibPixels", &TD::calibPixels},
        {"OrgXCalib", &TD::orgXCalib},
        {"OrgYCalib", &TD::orgYCalib},
        {"BorderType", &TD::borderType},
        {"one or two border", &TD::scanBorderType},
        {"NrBorderSteps", &TD::stepCount},
        {"ThresholdScan", &TD::thresholdScan},
        {"BorderStepSize", &TD::borderStepSize},
        {"scan up or down", &TD::upOrDown},
        {"nr scan pixels", &TD::nrScanPixels},
        {"scan shape", &TD::borderScanShape},
        {"Zoom", &TD::zoom},
        {"FrameOrgX", &TD::frameOrgX},
        {"FrameOrgY", &TD::frameOrgY},
        {"LightToDark", &TD::lightToDark},
        {"CalibHorizontal", &TD::calibHorizontal},
        {"SyncData", &TD::syncData},
    };
    static const std::vector<HeaderLine> sync = {
        {"SyncFileFormat", &TD::format},
        {"MovieFilename", &TD::movieFileName},
        {"SyncFilename", &TD::dataFileName},
        {"TotalNrFrames", &TD::totalNrFrames},
        {"FPS", &TD::fps},
        {"FrameSizeX", &TD::frameSizeX},
        {"FrameSizeY", &TD::frameSizeY},
        {"OrientationDir", &TD::orientationDir},
        {"NrTrackedFrames", &TD::nrTrackedFrames},
        {"StartTrackNr", &TD::startTrackNr},
        {"StopTrackNr", &TD::stopTrackNr},
    };
    switch (kind) {
    case Kind::Dot: return dot;
    case Kind::Area: return area;
    case Kind::Border: return border;
    case Kind::Sync: break;
    }
    return sync;
}

QString marksTitle(Kind kind)
{
    switch (kind) {
    case Kind::Dot: return QStringLiteral("Dot Marks");
    case Kind::Area: return QStringLiteral("Area Marks");
    case Kind::Border: return QStringLiteral("Border Marks");
    case Kind::Sync: break;
    }
    return QStringLiteral("Sync Marks");
}

int32_t lastMarkRow(Kind kind)
{
    switch (kind) {
    case Kind::Dot:
    case Kind::Area: return Init::DotMarksBuf.upper(1);
    case Kind::Border: return Init::BorderMarksBuf.upper(1);
    case Kind::Sync: break;
    }
    return Init::SyncMarksBuf.upper(1);
}

QString checkMarkCount(Kind kind, int32_t n)
{
    if (n < 0 || n > lastMarkRow(kind))
        return QStringLiteral("the number of marks, %1, lies outside 0 to %2").arg(n).arg(lastMarkRow(kind));
    return {};
}

QString outside(const char* what, int32_t n, int32_t last)
{
    return QStringLiteral("the number of %1, %2, lies outside 0 to %3")
        .arg(QLatin1String(what)).arg(n).arg(last);
}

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

void setLed(const Area& a)
{
    if (!Init::LedArea)
        Init::LedArea = std::make_shared<Area>();
    Init::LedArea->x1 = a.x1;
    Init::LedArea->y1 = a.y1;
    Init::LedArea->x2 = a.x2;
    Init::LedArea->y2 = a.y2;
}

} // namespace

std::optional<Kind> kindForMode(int32_t trackMode, int32_t dotType)
{
    if (trackMode == 1 && dotType == 1)
        return Kind::Dot;
    if (trackMode == 1 && dotType == 2)
        return Kind::Area;
    if (trackMode == 2)
        return Kind::Border;
    if (trackMode == 3)
        return Kind::Sync;
    return std::nullopt;
}

QString extension(Kind kind)
{
    switch (kind) {
    case Kind::Dot: return QStringLiteral(".dot");
    case Kind::Area: return QStringLiteral(".are");
    case Kind::Border: return QStringLiteral(".bor");
    case Kind::Sync: break;
    }
    return QStringLiteral(".led");
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Dot: return QStringLiteral("dot file");
    case Kind::Area: return QStringLiteral("area file");
    case Kind::Border: return QStringLiteral("border file");
    case Kind::Sync: break;
    }
    return QStringLiteral("sync file");
}

QString proposedName(const QString& movieFileName, Kind kind)
{
    // The movie name may come from a data file that was read: only its last component
    // may reach the dialog.
    const QString name = bareFileName(movieFileName);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name.trimmed();
    return base + extension(kind);
}

int32_t borderStepCount(const TrackingState& state)
{
    // Only a curved border counts its scan lines; a straight border's columns are
    // Init::NrBorderSteps, whatever the last curve drawing left in HandleNr.
    if (Init::ScanBorderType == 3 && state.HandleNr > 0)
        return state.HandleNr;
    return Init::NrBorderSteps;
}

int32_t borderStepWidth(int32_t scanBorderType)
{
    switch (scanBorderType) {
    case 2: return 3;
    case 3: return 4;
    default: return 2;
    }
}

int32_t TrackedData::valuesPerFrame() const
{
    switch (kind) {
    case Kind::Dot:
    case Kind::Area: return 2 * itemCount;
    case Kind::Border: return stepCount * borderStepWidth(scanBorderType);
    case Kind::Sync: break;
    }
    return 0;
}

const int32_t* TrackedData::rowValues(int32_t r, std::vector<int32_t>& scratch) const
{
    const size_t per = size_t(std::max(valuesPerFrame(), 0));
    if (!valuesInStore)
        return values.data() + size_t(r) * per;
    scratch.resize(per);
    const int32_t f = startTrackNr + r;
    if (kind == Kind::Dot || kind == Kind::Area) {
        for (int32_t i = 1; i <= itemCount; ++i) {
            scratch[size_t(2 * (i - 1))] = Init::BufDotX(i, f);
            scratch[size_t(2 * (i - 1) + 1)] = Init::BufDotY(i, f);
        }
    } else if (kind == Kind::Border) {
        // A step's values of a frame lie together in the table: copied at once, zeros
        // for a step never written.
        const int32_t width = borderStepWidth(scanBorderType);
        for (int32_t i = 1; i <= stepCount; ++i) {
            int32_t* to = scratch.data() + size_t(i - 1) * size_t(width);
            const int32_t* from = std::as_const(Init::BorderBuf).at(i, f, 0);
            if (from && Init::BorderBuf.inRange(i, f, width - 1))
                std::copy(from, from + width, to);
            else
                for (int32_t k = 0; k < width; ++k)
                    to[k] = Init::BorderBuf(i, f, k);
        }
    }
    return scratch.data();
}

bool TrackedData::holdsEveryRow() const
{
    const size_t frames = size_t(frameCount());
    return syncCounts.size() == frames
        && (valuesInStore || values.size() == frames * size_t(std::max(0, valuesPerFrame())));
}

namespace {

// A header value outside what the program can produce: which header line holds it, and
// what is wrong with it.
struct HeaderProblem {
    Target key;
    QString text;
};

// lastFrame: the last frame the data may name (the tables' for the store, the last frame
// number there is for a file, whose tables are sized to it).
std::optional<HeaderProblem> headerProblem(const TrackedData& d, int32_t lastFrame = Init::kLastFrameNumber)
{
    if (!std::isfinite(d.fps) || !(d.fps > 0))
        return HeaderProblem{&TD::fps, QStringLiteral("the frame rate, %1, is not above 0")
                                           .arg(doubleText(std::isfinite(d.fps) ? d.fps : 0))};
    // The zoom commands keep the factor within the smallest zoom step and 8: a factor
    // outside was never written by the program, and would size the frame views to nothing
    // or to more than any screen.
    if (d.kind != Kind::Sync && (!std::isfinite(d.zoom) || d.zoom < ZoomRules::kMinStep || d.zoom > ZoomRules::kMaxZoom))
        return HeaderProblem{&TD::zoom, QStringLiteral("the zoom factor, %1, lies outside %2 to %3")
                                            .arg(std::isfinite(d.zoom) ? doubleText(d.zoom) : QStringLiteral("not a number"),
                                                 doubleText(ZoomRules::kMinStep), doubleText(ZoomRules::kMaxZoom))};
    // The frame tables hold frame numbers up to kLastFrameNumber, whatever the video's length.
    if (d.totalNrFrames < 0 || d.totalNrFrames > Init::kLastFrameNumber)
        return HeaderProblem{&TD::totalNrFrames, outside("frames", d.totalNrFrames, Init::kLastFrameNumber)};
    if (!std::isfinite(d.calibMillimeters))
        return HeaderProblem{&TD::calibMillimeters, QStringLiteral("a setting is not a finite number")};
    if (!std::isfinite(d.borderStepSize))
        return HeaderProblem{&TD::borderStepSize, QStringLiteral("a setting is not a finite number")};
    switch (d.kind) {
    case Kind::Dot:
        if (d.itemCount < 0 || d.itemCount > Init::kLastDot)
            return HeaderProblem{&TD::itemCount, outside("dots", d.itemCount, Init::kLastDot)};
        break;
    case Kind::Area:
        if (d.itemCount < 0 || d.itemCount > Init::kLastCorrArea)
            return HeaderProblem{&TD::itemCount, outside("areas", d.itemCount, Init::kLastCorrArea)};
        break;
    case Kind::Border:
        if (d.stepCount < 0 || d.stepCount > Init::kLastBorderStep)
            return HeaderProblem{&TD::stepCount, outside("border steps", d.stepCount, Init::kLastBorderStep)};
        break;
    case Kind::Sync:
        break;
    }
    if (d.stopTrackNr >= d.startTrackNr && (d.startTrackNr < 0 || d.stopTrackNr > lastFrame))
        return HeaderProblem{d.startTrackNr < 0 ? Target(&TD::startTrackNr) : Target(&TD::stopTrackNr),
                             QStringLiteral("the frame range %1 to %2 lies outside 0 to %3")
                                 .arg(d.startTrackNr)
                                 .arg(d.stopTrackNr)
                                 .arg(lastFrame)};
    return std::nullopt;
}

// The line (from 1) and key of the header line that holds `key` in a file of the kind.
std::pair<int, const char*> headerLineOf(Kind kind, const Target& key)
{
    const std::vector<HeaderLine>& lines = headerLines(kind);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].target == key)
            return {int(i) + 1, lines[i].key};
    return {0, ""};
}

} // namespace

qint64 expectedBytes(int32_t frames, int32_t valuesPerFrame)
{
    // A value is at most a sign and six digits with its TAB (a position on a frame of
    // 16384 pixels at zoom 8 is below 131073); a row starts with its frame number and
    // marker count. The header, the area table and the marks (at most their tables) fit in
    // the rest.
    constexpr qint64 kValue = 8, kRowStart = 2 * 12 + 1, kHeaderAndMarks = 256 * 1024;
    return kHeaderAndMarks + qint64(std::max(frames, 0)) * (kRowStart + kValue * std::max(valuesPerFrame, 0));
}

QString whyNotOnFrame(const TrackedData& d)
{
    if (d.frameSizeX <= 0 || d.frameSizeY <= 0 || !(d.zoom > 0))
        return QString();
    // The frame on the canvas the items were placed on, in canvas pixels.
    const double left = d.frameOrgX, top = d.frameOrgY;
    const double right = left + d.frameSizeX * d.zoom, bottom = top + d.frameSizeY * d.zoom;
    const QString frame = QStringLiteral("its %1 x %2 frame at zoom %3").arg(d.frameSizeX).arg(d.frameSizeY).arg(d.zoom);
    const auto touches = [&](double x1, double y1, double x2, double y2) {
        return std::max(x1, x2) >= left && std::min(x1, x2) < right && std::max(y1, y2) >= top
            && std::min(y1, y2) < bottom;
    };
    const bool firstRow = d.values.size() >= size_t(d.valuesPerFrame());
    if (d.kind == Kind::Dot && firstRow) {
        for (int32_t i = 0; i < d.itemCount; ++i) {
            // Kept in canvas pixels divided by the zoom, whole: within a frame pixel of
            // where it was clicked.
            const double x = d.values[size_t(2 * i)] * d.zoom, y = d.values[size_t(2 * i + 1)] * d.zoom;
            if (!(x >= left - d.zoom && x < right && y >= top - d.zoom && y < bottom))
                return QStringLiteral("dot %1 (%2, %3) does not lie on %4")
                    .arg(i + 1)
                    .arg(d.values[size_t(2 * i)])
                    .arg(d.values[size_t(2 * i + 1)])
                    .arg(frame);
        }
    }
    if (d.kind == Kind::Area && firstRow) {
        for (int32_t i = 0; i < d.itemCount && size_t(i) < d.areaSizes.size(); ++i) {
            const double x = d.values[size_t(2 * i)], y = d.values[size_t(2 * i + 1)];
            const auto [w, h] = d.areaSizes[size_t(i)];
            if (w > 0 && h > 0 && !touches(x, y, x + w - 1, y + h - 1))
                return QStringLiteral("area %1 (%2, %3, %4 x %5) does not lie on %6")
                    .arg(i + 1)
                    .arg(x)
                    .arg(y)
                    .arg(w)
                    .arg(h)
                    .arg(frame);
        }
    }
    if (d.kind == Kind::Border && d.borderType == 1 && (d.scanBorderType == 1 || d.scanBorderType == 2)
        && !touches(d.selLeftX, d.selTopY, d.selRightX, d.selBotY))
        return QStringLiteral("its border selection (%1, %2 to %3, %4) does not lie on %5")
            .arg(d.selLeftX)
            .arg(d.selTopY)
            .arg(d.selRightX)
            .arg(d.selBotY)
            .arg(frame);
    if (d.syncData) {
        const Area& r = d.led;
        if (!touches(r.x1, r.y1, r.x2, r.y2))
            return QStringLiteral("its marker rectangle (%1, %2 to %3, %4) does not lie on %5")
                .arg(r.x1)
                .arg(r.y1)
                .arg(r.x2)
                .arg(r.y2)
                .arg(frame);
        if (Marker::CountRegion(r).isEmpty())
            return QStringLiteral("its marker rectangle (%1, %2 to %3, %4) holds no pixel to count: the marker counts "
                                  "the pixels %5 inside its edges, from its first corner down and to the right")
                .arg(r.x1)
                .arg(r.y1)
                .arg(r.x2)
                .arg(r.y2)
                .arg(Marker::kInset);
    }
    return QString();
}

QString checkHeader(const TrackedData& d)
{
    const std::optional<HeaderProblem> p = headerProblem(d);
    return p ? p->text : QString();
}

std::optional<TrackedData> capture(Kind kind, const TrackingState& state, QString* problem,
                                   std::optional<std::pair<int32_t, int32_t>> range)
{
    TrackedData d;
    d.kind = kind;
    d.movieFileName = Init::MovieFileName;
    d.totalNrFrames = Init::TotalNrFrames;
    d.fps = Init::newFPS;
    d.frameSizeX = Init::FrameSizeX;
    d.frameSizeY = Init::FrameSizeY;
    d.orientationDir = Init::OrientationDir;
    d.nrTrackedFrames = Init::NrTrackedFrames;
    d.startTrackNr = Init::StartTrackNr;
    d.stopTrackNr = Init::StopTrackNr;
    if (range) {
        d.startTrackNr = range->first;
        d.stopTrackNr = range->second;
    }
    d.calibMillimeters = Init::CalibMillimeters;
    d.calibPixels = Init::CalibPixels;
    d.orgXCalib = Init::OrgXCalib;
    d.orgYCalib = Init::OrgYCalib;
    d.zoom = Init::Zoom;
    d.frameOrgX = Init::FrameOrgX;
    d.frameOrgY = Init::FrameOrgY;
    d.calibHorizontal = Init::CalibHorizontal;
    d.syncData = Init::SyncData;
    d.ledThreshold = Init::SyncData ? Init::LedThreshold : -1;
    if (kind == Kind::Sync)
        d.fit = Init::SyncFit;
    switch (kind) {
    case Kind::Dot:
        d.format = Init::DotFileFormat;
        d.dataFileName = Init::DotFileName;
        d.searchSizeDot = Init::SearchSizeDot;
        d.itemCount = Init::NumberOfDots;
        break;
    case Kind::Area:
        d.format = Init::DotFileFormat;
        d.dataFileName = Init::DotFileName;
        d.corrShiftSize = Init::CorrShiftSize;
        d.itemCount = Init::TotalNrCorrAreas;
        break;
    case Kind::Border:
        d.format = Init::BorFileFormat;
        d.dataFileName = Init::BorderFileName;
        d.selLeftX = Init::SelLeftX;
        d.selTopY = Init::SelTopY;
        d.selRightX = Init::SelRightX;
        d.selBotY = Init::SelBotY;
        d.borderType = Init::BorderType;
        d.scanBorderType = Init::ScanBorderType;
        d.stepCount = borderStepCount(state);
        d.thresholdScan = state.ThresholdScan;
        d.borderStepSize = state.BorderStepSize;
        d.upOrDown = state.UpOrDown;
        d.nrScanPixels = Init::NrScanPixels;
        d.borderScanShape = 1;
        d.lightToDark = state.LightToDark;
        if (d.scanBorderType == BorderTraces::Curved && state.NrCoord > 0) {
            const int32_t nodes = std::min(state.NrCoord, state.Coord.upper(1));
            for (int32_t n = 1; n <= nodes; ++n)
                d.curveNodes.push_back({state.Coord(n, 1), state.Coord(n, 2), state.Coord(n, 3), state.Coord(n, 4),
                                        state.Coord(n, 5), state.Coord(n, 6)});
            d.curveHalfLength = Bezier::HalfLength(state);
        }
        break;
    case Kind::Sync:
        d.format = Init::SyncFileFormat;
        d.dataFileName = Init::SyncFileName;
        break;
    }
    // The store's frames are those its tables hold.
    const std::optional<HeaderProblem> bad = headerProblem(d, Init::LastFrame());
    QString p = bad ? bad->text : QString();
    // A marker never counted would be written as counts of 0, which read as a dark marker.
    if (p.isEmpty() && kind == Kind::Sync && !Init::SyncData)
        p = QStringLiteral("no light marker was counted: box the marker and track it first");
    if (p.isEmpty()) {
        switch (kind) {
        case Kind::Dot:
        case Kind::Area: d.markCount = Init::NumberOfDotMarks; break;
        case Kind::Border: d.markCount = Init::NumberOfBorderMarks; break;
        case Kind::Sync: d.markCount = Init::NumberOfSyncMarks; break;
        }
        p = checkMarkCount(kind, d.markCount);
    }
    if (!p.isEmpty()) {
        *problem = p;
        return std::nullopt;
    }

    if (d.syncData && Init::LedArea)
        d.led = *Init::LedArea;
    if (kind == Kind::Area)
        for (int32_t i = 1; i <= d.itemCount; ++i)
            d.areaSizes.push_back({Init::CorrW(i), Init::CorrH(i)});

    // The marker counts are copied (one value a frame, and the sync to a recording reads
    // them whole); the items' values stay in the store until they are written.
    const int32_t frames = d.frameCount();
    d.syncCounts.reserve(size_t(frames));
    for (int32_t r = 0; r < frames; ++r)
        d.syncCounts.push_back(Init::SyncBuffer(d.startTrackNr + r));
    d.valuesInStore = true;

    for (int32_t m = 1; m <= d.markCount; ++m) {
        std::array<double, 10> row{};
        for (int k = 1; k <= 10; ++k) {
            double v = 0;
            switch (kind) {
            case Kind::Dot:
            case Kind::Area: v = Init::DotMarksBuf(m, k); break;
            case Kind::Border: v = Init::BorderMarksBuf(m, k); break;
            case Kind::Sync: v = Init::SyncMarksBuf(m, k); break;
            }
            if (!std::isfinite(v)) {
                *problem = QStringLiteral("mark %1 holds a value that is not a number").arg(m);
                return std::nullopt;
            }
            row[k - 1] = v;
        }
        d.marks.push_back(row);
    }
    return d;
}

void write(QTextStream& out, const TrackedData& d)
{
    const QChar tab = QLatin1Char('\t');
    const QChar nl = QLatin1Char('\n');

    for (const HeaderLine& h : headerLines(d.kind)) {
        out << QLatin1String(h.key) << tab;
        if (auto p = std::get_if<int32_t TD::*>(&h.target))
            out << intText(d.**p);
        else if (auto p = std::get_if<double TD::*>(&h.target))
            out << doubleText(d.**p);
        else if (auto p = std::get_if<QString TD::*>(&h.target))
            out << lineSafe(d.**p);
        else if (auto p = std::get_if<bool TD::*>(&h.target))
            out << boolText(d.**p);
        out << nl;
    }

    // The marker's threshold rides in the reserved block too, so that a run set up from
    // this file counts as the window did; readers of older versions pass over it.
    out << "empty\n";
    if (d.syncData && d.ledThreshold >= 0)
        out << QLatin1String(kLedThresholdKey) << tab << intText(d.ledThreshold) << nl;
    else
        out << "empty\n";
    // A sync file keeps the fit to a recording in the reserved lines, which every reader
    // passes over unread: the counts stay where they were, and the file tells how its
    // frames line up with the recording.
    const std::vector<std::pair<const char*, QString>> fitLines =
        d.kind == Kind::Sync && d.fit.valid
            ? std::vector<std::pair<const char*, QString>>{
                  {"SyncRecOffset s", doubleText(d.fit.offset)},
                  {"SyncRecSlope", doubleText(d.fit.slope)},
                  {"SyncRecDrift ppm", doubleText(d.fit.driftPpm())},
                  {"SyncRecMatched", intText(d.fit.matched)},
                  {"SyncRecUnmatched", intText(d.fit.unmatchedFlashes) + tab + intText(d.fit.unmatchedEvents)},
                  {"SyncRecResidual ms", doubleText(d.fit.rmsSeconds * 1000.0) + tab
                                              + doubleText(d.fit.largestSeconds * 1000.0)},
                  {"SyncRecEvents", lineSafe(d.fit.eventsFile) + tab + lineSafe(d.fit.eventsColumn)},
              }
            : std::vector<std::pair<const char*, QString>>{};
    for (size_t i = 0; i < 8; ++i) {
        if (i < fitLines.size())
            out << QLatin1String(fitLines[i].first) << tab << fitLines[i].second << nl;
        else
            out << "empty \n";
    }

    if (d.kind == Kind::Area) {
        out << "Area nr:\tArea width:\tArea height:\n";
        for (size_t i = 0; i < d.areaSizes.size(); ++i)
            out << "Area " << intText(int32_t(i + 1)) << tab << intText(d.areaSizes[i][0]) << tab
                << intText(d.areaSizes[i][1]) << nl;
    }

    if (d.syncData) {
        out << "led x1\t" << intText(d.led.x1) << nl;
        out << "led y1\t" << intText(d.led.y1) << nl;
        out << "led x2\t" << intText(d.led.x2) << nl;
        out << "led y2\t" << intText(d.led.y2) << nl;
    }

    const QString syncTitle = d.syncData ? QStringLiteral("Led") : QStringLiteral(" ");
    if (d.kind == Kind::Sync) {
        out << syncTitle << tab << nl;
    } else {
        out << "FrameNr\t" << syncTitle << tab;
        if (d.kind == Kind::Dot || d.kind == Kind::Area) {
            const char* x = d.kind == Kind::Dot ? "DotX " : "AreaX ";
            const char* y = d.kind == Kind::Dot ? "DotY " : "AreaY ";
            for (int32_t i = 1; i <= d.itemCount; ++i)
                out << x << intText(i) << tab << y << intText(i) << tab;
        } else {
            for (int32_t i = 1; i <= d.stepCount; ++i) {
                const QString n = intText(i);
                switch (d.scanBorderType) {
                case 1: out << "X " << n << tab << "Y " << n << tab; break;
                case 2: out << "X " << n << tab << "Yh " << n << tab << "Yl " << n << tab; break;
                case 3: out << "Xh " << n << tab << "Yh " << n << tab << "Xl " << n << tab << "Yl" << n << tab; break;
                default: break;
                }
            }
        }
        out << nl;
    }

    // The rows, the bulk of a large file, are plain digits: each is made in one buffer
    // (the same decimal text intText gives) rather than a string per value.
    const int32_t perFrame = d.valuesPerFrame();
    std::string row;
    std::vector<int32_t> scratch;
    const auto put = [&row](int32_t v) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        row.append(digits, end);
    };
    for (int32_t r = 0; r < d.frameCount(); ++r) {
        row.clear();
        put(d.startTrackNr + r);
        row += '\t';
        put(d.syncCounts[size_t(r)]);
        if (d.kind != Kind::Sync) {
            row += '\t';
            const int32_t* v = d.rowValues(r, scratch);
            for (int32_t k = 0; k < perFrame; ++k) {
                put(v[k]);
                row += '\t';
            }
        }
        row += '\n';
        out << QLatin1StringView(row.data(), qsizetype(row.size()));
    }

    out << marksTitle(d.kind) << nl << intText(d.markCount) << nl;
    out << "del?\tmrkType\ttrace nr\tframe\tampl px";
    if (d.kind == Kind::Border)
        out << "\tType Border";
    out << nl;
    for (const auto& row : d.marks) {
        for (double v : row)
            out << (d.kind == Kind::Sync ? intText(Int(v)) : doubleText(v)) << tab;
        out << " " << nl;
    }
}

bool save(const QString& path, const TrackedData& d, QString* message)
{
    bool saved = false;
    runLong(QStringLiteral("Writing \"%1\"").arg(QFileInfo(path).fileName()), [&](WorkState&) {
        saved = AtomicSave::saveText(path, [&d](QTextStream& out) { write(out, d); }, message);
    }, false);
    return saved;
}

namespace {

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
    auto fail = [&]() -> std::optional<TrackedData> {
        *problem = p.problem;
        return std::nullopt;
    };
    QByteArrayView l;

    for (const HeaderLine& h : headerLines(kind)) {
        if (!p.line(&l, QStringLiteral("the header line \"%1\"").arg(QLatin1String(h.key))))
            return fail();
        if (auto t = std::get_if<int32_t TD::*>(&h.target)) {
            if (!p.valueInt(l, &(d.**t)))
                return fail();
        } else if (auto t = std::get_if<double TD::*>(&h.target)) {
            if (!p.valueReal(l, &(d.**t)))
                return fail();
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
    // The counts and the range steer everything below: check them before they are used.
    if (const std::optional<HeaderProblem> bad = headerProblem(d)) {
        const auto [line, key] = headerLineOf(kind, bad->key);
        *problem = line > 0 ? QStringLiteral("line %1 (%2): %3").arg(line).arg(QLatin1String(key), bad->text) : bad->text;
        return std::nullopt;
    }

    for (int i = 0; i < 10; ++i) {
        if (!p.line(&l, QStringLiteral("a reserved line")))
            return fail();
        if (i == 1 && isThresholdLine(l)) {
            if (!p.valueInt(l, &d.ledThreshold))
                return fail();
            if (d.ledThreshold < 0 || d.ledThreshold > 255) {
                *problem = QStringLiteral("its marker threshold %1 is not within 0..255").arg(d.ledThreshold);
                return std::nullopt;
            }
        }
    }

    if (kind == Kind::Area) {
        if (!p.skipLines(1, QStringLiteral("the title of the area table")))
            return fail();
        for (int32_t i = 1; i <= d.itemCount; ++i) {
            if (!p.line(&l, QStringLiteral("the size of area %1").arg(i)))
                return fail();
            FieldCursor c(l);
            QByteArrayView f;
            std::array<int32_t, 2> size{};
            if (!p.next(c, &f) || !p.next(c, &f) || !p.integer(f, &size[0]) || !p.next(c, &f)
                || !p.integer(f, &size[1]))
                return fail();
            d.areaSizes.push_back(size);
        }
    }

    if (kind == Kind::Sync) {
        // A sync file has no "SyncData" line: its LED block shows by its first key.
        if (!p.line(&l, QStringLiteral("the column titles")))
            return fail();
        if (l.startsWith("led x1\t")) {
            d.syncData = true;
            int32_t* led[4] = {&d.led.x1, &d.led.y1, &d.led.x2, &d.led.y2};
            for (int i = 0; i < 4; ++i)
                if ((i > 0 && !p.line(&l, QStringLiteral("the LED block"))) || !p.valueInt(l, led[i]))
                    return fail();
            if (!p.skipLines(1, QStringLiteral("the column titles")))
                return fail();
        }
    } else {
        if (d.syncData) {
            int32_t* led[4] = {&d.led.x1, &d.led.y1, &d.led.x2, &d.led.y2};
            for (int32_t* v : led)
                if (!p.line(&l, QStringLiteral("the LED block")) || !p.valueInt(l, v))
                    return fail();
        }
        if (!p.skipLines(1, QStringLiteral("the column titles")))
            return fail();
    }

    const int32_t frames = firstRowOnly ? std::min(d.frameCount(), 1) : d.frameCount();
    const int32_t perFrame = d.valuesPerFrame();
    // A value takes at least two bytes ("0" and its TAB): never reserve more than the
    // file can hold, whatever its header claims.
    const qsizetype bound = bytes.size() / 2 + 1;
    d.syncCounts.reserve(std::min<qsizetype>(frames, bound));
    d.values.reserve(std::min<qsizetype>(qsizetype(frames) * perFrame, bound));
    for (int32_t r = 0; r < frames; ++r) {
        if (state && (r & 63) == 0) {
            if (state->stop.load(std::memory_order_relaxed)) {
                *problem = QStringLiteral("it was stopped");
                return std::nullopt;
            }
            state->done.store(double(r) / frames, std::memory_order_relaxed);
        }
        if (!p.line(&l, QStringLiteral("the row of frame %1").arg(d.startTrackNr + r)))
            return fail();
        FieldCursor c(l);
        QByteArrayView f;
        // Field 1, the frame number, is not used: a row belongs to its frame by position.
        if (!p.next(c, &f))
            return fail();
        int32_t count = 0;
        if (d.syncData || kind == Kind::Sync) {
            if (!p.next(c, &f) || !p.integer(f, &count))
                return fail();
        } else if (perFrame > 0 && !p.next(c, &f)) {
            return fail();
        }
        d.syncCounts.push_back(count);
        for (int32_t k = 0; k < perFrame; ++k) {
            int32_t v = 0;
            if (!p.next(c, &f) || !p.integer(f, &v))
                return fail();
            d.values.push_back(v);
        }
    }
    if (firstRowOnly)
        return d;

    if (!p.skipLines(1, QStringLiteral("the title of the marks")))
        return fail();
    if (!p.line(&l, QStringLiteral("the number of marks")))
        return fail();
    {
        QByteArrayView f;
        field(l, 1, &f);
        if (!p.integer(f, &d.markCount))
            return fail();
    }
    if (QString bad = checkMarkCount(kind, d.markCount); !bad.isEmpty()) {
        *problem = bad;
        return std::nullopt;
    }
    if (d.markCount > 0 && !p.skipLines(1, QStringLiteral("the titles of the marks")))
        return fail();
    for (int32_t m = 1; m <= d.markCount; ++m) {
        if (!p.line(&l, QStringLiteral("mark %1").arg(m)))
            return fail();
        FieldCursor c(l);
        std::array<double, 10> row{};
        for (double& v : row) {
            QByteArrayView f;
            if (!p.next(c, &f) || !p.real(f, &v))
                return fail();
        }
        d.marks.push_back(row);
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

namespace {

// Room for the data set's frames, the video's facts when none is open, the orientation and
// the range; the last frame there is room for.
int32_t commitFrames(const TrackedData& d, bool markerCounts, TrackingState& state)
{
    makeRoomForData(d.kind, dataLastFrame(d.totalNrFrames, d.startTrackNr, d.stopTrackNr, d.nrTrackedFrames),
                    markerCounts);
    // The open video's facts are its own: data of a file are read over its frames.
    const bool videoOpen = Init::MovieAvailable && Init::TotalNrFrames > 0;
    const int32_t lastFrame = lastFrameToRead();
    if (!videoOpen) {
        Init::MovieFileName = d.movieFileName;
        Init::TotalNrFrames = d.totalNrFrames;
        Init::SetFrameRate(d.fps);
        Init::FrameSizeX = d.frameSizeX;
        Init::FrameSizeY = d.frameSizeY;
    }
    Init::OrientationDir = d.orientationDir;
    Init::NrTrackedFrames = std::min(d.nrTrackedFrames, lastFrame);
    Init::StartTrackNr = d.startTrackNr;
    // The data read are the last made: their first frame is where an export of all the
    // frames tracked begins.
    state.RunFirstFrame = d.startTrackNr;
    Init::StopTrackNr = d.stopTrackNr >= d.startTrackNr ? std::min(d.stopTrackNr, lastFrame) : d.stopTrackNr;
    return lastFrame;
}

// A marker file: its counts, the marks set on them and its rectangle. The other kinds'
// data and the settings their files bring stay as they are.
void commitSync(const TrackedData& d, TrackingState& state)
{
    Init::SyncFileFormat = d.format;
    Init::SyncFileName = d.dataFileName;
    const int32_t lastFrame = commitFrames(d, true, state);
    if (d.syncData)
        setLed(d.led);
    for (int32_t r = 0; r < d.frameCount() && d.startTrackNr + r <= lastFrame; ++r)
        Init::SyncBuffer.set(d.startTrackNr + r, d.syncCounts[size_t(r)]);
    Init::SyncMarksBuf.clearAll();
    Init::NumberOfSyncMarks = d.markCount;
    for (size_t m = 0; m < d.marks.size(); ++m)
        for (int k = 1; k <= 10; ++k)
            Init::SyncMarksBuf.set(int32_t(m + 1), k, Int(d.marks[m][size_t(k - 1)]));
    // A fit to a recording belongs to the counts it was made from; the file's is not
    // read back, and one made on the counts before would not fit these.
    Init::SyncFit = {};
    Init::SyncData = true;
    Init::TrackMode = 3;
    Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
}

} // namespace

void commit(const TrackedData& d, TrackingState& state)
{
    switch (d.kind) {
    case Kind::Dot:
    case Kind::Area: Init::DotFileFormat = d.format; Init::DotFileName = d.dataFileName; break;
    case Kind::Border: Init::BorFileFormat = d.format; Init::BorderFileName = d.dataFileName; break;
    case Kind::Sync: commitSync(d, state); return;
    }
    const int32_t lastFrame = commitFrames(d, d.syncData, state);
    Init::CalibMillimeters = d.calibMillimeters;
    Init::CalibPixels = d.calibPixels;
    Init::OrgXCalib = d.orgXCalib;
    Init::OrgYCalib = d.orgYCalib;
    Init::Zoom = d.zoom;
    Init::FrameOrgX = d.frameOrgX;
    Init::FrameOrgY = d.frameOrgY;
    Init::CalibHorizontal = d.calibHorizontal;
    Init::SyncData = d.syncData;

    if (d.kind == Kind::Dot) {
        Init::SearchSizeDot = d.searchSizeDot;
        Init::NumberOfDots = d.itemCount;
    } else if (d.kind == Kind::Area) {
        Init::CorrShiftSize = d.corrShiftSize;
        Init::TotalNrCorrAreas = d.itemCount;
        for (size_t i = 0; i < d.areaSizes.size(); ++i) {
            Init::CorrW.set(int32_t(i + 1), d.areaSizes[i][0]);
            Init::CorrH.set(int32_t(i + 1), d.areaSizes[i][1]);
        }
    } else {
        Init::SelLeftX = d.selLeftX;
        Init::SelTopY = d.selTopY;
        Init::SelRightX = d.selRightX;
        Init::SelBotY = d.selBotY;
        Init::BorderType = d.borderType;
        Init::ScanBorderType = d.scanBorderType;
        Init::NrBorderSteps = d.stepCount;
        Init::NrScanPixels = d.nrScanPixels;
        state.ThresholdScan = d.thresholdScan;
        state.BorderStepSize = d.borderStepSize;
        state.UpOrDown = d.upOrDown;
        state.BorderScanShape = d.borderScanShape;
        state.LightToDark = d.lightToDark;
        // A curved border is drawn with HandleNr scan lines; the saved curve had stepCount.
        if (d.scanBorderType == 3)
            state.HandleNr = d.stepCount;
    }

    if (d.syncData)
        setLed(d.led);

    const int32_t perFrame = d.valuesPerFrame();
    const int32_t width = borderStepWidth(d.scanBorderType);
    const bool storeSteps = d.scanBorderType >= 1 && d.scanBorderType <= 3;
    // The rows up to the last frame there is room for (the open video's last).
    int32_t rows = 0;
    while (rows < d.frameCount() && d.startTrackNr + rows <= lastFrame)
        ++rows;
    if (d.syncData)
        for (int32_t r = 0; r < rows; ++r)
            Init::SyncBuffer.set(d.startTrackNr + r, d.syncCounts[size_t(r)]);
    if (d.kind == Kind::Border) {
        // The file holds frame after frame, the table step after step: copied in blocks of
        // a few frames, so that both sides stay in the cache and a file of hundreds of
        // megabytes is stored in a blink.
        constexpr int32_t kBlock = 16;
        for (int32_t r0 = 0; storeSteps && r0 < rows; r0 += kBlock) {
            const int32_t r1 = std::min(rows, r0 + kBlock);
            for (int32_t i = 1; i <= d.stepCount; ++i) {
                for (int32_t r = r0; r < r1; ++r) {
                    int32_t* to = Init::BorderBuf.at(i, d.startTrackNr + r, 0);
                    if (!to)
                        continue;
                    const int32_t* v = d.values.data() + size_t(r) * size_t(perFrame) + size_t(i - 1) * size_t(width);
                    std::copy(v, v + width, to);
                }
            }
        }
    } else {
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t f = d.startTrackNr + r;
            const int32_t* v = d.values.data() + size_t(r) * size_t(perFrame);
            for (int32_t i = 1; i <= d.itemCount; ++i) {
                Init::BufDotX.set(i, f, v[2 * (i - 1)]);
                Init::BufDotY.set(i, f, v[2 * (i - 1) + 1]);
            }
        }
    }

    auto& marks = d.kind == Kind::Border ? Init::BorderMarksBuf : Init::DotMarksBuf;
    (d.kind == Kind::Border ? Init::NumberOfBorderMarks : Init::NumberOfDotMarks) = d.markCount;
    for (size_t m = 0; m < d.marks.size(); ++m)
        for (int k = 1; k <= 10; ++k)
            marks.set(int32_t(m + 1), k, d.marks[m][size_t(k - 1)]);

    // The closing steps: a data set of this kind is now ready for plotting and replay.
    Init::AutoTrack = false;
    Init::ReplayTrack = true;
    if (d.kind == Kind::Border) {
        Init::TrackMode = 2;
        Init::BorderDataAvailable = true;
    } else {
        Init::TrackMode = 1;
        Init::DotType = d.kind == Kind::Dot ? 1 : 2;
        Init::DotsData = true;
        Init::DotDataAvailable = true;
    }
    Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
    if (Init::CalibrationHolds(Init::CalibPixels, Init::CalibMillimeters))
        Init::Calibrated = true;
    Init::TrackedFileName = d.readFrom.isEmpty() ? d.dataFileName : d.readFrom;
}

} // namespace DataFiles
