#include "analysis/bezier.h"

#include "analysis/histogram.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace Bezier {

namespace {

constexpr double kPi = 3.141592653589793;

// Columns of a node row in the node table.
constexpr int32_t NodeX = 1, NodeY = 2, FirstX = 3, FirstY = 4, SecondX = 5, SecondY = 6, Lock = 7;

// Rounded distance between two samples. The root of an integer sum of squares is never
// halfway between integers, so rounding is unambiguous.
int32_t Step(const QPoint& a, const QPoint& b)
{
    const double dx = double(b.x()) - a.x(), dy = double(b.y()) - a.y();
    return Int(std::round(std::sqrt(dx * dx + dy * dy)));
}

QPoint Node(const TrackingState& st, int32_t n)
{
    return QPoint(st.Coord(n, NodeX), st.Coord(n, NodeY));
}

// The samples of every segment, evaluated once and shared by the length, drawing and
// scan-line passes, which all walk the same parameter values.
std::vector<std::vector<QPoint>> SampleChain(const TrackingState& st)
{
    const auto& ts = SampleParameters();
    std::vector<std::vector<QPoint>> chain;
    for (int32_t k = 1; k < st.NrCoord && k < kMaxNodes; ++k) {
        std::vector<QPoint> pts;
        pts.reserve(ts.size());
        for (double t : ts)
            pts.push_back(SegmentPoint(st, k, t));
        chain.push_back(std::move(pts));
    }
    return chain;
}

int32_t ChainLength(const TrackingState& st, const std::vector<std::vector<QPoint>>& chain)
{
    int64_t L = 0;
    for (size_t s = 0; s < chain.size(); ++s) {
        QPoint prev = Node(st, int32_t(s) + 1);
        for (const QPoint& p : chain[s]) {
            L += Step(prev, p);
            prev = p;
        }
    }
    return Int(double(L));
}

double AngleOf(const TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The NewAngle of segment k's tangent at t, in double precision; the chord's from the sample
// (x1, y1) to the centre (x2, y2) where the tangent vanishes (handles on their nodes).
double TangentAngle(const TrackingState& st, int32_t k, double t, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const auto derivative = [&](int32_t node, int32_t first, int32_t second) {
        const double p0 = st.Coord(k, node), p1 = st.Coord(k, first), p2 = st.Coord(k + 1, second),
                     p3 = st.Coord(k + 1, node);
        const double u = 1.0 - t;
        return 3.0 * u * u * (p1 - p0) + 6.0 * u * t * (p2 - p1) + 3.0 * t * t * (p3 - p2);
    };
    const double dx = derivative(NodeX, FirstX, SecondX), dy = derivative(NodeY, FirstY, SecondY);
    if (std::hypot(dx, dy) < 1e-9)
        return AngleOf(st, x1, y1, x2, y2);
    // Back along the curve, y up: the vector (-dx, -dy) on the screen is (-dx, dy) with y up.
    const double pi = st.Pi > 0 ? st.Pi : kPi;
    return std::atan2(dy, -dx) * 180.0 / pi;
}

std::vector<ScanLinePlace> Place(const TrackingState& st, const std::vector<std::vector<QPoint>>& chain,
                                 int32_t step, int32_t maxLines)
{
    std::vector<ScanLinePlace> lines;
    const auto& ts = SampleParameters();
    // The accumulator runs on across nodes, so the lines stay evenly spaced along the chain.
    double acc = 0.0;
    for (size_t s = 0; s < chain.size(); ++s) {
        QPoint prev = Node(st, int32_t(s) + 1);
        for (size_t i = 0; i < chain[s].size(); ++i) {
            const QPoint& p = chain[s][i];
            acc += Step(prev, p);
            if (acc >= step) {
                if (int32_t(lines.size()) >= maxLines)
                    return lines;
                acc = 0.0;
                const int32_t k = int32_t(s) + 1;
                const QPoint c = SegmentPoint(st, k, ts[i] + 0.05);
                lines.push_back({p.x(), p.y(), c.x(), c.y(), TangentAngle(st, k, ts[i] + 0.05, p.x(), p.y(), c.x(), c.y())});
            }
            prev = p;
        }
    }
    return lines;
}

Table2<int32_t>& SideBuffer(TrackingState& st, int32_t side)
{
    return side == 1 ? st.XHistoBufA : st.XHistoBufB;
}

} // namespace

int32_t CurveCoord(int32_t c0, int32_t c1, int32_t c2, int32_t c3, double t)
{
    // The integer multiples are formed first, the rest in double precision, in the order
    // of the nested form; the curve's measured length depends on these exact values.
    const int64_t m3c0 = -3 * int64_t(c0), p3c0 = 3 * int64_t(c0);
    const int64_t p3c1 = 3 * int64_t(c1), m6c1 = -6 * int64_t(c1);
    const int64_t p3c2 = 3 * int64_t(c2);
    const double v = c0 + t * (m3c0 + t * (p3c0 - c0 * t)) + t * (p3c1 + t * (m6c1 + p3c1 * t))
        + t * t * (p3c2 - p3c2 * t) + c3 * t * t * t;
    return Int(v);
}

QPoint SegmentPoint(const TrackingState& st, int32_t k, double t)
{
    return QPoint(CurveCoord(st.Coord(k, NodeX), st.Coord(k, FirstX), st.Coord(k + 1, SecondX),
                             st.Coord(k + 1, NodeX), t),
                  CurveCoord(st.Coord(k, NodeY), st.Coord(k, FirstY), st.Coord(k + 1, SecondY),
                             st.Coord(k + 1, NodeY), t));
}

const std::vector<double>& SampleParameters()
{
    static const std::vector<double> ts = [] {
        std::vector<double> v;
        // Accumulated, not multiplied: the sum steps past 1.0, so t = 1 is never visited.
        for (double t = 0.001; t <= 1.0; t += 0.001)
            v.push_back(t);
        return v;
    }();
    return ts;
}

int32_t CurveLength(const TrackingState& st)
{
    return ChainLength(st, SampleChain(st));
}

int32_t ArcStep(int32_t length, int32_t steps)
{
    return Int(double(length) / double(steps == 0 ? 1 : steps));
}

std::vector<ScanLinePlace> PlaceScanLines(const TrackingState& st, int32_t step, int32_t maxLines)
{
    return Place(st, SampleChain(st), step, maxLines);
}

int32_t HalfLength(const TrackingState& st)
{
    return std::clamp(st.LengthHandleCurvedBorder, kMinHalfLength, kMaxHalfLength);
}

namespace {

double AngleOf(const TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double pi = st.Pi > 0 ? st.Pi : kPi;
    return std::atan2(double(y2) - y1, double(x1) - x2) * 180.0 / pi;
}

void EndsAt(const TrackingState& st, double angle, int32_t xc, int32_t yc, QPoint* endA, QPoint* endB)
{
    const double pi = st.Pi > 0 ? st.Pi : kPi;
    const double a = (angle + 90.0) / 180.0 * pi;
    const double h = HalfLength(st);
    *endA = QPoint(Int(xc + std::cos(a) * h), Int(yc - std::sin(a) * h));
    *endB = QPoint(Int(xc - std::cos(a) * h), Int(yc + std::sin(a) * h));
}

} // namespace

void CalcAngle(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    st.NewAngle = AngleOf(st, x1, y1, x2, y2);
}

void HalfLineEnds(const TrackingState& st, int32_t xc, int32_t yc, QPoint* endA, QPoint* endB)
{
    EndsAt(st, st.NewAngle, xc, yc, endA, endB);
}

namespace {

// The points of the line (x1, y1)-(x2, y2), start point first, at most kLineRows after it.
void Rasterise(int32_t x1, int32_t x2, int32_t y1, int32_t y2, std::vector<QPoint>& out)
{
    const int64_t dx = std::llabs(int64_t(x2) - x1), dy = std::llabs(int64_t(y2) - y1);
    int sx = 1, sy = 1;
    if (x1 <= x2 && y1 < y2) {
        sx = 1, sy = 1;
    } else if (x2 < x1 && y1 <= y2) {
        sx = -1, sy = 1;
    } else if (x2 <= x1 && y2 < y1) {
        sx = -1, sy = -1;
    } else if (x1 < x2 && y2 <= y1) {
        sx = 1, sy = -1;
    }
    // A longer line than the buffer holds is cut at its last row.
    const bool xMajor = dy <= dx;
    const int64_t length = xMajor ? dx : dy;
    const int64_t count = std::min<int64_t>(length, kLineRows);
    out.clear();
    for (int64_t k = 0; k <= count; ++k) {
        // The offset is truncated before its sign is applied, so the two directions of
        // a line are mirror images.
        int64_t px, py;
        if (xMajor) {
            px = x1 + sx * k;
            py = y1 + sy * int64_t(Int(double(dy * k) / double(dx)));
        } else {
            px = x1 + sx * int64_t(Int(double(dx * k) / double(dy)));
            py = y1 + sy * k;
        }
        out.emplace_back(Int(double(px)), Int(double(py)));
    }
}

} // namespace

void CalcBufLine(TrackingState& st, int32_t x1, int32_t x2, int32_t y1, int32_t y2)
{
    // The rows follow each other in the table: cleared through a row pointer, as this
    // runs twice per scan line.
    const int32_t columns = st.XLineBuf.upper(2) + 1;
    const int32_t rows = std::min(st.XLineBuf.upper(1), kLineRows);
    if (int32_t* row = st.XLineBuf.at(1, 0); row && columns >= 3) {
        for (int32_t r = 1; r <= rows; ++r, row += columns) {
            row[1] = 0;
            row[2] = 0;
        }
    }
    std::vector<QPoint>& points = st.LinePoints;
    Rasterise(x1, x2, y1, y2, points);
    for (size_t k = 0; k < points.size(); ++k) {
        st.XLineBuf.set(int32_t(k), 1, points[k].x());
        st.XLineBuf.set(int32_t(k), 2, points[k].y());
    }
    st.XLineBuf.set(0, 0, int32_t(points.size()) - 1);
}

namespace {

Box BoxOf(int32_t xc, int32_t yc, int32_t xe, int32_t ye)
{
    return {std::min(xc, xe), std::min(yc, ye), std::max(xc, xe), std::max(yc, ye)};
}

// The selection copy of a half line's box, with its margin of two pixels.
void SelectBox(TrackingState& st, const Box& b, CurveScan& scan)
{
    scan.results.box = b;
    scan.results.boxed = true;
    const int32_t x1 = Int(b.left - 2.0), y1 = Int(b.top - 2.0);
    const int32_t x2 = Int(b.right + 2.0), y2 = Int(b.bottom + 2.0);
    if (scan.hooks.selectArea)
        scan.hooks.selectArea(x1, y1, x2, y2);
    else
        Histogram::SelectArea(st, scan.scene.frame ? *scan.scene.frame : QImage(), scan.scene.view, x1, y1, x2, y2);
    st.S.setTarget(&st.SelectedPicture);
}

} // namespace

void FindHistoPixels(TrackingState& st, int32_t side, int32_t xc, int32_t yc, int32_t xe, int32_t ye, CurveScan& scan)
{
    CalcBufLine(st, xc, xe, yc, ye);
    const Box box = BoxOf(xc, yc, xe, ye);
    SelectBox(st, box, scan);
    if (!st.S.isValid() || (side != 1 && side != 2))
        return;
    Table2<int32_t>& buf = SideBuffer(st, side);
    const QImage& img = *st.S.image();
    const int32_t count = std::clamp(st.XLineBuf(0, 0), 0, kLineRows);
    buf.set(0, 0, count);
    for (int32_t v = 1; v <= count; ++v) {
        const int32_t x = st.XLineBuf(v, 1), y = st.XLineBuf(v, 2);
        // The copy starts two pixels above and left of the box: the point's own pixel is
        // at + 2. (Reading at + 1, the pixel up and to the left, would shift every border
        // point by a pixel diagonally, outwards on one side of a band and inwards on the
        // other depending on the curve's direction.)
        const int grey = Borders::GreyAt(img, int(int64_t(x) - box.left + 2), int(int64_t(y) - box.top + 2));
        buf.set(v, 1, x);
        buf.set(v, 2, y);
        buf.set(v, 3, 100 - grey);
    }
}

namespace {

// The first point, counted from the end the scan starts at (direction 1: point 1, else
// point `count`), whose darkness passes the threshold into the next point's: 0 where none
// does. Every scan line runs it twice a frame over its whole length where nothing is
// found, so the column is walked through a pointer rather than an element's checked place
// each; a buffer too small for `count` rows is read the checked way.
template <typename Passes>
int32_t FirstPass(const Table2<int32_t>& X, int32_t count, int32_t direction, Passes passes)
{
    const int32_t* dark = X.at(0, 3);
    if (!dark || count > X.upper(1) || X.upper(2) < 3) {
        if (direction == 1) {
            for (int32_t v = 1; v <= count - 1; ++v)
                if (passes(X(v, 3), X(v + 1, 3)))
                    return v;
        } else {
            for (int32_t v = count; v >= 2; --v)
                if (passes(X(v, 3), X(v - 1, 3)))
                    return v;
        }
        return 0;
    }
    const int64_t stride = int64_t(X.upper(2)) + 1;
    if (direction == 1) {
        for (int32_t v = 1; v <= count - 1; ++v)
            if (passes(dark[v * stride], dark[(v + 1) * stride]))
                return v;
    } else {
        for (int32_t v = count; v >= 2; --v)
            if (passes(dark[v * stride], dark[(v - 1) * stride]))
                return v;
    }
    return 0;
}

// Finds, marks (on g, when given) and stores the crossing on the half in the side's buffer;
// with `line` (the half the buffer was sampled on), the crossing finer than a pixel too.
bool ScanSide(TrackingState& st, int32_t side, int32_t n, int32_t direction, bool store, Graphics* g,
              CurveScan& scan, const HalfLine* line = nullptr)
{
    const int32_t T0 = st.ThresholdScan;
    if ((side != 1 && side != 2) || (direction != 1 && direction != 2))
        return false;
    const Table2<int32_t>& X = SideBuffer(st, side);
    const int32_t count = std::clamp(X(0, 0), 0, kLineRows);
    const int32_t hit = st.LightToDark ? FirstPass(X, count, direction, [T0](int32_t a, int32_t b) { return a <= T0 && T0 < b; })
                                       : FirstPass(X, count, direction, [T0](int32_t a, int32_t b) { return T0 <= a && b < T0; });
    // The top-left corner of the 5 x 5 mark is stored, not the point itself.
    const int32_t xc = side == 1 ? 0 : 2, yc = side == 1 ? 1 : 3;
    if (!hit) {
        if (g) {
            g->ForeColor = RGB(0, 0, 255);
            g->FillOval(X(count, 1) - 2, X(count, 2) - 2, 5, 5);
        }
        if (store) {
            scan.results.stored.push_back({n, yc, kNotFoundY});
            scan.results.stored.push_back({n, xc, Int(X(count, 1) - 2.0)});
        }
        return false;
    }
    const int32_t x = X(hit, 1), y = X(hit, 2);
    if (g) {
        g->ForeColor = side == 2 && direction == 1 ? RGB(0, 255, 0) : scan.scene.markerColor;
        g->FillOval(x - 2, y - 2, 5, 5);
    }
    if (store) {
        scan.results.stored.push_back({n, yc, Int(y - 2.0)});
        scan.results.stored.push_back({n, xc, Int(x - 2.0)});
        if (line) {
            if (std::optional<RefinedSide> r = RefineCrossing(X, count, hit, direction == 1 ? 1 : -1, *line, T0, st.CurveRefine)) {
                r->n = n;
                r->side = side - 1;
                scan.results.refined.push_back(*r);
            }
        }
    }
    return true;
}

} // namespace

bool ScanSingleCurvedBorderV2(TrackingState& st, Graphics& g, int32_t side, int32_t n, int32_t direction, bool store,
                              CurveScan& scan)
{
    if (!st.S.isValid())
        return false;
    return ScanSide(st, side, n, direction, store, &g, scan);
}

// What a drawing of the curve computes from the nodes alone: the samples, the scan lines,
// the pixels of their halves and where the selection copy of each half would take them
// from in the frame picture. The nodes cannot change while a run scans frame after frame,
// so it is made once and kept for as long as all of that stays the same.
struct CurveGeometry {
    struct Key {
        std::vector<int32_t> coord;  // nodes 1..NrCoord, columns 1..6
        int32_t steps = 0, halfLength = 0, maxLines = 0;
        double pi = 0;
        double zoom = 0;
        int32_t orgX = 0, orgY = 0;
        int pictureW = 0, pictureH = 0;
        qsizetype pictureStride = 0;
        bool operator==(const Key&) const = default;
    } key;

