/*
 * Turns the store (Init's globals plus a TrackingState) into a TrackedData and writes it as a
 * tab-separated data file of one of four kinds: dot, area, border or sync. capture() fills the
 * header through capturedHeader, checks it with headerProblem and checkMarkCount, then copies the
 * sync counts and marks. It leaves the items' values in the store (valuesInStore), and rowValues
 * reads them one row at a time while writeRows runs. write() emits the header (from the per-kind
 * headerLines table of keys and member pointers), then the titles, the rows and the marks, in that
 * order; save() wraps it in runLong and AtomicSave.
 */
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

namespace TrackedText {

// Whether a line is the one that keeps the marker's threshold: its key and a TAB.
bool isThresholdLine(QByteArrayView l)
{
    // sizeof counts the terminating NUL, so sizeof - 1 is the key's length. The line must be
    // longer than the key and have a TAB right after it: the bare key, or the key followed by
    // another character, does not match.
    return l.startsWith(QByteArrayView(kLedThresholdKey)) && l.size() > qsizetype(sizeof(kLedThresholdKey) - 1)
        && l[sizeof(kLedThresholdKey) - 1] == '\t';
}

// Each table is built once, as a function-local static. Its order is the order writeHeader writes
// the lines in, and each entry pairs a key with a member pointer whose type picks the value's
// text.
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
    // Copies the dot table and replaces entries 8 and 9 (SearchSizeDot and NumberOfDots). Area
    // headers therefore differ from dot headers only in those two keys, and reordering the dot
    // table would move what gets replaced.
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
    // Sync, and any value outside the enum, fall through to the sync table.
    switch (kind) {
    case Kind::Dot: return dot;
    case Kind::Area: return area;
    case Kind::Border: return border;
    case Kind::Sync: break;
    }
    return sync;
}

namespace {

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
    // Dot and area marks share DotMarksBuf; the bound is its first index's upper limit.
    case Kind::Area: return Init::DotMarksBuf.upper(1);
    case Kind::Border: return Init::BorderMarksBuf.upper(1);
    case Kind::Sync: break;
    }
    return Init::SyncMarksBuf.upper(1);
}

} // namespace

QString checkMarkCount(Kind kind, int32_t n)
{
    // Marks are rows 1 to n of the kind's table, so a larger n would make captureMarks read past
    // the table's last row.
    if (n < 0 || n > lastMarkRow(kind))
        return QStringLiteral("the number of marks, %1, lies outside 0 to %2").arg(n).arg(lastMarkRow(kind));
    return {};
}

namespace {

QString outside(const char* what, int32_t n, int32_t last)
{
    return QStringLiteral("the number of %1, %2, lies outside 0 to %3")
        .arg(QLatin1String(what)).arg(n).arg(last);
}

} // namespace

// Returns only the first problem found, together with the member it concerns. The checks run in
// this order: rate, zoom, frame total, calibration, step size, item count, frame range.
std::optional<HeaderProblem> headerProblem(const TrackedData& d, int32_t lastFrame)
{
    // The negated comparison also catches NaN; a value that is not finite is printed as 0.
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
    // Only finiteness is required; 0 or a negative length passes.
    if (!std::isfinite(d.calibMillimeters))
        return HeaderProblem{&TD::calibMillimeters, QStringLiteral("a setting is not a finite number")};
    if (!std::isfinite(d.borderStepSize))
        return HeaderProblem{&TD::borderStepSize, QStringLiteral("a setting is not a finite number")};
    // The count checked depends on the kind (dots, areas or border steps), each against its own
    // table; sync files have no count.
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
    // The range is checked only when stop is not below start, so a reversed range such as 5 to 3
    // passes. The blamed member is start when start is negative, otherwise stop; e.g. 1 to
    // lastFrame + 1 names stopTrackNr.
    if (d.stopTrackNr >= d.startTrackNr && (d.startTrackNr < 0 || d.stopTrackNr > lastFrame))
        return HeaderProblem{d.startTrackNr < 0 ? Target(&TD::startTrackNr) : Target(&TD::stopTrackNr),
                             QStringLiteral("the frame range %1 to %2 lies outside 0 to %3")
                                 .arg(d.startTrackNr)
                                 .arg(d.stopTrackNr)
                                 .arg(lastFrame)};
    return std::nullopt;
}

} // namespace TrackedText

