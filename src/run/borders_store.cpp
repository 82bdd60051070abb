/*
 * Links the straight-border scans of analysis/borders to the shared store. Each overload without a
 * `taken` argument forwards to the one with it, passing RunSteps::OfStore(), so a run's settings
 * and the store's current ones go through the same code. Column scans write their points to
 * Init::BorderBuf and their sub-pixel values through Refined::SetBorder. CleanBuffers prefills the
 * table for a new selection. The Plot functions draw the selection, start marks, arrows and found
 * points into a Graphics.
 */
#include "run/borders_store.h"

#include "analysis/bezier.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "state/refined.h"
#include "run/items_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace BordersStore {

int32_t ScanPixels()
{
    return Borders::ScanPixels(Init::NrScanPixels);
}

int32_t ScanColumns(TrackingState& st, int32_t firstRow, int32_t lastRow, int32_t component, int32_t direction,
                    bool store)
{
    return ScanColumns(st, firstRow, lastRow, component, direction, store, RunSteps::OfStore().border);
}

int32_t ScanColumns(TrackingState& st, int32_t firstRow, int32_t lastRow, int32_t component, int32_t direction,
                    bool store, const RunSteps::Border& taken)
{
    const Borders::Placement place{taken.selLeft, taken.selTop, taken.scanPixels};
    const Borders::ColumnPoints found = Borders::ScanColumns(st, place, firstRow, lastRow, direction);
    // An unscanned pass returns -1 before `store` is checked, so even a non-storing call reports
    // it.
    if (!found.scanned)
        return -1;
    if (!store)
        return 0;
    const int32_t frame = st.CurrFrameNr;
    // Points are numbered from 1 in the scan's order, and point 0 is not written. `found.refined`
    // is read by the same index as `found.points`.
    int32_t n = 0;
    for (size_t i = 0; i < found.points.size(); ++i) {
        const Borders::ColumnPoint& p = found.points[i];
        ++n;
        Init::BorderBuf.set(n, frame, component, p.y);
        Init::BorderBuf.set(n, frame, 0, p.x);
        const Borders::RefinedPoint& sub = found.refined[i];
        // Refined sides count from zero, so component 1 goes to side 0. A sub-pixel y that is not
        // finite is stored with contrast 0 next to the whole-pixel y.
        Refined::SetBorder(n, frame, component - 1, sub.y, std::isfinite(sub.y) ? sub.contrast : 0.0, p.y);
    }
    return n;
}

void ScanStraightFrame(TrackingState& st, bool setAvailable,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)>& columnScan)
{
    ScanStraightFrame(st, setAvailable, columnScan, RunSteps::OfStore().border);
}

void ScanStraightFrame(TrackingState& st, bool setAvailable,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)>& columnScan,
                       const RunSteps::Border& taken)
{
    // The data are marked available only when the scan reports success and the caller asked for
    // it.
    if (Borders::ScanStraightFrame(st, taken.scanType, taken.steps, columnScan) && setAvailable)
        Init::BorderDataAvailable = true;
}

QRect ScanRegion(const RunSteps::Steps& taken)
{
    const RunSteps::Border& b = taken.border;
    return Borders::ScanRegion(taken.view, b.selLeft, b.selTop, b.selRight, b.selBot);
}

void CleanBuffers(const TrackingState& st)
{
    // The height comes from the store's box (TopY/BotY), subtracted in double before Int.
    const int32_t H = Int(double(Init::BotY) - Init::TopY);
    const std::optional<int32_t> v = Borders::PrefillValue(Init::ScanBorderType, st.LightToDark, H);
    if (!v)
        return;
    // A new selection: no refined point stands for it.
    Refined::ForgetBorders();
    // The upper index of the table's frame dimension keeps the writes inside it. For example,
    // NrTrackedFrames 5000 with upper 3000 fills frames 0..3000.
    const int32_t lastFrame = std::min(Init::NrTrackedFrames, Init::BorderBuf.upper(2));
    const int32_t lastPoint = std::min(Init::NrBorderSteps, Borders::kMaxPoint);
    for (int32_t f = 0; f <= lastFrame; ++f) {
        for (int32_t n = 0; n <= lastPoint; ++n) {
            Init::BorderBuf.set(n, f, 1, *v);
            Init::BorderBuf.set(n, f, 2, *v);
        }
    }
}

void PlotScanBorder(const TrackingState& st, Graphics& g)
{
    const int32_t L = Init::SelLeftX, top = Init::SelTopY;
    const int32_t W = Int(double(Init::SelRightX) - L), H = Int(double(Init::SelBotY) - top);
    // The overlay's own step: the scans keep theirs, so a repaint between the two halves
    // of a scan cannot move the lower half's columns.
    const double columnStep = Borders::ColumnStep(W, Init::NrBorderSteps);
    g.ForeColor = Init::BorderMarkerColor;
    g.PenWidth = Init::TrackingBorderThickness;
    const int d = Init::TrackingBorderThickness;
    const int32_t N = ScanPixels();
    const int32_t steps = std::min(Init::NrBorderSteps, Borders::kMaxPoint);
    if (st.Selecting) {
        const int type = Init::ScanBorderType;
        // The type test in the loop condition makes any type other than 1 or 2 draw no marks.
        for (int32_t n = 1; n <= steps && (type == 1 || type == 2); ++n) {
            for (int32_t i = 1; i <= N; ++i) {
                // Column n starts (n-1)*columnStep right of the left edge, and its i-th mark is
                // i-1 pixels further. For example, step 10.5, L 100, n 3 and i 2 give 100+21+1 =
                // 122.
                const int32_t x = Int((n - 1) * columnStep + L + (i - 1));
                // Later marks of the same column lie further right, so the rest of the column is
                // skipped.
                if (x >= g.Width())
                    break;
                if (type == 1) {
                    // With UpOrDown 1 the mark sits 5 pixels above the bottom edge, otherwise on
                    // the top edge.
                    g.FillOval(x, st.UpOrDown == 1 ? top + H - 5 : top, d, d);
                } else if (st.UpOrDown == 1) {
                    g.FillOval(x, top + Int(H / 2.0 + 5.0), d, d);
                    g.FillOval(x, top + Int(H / 2.0 - 5.0), d, d);
                } else {
                    g.FillOval(x, top, d, d);
                    g.FillOval(x, top + H - 5, d, d);
                }
            }
        }
    } else {
        // PlotPointsOf resets the pen itself, so this path returns early.
        PlotPointsOf(g, st.CurrFrameNr, N);
        return;
    }
    g.PenWidth = 1;
    g.ForeColor = RGB(0, 0, 0);
}

