// The tracking run (Go!), the frame steps and jumps, and the replays of the tracking
// window. Go! runs on a worker thread beside the event loop (tracking_handover.cpp); the
// replays loop on the event thread, one frame per pass, yielding and checking the cancel
// gesture once per frame.
#include "tracking/tracking_run.h"

#include "analysis/frame_view.h"
#include "datafiles/not_found.h"
#include "datafiles/recovery.h"
#include "tracking/unsaved_prompt.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/numbers.h"
#include "platform/pacer.h"
#include "platform/services.h"
#include "run/items_view.h"
#include "state/init.h"
#include "state/store_events.h"
#include "tracking/frame_view_controls.h"
#include "tracking/trackingwindow.h"

#include <QProgressBar>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Where the search box stands while the pointer is not over the frame: off any canvas.
constexpr int32_t kNoPointer = -100000;

// The frames the buffers hold.
constexpr int32_t kFirstBufferFrame = 0;

// What the closing message adds for the frames a run went over that were missing or
// damaged (indices of frame numbers less one); empty when there were none.
QString frameDamageNote(const std::vector<int>& missing, const std::vector<int>& damaged)
{
    const QString list = FrameDamageList(missing, damaged);
    if (list.isEmpty())
        return QString();
    return QStringLiteral("  (") + list + QStringLiteral(": their values may be wrong)");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Go!

void TrackingWindow::PushGo_Action()
{
    // A run writes over the data of its kinds: what no file keeps is saved or let go first.
    if (!TrackingRun::busy() && m_state.ReadyGo
        && !UnsavedPrompt::Ask(UnsavedPrompt::PartsOfRun(), QStringLiteral("tracking again")))
        return;
    // Released before the result windows follow, so they may take frames of the video.
    std::optional<TrackingRun::BusyGuard> guard(std::in_place);
    if (!guard->acquired())
        return;
    Keys::resetCancel();
    // The run starts from the frame the window names, not from a picture put in its place.
    EnsureOwnFrame();

    Init::NrTrackedFrames = 0;
    m_state.Selecting = false;
    HandleMessages(5);

    auto* bar = get<QProgressBar>(QStringLiteral("ProgressBar1"));
    TrackingRun::RunResult run;
    // The run's results are kept in the recovery folder as it goes and when it ends.
    if (m_state.ReadyGo && Recovery::held())
        Recovery::runStarts(m_state, SetupFile::toJson(CurrentSetup()));
    if (m_state.ReadyGo) {
        // The run writes its kind's data in the view in force now: what earlier runs left
        // of them (the frames before, the areas' rectangles) is brought into it first.
        if (Init::TrackMode == 1)
            ItemsView::BringDataHere(ItemsView::Data::Dots);
        else if (Init::TrackMode == 2)
            ItemsView::BringDataHere(ItemsView::Data::Borders);
        // Without a picture drawn yet the frames are not fetched (see UpdateFrame).
        MovieReader* movie = Init::TrackingPicture.isNull() ? nullptr : shownMovie();
        run = goOnWorker(movie);
        if (run.noMemory)
            services().MsgBox(QStringLiteral("not enough memory"));
        // The captions name the frame the run ended on, which no drawing handed over may
        // have shown (a run stopped part way, a hidden window).
        if (Init::NrTrackedFrames > 0)
            ShowRunCaptions(m_state.CurrFrameNr, movie != nullptr);
        // What the window shows after the run, and what is read from it, is the whole frame.
        TakeFrameWhole();
        m_run.releaseRegions();
        services().PlayNote(20, 60, 120);
        services().PlayNote(20, 60, 0);
    }

    if (bar) {
        bar->setVisible(false);
        bar->setValue(0);
    }
    setCaption(QStringLiteral("PushGo"), QStringLiteral("Go!"));
    HandleMessages(11);
    const QString damage = frameDamageNote(run.missing, run.damaged);
    const QString lost = TrackingRun::LostNote(run.lost);
    const DataFiles::NotFound notFound = run.cancelled ? DataFiles::NotFound{} : notFoundOfRun();
    const QString missed = DataFiles::notFoundNote(notFound, DataFiles::kindForMode(Init::TrackMode, Init::DotType)
                                                                 .value_or(DataFiles::Kind::Dot));
    const QString told = (lost.isEmpty() ? QString() : QStringLiteral("  (") + lost + QStringLiteral(")"))
                         + (missed.isEmpty() ? QString() : QStringLiteral("  (") + missed + QStringLiteral(")")) + damage;
    if (run.cancelled) {
        // A stopped run must not look finished: the frames after it hold no results.
        const int32_t at = Init::NrTrackedFrames > 0 ? Init::NrTrackedFrames : std::max(Init::StartTrackNr, 1);
        setCaption(QStringLiteral("MessageText"),
                   QStringLiteral("*** Tracking stopped at frame ") + Str(at) + QStringLiteral(" ***") + told);
    } else if (!told.isEmpty()) {
        setCaption(QStringLiteral("MessageText"), QStringLiteral("*** Finished Tracking ***") + told);
    }
    // The data file would hold the not-found code on every point, which reads as data.
    if (notFound.nothing())
        services().MsgBox(QStringLiteral("The run found nothing in any frame: %1. Are the items still on what they "
                                         "were placed on?").arg(missed),
                          48);
    if (QWidget* replay = control(QStringLiteral("PlacardRePlay")))
        replay->setEnabled(true);
    // The pointer pressed Go!: the search box it left where the last dot was clicked
    // would stand over the last frame as if a dot were there. Its next move over the
    // frame draws it again.
    m_state.Cx = m_state.Cy = kNoPointer;
    RefreshWindow();
    if (m_state.ReadyGo && Recovery::held())
        Recovery::runEnds(m_state, SetupFile::toJson(CurrentSetup()));
    guard.reset();
    emit StoreEvents::instance().dataChanged();
}

DataFiles::NotFound TrackingWindow::notFoundOfRun() const
{
    const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType);
    if (!kind || *kind == DataFiles::Kind::Sync || Init::NrTrackedFrames < 1)
        return {};
    QString problem;
    const std::optional<DataFiles::TrackedData> d = DataFiles::capture(*kind, m_state, &problem);
    return d ? DataFiles::countNotFound(*d) : DataFiles::NotFound{};
}

