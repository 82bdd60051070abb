// The gestures on the tracking canvas: press, drag and release in every tracking mode,
// the keys, the pointer read-outs, and the painting of the frame with its overlays.
#include "tracking/trackingwindow.h"

#include "analysis/areas.h"
#include "analysis/frame_view.h"
#include "platform/keys.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"
#include "run/areas_store.h"
#include "run/items_view.h"
#include "run/store_view.h"
#include "tracking/tracking_overlay.h"
#include "tracking/tracking_run.h"

#include <QCursor>

#include <algorithm>
#include <cmath>

namespace {

enum class Mode { Other, Dots, Areas, StraightBorder, CurvedBorder, Led, Marker };

Mode currentMode()
{
    switch (Init::TrackMode) {
    case 1:
        if (Init::DotType == 1)
            return Mode::Dots;
        if (Init::DotType == 2)
            return Mode::Areas;
        return Mode::Other;
    case 2:
        if (Init::BorderType != 1)
            return Mode::Other;
        if (Init::ScanBorderType == 1 || Init::ScanBorderType == 2)
            return Mode::StraightBorder;
        if (Init::ScanBorderType == 3)
            return Mode::CurvedBorder;
        return Mode::Other;
    case 3:
        return Mode::Led;
    case 4:
        return Mode::Marker;
    default:
        return Mode::Other;
    }
}

// Pixels per millimetre, or 0 when the scale is not usable for a division.
double pixelsPerMillimetre()
{
    if (!Init::Calibrated || !(Init::CalibPixels > 0) || !(Init::CalibMillimeters > 0.0))
        return 0.0;
    return Init::CalibPixels / Init::CalibMillimeters;
}

const QString kDelta = QString(QChar(0x0394));

// A widget placed at a point given in window coordinates, whatever it lies on.
void placeAt(TrackingWindow& w, QWidget* widget, QPoint windowPoint)
{
    QWidget* parent = widget->parentWidget();
    widget->move(parent ? parent->mapFrom(w.content(), windowPoint) : windowPoint);
}

// Release in area mode: a new correlation area from the drag FirstClick-LastClick, placed
// by the run's gesture on the frame the window names.
void registerNewArea(TrackingWindow& w)
{
    const QPoint from = w.state().FirstClick ? QPoint(w.state().FirstClick->x, w.state().FirstClick->y) : QPoint();
    const QPoint to = w.state().LastClick ? QPoint(w.state().LastClick->x, w.state().LastClick->y) : QPoint();
    w.EnsureOwnFrame();
    // The areas placed before join the new one in the view now.
    ItemsView::BringDataHere(ItemsView::Data::Dots);
    const TrackingRun::Placed placed = w.run().dragArea(from, to);
    if (placed == TrackingRun::Placed::Full) {
        services().Beep();
        services().MsgBox(QStringLiteral("Warning! Max nr of Areas = 5"));
        w.PlotCorrAreas();
        return;
    }
    if (placed != TrackingRun::Placed::Yes)
        return;
    const int32_t n = w.state().CurrArea;
    w.setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::TotalNrCorrAreas));

    Canvas* canvas = w.trackingCanvas();
    QWidget* thumb = w.control(QStringLiteral("CorrCanvasRef"), n);
    if (Init::ShowSelectedPicture && canvas) {
        const int left = w.windowPos(canvas).x() + canvas->width() + 80;
        if (QWidget* label = w.control(QStringLiteral("StaticCorrFrRef"))) {
            placeAt(w, label, QPoint(left, 120));
            label->setVisible(true);
            w.setCaption(QStringLiteral("StaticCorrFrRef"), QStringLiteral("Fr=0"));
        }
        if (thumb)
            placeAt(w, thumb, QPoint(left, (n - 1) * 100 + 150));
    }
    const QImage reference = Init::RefCorrPict(n);
    if (!reference.isNull()) {
        if (Init::ShowSelectedPicture) {
            if (auto* c = qobject_cast<Canvas*>(thumb)) {
                c->graphics().DrawPicture(reference, 0, 0);
                c->update();
            }
        }
        w.HandleHistogram();
    }
    w.PlotCorrAreas();
}

