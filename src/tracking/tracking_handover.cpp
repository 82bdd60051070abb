// Go! on a worker thread, in a window on the screen or hidden: the run goes on beside the
// event loop and hands the window a drawing of a frame whenever the window asks for one,
// at the screen's pace, without waiting for the window (a hidden window asks for none). The store, the session and the window's state belong to the
// run's thread until it ends; the event thread shows what it is handed and takes no input
// but the cancel gesture meanwhile.
#include "tracking/trackingwindow.h"

#include "bordertraces/borderwindow.h"
#include "datafiles/recovery.h"
#include "platform/framesource.h"
#include "platform/keys.h"
#include "platform/numbers.h"
#include "platform/worker.h"
#include "run/run_store.h"
#include "state/init.h"
#include "tracking/tracking_overlay.h"
#include "tracking/tracking_run.h"
#include "tracking/run_handover.h"

#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How often the screen shows a new picture; 60 Hz where the screen does not say.
int screenInterval(const QWidget& w)
{
    const QScreen* screen = w.screen();
    const double hz = screen && screen->refreshRate() > 1.0 ? screen->refreshRate() : 60.0;
    return std::max(1, int(std::lround(1000.0 / hz)));
}

} // namespace

void TrackingWindow::drawRunFrame(QImage& image, Color background, const RunPen& pen, bool frameIn)
{
    const QSize size = image.size();
    Graphics g(&image);
    g.ForeColor = pen.color;
    g.PenWidth = pen.width;
    g.PenHeight = pen.height;
    const int w = Int(Init::FrameSizeX * Init::Zoom);
    const int hgt = Int(Init::FrameSizeY * Init::Zoom);
    const QImage& frame = m_run.picture();
    // As the canvas's paint: erased where the frame does not cover it.
    if (!frameIn && (frame.isNull() || Init::FrameOrgX != 0 || Init::FrameOrgY != 0 || w < size.width()
                     || hgt < size.height()))
        image.fill(background.rgb());
    if (!frameIn && !frame.isNull())
        g.DrawPicture(frame, Init::FrameOrgX, Init::FrameOrgY, w, hgt, 0, 0, Init::FrameSizeX, Init::FrameSizeY);
    TrackingOverlay::Draw(g, m_state, [this](Graphics& on) { drawRunCurve(on); });
    if (curvedRun())
        keepRunCurve();
}

void TrackingWindow::showHandedPicture(Canvas* canvas, const QImage& picture)
{
    if (!canvas)
        return;
    if (canvas->image().size() == picture.size())
        canvas->image() = picture;
    else
        canvas->graphics().DrawPicture(picture, 0, 0);
    canvas->update();
}

void TrackingWindow::showHandOver(const RunHandOver& h)
{
    m_handedCanvas = h.canvas;
    showHandedPicture(trackingCanvas(), h.canvas);
    showHandedCurve(h);
    ShowFrameState(h.damaged, h.missing);
    FrameViewShared::ShowFrameLabels(*this, h.frame);
    UpdateInfoBar();
    setCaption(QStringLiteral("PushGo"), QStringLiteral(" Frame = ") + Str(h.frame));
    if (auto* bar = get<QProgressBar>(QStringLiteral("ProgressBar1")))
        bar->setValue(TrackingRun::Progress(h.frame, h.first, h.last));
    showHandedAreas(h);
    if (m_runWatch.shown)
        m_runWatch.shown(h);
}

// What a run on the worker took of the widgets before it started, and what its thread keeps
// between frames. Made on the event thread; the run's thread reads it and owns `first`,
// `last`, `pictures` and `pen` while the run goes on.
struct TrackingWindow::WorkerRun {
    MovieReader* movie = nullptr;
    QSize size;  // the canvas's: nothing may zoom during the run
    Color background{255, 255, 255};
    RunPen pen;
    // A frame that fills the canvas as it is (unzoomed, unmoved, unflipped) is drawn by
    // converting it from the decoder straight into the picture handed over, beside the
    // searches' parts of it: taken whole, it would be converted into a picture of the
    // reader's and copied from there. That picture is one more the run holds: at 2160p,
    // whenever the reader found none of its pictures let go of in time, it made another
    // 33 MB one, and the run's peak moved between 475 and 507 MB from run to run.
    bool frameStraightIn = false;
    // Watched frame by frame: every frame is drawn and handed over, and the run waits
    // until the window has shown it.
    bool everyFrame = false;
    // A window on the screen asks for a drawing at the screen's pace; a hidden one asks for
    // none (nothing would show it), unless it is watched frame by frame.
    bool onScreen = false;
    int32_t first = 0, last = 0;  // the run's range as it stood at the last frame
    std::vector<QImage> pictures;  // drawn into and handed over
    HandOverSlot slot;
    ShownGate shown;
    QObject watching;  // the event thread's end of a watched run's hand-overs
};

void TrackingWindow::readRunView(WorkerRun& r, MovieReader* movie)
{
    // What the run needs of the widgets is read before it starts: none is touched on its
    // thread.
    Canvas* canvas = trackingCanvas();
    r.movie = movie;
    r.size = workingCanvasSize();
    r.background = canvas ? canvas->backgroundColor() : RGB(255, 255, 255);
    if (canvas) {
        r.pen.color = canvas->graphics().ForeColor;
        r.pen.width = canvas->graphics().PenWidth;
        r.pen.height = canvas->graphics().PenHeight;
    }
    r.frameStraightIn = movie && Init::Zoom == 1.0 && Init::FrameOrgX == 0 && Init::FrameOrgY == 0
        && !Init::FlipPictureHoriz && !Init::FlipPictureVert && r.size == QSize(Init::FrameSizeX, Init::FrameSizeY);
    r.everyFrame = m_runWatch.everyFrame;
    r.onScreen = canvasOnScreen() && !r.everyFrame;
}

