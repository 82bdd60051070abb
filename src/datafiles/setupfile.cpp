/*
 * Writes a tracking set-up to indented JSON and reads it back, refusing any value outside the
 * ranges the program can hold. toJson stamps the document with a kind and a format version, then
 * writes one object per group of settings. Reading goes through parse: setupObject checks the
 * text, kind and version, then one Reader is passed through readSettings, readDotsAndAreas and,
 * when their keys exist, readBorder and readMarker. The Reader keeps only the first fault, and
 * once every stage has run, whyNotOnFrame checks the placements against the frame at the set-up's
 * zoom. read adds file loading and a message naming the path, and toFrame, toCanvasX and toCanvasY
 * convert between frame coordinates and canvas pixels through the zoom and origin.
 */
#include "datafiles/setupfile.h"

#include "datafiles/setting_ranges.h"

#include "analysis/bezier.h"
#include "analysis/marker.h"

#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "platform/numbers.h"
#include "state/init.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <limits>

namespace SetupFile {

namespace {

// The kind of document, so that another program's JSON is not taken for a set-up.
const QLatin1String kKind("tolvane set-up");

// A point is written as the two-number array [x, y], the same form Reader::point reads back.
QJsonArray point(const Point& p)
{
    return QJsonArray{p.x, p.y};
}

// A box is an object with "from" and "to" points; toJson adds "referenceFrame" to this object for
// each area, and readDotsAndAreas reads the same keys from it.
QJsonObject box(const Box& b)
{
    return QJsonObject{{QStringLiteral("from"), point(b.from)}, {QStringLiteral("to"), point(b.to)}};
}

// Reading: each step checks what it reads and leaves a message naming the place at
// fault; the first fault ends the reading.
class Reader {
public:
    // Stays empty while reading goes well; the message set first is kept, because fail ignores
    // every later one.
    QString problem;

    bool failed() const { return !problem.isEmpty(); }

    // Stages go on calling the Reader after a fault and get placeholder values back. Keeping only
    // the first message means later reads of those placeholders, or of keys in an empty object,
    // cannot hide the real cause.
    void fail(const QString& why)
    {
        if (problem.isEmpty())
            problem = why;
    }

    // A value that is not a number, is not finite, or lies outside [low, high] fails and returns
    // low, so the caller still stores a value within range. For example, zoom 9 against 0.01 to 8
    // gives: the view's "zoom" is wrong, where a number from 0.01 to 8 is needed; an absent key
    // says "missing" instead.
    double number(const QJsonObject& o, const char* key, double low, double high, const QString& where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < low || v.toDouble() > high) {
            fail(QStringLiteral("%1 \"%2\" is %3, where a number from %4 to %5 is needed")
                     .arg(where, QLatin1String(key), v.isUndefined() ? QStringLiteral("missing") : QStringLiteral("wrong"))
                     .arg(low)
                     .arg(high));
            return low;
        }
        return v.toDouble();
    }

    // The range check in number comes first and integrality second, so 2.5 fails with its own
    // message. Because the range is given in int32_t, the cast cannot overflow. Once any earlier
    // fault exists, this returns low even if this value is fine.
    int32_t whole(const QJsonObject& o, const char* key, int32_t low, int32_t high, const QString& where)
    {
        const double d = number(o, key, low, high, where);
        if (!failed() && d != std::floor(d))
            fail(QStringLiteral("%1 \"%2\" is no whole number").arg(where, QLatin1String(key)));
        return failed() ? low : int32_t(d);
    }

    // For a non-boolean value, toBool gives false, and the fault is recorded for parse to report.
    bool flag(const QJsonObject& o, const char* key, const QString& where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool())
            fail(QStringLiteral("%1 \"%2\" is %3, where true or false is needed")
                     .arg(where, QLatin1String(key), v.isUndefined() ? QStringLiteral("missing") : QStringLiteral("wrong")));
        return v.toBool();
    }

