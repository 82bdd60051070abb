// The tracking run (Go!), the frame steps and jumps, and the replays of the tracking
// window. All of them loop on the event thread, one frame per pass, yielding and
// checking the cancel gesture once per frame.
#include "tracking/tracking_run.h"

#include "bordertraces/borderwindow.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/numbers.h"
#include "platform/pacer.h"
#include "platform/services.h"
#include "state/init.h"
#include "state/store_events.h"
#include "tracking/run_store.h"
#include "tracking/trackingwindow.h"

#include <QProgressBar>
#include <QScopedValueRollback>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// The frames the buffers hold.
constexpr int32_t kFirstBufferFrame = 0;
constexpr int32_t kLastBufferFrame = Init::kLastFrame;

bool inBuffers(int64_t f)
{
    return f >= kFirstBufferFrame && f <= kLastBufferFrame;
}

// The last frame a run may process: the video's last frame, or the buffers' last one
// when no video is open (the run then only steps through the range).
int32_t lastRunFrame()
{
    if (Init::MovieAvailable)
        return std::clamp(Init::TotalNrFrames, 0, kLastBufferFrame);
    return kLastBufferFrame;
}

// A frame number moved by a step that may be anything the edit fields produced. Only the
// overflow is cut off; a number outside the buffers ends a replay before it is shown.
int32_t stepped(int32_t from, int64_t by)
{
    return int32_t(std::clamp<int64_t>(int64_t(from) + by, INT32_MIN, INT32_MAX));
}

// The progress of frame f in first..last, 0 to 100; a range of one frame shows 100.
int progressOf(int32_t f, int32_t first, int32_t last)
{
    if (last <= first)
        return 100;
    return std::clamp(Int((double(f) - first) / (double(last) - first) * 100.0), 0, 100);
}

