#include "analysis/bezier.h"

#include "analysis/histogram.h"
#include "platform/numbers.h"
#include "state/init.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
                const QPoint c = SegmentPoint(st, int32_t(s) + 1, ts[i] + 0.05);
                lines.push_back({p.x(), p.y(), c.x(), c.y()});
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

bool InsertNewNode(TrackingState& st, int32_t x, int32_t y)
{
    if (st.NrCoord >= kMaxNodes || st.NrCoord < 0)
        return false;
    const int32_t n = ++st.NrCoord;
    const int32_t d = n % 2 == 0 ? 50 : -50;
    st.Coord.set(n, NodeX, x);
    st.Coord.set(n, NodeY, y);
    st.Coord.set(n, FirstX, x);
    st.Coord.set(n, FirstY, Int(double(y) + d));
    st.Coord.set(n, SecondX, x);
    st.Coord.set(n, SecondY, Int(double(y) - d));
    st.Coord.set(n, Lock, 1);
    return true;
}

void DeleteNode(TrackingState& st)
{
    if (st.CurrNode <= 0)
        return;
    if (st.CurrNode < st.NrCoord) {
        for (int32_t r = st.CurrNode; r < st.NrCoord; ++r)
            for (int32_t col = NodeX; col <= Lock; ++col)
                st.Coord.set(r, col, st.Coord(r + 1, col));
        --st.NrCoord;
    } else if (st.NrCoord > 0) {
        --st.NrCoord;
    }
}

bool LockUnlockNode(TrackingState& st)
{
    const int32_t n = st.CurrNode;
    if (n < 1 || n > st.NrCoord)
        return false;
    st.Coord.set(n, Lock, st.Coord(n, Lock) == 1 ? 0 : 1);
    return true;
}

void CalcTheOtherHandle(TrackingState& st, int32_t n, int32_t part, int32_t oldX, int32_t oldY)
{
    auto c = [&](int32_t col) { return double(st.Coord(n, col)); };
    switch (part) {
    case 1: {
        const double dx = c(NodeX) - oldX, dy = c(NodeY) - oldY;
        st.Coord.set(n, FirstX, Int(c(FirstX) + dx));
        st.Coord.set(n, FirstY, Int(c(FirstY) + dy));
        st.Coord.set(n, SecondX, Int(c(SecondX) + dx));
        st.Coord.set(n, SecondY, Int(c(SecondY) + dy));
        break;
    }
    case 2:
        st.Coord.set(n, SecondX, Int(2 * c(NodeX) - c(FirstX)));
        st.Coord.set(n, SecondY, Int(2 * c(NodeY) - c(FirstY)));
        break;
    case 3:
        st.Coord.set(n, FirstX, Int(2 * c(NodeX) - c(SecondX)));
        st.Coord.set(n, FirstY, Int(2 * c(NodeY) - c(SecondY)));
        break;
    default:
        break;
    }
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

void CalcAngle(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double pi = st.Pi > 0 ? st.Pi : kPi;
    st.NewAngle = std::atan2(double(y2) - y1, double(x1) - x2) * 180.0 / pi;
}

void HalfLineEnds(const TrackingState& st, int32_t xc, int32_t yc, QPoint* endA, QPoint* endB)
{
    const double pi = st.Pi > 0 ? st.Pi : kPi;
    const double a = (st.NewAngle + 90.0) / 180.0 * pi;
    const double h = HalfLength(st);
    *endA = QPoint(Int(xc + std::cos(a) * h), Int(yc - std::sin(a) * h));
    *endB = QPoint(Int(xc - std::cos(a) * h), Int(yc + std::sin(a) * h));
}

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
        st.XLineBuf.set(k, 1, Int(double(px)));
        st.XLineBuf.set(k, 2, Int(double(py)));
    }
    st.XLineBuf.set(0, 0, int32_t(count));
}