void TrackingWindow::handOverFrame(WorkerRun& r, int32_t f)
{
    if (!r.everyFrame && (!r.slot.wanted() || (m_run.partial() && !r.frameStraightIn)))
        return;
    RunHandOver h;
    h.frame = f;
    h.first = r.first;
    h.last = r.last;
    h.missing = m_run.missing();
    h.damaged = m_run.damaged();
    // Drawn into a picture the window has let go of, so that drawing costs no fresh
    // memory: the window holds at most the one shown and the one waiting.
    auto spare = std::find_if(r.pictures.begin(), r.pictures.end(), [](const QImage& p) { return p.isDetached(); });
    if (spare == r.pictures.end()) {
        r.pictures.emplace_back(r.size, QImage::Format_RGB32);
        spare = r.pictures.end() - 1;
    }
    bool frameIn = false;
    if (m_run.partial()) {
        // The reader may put a picture of its own in the spare's place (one it made
        // whole already, or one with the room its converters need): drawn on, that is
        // copied, never written into.
        frameIn = true;
        if (!FrameSource::RegionsOfFrame(*r.movie, f, Init::newFPS, Init::TotalNrFrames,
                                         {QRect(QPoint(0, 0), r.size)}, *spare))
            spare->fill(qRgb(0, 0, 0));  // missing: black, as its whole frame is shown
    }
    drawRunFrame(*spare, r.background, r.pen, frameIn);
    h.canvas = *spare;
    handOverCurve(h);
    handOverAreas(h);
    r.slot.publish(std::move(h));
    if (!r.everyFrame)
        return;
    // Watched: shown by the event thread before the run goes on.
    r.shown.arm();
    QMetaObject::invokeMethod(
        &r.watching,
        [this, &r] {
            if (std::optional<RunHandOver> shown = r.slot.take())
                showHandOver(*shown);
            r.shown.open();
        },
        Qt::QueuedConnection);
    r.shown.wait();
}

TrackingRun::RunHooks TrackingWindow::workerHooks(WorkerRun& r, const TrackingRun::Kinds& kinds)
{
    // The run's thread only.
    TrackingRun::RunHooks hooks;
    hooks.cancelled = [] { return Keys::UserCancelled(); };
    hooks.frameStarts = [&r, this](int32_t, int32_t a, int32_t b) {
        r.first = a;
        r.last = b;
        areasFrameStarts();
    };
    // A frame the window wants drawn is taken whole (unless it goes straight into the
    // picture handed over); the others only where the searches read.
    hooks.wantWhole = [&r](int32_t f, int32_t l) {
        return f == l || r.everyFrame || (r.slot.wanted() && !r.frameStraightIn);
    };
    hooks.frameDone = [&r, this](int32_t f) {
        handOverFrame(r, f);
        Recovery::frameDone(f);
        if (m_runWatch.frameDone)
            m_runWatch.frameDone(f);
    };
    // The straight scans leave the pen red and 2 pixels wide, as on the canvas.
    hooks.step.bordersStart = [&r] {
        r.pen.color = RGB(255, 0, 0);
        r.pen.width = 2;
    };
    hooks.canvasSize = [size = r.size] { return size; };
    if (curvedRun())
        curveOnWorker(hooks.step);
    areasOnWorker(hooks.step, kinds);
    return hooks;
}

TrackingRun::RunResult TrackingWindow::runBesideEvents(WorkerRun& r, const TrackingRun::Kinds& kinds,
                                                       const TrackingRun::RunHooks& hooks)
{
    QTimer screen;
    screen.setInterval(screenInterval(*this));
    connect(&screen, &QTimer::timeout, this, [this, &r] {
        if (std::optional<RunHandOver> h = r.slot.take())
            showHandOver(*h);
        r.slot.want();
    });
    if (r.onScreen)
        r.slot.want();

    TrackingRun::RunResult run;
    const Keys::InputHold noInput;
    m_onWorker = true;
    if (r.onScreen)
        screen.start();
    Worker::RunWithEvents([&] { run = m_run.go(r.movie, kinds, hooks); },
                          [&r] {
                              Keys::requestCancel();
                              // The loop was left: no drawing will be shown.
                              r.shown.stop();
                          });
    screen.stop();
    m_onWorker = false;
    m_handedCanvas = QImage();
    return run;
}

TrackingRun::RunResult TrackingWindow::goOnWorker(MovieReader* movie)
{
    // (The canvas keeps its size: nothing may zoom during the run.)
    WorkerRun r;
    readRunView(r, movie);
    const TrackingRun::Kinds kinds = RunStore::KindsOfMode();
    const bool straight = std::find(kinds.begin(), kinds.end(), DataFiles::Kind::Border) != kinds.end()
        && Init::BorderType == 1 && Init::ScanBorderType != 3;
    if (auto* bar = get<QProgressBar>(QStringLiteral("ProgressBar1")))
        bar->setVisible(true);
    const TrackingRun::RunHooks hooks = workerHooks(r, kinds);
    const TrackingRun::RunResult run = runBesideEvents(r, kinds, hooks);

    // Back on the event thread alone: the window takes up the frame the run ended on.
    showRunPicture();
    showAreasOfRun();
    if (Init::TrackMode == 2)
        BorderWindow::instance().NrBorderTraces = Init::NrBorderSteps;
    if (Canvas* canvas = trackingCanvas(); straight && canvas) {
        canvas->graphics().ForeColor = r.pen.color;
        canvas->graphics().PenWidth = r.pen.width;
    }
    return run;
}
