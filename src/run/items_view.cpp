#include "run/items_view.h"

#include "analysis/bezier.h"
#include "analysis/borders.h"
#include "analysis/dots.h"
#include "analysis/frame_view.h"
#include "platform/numbers.h"
#include "state/init.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

namespace ItemsView {

namespace {

// The columns of a curve node in the tracking state's table: the node, then its handles.
constexpr int32_t kFirstColumn = 1, kLastColumn = 6;

// A coordinate's frame position as a view change put it, and where that put it.
struct Kept {
    double frame = 0;
    int32_t canvas = 0;
    View view;
};

std::unordered_map<const int32_t*, Kept>& kept()
{
    static std::unordered_map<const int32_t*, Kept> k;
    return k;
}

std::optional<View>& dataView(Data d)
{
    static std::optional<View> views[2];
    return views[d == Data::Dots ? 0 : 1];
}

TrackingState*& curveState()
{
    static TrackingState* st = nullptr;
    return st;
}

// One axis of a view.
struct Axis {
    double zoom;
    int32_t origin;
    bool mirror;
    int32_t size;
};

// A row's axis: left-right it is mirrored with the whole frame or with the band the frame
// row `row` lies in.
Axis axisOf(const View& v, bool x, double row = -1)
{
    return x ? Axis{v.zoom, v.orgX, v.rowMirrored(row), v.width} : Axis{v.zoom, v.orgY, v.mirrorY, v.height};
}

// Canvas pixel to the picture as mirrored, unzoomed (what a set-up keeps).
double toPicture(int32_t c, const Axis& a)
{
    return FrameView::CanvasToFrame(c, a.origin, a.zoom);
}

// The picture's pixel p over frame pixel size - 1 - p when mirrored, and back.
double mirrored(double p, const Axis& a)
{
    return a.mirror ? double(a.size - 1) - p : p;
}

int32_t toCanvas(double frame, const Axis& a)
{
    return Int(std::round(mirrored(frame, a) * a.zoom + a.origin));
}

// The frame position (unmirrored) of the coordinate in `*slot`, as `v` shows it; `row` is
// the frame row it lies on (a left-right coordinate's mirror may depend on it).
double frameOf(const int32_t* slot, int32_t value, bool x, const View& v, double row = -1)
{
    const auto it = kept().find(slot);
    if (slot && it != kept().end() && it->second.canvas == value && it->second.view == v)
        return it->second.frame;
    const Axis a = axisOf(v, x, row);
    return mirrored(toPicture(value, a), a);
}

void move(int32_t* slot, bool x, const View& before, const View& now, double row = -1)
{
    const double f = frameOf(slot, *slot, x, before, row);
    *slot = toCanvas(f, axisOf(now, x, row));
    kept()[slot] = Kept{f, *slot, now};
}

// A rectangle's corners moved, kept in the order they had: a mirror swaps its edges. It
// goes whole with the band its middle row lies in.
void moveRect(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, const View& before, const View& now)
{
    const bool xOrdered = *x1 <= *x2, yOrdered = *y1 <= *y2;
    const double row = std::floor((frameOf(y1, *y1, false, before) + frameOf(y2, *y2, false, before)) / 2.0);
    move(x1, true, before, now, row);
    move(x2, true, before, now, row);
    move(y1, false, before, now);
    move(y2, false, before, now);
    auto order = [](int32_t* a, int32_t* b) {
        std::swap(*a, *b);
        std::swap(kept()[a], kept()[b]);
    };
    if (xOrdered && *x1 > *x2)
        order(x1, x2);
    if (yOrdered && *y1 > *y2)
        order(y1, y2);
}

} // namespace

bool View::rowMirrored(double row) const
{
    if (mirrorX)
        return true;
    const double r = std::floor(row + 1e-9);
    return bandFrom < bandTo && r >= bandFrom && r < bandTo;
}

View View::now()
{
    View v;
    v.zoom = Init::Zoom;
    v.orgX = Init::FrameOrgX;
    v.orgY = Init::FrameOrgY;
    v.flipH = Init::FlipPictureHoriz;
    v.flipV = Init::FlipPictureVert;
    v.flipType = Init::HorizFlipType;
    v.flipBand = Init::FlipFrameHeight;
    v.orientation = Init::OrientationDir;
    v.width = Init::FrameSizeX;
    v.height = Init::FrameSizeY;
    // A band mirrored moves only the rows in it, as the shown frame has them (left-right
    // first, on the decoded rows, then top-bottom).
    const bool band = v.flipType == FrameView::TopBand || v.flipType == FrameView::BottomBand;
    v.mirrorX = v.flipH && !band;
    v.mirrorY = v.flipV;
    if (v.flipH && band) {
        const int32_t split = FrameView::FlipBandHeight(v.height, v.flipBand);
        v.bandFrom = v.flipType == FrameView::TopBand ? 0 : split;
        v.bandTo = v.flipType == FrameView::TopBand ? split : v.height;
    }
    return v;
}

void setCurveState(TrackingState* state)
{
    curveState() = state;
}

void Follow(const View& before)
{
    const View now = View::now();
    if (now == before || !(before.zoom > 0) || !(now.zoom > 0))
        return;
    if (Init::SelRightX > Init::SelLeftX && Init::SelBotY > Init::SelTopY)
        moveRect(&Init::SelLeftX, &Init::SelTopY, &Init::SelRightX, &Init::SelBotY, before, now);
    if (Area* led = Init::LedArea.get(); led && led->x1 != led->x2 && led->y1 != led->y2)
        moveRect(&led->x1, &led->y1, &led->x2, &led->y2, before, now);
    if (TrackingState* st = curveState(); st && st->NrCoord > 0) {
        const int32_t nodes = std::min(st->NrCoord, st->Coord.upper(1));
        for (int32_t n = 1; n <= nodes; ++n) {
            // A node goes with its handles, with the band the node lies in.
            const double row = frameOf(st->Coord.at(n, 2), st->Coord(n, 2), false, before);
            for (int32_t c = kFirstColumn; c + 1 <= kLastColumn; c += 2) {
                move(st->Coord.at(n, c), true, before, now, row);
                move(st->Coord.at(n, c + 1), false, before, now);
            }
        }
        // The curve's scan lines are made again from the nodes where they lie now.
        st->CurveGeometry.reset();
    }
}

SetupFile::Point FramePoint(const int32_t* x, const int32_t* y)
{
    const View v = View::now();
    auto one = [&v](const int32_t* slot, bool isX, double row) {
        const int32_t value = slot ? *slot : 0;
        const Axis a = axisOf(v, isX, row);
        const auto it = kept().find(slot);
        if (slot && it != kept().end() && it->second.canvas == value && it->second.view == v)
            return mirrored(it->second.frame, a);
        return toPicture(value, a);
    };
    const double py = one(y, false, -1);
    return SetupFile::Point{one(x, true, mirrored(py, axisOf(v, false))), py};
}

void DataMadeHere(Data d)
{
    dataView(d) = View::now();
}

View DataView(Data d)
{
    const std::optional<View>& v = dataView(d);
    // A view of another frame size was a video's before this one.
    if (v && v->width == Init::FrameSizeX && v->height == Init::FrameSizeY && v->zoom > 0)
        return *v;
    return View::now();
}

namespace {

// The frame pixel under canvas position c of one axis (a pixel's own coordinates are its
// top-left corner), whole when `pixel`.
double frameAt(double c, const Axis& a, bool pixel)
{
    double p = (c - a.origin) / a.zoom;
    if (pixel)
        p = std::floor(p + 1e-9);
    // A pixel p lies over size - 1 - p mirrored; an edge e over size - e.
    return a.mirror ? (pixel ? double(a.size - 1) : double(a.size)) - p : p;
}

double canvasAt(double frame, const Axis& a, bool pixel)
{
    const double p = a.mirror ? (pixel ? double(a.size - 1) : double(a.size)) - frame : frame;
    return p * a.zoom + a.origin;
}

int32_t throughFrame(double c, const Axis& from, const Axis& to, bool pixel)
{
    const double v = canvasAt(frameAt(c, from, pixel), to, pixel);
    return Int(pixel ? std::floor(v + 1e-9) : std::round(v));
}

// Canvas pixel (x, y) of view `from` to the canvas pixel of view `to` over the same frame
// pixel: the row first, whose band may mirror the column.
QPoint pixelThroughFrame(double x, double y, const View& from, const View& to)
{
    const double row = frameAt(y, axisOf(from, false), true);
    return QPoint(throughFrame(x, axisOf(from, true, row), axisOf(to, true, row), true),
                  throughFrame(y, axisOf(from, false), axisOf(to, false), true));
}

// Puts the view's settings in the store.
void putView(const View& v)
{
    Init::Zoom = v.zoom;
    Init::FrameOrgX = v.orgX;
    Init::FrameOrgY = v.orgY;
    Init::FlipPictureHoriz = v.flipH;
    Init::FlipPictureVert = v.flipV;
    Init::HorizFlipType = v.flipType;
    Init::FlipFrameHeight = v.flipBand;
    Init::OrientationDir = v.orientation;
}

} // namespace

InDataView::InDataView(Data d) : m_view(View::now())
{
    const View made = DataView(d);
    if (made == m_view && made.flipH == m_view.flipH && made.flipV == m_view.flipV && made.flipType == m_view.flipType
        && made.flipBand == m_view.flipBand && made.orientation == m_view.orientation)
        return;
    Changing changing;
    putView(made);
    m_moved = true;
}

InDataView::~InDataView()
{
    if (!m_moved)
        return;
    Changing changing;
    putView(m_view);
}

DataOnCanvas::DataOnCanvas(Data d) : m_data(DataView(d)), m_now(View::now())
{
    m_same = m_data == m_now || !(m_data.zoom > 0) || !(m_now.zoom > 0);
}

QPoint DataOnCanvas::point(int32_t x, int32_t y) const
{
    if (m_same)
        return QPoint(x, y);
    return pixelThroughFrame(x, y, m_data, m_now);
}

QPoint DataOnCanvas::dot(int32_t bx, int32_t by) const
{
    if (m_same)
        return QPoint(Int(bx * m_now.zoom), Int(by * m_now.zoom));
    return pixelThroughFrame(bx * m_data.zoom, by * m_data.zoom, m_data, m_now);
}

SetupFile::Point DataOnCanvas::dotInPicture(int32_t bx, int32_t by) const
{
    // A dot's centre is a pixel's: mirrored over size - 1 - p, as the items are.
    const auto picture = [](double c, const Axis& a) { return (c - a.origin) / a.zoom; };
    const Axis dataY = axisOf(m_data, false);
    const double row = mirrored(picture(by * m_data.zoom, dataY), dataY);
    const Axis dataX = axisOf(m_data, true, row);
    const double column = mirrored(picture(bx * m_data.zoom, dataX), dataX);
    return SetupFile::Point{mirrored(column, axisOf(m_now, true, row)), mirrored(row, axisOf(m_now, false))};
}

std::pair<SetupFile::Point, SetupFile::Point> DataOnCanvas::rectInPicture(int32_t x1, int32_t y1, int32_t x2,
                                                                          int32_t y2) const
{
    // Edges, not pixels: a mirror puts edge e over size - e. The rectangle goes whole with
    // the band its middle row lies in, as a view change moves it.
    const auto edge = [](double p, const Axis& a) { return a.mirror ? double(a.size) - p : p; };
    const auto picture = [](double c, const Axis& a) { return (c - a.origin) / a.zoom; };
    const Axis dataY = axisOf(m_data, false), nowY = axisOf(m_now, false);
    const double top = edge(picture(y1, dataY), dataY), bottom = edge(picture(y2, dataY), dataY);
    const double row = std::floor((std::min(top, bottom) + std::max(top, bottom)) / 2.0);
    const Axis dataX = axisOf(m_data, true, row), nowX = axisOf(m_now, true, row);
    const double left = edge(edge(picture(x1, dataX), dataX), nowX), right = edge(edge(picture(x2, dataX), dataX), nowX);
    const double t = edge(top, nowY), b = edge(bottom, nowY);
    return {SetupFile::Point{std::min(left, right), std::min(t, b)}, SetupFile::Point{std::max(left, right), std::max(t, b)}};
}

namespace {

// A rectangle of canvas `from` where it covers the same frame pixels on canvas `to`, whole,
// with the band its middle row lies in.
DataOnCanvas::Box boxThrough(int32_t x, int32_t y, int32_t w, int32_t h, const View& from, const View& to)
{
    const double row = std::floor(frameAt(y + h / 2.0, axisOf(from, false), false));
    const Axis dx = axisOf(from, true, row), dy = axisOf(from, false);
    const Axis nx = axisOf(to, true, row), ny = axisOf(to, false);
    const int32_t x1 = throughFrame(x, dx, nx, false), x2 = throughFrame(double(x) + w, dx, nx, false);
    const int32_t y1 = throughFrame(y, dy, ny, false), y2 = throughFrame(double(y) + h, dy, ny, false);
    // A mirror swaps the edges.
    return DataOnCanvas::Box{std::min(x1, x2), std::min(y1, y2), Int(std::abs(double(x2) - x1)),
                             Int(std::abs(double(y2) - y1))};
}

} // namespace

DataOnCanvas::Box DataOnCanvas::rect(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    if (m_same)
        return Box{x, y, w, h};
    return boxThrough(x, y, w, h, m_data, m_now);
}

std::pair<int32_t, int32_t> DataOnCanvas::selectionRowsInData() const
{
    if (m_same)
        return {Init::SelTopY, Init::SelBotY};
    // The frame rows the selection was placed on, exactly as kept, on the data's canvas.
    const Axis a = axisOf(m_now, false), d = axisOf(m_data, false);
    const int32_t top = toCanvas(mirrored(FramePoint(&Init::SelLeftX, &Init::SelTopY).y, a), d);
    const int32_t bottom = toCanvas(mirrored(FramePoint(&Init::SelRightX, &Init::SelBotY).y, a), d);
    return {std::min(top, bottom), std::max(top, bottom)};
}

int32_t DataOnCanvas::selectionTopInData() const
{
    return selectionRowsInData().first;
}

int32_t DataOnCanvas::selectionBottomInData() const
{
    return selectionRowsInData().second;
}

namespace {

// A dot's stored position (its canvas point over zoom) brought from view `from` to `to`:
// stored as a run there stores it, so a position the new view puts left of the canvas
// keeps its sign and one on its first columns is never read as "no position".
QPoint dotThrough(int32_t bx, int32_t by, const View& from, const View& to)
{
    const QPoint c = pixelThroughFrame(bx * from.zoom, by * from.zoom, from, to);
    return Dots::StoredDot(c.x(), c.y(), to.zoom);
}

// The reference picture of an area, cut at `from` with its corner at canvas (fx, fy), as
// the canvas of `to` shows the same frame pixels from corner (tx, ty), w x h: each pixel
// taken from the picture's pixel over the same frame pixel (black where it has none).
QImage pictureThrough(const QImage& ref, int32_t fx, int32_t fy, int32_t tx, int32_t ty, int32_t w, int32_t h,
                      const View& from, const View& to)
{
    if (ref.isNull() || w < 1 || h < 1)
        return QImage();
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(qRgb(0, 0, 0));
    const QImage src = ref.convertToFormat(QImage::Format_RGB32);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const QPoint c = pixelThroughFrame(double(tx) + x, double(ty) + y, to, from);
            const int64_t sx = int64_t(c.x()) - fx, sy = int64_t(c.y()) - fy;
            if (sx >= 0 && sy >= 0 && sx < src.width() && sy < src.height())
                row[x] = src.pixel(int(sx), int(sy));
        }
    }
    return out;
}