void FindHistoPixels(TrackingState& st, int32_t side, int32_t xc, int32_t yc, int32_t xe, int32_t ye,
                     const Borders::ScanHooks& hooks)
{
    CalcBufLine(st, xc, xe, yc, ye);
    Init::LeftX = std::min(xc, xe);
    Init::RightX = std::max(xc, xe);
    Init::TopY = std::min(yc, ye);
    Init::BotY = std::max(yc, ye);
    const int32_t x1 = Int(Init::LeftX - 2.0), y1 = Int(Init::TopY - 2.0);
    const int32_t x2 = Int(Init::RightX + 2.0), y2 = Int(Init::BotY + 2.0);
    if (hooks.selectArea)
        hooks.selectArea(x1, y1, x2, y2);
    else
        Histogram::SelectArea(st, x1, y1, x2, y2);
    st.S.setTarget(&st.SelectedPicture);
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
        const int grey = Borders::GreyAt(img, int(int64_t(x) - Init::LeftX + 2), int(int64_t(y) - Init::TopY + 2));
        buf.set(v, 1, x);
        buf.set(v, 2, y);
        buf.set(v, 3, 100 - grey);
    }
}

bool ScanSingleCurvedBorderV2(TrackingState& st, Graphics& g, int32_t side, int32_t n, int32_t direction, bool store)
{
    const int32_t T0 = st.ThresholdScan;
    if (!st.S.isValid() || (side != 1 && side != 2) || (direction != 1 && direction != 2))
        return false;
    const Table2<int32_t>& X = SideBuffer(st, side);
    const int32_t count = std::clamp(X(0, 0), 0, kLineRows);
    auto passes = [&](int32_t cur, int32_t nxt) {
        const int32_t a = X(cur, 3), b = X(nxt, 3);
        return st.LightToDark ? (a <= T0 && T0 < b) : (T0 <= a && b < T0);
    };
    int32_t hit = 0;
    if (direction == 1) {
        for (int32_t v = 1; v <= count - 1 && !hit; ++v)
            if (passes(v, v + 1))
                hit = v;
    } else {
        for (int32_t v = count; v >= 2 && !hit; --v)
            if (passes(v, v - 1))
                hit = v;
    }
    // The top-left corner of the 5 x 5 mark is stored, not the point itself.
    const int32_t xc = side == 1 ? 0 : 2, yc = side == 1 ? 1 : 3;
    if (!hit) {
        g.ForeColor = RGB(0, 0, 255);
        g.FillOval(X(count, 1) - 2, X(count, 2) - 2, 5, 5);
        if (store) {
            Init::BorderBuf.set(n, st.CurrFrameNr, yc, kNotFoundY);
            Init::BorderBuf.set(n, st.CurrFrameNr, xc, Int(X(count, 1) - 2.0));
        }
        return false;
    }
    const int32_t x = X(hit, 1), y = X(hit, 2);
    g.ForeColor = side == 2 && direction == 1 ? RGB(0, 255, 0) : Init::BorderMarkerColor;
    g.FillOval(x - 2, y - 2, 5, 5);
    if (store) {
        Init::BorderBuf.set(n, st.CurrFrameNr, yc, Int(y - 2.0));
        Init::BorderBuf.set(n, st.CurrFrameNr, xc, Int(x - 2.0));
    }
    return true;
}

namespace {

// One scan line; the histogram is fitted and drawn only when `drawHistogram` is set.
void ScanLine(TrackingState& st, Graphics& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Borders::ScanHooks& hooks,
              bool drawHistogram)
{
    CalcAngle(st, x1, y1, x2, y2);
    QPoint a, b;
    HalfLineEnds(st, x2, y2, &a, &b);
    g.ForeColor = RGB(255, 255, 255);
    g.DrawLine(a.x(), a.y(), b.x(), b.y());
    FindHistoPixels(st, 1, x2, y2, a.x(), a.y(), hooks);
    FindHistoPixels(st, 2, x2, y2, b.x(), b.y(), hooks);
    for (const Table2<int32_t>* buf : {&st.XHistoBufA, &st.XHistoBufB}) {
        const int32_t count = std::clamp((*buf)(0, 0), 0, kLineRows);
        for (int32_t v = 1; v <= count; ++v) {
            const int32_t dark = (*buf)(v, 3);
            Init::HistoBuf.set(dark, Init::HistoBuf(dark) + 1);
        }
    }
    Init::HistoMode = 1;
    if (drawHistogram && hooks.histogramCounted)
        hooks.histogramCounted();
    ++st.HandleNr;
    ScanSingleCurvedBorderV2(st, g, 1, st.HandleNr, st.UpOrDown, hooks.store);
    ScanSingleCurvedBorderV2(st, g, 2, st.HandleNr, st.UpOrDown, hooks.store);
}

} // namespace