// Whether the current mode has anything a run could track.
bool somethingToTrack(const TrackingWindow& w)
{
    switch (currentMode()) {
    case Mode::Dots:
        return Init::NumberOfDots > 0;
    case Mode::Areas:
        return Init::TotalNrCorrAreas > 0;
    case Mode::StraightBorder:
        return Init::SelRightX > Init::SelLeftX && Init::SelBotY > Init::SelTopY;
    case Mode::CurvedBorder:
        return w.state().NrCoord >= 2;
    case Mode::Led:
        return Init::LedArea && (Init::LedArea->x1 != Init::LedArea->x2 || Init::LedArea->y1 != Init::LedArea->y2);
    default:
        return false;
    }
}

} // namespace

void TrackingWindow::UpdateGoButton()
{
    if (!somethingToTrack(*this))
        return;
    m_state.ReadyGo = true;
    if (QWidget* go = control(QStringLiteral("PushGo")))
        go->setEnabled(true);
}

// ---------------------------------------------------------------------------------------
// Press, drag, release

bool TrackingWindow::TrackingCanvas_MouseDown(int x, int y)
{
    m_state.Cx = x;
    m_state.Cy = y;
    m_pressMoved = false;
    m_curveEdited = false;
    Canvas* canvas = trackingCanvas();
    if (canvas)
        canvas->setCursor(m_state.ShiftFrame ? Qt::OpenHandCursor : Qt::ArrowCursor);
    if (m_state.ShiftFrame)
        return true;
    if (TrackingRun::busy())
        return true;

    const Mode mode = currentMode();
    if (mode == Mode::Dots)
        FindDot();
    if (mode == Mode::Areas || mode == Mode::StraightBorder) {
        // The first corner of a rectangle; a press alone makes none, so the last corner
        // starts on it rather than where an earlier drag ended.
        m_state.FirstClick = std::make_shared<PointClass>();
        m_state.FirstClick->x = m_state.Cx;
        m_state.FirstClick->y = m_state.Cy;
        m_state.LastClick = std::make_shared<PointClass>(*m_state.FirstClick);
    }
    if (Init::TrackMode == 2) {
        // A press changes no tracked data: a straight selection and its prefill come with
        // the drag that makes the new rectangle, a curve's data with the node edits.
        if (mode == Mode::StraightBorder)
            return true;
        m_state.Selecting = true;
        if (mode == Mode::CurvedBorder && m_state.CurrNode == 0 && m_state.InsertNewNode) {
            services().Beep();
            InsertNewNodeAt();
            m_curveEdited = true;
        }
    }
    if (mode == Mode::Led)
        m_run.startMarker(QPoint(m_state.Cx, m_state.Cy));
    if (mode == Mode::Marker) {
        m_state.PositionMark += 1;
        if (m_state.PositionMark > 3)
            m_state.PositionMark = 1;
        if (m_state.PositionMark == 2) {
            m_state.MarkX = m_state.Cx;
            m_state.MarkY = m_state.Cy;
        } else if (m_state.PositionMark == 3) {
            m_state.Mark2X = m_state.Cx;
            m_state.Mark2Y = m_state.Cy;
        }
    }
    UpdateGoButton();
    return true;
}

