#include "run/run_session.h"

#include "analysis/areas.h"
#include "analysis/dots.h"
#include "analysis/frame_view.h"
#include "platform/framesource.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/areas_store.h"
#include "run/bezier_store.h"
#include "run/borders_store.h"
#include "run/dots_store.h"
#include "run/histogram_store.h"
#include "run/marker_store.h"
#include "run/run_regions.h"
#include "run/run_store.h"
#include "run/shown_frame.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace TrackingRun {

void InitDefaults(TrackingState& st)
{
    st.ShiftSize = 5;
    st.HalfShiftSize = 3;
    st.ShiftFrame = false;
    st.FirstClick = std::make_shared<PointClass>();
    st.LastClick = std::make_shared<PointClass>();
    st.StartClick = false;
    st.StopClick = false;
    st.UpOrDown = 2;
}

void OpeningDefaults(TrackingState& st)
{
    st.CurrFrameNr = 1;
    Init::TrackMode = 2;
    st.LightToDark = true;
    Init::BooleanFileSaveAsText = true;
    Init::FrameStep = static_cast<float>(Init::newFPS);
    st.PlayFrameStep = 5;
    Init::Histoscale = 1.0;
    InitDefaults(st);
    st.ReadyGo = false;
    Init::TrackingDotThickness = 2;
    Init::TrackingBorderThickness = 5;
    st.NrCoord = 0;
    st.CurrNode = 0;
    st.CoordTolerance = 25;
    st.HandlesVisible = true;
    st.Pi = 3.141592653589793;
    st.LengthHandleCurvedBorder = 50;
    st.PlotDetectCurvedBorders = true;
    st.BezierColor = RGB(0, 0, 255);
    st.BezLength = 0;
    st.InsertNewNode = false;
    st.HandleNr = 30;
}

int32_t LastRunFrame()
{
    if (Init::MovieAvailable)
        return std::clamp(Init::TotalNrFrames, 0, Init::LastFrame());
    return Init::LastFrame();
}

QString LostNote(const std::vector<RunResult::Lost>& lost)
{
    QStringList parts;
    for (const RunResult::Lost& l : lost) {
        QStringList numbers;
        for (int32_t n : l.dots)
            numbers << Str(n);
        parts << (parts.isEmpty() ? QStringLiteral("lost on frame ") : QStringLiteral("on frame ")) + Str(l.frame)
                + (l.dots.size() == 1 ? QStringLiteral(": dot ") : QStringLiteral(": dots "))
                + numbers.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral("; "));
}

// ---------------------------------------------------------------------------------------
// The frame

QSize CanvasOfFrame()
{
    return QSize(std::max(Int(Init::FrameSizeX * Init::Zoom), 1), std::max(Int(Init::FrameSizeY * Init::Zoom), 1));
}