    // A missing or non-object value gives an empty object, so every read of its keys finds nothing
    // and fails quietly behind the first message.
    QJsonObject object(const QJsonObject& o, const char* key, const QString& where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject())
            fail(QStringLiteral("%1 \"%2\" is missing or no object").arg(where, QLatin1String(key)));
        return v.toObject();
    }

    // The count limit refuses more items than the program keeps; for example, 21 curve nodes
    // against kMaxNodes 20. On any fault it returns an empty array, so the caller's loop does not
    // run.
    QJsonArray array(const QJsonObject& o, const char* key, qsizetype most, const QString& where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isArray()) {
            fail(QStringLiteral("%1 \"%2\" is missing or no list").arg(where, QLatin1String(key)));
            return {};
        }
        if (v.toArray().size() > most) {
            fail(QStringLiteral("%1 \"%2\" holds %3 items, more than the %4 the program keeps")
                     .arg(where, QLatin1String(key))
                     .arg(v.toArray().size())
                     .arg(most));
            return {};
        }
        return v.toArray();
    }

    // A point of the frame: within it, or at most a frame's size beyond its edges, where
    // a drag may have ended on a zoomed canvas.
    Point point(const QJsonValue& v, const Setup& s, const QString& where)
    {
        // toArray of a non-array value is empty, but isArray is still checked so the message names
        // the real cause.
        const QJsonArray a = v.toArray();
        if (!v.isArray() || a.size() != 2 || !a[0].isDouble() || !a[1].isDouble() || !std::isfinite(a[0].toDouble())
            || !std::isfinite(a[1].toDouble())) {
            fail(QStringLiteral("%1 is no point [x, y]").arg(where));
            return {};
        }
        const Point p{a[0].toDouble(), a[1].toDouble()};
        // The tolerance is twice the frame side from zero. In a 640 x 480 frame, x from -1280 to
        // 1280 passes and 1281 fails. The point is returned even when it fails, and parse discards
        // it with the rest.
        if (std::abs(p.x) > 2.0 * s.frameWidth || std::abs(p.y) > 2.0 * s.frameHeight)
            fail(QStringLiteral("%1 (%2, %3) lies far outside the %4 x %5 frame")
                     .arg(where)
                     .arg(p.x)
                     .arg(p.y)
                     .arg(s.frameWidth)
                     .arg(s.frameHeight));
        return p;
    }

    // When the box's object is missing, the corners are not read, so the message names the box and
    // not a corner. Each corner's message gets "from" or "to" added.
    Box box(const QJsonObject& o, const char* key, const Setup& s, const QString& where)
    {
        const QJsonObject b = object(o, key, where);
        if (failed())
            return {};
        return Box{point(b.value(QLatin1String("from")), s, where + QStringLiteral(" \"from\"")),
                   point(b.value(QLatin1String("to")), s, where + QStringLiteral(" \"to\""))};
    }
};

// Formats a box for messages as (x1, y1 to x2, y2).
QString boxText(const Box& b)
{
    return QStringLiteral("(%1, %2 to %3, %4)").arg(b.from.x).arg(b.from.y).arg(b.to.x).arg(b.to.y);
}

// Whether any frame pixel lies in the box: the pixels a point covers are those below and
// right of it, so a corner on the far edge (x = width) covers none.
bool touchesFrame(const Box& b, const Setup& s)
{
    // min and max accept the corners in either order. For example, with width 640, a box from x
    // 640 to 700 touches nothing (640 is not below 640), while one from -10 to 0 touches column 0.
    return std::max(b.from.x, b.to.x) >= 0 && std::min(b.from.x, b.to.x) < s.frameWidth
        && std::max(b.from.y, b.to.y) >= 0 && std::min(b.from.y, b.to.y) < s.frameHeight;
}

// A box dragged over no canvas pixel, at the set-up's zoom.
bool flat(const Box& b, const Setup& s)
{
    // For example, at zoom 0.5 and origin 0, x 10 and x 10.4 both round to canvas 5, so the box is
    // flat even though its frame corners differ.
    return toCanvasX(s, b.from.x) == toCanvasX(s, b.to.x) || toCanvasY(s, b.from.y) == toCanvasY(s, b.to.y);
}

// The most curve nodes a border may hold in a file.
constexpr int32_t kMaxNodes = 20;
// The zoom stays within the smallest zoom step (1 %) and 8.
constexpr double kMinZoom = 0.01, kMaxZoom = 8.0;
// Frame sides run from 1 to this; view origins and scale-bar positions reach eight times it either
// way, ±131072.
constexpr int32_t kMaxSide = SettingRanges::kLargestSide;

} // namespace