void TrackingWindow::TrackingCanvas_MouseDrag(int x, int y)
{
    Canvas* canvas = trackingCanvas();
    if (m_state.ShiftFrame) {
        if (canvas)
            canvas->setCursor(Qt::OpenHandCursor);
        // A run going on keeps the frame where it started.
        if (!TrackingRun::busy() && (x != m_state.previousX || y != m_state.previousY)) {
            ItemsView::Changing changing;
            Init::FrameOrgX = x - m_state.previousX;
            Init::FrameOrgY = y - m_state.previousY;
            UpdateAndRefreshFrame();
        }
        return;
    }
    if (TrackingRun::busy() || !canvas)
        return;
    Graphics& g = canvas->graphics();
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = 1;
    g.PenHeight = 1;

    switch (currentMode()) {
    case Mode::Areas: {
        if (!m_state.FirstClick)
            m_state.FirstClick = std::make_shared<PointClass>();
        if (!m_state.LastClick)
            m_state.LastClick = std::make_shared<PointClass>();
        if (x != m_state.LastClick->x || y != m_state.LastClick->y) {
            m_pressMoved = true;
            m_state.LastClick->x = x;
            m_state.LastClick->y = y;
            TrackingCanvasRefresh();
            // The rubber band, drawn the right way round whichever way the drag goes.
            const int left = std::min(m_state.FirstClick->x, m_state.LastClick->x);
            const int top = std::min(m_state.FirstClick->y, m_state.LastClick->y);
            g.ForeColor = RGB(0, 0, 0);
            g.PenWidth = 1;
            g.PenHeight = 1;
            g.DrawRect(left, top, std::abs(m_state.LastClick->x - m_state.FirstClick->x), std::abs(m_state.LastClick->y - m_state.FirstClick->y));
            canvas->update();
        }
        break;
    }
    case Mode::StraightBorder:
        if (!m_state.FirstClick || !m_state.LastClick)
            break;
        if (x != m_state.LastClick->x || y != m_state.LastClick->y) {
            m_pressMoved = true;
            m_state.LastClick->x = x;
            m_state.LastClick->y = y;
            TrackingRun::SpanSelection(m_state, QPoint(m_state.FirstClick->x, m_state.FirstClick->y), QPoint(x, y));
            setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: ") + Str(Init::NrBorderSteps));
            TrackingCanvasRefresh();
        }
        break;
    case Mode::CurvedBorder:
        if (m_state.CurrNode != 0) {
            m_curveEdited = true;
            m_run.dragHandle(QPoint(x, y));
            setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Handles: ") + Str(m_state.HandleNr));
            TrackingCanvasRefresh();
        }
        break;
    case Mode::Led: {
        // The box from the press to the pointer, placed as a set-up's marker box is.
        const Area box = Init::LedArea ? *Init::LedArea : Area{};
        if (x != box.x2 || y != box.y2) {
            m_run.boxMarker(QPoint(box.x1, box.y1), QPoint(x, y));
            TrackingCanvasRefresh();
        }
        break;
    }
    default:
        break;
    }

    m_state.ReadyGo = true;
    if (QWidget* go = control(QStringLiteral("PushGo")))
        go->setEnabled(true);
}

void TrackingWindow::TrackingCanvas_MouseUp(int, int)
{
    if (TrackingRun::busy())
        return;
    const Mode mode = currentMode();
    // A click without a drag makes no area.
    if (mode == Mode::Areas && !m_state.ShiftFrame && m_pressMoved)
        registerNewArea(*this);
    // A new straight selection, and only that, starts its border table afresh, with its
    // copy of the frame the window names.
    if (mode == Mode::StraightBorder && !m_state.ShiftFrame && m_pressMoved && m_state.FirstClick && m_state.LastClick) {
        EnsureOwnFrame();
        ItemsView::BringDataHere(ItemsView::Data::Borders);
        m_run.dragSelection(QPoint(m_state.FirstClick->x, m_state.FirstClick->y),
                            QPoint(m_state.LastClick->x, m_state.LastClick->y));
    }
    if (Init::TrackMode == 2) {
        HandleHistogram();
        if (Init::ScanBorderType == 3) {
            m_state.Draghandle = false;
            m_state.CurrNode = 0;
            if (m_curveEdited && !m_state.ShiftFrame)
                ItemsView::BringDataHere(ItemsView::Data::Borders);
            PlotBezierMain(m_curveEdited && !m_state.ShiftFrame);
        }
    }
    m_pressMoved = false;
    m_curveEdited = false;
    UpdateGoButton();
}

// ---------------------------------------------------------------------------------------
// Keys

