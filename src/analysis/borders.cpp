#include "analysis/borders.h"

#include "platform/numbers.h"
#include "state/init.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Borders {

int GreyAt(const QImage& img, int x, int y)
{
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return 0;
    if (img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32)
        return GreyLevel(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]);
    return GreyLevel(img.pixel(x, y));
}

double ColumnStep(int32_t width, int32_t steps)
{
    const double q = double(width) / double(steps == 0 ? 1 : steps);
    return q >= 1.0 ? q : 1.0;
}

int32_t ScanPixels()
{
    return std::max<int32_t>(Init::NrScanPixels, 1);
}

int32_t ScanColumns(TrackingState& st, int32_t firstRow, int32_t lastRow, int32_t component,
                    int32_t direction, bool store)
{
    const int T0 = st.ThresholdScan;
    if (!st.S.isValid())
        return -1;
    const QImage& img = *st.S.image();
    const bool rows32 = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32;
    const uchar* bits = img.constBits();
    const int64_t W = img.width(), H = img.height(), stride = img.bytesPerLine();
    // GreyAt, with the picture's rows taken once.
    auto greyAt = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return 0;
        return rows32 ? GreyLevel(reinterpret_cast<const QRgb*>(bits + y * stride)[x])
                      : GreyLevel(img.pixel(int(x), int(y)));
    };
    const int offset = direction == 1 ? 1 : direction == 2 ? -1 : 0;
    const int64_t N = ScanPixels();
    const int32_t frame = st.CurrFrameNr;
    // A step below one column (or not a number, from a file) would never leave the column.
    const double step = st.BorderStepSize >= 1.0 ? st.BorderStepSize : 1.0;
    int32_t n = 0;

    for (int64_t x = 1; x <= int64_t(st.SelW) - 2 * N; x = Int(double(x) + step)) {
        if (store && n >= kMaxPoint)
            break;  // the table holds no further point
        bool found = false;
        for (int64_t y = firstRow; y <= int64_t(lastRow) - N && !found; ++y) {
            const int64_t r = direction == 2 ? y : direction == 1 ? int64_t(lastRow) - (y - firstRow) - 2 : 0;
            int64_t cur = 0, prev = 0;
            // The grey levels are summed as integers: each brightness x 100 is truncated
            // as it is added, which equals the integer grey level of the pixel.
            for (int64_t i = 0; i < N; ++i) {
                cur += greyAt(x + i, r);
                prev += greyAt(x + i, r + offset);
            }
            cur /= N;
            prev /= N;
            const bool crossing = st.LightToDark ? (cur < T0 && prev >= T0) : (cur > T0 && prev <= T0);
            if (!crossing)
                continue;
            found = true;
            if (store) {
                ++n;
                Init::BorderBuf.set(n, frame, component, Int(double(r) + Init::SelTopY));
                Init::BorderBuf.set(n, frame, 0, Int(double(x) + Init::SelLeftX));
            }
        }
        // A column without a crossing keeps its number in every frame, the start frame
        // too, so point n is the same column throughout a run.
        if (!found && store) {
            ++n;
            Init::BorderBuf.set(n, frame, 0, Int(double(x) + Init::SelLeftX));
            Init::BorderBuf.set(n, frame, component, Int(double(Init::SelTopY) - 5));
        }
    }
    return n;
}

void ScanStraightFrame(TrackingState& st, bool setAvailable,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)>& columnScan)
{
    st.S.setTarget(&st.SelectedPicture);
    st.BorderStepSize = ColumnStep(st.SelW, Init::NrBorderSteps);
    if (!st.S.isValid())
        return;
    switch (Init::ScanBorderType) {
    case 1:
        if (setAvailable)
            Init::BorderDataAvailable = true;
        columnScan(2, st.SelH, 1, st.UpOrDown);
        break;
    case 2: {
        const int32_t h = Int(st.SelH / 2.0);
        // Both halves scan away from the middle (1) or towards it (2).
        const int32_t a = st.UpOrDown == 1 ? 1 : st.UpOrDown == 2 ? 2 : 0;
        const int32_t b = st.UpOrDown == 1 ? 2 : st.UpOrDown == 2 ? 1 : 0;
        columnScan(2, h, 1, a);
        columnScan(h, st.SelH, 2, b);
        if (setAvailable)
            Init::BorderDataAvailable = true;
        break;
    }
    default:
        break;
    }
}

void CleanBuffers(const TrackingState& st)
{
    const int32_t H = Int(double(Init::BotY) - Init::TopY);
    int32_t v = 0;
    switch (Init::ScanBorderType) {
    case 1:
        v = st.LightToDark ? H : 0;
        break;
    case 2:
        v = st.LightToDark ? 0 : H;
        break;
    case 3:
        // Components 1 and 2 of a curved border are the points themselves (y of side A,
        // x of side B): a prefill would wreck the tracked curve.
        return;
    default:
        break;
    }
    const int32_t lastFrame = std::min(Init::NrTrackedFrames, Init::BorderBuf.upper(2));
    const int32_t lastPoint = std::min(Init::NrBorderSteps, kMaxPoint);
    for (int32_t f = 0; f <= lastFrame; ++f) {
        for (int32_t n = 0; n <= lastPoint; ++n) {
            Init::BorderBuf.set(n, f, 1, v);
            Init::BorderBuf.set(n, f, 2, v);
        }
    }
}