// Writes every field of the Setup. The border and marker objects are written only when present,
// which matches parse reading them only when their keys exist. The format version lets a program
// with an older format refuse the file.
QByteArray toJson(const Setup& s)
{
    QJsonObject root;
    root.insert(QStringLiteral("kind"), kKind);
    root.insert(QStringLiteral("format"), kFormatVersion);
    root.insert(QStringLiteral("frame"), QJsonObject{{QStringLiteral("width"), s.frameWidth},
                                                      {QStringLiteral("height"), s.frameHeight}});
    root.insert(QStringLiteral("mode"), QJsonObject{{QStringLiteral("track"), s.trackMode},
                                                     {QStringLiteral("dotType"), s.dotType}});
    root.insert(QStringLiteral("view"), QJsonObject{{QStringLiteral("zoom"), s.zoom},
                                                     {QStringLiteral("originX"), s.originX},
                                                     {QStringLiteral("originY"), s.originY}});
    root.insert(QStringLiteral("flip"), QJsonObject{{QStringLiteral("orientation"), s.orientation},
                                                     {QStringLiteral("kind"), s.flipType},
                                                     {QStringLiteral("bandPercent"), s.flipBand}});
    root.insert(QStringLiteral("scale"), QJsonObject{{QStringLiteral("pixels"), s.calibPixels},
                                                      {QStringLiteral("millimetres"), s.calibMillimeters},
                                                      {QStringLiteral("barX"), s.calibOriginX},
                                                      {QStringLiteral("barY"), s.calibOriginY},
                                                      {QStringLiteral("horizontal"), s.calibHorizontal}});
    root.insert(QStringLiteral("range"), QJsonObject{{QStringLiteral("start"), s.start}, {QStringLiteral("stop"), s.stop}});
    QJsonArray dots;
    for (const Point& p : s.dots)
        dots.append(point(p));
    root.insert(QStringLiteral("dots"), QJsonObject{{QStringLiteral("searchSize"), s.dotSearchSize},
                                                     {QStringLiteral("items"), dots}});
    QJsonArray areas;
    for (const Area& a : s.areas) {
        QJsonObject o = box(a.box);
        o.insert(QStringLiteral("referenceFrame"), a.referenceFrame);
        areas.append(o);
    }
    root.insert(QStringLiteral("areas"), QJsonObject{{QStringLiteral("searchRange"), s.areaSearchRange},
                                                      {QStringLiteral("items"), areas}});
    if (s.border) {
        const Border& b = *s.border;
        QJsonArray nodes;
        for (const Node& n : b.nodes)
            nodes.append(QJsonObject{{QStringLiteral("at"), point(n.at)},
                                     {QStringLiteral("first"), point(n.first)},
                                     {QStringLiteral("second"), point(n.second)}});
        root.insert(QStringLiteral("border"),
                    QJsonObject{{QStringLiteral("borderType"), b.borderType},
                                {QStringLiteral("scanType"), b.scanType},
                                {QStringLiteral("selection"), box(b.selection)},
                                {QStringLiteral("steps"), b.steps},
                                {QStringLiteral("threshold"), b.threshold},
                                {QStringLiteral("upOrDown"), b.upOrDown},
                                {QStringLiteral("scanPixels"), b.scanPixels},
                                {QStringLiteral("lightToDark"), b.lightToDark},
                                {QStringLiteral("nodes"), nodes},
                                {QStringLiteral("curveSteps"), b.curveSteps},
                                {QStringLiteral("handleLength"), b.handleLength}});
    }
    if (s.marker)
        root.insert(QStringLiteral("marker"), QJsonObject{{QStringLiteral("box"), box(s.marker->box)},
                                                          {QStringLiteral("threshold"), s.marker->threshold}});
    // Indented output keeps the file readable and easy to edit by hand, and setupObject's line and
    // column messages are made for such edits.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

// The set-up's object, once the text is JSON of this program's set-up at a format version
// it reads; nullopt with *problem saying why not.
std::optional<QJsonObject> setupObject(const QByteArray& bytes, QString* problem)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // Where an editor shows it: line and column, counted from 1, in characters.
        const qsizetype at = std::clamp<qsizetype>(error.offset, 0, bytes.size());
        const QByteArrayView before(bytes.constData(), at);
        // lastIndexOf gives -1 when there is no newline, so the line starts at 0, the text's
        // start.
        const qsizetype lineStart = before.lastIndexOf('\n') + 1;
        const qsizetype line = before.count('\n') + 1;
        // The column is counted in decoded characters, not bytes. For example, an error right
        // after a two-byte "é" at a line's start has byte offset 2 but is reported at column 2.
        const qsizetype column = QString::fromUtf8(before.sliced(lineStart)).size() + 1;
        *problem = QStringLiteral("it is no JSON text (%1 at line %2, column %3)")
                       .arg(error.errorString())
                       .arg(line)
                       .arg(column);
        return std::nullopt;
    }
    // For an array document, object() is empty, and isObject is tested as well, so an array is
    // refused with the same message as a foreign kind.
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QLatin1String("kind")).toString() != kKind) {
        *problem = QStringLiteral("it is no set-up of this program");
        return std::nullopt;
    }
    const QJsonValue format = root.value(QLatin1String("format"));
    // The version must be a whole number of at least 1, so 1.5, 0 and a string are all refused.
    if (!format.isDouble() || format.toDouble() != std::floor(format.toDouble()) || format.toDouble() < 1) {
        *problem = QStringLiteral("its format version is missing or wrong");
        return std::nullopt;
    }
    // Versions from 1 up to kFormatVersion pass and are read by the same stages.
    if (format.toDouble() > kFormatVersion) {
        *problem = QStringLiteral("its format version %1 is newer than this program's (%2)")
                       .arg(format.toDouble())
                       .arg(kFormatVersion);
        return std::nullopt;
    }
    return root;
}