bool TrackingWindow::Event_KeyDown(const QString&)
{
    // Deleting or adding while a run or replay loops would pull the data from under it.
    if (!TrackingRun::busy()) {
        const Mode mode = currentMode();
        if (Keys::AsyncKeyDown(2)) {
            if (mode == Mode::Dots)
                DeleteDot();
            else if (mode == Mode::Areas)
                DeleteArea();
            else if (Init::TrackMode == 2) {
                services().Beep();
                if (Init::ScanBorderType == 3)
                    DeleteNode();
            }
        }
        if (Keys::AsyncKeyDown(0)) {
            services().Beep();
            InsertNewNodeAt();
        }
        if (Keys::AsyncKeyDown(37)) {
            services().Beep();
            LockUnlockNode();
        }
        UpdateGoButton();
    }
    if (Canvas* canvas = trackingCanvas())
        canvas->setFocusPolicy(Qt::StrongFocus);
    return false;
}

// ---------------------------------------------------------------------------------------
// Hover

void TrackingWindow::TrackingCanvas_MouseMove(int x, int y)
{
    Canvas* canvas = trackingCanvas();
    if (!canvas)
        return;
    showPointerReadout(*canvas, x, y);
    m_state.previousX = Int(double(x) - Init::FrameOrgX);
    m_state.previousY = Int(double(y) - Init::FrameOrgY);
    // The read-out and the node marks are the canvas's: a pointer move never draws
    // anywhere else.
    Graphics* T = &canvas->graphics();

    // The scale is in frame pixels: canvas positions and distances are brought back
    // through the frame origin and the zoom before they become millimetres.
    const double p = pixelsPerMillimetre();
    if (p > 0)
        FrameViewShared::ShowMillimetres(*this, FrameView::CanvasToFrame(x, Init::FrameOrgX, Init::Zoom) / p,
                                         FrameView::CanvasToFrame(y, Init::FrameOrgY, Init::Zoom) / p);

    const Mode mode = currentMode();
    if (mode == Mode::Dots) {
        TrackingCanvasRefresh();
        HandleHistogram();
    }
    if (mode == Mode::Areas) {
        // The areas under the pointer where they are drawn, as a deletion takes them.
        const std::vector<int32_t> under = AreasStore::AreasAt(m_state.CurrFrameNr, x, y);
        for (int32_t i : under) {
            m_state.SelArea = i;
            PlotSelectedCorrAreas();
        }
        if (under.empty()) {
            m_state.SelArea = 0;
            PlotCorrAreas();
            TrackingCanvasRefresh();
        }
    }
    if (Init::TrackMode == 2 && Init::BorderType == 1) {
        TrackingCanvasRefresh();
        if (Init::ScanBorderType == 3 && !m_state.Draghandle) {
            m_state.CurrNode = 0;
            m_state.CurrOffsetX = 0;
            m_state.CurrOffsetY = 0;
            m_state.Cx = x;
            m_state.Cy = y;
            const int32_t nodes = std::min(m_state.NrCoord, m_state.Coord.upper(1));
            for (int32_t n = 1; n <= nodes; ++n) {
                for (int32_t k : {1, 3, 5}) {
                    const int32_t px = m_state.Coord(n, k), py = m_state.Coord(n, k + 1);
                    if (std::abs(int64_t(x) - px) < m_state.CoordTolerance && std::abs(int64_t(y) - py) < m_state.CoordTolerance) {
                        m_state.CurrNode = n;
                        m_state.CurrHandle = k;
                        T->ForeColor = RGB(255, 0, 0);
                        if (k == 1)
                            T->FillRect(px - 3, py - 3, 7, 7);
                        else
                            T->FillOval(px - 3, py - 3, 7, 7);
                        m_state.CurrOffsetX = Int(double(px) - x);
                        m_state.CurrOffsetY = Int(double(py) - y);
                    }
                }
            }
            if (canvas)
                canvas->update();
        }
    }
    if (mode == Mode::Led)
        TrackingCanvasRefresh();
    if (mode == Mode::Marker) {
        if (m_state.PositionMark == 2) {
            const double dx = double(x) - m_state.MarkX, dy = double(y) - m_state.MarkY;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (p > 0) {
                // Canvas pixels per millimetre: the marks and the pointer are canvas positions.
                const double mm = p * (Init::Zoom > 0 ? Init::Zoom : 1.0);
                setCaption(QStringLiteral("XScaledLabel"), QStringLiteral("(") + kDelta + QStringLiteral(" ") + Format(dx / mm, QStringLiteral("+#.#")) + QStringLiteral(" mm)"));
                setCaption(QStringLiteral("YScaledLabel"), QStringLiteral("(") + kDelta + QStringLiteral(" ") + Format(dy / mm, QStringLiteral("+#.#")) + QStringLiteral(" mm)"));
                setCaption(QStringLiteral("DistLabel"), QStringLiteral("(Dist: ") + Format(d / mm, QStringLiteral("#.#")) + QStringLiteral(" mm)"));
            } else {
                setCaption(QStringLiteral("XScaledLabel"), QStringLiteral("(") + kDelta + QStringLiteral(" ") + Format(dx, QStringLiteral("+#")) + QStringLiteral(" pxl)"));
                setCaption(QStringLiteral("YScaledLabel"), QStringLiteral("(") + kDelta + QStringLiteral(" ") + Format(dy, QStringLiteral("+#")) + QStringLiteral(" pxl)"));
                setCaption(QStringLiteral("DistLabel"), QStringLiteral("(Dist: ") + Format(d, QStringLiteral("#")) + QStringLiteral(" pxl)"));
            }
        }
        TrackingCanvasRefresh();
    }
}