void DrawHandles(TrackingState& st, Graphics& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 const Borders::ScanHooks& hooks)
{
    ScanLine(st, g, x1, y1, x2, y2, hooks, true);
}

void PlotBezierCurve(TrackingState& st, Graphics& g, const Borders::ScanHooks& hooks)
{
    // No surface, no drawing: and drawing the curve is what scans it.
    if (!g.isValid())
        return;
    for (int b = 1; b <= 100; ++b)
        Init::HistoBuf.set(b, 0);
    const auto chain = SampleChain(st);
    const int32_t L = ChainLength(st, chain);

    g.ForeColor = st.BezierColor;
    for (size_t s = 0; s < chain.size(); ++s) {
        // Each segment's polyline starts at its node and ends at its last sample; it is
        // not joined to the next node, where the next segment starts.
        QPoint prev = Node(st, int32_t(s) + 1);
        bool first = true;
        for (const QPoint& p : chain[s]) {
            // Most samples lie on the pixel of the one before, which its line has drawn.
            if (first || p != prev)
                g.DrawLine(prev.x(), prev.y(), p.x(), p.y());
            first = false;
            prev = p;
        }
    }

    const int32_t step = ArcStep(L, Init::NrBorderSteps);
    // The border table holds scan lines 1..720: a short step on a long chain stops there.
    const auto lines = Place(st, chain, step, Borders::kMaxPoint - st.HandleNr);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Nothing can look at the histogram between two lines of one drawing, and its fit
        // only ever grows with the counts: drawing it after the last line shows what
        // drawing it after every line would. The first drawing still comes first while
        // the threshold is unset, since it sets the default the scans compare with.
        const bool drawHistogram = i + 1 == lines.size() || st.ThresholdScan == 0;
        ScanLine(st, g, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, hooks, drawHistogram);
    }
}

void DrawNodes(const TrackingState& st, Graphics& g)
{
    for (int32_t n = 1; n <= st.NrCoord && n <= kMaxNodes; ++n) {
        g.ForeColor = st.BezierColor;
        const bool locked = st.Coord(n, Lock) == 1;
        const bool open = st.Coord(n, Lock) == 0;
        const QPoint node = Node(st, n);
        if (locked)
            g.FillRect(node.x() - 3, node.y() - 3, 6, 6);
        else
            g.DrawRect(node.x() - 3, node.y() - 3, 6, 6);
        auto handle = [&](int32_t colX, int32_t colY) {
            const int32_t hx = st.Coord(n, colX), hy = st.Coord(n, colY);
            if (locked)
                g.FillOval(hx - 3, hy - 3, 6, 6);
            else
                g.DrawOval(hx - 3, hy - 3, 6, 6);
            g.DrawLine(node.x(), node.y(), hx, hy);
        };
        // An open end node hides the handle that takes no part in the curve.
        if (st.HandlesVisible && !(n == st.NrCoord && open))
            handle(FirstX, FirstY);
        if (st.HandlesVisible && !(n == 1 && open))
            handle(SecondX, SecondY);
    }
}

void PlotBezierMain(TrackingState& st, Graphics& g, const Borders::ScanHooks& hooks)
{
    st.HandleNr = 0;
    DrawNodes(st, g);
    PlotBezierCurve(st, g, hooks);
}

} // namespace Bezier
