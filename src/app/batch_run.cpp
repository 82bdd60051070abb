// The tracking window's steps for one video of `tolvane track`, on the store and a
// tracking state of its own, with no window made. Each step below names the window's
// step it stands for; what that step only draws or captions is left out.
#include "app/batch_run.h"

#include "analysis/areas.h"
#include "analysis/frame_view.h"
#include "mainwindow/mainwindow.h"
#include "platform/filecheck.h"
#include "platform/framesource.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "tracking/areas_store.h"
#include "tracking/borders_store.h"
#include "tracking/dots_store.h"
#include "tracking/frame_view_controls.h"
#include "tracking/histogram_store.h"
#include "tracking/marker_store.h"
#include "tracking/run_regions.h"
#include "tracking/run_store.h"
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

// The last frame a run may process (the window's run: the video's last frame, within the
// buffers).
int32_t lastRunFrame()
{
    return std::clamp(Init::TotalNrFrames, 0, Init::kLastFrame);
}

} // namespace

Session::Session()
{
    // The main window's opening.
    Init::InitTolvane();
    // The tracking window's opening (Event_Open, then InitTrackingWindow): what its
    // runs and saves read of it.
    Init::TrackMode = 2;
    Init::BooleanFileSaveAsText = true;
    Init::Histoscale = 1.0;
    Init::TrackingDotThickness = 2;
    Init::TrackingBorderThickness = 5;
    m_st.CurrFrameNr = 1;
    m_st.LightToDark = true;
    m_st.PlayFrameStep = 5;
    m_st.CoordTolerance = 25;
    m_st.LengthHandleCurvedBorder = 50;
    m_st.HandleNr = 30;
    m_st.ShiftSize = 5;
    m_st.HalfShiftSize = 3;
    m_st.FirstClick = std::make_shared<PointClass>();
    m_st.LastClick = std::make_shared<PointClass>();
    m_st.UpOrDown = 2;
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
    // Only the frames past the limit are out of reach; the program says so.
    Init::TotalNrFrames = MainWindow::LimitFrameCount(Init::TotalNrFrames);
    Init::MovieAvailable = true;
    Init::ForgetSyncData();
    Init::StartTrackNr = 1;
    Init::StopTrackNr = Init::TotalNrFrames;
    Init::CalibFrameSizeX = Init::FrameSizeX;
    Init::CalibFrameSizeY = Init::FrameSizeY;

    // The tracking window hears of the new video (InitTrackingWindow, ShowOpenedVideo).
    m_st.ShiftSize = 5;
    m_st.HalfShiftSize = 3;
    m_st.ShiftFrame = false;
    m_st.FirstClick = std::make_shared<PointClass>();
    m_st.LastClick = std::make_shared<PointClass>();
    m_st.StartClick = m_st.StopClick = false;
    m_st.UpOrDown = 2;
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

int Session::canvasWidth() const
{
    return std::max(Int(Init::FrameSizeX * Init::Zoom), 1);
}

int Session::canvasHeight() const
{
    return std::max(Int(Init::FrameSizeY * Init::Zoom), 1);
}

// UpdateFrame: frames asked for in order are decoded forward by the reader, without a
// seek per step; a frame that cannot be decoded is black.
QImage Session::fetchFrame(int32_t n, bool searchesOnly)
{
    std::optional<std::vector<QRect>> regions;
    if (searchesOnly)
        regions = RunRegions::OfFrame(m_st, QSize(m_movie->width(), m_movie->height()));
    if (!regions)
        return FrameSource::PictureOfFrame(*m_movie, n, Init::newFPS, Init::TotalNrFrames);
    // The reader writes into the picture kept for it; nothing else may still hold it, or
    // its first write would copy a whole frame.
    m_st.FramePicture = QImage();
    Init::TrackingPicture = QImage();
    if (!FrameSource::RegionsOfFrame(*m_movie, n, Init::newFPS, Init::TotalNrFrames, *regions, m_regionPicture))
        return QImage();
    return m_regionPicture;
}

void Session::showFrame(int32_t n, bool searchesOnly)
{
    m_framePictureMade = false;
    m_frameDamaged = m_frameMissing = false;
    m_st.CurrFrameNr = n;
    Init::TrackingPicture = FrameViewShared::ShownPicture(fetchFrame(n, searchesOnly));
    const FrameSource::FrameState state = FrameSource::StateOfFrame(*m_movie, n, Init::newFPS, Init::TotalNrFrames);
    m_frameDamaged = state == FrameSource::FrameState::Damaged;
    m_frameMissing = state == FrameSource::FrameState::Missing;

    if (Init::TrackMode == 2) {
        m_st.SelW = Init::SelRightX - Init::SelLeftX;
        m_st.SelH = Init::SelBotY - Init::SelTopY;
        // The selection copy the border scans read, renewed from this frame once it
        // exists. (In the other modes the copy only feeds the histogram drawing.)
        if (!m_st.SelectedPicture.isNull())
            HistogramStore::SelectArea(m_st, Init::SelLeftX, Init::SelTopY, Init::SelRightX, Init::SelBotY);
    } else {
        m_st.SelW = Init::RightX - Init::LeftX;
        m_st.SelH = Init::BotY - Init::TopY;
    }
}

// runFramePicture: the searches of a run read the frame as drawn, never the overlays.
const QImage& Session::framePicture()
{
    if (!m_framePictureMade) {
        FrameView::FrameOnCanvasInto(m_st.FramePicture, Init::TrackingPicture, canvasWidth(), canvasHeight(),
                                     Init::FrameSizeX, Init::FrameSizeY, Init::Zoom, Init::FrameOrgX, Init::FrameOrgY);
        m_framePictureMade = true;
    }
    return m_st.FramePicture;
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
            && HistogramStore::SelectArea(m_st, x1, y1, x2, y2) && m_st.ThresholdScan == 0)
            m_st.ThresholdScan = 50;
    }
}