void PlotPointsOf(Graphics& g, int32_t frame, int32_t marks)
{
    g.ForeColor = Init::BorderMarkerColor;
    g.PenWidth = g.PenHeight = Init::TrackingBorderThickness;
    const int d = Init::TrackingBorderThickness;
    const std::vector<Borders::PointColumns> pairs = Borders::PointColumnsOf(Init::ScanBorderType);
    const int32_t steps = std::min(Init::NrBorderSteps, Borders::kMaxPoint);
    const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Borders);
    // A straight scan's miss is told by the selection's top where the scan had it.
    const int32_t selTop = onCanvas.selectionTopInData();
    // With no column pairs for the border type, no point is drawn.
    for (int32_t n = 1; n <= steps && !pairs.empty(); ++n) {
        for (const Borders::PointColumns& c : pairs) {
            const int32_t y = Init::BorderBuf(n, frame, c.y);
            // A curved scan's miss has no place on the frame: drawn at y -1 its points
            // would line the top like a border found there.
            if (y == Bezier::kNotFoundY)
                continue;
            g.ForeColor = Borders::PointNotFound(y, selTop) ? RGB(0, 0, 255) : Init::BorderMarkerColor;
            // The stored data coordinates are mapped to the canvas as the view stands now.
            const QPoint p = onCanvas.point(Init::BorderBuf(n, frame, c.x), y);
            // Ovals beyond the right edge of the surface do not show; a huge pixel count
            // from the dialog must not turn into millions of invisible ovals.
            for (int32_t i = 0; i < marks && int64_t(p.x()) + i < g.Width(); ++i)
                g.FillOval(p.x() + i, p.y(), d, d);
        }
    }
    g.PenWidth = g.PenHeight = 1;
    g.ForeColor = RGB(0, 0, 0);
}

void PlotSelectedArea(const TrackingState& st, Graphics& g)
{
    const int32_t L = Init::SelLeftX, R = Init::SelRightX, top = Init::SelTopY;
    const int32_t W = Int(double(R) - L), H = Int(double(Init::SelBotY) - top);
    g.ForeColor = RGB(0, 0, 0);
    g.DrawRect(L, top, W, H);
    g.ForeColor = RGB(180, 180, 180);
    // A grey outline lies one pixel outside the black rectangle.
    g.DrawRect(L - 1, top - 1, W + 2, H + 2);
    g.PenWidth = 2;
    // Pen width 2 stays set even when no arrows are drawn.
    if (!Init::PlotBorderArrows)
        return;
    const QString up = QStringLiteral("Up"), down = QStringLiteral("Down");
    switch (Init::ScanBorderType) {
    case 1:
        PlotArrowWings(g, st.UpOrDown == 1 ? up : down, Int(top + H / 2.0));
        break;
    case 2: {
        const int32_t m = Int(top + H / 2.0);
        g.ForeColor = RGB(180, 180, 180);
        g.DrawLine(L, m, R, m);
        g.ForeColor = RGB(0, 0, 0);
        g.DrawLine(L, m + 2, R, m + 2);
        g.ForeColor = RGB(180, 180, 180);
        // The upper quarter's arrows point in st.UpOrDown's direction and the lower quarter's the
        // opposite way, one per half of the selection.
        const int32_t q1 = Int(top + H / 4.0), q3 = Int(top + (H / 4.0) * 3.0);
        PlotArrowWings(g, st.UpOrDown == 1 ? up : down, q1);
        PlotArrowWings(g, st.UpOrDown == 1 ? down : up, q3);
        break;
    }
    default:
        break;
    }
}

void PlotArrowWings(Graphics& g, const QString& direction, int32_t y)
{
    // With s = 4 each wing runs from y+4 to its tip at y-4, so it points up. "Down" flips the tip
    // below. Any other string draws up.
    const int s = direction == QLatin1String("Down") ? -4 : 4;
    const int32_t L = Init::SelLeftX, R = Init::SelRightX;
    g.ForeColor = RGB(0, 0, 0);
    g.DrawLine(L - 4, y + s, L, y - s);
    g.DrawLine(L + 4, y + s, L, y - s);
    g.DrawLine(R - 4, y + s, R, y - s);
    g.DrawLine(R + 4, y + s, R, y - s);
    // A white copy one pixel to the left of each black wing.
    g.ForeColor = RGB(255, 255, 255);
    g.DrawLine(L - 5, y + s, L - 1, y - s);
    g.DrawLine(L + 3, y + s, L - 1, y - s);
    g.DrawLine(R - 5, y + s, R - 1, y - s);
    g.DrawLine(R + 3, y + s, R - 1, y - s);
}

} // namespace BordersStore
