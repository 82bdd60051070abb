// The tracking window's frame view: fetching and drawing the frame, the canvas size, the
// scale bar and the information bar. The zoom, flip and shift controls and the counters
// are FrameViewControls'.
#include "tracking/trackingwindow.h"

#include "analysis/frame_view.h"
#include "platform/framesource.h"
#include "platform/keys.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "state/init.h"
#include "tracking/run_regions.h"

#include <QLabel>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

void TrackingWindow::UpdateFrame()
{
    m_runFrame = m_framePictureMade = false;
    m_framePartial = false;
    m_frameDamaged = m_frameMissing = false;
    if (Init::MovieAvailable) {
        if (Init::TrackingPicture.isNull()) {
            // No frame picture yet: the movie is still moved to the frame, where the
            // tracking window's command takes its first picture from.
            if (MovieReader* movie = FrameSource::movie())
                FrameSource::PositionAtFrame(*movie, m_state.CurrFrameNr, Init::newFPS, Init::TotalNrFrames);
        } else {
            // Frames asked for in order are decoded forward by the movie layer, without a
            // seek per step. A frame that cannot be decoded shows black, so the frame
            // picture stays for the next one.
            Init::TrackingPicture = FrameViewShared::ShownPicture(fetchFrame());
            const FrameSource::FrameState state =
                FrameSource::movie() ? FrameSource::StateOfFrame(m_state.CurrFrameNr, Init::newFPS, Init::TotalNrFrames)
                                     : FrameSource::FrameState::Intact;
            m_frameDamaged = state == FrameSource::FrameState::Damaged;
            m_frameMissing = state == FrameSource::FrameState::Missing;
            ShowFrameState();

            Canvas* canvas = trackingCanvas();
            // The analyses read the canvas right after this call, so it takes the zoomed
            // frame size now rather than at its next paint.
            if (canvas)
                ReDrawTrackingCanvas();
            const int w = Int(Init::FrameSizeX * Init::Zoom);
            const int hgt = Int(Init::FrameSizeY * Init::Zoom);
            m_runFrame = m_deferPaint;
            // A run's frame is repainted once its search is done, and a repaint that
            // follows draws the frame over whatever is drawn here.
            if (canvas && paintDeferred()) {
                m_canvasPending = true;
            } else if (canvas && !m_runFrame && !m_repaintFollows) {
                PlotTarget target(canvas);
                Graphics& g = *target;
                if (Init::FrameOrgX != 0 || Init::FrameOrgY != 0 || w < g.Width() || hgt < g.Height())
                    g.ClearRect(0, 0, g.Width(), g.Height());
                g.DrawPicture(Init::TrackingPicture, Init::FrameOrgX, Init::FrameOrgY, w, hgt, 0, 0,
                              Init::FrameSizeX, Init::FrameSizeY);
                canvas->update();
            }
            // Which picture frame n is, the frame source alone decides; its time is
            // FrameNumberTime's, as everywhere.
            FrameViewShared::ShowFrameLabels(*this, m_state.CurrFrameNr);

            if (Init::TrackMode == 2) {
                m_state.SelW = Init::SelRightX - Init::SelLeftX;
                m_state.SelH = Init::SelBotY - Init::SelTopY;
            } else {
                m_state.SelW = Init::RightX - Init::LeftX;
                m_state.SelH = Init::BotY - Init::TopY;
            }
            if (!m_state.SelectedPicture.isNull()) {
                if (Init::TrackMode == 2)
                    SelectArea(Init::SelLeftX, Init::SelTopY, Init::SelRightX, Init::SelBotY);
                else
                    SelectArea(Init::LeftX, Init::TopY, Init::RightX, Init::BotY);
            }
        }
    }
    UpdateInfoBar();
}