std::optional<Kind> kindForMode(int32_t trackMode, int32_t dotType)
{
    // For dots and areas the dot type decides; modes 2 and 3 ignore it. Mode 1 with any other dot
    // type, or any mode outside 1 to 3, gives nullopt.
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
    // Cuts at the first dot: "rat.01.mov" gives "rat" plus the extension. A name without a dot is
    // trimmed instead, so "rat " gives "rat.dot".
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
    // Values per border step: two for type 1 (X, Y), three for type 2 (X, Yh, Yl) and four for
    // type 3 (Xh, Yh, Xl, Yl), matching writeTitles' columns; any other type counts as two.
    switch (scanBorderType) {
    case 2: return 3;
    case 3: return 4;
    default: return 2;
    }
}

int32_t TrackedData::valuesPerFrame() const
{
    // E.g. 3 dots give 6 values a frame, and 30 steps of type 2 give 90. Sync rows carry no values
    // beyond their count.
    switch (kind) {
    case Kind::Dot:
    case Kind::Area: return 2 * itemCount;
    case Kind::Border: return stepCount * borderStepWidth(scanBorderType);
    case Kind::Sync: break;
    }
    return 0;
}

// When values were loaded into the object, the row is the slice at r x per (with 6 values a frame,
// row 2 starts at index 12). Otherwise the row is rebuilt in scratch from the store for frame
// startTrackNr + r, and the pointer stays valid only until scratch is next resized.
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
            // at() gives a pointer to the step's component 0; when inRange confirms the last
            // component too, the whole run is copied at once, otherwise each value goes through
            // the indexed accessor.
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
    // Needs one sync count a frame, and either values kept in the store or exactly frames x
    // values-per-frame values, e.g. 10 frames of 6 give 60.
    const size_t frames = size_t(frameCount());
    return syncCounts.size() == frames
        && (valuesInStore || values.size() == frames * size_t(std::max(0, valuesPerFrame())));
}

qint64 expectedBytes(int32_t frames, int32_t valuesPerFrame)
{
    // A value is at most a sign and six digits with its TAB (a position on a frame of
    // 16384 pixels at zoom 8 is below 131073); a row starts with its frame number and
    // marker count. The header, the area table and the marks (at most their tables) fit in
    // the rest.
    constexpr qint64 kValue = 8, kRowStart = 2 * 12 + 1, kHeaderAndMarks = 256 * 1024;
    // E.g. 1000 frames of 6 values: 262144 + 1000 x (25 + 48) = 335144 bytes.
    return kHeaderAndMarks + qint64(std::max(frames, 0)) * (kRowStart + kValue * std::max(valuesPerFrame, 0));
}

