// The play-back window's frame view: fetching and drawing the frame, the canvas size, the
// information bar, the composition of the view with its overlays and the display switches.
// The zoom, flip and shift controls and the counters are FrameViewControls'.
#include "playback/playbackwindow.h"

#include "playback/playback_overlay.h"
#include "platform/framesource.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QLabel>

bool PlayBackWindow::takeFrame()
{
    // Every counter names the frame shown, "Frame = " too, not the last one a replay
    // reached; also while there is no picture to show.
    FrameViewShared::ShowFrameCounters(*this, CurrFrameNr);
    if (!Init::MovieAvailable || Init::PlayBackPicture.isNull())
        return false;
    // Only frames of the video are asked for: a number outside them (a replay's end, a
    // range field) has no picture, and the movie would hand out its nearest one.
    QImage picture;
    if (CurrFrameNr >= 1 && CurrFrameNr <= Init::TotalNrFrames)
        picture = FrameSource::PictureOfFrame(CurrFrameNr, Init::newFPS, Init::TotalNrFrames);
    Init::PlayBackPicture = FrameViewShared::ShownPicture(picture);
    return true;
}

void PlayBackWindow::UpdatePlayBackFrame()
{
    // The canvas keeps what was drawn into it until the next composition: the frame is
    // shown with its overlays at once rather than bare until some later repaint.
    if (takeFrame())
        PlayBackCanvasRefresh();
    UpdateInfoBar();
}

void PlayBackWindow::showFrame()
{
    // The frame is drawn by the composition that follows at once: drawing it on the
    // canvas first as well would only be painted over.
    takeFrame();
    UpdateInfoBar();
    PlayBackCanvasRefresh();
}

void PlayBackWindow::ReSizePlayBackCanvas()
{
    const int32_t w = Int(Init::FrameSizeX * Init::Zoom), h = Int(Init::FrameSizeY * Init::Zoom);
    // Without a frame size (no video or picture yet) the canvas keeps its layout size.
    if (w < 1 || h < 1)
        return;
    if (Canvas* canvas = playBackCanvas())
        canvas->setCanvasSize(w, h);
}

void PlayBackWindow::PlayBackCanvasRefresh()
{
    // The canvas is erased first unless the view's background is about to cover all of it
    // (a frame picture laid at origin 0, 0 fills the canvas, which has the frame's size).
    const bool covered = !Init::PlayBackPicture.isNull() && Init::FrameOrgX == 0 && Init::FrameOrgY == 0;
    if (Canvas* canvas = playBackCanvas())
        canvas->Refresh(!covered);
}

void PlayBackWindow::UpdateInfoBar()
{
    if (Init::MovieAvailable)
        setNameCaption(get<QLabel>(QStringLiteral("MovieFileNameLabel")), Init::MovieFileName);
    // The files as saved or read, not the names a save proposes; data of a run not saved
    // yet has no file to name.
    // and with no such data (a new video, say) no file is named: a name left from before
    // would speak of another video's data.
    setNameCaption(get<QLabel>(QStringLiteral("TrackedDotFileNameLabel")),
                   Init::DotDataAvailable && !Init::DotFileNameOnDisk.isEmpty() ? Init::DotFileNameOnDisk
                                                                              : QStringLiteral("DotFileName:"));
    setNameCaption(get<QLabel>(QStringLiteral("TrackedBorderFileNameLabel")),
                   Init::BorderDataAvailable && !Init::BorderFileNameOnDisk.isEmpty() ? Init::BorderFileNameOnDisk
                                                                                    : QStringLiteral("BorFileName:"));
    // A new video takes the signal away again.
    setCaption(QStringLiteral("TrackedSyncSignalAvailable"), Init::SyncData ? QStringLiteral("Sync signal available")
                                                                            : QStringLiteral("no sync signal available"));
    FrameViewShared::ShowMovieInfo(*this);
}

// ---------------------------------------------------------------------------------------
// The view

void PlayBackWindow::PlayBackTrackedData()
{
    // Sized before drawing, so a resize cannot repaint the canvas under the composition.
    ReSizePlayBackCanvas();
    PlotTarget target(playBackCanvas());
    if (!target.isValid())
        return;

    PlayBackOverlay::Switches s;
    s.dots = DisplayDots;
    s.dotNumbers = DisplayDotNumbers;
    s.selectedArea = DisplaySelectedArea;
    s.arrows = DisplaySelectedAreaArrows;
    s.borderDots = DisplayBorderDots;
    s.calibScale = DisplayCalibScale;

    PlayBackOverlay::Frame f;
    f.number = CurrFrameNr;
    // The arrows show the direction the tracking window scans in.
    f.upOrDown = TrackingWindow::exists() ? TrackingWindow::instance().state().UpOrDown : UpOrDown;
    if (target.kind() == PlotTarget::Kind::MovieFrame) {
        // Every movie frame has a background: the frame, or white where no video is shown.
        f.picture = &Init::PlayBackPicture;
        f.plotVideo = Init::PlotFrameBackGround && Init::MovieAvailable;
        PlayBackOverlay::ComposeMovieFrame(target.graphics(), f, s);
    } else {
        f.picture = Init::PlayBackPicture.isNull() ? nullptr : &Init::PlayBackPicture;
        f.plotVideo = Init::PlotFrameBackGround;
        PlayBackOverlay::ComposeView(target.graphics(), f, s);
        if (target.isCanvas())
            playBackCanvas()->update();
    }
    if (Canvas* canvas = playBackCanvas())
        canvas->setFocusPolicy(Qt::StrongFocus);
}

void PlayBackWindow::PlayBackCanvas_Paint(Graphics&)
{
    PlayBackTrackedData();
}

// ---------------------------------------------------------------------------------------
// Display switches: each redraws the frame and recomposes the view by the new flags.

void PlayBackWindow::setSwitch(const char* boxName, bool* flag)
{
    if (auto* box = get<QCheckBox>(QString::fromLatin1(boxName)))
        *flag = box->isChecked();
    showFrame();
    update();
}

void PlayBackWindow::CheckPlotCurrentFrame_Action()
{
    setSwitch("CheckPlotCurrentFrame", &Init::PlotFrameBackGround);
}

void PlayBackWindow::CheckPlotDotNumbers_Action()
{
    setSwitch("CheckPlotDotNumbers", &DisplayDotNumbers);
}

void PlayBackWindow::CheckPlotDots_Action()
{
    setSwitch("CheckPlotDots", &DisplayDots);
}

void PlayBackWindow::CheckDisplaySelectedArea_Action()
{
    setSwitch("CheckDisplaySelectedArea", &DisplaySelectedArea);
}

void PlayBackWindow::CheckDisplayArrows_Action()
{
    setSwitch("CheckDisplayArrows", &DisplaySelectedAreaArrows);
}

void PlayBackWindow::CheckDisplayBorderDots_Action()
{
    setSwitch("CheckDisplayBorderDots", &DisplayBorderDots);
}

void PlayBackWindow::CheckDisplayCalibScale_Action()
{
    setSwitch("CheckDisplayCalibScale", &DisplayCalibScale);
}
