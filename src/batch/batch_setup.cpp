#include "batch/batch_setup.h"

#include "analysis/marker.h"
#include "platform/filecheck.h"
#include "platform/numbers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace BatchSetup {

namespace {

// A point a user clicked on the canvas of `s`'s view, in the set-up's frame coordinates.
SetupFile::Point framePoint(const SetupFile::Setup& s, int32_t canvasX, int32_t canvasY)
{
    return SetupFile::toFrame(s, canvasX, canvasY);
}

SetupFile::Box frameBox(const SetupFile::Setup& s, QPoint from, QPoint to)
{
    return {framePoint(s, from.x(), from.y()), framePoint(s, to.x(), to.y())};
}

// The marker box and threshold of a file that keeps them; a file of an earlier version
// keeps no threshold, and a newly started program's is taken.
void placeMarker(Setup& s, const Area& led, int32_t threshold)
{
    SetupFile::Marker m;
    m.box = frameBox(s.placed, QPoint(led.x1, led.y1), QPoint(led.x2, led.y2));
    if (threshold >= 0) {
        m.threshold = threshold;
    } else {
        s.notes << QStringLiteral("the data file keeps no marker threshold (it was saved by an earlier version): the "
                                  "marker is counted with that of a newly opened tracking window");
    }
    s.placed.marker = m;
}

// The items of a data file's first tracked frame, in the canvas pixels the window drew
// them at, taken into the set-up's frame coordinates.
QString placeItems(const DataFiles::TrackedData& d, Setup& s)
{
    const int32_t first = d.startTrackNr;
    auto value = [&](int i) { return d.values[size_t(i)]; };
    SetupFile::Setup& j = s.placed;
    switch (d.kind) {
    case DataFiles::Kind::Dot:
        if (d.itemCount < 1)
            return QStringLiteral("it holds no dots");
        j.dotSearchSize = d.searchSizeDot;
        for (int i = 0; i < d.itemCount; ++i) {
            const int32_t x = value(2 * i), y = value(2 * i + 1);
            // A dot's x of 0 is the file's "not found": there is nothing to click.
            if (x <= 0)
                return QStringLiteral("dot %1 has no position in its first tracked frame (%2)").arg(i + 1).arg(first);
            j.dots.push_back(framePoint(j, Int(x * d.zoom), Int(y * d.zoom)));
        }
        break;
    case DataFiles::Kind::Area:
        if (d.itemCount < 1)
            return QStringLiteral("it holds no areas");
        j.trackMode = 1;
        j.dotType = 2;
        j.areaSearchRange = d.corrShiftSize;
        for (int i = 0; i < d.itemCount; ++i) {
            const auto [w, h] = d.areaSizes[size_t(i)];
            // A drag without width or height makes no area in the window either.
            if (w <= 0 || h <= 0)
                return QStringLiteral("area %1 has no width or height").arg(i + 1);
            const QPoint at(value(2 * i), value(2 * i + 1));
            // Its reference picture is its first tracked frame's: where the window took it,
            // however a later run's start frame lies.
            j.areas.push_back({frameBox(j, at, at + QPoint(w, h)), first});
        }
        break;
    case DataFiles::Kind::Border: {
        if (d.borderType != 1)
            return QStringLiteral("it holds no border selection (its border type is %1)").arg(d.borderType);
        if (d.scanBorderType == 3)
            return QStringLiteral("it holds a curved border, and a border file keeps no curve nodes to re-create it from");
        if (d.scanBorderType != 1 && d.scanBorderType != 2)
            return QStringLiteral("its kind of border (%1) is none that can be tracked").arg(d.scanBorderType);
        if (d.selRightX <= d.selLeftX || d.selBotY <= d.selTopY)
            return QStringLiteral("it holds no border selection");
        j.trackMode = 2;
        SetupFile::Border b;
        b.borderType = d.borderType;
        b.scanType = d.scanBorderType;
        b.selection = frameBox(j, QPoint(d.selLeftX, d.selTopY), QPoint(d.selRightX, d.selBotY));
        b.steps = d.stepCount;
        b.threshold = d.thresholdScan;
        b.upOrDown = d.upOrDown;
        b.scanPixels = d.nrScanPixels;
        b.lightToDark = d.lightToDark;
        j.border = b;
        break;
    }
    case DataFiles::Kind::Sync:
        break;
    }
    return QString();
}

QString checkTracked(const DataFiles::TrackedData& d, Setup& s)
{
    if (d.frameCount() < 1)
        return QStringLiteral("it holds no tracked frame to take its items from");
    SetupFile::Setup& j = s.placed;
    j.frameWidth = d.frameSizeX;
    j.frameHeight = d.frameSizeY;
    j.orientation = d.orientationDir;
    j.zoom = d.zoom;
    j.originX = d.frameOrgX;
    j.originY = d.frameOrgY;
    j.calibMillimeters = d.calibMillimeters;
    j.calibPixels = d.calibPixels;
    j.calibOriginX = d.orgXCalib;
    j.calibOriginY = d.orgYCalib;
    j.calibHorizontal = d.calibHorizontal;
    if (d.syncData)
        placeMarker(s, d.led, d.ledThreshold);
    return placeItems(d, s);
}

} // namespace

std::optional<DataFiles::Kind> kindOfName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (DataFiles::Kind k : {DataFiles::Kind::Dot, DataFiles::Kind::Area, DataFiles::Kind::Border, DataFiles::Kind::Sync})
        if (DataFiles::extension(k) == QLatin1Char('.') + suffix)
            return k;
    return std::nullopt;
}

