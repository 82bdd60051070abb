/*
 * Tracks, draws, hit-tests and removes the correlation areas, whose state lives in Init's tables:
 * each area's reference rectangle, reference picture, size and position per frame. Areas are
 * numbered from 1 up to AreasInUse. TrackArea searches from an area's position in the previous
 * frame, or from its rectangle's corner on the run's start frame. It then writes back the matched
 * size, the position and either refined sub-pixel data or a clearing of them. The drawing and
 * hit-testing functions place stored positions through ItemsView's dot mapping for the current
 * view. RemoveArea shifts the higher-numbered areas down one slot and lowers the count.
 */
#include "run/areas_store.h"

#include "platform/numbers.h"
#include "state/init.h"
#include "run/items_view.h"
#include "state/refined.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace AreasStore {

namespace {

// Clamps to the int32 range instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
int32_t saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

Area rectOf(int32_t n)
{
    // An area with no stored rectangle reads as a default Area.
    const std::shared_ptr<Area> r = Init::RefCorrArea(n);
    return r ? *r : Area{};
}

} // namespace

int32_t AreasInUse()
{
    // The count is kept between 0 and kLastCorrArea, so a negative count gives loops that do
    // nothing.
    return std::clamp<int32_t>(Init::TotalNrCorrAreas, 0, Init::kLastCorrArea);
}

void SaveCoordinates(const TrackingState& s)
{
    const int32_t n = s.CurrArea;
    // A current area outside 1..kLastCorrArea is ignored.
    if (n < 1 || n > Init::kLastCorrArea)
        return;
    // A click that was never made counts as a default PointClass, and OrderedRect builds the
    // rectangle from the two points.
    const Area r = Areas::OrderedRect(s.FirstClick ? *s.FirstClick : PointClass{},
                                      s.LastClick ? *s.LastClick : PointClass{});
    std::shared_ptr<Area> stored = Init::RefCorrArea(n);
    // An existing rectangle is overwritten in place, so its shared object keeps its identity. A
    // new one is made only when the slot is empty.
    if (stored)
        *stored = r;
    else
        Init::RefCorrArea.set(n, std::make_shared<Area>(r));
}

void CalcAbsDiff(TrackingState& s, int32_t sx, int32_t sy)
{
    const Area r = rectOf(s.CurrArea);
    // Width and height are worked out in 64 bits and saturated, and so is the sum stored at (sx,
    // sy).
    const int64_t sum = Areas::SumAbsDiff(Init::RefCorrPict(s.CurrArea), Init::TestCorrPict,
                                          saturate(int64_t(r.x2) - r.x1), saturate(int64_t(r.y2) - r.y1));
    s.AbsSumDiff.set(sx, sy, saturate(sum));
}

void CorrTwoAreas(TrackingState& s, const QImage& frame, int32_t px, int32_t py, const Areas::View& v)
{
    const int32_t n = s.CurrArea;
    Areas::CorrTwoAreas(s, Init::RefCorrPict(n), Init::CorrW(n), Init::CorrH(n), frame, px, py, v);
}

QPoint SearchCorner(int32_t i, int32_t f, int32_t startFrame)
{
    // After the start frame, the search starts from the area's position in the previous frame.
    // With startFrame 10, frame 11 starts from where frame 10 left it.
    if (f != startFrame)
        return QPoint(Init::BufDotX(i, int64_t(f) - 1), Init::BufDotY(i, int64_t(f) - 1));
    const Area r = rectOf(i);
    return QPoint(r.x1, r.y1);
}

std::vector<QRect> SearchRegions(const TrackingState& s, const RunSteps::Areas& taken)
{
    std::vector<QRect> regions;
    const int32_t n = AreasInUse();
    for (int32_t i = 1; i <= n; ++i) {
        const QPoint corner = SearchCorner(i, s.CurrFrameNr, taken.startFrame);
        const QRect r = Areas::SearchRegion(rectOf(i), corner.x(), corner.y());
        // Empty regions are left out, so a region's index in the list need not match its area
        // number.
        if (!r.isEmpty())
            regions.push_back(r);
    }
    return regions;
}

