// One video of `tolvane track`, on the store and a tracking state of its own, with no
// window made: the video opened as File > Open Video opens it, the set-up placed by the
// tracking window's gestures and tracked by its run session.
#include "batch/batch_run.h"

#include "state/init.h"
#include "run/run_store.h"
#include "run/video_store.h"

#include <QFileInfo>

#include <algorithm>

namespace BatchRun {

namespace {

// Pictures the reader may keep (see openVideo): fewer than a read-ahead needs (the two a
// run keeps behind it, the caller's and one ahead), so that the reader starts no thread
// of its own and a job's threads stay within its share.
constexpr int64_t kCachedPictures = 3;

} // namespace

Session::Session()
{
    // The main window's opening, then the tracking window's.
    Init::InitTolvane();
    TrackingRun::OpeningDefaults(m_st);
}

bool Session::openVideo(const QString& path, QString* message, QStringList* notes)
{
    m_movie = VideoStore::OpenReader(path, message);
    if (!m_movie)
        return false;
    // A run asks for each frame once, in order, after one frame asked twice (the start
    // frame, where the items are placed). A cache of a few pictures serves that, and one
    // too small to read ahead keeps the reader on the caller's thread and off fresh
    // memory for the frames it would decode ahead: with the jobs filling the cores, a
    // video took about a quarter less processor time so, and a job alone no longer.
    m_movie->setCacheLimit(kCachedPictures * int64_t(m_movie->width()) * m_movie->height() * 4);

    VideoStore::Adopt(*m_movie, QFileInfo(path).fileName(), m_st);

    // The tracking window hears of the new video (InitTrackingWindow, ShowOpenedVideo).
    TrackingRun::InitDefaults(m_st);
    m_st.CurrFrameNr = std::clamp(m_st.CurrFrameNr, 1, std::max(Init::TotalNrFrames, 1));
    Init::FrameStep = static_cast<float>(Init::newFPS);

    if (const QString note = m_movie->openingNote(); !note.isEmpty())
        *notes << note;
    return true;
}

void Session::applyView(const BatchSetup::Setup& s)
{
    Init::Zoom = s.zoom;
    Init::FrameOrgX = s.frameOrgX;
    Init::FrameOrgY = s.frameOrgY;
    Init::FlipPictureHoriz = s.orientationDir == 1 || s.orientationDir == 3;
    Init::FlipPictureVert = s.orientationDir == 2 || s.orientationDir == 3;
    Init::OrientationDir = s.orientationDir;
    Init::HorizFlipType = s.horizFlipType;
    Init::FlipFrameHeight = s.flipFrameHeight;
    if (s.ledThreshold >= 0)
        Init::LedThreshold = s.ledThreshold;
    if (s.hasCalibration) {
        Init::CalibMillimeters = s.calibMillimeters;
        Init::CalibPixels = s.calibPixels;
        Init::OrgXCalib = s.orgXCalib;
        Init::OrgYCalib = s.orgYCalib;
        Init::CalibHorizontal = s.calibHorizontal;
        Init::Calibrated = s.calibPixels != 0 && s.calibMillimeters != 0.0;
    }
}

void Session::setRange(int32_t start, int32_t stop)
{
    Init::StartTrackNr = start;
    Init::StopTrackNr = stop;
}

void Session::showFrame(int32_t n, DataFiles::Kind kind)
{
    m_run.fetch(m_movie.get(), n, true, {kind});
}

void Session::placeMarker(const Area& led, int32_t start)
{
    showFrame(start, DataFiles::Kind::Sync);
    m_run.boxMarker(QPoint(led.x1, led.y1), QPoint(led.x2, led.y2));
}

void Session::placeItems(const BatchSetup::Setup& s, int32_t start)
{
    switch (s.kind) {
    case DataFiles::Kind::Dot: {
        Init::DotType = 1;
        Init::SearchSizeDot = s.searchSizeDot;
        showFrame(start, s.kind);
        const QSize canvas = TrackingRun::CanvasOfFrame();
        for (const QPoint& at : s.dots)
            m_run.placeDot(at, canvas);
        break;
    }
    case DataFiles::Kind::Area:
        Init::DotType = 2;
        Init::CorrShiftSize = s.corrShiftSize;
        // Each area's reference picture is taken from this video's frame that the set-up's
        // were taken from, whatever frame the run starts on, as in the window.
        showFrame(s.areasFrame >= 1 && s.areasFrame <= Init::TotalNrFrames ? s.areasFrame : start, s.kind);
        // A rectangle without size is no drag: it places nothing.
        for (const QRect& r : s.areas)
            if (r.width() != 0 || r.height() != 0)
                m_run.dragArea(r.topLeft(), QPoint(r.x() + r.width(), r.y() + r.height()));
        break;
    case DataFiles::Kind::Border:
        Init::ScanBorderType = s.scanBorderType;
        showFrame(start, s.kind);
        if (s.selection.topLeft() != s.selection.bottomRight())
            m_run.dragSelection(s.selection.topLeft(), s.selection.bottomRight());
        // What the user set after the selection: its steps, threshold and scan.
        Init::NrBorderSteps = s.nrBorderSteps;
        Init::NrScanPixels = s.nrScanPixels;
        m_st.ThresholdScan = s.thresholdScan;
        m_st.UpOrDown = s.upOrDown;
        m_st.LightToDark = s.lightToDark;
        break;
    case DataFiles::Kind::Sync:
        if (s.led)
            placeMarker(*s.led, start);
        break;
    }
}

TrackingRun::SetupPlaced Session::placeSetup(const SetupFile::Setup& s, int32_t start, int32_t stop)
{
    SetupFile::Setup ranged = s;
    ranged.start = start;
    ranged.stop = stop;
    return m_run.placeSetup(ranged, m_movie.get());
}

void Session::go(const TrackingRun::Kinds& kinds, const std::function<void(int32_t)>& frame)
{
    m_lastRun = TrackingRun::RunResult{};
    if (!m_movie) {
        Init::NrTrackedFrames = 0;
        return;
    }
    TrackingRun::RunHooks hooks;
    hooks.frameStarts = [&frame](int32_t f, int32_t, int32_t) {
        if (frame)
            frame(f);
    };
    // Nobody sees a job's frames: each is made only where its searches read.
    hooks.wantWhole = [](int32_t, int32_t) { return false; };
    hooks.canvasSize = [] { return TrackingRun::CanvasOfFrame(); };
    m_lastRun = m_run.go(m_movie.get(), kinds, hooks);
}

int Session::dotsLost() const
{
    return int(std::count(m_st.DotRun.lost.begin(), m_st.DotRun.lost.end(), true));
}

std::optional<DataFiles::TrackedData> Session::capture(DataFiles::Kind kind, QString* problem)
{
    RunStore::FileNameOf(kind) = DataFiles::proposedName(Init::MovieFileName, kind);
    QString why;
    std::optional<DataFiles::TrackedData> data = DataFiles::capture(kind, m_st, &why);
    if (!data)
        *problem = QStringLiteral("The %1 could not be saved: %2. Nothing was written.").arg(DataFiles::kindName(kind), why);
    return data;
}

} // namespace BatchRun