QString whyNotOnFrame(const TrackedData& d)
{
    // With no frame size or no positive zoom nothing can be compared, and the file passes.
    if (d.frameSizeX <= 0 || d.frameSizeY <= 0 || !(d.zoom > 0))
        return QString();
    // The frame on the canvas the items were placed on, in canvas pixels.
    const double left = d.frameOrgX, top = d.frameOrgY;
    const double right = left + d.frameSizeX * d.zoom, bottom = top + d.frameSizeY * d.zoom;
    const QString frame = QStringLiteral("its %1 x %2 frame at zoom %3").arg(d.frameSizeX).arg(d.frameSizeY).arg(d.zoom);
    // Corners may come in either order; the box touches the frame when its inclusive span overlaps
    // [left, right) across and [top, bottom) down.
    const auto touches = [&](double x1, double y1, double x2, double y2) {
        return std::max(x1, x2) >= left && std::min(x1, x2) < right && std::max(y1, y2) >= top
            && std::min(y1, y2) < bottom;
    };
    // Items are checked only when values hold at least one row; a captured file keeps its values
    // in the store, so its dots and areas are not checked here.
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
        // The loop stops at the shorter of the count and the size table, and an area with no width
        // or height is skipped here.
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
    // The selection is checked only for border type 1 with a straight scan (one or two borders).
    if (d.kind == Kind::Border && d.borderType == 1 && (d.scanBorderType == 1 || d.scanBorderType == 2)
        && !touches(d.selLeftX, d.selTopY, d.selRightX, d.selBotY))
        return QStringLiteral("its border selection (%1, %2 to %3, %4) does not lie on %5")
            .arg(d.selLeftX)
            .arg(d.selTopY)
            .arg(d.selRightX)
            .arg(d.selBotY)
            .arg(frame);
    // The marker box must touch the frame and still hold a counting region once the inset edges
    // are left out.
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

namespace {

// The header of a data file of `kind` as the store and `state` hold it, over `range` where
// one is given; neither checked nor filled with rows.
TrackedData capturedHeader(Kind kind, const TrackingState& state, std::optional<std::pair<int32_t, int32_t>> range)
{
    TrackedData d;
    d.kind = kind;
    d.movieFileName = Init::MovieFileName;
    d.totalNrFrames = Init::TotalNrFrames;
    // The rate written comes from newFPS.
    d.fps = Init::newFPS;
    d.frameSizeX = Init::FrameSizeX;
    d.frameSizeY = Init::FrameSizeY;
    d.orientationDir = Init::OrientationDir;
    d.nrTrackedFrames = Init::NrTrackedFrames;
    d.startTrackNr = Init::StartTrackNr;
    d.stopTrackNr = Init::StopTrackNr;
    // A given range replaces the store's start and stop, e.g. to write part of the tracked frames.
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
    // -1 when there is no sync data; writeHeader then writes the reserved "empty" line in place of
    // the threshold.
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
        // Nodes are taken only for a curved border that has any. The count is capped at Coord's
        // first-index bound, and each node keeps six coordinates.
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
    return d;
}

// The store's marks of the kind into d.marks, d.markCount of them; false with *problem
// where one holds a value that is not a number.
bool captureMarks(Kind kind, TrackedData& d, QString* problem)
{
    // Ten values a mark; the first value that is not finite ends the capture, leaving d partly
    // filled for a caller that gets nullopt anyway.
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
                return false;
            }
            row[k - 1] = v;
        }
        d.marks.push_back(row);
    }
    return true;
}

} // namespace

std::optional<TrackedData> capture(Kind kind, const TrackingState& state, QString* problem,
                                   std::optional<std::pair<int32_t, int32_t>> range)
{
    TrackedData d = capturedHeader(kind, state, range);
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
        // The mark count is taken and checked only once the header has passed.
        p = checkMarkCount(kind, d.markCount);
    }
    if (!p.isEmpty()) {
        *problem = p;
        return std::nullopt;
    }

    // Without a marker area, led keeps its default.
    if (d.syncData && Init::LedArea)
        d.led = *Init::LedArea;
    if (kind == Kind::Area)
        for (int32_t i = 1; i <= d.itemCount; ++i)
            d.areaSizes.push_back({Init::CorrW(i), Init::CorrH(i)});

    // The marker counts are copied (one value a frame, and the sync to a recording reads
    // them whole); the items' values stay in the store until they are written.
    const int32_t frames = d.frameCount();
    d.syncCounts.reserve(size_t(frames));
    // One count a frame from start to stop; these are copied now.
    for (int32_t r = 0; r < frames; ++r)
        d.syncCounts.push_back(Init::SyncBuffer(d.startTrackNr + r));
    // The items' values are read from the store when the file is written, so whatever changes in
    // the store between capture and save ends up in the file.
    d.valuesInStore = true;

    if (!captureMarks(kind, d, problem))
        return std::nullopt;
    return d;
}

