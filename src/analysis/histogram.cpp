#include "analysis/histogram.h"

#include "platform/numbers.h"
#include "state/init.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Histogram {

namespace {
// A selection can be at most the zoomed canvas; anything larger comes from a corrupt
// number and would only ask the system for gigabytes. 32767 is QImage's own side limit.
constexpr double kMaxSide = 32767.0;
constexpr double kMaxPixels = 64.0 * 1024 * 1024;
} // namespace

Selection SelectionOf(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Selection s;
    s.w = Int(std::abs(double(x2) - double(x1)) + 1.0);
    s.h = Int(std::abs(double(y2) - double(y1)) + 1.0);
    const double zoom = Init::Zoom;
    s.sx = Int((x1 - Init::FrameOrgX) / zoom);
    s.sy = Int((y1 - Init::FrameOrgY) / zoom);
    s.sw = Int(s.w / zoom);
    s.sh = Int(s.h / zoom);
    return s;
}

bool SelectArea(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double w = std::abs(double(x2) - double(x1)) + 1.0;
    const double h = std::abs(double(y2) - double(y1)) + 1.0;
    const Selection sel = SelectionOf(x1, y1, x2, y2);
    st.SelW = sel.w;
    st.SelH = sel.h;
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        st.SelectedPicture = QImage();
        return false;
    }
    // The copy is renewed with every frame of a run: its pixels are reused while nothing
    // else holds them, rather than a new picture allocated each time.
    QImage& pic = st.SelectedPicture;
    if (pic.width() != st.SelW || pic.height() != st.SelH || pic.format() != QImage::Format_RGB32 || !pic.isDetached())
        pic = QImage(st.SelW, st.SelH, QImage::Format_RGB32);
    if (pic.isNull()) {
        st.SelectedPicture = QImage();
        return false;
    }
    pic.fill(qRgb(255, 255, 255));
    Graphics g(&pic);
    g.DrawPicture(Init::TrackingPicture, 0, 0, st.SelW, st.SelH, sel.sx, sel.sy, sel.sw, sel.sh);
    return true;
}

void SwitchCoordinates()
{
    if (Init::RightX < Init::LeftX)
        std::swap(Init::LeftX, Init::RightX);
    if (Init::BotY < Init::TopY)
        std::swap(Init::TopY, Init::BotY);
}

void SwitchSelCoordinates()
{
    if (Init::SelRightX < Init::SelLeftX)
        std::swap(Init::SelLeftX, Init::SelRightX);
    if (Init::SelBotY < Init::SelTopY)
        std::swap(Init::SelTopY, Init::SelBotY);
}

bool ChooseRegion(TrackingState& st, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2)
{
    if (Init::TrackMode == 1 && Init::DotType == 1) {
        // S + 1 pixels a side, one more than the dot search square.
        const int32_t s = Init::SearchSizeDot;
        const int32_t r = Int(s / 2.0);
        Init::LeftX = st.Cx - r;
        Init::TopY = st.Cy - r;
        Init::RightX = Init::LeftX + s;
        Init::BotY = Init::TopY + s;
    } else if (Init::TrackMode == 1 && Init::DotType == 2) {
        const PointClass first = st.FirstClick ? *st.FirstClick : PointClass{};
        const PointClass last = st.LastClick ? *st.LastClick : PointClass{};
        Init::LeftX = first.x;
        Init::TopY = first.y;
        Init::RightX = last.x;
        Init::BotY = last.y;
        SwitchCoordinates();
    } else if (Init::TrackMode == 2 && Init::BorderType == 1) {
        SwitchSelCoordinates();
        Init::HistoMode = 1;
        *x1 = Init::SelLeftX;
        *y1 = Init::SelTopY;
        *x2 = Init::SelRightX;
        *y2 = Init::SelBotY;
        return true;
    } else {
        return false;
    }
    *x1 = Init::LeftX;
    *y1 = Init::TopY;
    *x2 = Init::RightX;
    *y2 = Init::BotY;
    return true;
}

