// The tracking window's frame view: fetching and drawing the frame, the zoom, the frame
// origin's shift mode, the flips, the scale bar and the information bar.
#include "tracking/trackingwindow.h"

#include "analysis/frame_view.h"
#include "mainwindow/mainwindow.h"
#include "platform/framesource.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "state/init.h"
#include "state/zoomrules.h"

#include <QCheckBox>

#include <algorithm>
#include <cmath>

namespace {

// The time the labels give frame n: n x (1 / rate), the reciprocal first, as the traces
// and data files count it. Which picture frame n is, the frame source alone decides.
double frameTime(int32_t n)
{
    return Init::newFPS > 0 ? static_cast<double>(n) * (1.0 / Init::newFPS) : 0.0;
}

} // namespace

void TrackingWindow::UpdateFrame()
{
    m_framePictureMade = false;
    if (Init::MovieAvailable) {
        const double t = frameTime(CurrFrameNr);
        MainWindow& main = MainWindow::instance();
        if (Init::TrackingPicture.isNull()) {
            // No frame picture yet: the movie is still moved to the frame, where the
            // tracking window's command takes its first picture from.
            if (main.CurrMovie)
                FrameSource::PositionAtFrame(*main.CurrMovie, CurrFrameNr, Init::newFPS, Init::TotalNrFrames);
        } else {
            // Frames asked for in order are decoded forward by the movie layer, without a
            // seek per step.
            QImage picture = main.PictureOfFrame(CurrFrameNr);
            if (picture.isNull() && Init::FrameSizeX > 0 && Init::FrameSizeY > 0) {
                // A frame that cannot be decoded shows black: never a neighbouring frame
                // under this frame's number, and the frame picture stays for the next one.
                picture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
                picture.fill(qRgb(0, 0, 0));
            }
            Init::TrackingPicture = picture;
            if (Init::FlipPictureHoriz)
                Init::TrackingPicture = FlipThePictureHorizontal(Init::TrackingPicture);
            if (Init::FlipPictureVert)
                Init::TrackingPicture = FlipThePictureVertical(Init::TrackingPicture);

            Canvas* canvas = trackingCanvas();
            // The analyses read the canvas right after this call, so it takes the zoomed
            // frame size now rather than at its next paint.
            if (canvas)
                ReDrawTrackingCanvas();
            const int w = Int(Init::FrameSizeX * Init::Zoom);
            const int hgt = Int(Init::FrameSizeY * Init::Zoom);
            if (m_deferPaint) {
                // A run's searches read the frame as the canvas would show it, made once
                // here (at zoom 1 without an origin, the frame itself).
                FrameView::FrameOnCanvasInto(FramePicture, Init::TrackingPicture,
                                             canvas ? canvas->image().width() : std::max(w, 1),
                                             canvas ? canvas->image().height() : std::max(hgt, 1), Init::FrameSizeX,
                                             Init::FrameSizeY, Init::Zoom, Init::FrameOrgX, Init::FrameOrgY);
                m_framePictureMade = true;
            }
            if (canvas && paintDeferred()) {
                m_canvasPending = true;
            } else if (canvas) {
                PlotTarget target(canvas);
                Graphics& g = *target;
                if (Init::FrameOrgX != 0 || Init::FrameOrgY != 0 || w < g.Width() || hgt < g.Height())
                    g.ClearRect(0, 0, g.Width(), g.Height());
                g.DrawPicture(Init::TrackingPicture, Init::FrameOrgX, Init::FrameOrgY, w, hgt, 0, 0,
                              Init::FrameSizeX, Init::FrameSizeY);
                canvas->update();
            }
            setCaption(QStringLiteral("FrameNrLabel"), Format(CurrFrameNr, QStringLiteral("####")));
            setCaption(QStringLiteral("TimeLabel"), Format(t, QStringLiteral("##.##")));

            if (Init::TrackMode == 2) {
                SelW = Init::SelRightX - Init::SelLeftX;
                SelH = Init::SelBotY - Init::SelTopY;
            } else {
                SelW = Init::RightX - Init::LeftX;
                SelH = Init::BotY - Init::TopY;
            }
            if (!SelectedPicture.isNull()) {
                if (Init::TrackMode == 2)
                    SelectArea(Init::SelLeftX, Init::SelTopY, Init::SelRightX, Init::SelBotY);
                else
                    SelectArea(Init::LeftX, Init::TopY, Init::RightX, Init::BotY);
            }
        }
    }
    UpdateInfoBar();
}

void TrackingWindow::ReDrawTrackingCanvas()
{
    if (Canvas* canvas = trackingCanvas())
        canvas->setCanvasSize(Int(Init::FrameSizeX * Init::Zoom), Int(Init::FrameSizeY * Init::Zoom));
}