namespace {

// The header's lines, then the ten reserved ones (the marker's threshold, a sync file's
// fit to a recording).
void writeHeader(QTextStream& out, const TrackedData& d)
{
    const QChar tab = QLatin1Char('\t');
    const QChar nl = QLatin1Char('\n');
    for (const HeaderLine& h : headerLines(d.kind)) {
        out << QLatin1String(h.key) << tab;
        // The member pointer's type picks the text; a target of any other type writes the key and
        // TAB alone.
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
    // The fit's seven lines come first, then "empty " (with a trailing blank) fills the rest; a
    // file without a fit writes eight fillers.
    for (size_t i = 0; i < 8; ++i) {
        if (i < fitLines.size())
            out << QLatin1String(fitLines[i].first) << tab << fitLines[i].second << nl;
        else
            out << "empty \n";
    }
}

// An areas file's sizes, the LED block and the column titles.
void writeTitles(QTextStream& out, const TrackedData& d)
{
    const QChar tab = QLatin1Char('\t');
    const QChar nl = QLatin1Char('\n');
    // One size line per entry of areaSizes, numbered from 1.
    if (d.kind == Kind::Area) {
        out << "Area nr:\tArea width:\tArea height:\n";
        for (size_t i = 0; i < d.areaSizes.size(); ++i)
            out << "Area " << intText(int32_t(i + 1)) << tab << intText(d.areaSizes[i][0]) << tab
                << intText(d.areaSizes[i][1]) << nl;
    }

    // The marker's corners are written only when the file has sync data.
    if (d.syncData) {
        out << "led x1\t" << intText(d.led.x1) << nl;
        out << "led y1\t" << intText(d.led.y1) << nl;
        out << "led x2\t" << intText(d.led.x2) << nl;
        out << "led y2\t" << intText(d.led.y2) << nl;
    }

    // Without sync data the count column's title is a single blank.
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
}

// A row a frame: its number, the marker's count and the items' values.
void writeRows(QTextStream& out, const TrackedData& d)
{
    // The rows, the bulk of a large file, are plain digits: each is made in one buffer
    // (the same decimal text intText gives) rather than a string per value.
    const int32_t perFrame = d.valuesPerFrame();
    std::string row;
    std::vector<int32_t> scratch;
    // std::to_chars writes at most 11 characters for an int32_t, well inside the 16-byte buffer;
    // the digits are ASCII, so viewing the row as Latin-1 gives the same text.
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
        // Sync rows hold only the frame number and the marker's count.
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
}

// The marks after the rows.
void writeMarks(QTextStream& out, const TrackedData& d)
{
    const QChar tab = QLatin1Char('\t');
    const QChar nl = QLatin1Char('\n');
    // A title line and the count, then the column titles ("Type Border" only in border files).
    // Each mark is ten values with a TAB after each, sync marks as integers through Int, and the
    // row ends with a blank.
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

} // namespace

void write(QTextStream& out, const TrackedData& d)
{
    // Header, titles, rows and marks, in the order the file lays them out.
    writeHeader(out, d);
    writeTitles(out, d);
    writeRows(out, d);
    writeMarks(out, d);
}

bool save(const QString& path, const TrackedData& d, QString* message)
{
    bool saved = false;
    // The write runs inside runLong under a label naming the file; saved carries AtomicSave's
    // result out of the lambda, and *message is filled by AtomicSave on failure.
    runLong(QStringLiteral("Writing \"%1\"").arg(QFileInfo(path).fileName()), [&](WorkState&) {
        saved = AtomicSave::saveText(path, [&d](QTextStream& out) { write(out, d); }, message);
    }, false);
    return saved;
}

} // namespace DataFiles
