// One video of `tolvane track`, on the store and a tracking state of its own, with no
// window made: the video opened as File > Open Video opens it, the user's gestures on the
// tracking canvas, and the tracking window's own run session. Each gesture below names the
// window's handler it stands for; what that handler only draws or captions is left out.
#include "app/batch_run.h"

#include "analysis/areas.h"
#include "mainwindow/mainwindow.h"
#include "platform/filecheck.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "tracking/areas_store.h"
#include "tracking/borders_store.h"
#include "tracking/dots_store.h"
#include "tracking/histogram_store.h"
#include "tracking/run_store.h"
#include "tracking/setup_store.h"
#include "tracking/store_view.h"

#include <QFileInfo>

#include <algorithm>

namespace BatchRun {

namespace {

// Pictures the reader may keep (see openVideo).
constexpr int64_t kCachedPictures = 4;

QString asSentence(const QString& why)
{
    return why.left(1).toUpper() + why.mid(1) + QLatin1Char('.');
}

QString notOpened(const QString& name)
{
    return QStringLiteral("The video \"") + name + QStringLiteral("\" could not be opened.");
}

} // namespace

Session::Session()
{
    // The main window's opening, then the tracking window's.
    Init::InitTolvane();
    TrackingRun::OpeningDefaults(m_st);
}

bool Session::openVideo(const QString& path, QString* message, QStringList* notes)
{
    const QString name = QFileInfo(path).fileName();
    // The video library would wait forever on a pipe and read a device without end.
    if (const QString why = FileCheck::whyNotAFile(path); !why.isEmpty()) {
        *message = notOpened(name) + QStringLiteral("\n\n") + asSentence(why);
        return false;
    }
    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
    if (!movie || !(movie->frameRate() > 0) || movie->frameCount() < 1) {
        *message = notOpened(name) + (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error);
        return false;
    }
    if (const QString why = Init::WhyFramesDoNotFit(movie->frameCount(), {}, Init::MemoryAvailable()); !why.isEmpty()) {
        *message = notOpened(name) + QStringLiteral("\n\n") + asSentence(why);
        return false;
    }
    m_movie = std::move(movie);
    // A run asks for each frame once, in order, after one frame asked twice (the start
    // frame, where the items are placed). A cache of a few pictures serves that, and one
    // too small to read ahead keeps the reader on the caller's thread and off fresh
    // memory for the frames it would decode ahead: with the jobs filling the cores, a
    // video took about a quarter less processor time so, and a job alone no longer.
    m_movie->setCacheLimit(kCachedPictures * int64_t(m_movie->width()) * m_movie->height() * 4);

    Init::MovieFileName = name;
    Init::FrameSizeX = m_movie->width();
    Init::FrameSizeY = m_movie->height();
    Init::TotalNrFrames = m_movie->frameCount();
    Init::SetFrameRate(m_movie->frameRate());
    Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
    Init::SizeFrameTables(Init::TotalNrFrames);
    Init::MovieAvailable = true;
    Init::ForgetSyncData();
    Init::StartTrackNr = 1;
    Init::StopTrackNr = Init::TotalNrFrames;
    Init::CalibFrameSizeX = Init::FrameSizeX;
    Init::CalibFrameSizeY = Init::FrameSizeY;

    // The tracking window hears of the new video (InitTrackingWindow, ShowOpenedVideo).
    TrackingRun::InitDefaults(m_st);
    m_st.CurrFrameNr = std::clamp(m_st.CurrFrameNr, 1, std::max(Init::TotalNrFrames, 1));
    Init::FrameStep = static_cast<float>(Init::newFPS);

    if (const QString note = m_movie->openingNote(); !note.isEmpty())
        *notes << note;
    return true;
}

// The zoom, the frame's place on the canvas and the flip of the view.
void Session::setView(double zoom, int32_t orgX, int32_t orgY, int32_t orientation)
{
    Init::Zoom = zoom;
    Init::FrameOrgX = orgX;
    Init::FrameOrgY = orgY;
    Init::FlipPictureHoriz = orientation == 1 || orientation == 3;
    Init::FlipPictureVert = orientation == 2 || orientation == 3;
    Init::OrientationDir = orientation;
}

void Session::applyView(const BatchSetup::Setup& s)
{
    setView(s.zoom, s.frameOrgX, s.frameOrgY, s.orientationDir);
    Init::HorizFlipType = s.horizFlipType;
    Init::FlipFrameHeight = s.flipFrameHeight;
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

QSize Session::canvasSize() const
{
    return QSize(std::max(Int(Init::FrameSizeX * Init::Zoom), 1), std::max(Int(Init::FrameSizeY * Init::Zoom), 1));
}

// UpdateFrame outside a run: the frame fetched whole, flipped, its state noted.
void Session::showFrame(int32_t n)
{
    m_run.fetch(m_movie.get(), n, true);
}

// A press at `from`, a drag through the midpoint to `to` and a release there, in the
// current mode (TrackingCanvas_MouseDown, _MouseDrag and _MouseUp).
void Session::drag(QPoint from, QPoint to)
{
    const bool areas = Init::TrackMode == 1 && Init::DotType == 2;
    const bool straight = Init::TrackMode == 2 && Init::BorderType == 1
        && (Init::ScanBorderType == 1 || Init::ScanBorderType == 2);
    const bool led = Init::TrackMode == 3;

    m_st.Cx = from.x();
    m_st.Cy = from.y();
    if (areas || straight) {
        m_st.FirstClick = std::make_shared<PointClass>();
        m_st.FirstClick->x = from.x();
        m_st.FirstClick->y = from.y();
        m_st.LastClick = std::make_shared<PointClass>(*m_st.FirstClick);
    }
    if (led) {
        if (!Init::LedArea)
            Init::LedArea = std::make_shared<Area>();
        Init::LedArea->x1 = from.x();
        Init::LedArea->y1 = from.y();
    }

    bool moved = false;
    const QPoint mid((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    for (const QPoint p : {mid, to}) {
        if ((areas || straight) && (p.x() != m_st.LastClick->x || p.y() != m_st.LastClick->y)) {
            moved = true;
            m_st.LastClick->x = p.x();
            m_st.LastClick->y = p.y();
            if (straight) {
                m_st.Selecting = true;
                Init::SelLeftX = std::min(m_st.FirstClick->x, p.x());
                Init::SelRightX = std::max(m_st.FirstClick->x, p.x());
                Init::SelTopY = std::min(m_st.FirstClick->y, p.y());
                Init::SelBotY = std::max(m_st.FirstClick->y, p.y());
                // One scan column per 10 canvas pixels, within the border buffer.
                Init::NrBorderSteps =
                    std::min(Int((double(Init::SelRightX) - Init::SelLeftX) / 10.0), Init::kLastBorderStep);
            }
        }
        if (led) {
            Init::LedArea->x2 = p.x();
            Init::LedArea->y2 = p.y();
        }
        m_st.ReadyGo = true;
    }

    // The release.
    if (areas && moved)
        registerArea();
    if (straight && moved)
        BordersStore::CleanBuffers(m_st);
    if (Init::TrackMode == 2) {
        // HandleHistogram: the selection put in order and copied from the frame shown;
        // the scans of a run read that copy, and an unset threshold becomes 50 where the
        // histogram is drawn.
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (HistogramStore::ChooseRegion(m_st, &x1, &y1, &x2, &y2)
            && HistogramStore::SelectArea(m_st, m_run.picture(), x1, y1, x2, y2) && m_st.ThresholdScan == 0)
            m_st.ThresholdScan = 50;
    }
}

// The clicks in dot mode (FindDot): each click searches the frame as drawn, and only
// that click reads the drawing it is given, so all of them read the one drawing.
void Session::placeDots(const std::vector<QPoint>& clicks)
{
    const QImage& drawn = m_run.workingPicture(canvasSize());
    for (const QPoint& at : clicks) {
        m_st.Cx = at.x();
        m_st.Cy = at.y();
        if (DotsStore::PlaceDot(m_st, drawn) == DotsStore::ClickResult::Added)
            m_st.ReadyGo = true;
    }
}

// The release of an area's drag (registerNewArea): the rectangle stored, and its
// reference picture taken once, here, from the frame shown.
void Session::registerArea()
{
    if (m_st.CurrArea + 1 > Init::MaxCorrAreas || m_st.CurrArea + 1 > Init::kLastCorrArea)
        return;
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
    Init::RefCorrPict.set(n, Areas::AreaPicture(m_run.picture(), r.x1, r.y1, width, height, StoreView()));
}

void Session::placeMarker(const Area& led, int32_t start)
{
    Init::TrackMode = 3;  // the light-marker tab
    showFrame(start);
    drag(QPoint(led.x1, led.y1), QPoint(led.x2, led.y2));
}

void Session::placeItems(const BatchSetup::Setup& s, int32_t start)
{
    switch (s.kind) {
    case DataFiles::Kind::Dot:
        Init::TrackMode = 1;  // the dots tab, its pop-up on dots
        Init::DotType = 1;
        Init::SearchSizeDot = s.searchSizeDot;
        showFrame(start);
        placeDots(s.dots);
        break;
    case DataFiles::Kind::Area:
        Init::TrackMode = 1;  // the dots tab, its pop-up on areas
        Init::DotType = 2;
        Init::CorrShiftSize = s.corrShiftSize;
        // Each area's reference picture is taken from this video's frame that the set-up's
        // were taken from, whatever frame the run starts on, as in the window.
        showFrame(s.areasFrame >= 1 && s.areasFrame <= Init::TotalNrFrames ? s.areasFrame : start);
        for (const QRect& r : s.areas)
            drag(r.topLeft(), QPoint(r.x() + r.width(), r.y() + r.height()));
        break;
    case DataFiles::Kind::Border:
        Init::TrackMode = 2;  // the borders tab, its pop-up on the set-up's type
        Init::ScanBorderType = s.scanBorderType;
        showFrame(start);
        drag(s.selection.topLeft(), s.selection.bottomRight());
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

QPoint Session::canvasPoint(const SetupFile::Setup& s, SetupFile::Point p) const
{
    return QPoint(SetupFile::toCanvasX(s, p.x), SetupFile::toCanvasY(s, p.y));
}

// The tab and pop-up of a kind.
void Session::setMode(DataFiles::Kind kind)
{
    switch (kind) {
    case DataFiles::Kind::Dot:
        Init::TrackMode = 1;
        Init::DotType = 1;
        break;
    case DataFiles::Kind::Area:
        Init::TrackMode = 1;
        Init::DotType = 2;
        break;
    case DataFiles::Kind::Border:
        Init::TrackMode = 2;
        break;
    case DataFiles::Kind::Sync:
        Init::TrackMode = 3;
        break;
    }
}

std::vector<DataFiles::Kind> Session::placeSetup(const SetupFile::Setup& s, int32_t start)
{
    SetupStore::ApplySettings(s);

    std::vector<DataFiles::Kind> kinds;
    // The marker first, as a user counts it before the items whose files carry its counts.
    if (s.marker) {
        setMode(DataFiles::Kind::Sync);
        Init::LedThreshold = s.marker->threshold;
        showFrame(start);
        drag(canvasPoint(s, s.marker->box.from), canvasPoint(s, s.marker->box.to));
        kinds.push_back(DataFiles::Kind::Sync);
    }
    if (!s.areas.empty()) {
        setMode(DataFiles::Kind::Area);
        // Each area's reference picture comes from its own frame of this video.
        for (const SetupFile::Area& a : s.areas) {
            showFrame(std::clamp(a.referenceFrame, 1, std::max(Init::TotalNrFrames, 1)));
            drag(canvasPoint(s, a.box.from), canvasPoint(s, a.box.to));
        }
        kinds.push_back(DataFiles::Kind::Area);
    }
    if (!s.dots.empty()) {
        setMode(DataFiles::Kind::Dot);
        showFrame(start);
        std::vector<QPoint> clicks;
        for (const SetupFile::Point& p : s.dots)
            clicks.push_back(canvasPoint(s, p));
        placeDots(clicks);
        kinds.push_back(DataFiles::Kind::Dot);
    }
    if (s.border) {
        const SetupFile::Border& b = *s.border;
        setMode(DataFiles::Kind::Border);
        Init::BorderType = b.borderType;
        Init::ScanBorderType = b.scanType;
        showFrame(start);
        if (b.scanType == 3) {
            SetupStore::PlaceCurve(m_st, s, b);
        } else {
            drag(canvasPoint(s, b.selection.from), canvasPoint(s, b.selection.to));
        }
        Init::NrBorderSteps = b.steps;
        Init::NrScanPixels = b.scanPixels;
        m_st.ThresholdScan = b.threshold;
        m_st.UpOrDown = b.upOrDown;
        m_st.LightToDark = b.lightToDark;
        kinds.push_back(DataFiles::Kind::Border);
    }
    Init::StartTrackNr = start;
    return kinds;
}

void Session::goAll(const std::vector<DataFiles::Kind>& kinds, const std::function<void(int32_t)>& frame)
{
    m_lastRun = TrackingRun::RunResult{};
    Init::NrTrackedFrames = 0;
    m_st.Selecting = false;
    if (!m_movie || kinds.empty())
        return;
    m_lastRun.ran = true;
    const bool border = std::find(kinds.begin(), kinds.end(), DataFiles::Kind::Border) != kinds.end();
    const int32_t first = std::max(Init::StartTrackNr, 1);
    m_st.RunFirstFrame = first;
    m_st.DotRun.lost.assign(m_st.DotRun.lost.size(), false);
    // A curve is scanned on a surface, as the window's canvas; the scan draws nothing on
    // it, and stores what its lines find.
    QImage surface(1, 1, QImage::Format_RGB32);
    Graphics curveSurface(&surface);
    TrackingRun::StepHooks hooks;
    hooks.curveSurface = &curveSurface;
    hooks.curveHooks.store = true;
    for (int32_t f = first; f <= std::min(Init::StopTrackNr, TrackingRun::LastRunFrame()); ++f) {
        m_st.CurrFrameNr = f;
        Init::NrTrackedFrames = f;
        if (frame)
            frame(f);
        // One fetch for every kind, whole: the regions of one kind's searches are not
        // another's. The selection copy is the border's, as in a border run.
        if (border)
            setMode(DataFiles::Kind::Border);
        m_run.fetch(m_movie.get(), f, true);
        if (m_run.missing())
            m_lastRun.missing.push_back(f - 1);
        else if (m_run.damaged())
            m_lastRun.damaged.push_back(f - 1);
        for (DataFiles::Kind k : kinds) {
            setMode(k);
            m_run.step(f, first, canvasSize(), hooks);
        }
    }
}

std::optional<DataFiles::TrackedData> Session::captureKind(DataFiles::Kind kind, QString* problem)
{
    setMode(kind);
    return capture(problem);
}

void Session::go(const std::function<void(int32_t)>& frame)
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
    hooks.canvasSize = [this] { return canvasSize(); };
    m_lastRun = m_run.go(m_movie.get(), hooks);
}

int Session::dotsLost() const
{
    return int(std::count(m_st.DotRun.lost.begin(), m_st.DotRun.lost.end(), true));
}

QString Session::lostNote() const
{
    return TrackingRun::LostNote(m_lastRun.lost);
}

std::optional<DataFiles::TrackedData> Session::capture(QString* problem)
{
    const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType);
    if (!kind) {
        *problem = QStringLiteral("the tracking mode has no data file");
        return std::nullopt;
    }
    RunStore::FileNameOf(*kind) = DataFiles::proposedName(Init::MovieFileName, *kind);
    QString why;
    std::optional<DataFiles::TrackedData> data = DataFiles::capture(*kind, m_st, &why);
    if (!data)
        *problem = QStringLiteral("The %1 could not be saved: %2. Nothing was written.").arg(DataFiles::kindName(*kind), why);
    return data;
}

} // namespace BatchRun
