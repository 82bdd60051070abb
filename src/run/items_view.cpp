#include "run/items_view.h"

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

Axis axisOf(const View& v, bool x)
{
    return x ? Axis{v.zoom, v.orgX, v.mirrorX, v.width} : Axis{v.zoom, v.orgY, v.mirrorY, v.height};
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

// The frame position (unmirrored) of the coordinate in `*slot`, as `v` shows it.
double frameOf(const int32_t* slot, int32_t value, bool x, const View& v)
{
    const auto it = kept().find(slot);
    if (slot && it != kept().end() && it->second.canvas == value && it->second.view == v)
        return it->second.frame;
    return mirrored(toPicture(value, axisOf(v, x)), axisOf(v, x));
}

void move(int32_t* slot, bool x, const View& before, const View& now)
{
    const double f = frameOf(slot, *slot, x, before);
    *slot = toCanvas(f, axisOf(now, x));
    kept()[slot] = Kept{f, *slot, now};
}

// A rectangle's corners moved, kept in the order they had: a mirror swaps its edges.
void moveRect(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, const View& before, const View& now)
{
    const bool xOrdered = *x1 <= *x2, yOrdered = *y1 <= *y2;
    move(x1, true, before, now);
    move(x2, true, before, now);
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

View View::now()
{
    View v;
    v.zoom = Init::Zoom;
    v.orgX = Init::FrameOrgX;
    v.orgY = Init::FrameOrgY;
    // A band mirrored moves only the rows in it: items are left where they are.
    const bool wholeFrame = Init::HorizFlipType != FrameView::TopBand && Init::HorizFlipType != FrameView::BottomBand;
    v.mirrorX = Init::FlipPictureHoriz && wholeFrame;
    v.mirrorY = Init::FlipPictureVert;
    v.width = Init::FrameSizeX;
    v.height = Init::FrameSizeY;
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
        for (int32_t n = 1; n <= nodes; ++n)
            for (int32_t c = kFirstColumn; c + 1 <= kLastColumn; c += 2) {
                move(st->Coord.at(n, c), true, before, now);
                move(st->Coord.at(n, c + 1), false, before, now);
            }
        // The curve's scan lines are made again from the nodes where they lie now.
        st->CurveGeometry.reset();
    }
}

SetupFile::Point FramePoint(const int32_t* x, const int32_t* y)
{
    const View v = View::now();
    auto one = [&v](const int32_t* slot, bool isX) {
        const int32_t value = slot ? *slot : 0;
        const Axis a = axisOf(v, isX);
        const auto it = kept().find(slot);
        if (slot && it != kept().end() && it->second.canvas == value && it->second.view == v)
            return mirrored(it->second.frame, a);
        return toPicture(value, a);
    };
    return SetupFile::Point{one(x, true), one(y, false)};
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

} // namespace

InDataView::InDataView(Data d) : m_zoom(Init::Zoom), m_orgX(Init::FrameOrgX), m_orgY(Init::FrameOrgY)
{
    const View made = DataView(d);
    if (made.zoom == m_zoom && made.orgX == m_orgX && made.orgY == m_orgY)
        return;
    Changing changing;
    Init::Zoom = made.zoom;
    Init::FrameOrgX = made.orgX;
    Init::FrameOrgY = made.orgY;
    m_moved = true;
}

InDataView::~InDataView()
{
    if (!m_moved)
        return;
    Changing changing;
    Init::Zoom = m_zoom;
    Init::FrameOrgX = m_orgX;
    Init::FrameOrgY = m_orgY;
}

DataOnCanvas::DataOnCanvas(Data d) : m_data(DataView(d)), m_now(View::now())
{
    m_same = m_data == m_now || !(m_data.zoom > 0) || !(m_now.zoom > 0);
}

QPoint DataOnCanvas::point(int32_t x, int32_t y) const
{
    if (m_same)
        return QPoint(x, y);
    return QPoint(throughFrame(x, axisOf(m_data, true), axisOf(m_now, true), true),
                  throughFrame(y, axisOf(m_data, false), axisOf(m_now, false), true));
}

QPoint DataOnCanvas::dot(int32_t bx, int32_t by) const
{
    if (m_same)
        return QPoint(Int(bx * m_now.zoom), Int(by * m_now.zoom));
    return QPoint(throughFrame(bx * m_data.zoom, axisOf(m_data, true), axisOf(m_now, true), true),
                  throughFrame(by * m_data.zoom, axisOf(m_data, false), axisOf(m_now, false), true));
}

DataOnCanvas::Box DataOnCanvas::rect(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    if (m_same)
        return Box{x, y, w, h};
    const Axis dx = axisOf(m_data, true), dy = axisOf(m_data, false);
    const Axis nx = axisOf(m_now, true), ny = axisOf(m_now, false);
    const int32_t x1 = throughFrame(x, dx, nx, false), x2 = throughFrame(double(x) + w, dx, nx, false);
    const int32_t y1 = throughFrame(y, dy, ny, false), y2 = throughFrame(double(y) + h, dy, ny, false);
    // A mirror swaps the edges.
    return Box{std::min(x1, x2), std::min(y1, y2), Int(std::abs(double(x2) - x1)), Int(std::abs(double(y2) - y1))};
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