std::vector<QRect> SearchRegionsOnFrame(const TrackingState& s, const RunSteps::Areas& taken)
{
    std::vector<QRect> regions;
    const int32_t n = AreasInUse();
    for (int32_t i = 1; i <= n; ++i) {
        const QPoint corner = SearchCorner(i, s.CurrFrameNr, taken.startFrame);
        const QRect r = Areas::SearchRegionOnFrame(rectOf(i), corner.x(), corner.y(), taken.view);
        if (!r.isEmpty())
            regions.push_back(r);
    }
    return regions;
}

bool TrackArea(TrackingState& s, int32_t i, const QImage& frame, const Areas::View& v)
{
    // The short form uses the global keep-refined setting and the run's start frame from Init.
    return TrackArea(s, i, frame, RunSteps::Areas{v, Init::KeepRefined, Init::StartTrackNr});
}

bool Measurable(int32_t i, const RunSteps::Areas& taken)
{
    return i >= 1 && i <= Init::kLastCorrArea && Areas::Measurable(Init::RefCorrPict(i), rectOf(i), taken.view);
}

bool TrackArea(TrackingState& s, int32_t i, const QImage& frame, const RunSteps::Areas& taken, bool trialPicture)
{
    if (i < 1 || i > Init::kLastCorrArea)
        return false;
    // CurrArea is set even when the area turns out not to be measurable.
    s.CurrArea = i;
    const int32_t f = s.CurrFrameNr;
    const QPoint corner = SearchCorner(i, f, taken.startFrame);
    const Areas::AreaMatch m = Areas::MatchArea(s, Init::RefCorrPict(i), rectOf(i), corner.x(), corner.y(), frame,
                                                taken.view, taken.keepRefined);
    // An area that cannot be measured is left exactly as it is, sizes included: they may
    // be a file's only record of it.
    if (!m.measured)
        return false;
    Init::CorrW.set(i, m.w);
    Init::CorrH.set(i, m.h);
    Init::CorrShiftSize = Areas::kShiftSize;
    // The trial picture is only rebuilt when asked for.
    if (trialPicture)
        Init::TestCorrPict = Areas::LastTrialPicture(frame, rectOf(i), corner.x(), corner.y(), taken.view);
    Init::BufDotX.set(i, f, m.x);
    Init::BufDotY.set(i, f, m.y);
    // Without a refined match, any sub-pixel data stored for this area and frame are cleared, so
    // none from an earlier match stay behind.
    if (m.refined)
        Refined::SetDot(i, f, m.subX, m.subY, m.sharpnessX, m.sharpnessY, m.x, m.y);
    else
        Refined::ClearDot(i, f);
    return true;
}

void TrackAllAreas(TrackingState& s, const QImage& frame, const Areas::View& v)
{
    const int32_t n = AreasInUse();
    // Areas that cannot be measured are skipped without stopping the loop. CurrArea ends on the
    // last area.
    for (int32_t i = 1; i <= n; ++i)
        TrackArea(s, i, frame, v);
    s.CurrArea = n;
}

void PlotCorrAreas(const TrackingState& s, Graphics& g)
{
    PlotCorrAreasOf(g, s.CurrFrameNr, true, Init::PlotDotNumber);
}

void PlotCorrAreasOf(Graphics& g, int32_t f, bool rectangles, bool numbers)
{
    const int32_t n = AreasInUse();
    // Each area over the frame pixels it covers in the view now.
    const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Dots);
    g.ForeColor = Init::DotMarkerColor;
    for (int32_t i = 1; i <= n; ++i) {
        // An x of 0 means the area has no position in this frame, so nothing is drawn for it.
        if (Init::BufDotX(i, f) == 0)
            continue;
        const ItemsView::DataOnCanvas::Box r = onCanvas.rect(Init::BufDotX(i, f), Init::BufDotY(i, f), Init::CorrW(i), Init::CorrH(i));
        g.PenWidth = g.PenHeight = 2;
        if (rectangles)
            g.DrawRect(r.x, r.y, r.w, r.h);
        if (numbers)
            g.DrawString(Str(i), saturate(int64_t(r.x) + 3), saturate(int64_t(r.y) - 3));
    }
    // The pair list was read for dots and may name up to 50; only areas in use have a
    // size and a place to draw to.
    const int32_t pairs = std::min(Init::NrDotpairs, Init::DotList.upper(1));
    for (int32_t k = 1; k <= pairs; ++k) {
        const int32_t a = Init::DotList(k, 1), b = Init::DotList(k, 2);
        // Pairs that name an area outside 1..n are skipped.
        if (a < 1 || a > n || b < 1 || b > n)
            continue;
        auto centre = [&](int32_t m) {
            const ItemsView::DataOnCanvas::Box r = onCanvas.rect(Init::BufDotX(m, f), Init::BufDotY(m, f), Init::CorrW(m), Init::CorrH(m));
            // A pair's line joins the two boxes' centres, rounded by Int.
            return QPoint(Int(r.x + r.w / 2.0), Int(r.y + r.h / 2.0));
        };
        const QPoint ca = centre(a), cb = centre(b);
        g.DrawLine(ca.x(), ca.y(), cb.x(), cb.y());
    }
}