    struct Half {
        int32_t xc = 0, yc = 0, xe = 0, ye = 0;
        std::vector<QPoint> points;   // after the centre, as the line buffer holds them
        std::vector<int64_t> source;  // per point: pixel index in the frame picture, kWhite or kBlack
        Box box;                      // the half's bounding box; its copy starts 2 pixels up and left
        Histogram::Selection sel;     // where that copy takes its pixels from in the frame
    };
    struct Line {
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        double angle = 0;
        QPoint a, b;
        Half sideA, sideB;
    };
    // Sources of points that the copy leaves white, or that lie off the copy (read black).
    static constexpr int64_t kWhite = -1, kBlack = -2;

    std::vector<std::vector<QPoint>> chain;
    int32_t length = 0;
    std::vector<Line> lines;
    // What a run fetches of the frame for the curve: the selection copies of the halves'
    // boxes, as SelectBox makes them and MapHalf reads them, joined where the box around
    // two takes no more pixels than the two apart (neighbouring scan lines' boxes overlap
    // several times over: a few boxes hold them all).
    std::vector<QRect> regions;
};

namespace {

CurveGeometry::Key KeyOf(const TrackingState& st, const Scene& scene, int32_t maxLines)
{
    CurveGeometry::Key k;
    for (int32_t n = 1; n <= st.NrCoord && n <= kMaxNodes; ++n)
        for (int32_t col = NodeX; col <= SecondY; ++col)
            k.coord.push_back(st.Coord(n, col));
    k.steps = scene.borderSteps;
    k.halfLength = HalfLength(st);
    k.maxLines = maxLines;
    k.pi = st.Pi;
    k.zoom = scene.view.zoom;
    k.orgX = scene.view.orgX;
    k.orgY = scene.view.orgY;
    const QImage none;
    const QImage& picture = scene.frame ? *scene.frame : none;
    k.pictureW = picture.width();
    k.pictureH = picture.height();
    k.pictureStride = picture.bytesPerLine();
    return k;
}

// Where the selection copy of the half's box would take each point's pixel from.
void MapHalf(CurveGeometry::Half& h, const CurveGeometry::Key& k)
{
    const Box b = BoxOf(h.xc, h.yc, h.xe, h.ye);
    const Histogram::Selection sel =
        Histogram::SelectionOf(FrameView::View{k.zoom, k.orgX, k.orgY}, Int(b.left - 2.0), Int(b.top - 2.0), Int(b.right + 2.0), Int(b.bottom + 2.0));
    const int64_t stride = k.pictureStride / int64_t(sizeof(QRgb));
    h.box = b;
    h.sel = sel;
    h.source.clear();
    for (const QPoint& p : h.points) {
        const int64_t i = int64_t(p.x()) - b.left + 2, j = int64_t(p.y()) - b.top + 2;
        int64_t src = CurveGeometry::kWhite;
        if (i < 0 || j < 0 || i >= sel.w || j >= sel.h) {
            src = CurveGeometry::kBlack;
        } else if (!sel.empty()) {
            const int64_t col = sel.column(i), row = sel.row(j);
            if (col >= 0 && col < k.pictureW && row >= 0 && row < k.pictureH)
                src = row * stride + col;
        }
        h.source.push_back(src);
    }
}

int64_t AreaOf(const QRect& r)
{
    return int64_t(r.width()) * r.height();
}

// The rectangles joined two by two while the box around both holds no more pixels than
// they hold apart; every pixel of the rectangles stays inside one.
std::vector<QRect> Joined(std::vector<QRect> rects)
{
    std::vector<QRect> boxes;
    const auto join = [](QRect& into, const QRect& other) {
        const QRect both = into.united(other);
        if (AreaOf(both) > AreaOf(into) + AreaOf(other))
            return false;
        into = both;
        return true;
    };
    // Neighbouring scan lines come one after the other: each is tried against the last
    // few boxes, then the boxes against one another until none joins, where they are a
    // few dozen (each pass costs their square; a curve redrawn as it is dragged makes them
    // anew).
    constexpr size_t kNear = 8;
    for (const QRect& r : rects) {
        bool joined = false;
        for (size_t i = boxes.size(); i-- > 0 && i + kNear >= boxes.size() && !joined;)
            joined = join(boxes[i], r);
        if (!joined)
            boxes.push_back(r);
    }
    for (bool again = boxes.size() <= 8 * kNear; again;) {
        again = false;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size();) {
                if (join(boxes[i], boxes[j])) {
                    boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                    again = true;
                } else {
                    ++j;
                }
            }
    }
    return boxes;
}

std::shared_ptr<const CurveGeometry> GeometryFor(TrackingState& st, const Scene& scene, int32_t maxLines)
{
    CurveGeometry::Key key = KeyOf(st, scene, maxLines);
    if (st.CurveGeometry && st.CurveGeometry->key == key)
        return st.CurveGeometry;
    auto geo = std::make_shared<CurveGeometry>();
    geo->chain = SampleChain(st);
    geo->length = ChainLength(st, geo->chain);
    const auto places = Place(st, geo->chain, ArcStep(geo->length, scene.borderSteps), maxLines);
    std::vector<QPoint> raster;
    for (const ScanLinePlace& p : places) {
        CurveGeometry::Line line;
        line.x1 = p.x1;
        line.y1 = p.y1;
        line.x2 = p.x2;
        line.y2 = p.y2;
        // The scan sets st.NewAngle line by line as it goes; the geometry leaves it alone.
        line.angle = p.angle;
        EndsAt(st, line.angle, p.x2, p.y2, &line.a, &line.b);
        for (auto [half, end] : {std::pair{&line.sideA, line.a}, std::pair{&line.sideB, line.b}}) {
            half->xc = p.x2;
            half->yc = p.y2;
            half->xe = end.x();
            half->ye = end.y();
            Rasterise(half->xc, half->xe, half->yc, half->ye, raster);
            half->points.assign(raster.begin() + 1, raster.end());
            MapHalf(*half, key);
        }
        for (const CurveGeometry::Half* h : {&line.sideA, &line.sideB}) {
            const Box b = BoxOf(h->xc, h->yc, h->xe, h->ye);
            const QRect r = Histogram::SelectionRegion(Histogram::SelectionOf(
                FrameView::View{key.zoom, key.orgX, key.orgY}, Int(b.left - 2.0), Int(b.top - 2.0),
                Int(b.right + 2.0), Int(b.bottom + 2.0)));
            if (!r.isEmpty())
                geo->regions.push_back(r);
        }
        geo->lines.push_back(std::move(line));
    }
    geo->regions = Joined(std::move(geo->regions));
    geo->key = std::move(key);
    st.CurveGeometry = geo;
    return geo;
}

// A drawing's darkness counts while its halves are sampled, in four banks taken point by
// point in turn: neighbouring points of a half mostly share a darkness, and with one count
// a bin each increment would wait for the one before it to land. Poured into the scan's
// histogram before anything reads it.
class DarknessCounts {
public:
    void count(size_t point, int dark) { ++m_banks[point & 3][size_t(dark)]; }
    void pourInto(std::array<int64_t, 101>& darkness)
    {
        for (std::array<int32_t, 101>& bank : m_banks) {
            for (size_t b = 0; b < bank.size(); ++b)
                darkness[b] += bank[b];
            bank.fill(0);
        }
    }

private:
    // A drawing samples at most 720 scan lines of two halves of 1000 points.
    std::array<std::array<int32_t, 101>, 4> m_banks{};
};

// 100 - GreyLevel of a pixel whose brightest colour byte is m, for every m.
constexpr std::array<uint8_t, 256> kDarknessOfBrightest = [] {
    std::array<uint8_t, 256> t{};
    for (int m = 0; m < 256; ++m)
        t[size_t(m)] = uint8_t(100 - m * 100 / 255);
    return t;
}();

int DarknessOf(QRgb c)
{
    return kDarknessOfBrightest[size_t(std::max({qRed(c), qGreen(c), qBlue(c)}))];
}

// The half's darkness read straight from the frame picture through its map: what sampling
// its selection copy gives, without making the copy. Each point's darkness is counted into
// `darkness` as it is read, as CountHistogram would count it from the buffer after.
void SampleMapped(TrackingState& st, int32_t side, const CurveGeometry::Half& h, const QRgb* pixels,
                  DarknessCounts& darkness)
{
    Table2<int32_t>& buf = SideBuffer(st, side);
    const int32_t count = int32_t(h.points.size());
    buf.set(0, 0, count);
    const int32_t columns = buf.upper(2) + 1;
    int32_t* row = count > 0 ? buf.at(1, 0) : nullptr;
    // CountHistogram counts the buffer's rows up to its last.
    const int32_t counted = std::min(count, kLineRows);
    const int64_t* source = h.source.data();
    const QPoint* points = h.points.data();
    for (int32_t v = 0; v < count && row; ++v, row += columns) {
        const int64_t src = source[v];
        const int dark = src >= 0 ? DarknessOf(pixels[src]) : src == CurveGeometry::kWhite ? 0 : 100;
        row[1] = points[v].x();
        row[2] = points[v].y();
        row[3] = dark;
        if (v < counted)
            darkness.count(size_t(v), dark);
    }
}

// The grey levels of a half's selection copy, read from the frame it is drawn from, for
// the profile between pixels: -1 off the copy or where the copy holds no frame pixel.
std::function<int(int32_t, int32_t)> CopyReader(const QImage* frame, const CurveGeometry::Half& h)
{
    if (!frame || frame->isNull() || h.sel.empty())
        return {};
    return [frame, &h](int32_t x, int32_t y) {
        const int64_t i = int64_t(x) - h.box.left + 2, j = int64_t(y) - h.box.top + 2;
        if (i < 0 || j < 0 || i >= h.sel.w || j >= h.sel.h)
            return -1;
        const int64_t col = h.sel.column(i), row = h.sel.row(j);
        if (col < 0 || row < 0 || col >= frame->width() || row >= frame->height())
            return -1;
        return Borders::GreyAt(*frame, int(col), int(row));
    };
}

void CountHistogram(const TrackingState& st, ScanResults& results)
{
    for (const Table2<int32_t>* buf : {&st.XHistoBufA, &st.XHistoBufB}) {
        const int32_t count = std::clamp((*buf)(0, 0), 0, kLineRows);
        for (int32_t v = 1; v <= count; ++v) {
            const int32_t dark = (*buf)(v, 3);
            // Darkness is 100 - grey: always a bin of the histogram.
            if (dark >= 0 && dark <= 100)
                ++results.darkness[size_t(dark)];
        }
    }
    results.counted = true;
}

// Samples, counts and scans every scan line of the curve on the frame shown, drawing the
// scan lines and their marks on g when given. Every half is sampled from a selection copy
// of its box; with `mapped` the copies are skipped and the pixels read where the copies
// would take them from, and only the last half's copy is made, as the one a drawing
// leaves behind.
void ScanCurve(TrackingState& st, const CurveGeometry& geo, CurveScan& scan, Graphics* g, bool mapped)
{
    const Borders::ScanHooks& hooks = scan.hooks;
    const QRgb* pixels = mapped ? reinterpret_cast<const QRgb*>(scan.scene.frame->constBits()) : nullptr;
    DarknessCounts counts;
    for (size_t i = 0; i < geo.lines.size(); ++i) {
        const CurveGeometry::Line& line = geo.lines[i];
        const bool lastLine = i + 1 == geo.lines.size();
        st.NewAngle = line.angle;
        if (g) {
            g->ForeColor = RGB(255, 255, 255);
            g->DrawLine(line.a.x(), line.a.y(), line.b.x(), line.b.y());
        }
        if (mapped) {
            SampleMapped(st, 1, line.sideA, pixels, counts);
            SampleMapped(st, 2, line.sideB, pixels, counts);
            scan.results.counted = true;
            if (lastLine) {
                const CurveGeometry::Half& h = line.sideB;
                CalcBufLine(st, h.xc, h.xe, h.yc, h.ye);
                SelectBox(st, BoxOf(h.xc, h.yc, h.xe, h.ye), scan);
            }
        } else {
            FindHistoPixels(st, 1, line.sideA.xc, line.sideA.yc, line.sideA.xe, line.sideA.ye, scan);
            FindHistoPixels(st, 2, line.sideB.xc, line.sideB.yc, line.sideB.xe, line.sideB.ye, scan);
            CountHistogram(st, scan.results);
        }
        // Nothing can look at the histogram between two lines of one drawing, and its fit
        // only ever grows with the counts: drawing it after the last line shows what
        // drawing it after every line would. The first drawing still comes first while
        // the threshold is unset, since it sets the default the scans compare with.
        if ((lastLine || st.ThresholdScan == 0) && hooks.histogramCounted) {
            counts.pourInto(scan.results.darkness);
            hooks.histogramCounted();
        }
        ++st.HandleNr;
        // A half is scanned only when its copy could be made, as in a drawing that makes
        // them all (the mapped copies are all of a size that can).
        const bool scanSides = mapped || st.S.isValid();
        if (scanSides) {
            const HalfLine a{{line.sideA.xc, line.sideA.yc}, {line.sideA.xe, line.sideA.ye}, &line.sideA.source,
                             CopyReader(scan.scene.frame, line.sideA)};
            const HalfLine b{{line.sideB.xc, line.sideB.yc}, {line.sideB.xe, line.sideB.ye}, &line.sideB.source,
                             CopyReader(scan.scene.frame, line.sideB)};
            ScanSide(st, 1, st.HandleNr, st.UpOrDown, hooks.store, g, scan, &a);
            ScanSide(st, 2, st.HandleNr, st.UpOrDown, hooks.store, g, scan, &b);
        }
    }
    counts.pourInto(scan.results.darkness);
}

// Whether the halves can be read through their maps: the frame picture is what the copies
// are drawn from pixel for pixel, and the threshold is set (an unset one takes its default
// from the histogram drawn with the copy of the first half).
bool CanMap(const TrackingState& st, const Scene& scene)
{
    return scene.frame && scene.frame->format() == QImage::Format_RGB32 && scene.view.zoom > 0
        && std::isfinite(scene.view.zoom) && st.ThresholdScan != 0;
}

void CurvePass(TrackingState& st, CurveScan& scan, Graphics* g)
{
    // Each drawing counts a histogram of its own (bin 0, black, only grows).
    scan.results.darkness.fill(0);
    scan.results.newHistogram = true;
    // The border table holds scan lines 1..720: a short step on a long chain stops there.
    const std::shared_ptr<const CurveGeometry> geo = GeometryFor(st, scan.scene, Borders::kMaxPoint - st.HandleNr);
    if (g) {
        g->ForeColor = st.BezierColor;
        for (size_t s = 0; s < geo->chain.size(); ++s) {
            // Each segment's polyline starts at its node and ends at its last sample; it is
            // not joined to the next node, where the next segment starts.
            QPoint prev = Node(st, int32_t(s) + 1);
            bool first = true;
            for (const QPoint& p : geo->chain[s]) {
                // Most samples lie on the pixel of the one before, which its line has drawn.
                if (first || p != prev)
                    g->DrawLine(prev.x(), prev.y(), p.x(), p.y());
                first = false;
                prev = p;
            }
        }
    }
    // Each scan line stores two values a side.
    if (scan.hooks.store)
        scan.results.stored.reserve(scan.results.stored.size() + geo->lines.size() * 4);
    ScanCurve(st, *geo, scan, g, CanMap(st, scan.scene));
}

} // namespace