void TrackingWindow::ZoomTrackingWindow()
{
    setCaption(QStringLiteral("ZoomText"), QStringLiteral("Zoom: ") + Str(Init::Zoom * 100.0) + QStringLiteral("%"));
    UpdateFrame();
    UpdateInfoBar();
}

void TrackingWindow::PushButtonInc_Action()
{
    Init::Zoom = ZoomRules::ZoomIn(Init::Zoom, Init::ZoomStep);
    ZoomTrackingWindow();
}

void TrackingWindow::PushButtonDec_Action()
{
    Init::Zoom = ZoomRules::ZoomOut(Init::Zoom, Init::ZoomStep);
    ZoomTrackingWindow();
}

void TrackingWindow::PushButtonControl_Action()
{
    Init::Zoom = 1.0;
    ZoomTrackingWindow();
}

void TrackingWindow::UpdateInfoBar()
{
    setCaption(QStringLiteral("MovieFileNameLabel"), Init::MovieFileName);
    setCaption(QStringLiteral("TrackedFileNameLabel"), Init::TrackedFileName);
    setCaption(QStringLiteral("MovieDurText"),
               QStringLiteral("Movie Duration: ") + Format(Init::MovieDuration, QStringLiteral("####.00")) + QStringLiteral(" sec"));
    setCaption(QStringLiteral("MovieFPS"), QStringLiteral("Movie FPS: ") + Str(Init::newFPS));
    setCaption(QStringLiteral("TotalNrFramesText"), QStringLiteral("Total Nr Frames: ") + Str(Init::TotalNrFrames));
    if (Init::MovieAvailable || Init::FrameAvailable)
        setCaption(QStringLiteral("FrameSizeLabel"), QStringLiteral("Movie Frame size: ") + Str(Init::FrameSizeX) + QStringLiteral(" x ")
                                                         + Str(Init::FrameSizeY) + QStringLiteral(" (") + Str(Init::Zoom * 100.0)
                                                         + QStringLiteral("%)"));
}

void TrackingWindow::DisplayFrameCounters()
{
    setCaption(QStringLiteral("StaticFrameCounter"), QStringLiteral(" Frame = ") + Str(CurrFrameNr));
    Init::FrameTime = frameTime(CurrFrameNr);
    setCaption(QStringLiteral("FrameNrLabel"), Format(CurrFrameNr, QStringLiteral("####")));
    setCaption(QStringLiteral("TimeLabel"), Format(Init::FrameTime, QStringLiteral("##.##")));
}

void TrackingWindow::CheckShiftMode_Action()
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
// Flips

void TrackingWindow::CheckFlipHoriz_Action()
{
    if (auto* box = get<QCheckBox>(QStringLiteral("CheckFlipHoriz")))
        Init::FlipPictureHoriz = box->isChecked();
    CalcOrientationDir();
    UpdateFrame();
}

void TrackingWindow::CheckFlipVert_Action()
{
    if (auto* box = get<QCheckBox>(QStringLiteral("CheckFlipVert")))
        Init::FlipPictureVert = box->isChecked();
    CalcOrientationDir();
    UpdateFrame();
}

void TrackingWindow::CalcOrientationDir()
{
    Init::OrientationDir = FrameView::OrientationDir(Init::FlipPictureHoriz, Init::FlipPictureVert);
}

namespace {

QImage keepFlipped(QImage flipped)
{
    if (flipped.isNull() && Init::FrameSizeX > 0 && Init::FrameSizeY > 0)
        services().MsgBox(QStringLiteral("not enough memory"));
    Init::FlippedPict = flipped;
    return flipped;
}

} // namespace

QImage TrackingWindow::FlipThePictureHorizontal(const QImage& p)
{
    return keepFlipped(FrameView::FlipHorizontal(p, Init::FrameSizeX, Init::FrameSizeY, Init::HorizFlipType,
                                                 Init::FlipFrameHeight));
}

QImage TrackingWindow::FlipThePictureVertical(const QImage& p)
{
    return keepFlipped(FrameView::FlipVertical(p, Init::FrameSizeX, Init::FrameSizeY));
}

// ---------------------------------------------------------------------------------------
// Scale bar

void TrackingWindow::DrawCalibScale()
{
    PlotTarget target(trackingCanvas());
    if (!target.isValid())
        return;
    // The bar reads the calibration but never writes it: an uncalibrated view shows a
    // 50-pixel bar without pretending that 50 pixels were measured.
    const FrameView::ScaleBar bar =
        FrameView::CalibScaleBar(Init::Calibrated, Init::CalibPixels, Init::CalibMillimeters, Init::OrgXCalib,
                                 Init::OrgYCalib, Init::Zoom, Init::FrameOrgX, Init::FrameOrgY);
    FrameView::DrawScaleBar(*target, bar, Init::CalibHorizontal);
    if (target.isCanvas())
        trackingCanvas()->update();
}