std::optional<Setup> parseMarkerFile(QByteArrayView bytes, QString* problem)
{
    const std::optional<DataFiles::SyncHead> head = DataFiles::parseSyncHead(bytes, problem);
    if (!head)
        return std::nullopt;
    Setup s;
    s.kind = DataFiles::Kind::Sync;
    SetupFile::Setup& j = s.placed;
    j.trackMode = 3;
    j.frameWidth = head->frameSizeX;
    j.frameHeight = head->frameSizeY;
    j.orientation = head->orientationDir;
    const Area led = *head->led;
    // A marker file keeps no zoom or frame origin: its rectangle is taken on the frame as
    // a newly opened tracking window draws it. One that does not lie on that frame was
    // dragged at another zoom or origin, and would count nothing on every frame.
    const auto onFrame = [&j](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x <= j.frameWidth && y <= j.frameHeight; };
    if (j.frameWidth > 0 && j.frameHeight > 0 && !(onFrame(led.x1, led.y1) && onFrame(led.x2, led.y2))) {
        *problem = QStringLiteral("its marker rectangle (%1, %2 to %3, %4) does not lie on its %5 x %6 frame: it was "
                                  "drawn at another zoom or frame origin, which a marker file does not keep; a dot, "
                                  "area or border file saved with the marker counts keeps them")
                       .arg(led.x1)
                       .arg(led.y1)
                       .arg(led.x2)
                       .arg(led.y2)
                       .arg(j.frameWidth)
                       .arg(j.frameHeight);
        return std::nullopt;
    }
    placeMarker(s, led, head->ledThreshold);
    s.notes << QStringLiteral("a marker file keeps no zoom or frame origin: its rectangle is taken at zoom 1 with the "
                              "frame at the top left, as a newly opened tracking window shows it");
    return s;
}

std::optional<Setup> read(const QString& path, QString* message)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto refuse = [&](const QString& why) -> std::optional<Setup> {
        *message = QStringLiteral("the set-up \"%1\" cannot be used: %2").arg(shown, why);
        return std::nullopt;
    };
    if (SetupFile::isSetupName(path)) {
        std::optional<SetupFile::Setup> json = SetupFile::read(path, message);
        if (!json)
            return std::nullopt;
        if (json->dots.empty() && json->areas.empty() && !json->border && !json->marker)
            return refuse(QStringLiteral("it holds nothing to track"));
        if (!json->dots.empty() && !json->areas.empty())
            return refuse(QStringLiteral("it holds dots and areas, which share their buffers and are tracked in runs of "
                                         "their own: save them in two set-ups"));
        if (json->border && json->border->scanType == 3 && json->border->nodes.size() < 2)
            return refuse(QStringLiteral("its curved border has fewer than two nodes"));
        Setup s;
        s.placed = std::move(*json);
        s.ownRange = true;
        for (DataFiles::Kind k : {DataFiles::Kind::Dot, DataFiles::Kind::Area, DataFiles::Kind::Border, DataFiles::Kind::Sync})
            if (jsonHolds(s.placed, k))
                s.extensions << DataFiles::extension(k);
        s.extension = s.extensions.value(0);
        return s;
    }
    const std::optional<DataFiles::Kind> kind = kindOfName(path);
    if (!kind)
        return refuse(QStringLiteral("a set-up is a .setup.json, .dot, .are, .bor or .led file"));
    // Only the head of the file is looked at: a file of any length the window reads costs
    // what its header and first frame take.
    QString why;
    FileCheck::FileView view;
    if (!view.open(path, FileCheck::kAnyDataFileBytes, QStringLiteral("data file"), &why))
        return refuse(why);
    const QByteArrayView bytes = view.bytes();

    QString problem;
    std::optional<Setup> s;
    if (*kind == DataFiles::Kind::Sync) {
        s = parseMarkerFile(bytes, &problem);
    } else {
        const std::optional<DataFiles::TrackedData> d = DataFiles::parseHead(bytes, *kind, &problem);
        if (d) {
            s.emplace();
            s->kind = *kind;
            problem = checkTracked(*d, *s);
            if (!problem.isEmpty())
                s.reset();
        }
    }
    if (!s)
        return refuse(problem);
    // The file's reader takes any grey level of a byte; a run counts on the window's scale.
    if (s->placed.marker)
        if (const QString bad = Marker::ThresholdProblem(s->placed.marker->threshold); !bad.isEmpty())
            return refuse(bad);
    s->extension = DataFiles::extension(*kind);
    s->extensions = QStringList{s->extension};
    return s;
}

bool jsonHolds(const SetupFile::Setup& s, DataFiles::Kind kind)
{
    switch (kind) {
    case DataFiles::Kind::Dot:
        return !s.dots.empty();
    case DataFiles::Kind::Area:
        return !s.areas.empty();
    case DataFiles::Kind::Border:
        return s.border.has_value();
    case DataFiles::Kind::Sync:
        return s.marker.has_value();
    }
    return false;
}

std::vector<DataFiles::Kind> outputKinds(const Setup& setup)
{
    std::vector<DataFiles::Kind> kinds;
    for (DataFiles::Kind kind : {DataFiles::Kind::Dot, DataFiles::Kind::Area, DataFiles::Kind::Border, DataFiles::Kind::Sync})
        if (setup.extensions.contains(DataFiles::extension(kind)))
            kinds.push_back(kind);
    return kinds;
}

} // namespace BatchSetup