void DrawHandles(TrackingState& st, Graphics& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, CurveScan& scan)
{
    CalcAngle(st, x1, y1, x2, y2);
    QPoint a, b;
    HalfLineEnds(st, x2, y2, &a, &b);
    g.ForeColor = RGB(255, 255, 255);
    g.DrawLine(a.x(), a.y(), b.x(), b.y());
    FindHistoPixels(st, 1, x2, y2, a.x(), a.y(), scan);
    FindHistoPixels(st, 2, x2, y2, b.x(), b.y(), scan);
    CountHistogram(st, scan.results);
    if (scan.hooks.histogramCounted)
        scan.hooks.histogramCounted();
    ++st.HandleNr;
    ScanSingleCurvedBorderV2(st, g, 1, st.HandleNr, st.UpOrDown, scan.hooks.store, scan);
    ScanSingleCurvedBorderV2(st, g, 2, st.HandleNr, st.UpOrDown, scan.hooks.store, scan);
}

void PlotBezierCurve(TrackingState& st, Graphics& g, CurveScan& scan)
{
    // No surface, no drawing: and drawing the curve is what scans it.
    if (!g.isValid())
        return;
    CurvePass(st, scan, &g);
}

void ScanBezier(TrackingState& st, const Graphics& g, CurveScan& scan)
{
    st.HandleNr = 0;
    if (!g.isValid())
        return;
    CurvePass(st, scan, nullptr);
}

std::vector<QRect> ScanRegions(TrackingState& st, const Scene& scene)
{
    // A scan starts its line numbers at 0, so it places lines up to the table's last.
    return GeometryFor(st, scene, Borders::kMaxPoint)->regions;
}

void PlotBezierMain(TrackingState& st, Graphics& g, CurveScan& scan)
{
    st.HandleNr = 0;
    DrawNodes(st, g);
    PlotBezierCurve(st, g, scan);
}

} // namespace Bezier
