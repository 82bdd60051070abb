/*
 * Turns the store's selection and mode settings into a grey histogram: ChooseRegion picks and
 * orders the rectangle for the current track mode, CalcHistoGram counts the selection picture into
 * Init::HistoBuf and fits the scale, and DrawHistogram paints the bins. SelectArea and
 * SelectionRegion forward to Histogram with the store's view unless a run passes its own. Bins
 * 1..100 are replaced on each count while bin 0 accumulates across calls.
 */
#include "run/histogram_store.h"

#include "platform/numbers.h"
#include "state/init.h"
#include "run/store_view.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace HistogramStore {

bool SelectArea(TrackingState& st, const QImage& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return SelectArea(st, frame, StoreView(), x1, y1, x2, y2);
}

bool SelectArea(TrackingState& st, const QImage& frame, const FrameView::View& view, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2)
{
    return Histogram::SelectArea(st, frame, view, x1, y1, x2, y2);
}

QRect SelectionRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return SelectionRegion(StoreView(), x1, y1, x2, y2);
}

QRect SelectionRegion(const FrameView::View& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return Histogram::SelectionRegion(Histogram::SelectionOf(view, x1, y1, x2, y2));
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
        // r is half the size rounded by Int; s = 10 gives r = 5, so the box runs from Cx - 5 to Cx
        // + 5, 11 pixels a side.
        const int32_t r = Int(s / 2.0);
        Init::LeftX = st.Cx - r;
        Init::TopY = st.Cy - r;
        Init::RightX = Init::LeftX + s;
        Init::BotY = Init::TopY + s;
    } else if (Init::TrackMode == 1 && Init::DotType == 2) {
        // A missing click becomes a default-constructed point, and SwitchCoordinates orders the
        // corners whichever way they were clicked.
        const PointClass first = st.FirstClick ? *st.FirstClick : PointClass{};
        const PointClass last = st.LastClick ? *st.LastClick : PointClass{};
        Init::LeftX = first.x;
        Init::TopY = first.y;
        Init::RightX = last.x;
        Init::BotY = last.y;
        SwitchCoordinates();
    } else if (Init::TrackMode == 2 && Init::BorderType == 1) {
        // Border mode takes the border selection as it stands and forces HistoMode 1 so
        // CalcHistoGram counts it; LeftX..BotY are left untouched.
        SwitchSelCoordinates();
        Init::HistoMode = 1;
        *x1 = Init::SelLeftX;
        *y1 = Init::SelTopY;
        *x2 = Init::SelRightX;
        *y2 = Init::SelBotY;
        return true;
    } else {
        // Other modes have no region, and the outputs are left unwritten.
        return false;
    }
    *x1 = Init::LeftX;
    *y1 = Init::TopY;
    *x2 = Init::RightX;
    *y2 = Init::BotY;
    return true;
}

void CalcHistoGram(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int canvasHeight)
{
    if (st.SelectedPicture.isNull())
        return;
    // Zeroed before the mode check, so in any mode other than 1 bins 1..100 stay at zero.
    for (int b = 1; b <= 100; ++b)
        Init::HistoBuf.set(b, 0);
    if (Init::HistoMode == 1) {
        const Histogram::Bins bins = Histogram::CountGreys(st.SelectedPicture, x1, y1, x2, y2);
        // Counts are 64-bit; each bin is clamped to INT32_MAX before it is stored.
        constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
        for (int b = 1; b <= 100; ++b)
            Init::HistoBuf.set(b, int32_t(std::min(bins[size_t(b)], kMax)));
        // Bin 0 is never cleared, so it only grows: keep it from wrapping over.
        Init::HistoBuf.set(0, Int(std::min(double(Init::HistoBuf(0)) + double(bins[0]), 2147483647.0)));
    }
    CalcMaxHistoVal(st, canvasHeight);
}

void CalcMaxHistoVal(TrackingState& st, int canvasHeight)
{
    st.MaxHistoVal = 0;
    // Bin 0 is left out of the maximum, so its growing total never sets the scale.
    for (int b = 1; b <= 100; ++b)
        if (Init::HistoBuf(b) > st.MaxHistoVal)
            st.MaxHistoVal = Init::HistoBuf(b);
    Init::Histoscale = Histogram::FitScale(Init::Histoscale, st.MaxHistoVal, canvasHeight);
}

void DrawHistogram(TrackingState& st, Graphics& h)
{
    if (st.SelectedPicture.isNull() || !h.isValid())
        return;
    // 0 counts as unset; the default 50 is written back into st and stays there.
    if (st.ThresholdScan == 0)
        st.ThresholdScan = 50;
    // Copied into a 101-entry array, bin 0 included, for Histogram::DrawHistogram.
    std::array<int32_t, 101> bins{};
    for (int b = 0; b <= 100; ++b)
        bins[size_t(b)] = Init::HistoBuf(b);
    Histogram::DrawHistogram(h, bins, Init::Histoscale, st.ThresholdScan);
}

} // namespace HistogramStore