QImage TrackingWindow::fetchFrame()
{
    m_framePartial = false;
    const int32_t n = m_state.CurrFrameNr;
    MovieReader* movie = FrameSource::movie();
    // A frame of a run that is not going to be shown is made only where its searches
    // read. The frame shown at the end of the run, and one the canvas on the screen is
    // about to show, are made whole.
    const bool whole = !m_deferPaint || !movie || m_wholeFrameWanted || (canvasOnScreen() && Keys::yieldDue());
    std::optional<std::vector<QRect>> regions;
    if (!whole)
        regions = RunRegions::OfFrame(m_state, QSize(movie->width(), movie->height()));
    if (!regions) {
        if (m_deferPaint)
            ++m_runFrames.whole;
        return FrameSource::PictureOfFrame(n, Init::newFPS, Init::TotalNrFrames);
    }
    // The reader writes into the picture kept for it; nothing else may still hold it, or
    // the first write would copy a whole frame. (The run's working picture of an
    // unzoomed frame is that frame itself.)
    if (m_state.FramePicture.cacheKey() == Init::TrackingPicture.cacheKey())
        m_state.FramePicture = QImage();
    Init::TrackingPicture = QImage();
    if (!FrameSource::RegionsOfFrame(*movie, n, Init::newFPS, Init::TotalNrFrames, *regions, m_regionPicture)) {
        // Missing: shown black, as a whole frame is.
        ++m_runFrames.whole;
        return QImage();
    }
    ++m_runFrames.regions;
    m_framePartial = true;
    return m_regionPicture;
}

void TrackingWindow::TakeFrameWhole()
{
    if (!m_framePartial)
        return;
    m_framePartial = false;
    // The searches have read what they need; whatever shows the frame now reads all of it.
    if (Init::MovieAvailable)
        Init::TrackingPicture = FrameViewShared::ShownPicture(
            FrameSource::PictureOfFrame(m_state.CurrFrameNr, Init::newFPS, Init::TotalNrFrames));
    m_framePictureMade = false;
}

namespace {
const QString kDamaged = QStringLiteral(" (damaged)");
const QString kMissing = QStringLiteral(" (missing)");
} // namespace

void TrackingWindow::ShowFrameState()
{
    auto* line = get<QLabel>(QStringLiteral("MessageText"));
    if (!line)
        return;
    QString text = line->text();
    for (const QString& note : {kDamaged, kMissing})
        if (text.endsWith(note))
            text.chop(note.size());
    if (m_frameDamaged)
        text += kDamaged;
    else if (m_frameMissing)
        text += kMissing;
    setCaption(QStringLiteral("MessageText"), text);
}

void TrackingWindow::UpdateAndRefreshFrame()
{
    {
        const QScopedValueRollback<bool> later(m_repaintFollows, true);
        UpdateFrame();
    }
    TrackingCanvasRefresh();
}

const QImage* TrackingWindow::runFramePicture()
{
    if (!m_runFrame)
        return nullptr;
    if (!m_framePictureMade) {
        // The frame as the canvas would show it, made once per frame (at zoom 1 without an
        // origin, the frame itself).
        const Canvas* canvas = trackingCanvas();
        const int w = Int(Init::FrameSizeX * Init::Zoom);
        const int hgt = Int(Init::FrameSizeY * Init::Zoom);
        FrameView::FrameOnCanvasInto(m_state.FramePicture, Init::TrackingPicture,
                                     canvas ? canvas->image().width() : std::max(w, 1),
                                     canvas ? canvas->image().height() : std::max(hgt, 1), Init::FrameSizeX,
                                     Init::FrameSizeY, Init::Zoom, Init::FrameOrgX, Init::FrameOrgY);
        m_framePictureMade = true;
    }
    return &m_state.FramePicture;
}

void TrackingWindow::ReDrawTrackingCanvas()
{
    if (Canvas* canvas = trackingCanvas())
        canvas->setCanvasSize(Int(Init::FrameSizeX * Init::Zoom), Int(Init::FrameSizeY * Init::Zoom));
}

void TrackingWindow::UpdateInfoBar()
{
    setCaption(QStringLiteral("MovieFileNameLabel"), Init::MovieFileName);
    // The data file as last saved or read; its caption until there is one.
    setCaption(QStringLiteral("TrackedFileNameLabel"),
               Init::TrackedFileName.isEmpty() ? QStringLiteral("FileName:") : Init::TrackedFileName);
    FrameViewShared::ShowMovieInfo(*this);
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