// The frame, mode, view, flip, scale and range. The stages read in the file's order, so
// that a set-up with several faults is told the first of them.
void readSettings(Reader& r, const QJsonObject& root, Setup& s)
{
    const QString top = QStringLiteral("the set-up's");
    const QJsonObject frame = r.object(root, "frame", top);
    // The frame must be read before any point, because Reader::point checks against s.frameWidth
    // and s.frameHeight.
    s.frameWidth = r.whole(frame, "width", 1, kMaxSide, QStringLiteral("the frame's"));
    s.frameHeight = r.whole(frame, "height", 1, kMaxSide, QStringLiteral("the frame's"));
    const QJsonObject mode = r.object(root, "mode", top);
    s.trackMode = r.whole(mode, "track", 1, 3, QStringLiteral("the mode's"));
    s.dotType = r.whole(mode, "dotType", 1, 2, QStringLiteral("the mode's"));
    const QJsonObject view = r.object(root, "view", top);
    s.zoom = r.number(view, "zoom", kMinZoom, kMaxZoom, QStringLiteral("the view's"));
    // The origins use the widened range of ±8 sides, where a canvas at the largest zoom can be
    // shifted.
    s.originX = r.whole(view, "originX", -8 * kMaxSide, 8 * kMaxSide, QStringLiteral("the view's"));
    s.originY = r.whole(view, "originY", -8 * kMaxSide, 8 * kMaxSide, QStringLiteral("the view's"));
    const QJsonObject flip = r.object(root, "flip", top);
    s.orientation = r.whole(flip, "orientation", 0, 3, QStringLiteral("the flip's"));
    s.flipType = r.whole(flip, "kind", 1, 3, QStringLiteral("the flip's"));
    s.flipBand = r.whole(flip, "bandPercent", SettingRanges::kFlipBandPercent.low, SettingRanges::kFlipBandPercent.high, QStringLiteral("the flip's"));
    const QJsonObject scale = r.object(root, "scale", top);
    s.calibPixels = r.whole(scale, "pixels", 0, 8 * kMaxSide, QStringLiteral("the scale's"));
    s.calibMillimeters = r.number(scale, "millimetres", 0, 1e9, QStringLiteral("the scale's"));
    s.calibOriginX = r.whole(scale, "barX", -8 * kMaxSide, 8 * kMaxSide, QStringLiteral("the scale's"));
    s.calibOriginY = r.whole(scale, "barY", -8 * kMaxSide, 8 * kMaxSide, QStringLiteral("the scale's"));
    s.calibHorizontal = r.flag(scale, "horizontal", QStringLiteral("the scale's"));
    const QJsonObject range = r.object(root, "range", top);
    s.start = r.whole(range, "start", 1, Init::kLastFrameNumber, QStringLiteral("the range's"));
    s.stop = r.whole(range, "stop", 1, Init::kLastFrameNumber, QStringLiteral("the range's"));
    // The order is checked only when nothing has failed, so a placeholder low value is never
    // reported as a range fault. For example, start 50 and stop 20 gives: its range ends at frame
    // 20, before its start 50.
    if (!r.failed() && s.stop < s.start)
        r.fail(QStringLiteral("its range ends at frame %1, before its start %2").arg(s.stop).arg(s.start));
}