QString LightToDarkCaption(bool lightToDark)
{
    return lightToDark ? QStringLiteral("scan light -> dark") : QStringLiteral("scan dark -> light");
}

QString UpOrDownCaption(int32_t scanBorderType, int32_t upOrDown)
{
    switch (scanBorderType) {
    case 1:
        return upOrDown == 1 ? QStringLiteral("scan down -> up") : QStringLiteral("scan up -> down");
    case 2:
    case 3:
        return upOrDown == 1 ? QStringLiteral("scan in -> out") : QStringLiteral("scan out -> in");
    default:
        return QString();
    }
}

void PlotScanBorder(const TrackingState& st, Graphics& g)
{
    const int32_t L = Init::SelLeftX, top = Init::SelTopY;
    const int32_t W = Int(double(Init::SelRightX) - L), H = Int(double(Init::SelBotY) - top);
    // The overlay's own step: the scans keep theirs, so a repaint between the two halves
    // of a scan cannot move the lower half's columns.
    const double columnStep = ColumnStep(W, Init::NrBorderSteps);
    g.ForeColor = Init::BorderMarkerColor;
    g.PenWidth = Init::TrackingBorderThickness;
    const int d = Init::TrackingBorderThickness;
    const int32_t N = ScanPixels();
    const int32_t steps = std::min(Init::NrBorderSteps, kMaxPoint);
    // Ovals beyond the right edge of the surface do not show; a huge pixel count from the
    // dialog must not turn into millions of invisible ovals.
    auto row = [&](int32_t x, int32_t y) {
        for (int32_t i = 0; i < N && int64_t(x) + i < g.Width(); ++i)
            g.FillOval(x + i, y, d, d);
    };

    if (st.Selecting) {
        const int type = Init::ScanBorderType;
        for (int32_t n = 1; n <= steps && (type == 1 || type == 2); ++n) {
            for (int32_t i = 1; i <= N; ++i) {
                const int32_t x = Int((n - 1) * columnStep + L + (i - 1));
                if (x >= g.Width())
                    break;
                if (type == 1) {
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
        // (x component, y component) of the points of one number, in drawing order.
        struct Pair { int x, y; };
        std::vector<Pair> pairs;
        switch (Init::ScanBorderType) {
        case 1:
            pairs = {{0, 1}};
            break;
        case 2:
            pairs = {{0, 1}, {0, 2}};
            break;
        case 3:
            pairs = {{0, 1}, {2, 3}};
            break;
        default:
            break;
        }
        const int32_t f = st.CurrFrameNr;
        for (int32_t n = 1; n <= steps && !pairs.empty(); ++n) {
            for (const Pair& c : pairs) {
                const int32_t x = Init::BorderBuf(n, f, c.x);
                const int32_t y = Init::BorderBuf(n, f, c.y);
                g.ForeColor = y == -1 ? RGB(0, 0, 255) : Init::BorderMarkerColor;
                row(x, y);
            }
        }
    }
    g.PenWidth = 1;
    g.ForeColor = RGB(0, 0, 0);
}

void PlotSelectedArea(const TrackingState& st, Graphics& g)
{
    const int32_t L = Init::SelLeftX, R = Init::SelRightX, top = Init::SelTopY;
    const int32_t W = Int(double(R) - L), H = Int(double(Init::SelBotY) - top);
    g.ForeColor = RGB(0, 0, 0);
    g.DrawRect(L, top, W, H);
    g.ForeColor = RGB(180, 180, 180);
    g.DrawRect(L - 1, top - 1, W + 2, H + 2);
    g.PenWidth = 2;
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
    const int s = direction == QLatin1String("Down") ? -4 : 4;
    const int32_t L = Init::SelLeftX, R = Init::SelRightX;
    g.ForeColor = RGB(0, 0, 0);
    g.DrawLine(L - 4, y + s, L, y - s);
    g.DrawLine(L + 4, y + s, L, y - s);
    g.DrawLine(R - 4, y + s, R, y - s);
    g.DrawLine(R + 4, y + s, R, y - s);
    g.ForeColor = RGB(255, 255, 255);
    g.DrawLine(L - 5, y + s, L - 1, y - s);
    g.DrawLine(L + 3, y + s, L - 1, y - s);
    g.DrawLine(R - 5, y + s, R - 1, y - s);
    g.DrawLine(R + 3, y + s, R - 1, y - s);
}

} // namespace Borders