void bringDots(const View& from, const View& to)
{
    const int32_t last = Init::LastFrame();
    if (Init::DotType == 2) {
        const int32_t areas = std::clamp(Init::TotalNrCorrAreas, 0, Init::kLastCorrArea);
        const DataOnCanvas::Box none;
        for (int32_t i = 1; i <= areas; ++i) {
            const int32_t w = Init::CorrW(i), h = Init::CorrH(i);
            auto through = [&](int32_t x, int32_t y, int32_t bw, int32_t bh) { return boxThrough(x, y, bw, bh, from, to); };
            // Sizes follow the zoom from the rectangle as dragged.
            DataOnCanvas::Box sized = none;
            if (std::shared_ptr<Area> r = Init::RefCorrArea(i)) {
                const Area old = *r;
                sized = through(old.x1, old.y1, Int(double(old.x2) - old.x1), Int(double(old.y2) - old.y1));
                r->x1 = sized.x;
                r->y1 = sized.y;
                r->x2 = Int(double(sized.x) + sized.w);
                r->y2 = Int(double(sized.y) + sized.h);
                Init::RefCorrPict.set(i, pictureThrough(Init::RefCorrPict(i), old.x1, old.y1, sized.x, sized.y,
                                                        sized.w, sized.h, from, to));
            }
            for (int32_t f = 1; f <= last; ++f) {
                if (!Init::BufDotX.inRange(i, f) || Init::BufDotX(i, f) == 0)
                    continue;
                const DataOnCanvas::Box b = through(Init::BufDotX(i, f), Init::BufDotY(i, f), w, h);
                Init::BufDotX.set(i, f, b.x);
                Init::BufDotY.set(i, f, b.y);
            }
            if (sized.w > 0 || sized.h > 0) {
                Init::CorrW.set(i, sized.w);
                Init::CorrH.set(i, sized.h);
            } else {
                const DataOnCanvas::Box b = through(0, 0, w, h);
                Init::CorrW.set(i, b.w);
                Init::CorrH.set(i, b.h);
            }
        }
        return;
    }
    const int32_t dots = std::clamp(Init::NumberOfDots, 0, Init::kLastDot);
    for (int32_t n = 1; n <= dots; ++n)
        for (int32_t f = 1; f <= last; ++f) {
            if (!Init::BufDotX.inRange(n, f) || Init::BufDotX(n, f) == 0)
                continue;
            const QPoint p = dotThrough(Init::BufDotX(n, f), Init::BufDotY(n, f), from, to);
            Init::BufDotX.set(n, f, p.x());
            Init::BufDotY.set(n, f, p.y());
        }
}