// The dots and areas with their searches.
void readDotsAndAreas(Reader& r, const QJsonObject& root, Setup& s)
{
    const QString top = QStringLiteral("the set-up's");
    const QJsonObject dots = r.object(root, "dots", top);
    s.dotSearchSize = r.whole(dots, "searchSize", SettingRanges::kDotSearchSize.low, SettingRanges::kDotSearchSize.high, QStringLiteral("the dots'"));
    // The dot count is capped by Init::kLastDot; each point is checked against the frame size
    // already read.
    const QJsonArray dotItems = r.array(dots, "items", Init::kLastDot, QStringLiteral("the dots'"));
    // The loop stops at the first fault. A faulty point is still pushed, but parse drops the whole
    // Setup on any fault.
    for (qsizetype i = 0; i < dotItems.size() && !r.failed(); ++i)
        s.dots.push_back(r.point(dotItems[i], s, QStringLiteral("dot %1").arg(i + 1)));

    const QJsonObject areas = r.object(root, "areas", top);
    s.areaSearchRange = r.whole(areas, "searchRange", SettingRanges::kAreaSearchRange.low, SettingRanges::kAreaSearchRange.high, QStringLiteral("the areas'"));
    const QJsonArray areaItems = r.array(areas, "items", Init::kLastCorrArea, QStringLiteral("the areas'"));
    for (qsizetype i = 0; i < areaItems.size() && !r.failed(); ++i) {
        const QString where = QStringLiteral("area %1").arg(i + 1);
        // A list item that is no object becomes an empty object, so its "from" fails with "area N
        // is no point".
        const QJsonObject o = areaItems[i].toObject();
        Area a;
        a.box = Box{r.point(o.value(QLatin1String("from")), s, where), r.point(o.value(QLatin1String("to")), s, where)};
        // The message prefix reads "area N's".
        a.referenceFrame = r.whole(o, "referenceFrame", 1, Init::kLastFrameNumber, QStringLiteral("%1's").arg(where));
        s.areas.push_back(a);
    }
}

// The border: a straight one's selection, a curve's nodes, and their scan.
Border readBorder(Reader& r, const QJsonObject& root, const Setup& s)
{
    const QString where = QStringLiteral("the border's");
    // Called only when the root holds "border", so a set-up without one keeps s.border empty.
    const QJsonObject o = r.object(root, "border", QStringLiteral("the set-up's"));
    Border b;
    b.borderType = r.whole(o, "borderType", 1, 2, where);
    b.scanType = r.whole(o, "scanType", 1, 3, where);
    // The selection is read and range-checked even for a curve border, which whyNotOnFrame later
    // skips.
    b.selection = r.box(o, "selection", s, QStringLiteral("the border selection"));
    b.steps = r.whole(o, "steps", SettingRanges::kBorderSteps.low, SettingRanges::kBorderSteps.high, where);
    b.threshold = r.whole(o, "threshold", 0, 255, where);
    b.upOrDown = r.whole(o, "upOrDown", 1, 2, where);
    b.scanPixels = r.whole(o, "scanPixels", SettingRanges::kScanPixels.low, SettingRanges::kScanPixels.high, where);
    b.lightToDark = r.flag(o, "lightToDark", where);
    b.curveSteps = r.whole(o, "curveSteps", 0, Init::kLastBorderStep, where);
    // Files written before it was kept were scanned at the window's first length.
    if (o.contains(QLatin1String("handleLength")))
        b.handleLength = r.whole(o, "handleLength", Bezier::kMinHalfLength, Bezier::kMaxHalfLength, where);
    const QJsonArray nodes = r.array(o, "nodes", kMaxNodes, where);
    for (qsizetype i = 0; i < nodes.size() && !r.failed(); ++i) {
        const QString node = QStringLiteral("curve node %1").arg(i + 1);
        const QJsonObject n = nodes[i].toObject();
        // Each node holds three points (the node and its two handles), and each is checked against
        // the frame with its own label.
        b.nodes.push_back(Node{r.point(n.value(QLatin1String("at")), s, node),
                               r.point(n.value(QLatin1String("first")), s, node + QStringLiteral("'s first handle")),
                               r.point(n.value(QLatin1String("second")), s, node + QStringLiteral("'s second handle"))});
    }
    // Borders are selected, scanned and drawn only at type 1: a border of another type
    // that places something would be tracked as rows of zeros and called done.
    const bool places = b.scanType == 3 ? !b.nodes.empty() : !(b.selection.from == b.selection.to);
    if (!r.failed() && b.borderType != 1 && places)
        r.fail(QStringLiteral("its border is of type %1, which scans nothing: the %2 can only be tracked at "
                              "border type 1")
                   .arg(b.borderType)
                   .arg(b.scanType == 3 ? QStringLiteral("curve's nodes") : QStringLiteral("border selection")));
    return b;
}