namespace {

bool has(const Kinds& kinds, DataFiles::Kind kind)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

QImage Session::fetchPicture(MovieReader& movie, int32_t n, bool whole, const Kinds& kinds)
{
    std::optional<std::vector<QRect>> regions;
    if (!whole)
        regions = RunRegions::OfFrame(m_st, QSize(movie.width(), movie.height()), m_picture, kinds, taken());
    if (!regions) {
        m_runFrames.whole += m_inRun ? 1 : 0;
        return FrameSource::PictureOfFrame(movie, n, Init::newFPS, Init::TotalNrFrames);
    }
    // The reader writes into the picture kept for it; nothing here may still hold it, or
    // its first write would copy a whole frame. (The working picture of an unzoomed
    // frame is that frame itself.)
    m_picture = QImage();
    m_st.FramePicture = QImage();
    if (!FrameSource::RegionsOfFrame(movie, n, Init::newFPS, Init::TotalNrFrames, *regions, m_regionPicture)) {
        // Missing: black, as a whole frame is.
        m_runFrames.whole += m_inRun ? 1 : 0;
        return QImage();
    }
    m_runFrames.regions += m_inRun ? 1 : 0;
    m_partial = true;
    return m_regionPicture;
}

void Session::fetch(MovieReader* movie, int32_t n, bool whole, const Kinds& kinds)
{
    m_st.CurrFrameNr = n;
    m_movie = movie;
    m_frameNr = n;
    m_rate = Init::newFPS;
    m_count = Init::TotalNrFrames;
    m_flipH = Init::FlipPictureHoriz;
    m_flipV = Init::FlipPictureVert;
    m_workingMade = false;
    m_partial = m_missing = m_damaged = m_selectionRenewed = false;
    m_picture = ShownFrame::Of(movie ? fetchPicture(*movie, n, whole, kinds) : QImage(), taken(), &m_noMemory);
    if (movie) {
        const FrameSource::FrameState state = FrameSource::StateOfFrame(*movie, n, Init::newFPS, Init::TotalNrFrames);
        m_damaged = state == FrameSource::FrameState::Damaged;
        m_missing = state == FrameSource::FrameState::Missing;
    }

    const bool border = has(kinds, DataFiles::Kind::Border);
    const RunSteps::Steps& t = taken();
    const RunSteps::Border& b = t.border;
    if (border) {
        m_st.SelW = b.selRight - b.selLeft;
        m_st.SelH = b.selBot - b.selTop;
    } else {
        m_st.SelW = Init::RightX - Init::LeftX;
        m_st.SelH = Init::BotY - Init::TopY;
    }
    // The selection copy, once there is one, follows the frame: the border scans read it.
    if (!m_st.SelectedPicture.isNull()) {
        if (border)
            m_selectionRenewed =
                HistogramStore::SelectArea(m_st, m_picture, t.view, b.selLeft, b.selTop, b.selRight, b.selBot);
        else
            m_selectionRenewed =
                HistogramStore::SelectArea(m_st, m_picture, t.view, Init::LeftX, Init::TopY, Init::RightX, Init::BotY);
    }
}

void Session::takeWhole(MovieReader* movie)
{
    if (!m_partial)
        return;
    m_partial = false;
    m_workingMade = false;
    if (movie)
        m_picture = ShownFrame::Of(FrameSource::PictureOfFrame(*movie, m_frameNr, Init::newFPS, Init::TotalNrFrames),
                                     taken(), &m_noMemory);
}

void Session::releaseRegions()
{
    m_regionPicture = QImage();
}

void Session::forget()
{
    m_frameNr = 0;
    m_movie = nullptr;
    m_workingMade = false;
}

bool Session::holds(const MovieReader* movie, int32_t n) const
{
    return m_frameNr == n && m_movie == movie && m_rate == Init::newFPS && m_count == Init::TotalNrFrames
        && m_flipH == Init::FlipPictureHoriz && m_flipV == Init::FlipPictureVert;
}

void Session::adopt(const QImage& picture, int32_t n)
{
    m_picture = picture;
    m_frameNr = n;
    m_movie = nullptr;
    m_partial = m_missing = m_damaged = false;
    m_workingMade = false;
}

const RunSteps::Steps& Session::taken()
{
    if (!m_inRun)
        m_steps = RunSteps::OfStore();
    return m_steps;
}

const QImage& Session::workingPicture(QSize canvas)
{
    // Made again when the canvas, the zoom or the frame origin changed since.
    const RunSteps::Steps& t = taken();
    const WorkingView view{canvas, t.view.zoom, t.view.orgX, t.view.orgY};
    if (!m_workingMade || !(view == m_workingView)) {
        m_workingView = view;
        FrameView::FrameOnCanvasInto(m_st.FramePicture, m_picture, std::max(canvas.width(), 1),
                                     std::max(canvas.height(), 1), t.frameW, t.frameH, t.view.zoom, t.view.orgX,
                                     t.view.orgY);
        m_workingMade = true;
    }
    return m_st.FramePicture;
}

// ---------------------------------------------------------------------------------------
// Steps

void Session::trackDots(QSize canvas)
{
    DotsStore::AutoSearchAllDots(m_st, workingPicture(canvas), taken().dots);
}

void Session::trackAreas(const StepHooks& hooks)
{
    const RunSteps::Areas& steps = taken().areas;
    const int32_t areas = AreasStore::AreasInUse();
    // Each area's last trial is drawn into the one shared test picture: without a window
    // that takes each as it comes, only the last area measured leaves what is seen there.
    int32_t pictured = areas;
    if (!hooks.areaDone)
        while (pictured >= 1 && !AreasStore::Measurable(pictured, steps))
            --pictured;
    for (int32_t i = 1; i <= areas; ++i) {
        m_st.CurrArea = i;
        if (hooks.areaStarts)
            hooks.areaStarts(i);
        const bool tracked = AreasStore::TrackArea(m_st, i, m_picture, steps, hooks.areaDone || i == pictured);
        if (hooks.areaDone)
            hooks.areaDone(i, tracked);
    }
    // The next area drawn is numbered after the last one, not after a gap.
    m_st.CurrArea = areas;
}

void Session::scanBorders(const StepHooks& hooks)
{
    const RunSteps::Steps& t = taken();
    if (t.border.scanType == 3) {
        // A curved border is scanned line by line on the lines of this frame, as its
        // drawing scans it, and what the lines find is stored.
        if (hooks.curveSurface)
            BezierStore::ScanBezier(m_st, m_picture, *hooks.curveSurface, hooks.curveHooks, t);
        return;
    }
    if (hooks.bordersStart)
        hooks.bordersStart();
    BordersStore::ScanStraightFrame(
        m_st, true,
        [this, &t](int32_t a, int32_t b, int32_t comp, int32_t dir) {
            BordersStore::ScanColumns(m_st, a, b, comp, dir, true, t.border);
        },
        t.border);
}

void Session::scanLed(QSize canvas)
{
    // Counted on the frame's pixels: at zoom z the canvas would hold z x z times as many.
    MarkerStore::ScanLedOnFrame(m_st, m_picture, canvas, taken());
}

void Session::step(DataFiles::Kind kind, int32_t f, int32_t first, QSize canvas, const StepHooks& hooks)
{
    // A run's first frame has no frame before it to carry: its searches find nothing in
    // the black frame and store that.
    if (m_missing && f > first) {
        RunStore::CarryOver(kind, f);
        return;
    }
    switch (kind) {
    case DataFiles::Kind::Dot:
        trackDots(canvas);
        Init::DotDataAvailable = true;
        break;
    case DataFiles::Kind::Area:
        trackAreas(hooks);
        Init::DotDataAvailable = true;
        break;
    case DataFiles::Kind::Border:
        if (taken().border.borderType == 1) {
            if (hooks.curveSurface || taken().border.scanType != 3) {
                scanBorders(hooks);
            } else {
                // Without a window's canvas the curve's lines are scanned on a surface of
                // the session's, and what they find is stored.
                StepHooks own = hooks;
                own.curveSurface = &m_curveSurface;
                own.curveHooks.store = true;
                scanBorders(own);
            }
        }
        Init::BorderDataAvailable = true;
        break;
    case DataFiles::Kind::Sync:
        scanLed(canvas);
        break;
    }
}

// The dots of frame f that a search from their own place there does not find: what the
// run's next frame would lose them in.
std::vector<int32_t> Session::dotsLostOn(int32_t f, QSize canvas)
{
    std::vector<int32_t> lost;
    if (m_picture.isNull() || m_missing)
        return lost;
    const int32_t dots = std::min(Init::NumberOfDots, Init::kLastDot);
    if (dots < 1 || !Init::BufDotX.inRange(dots, f))
        return lost;
    // The search squares of the check lie around this frame's places, which a frame
    // fetched in part need not hold.
    takeWhole(m_movie);
    Dots::DotStep check;
    check.before.assign(size_t(dots) + 1, QPoint());
    for (int32_t n = 1; n <= dots; ++n)
        check.before[size_t(n)] = QPoint(Init::BufDotX(n, f), Init::BufDotY(n, f));
    check.zoom = taken().dots.zoom;
    check.searchSize = taken().dots.searchSize;
    check.afterFirst = true;
    Dots::RunDots scratch;
    scratch.lost.assign(size_t(dots) + 1, false);
    for (const Dots::DotUpdate& u : Dots::TrackDots(workingPicture(canvas), check, scratch))
        if (u.x == 0 && u.y == 0)
            lost.push_back(u.n);
    // A dot without a place in the frame is lost as well.
    for (int32_t n = 1; n <= dots; ++n)
        if (check.before[size_t(n)].x() <= 0)
            lost.push_back(n);
    std::sort(lost.begin(), lost.end());
    lost.erase(std::unique(lost.begin(), lost.end()), lost.end());
    return lost;
}

namespace {

// A frame's state may be learned after its picture came out: frames decoded after a packet
// lost from the file are damaged once the decoder complains of a later one in their group,
// those that came out before the complaint too. So the frames a run went over are told as
// the reader knows them once the run is over (and what it read ahead is in), as the tables
// exported after it tell them, and not as each stood when it was tracked.
void tellFramesGoneOver(MovieReader& movie, int32_t first, int32_t last, RunResult& result)
{
    movie.waitForReadAhead();
    for (int32_t f = first; f <= last; ++f) {
        switch (FrameSource::StateOfFrame(movie, f, Init::newFPS, Init::TotalNrFrames)) {
        case FrameSource::FrameState::Missing: result.missing.push_back(f - 1); break;
        case FrameSource::FrameState::Damaged: result.damaged.push_back(f - 1); break;
        case FrameSource::FrameState::Intact: break;
        }
    }
}

} // namespace

RunResult Session::go(MovieReader* movie, const Kinds& kinds, const RunHooks& hooks)
{
    RunResult result;
    Init::NrTrackedFrames = 0;
    m_st.Selecting = false;
    if (!m_st.ReadyGo)
        return result;
    result.ran = true;
    m_runFrames = RunFrames{};
    m_noMemory = false;
    // The set-up in force now is the run's to its end: its searches take these values at
    // every frame, whatever the store says meanwhile.
    m_steps = RunSteps::OfStore();
    m_inRun = true;
    // Without a window's canvas, the frame at the run's zoom.
    const QSize ownCanvas(std::max(Int(m_steps.frameW * m_steps.view.zoom), 1),
                          std::max(Int(m_steps.frameH * m_steps.view.zoom), 1));
    const auto canvas = [&] { return hooks.canvasSize ? hooks.canvasSize() : ownCanvas; };
    // Frames before 1 are not in the video, and none may lie outside the buffers.
    const int32_t first = std::max(Init::StartTrackNr, 1);
    m_st.RunFirstFrame = first;
    m_st.DotRun.lost.assign(m_st.DotRun.lost.size(), false);
    int32_t reached = first - 1;
    for (int32_t f = first;; ++f) {
        // The stop frame is read anew before every frame.
        const int32_t last = std::min(Init::StopTrackNr, LastRunFrame());
        if (f > last)
            break;
        if (hooks.cancelled && hooks.cancelled()) {
            result.cancelled = true;
            break;
        }
        m_st.CurrFrameNr = f;
        Init::NrTrackedFrames = f;
        if (hooks.frameStarts)
            hooks.frameStarts(f, first, last);
        if (movie)
            fetch(movie, f, hooks.wantWhole ? hooks.wantWhole(f, last) : false, kinds);
        if (hooks.frameFetched)
            hooks.frameFetched(f);
        reached = f;
        const std::vector<bool> lostBefore = m_st.DotRun.lost;
        for (DataFiles::Kind kind : kinds)
            step(kind, f, first, canvas(), hooks.step);
        std::vector<int32_t> lost;
        if (f == first) {
            if (has(kinds, DataFiles::Kind::Dot))
                lost = dotsLostOn(f, canvas());
        } else {
            for (size_t n = 1; n < m_st.DotRun.lost.size(); ++n)
                if (m_st.DotRun.lost[n] && (n >= lostBefore.size() || !lostBefore[n]))
                    lost.push_back(int32_t(n));
        }
        if (!lost.empty())
            result.lost.push_back({f, std::move(lost)});
        if (hooks.frameDone)
            hooks.frameDone(f);
    }
    m_inRun = false;
    // What the run's files record of its set-up is what it took.
    RunSteps::KeepInStore(m_steps);
    result.noMemory = m_noMemory;
    if (movie)
        tellFramesGoneOver(*movie, first, reached, result);
    return result;
}

} // namespace TrackingRun