void PlotSelectedCorrAreas(const TrackingState& s, Graphics& g)
{
    const int32_t f = s.CurrFrameNr;
    const int32_t i = s.SelArea;
    // The colour is set before the range checks, so it changes even when nothing is drawn.
    g.ForeColor = Init::DotMarkerColor;
    if (i < 1 || i > AreasInUse())
        return;
    if (Init::BufDotX(i, f) == 0)
        return;
    const ItemsView::DataOnCanvas::Box r = ItemsView::DataOnCanvas(ItemsView::Data::Dots)
                        .rect(Init::BufDotX(i, f), Init::BufDotY(i, f), Init::CorrW(i), Init::CorrH(i));
    // The selected area is drawn with a 5 px pen, heavier than the 2 px of the others.
    g.PenWidth = g.PenHeight = 5;
    g.DrawRect(r.x, r.y, r.w, r.h);
    if (Init::PlotDotNumber)
        g.DrawString(Str(i), saturate(int64_t(r.x) + 3), saturate(int64_t(r.y) - 3));
}

std::vector<int32_t> AreasAt(int32_t f, int32_t x, int32_t y)
{
    std::vector<int32_t> hits;
    const int32_t n = AreasInUse();
    // Each area where it is drawn now, whatever view its data were made in.
    const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Dots);
    for (int32_t i = 1; i <= n; ++i) {
        const ItemsView::DataOnCanvas::Box r = onCanvas.rect(Init::BufDotX(i, f), Init::BufDotY(i, f), Init::CorrW(i), Init::CorrH(i));
        // Coordinates are widened to 64 bits so that ax + r.w cannot overflow. The strict
        // comparisons mean a click exactly on an edge is not a hit.
        const int64_t ax = r.x, ay = r.y;
        if (ax < x && x < ax + r.w && ay < y && y < ay + r.h)
            hits.push_back(i);
    }
    return hits;
}

void RemoveArea(TrackingState& s, int32_t n, int32_t f)
{
    const int32_t total = AreasInUse();
    if (n < 1 || n > total)
        return;
    // Only frame f's positions move down, while each area's rectangle, size and reference picture
    // move for every frame. For example, removing 2 of 4 moves 3 into 2 and 4 into 3. Slot 4 keeps
    // its old values but falls outside the new count of 3.
    for (int32_t j = n + 1; j <= total; ++j) {
        Init::BufDotX.set(j - 1, f, Init::BufDotX(j, f));
        Init::BufDotY.set(j - 1, f, Init::BufDotY(j, f));
        // Values, not the object: the two table entries must stay distinct rectangles.
        const Area moved = rectOf(j);
        if (std::shared_ptr<Area> below = Init::RefCorrArea(j - 1))
            *below = moved;
        else
            Init::RefCorrArea.set(j - 1, std::make_shared<Area>(moved));
        Init::CorrW.set(j - 1, Init::CorrW(j));
        Init::CorrH.set(j - 1, Init::CorrH(j));
        Init::RefCorrPict.set(j - 1, Init::RefCorrPict(j));
    }
    Init::TotalNrCorrAreas = total - 1;
    // The current area becomes the new last one, or 0 when none are left.
    s.CurrArea = Init::TotalNrCorrAreas;
}

} // namespace AreasStore
