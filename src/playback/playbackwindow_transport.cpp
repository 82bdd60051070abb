// The play-back window's stepping buttons, the transport (first and last frame of the
// range, the replays) and its fields. The replays loop on the event thread, one frame per
// pass at the video's rate, yielding and checking the cancel gesture once per frame.
#include "playback/playbackwindow.h"

#include "analysis/frame_view.h"
#include "platform/busy.h"
#include "platform/keys.h"
#include "platform/numbers.h"
#include "platform/pacer.h"
#include "platform/services.h"
#include "state/init.h"

#include <QLineEdit>

#include <algorithm>
#include <climits>

namespace {

// The last frame there is to show: the video's, within the buffers; the buffers' last
// one without a video.
int32_t lastFrame()
{
    if (Init::MovieAvailable)
        return std::clamp(Init::TotalNrFrames, 0, Init::LastFrame());
    return Init::LastFrame();
}

// A frame number moved by a step that may be anything the fields produced. Only the
// overflow is cut off; a replay ends before a frame that is not in the video.
int32_t stepped(int32_t from, int64_t by)
{
    return int32_t(std::clamp<int64_t>(int64_t(from) + by, INT32_MIN, INT32_MAX));
}

bool showable(int32_t f)
{
    return f >= 1 && f <= lastFrame();
}

// A frame of a step, kept inside the buffers whatever the step field holds.
int32_t withinBuffers(int64_t f)
{
    return int32_t(std::clamp<int64_t>(f, 0, Init::LastFrame()));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Stepping

void PlayBackWindow::showStep()
{
    DisplayFrameCounters();
    showFrame();
}

void PlayBackWindow::stepBack(int64_t f)
{
    if (Busy::busy())
        return;
    if (f < 1) {
        f = 1;
        services().Beep();
    }
    CurrFrameNr = withinBuffers(f);
    showStep();
}

void PlayBackWindow::stepForward(int64_t f)
{
    if (Busy::busy())
        return;
    if (f > Init::TotalNrFrames) {
        f = Init::TotalNrFrames;
        services().Beep();
    }
    CurrFrameNr = withinBuffers(f);
    showStep();
}

void PlayBackWindow::PushButFrameBackward_Action()
{
    stepBack(int64_t(CurrFrameNr) - 1);
}

void PlayBackWindow::PushButton2_Action()
{
    stepBack(Int(double(CurrFrameNr) - Init::FrameStep));
}

void PlayBackWindow::PushButFrameForward_Action()
{
    stepForward(int64_t(CurrFrameNr) + 1);
}

void PlayBackWindow::PushButton1_Action()
{
    stepForward(Int(double(CurrFrameNr) + Init::FrameStep));
}

void PlayBackWindow::PushButton8_Action()
{
    if (Busy::busy())
        return;
    CurrFrameNr = 1;
    showStep();
}

void PlayBackWindow::PushButton9_Action()
{
    if (Busy::busy())
        return;
    CurrFrameNr = withinBuffers(Init::TotalNrFrames);
    showStep();
}

void PlayBackWindow::StepLabel_SelChange()
{
    if (auto* e = get<QLineEdit>(QStringLiteral("StepLabel")))
        Init::FrameStep = static_cast<float>(Val(e->text()));
}

void PlayBackWindow::Placard1_Open()
{
    if (QWidget* placard = control(QStringLiteral("Placard1")))
        placard->setFocus();
}

// ---------------------------------------------------------------------------------------
// Transport

void PlayBackWindow::showTransportFrame(bool countersFirst)
{
    if (countersFirst) {
        DisplayFrameCounters();
        showFrame();
    } else {
        showFrame();
        DisplayFrameCounters();
    }
}

template <typename More, typename Next>
void PlayBackWindow::replay(bool countersFirst, int32_t from, More more, Next next)
{
    Busy::Guard guard;
    if (!guard.acquired())
        return;
    LoopScope loop(*this);
    Keys::resetCancel();
    // The range as typed, either way round; the fields are read afresh before each frame.
    const auto inRange = [this](int32_t f) {
        return f >= std::min(StartFrameNr, StopFrameNr) && f <= std::max(StartFrameNr, StopFrameNr);
    };
    // Each frame stays one frame period of the video, the last one too.
    FramePacer pacer(Init::newFPS);
    for (int32_t f = from; more(f) && showable(f) && inRange(f); f = next(f)) {
        CurrFrameNr = f;
        showTransportFrame(countersFirst);
        if (Keys::UserCancelled() || m_closed)
            break;
        Keys::yieldEvents();
        if (m_closed)
            break;
        pacer.wait([this] { return m_closed; });
        if (Keys::UserCancelled() || m_closed)
            break;
    }
}

void PlayBackWindow::PushtoBeg_Action()
{
    if (Busy::busy())
        return;
    CurrFrameNr = withinBuffers(StartFrameNr);
    showTransportFrame(true);
}

void PlayBackWindow::PushtoEnd_Action()
{
    if (Busy::busy())
        return;
    CurrFrameNr = withinBuffers(StopFrameNr);
    showTransportFrame(true);
}

void PlayBackWindow::PushPlay_Action()
{
    if (Busy::busy())
        return;
    replay(false, StartFrameNr, [this](int32_t f) { return f <= StopFrameNr; },
           [](int32_t f) { return stepped(f, 1); });
    CreateMovie = false;
}

void PlayBackWindow::PushPlayBack_Action()
{
    if (Busy::busy())
        return;
    replay(true, StopFrameNr, [this](int32_t f) { return f >= StartFrameNr; },
           [](int32_t f) { return stepped(f, -1); });
}

// The fast replays go on from the frame shown, or from the near end of the range when
// that lies outside it.
int32_t PlayBackWindow::fastStart() const
{
    return std::clamp(CurrFrameNr, std::min(StartFrameNr, StopFrameNr), std::max(StartFrameNr, StopFrameNr));
}

// The fast replays end on their end of the range whatever the step; a frame number no
// range holds ends the loop.
void PlayBackWindow::PushPlayFast_Action()
{
    replay(true, fastStart(), [](int32_t) { return true; },
           [this](int32_t f) { return FrameView::NextReplayFrame(f, StopFrameNr, PlayFrameStep).value_or(INT32_MIN); });
}

void PlayBackWindow::PushPlayBackFast_Action()
{
    replay(true, fastStart(), [](int32_t) { return true; },
           [this](int32_t f) { return FrameView::NextReplayFrame(f, StartFrameNr, PlayFrameStep).value_or(INT32_MIN); });
}

void PlayBackWindow::EditPlayStep_Open()
{
    setCaption(QStringLiteral("EditPlayStep"), Str(PlayFrameStep));
}

void PlayBackWindow::EditPlayStep_SelChange()
{
    if (auto* e = get<QLineEdit>(QStringLiteral("EditPlayStep")))
        PlayFrameStep = Int(Val(e->text()));
}

void PlayBackWindow::EditTrackStartNr_SelChange()
{
    if (auto* e = get<QLineEdit>(QStringLiteral("EditTrackStartNr")))
        StartFrameNr = Int(Val(e->text()));
}

void PlayBackWindow::EditTrackStopNr_SelChange()
{
    if (auto* e = get<QLineEdit>(QStringLiteral("EditTrackStopNr")))
        StopFrameNr = Int(Val(e->text()));
}
