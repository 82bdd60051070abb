// The play-back window's frame view: fetching and drawing the frame, the flips, the zoom,
// the counters and the information bar, the composition of the view with its overlays and
// the display switches.
#include "playback/playbackwindow.h"

#include "analysis/frame_view.h"
#include "analysis/playback_overlay.h"
#include "mainwindow/mainwindow.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "state/init.h"
#include "state/zoomrules.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>

namespace {

// The time printed for frame n: n x (1 / rate), the reciprocal first.
double frameTime(int32_t n)
{
    return Init::newFPS > 0 ? static_cast<double>(n) * (1.0 / Init::newFPS) : 0.0;
}

QImage keepFlipped(QImage flipped)
{
    if (flipped.isNull() && Init::FrameSizeX > 0 && Init::FrameSizeY > 0)
        services().MsgBox(QStringLiteral("not enough memory"));
    Init::FlippedPict = flipped;
    return flipped;
}

} // namespace

bool PlayBackWindow::takeFrame()
{
    if (!Init::MovieAvailable || Init::PlayBackPicture.isNull())
        return false;
    // Only frames of the video are asked for: a number outside them (a replay's end, a
    // range field) has no picture, and the movie would hand out its nearest one.
    QImage picture;
    if (CurrFrameNr >= 1 && CurrFrameNr <= Init::TotalNrFrames)
        picture = MainWindow::instance().PictureOfFrame(CurrFrameNr);
    if (picture.isNull() && Init::FrameSizeX > 0 && Init::FrameSizeY > 0) {
        // A frame that cannot be had shows black: never a neighbouring frame under this
        // frame's number.
        picture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
        picture.fill(qRgb(0, 0, 0));
    }
    Init::PlayBackPicture = picture;
    if (Init::FlipPictureHoriz)
        Init::PlayBackPicture = FlipThePictureHorizontal(Init::PlayBackPicture);
    if (Init::FlipPictureVert)
        Init::PlayBackPicture = FlipThePictureVertical(Init::PlayBackPicture);
    setCaption(QStringLiteral("FrameNrLabel"), Format(CurrFrameNr, QStringLiteral("####")));
    setCaption(QStringLiteral("TimeLabel"), Format(frameTime(CurrFrameNr), QStringLiteral("##.##")));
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

QImage PlayBackWindow::FlipThePictureHorizontal(const QImage& p)
{
    return keepFlipped(FrameView::FlipHorizontal(p, Init::FrameSizeX, Init::FrameSizeY, Init::HorizFlipType,
                                                 Init::FlipFrameHeight));
}

QImage PlayBackWindow::FlipThePictureVertical(const QImage& p)
{
    return keepFlipped(FrameView::FlipVertical(p, Init::FrameSizeX, Init::FrameSizeY));
}

void PlayBackWindow::CalcOrientationDir()
{
    Init::OrientationDir = FrameView::OrientationDir(Init::FlipPictureHoriz, Init::FlipPictureVert);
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

void PlayBackWindow::ZoomTrackingWindow()
{
    setCaption(QStringLiteral("ZoomText"), QStringLiteral("Zoom: ") + Str(Init::Zoom * 100.0) + QStringLiteral("%"));
    UpdatePlayBackFrame();
    UpdateInfoBar();
}

void PlayBackWindow::DisplayFrameCounters()
{
    setCaption(QStringLiteral("StaticFrameCounter"), QStringLiteral(" Frame = ") + Str(CurrFrameNr));
    Init::FrameTime = frameTime(CurrFrameNr);
    setCaption(QStringLiteral("FrameNrLabel"), Format(CurrFrameNr, QStringLiteral("####")));
    setCaption(QStringLiteral("TimeLabel"), Format(Init::FrameTime, QStringLiteral("##.##")));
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
        setCaption(QStringLiteral("MovieFileNameLabel"), Init::MovieFileName);
    if (Init::DotDataAvailable)
        setCaption(QStringLiteral("TrackedDotFileNameLabel"), Init::DotFileName);
    if (Init::BorderDataAvailable)
        setCaption(QStringLiteral("TrackedBorderFileNameLabel"), Init::BorderFileName);
    if (Init::SyncData)
        setCaption(QStringLiteral("TrackedSyncSignalAvailable"), QStringLiteral("Sync signal available"));
    setCaption(QStringLiteral("MovieDurText"),
               QStringLiteral("Movie Duration: ") + Format(Init::MovieDuration, QStringLiteral("####.00")) + QStringLiteral(" sec"));
    setCaption(QStringLiteral("MovieFPS"), QStringLiteral("Movie FPS: ") + Str(Init::newFPS));
    setCaption(QStringLiteral("TotalNrFramesText"), QStringLiteral("Total Nr Frames: ") + Str(Init::TotalNrFrames));
    if (Init::MovieAvailable || Init::FrameAvailable)
        setCaption(QStringLiteral("FrameSizeLabel"), QStringLiteral("Movie Frame size: ") + Str(Init::FrameSizeX) + QStringLiteral(" x ")
                                                         + Str(Init::FrameSizeY) + QStringLiteral(" (") + Str(Init::Zoom * 100.0)
                                                         + QStringLiteral("%)"));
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
    f.upOrDown = TrackingWindow::exists() ? TrackingWindow::instance().UpOrDown : UpOrDown;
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
// Zoom, flips, shift

void PlayBackWindow::PushButtonInc_Action()
{
    Init::Zoom = ZoomRules::ZoomIn(Init::Zoom, Init::ZoomStep);
    ZoomTrackingWindow();
}

void PlayBackWindow::PushButtonDec_Action()
{
    Init::Zoom = ZoomRules::ZoomOut(Init::Zoom, Init::ZoomStep);
    ZoomTrackingWindow();
}

void PlayBackWindow::PushButtonControl_Action()
{
    Init::Zoom = 1.0;
    ZoomTrackingWindow();
}

void PlayBackWindow::CheckFlipHoriz_Action()
{
    if (auto* box = get<QCheckBox>(QStringLiteral("CheckFlipHoriz")))
        Init::FlipPictureHoriz = box->isChecked();
    CalcOrientationDir();
    UpdatePlayBackFrame();
}

void PlayBackWindow::CheckFlipVert_Action()
{
    if (auto* box = get<QCheckBox>(QStringLiteral("CheckFlipVert")))
        Init::FlipPictureVert = box->isChecked();
    CalcOrientationDir();
    UpdatePlayBackFrame();
}

void PlayBackWindow::CheckShiftMode_Action()
{
    auto* box = get<QCheckBox>(QStringLiteral("CheckShiftMode"));
    if (!box)
        return;
    ShiftFrame = box->isChecked();
    if (ShiftFrame)
        setCaption(QStringLiteral("MessageText"),
                   QStringLiteral("Drag the hand cursor to shift the whole frame; don't forget to uncheck shift before continuing!!"));
    else
        HandleMessages(Init::TrackMode);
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