// The light marker's box and threshold.
Marker readMarker(Reader& r, const QJsonObject& root, const Setup& s)
{
    // Called only when the root holds "marker".
    const QJsonObject o = r.object(root, "marker", QStringLiteral("the set-up's"));
    Marker m;
    m.box = r.box(o, "box", s, QStringLiteral("the marker box"));
    // The grey-level scale of the count; a value beyond it (a 0-255 level) would give a
    // marker that never lights.
    const QJsonValue t = o.value(QLatin1String("threshold"));
    // When the threshold is a number, Marker::ThresholdProblem's own message is recorded first, so
    // it wins over the generic range message from whole.
    if (!r.failed() && t.isDouble() && !::Marker::ThresholdProblem(t.toDouble()).isEmpty())
        r.fail(::Marker::ThresholdProblem(t.toDouble()));
    m.threshold = r.whole(o, "threshold", ::Marker::kThresholdLow, ::Marker::kThresholdHigh,
                          QStringLiteral("the marker's"));
    return m;
}

} // namespace

// Writes *problem only when it returns nullopt. The stages run in a fixed order because points are
// checked against the frame read first. Placement is checked only after every field has been read.
std::optional<Setup> parse(const QByteArray& bytes, QString* problem)
{
    const std::optional<QJsonObject> root = setupObject(bytes, problem);
    if (!root)
        return std::nullopt;
    Reader r;
    Setup s;
    readSettings(r, *root, s);
    readDotsAndAreas(r, *root, s);
    if (root->contains(QLatin1String("border")))
        s.border = readBorder(r, *root, s);
    if (root->contains(QLatin1String("marker")))
        s.marker = readMarker(r, *root, s);
    // An empty string from whyNotOnFrame leaves problem empty, because fail copies it into an
    // empty problem, so nothing counts as failed.
    if (!r.failed())
        r.fail(whyNotOnFrame(s));
    if (r.failed()) {
        *problem = r.problem;
        return std::nullopt;
    }
    return s;
}