void bringBorders(const View& from, const View& to, int32_t selTopFrom)
{
    const std::vector<Borders::PointColumns> pairs = Borders::PointColumnsOf(Init::ScanBorderType);
    if (pairs.empty())
        return;
    const TrackingState* st = curveState();
    const int32_t steps = std::clamp(std::max(Init::NrBorderSteps, st ? st->HandleNr : 0), 0, Init::BorderBuf.upper(1));
    const int32_t last = std::min(Init::LastFrame(), Init::BorderBuf.upper(2));
    const int32_t notFoundTo = Borders::NotFoundY(Init::SelTopY);
    for (int32_t n = 1; n <= steps; ++n)
        for (int32_t f = 1; f <= last; ++f)
            for (const Borders::PointColumns& c : pairs) {
                const int32_t x = Init::BorderBuf(n, f, c.x), y = Init::BorderBuf(n, f, c.y);
                if (x == 0 && y == 0)
                    continue;
                // A miss stays a miss: the curve's row -1, the straight scan's row above
                // the selection where the view now has it.
                if (y == Bezier::kNotFoundY)
                    continue;
                const QPoint p = pixelThroughFrame(x, y, from, to);
                // Two straight borders share their column.
                if (c.y == 1 || Init::ScanBorderType == 3)
                    Init::BorderBuf.set(n, f, c.x, p.x());
                Init::BorderBuf.set(n, f, c.y, Borders::PointNotFound(y, selTopFrom) ? notFoundTo : p.y());
            }
}

} // namespace

bool BringDataHere(Data d)
{
    const View from = DataView(d), to = View::now();
    const bool bring = !(from == to) && from.zoom > 0 && to.zoom > 0;
    if (bring) {
        if (d == Data::Dots)
            bringDots(from, to);
        else
            bringBorders(from, to, DataOnCanvas(d).selectionTopInData());
    }
    DataMadeHere(d);
    return bring;
}

void ForgetDataViews()
{
    dataView(Data::Dots).reset();
    dataView(Data::Borders).reset();
}

void reset()
{
    kept().clear();
    ForgetDataViews();
}

} // namespace ItemsView