// What the closing message adds for the frames a run went over that were missing or
// damaged (indices of frame numbers less one); empty when there were none.
QString frameDamageNote(const std::vector<int>& missing, const std::vector<int>& damaged)
{
    QStringList parts;
    if (!missing.empty())
        parts << FrameRanges(missing) + QStringLiteral(" missing");
    if (!damaged.empty())
        parts << FrameRanges(damaged) + QStringLiteral(" damaged");
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("  (") + parts.join(QStringLiteral(", ")) + QStringLiteral(": their values may be wrong)");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Go!

void TrackingWindow::PushGo_Action()
{
    // Released before the result windows follow, so they may take frames of the video.
    std::optional<TrackingRun::BusyGuard> guard(std::in_place);
    if (!guard->acquired())
        return;
    Keys::resetCancel();

    Init::NrTrackedFrames = 0;
    m_state.Selecting = false;
    HandleMessages(5);

    auto* bar = get<QProgressBar>(QStringLiteral("ProgressBar1"));
    bool cancelled = false;
    std::vector<int> missedFrames, damagedFrames;
    if (m_state.ReadyGo) {
        // Most frames of a run are never seen: the window is drawn only when the event
        // loop is about to show it, and the searches read the frame UpdateFrame fetched.
        const QScopedValueRollback<bool> deferring(m_deferPaint, true);
        m_runFrames = RunFrames{};
        // Frames before 1 are not in the video, and none may lie outside the buffers.
        const int32_t first = std::max(Init::StartTrackNr, 1);
        m_state.RunFirstFrame = first;
        m_state.DotRun.lost.assign(m_state.DotRun.lost.size(), false);
        for (int32_t f = first;; ++f) {
            // The stop frame is read anew before every frame.
            const int32_t last = std::min(Init::StopTrackNr, lastRunFrame());
            if (f > last)
                break;
            if (Keys::UserCancelled()) {
                cancelled = true;
                break;
            }
            m_state.CurrFrameNr = f;
            Init::NrTrackedFrames = f;
            // The last frame stays on the canvas after the run.
            m_wholeFrameWanted = f == last;
            if (bar) {
                bar->setVisible(true);
                setProgressLater(bar, progressOf(f, first, last));
            }
            UpdateFrame();
            setCaption(QStringLiteral("PushGo"), QStringLiteral(" Frame = ") + Str(f));
            if (m_frameMissing)
                missedFrames.push_back(f - 1);
            else if (m_frameDamaged)
                damagedFrames.push_back(f - 1);

            // The dot step ends with a repaint of the canvas itself; a second one, drawing
            // the same pixels again, would only cost a frame's copy.
            bool repainted = false;
            // A run's first frame has no frame before it to carry: its searches find
            // nothing in the black frame and store that.
            const int32_t mode = m_frameMissing && f > first ? 0 : Init::TrackMode;
            if (mode == 0) {
                RunStore::CarryOver(f);
                // The border window plots one trace per scan step.
                if (Init::TrackMode == 2)
                    BorderWindow::instance().NrBorderTraces = Init::NrBorderSteps;
            }
            switch (mode) {
            case 1:
                if (Init::DotType == 1) {
                    AutoSearchAllDots();
                    repainted = true;
                } else if (Init::DotType == 2) {
                    AutoCorrSelArea();
                }
                Init::DotDataAvailable = true;
                break;
            case 2:
                if (Init::BorderType == 1) {
                    ScanBorders();
                    // A curved border is scanned by the repaint of the frame.
                    repainted = Init::ScanBorderType == 3;
                }
                Init::BorderDataAvailable = true;
                // The border window plots one trace per scan step.
                BorderWindow::instance().NrBorderTraces = Init::NrBorderSteps;
                break;
            case 3:
                ScanLed();
                break;
            default:
                break;
            }
            if (!repainted)
                TrackingCanvasRefresh();
            PaintIfShown();
            // The event loop may draw the canvas on the screen, which shows no partial
            // frame: its turn waits for the next frame, which is then taken whole.
            if (!m_framePartial || !canvasOnScreen())
                Keys::yieldEvents();
        }
        m_wholeFrameWanted = false;
        // What the window shows after the run, and what is read from it, is the whole frame.
        TakeFrameWhole();
        m_regionPicture = QImage();
        m_runFrame = m_framePictureMade = false;
        m_canvasPending = m_histoPending = false;
        services().PlayNote(20, 60, 120);
        services().PlayNote(20, 60, 0);
    }

    if (bar) {
        bar->setVisible(false);
        bar->setValue(0);
    }
    setCaption(QStringLiteral("PushGo"), QStringLiteral("Go!"));
    HandleMessages(11);
    const QString damage = frameDamageNote(missedFrames, damagedFrames);
    if (cancelled) {
        // A stopped run must not look finished: the frames after it hold no results.
        const int32_t at = Init::NrTrackedFrames > 0 ? Init::NrTrackedFrames : std::max(Init::StartTrackNr, 1);
        setCaption(QStringLiteral("MessageText"),
                   QStringLiteral("*** Tracking stopped at frame ") + Str(at) + QStringLiteral(" ***") + damage);
    } else if (!damage.isEmpty()) {
        setCaption(QStringLiteral("MessageText"), QStringLiteral("*** Finished Tracking ***") + damage);
    }
    if (QWidget* replay = control(QStringLiteral("PlacardRePlay")))
        replay->setEnabled(true);
    RefreshWindow();
    guard.reset();
    emit StoreEvents::instance().dataChanged();
}

bool TrackingWindow::canvasOnScreen() const
{
    const Canvas* canvas = trackingCanvas();
    return canvas && canvas->isVisible();
}

bool TrackingWindow::paintDeferred() const
{
    if (!m_deferPaint || !m_runFrame)
        return false;
    const Canvas* canvas = trackingCanvas();
    return canvas && canvas->isVisible();
}

void TrackingWindow::PaintIfShown()
{
    if (!m_canvasPending && !m_histoPending)
        return;
    if (m_framePartial)
        return;
    Canvas* canvas = trackingCanvas();
    if (!canvas || !canvas->isVisible() || !Keys::yieldDue())
        return;
    const QScopedValueRollback<bool> now(m_deferPaint, false);
    if (m_canvasPending)
        TrackingCanvasRefresh();
    if (Canvas* histo = histoCanvas(); histo && m_histoPending)
        histo->Refresh(true);
    m_canvasPending = m_histoPending = false;
}

// ---------------------------------------------------------------------------------------
// Single steps and jumps

namespace {

// Shows the frame that a single step has chosen.
void showStep(TrackingWindow& w)
{
    w.UpdateAndRefreshFrame();
}

void showJump(TrackingWindow& w)
{
    w.UpdateAndRefreshFrame();
    w.setCaption(QStringLiteral("StaticFrameCounter"), QStringLiteral(" Frame = ") + Str(w.state().CurrFrameNr));
    w.DisplayFrameCounters();
}

// The frame of a step or jump, kept inside the buffers whatever the step fields hold.
int32_t withinBuffers(int64_t f)
{
    return int32_t(std::clamp<int64_t>(f, kFirstBufferFrame, kLastBufferFrame));
}

void stepBack(TrackingWindow& w, double to)
{
    if (TrackingRun::busy())
        return;
    int64_t f = Int(to);
    if (f < 1) {
        f = 1;
        services().Beep();
    }
    w.state().CurrFrameNr = withinBuffers(f);
    showStep(w);
}

void stepForward(TrackingWindow& w, double to)
{
    if (TrackingRun::busy())
        return;
    int64_t f = Int(to);
    if (f > Init::TotalNrFrames) {
        f = Init::TotalNrFrames;
        services().Beep();
    }
    w.state().CurrFrameNr = withinBuffers(f);
    showStep(w);
}

} // namespace

void TrackingWindow::PushButFrameBackward_Action()
{
    stepBack(*this, double(m_state.CurrFrameNr) - 1.0);
}

void TrackingWindow::PushButFrameForward_Action()
{
    stepForward(*this, double(m_state.CurrFrameNr) + 1.0);
}

void TrackingWindow::PushButton2_Action()
{
    stepBack(*this, double(m_state.CurrFrameNr) - Init::FrameStep);
}

void TrackingWindow::PushButton1_Action()
{
    stepForward(*this, double(m_state.CurrFrameNr) + Init::FrameStep);
}

void TrackingWindow::PushButton8_Action()
{
    if (TrackingRun::busy())
        return;
    m_state.CurrFrameNr = 1;
    showStep(*this);
}

void TrackingWindow::PushButton9_Action()
{
    if (TrackingRun::busy())
        return;
    m_state.CurrFrameNr = withinBuffers(Init::TotalNrFrames);
    showStep(*this);
}

void TrackingWindow::PushtoBeg_Action()
{
    if (TrackingRun::busy())
        return;
    m_state.CurrFrameNr = 1;
    showJump(*this);
}

void TrackingWindow::PushtoEnd_Action()
{
    if (TrackingRun::busy())
        return;
    m_state.CurrFrameNr = withinBuffers(Init::TotalNrFrames);
    showJump(*this);
}

// ---------------------------------------------------------------------------------------
// Replays

namespace {

void showReplayFrame(TrackingWindow& w)
{
    w.UpdateAndRefreshFrame();
    const QString text = QStringLiteral(" Frame = ") + Str(w.state().CurrFrameNr);
    w.setCaption(QStringLiteral("PushGo"), text);
    w.setCaption(QStringLiteral("StaticFrameCounter"), text);
    w.DisplayFrameCounters();
}

// Shows CurrFrameNr while `more` holds, moving it by `next` after each frame. The frame
// number is the loop variable and stays one step beyond the last frame shown; a frame
// outside the buffers ends the replay before it is shown.
template <typename More, typename Next>
void replay(TrackingWindow& w, More more, Next next)
{
    TrackingRun::BusyGuard guard;
    if (!guard.acquired())
        return;
    Keys::resetCancel();
    // Each frame stays one frame period of the video, the last one too.
    FramePacer pacer(Init::newFPS);
    while (more() && inBuffers(w.state().CurrFrameNr)) {
        showReplayFrame(w);
        if (Keys::UserCancelled())
            break;
        Keys::yieldEvents();
        pacer.wait();
        if (Keys::UserCancelled())
            break;
        w.state().CurrFrameNr = next();
    }
    w.setCaption(QStringLiteral("PushGo"), QStringLiteral("Go!"));
}

} // namespace

void TrackingWindow::PushPlay_Action()
{
    replay(*this, [this] { return m_state.CurrFrameNr <= Init::StopTrackNr; }, [this] { return stepped(m_state.CurrFrameNr, 1); });
}

void TrackingWindow::PushPlayBack_Action()
{
    replay(*this, [this] { return m_state.CurrFrameNr >= Init::StartTrackNr; }, [this] { return stepped(m_state.CurrFrameNr, -1); });
}

void TrackingWindow::PushPlayFast_Action()
{
    replay(
        *this,
        [this] { return m_state.PlayFrameStep >= 0 ? m_state.CurrFrameNr <= Init::StopTrackNr : m_state.CurrFrameNr >= Init::StopTrackNr; },
        [this] { return stepped(m_state.CurrFrameNr, m_state.PlayFrameStep); });
}

void TrackingWindow::PushPlayBackFast_Action()
{
    replay(
        *this,
        [this] { return m_state.PlayFrameStep <= 0 ? m_state.CurrFrameNr <= Init::StartTrackNr : m_state.CurrFrameNr >= Init::StartTrackNr; },
        [this] { return stepped(m_state.CurrFrameNr, -int64_t(m_state.PlayFrameStep)); });
}