void TrackingWindow::Event_MouseEnter()
{
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------
// Painting

void TrackingWindow::TrackingCanvas_Paint(Graphics& g)
{
    // A run on its worker owns the store: the canvas shows what the run handed over.
    if (m_onWorker) {
        if (!m_handedCanvas.isNull())
            g.DrawPicture(m_handedCanvas, 0, 0);
        return;
    }
    // The canvas shows the frame it names, whatever took the picture's place meanwhile.
    EnsureOwnFrame();
    if (m_run.partial() && canvasOnScreen())
        TakeFrameWhole();
    const int w = Int(Init::FrameSizeX * Init::Zoom);
    const int hgt = Int(Init::FrameSizeY * Init::Zoom);
    // Without a frame size the canvas keeps its layout size rather than collapsing.
    if (w > 0 && hgt > 0) {
        if (Canvas* canvas = trackingCanvas())
            canvas->setCanvasSize(w, hgt);
        ReDrawTrackingCanvas();
    }
    if (!Init::TrackingPicture.isNull())
        g.DrawPicture(Init::TrackingPicture, Init::FrameOrgX, Init::FrameOrgY, w, hgt, 0, 0, Init::FrameSizeX,
                      Init::FrameSizeY);

    // A repaint draws the curve's scan of the frame shown; only a run's scan of the frame
    // (ScanBorders) or an edit of the curve stores what it finds.
    TrackingOverlay::Draw(g, m_state, [this](Graphics& on) { PlotBezierMainOn(on); });
    UpdateInfoBar();
    if (Canvas* canvas = trackingCanvas())
        canvas->setFocusPolicy(Qt::StrongFocus);
}

void TrackingWindow::TrackingCanvasRefresh()
{
    Canvas* canvas = trackingCanvas();
    if (!canvas)
        return;
    // When the frame will cover every pixel of the canvas, erasing first changes nothing
    // that the painting does not draw over at once; skipping it saves a pass over a
    // frame-sized image on every frame of a run or replay.
    const QImage& frame = Init::TrackingPicture;
    const bool covered = Init::FrameOrgX == 0 && Init::FrameOrgY == 0 && !frame.isNull()
        && frame.format() == QImage::Format_RGB32 && Init::FrameSizeX > 0 && Init::FrameSizeY > 0
        && frame.width() >= Init::FrameSizeX && frame.height() >= Init::FrameSizeY
        && canvas->image().width() == Int(Init::FrameSizeX * Init::Zoom)
        && canvas->image().height() == Int(Init::FrameSizeY * Init::Zoom);
    canvas->Refresh(!covered);
}

void TrackingWindow::PlotMarkCursor(int32_t x, int32_t y, int32_t mode)
{
    Canvas* canvas = trackingCanvas();
    if (!canvas)
        return;
    TrackingOverlay::DrawMarkCursor(canvas->graphics(), m_state, x, y, mode);
}