// Returns the first misplacement found (dots, then areas, then border selection, then marker), or
// an empty string. A dot must lie inside [0, width) x [0, height): x = 640 in a 640-wide frame is
// refused here, although Reader::point accepted it.
QString whyNotOnFrame(const Setup& s)
{
    const QString frame = QStringLiteral("the %1 x %2 frame").arg(s.frameWidth).arg(s.frameHeight);
    for (size_t i = 0; i < s.dots.size(); ++i) {
        const Point& p = s.dots[i];
        if (!(p.x >= 0 && p.x < s.frameWidth && p.y >= 0 && p.y < s.frameHeight))
            return QStringLiteral("dot %1 (%2, %3) does not lie on %4").arg(i + 1).arg(p.x).arg(p.y).arg(frame);
    }
    for (size_t i = 0; i < s.areas.size(); ++i) {
        const Box& b = s.areas[i].box;
        // The flat test comes before the frame test, so a box both flat and off the frame is
        // reported as flat.
        if (flat(b, s))
            return QStringLiteral("area %1 %2 has no width or height").arg(i + 1).arg(boxText(b));
        if (!touchesFrame(b, s))
            return QStringLiteral("area %1 %2 does not lie on %3").arg(i + 1).arg(boxText(b), frame);
    }
    // A curved border is placed by its nodes; its selection is not used.
    if (s.border && s.border->scanType != 3) {
        const Box& b = s.border->selection;
        if (flat(b, s))
            return QStringLiteral("the border selection %1 has no width or height").arg(boxText(b));
        if (!touchesFrame(b, s))
            return QStringLiteral("the border selection %1 does not lie on %2").arg(boxText(b), frame);
    }
    if (s.marker) {
        const Box& b = s.marker->box;
        if (!touchesFrame(b, s))
            return QStringLiteral("the marker box %1 does not lie on %2").arg(boxText(b), frame);
        // The box is converted to canvas pixels at the set-up's zoom, because the count region is
        // measured on the canvas. A box too small for the kInset margin named in the message
        // leaves an empty region and is refused.
        const ::Area canvas{.x1 = toCanvasX(s, b.from.x), .x2 = toCanvasX(s, b.to.x), .y1 = toCanvasY(s, b.from.y),
                            .y2 = toCanvasY(s, b.to.y)};
        if (::Marker::CountRegion(canvas).isEmpty())
            return QStringLiteral("the marker box %1 holds no pixel to count: the marker counts the pixels %2 canvas "
                                  "pixels inside its edges, from its first corner down and to the right")
                .arg(boxText(b))
                .arg(::Marker::kInset);
    }
    return QString();
}

bool save(const QString& path, const Setup& setup, QString* message)
{
    // toJson always gives the bytes; only the atomic write can fail, and it reports through
    // *message.
    return AtomicSave::saveBytes(path, toJson(setup), message);
}

std::optional<Setup> read(const QString& path, QString* message)
{
    // The path in messages uses the platform's separators.
    const QString shown = QDir::toNativeSeparators(path);
    QString why;
    // A set-up is a few kilobytes: the limit of a list file leaves room for every item.
    const std::optional<QByteArray> bytes =
        FileCheck::readWhole(path, FileCheck::kMaxListFileBytes, QStringLiteral("set-up"), &why);
    if (!bytes) {
        *message = QStringLiteral("The set-up \"%1\" could not be read: %2.").arg(shown, why);
        return std::nullopt;
    }
    // Both the read fault and the parse fault share one message form that names the path.
    std::optional<Setup> s = parse(*bytes, &why);
    if (!s)
        *message = QStringLiteral("The set-up \"%1\" could not be read: %2.").arg(shown, why);
    return s;
}

bool isSetupName(const QString& path)
{
    // The extension is matched without regard to case on the file name alone, so "a.SETUP"-style
    // upper-case names match too.
    return QFileInfo(path).fileName().endsWith(QLatin1String(kExtension), Qt::CaseInsensitive);
}

QString sizeMismatch(const Setup& setup, int32_t width, int32_t height)
{
    // Returns an empty string when the sizes match, and otherwise a message giving both sizes.
    if (setup.frameWidth == width && setup.frameHeight == height)
        return QString();
    return QStringLiteral("The set-up was made on frames of %1 x %2 pixels; this video's frames are %3 x %4 pixels.")
        .arg(setup.frameWidth)
        .arg(setup.frameHeight)
        .arg(width)
        .arg(height);
}

Point toFrame(const Setup& setup, int32_t canvasX, int32_t canvasY)
{
    // This is the inverse of toCanvasX and toCanvasY. For example, at zoom 2 and originX 100,
    // canvas x 120 gives frame x 10. A parsed zoom is at least 0.01, so the division never meets
    // zero.
    return Point{(double(canvasX) - setup.originX) / setup.zoom, (double(canvasY) - setup.originY) / setup.zoom};
}

// Computes canvas = frame * zoom + origin, rounded. For example, at zoom 2 and originX 100, frame
// x 10 gives 120, and frame x 10.3 gives 120.6, which rounds to 121.
int32_t toCanvasX(const Setup& setup, double frameX)
{
    // Canvas pixels are whole: rounding gives back the one a frame coordinate came from.
    return Int(std::round(frameX * setup.zoom + setup.originX));
}

int32_t toCanvasY(const Setup& setup, double frameY)
{
    // The same mapping as toCanvasX, using the vertical origin.
    return Int(std::round(frameY * setup.zoom + setup.originY));
}

} // namespace SetupFile
