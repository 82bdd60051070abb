// The tracking window's frame view: fetching and drawing the frame, the canvas size, the
// scale bar and the information bar. The zoom, flip and shift controls and the counters
// are FrameViewControls'.
#include "tracking/trackingwindow.h"

#include "analysis/frame_view.h"
#include "platform/framesource.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "state/init.h"
#include "tracking/tracking_overlay.h"
#include "run/marker_store.h"
#include "run/run_regions.h"
#include "run/run_store.h"

#include <QLabel>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

MovieReader* TrackingWindow::shownMovie() const
{
    return Init::MovieAvailable ? FrameSource::movie() : nullptr;
}

QSize TrackingWindow::workingCanvasSize() const
{
    if (const Canvas* canvas = trackingCanvas())
        return canvas->image().size();
    return QSize(std::max(Int(Init::FrameSizeX * Init::Zoom), 1), std::max(Int(Init::FrameSizeY * Init::Zoom), 1));
}

void TrackingWindow::UpdateFrame()
{
    if (Init::MovieAvailable) {
        if (Init::TrackingPicture.isNull()) {
            // No frame picture yet: the movie is still moved to the frame, where the
            // tracking window's command takes its first picture from.
            if (MovieReader* movie = FrameSource::movie())
                FrameSource::PositionAtFrame(*movie, m_state.CurrFrameNr, Init::newFPS, Init::TotalNrFrames);
        } else {
            fetchFrame();
            ShowFetchedFrame();
        }
    }
    UpdateInfoBar();
}

void TrackingWindow::ShowFetchedFrame()
{
    ShowFrameState();
    Canvas* canvas = trackingCanvas();
    // The analyses read the canvas right after this call, so it takes the zoomed frame
    // size now rather than at its next paint.
    if (canvas)
        ReDrawTrackingCanvas();
    const int w = Int(Init::FrameSizeX * Init::Zoom);
    const int hgt = Int(Init::FrameSizeY * Init::Zoom);
    // A repaint that follows draws the frame over whatever is drawn here.
    if (canvas && !m_repaintFollows) {
        PlotTarget target(canvas);
        Graphics& g = *target;
        if (Init::FrameOrgX != 0 || Init::FrameOrgY != 0 || w < g.Width() || hgt < g.Height())
            g.ClearRect(0, 0, g.Width(), g.Height());
        g.DrawPicture(Init::TrackingPicture, Init::FrameOrgX, Init::FrameOrgY, w, hgt, 0, 0, Init::FrameSizeX,
                      Init::FrameSizeY);
        canvas->update();
    }
    // Which picture frame n is, the frame source alone decides; its time is
    // FrameNumberTime's, as everywhere.
    FrameViewShared::ShowFrameLabels(*this, m_state.CurrFrameNr);
    if (m_run.selectionRenewed())
        ShowSelectionCopy();
}

void TrackingWindow::showRunPicture()
{
    Init::TrackingPicture = m_run.picture();
    m_shownKey = Init::TrackingPicture.cacheKey();
}

void TrackingWindow::fetchFrame()
{
    // Outside a run every frame is shown, so it is taken whole.
    m_run.fetch(FrameSource::movie(), m_state.CurrFrameNr, true, RunStore::KindsOfMode());
    showRunPicture();
}

void TrackingWindow::TakeFrameWhole()
{
    if (!m_run.partial())
        return;
    // The searches have read what they need; whatever shows the frame now reads all of it.
    m_run.takeWhole(shownMovie());
    showRunPicture();
}

void TrackingWindow::EnsureOwnFrame()
{
    // A window never shown has no picture to show yet.
    if (Init::TrackingPicture.isNull())
        return;
    MovieReader* movie = shownMovie();
    if (!movie) {
        if (m_run.frameNr() == m_state.CurrFrameNr && m_run.movie() == nullptr
            && Init::TrackingPicture.cacheKey() == m_shownKey)
            return;
        m_run.adopt(Init::TrackingPicture, m_state.CurrFrameNr);
        m_shownKey = Init::TrackingPicture.cacheKey();
        return;
    }
    if (m_run.holds(movie, m_state.CurrFrameNr) && Init::TrackingPicture.cacheKey() == m_shownKey)
        return;
    m_run.fetch(movie, m_state.CurrFrameNr, true, RunStore::KindsOfMode());
    showRunPicture();
    ShowFrameState();
    FrameViewShared::ShowFrameLabels(*this, m_state.CurrFrameNr);
}

const QImage& TrackingWindow::framePicture()
{
    EnsureOwnFrame();
    return m_run.picture();
}

namespace {
const QString kDamaged = QStringLiteral(" (damaged)");
const QString kMissing = QStringLiteral(" (missing)");
} // namespace

void TrackingWindow::ShowFrameState()
{
    ShowFrameState(m_run.damaged(), m_run.missing());
}

void TrackingWindow::ShowFrameState(bool damaged, bool missing)
{
    auto* line = get<QLabel>(QStringLiteral("MessageText"));
    if (!line)
        return;
    QString text = line->text();
    for (const QString& note : {kDamaged, kMissing})
        if (text.endsWith(note))
            text.chop(note.size());
    if (damaged)
        text += kDamaged;
    else if (missing)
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

void TrackingWindow::ReDrawTrackingCanvas()
{
    if (Canvas* canvas = trackingCanvas())
        canvas->setCanvasSize(Int(Init::FrameSizeX * Init::Zoom), Int(Init::FrameSizeY * Init::Zoom));
}

void TrackingWindow::UpdateInfoBar()
{
    setNameCaption(get<QLabel>(QStringLiteral("MovieFileNameLabel")), Init::MovieFileName);
    // The data file as last saved or read; its caption until there is one.
    setNameCaption(get<QLabel>(QStringLiteral("TrackedFileNameLabel")),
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
    TrackingOverlay::DrawCalibScale(*target);
    if (target.isCanvas())
        trackingCanvas()->update();
}
