/*
 * Connects the dot searches to the store's dot buffers: each entry point builds its search input
 * from Init's settings and the buffered positions, runs a Dots search and writes the result back
 * into BufDotX, BufDotY and Refined for frame st.CurrFrameNr. A click adds one dot numbered
 * NumberOfDots + 1, a tracking step starts from the frame before and rewrites each returned dot,
 * and a deletion shifts the later dots of the frame down. A stored x of 0 is read as no position
 * in that frame.
 */
#include "run/dots_store.h"

#include "platform/numbers.h"
#include "run/items_view.h"
#include "state/init.h"
#include "state/refined.h"

#include <algorithm>

namespace DotsStore {

namespace {

int32_t lastDot()
{
    // A dot count above kLastDot is read only up to kLastDot.
    return std::min(Init::NumberOfDots, Init::kLastDot);
}

// A sum of stored values that may come from a file: saturated, never overflowing.
int32_t saturated(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The stored positions of dots 1..NumberOfDots in frame f (index 0 unused).

std::vector<QPoint> storedIn(int64_t f)
{
    // One more than the count so index n is dot n; a negative count gives a single unused entry.
    std::vector<QPoint> stored(size_t(std::max(lastDot(), 0)) + 1);
    for (int32_t n = 1; n < int32_t(stored.size()); ++n)
        stored[size_t(n)] = QPoint(Init::BufDotX(n, f), Init::BufDotY(n, f));
    return stored;
}

Dots::DotStep stepOf(const TrackingState& st, const RunSteps::Dots& taken)
{
    Dots::DotStep step;
    // The search starts from where each dot was in the previous frame.
    step.before = storedIn(int64_t(st.CurrFrameNr) - 1);
    step.zoom = taken.zoom;
    step.searchSize = taken.searchSize;
    // False on the run's first frame itself.
    step.afterFirst = st.CurrFrameNr > st.RunFirstFrame;
    return step;
}

void store(const TrackingState& st, const std::vector<Dots::DotUpdate>& updates)
{
    const int32_t f = st.CurrFrameNr;
    // The refined list is consumed in step with the updates, matched by dot number; a dot without
    // a refined entry at the cursor has its refined data cleared, so an earlier refinement of that
    // dot in this frame does not remain.
    auto refined = st.DotRun.refined.begin();
    for (const Dots::DotUpdate& u : updates) {
        Init::BufDotX.set(u.n, f, u.x);
        Init::BufDotY.set(u.n, f, u.y);
        if (refined != st.DotRun.refined.end() && refined->n == u.n) {
            Refined::SetDot(u.n, f, refined->x, refined->y, double(refined->pixels), refined->contrast, u.x, u.y);
            ++refined;
        } else {
            Refined::ClearDot(u.n, f);
        }
    }
}

// A click's search result stored as the next dot of frame st.CurrFrameNr.
ClickResult storeClicked(const TrackingState& st, const Dots::Search& s)
{
    if (!s.found)
        return ClickResult::NotFound;
    // Full when either the configured maximum or the buffers' last dot number is reached.
    if (Init::NumberOfDots >= Init::MaxNrDots || Init::NumberOfDots >= Init::kLastDot)
        return ClickResult::Full;
    const int32_t n = Init::NumberOfDots + 1;
    const int32_t f = st.CurrFrameNr;
    // A frame outside the buffers cannot hold the dot; counting it anyway would leave a
    // dot without any position.
    if (!Init::BufDotX.inRange(n, f))
        return ClickResult::NotFound;
    Init::NumberOfDots = n;
    // Stored as the canvas point over the zoom (Dots::StoredDot), the same form a tracking run
    // stores.
    const QPoint at = Dots::StoredDot(s.x, s.y, Init::Zoom);
    Init::BufDotX.set(n, f, at.x());
    Init::BufDotY.set(n, f, at.y());
    return ClickResult::Added;
}

} // namespace

ClickResult FindDot(TrackingState& st, Graphics& canvas)
{
    const int32_t r = Dots::HalfSize(Init::SearchSizeDot);
    const Dots::Search s = Dots::FindDotAt(canvas, st.Cx, st.Cy, r);
    const ClickResult result = storeClicked(st, s);
    // The number is drawn only for a dot that was actually stored.
    if (result == ClickResult::Added && Init::PlotDotNumber)
        canvas.DrawString(Str(Init::NumberOfDots), s.x + r, s.y - r);
    return result;
}

ClickResult PlaceDot(TrackingState& st, const QImage& frame)
{
    return storeClicked(st, Dots::SearchAtClick(frame, st.Cx, st.Cy, Dots::HalfSize(Init::SearchSizeDot)));
}

void AutoSearchAllDots(TrackingState& st, Graphics& canvas)
{
    // Takes the zoom and search size from the current RunSteps store.
    store(st, Dots::TrackDots(canvas, stepOf(st, RunSteps::OfStore().dots), st.DotRun));
}

void AutoSearchAllDots(TrackingState& st, const QImage& picture)
{
    AutoSearchAllDots(st, picture, RunSteps::OfStore().dots);
}

void AutoSearchAllDots(TrackingState& st, const QImage& picture, const RunSteps::Dots& taken)
{
    store(st, Dots::TrackDots(picture, stepOf(st, taken), st.DotRun));
}

std::vector<QRect> SearchSquares(const TrackingState& st, const RunSteps::Dots& taken)
{
    return Dots::SearchSquares(stepOf(st, taken));
}

void PlotDots(const TrackingState& st, Graphics& g)
{
    PlotDotsOf(g, st.CurrFrameNr, true, Init::PlotDotNumber);
}

void PlotDotsOf(Graphics& g, int32_t frame, bool crosses, bool numbers)
{
    g.ForeColor = Init::DotMarkerColor;
    g.PenWidth = g.PenHeight = Init::TrackingDotThickness;
    // The arms keep their length at any zoom.
    const int32_t h = Dots::HalfSize(Init::SearchSizeDot);
    const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Dots);
    const std::vector<QPoint> stored = storedIn(frame);
    for (size_t i = 1; i < stored.size(); ++i) {
        // No position in this frame, so nothing is drawn for this dot.
        if (stored[i].x() == 0)
            continue;
        // Maps the stored position from the view the dots were made in to the canvas as it is
        // shown now.
        const QPoint p = onCanvas.dot(stored[i].x(), stored[i].y());
        const int32_t x = p.x(), y = p.y();
        if (crosses) {
            // Arm ends are computed in 64 bits and saturated, so x = INT32_MAX with h = 5 draws to
            // INT32_MAX instead of wrapping.
            g.DrawLine(saturated(int64_t(x) - h), y, saturated(int64_t(x) + h), y);
            g.DrawLine(x, saturated(int64_t(y) - h), x, saturated(int64_t(y) + h));
        }
        if (numbers)
            g.DrawString(Str(int32_t(i)), Int(x + h / 2.0), Int(y - h / 2.0));
    }
}

Dots::Deletion DeleteDot(TrackingState& st)
{
    const int32_t f = st.CurrFrameNr;
    // The pointer is on the canvas now: each dot is taken where it is drawn, whatever
    // view its data were made in.
    const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Dots);
    std::vector<QPoint> drawn = storedIn(f);
    for (size_t n = 1; n < drawn.size(); ++n)
        if (drawn[n].x() != 0)
            drawn[n] = onCanvas.dot(drawn[n].x(), drawn[n].y());
    // Positions are already canvas pixels here, hence a zoom of 1.0.
    const Dots::Deletion d = Dots::DotUnder(drawn, 1.0, st.Cx, st.Cy, Dots::HalfSize(Init::SearchSizeDot));
    // 0 means no dot lay under the pointer; nothing changes.
    if (d.deleted == 0)
        return d;
    const int32_t last = lastDot();
    // Each later dot moves down one number in this frame, with its refined data; deleting dot 2 of
    // 4 makes 3 into 2 and 4 into 3.
    for (int32_t k = d.deleted + 1; k <= last; ++k) {
        Init::BufDotX.set(k - 1, f, Init::BufDotX(k, f));
        Init::BufDotY.set(k - 1, f, Init::BufDotY(k, f));
        Refined::MoveDot(k, k - 1, f);
    }
    Init::NumberOfDots -= 1;
    return d;
}

} // namespace DotsStore