void TrackingWindow::ShowRunCaptions(int32_t f, bool fetched)
{
    if (fetched) {
        ShowFrameState();
        FrameViewShared::ShowFrameLabels(*this, m_state.CurrFrameNr);
    }
    UpdateInfoBar();
    setCaption(QStringLiteral("PushGo"), QStringLiteral(" Frame = ") + Str(f));
}

bool TrackingWindow::canvasOnScreen() const
{
    const Canvas* canvas = trackingCanvas();
    return canvas && canvas->isVisible();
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
    return int32_t(std::clamp<int64_t>(f, kFirstBufferFrame, Init::LastFrame()));
}

// The replays' range: Start..Stop as typed, within the video.
struct ReplayRange {
    int32_t first = 1, last = 1;
};

ReplayRange replayRange()
{
    const int32_t lastFrame = withinBuffers(std::max(Init::TotalNrFrames, 1));
    const int32_t first = std::clamp(std::min(Init::StartTrackNr, Init::StopTrackNr), 1, lastFrame);
    const int32_t last = std::clamp(std::max(Init::StartTrackNr, Init::StopTrackNr), first, lastFrame);
    return {first, last};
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
    m_state.CurrFrameNr = replayRange().first;
    showJump(*this);
}

void TrackingWindow::PushtoEnd_Action()
{
    if (TrackingRun::busy())
        return;
    m_state.CurrFrameNr = replayRange().last;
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

// Shows the frames from CurrFrameNr (brought into the range) to `to`, a range end, by
// steps of |step|, ending on `to` whatever the step.
// CurrFrameNr is always the frame shown: the replay leaves it on the last one.
void replay(TrackingWindow& w, int32_t to, int64_t step)
{
    TrackingRun::BusyGuard guard;
    if (!guard.acquired())
        return;
    Keys::resetCancel();
    const ReplayRange range = replayRange();
    // Each frame stays one frame period of the video, the last one too.
    FramePacer pacer(Init::newFPS);
    for (std::optional<int32_t> f = std::clamp(w.state().CurrFrameNr, range.first, range.last); f;
         f = FrameView::NextReplayFrame(*f, to, step)) {
        w.state().CurrFrameNr = *f;
        showReplayFrame(w);
        if (Keys::UserCancelled())
            break;
        Keys::yieldEvents();
        pacer.wait();
        if (Keys::UserCancelled())
            break;
    }
    w.setCaption(QStringLiteral("PushGo"), QStringLiteral("Go!"));
}

} // namespace

void TrackingWindow::PushPlay_Action()
{
    replay(*this, replayRange().last, 1);
}

void TrackingWindow::PushPlayBack_Action()
{
    replay(*this, replayRange().first, 1);
}

void TrackingWindow::PushPlayFast_Action()
{
    replay(*this, replayRange().last, m_state.PlayFrameStep);
}

void TrackingWindow::PushPlayBackFast_Action()
{
    replay(*this, replayRange().first, m_state.PlayFrameStep);
}
