// The gestures that place the items of a run, on the frame the session holds: what a
// press, a drag and a release on the tracking canvas do to the store, and a whole set-up
// placed with them. The canvas handlers call these and add what only a window shows.
#include "run/run_session.h"

#include "analysis/areas.h"
#include "analysis/bezier.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/areas_store.h"
#include "run/borders_store.h"
#include "run/dots_store.h"
#include "run/histogram_store.h"
#include "run/setup_store.h"
#include "run/store_view.h"

#include <algorithm>
#include <memory>

namespace TrackingRun {

namespace {

void pressAndRelease(TrackingState& st, QPoint from, QPoint to)
{
    st.Cx = from.x();
    st.Cy = from.y();
    st.FirstClick = std::make_shared<PointClass>();
    st.FirstClick->x = from.x();
    st.FirstClick->y = from.y();
    st.LastClick = std::make_shared<PointClass>();
    st.LastClick->x = to.x();
    st.LastClick->y = to.y();
}

// A dot found by a click readies the run; a full table or no dot there leaves it as it was.
Placed placedBy(TrackingState& st, DotsStore::ClickResult r)
{
    switch (r) {
    case DotsStore::ClickResult::Added:
        st.ReadyGo = true;
        return Placed::Yes;
    case DotsStore::ClickResult::Full:
        return Placed::Full;
    case DotsStore::ClickResult::NotFound:
        break;
    }
    return Placed::NotFound;
}

} // namespace

Placed Session::placeDot(QPoint at, QSize canvas)
{
    m_st.Cx = at.x();
    m_st.Cy = at.y();
    // The click searches the frame as drawn at the zoom and frame origin, never what a
    // repaint drew over it (crosses and numbers would move the threshold and the dot).
    return placedBy(m_st, DotsStore::PlaceDot(m_st, workingPicture(canvas)));
}

Placed Session::placeDot(QPoint at, Graphics& shown)
{
    m_st.Cx = at.x();
    m_st.Cy = at.y();
    return placedBy(m_st, DotsStore::FindDot(m_st, shown));
}

void Session::removeAll(DataFiles::Kind kind)
{
    if (kind == DataFiles::Kind::Area) {
        m_st.CurrArea = 0;
        Init::TotalNrCorrAreas = 0;
    }
    if (kind == DataFiles::Kind::Area || kind == DataFiles::Kind::Dot)
        Init::NumberOfDots = 0;
}

Dots::Deletion Session::removeDot(QPoint at)
{
    m_st.Cx = at.x();
    m_st.Cy = at.y();
    return DotsStore::DeleteDot(m_st);
}

std::vector<int32_t> Session::removeArea(QPoint at)
{
    const std::vector<int32_t> hits = AreasStore::AreasAt(m_st.CurrFrameNr, at.x(), at.y());
    if (hits.empty())
        return hits;
    m_st.SelArea = hits.back();
    AreasStore::RemoveArea(m_st, hits.back(), m_st.CurrFrameNr);
    return hits;
}

bool Session::insertNode(QPoint at)
{
    return Bezier::InsertNewNode(m_st, at.x(), at.y());
}

void Session::deleteNode()
{
    Bezier::DeleteNode(m_st);
}

bool Session::lockNode()
{
    return Bezier::LockUnlockNode(m_st);
}

void Session::dragHandle(QPoint to)
{
    const int32_t node = m_st.CurrNode, handle = m_st.CurrHandle;
    m_st.Draghandle = true;
    const int32_t oldX = m_st.Coord(node, 1);
    const int32_t oldY = m_st.Coord(node, 2);
    m_st.Coord.set(node, handle, Int(double(to.x()) + m_st.CurrOffsetX));
    m_st.Coord.set(node, handle + 1, Int(double(to.y()) + m_st.CurrOffsetY));
    if (handle == 1)
        Bezier::CalcTheOtherHandle(m_st, node, 1, oldX, oldY);
    else if (handle == 3)
        Bezier::CalcTheOtherHandle(m_st, node, 2, 0, 0);
    else if (handle == 5)
        Bezier::CalcTheOtherHandle(m_st, node, 3, 0, 0);
}

Placed Session::dragArea(QPoint from, QPoint to)
{
    if (m_st.CurrArea + 1 > Init::MaxCorrAreas || m_st.CurrArea + 1 > Init::kLastCorrArea)
        return Placed::Full;
    pressAndRelease(m_st, from, to);
    const int32_t n = m_st.CurrArea + 1;
    m_st.CurrArea = n;
    Init::TotalNrCorrAreas = n;
    AreasStore::SaveCoordinates(m_st);

    const std::shared_ptr<Area> stored = Init::RefCorrArea(n);
    const Area r = stored ? *stored : Area{};
    Init::BufDotX.set(n, m_st.CurrFrameNr, r.x1);
    Init::BufDotY.set(n, m_st.CurrFrameNr, r.y1);
    const int32_t width = Int(double(r.x2) - r.x1);
    const int32_t height = Int(double(r.y2) - r.y1);
    Init::CorrW.set(n, width);
    Init::CorrH.set(n, height);
    m_st.AreaRefFrame[size_t(n)] = m_st.CurrFrameNr;
    // The area's template for the block matching, taken once, here: the frame pixels under
    // the rectangle as drawn on the canvas, at canvas scale. A rectangle without width or
    // height gets none; it is still counted, stored and drawn.
    Init::RefCorrPict.set(n, Areas::AreaPicture(m_picture, r.x1, r.y1, width, height, StoreView()));
    m_st.ReadyGo = true;
    return Placed::Yes;
}

void SpanSelection(TrackingState& st, QPoint from, QPoint to)
{
    st.Selecting = true;
    // The selection spans the press and the pointer in order, whichever way the drag goes,
    // so the step count is never negative.
    Init::SelLeftX = std::min(from.x(), to.x());
    Init::SelRightX = std::max(from.x(), to.x());
    Init::SelTopY = std::min(from.y(), to.y());
    Init::SelBotY = std::max(from.y(), to.y());
    // One scan column per 10 canvas pixels; the border buffer has room for steps
    // 0..kLastBorderStep only.
    Init::NrBorderSteps = std::min(Int((double(Init::SelRightX) - Init::SelLeftX) / 10.0), Init::kLastBorderStep);
}

Placed Session::dragSelection(QPoint from, QPoint to)
{
    pressAndRelease(m_st, from, to);
    SpanSelection(m_st, from, to);
    // A new straight selection, and only that, starts its border table afresh.
    BordersStore::CleanBuffers(m_st);
    // The selection copied from the frame held; the scans of a run read that copy, and an
    // unset threshold becomes 50 where the histogram is drawn.
    if (Init::BorderType == 1) {
        Init::HistoMode = 1;
        if (HistogramStore::SelectArea(m_st, m_picture, Init::SelLeftX, Init::SelTopY, Init::SelRightX, Init::SelBotY)
            && m_st.ThresholdScan == 0)
            m_st.ThresholdScan = 50;
    }
    m_st.ReadyGo = true;
    return Placed::Yes;
}

void Session::startMarker(QPoint at)
{
    if (!Init::LedArea)
        Init::LedArea = std::make_shared<Area>();
    Init::LedArea->x1 = at.x();
    Init::LedArea->y1 = at.y();
}

Placed Session::boxMarker(QPoint from, QPoint to)
{
    m_st.Cx = from.x();
    m_st.Cy = from.y();
    startMarker(from);
    Init::LedArea->x2 = to.x();
    Init::LedArea->y2 = to.y();
    m_st.ReadyGo = true;
    return Placed::Yes;
}

Placed Session::placeCurve(const SetupFile::Setup& s, const SetupFile::Border& b)
{
    if (b.nodes.size() < 2)
        return Placed::TooFewNodes;
    SetupStore::PlaceCurve(m_st, s, b);
    return Placed::Yes;
}

QString WhyNotPlaceable(const SetupFile::Setup& s)
{
    if (s.border && s.border->scanType == 3 && s.border->nodes.size() < 2)
        return QStringLiteral("its curved border has fewer than two nodes");
    return QString();
}

void Session::show(MovieReader* movie, int32_t n, const Kinds& kinds)
{
    const int32_t frame = std::clamp(n, 1, std::max(Init::TotalNrFrames, 1));
    if (movie) {
        fetch(movie, frame, true, kinds);
    } else {
        m_st.CurrFrameNr = frame;
        adopt(QImage(), frame);
    }
}

SetupPlaced Session::placeSetup(const SetupFile::Setup& s, MovieReader* movie)
{
    const auto at = [&s](SetupFile::Point p) {
        return QPoint(SetupFile::toCanvasX(s, p.x), SetupFile::toCanvasY(s, p.y));
    };
    SetupPlaced placed;
    bool ready = false;

    // The view, the flips, the scale, the searches' sizes and the range.
    SetupStore::ApplySettings(s);
    Init::StartTrackNr = s.start;
    Init::StopTrackNr = s.stop;

    // The items of before are replaced by the set-up's: counted as none, as Delete all
    // leaves them, and their values gone too.
    removeAll(DataFiles::Kind::Area);
    removeAll(DataFiles::Kind::Dot);
    Init::BufDotX.clearAll();
    Init::BufDotY.clearAll();
    m_st.AreaRefFrame.fill(0);
    Init::LedArea = std::make_shared<Area>();
    Init::SelLeftX = Init::SelRightX = Init::SelTopY = Init::SelBotY = 0;
    m_st.NrCoord = 0;
    m_st.ReadyGo = false;

    // The marker first, as a user counts it before the items whose files carry its counts.
    if (s.marker) {
        Init::LedThreshold = s.marker->threshold;
        show(movie, s.start, {DataFiles::Kind::Sync});
        ready = boxMarker(at(s.marker->box.from), at(s.marker->box.to)) == Placed::Yes || ready;
        placed.kinds.push_back(DataFiles::Kind::Sync);
    }
    if (!s.areas.empty()) {
        // Each area's reference picture comes from its own frame of this video, whatever
        // frame the run starts on.
        for (const SetupFile::Area& a : s.areas) {
            show(movie, a.referenceFrame, {DataFiles::Kind::Area});
            // A press and release on one point is no drag: it places nothing.
            if (at(a.box.from) != at(a.box.to) && dragArea(at(a.box.from), at(a.box.to)) == Placed::Yes)
                ++placed.areas;
        }
        placed.kinds.push_back(DataFiles::Kind::Area);
    }
    if (!s.dots.empty()) {
        show(movie, s.start, {DataFiles::Kind::Dot});
        const QSize canvas = CanvasOfFrame();
        for (const SetupFile::Point& p : s.dots)
            if (placeDot(at(p), canvas) == Placed::Yes)
                ++placed.dots;
        placed.kinds.push_back(DataFiles::Kind::Dot);
    }
    if (s.border) {
        const SetupFile::Border& b = *s.border;
        Init::BorderType = b.borderType;
        Init::ScanBorderType = b.scanType;
        show(movie, s.start, {DataFiles::Kind::Border});
        const QPoint from = at(b.selection.from), to = at(b.selection.to);
        const Placed border = b.scanType == 3 ? placeCurve(s, b)
            : from != to                      ? dragSelection(from, to)
                                              : Placed::NoDrag;
        ready = border == Placed::Yes || ready;
        // What the user set after the selection: its steps, threshold and scan.
        Init::NrBorderSteps = b.steps;
        Init::NrScanPixels = b.scanPixels;
        m_st.ThresholdScan = b.threshold;
        m_st.UpOrDown = b.upOrDown;
        m_st.LightToDark = b.lightToDark;
        placed.kinds.push_back(DataFiles::Kind::Border);
    }
    // Go! is ready when anything was placed.
    m_st.ReadyGo = ready || placed.areas > 0 || placed.dots > 0;
    show(movie, s.start, placed.kinds);
    return placed;
}

} // namespace TrackingRun
