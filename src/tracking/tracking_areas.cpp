// Areas and the light marker on the tracking window: the window side of analysis/areas
// and analysis/marker (drawing targets, thumbnails and labels beside the canvas, beeps and
// redraws).
#include "tracking/trackingwindow.h"

#include "analysis/areas.h"
#include "analysis/marker.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "state/init.h"
#include "run/areas_store.h"
#include "run/marker_store.h"
#include "run/store_view.h"

#include <QLabel>
#include <QPalette>

#include <algorithm>

namespace {

// Moves a control to a point given in window coordinates, whatever it lies on.
void placeAt(TrackingWindow& w, QWidget* control, int left, int top)
{
    if (!control)
        return;
    const QPoint p(left, top);
    QWidget* parent = control->parentWidget();
    control->move(parent ? parent->mapFrom(w.content(), p) : p);
}

void showLabel(TrackingWindow& w, QWidget* control, int left, int top, const QString& text)
{
    auto* label = qobject_cast<QLabel*>(control);
    if (!label)
        return;
    placeAt(w, label, left, top);
    label->setText(text);
    label->setVisible(true);
}

void setTextColor(QWidget* control, Color c)
{
    if (!control)
        return;
    QPalette pal = control->palette();
    pal.setColor(QPalette::WindowText, c.qcolor());
    control->setPalette(pal);
}

// A thumbnail shows its picture as its backdrop, from its top-left corner.
void setBackdrop(Canvas* thumb, const QImage& picture)
{
    if (!thumb)
        return;
    thumb->image().fill(qRgb(255, 255, 255));
    thumb->graphics().DrawPicture(picture, 0, 0);
    thumb->update();
}

// Right edge of the frame canvas in window coordinates, where the thumbnail columns start.
int canvasRight(TrackingWindow& w)
{
    Canvas* canvas = w.trackingCanvas();
    return canvas ? w.windowPos(canvas).x() + canvas->width() : 0;
}

int thumbnailTop(int32_t area)
{
    return (area - 1) * 100 + 150;
}

// An area's label once its search is done: red while it ran, black now.
void showAreaSearched(TrackingWindow& w, int32_t i)
{
    QWidget* label = w.control(QStringLiteral("StaticCorrA"), i);
    setTextColor(label, RGB(0, 0, 0));
    showLabel(w, label, canvasRight(w) + 20, thumbnailTop(i), QStringLiteral("Area ") + Str(i));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Thumbnails of a run on the worker

void TrackingWindow::areasOnWorker(TrackingRun::StepHooks& hooks, const TrackingRun::Kinds& kinds)
{
    m_runThumbs.clear();
    m_runThumbFrame = 0;
    m_runThumbnails = Init::ShowSelectedPicture
        && std::find(kinds.begin(), kinds.end(), DataFiles::Kind::Area) != kinds.end();
    if (!m_runThumbnails)
        return;
    // What each thumbnail shows before the run, read from its widget now: the run's thread
    // touches none.
    m_runThumbs.resize(size_t(Init::kLastCorrArea) + 1);
    for (int32_t i = 1; i <= Init::kLastCorrArea; ++i) {
        m_runThumbs[size_t(i)].area = i;
        if (const Canvas* current = get<Canvas>(QStringLiteral("CorrCanvasCurr"), i))
            m_runThumbs[size_t(i)].now = current->image().copy();
    }
    hooks.areaStarts = [this](int32_t i) {
        if (i < 1 || size_t(i) >= m_runThumbs.size())
            return;
        RunAreaThumbnail& t = m_runThumbs[size_t(i)];
        t.before = t.now;
        t.searched = true;
        t.tracked = false;
    };
    hooks.areaDone = [this](int32_t i, bool tracked) {
        if (i < 1 || size_t(i) >= m_runThumbs.size())
            return;
        RunAreaThumbnail& t = m_runThumbs[size_t(i)];
        t.tracked = tracked;
        // A copy: the next search makes its picture in the same one.
        if (tracked)
            t.now = Init::TestCorrPict.copy();
    };
}

void TrackingWindow::areasFrameStarts()
{
    if (!m_runThumbnails)
        return;
    m_runThumbFrame = m_state.CurrFrameNr;
    for (RunAreaThumbnail& t : m_runThumbs)
        t.searched = false;
}

void TrackingWindow::handOverAreas(RunHandOver& h) const
{
    if (!m_runThumbnails)
        return;
    for (const RunAreaThumbnail& t : m_runThumbs)
        if (t.searched)
            h.areas.push_back(t);
}

void TrackingWindow::showHandedAreas(const RunHandOver& h)
{
    // Each thumbnail as the searches of that frame left it: the current one showed the
    // picture before when the search started, which then moved to the previous one.
    for (const RunAreaThumbnail& t : h.areas) {
        auto* current = get<Canvas>(QStringLiteral("CorrCanvasCurr"), t.area);
        setBackdrop(current, t.before);
        showAreaSearching(t.area, h.frame);
        if (t.tracked)
            setBackdrop(current, t.now);
        showAreaSearched(*this, t.area);
    }
}

void TrackingWindow::showAreasOfRun()
{
    if (!m_runThumbnails)
        return;
    // Those of the frame the run ended on, shown or not: showing them again changes nothing.
    RunHandOver h;
    h.frame = m_runThumbFrame;
    handOverAreas(h);
    showHandedAreas(h);
    m_runThumbnails = false;
    m_runThumbs.clear();
}

// ---------------------------------------------------------------------------------------
// Overlay, thumbnails, deletion

void TrackingWindow::PlotCorrAreas()
{
    PlotTarget target(trackingCanvas());
    if (!target.isValid())
        return;
    AreasStore::PlotCorrAreas(m_state, *target);
    if (target.isCanvas())
        trackingCanvas()->update();
}

void TrackingWindow::PlotSelectedCorrAreas()
{
    PlotTarget target(trackingCanvas());
    if (!target.isValid())
        return;
    AreasStore::PlotSelectedCorrAreas(m_state, *target);
    if (target.isCanvas())
        trackingCanvas()->update();
}

void TrackingWindow::showAreaSearching(int32_t i, int32_t frame)
{
    if (i < 1 || i > Init::kLastCorrArea)
        return;
    const int right = canvasRight(*this);
    const int top = thumbnailTop(i);

    QWidget* label = control(QStringLiteral("StaticCorrA"), i);
    setTextColor(label, RGB(255, 0, 0));
    showLabel(*this, label, right + 20, top, QStringLiteral("Area ") + Str(i));
    showLabel(*this, control(QStringLiteral("StaticCorrFrCurr")), right + 240, 120, QStringLiteral("Fr=") + Str(frame));
    auto* current = get<Canvas>(QStringLiteral("CorrCanvasCurr"), i);
    placeAt(*this, current, right + 240, top);

    if (Init::StartTrackNr < frame) {
        showLabel(*this, control(QStringLiteral("StaticCorrFrPrev")), right + 160, 120,
                  QStringLiteral("Fr=") + Str(frame - 1));
        auto* previous = get<Canvas>(QStringLiteral("CorrCanvasPrev"), i);
        placeAt(*this, previous, right + 160, top);
        // The current thumbnail still shows the frame before: the search replaces it later.
        if (Init::ShowSelectedPicture && current && previous)
            setBackdrop(previous, current->image());
    }
}

void TrackingWindow::DeleteArea()
{
    const std::vector<int32_t> hits = m_run.removeArea(QPoint(m_state.Cx, m_state.Cy));
    for (size_t i = 0; i < hits.size(); ++i)
        services().Beep();
    if (!hits.empty())
        setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::TotalNrCorrAreas));
    UpdateFrame();
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------
// Light marker

void TrackingWindow::PlotLedArea()
{
    PlotTarget target(trackingCanvas());
    if (!target.isValid())
        return;
    Marker::PlotLedArea(*target, Init::LedArea ? *Init::LedArea : Area{});
    if (target.isCanvas())
        trackingCanvas()->update();
}