void CalcHistoGram(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int canvasHeight)
{
    if (st.SelectedPicture.isNull())
        return;
    for (int b = 1; b <= 100; ++b)
        Init::HistoBuf.set(b, 0);
    if (Init::HistoMode == 1) {
        const QImage& pic = st.SelectedPicture;
        const int64_t xs = int64_t(x2) - x1, ys = int64_t(y2) - y1;
        // Column and row 0 are not counted. Beyond the picture (only for a rectangle
        // bigger than the one copied) the pixels read black, like every other read; they
        // are counted, not visited.
        double black = 0;
        if (xs > 0 && ys > 0) {
            const int64_t xIn = std::min<int64_t>(xs, pic.width() - 1);
            const int64_t yIn = std::min<int64_t>(ys, pic.height() - 1);
            black = double(xs) * double(ys) - double(std::max<int64_t>(xIn, 0)) * double(std::max<int64_t>(yIn, 0));
            // Counting does not depend on the order: the rows are read as stored.
            const bool rows32 = pic.format() == QImage::Format_RGB32 || pic.format() == QImage::Format_ARGB32;
            for (int y = 1; y <= yIn; ++y) {
                const QRgb* row = rows32 ? reinterpret_cast<const QRgb*>(pic.constScanLine(y)) : nullptr;
                for (int x = 1; x <= xIn; ++x) {
                    const int grey = GreyLevel(row ? row[x] : pic.pixel(x, y));
                    if (grey == 0) {
                        ++black;
                        continue;
                    }
                    int32_t* bin = Init::HistoBuf.at(grey);
                    if (bin && *bin < std::numeric_limits<int32_t>::max())
                        ++*bin;
                }
            }
        }
        // Bin 0 is never cleared, so it only grows: keep it from wrapping over.
        Init::HistoBuf.set(0, Int(std::min(double(Init::HistoBuf(0)) + black, 2147483647.0)));
    }
    CalcMaxHistoVal(st, canvasHeight);
}

void CalcMaxHistoVal(TrackingState& st, int canvasHeight)
{
    st.MaxHistoVal = 0;
    for (int b = 1; b <= 100; ++b)
        if (Init::HistoBuf(b) > st.MaxHistoVal)
            st.MaxHistoVal = Init::HistoBuf(b);
    // The fitting divides by the scale and doubles it: it needs a positive, finite one.
    if (!(Init::Histoscale > 0.0) || !std::isfinite(Init::Histoscale))
        Init::Histoscale = 1.0;
    if (canvasHeight < 1)
        return;
    while (canvasHeight < st.MaxHistoVal / Init::Histoscale)
        Init::Histoscale *= 2.0;
}

void DrawHistogram(TrackingState& st, Graphics& h)
{
    if (st.SelectedPicture.isNull() || !h.isValid())
        return;
    const int W = h.Width(), H = h.Height();
    h.ForeColor = RGB(255, 0, 0);
    h.FillRect(0, 0, W, H);
    h.ForeColor = RGB(0, 0, 0);
    h.PenWidth = 2;
    h.PenHeight = 2;
    const double scale = Init::Histoscale > 0.0 ? Init::Histoscale : 1.0;
    for (int b = 1; b <= 100; ++b)
        h.DrawLine(2 * b, H - 5, 2 * b, Int(H - (5.0 + Init::HistoBuf(b) / scale)));
    if (st.ThresholdScan == 0)
        st.ThresholdScan = 50;
    const int32_t t = st.ThresholdScan;
    h.ForeColor = RGB(255, 255, 255);
    h.DrawLine(Int(2.0 * t), H - 5, Int(2.0 * t), 25);
    h.DrawString(Str(t / 100.0), Int(2.0 * t - 3), 23);
    h.DrawString(QStringLiteral("dark (0.0)"), 5, 10);
    h.DrawString(QStringLiteral("light (1.0)"), W - 60, 10);
}

int32_t ThresholdAt(int x)
{
    return Int(x / 2.0);
}

} // namespace Histogram