// The clicks in dot mode (FindDot): each click searches the frame as drawn, and only
// that click reads the drawing it is given, so all of them read the one drawing.
void Session::placeDots(const std::vector<QPoint>& clicks)
{
    const QImage& drawn = framePicture();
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
    Init::RefCorrPict.set(n, Areas::AreaPicture(Init::TrackingPicture, r.x1, r.y1, width, height, StoreView()));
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
        showFrame(start);
        // Each area's reference picture is taken from this frame of this video.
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

// One frame of Go!, after the frame was shown.
void Session::trackFrame(int32_t f, int32_t first)
{
    // A run's first frame has no frame before it to carry: its searches find nothing in
    // the black frame and store that.
    const int32_t mode = m_frameMissing && f > first ? 0 : Init::TrackMode;
    switch (mode) {
    case 0:
        RunStore::CarryOver(f);
        break;
    case 1:
        if (Init::DotType == 1) {
            DotsStore::AutoSearchAllDots(m_st, framePicture());
        } else if (Init::DotType == 2) {
            const Areas::View view = StoreView();
            const int32_t areas = AreasStore::AreasInUse();
            for (int32_t i = 1; i <= areas; ++i) {
                m_st.CurrArea = i;
                AreasStore::TrackArea(m_st, i, Init::TrackingPicture, view);
            }
            m_st.CurrArea = areas;
        }
        Init::DotDataAvailable = true;
        break;
    case 2:
        // Straight borders only: a set-up of a curved border is refused.
        if (Init::BorderType == 1 && Init::ScanBorderType != 3)
            BordersStore::ScanStraightFrame(m_st, true, [this](int32_t a, int32_t b, int32_t comp, int32_t dir) {
                BordersStore::ScanColumns(m_st, a, b, comp, dir, true);
            });
        Init::BorderDataAvailable = true;
        break;
    case 3:
        MarkerStore::ScanLed(m_st, framePicture());
        break;
    default:
        break;
    }
}

void Session::go(const std::function<void(int32_t)>& frame)
{
    Init::NrTrackedFrames = 0;
    m_st.Selecting = false;
    m_runMissing = m_runDamaged = 0;
    if (!m_st.ReadyGo || !m_movie)
        return;
    const int32_t first = std::max(Init::StartTrackNr, 1);
    m_st.RunFirstFrame = first;
    m_st.DotRun.lost.assign(m_st.DotRun.lost.size(), false);
    for (int32_t f = first;; ++f) {
        if (f > std::min(Init::StopTrackNr, lastRunFrame()))
            break;
        m_st.CurrFrameNr = f;
        Init::NrTrackedFrames = f;
        if (frame)
            frame(f);
        // Nobody sees a job's frames: each is made only where its searches read.
        showFrame(f, true);
        m_runMissing += m_frameMissing ? 1 : 0;
        m_runDamaged += m_frameDamaged && !m_frameMissing ? 1 : 0;
        trackFrame(f, first);
    }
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
