// The selection copy and the grey-level histogram with its threshold.
#include "analysis/histogram.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/histogram_store.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

QRgb grey(int g)
{
    const int v = (g * 255 + 99) / 100;
    return qRgb(v, v, v);
}

class HistogramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::HistoBuf.clearAll();
        Init::Histoscale = 1.0;
        Init::Zoom = 1.0;
        Init::FrameOrgX = 0;
        Init::FrameOrgY = 0;
        Init::TrackingPicture = QImage();
        st.FirstClick = std::make_shared<PointClass>();
        st.LastClick = std::make_shared<PointClass>();
        canvas = QImage(230, 79, QImage::Format_RGB32);
        canvas.fill(Qt::white);
    }
    // The histogram canvas is 230 x 79.
    static constexpr int kHeight = 79;
    TrackingState st;
    QImage canvas;
};

// A frame whose pixel (x, y) is coloured by its coordinates, so a copy shows where each
// of its pixels came from.
QImage coordinateFrame(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x, y, 7));
    return img;
}

} // namespace

TEST_F(HistogramTest, SelectionCopiesTheCanvasRectangleThroughOriginAndZoom)
{
    Init::TrackingPicture = coordinateFrame(40, 30);
    Init::Zoom = 2.0;
    Init::FrameOrgX = 10;
    Init::FrameOrgY = 4;
    ASSERT_TRUE(HistogramStore::SelectArea(st, Init::TrackingPicture, 30, 20, 45, 33));
    EXPECT_EQ(st.SelW, 16);
    EXPECT_EQ(st.SelH, 14);
    ASSERT_EQ(st.SelectedPicture.size(), QSize(16, 14));
    // Canvas (30, 20) shows frame ((30 - 10) / 2, (20 - 4) / 2) = (10, 8); the copy is at
    // canvas scale, two pixels per frame pixel.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(st.SelectedPicture.pixel(x, y), qRgb(10 + x / 2, 8 + y / 2, 7)) << x << "," << y;

    // Corners given the other way round make the same size (the caller orders them).
    ASSERT_TRUE(HistogramStore::SelectArea(st, Init::TrackingPicture, 45, 33, 30, 20));
    EXPECT_EQ(st.SelW, 16);
    EXPECT_EQ(st.SelH, 14);

    // Off the frame the copy stays white.
    Init::Zoom = 1.0;
    Init::FrameOrgX = 0;
    Init::FrameOrgY = 0;
    ASSERT_TRUE(HistogramStore::SelectArea(st, Init::TrackingPicture, 35, 25, 44, 34));
    EXPECT_EQ(st.SelectedPicture.pixel(0, 0), qRgb(35, 25, 7));
    EXPECT_EQ(st.SelectedPicture.pixel(9, 9), qRgb(255, 255, 255));

    // The copy's pixels are reused from frame to frame: one of the same size wholly on the
    // frame, then again reaching off it, white there and not what the first one held.
    ASSERT_TRUE(HistogramStore::SelectArea(st, Init::TrackingPicture, 20, 10, 29, 19));
    EXPECT_EQ(st.SelectedPicture.pixel(9, 9), qRgb(29, 19, 7));
    ASSERT_TRUE(HistogramStore::SelectArea(st, Init::TrackingPicture, 35, 25, 44, 34));
    EXPECT_EQ(st.SelectedPicture.pixel(4, 4), qRgb(39, 29, 7));
    EXPECT_EQ(st.SelectedPicture.pixel(5, 4), qRgb(255, 255, 255));
    EXPECT_EQ(st.SelectedPicture.pixel(4, 5), qRgb(255, 255, 255));
    // A frame of another format (here with see-through pixels, which the copy skips) is
    // not taken to cover it.
    QImage seeThrough(40, 30, QImage::Format_ARGB32);
    seeThrough.fill(qRgba(1, 2, 3, 0));
    ASSERT_TRUE(HistogramStore::SelectArea(st, seeThrough, 20, 10, 29, 19));
    EXPECT_EQ(st.SelectedPicture.pixel(3, 3), qRgb(255, 255, 255));
}

TEST_F(HistogramTest, ASelectionTooLargeForAnyPictureLeavesItEmpty)
{
    Init::TrackingPicture = coordinateFrame(40, 30);
    ASSERT_TRUE(HistogramStore::SelectArea(st, Init::TrackingPicture, 0, 0, 10, 10));
    EXPECT_FALSE(HistogramStore::SelectArea(st, Init::TrackingPicture, -2000000000, 0, 2000000000, 10));
    EXPECT_TRUE(st.SelectedPicture.isNull());
    // Counting and drawing then do nothing.
    Init::HistoBuf.set(5, 42);
    HistogramStore::CalcHistoGram(st, -2000000000, 0, 2000000000, 10, kHeight);
    EXPECT_EQ(Init::HistoBuf(5), 42);
    Graphics h(&canvas);
    const QImage before = canvas;
    HistogramStore::DrawHistogram(st, h);
    EXPECT_EQ(canvas, before);
}

TEST_F(HistogramTest, UniformSelectionGivesOneBarFittedToTheCanvas)
{
    for (int g : {1, 37, 100}) {
        QImage frame(60, 60, QImage::Format_RGB32);
        frame.fill(grey(g));
        Init::TrackingPicture = frame;
        Init::HistoBuf.clearAll();
        Init::Histoscale = 1.0;
        ASSERT_TRUE(HistogramStore::SelectArea(st, Init::TrackingPicture, 0, 0, 20, 20));
        HistogramStore::CalcHistoGram(st, 0, 0, 20, 20, kHeight);
        // Column 0 and row 0 are not counted: 20 x 20.
        for (int b = 1; b <= 100; ++b)
            EXPECT_EQ(Init::HistoBuf(b), b == g ? 400 : 0) << g << " bin " << b;
        EXPECT_EQ(st.MaxHistoVal, 400);
        // 400 / 8 = 50 fits 79 pixels; 400 / 4 does not.
        EXPECT_DOUBLE_EQ(Init::Histoscale, 8.0);
    }

    // A selection one pixel wide counts nothing; the fitting never halves the scale.
    HistogramStore::SelectArea(st, Init::TrackingPicture, 5, 5, 5, 30);
    HistogramStore::CalcHistoGram(st, 5, 5, 5, 30, kHeight);
    for (int b = 1; b <= 100; ++b)
        EXPECT_EQ(Init::HistoBuf(b), 0);
    EXPECT_EQ(st.MaxHistoVal, 0);
    EXPECT_DOUBLE_EQ(Init::Histoscale, 8.0);
}

TEST_F(HistogramTest, BlackGoesToBinZeroWhichIsNeitherClearedNorDrawn)
{
    QImage frame(30, 30, QImage::Format_RGB32);
    frame.fill(qRgb(0, 0, 0));
    Init::TrackingPicture = frame;
    Init::HistoBuf.set(0, 2147483000);
    HistogramStore::SelectArea(st, Init::TrackingPicture, 0, 0, 29, 29);
    HistogramStore::CalcHistoGram(st, 0, 0, 29, 29, kHeight);
    // 29 x 29 more black pixels would wrap bin 0 over; it stops at the largest value.
    EXPECT_EQ(Init::HistoBuf(0), 2147483647);
    EXPECT_EQ(st.MaxHistoVal, 0);
}

TEST_F(HistogramTest, DrawingShowsBarsThresholdAndLabels)
{
    QImage frame(60, 60, QImage::Format_RGB32);
    frame.fill(grey(30));
    Init::TrackingPicture = frame;
    HistogramStore::SelectArea(st, Init::TrackingPicture, 0, 0, 20, 20);
    HistogramStore::CalcHistoGram(st, 0, 0, 20, 20, kHeight);
    Graphics h(&canvas);
    EXPECT_EQ(st.ThresholdScan, 0);
    HistogramStore::DrawHistogram(st, h);
    // A threshold of 0 becomes 50.
    EXPECT_EQ(st.ThresholdScan, 50);
    // Bar of bin 30 at x = 60, from y 74 up to 79 - (5 + 400 / 8) = 24.
    EXPECT_EQ(canvas.pixel(60, 74), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(60, 24), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(60, 22), qRgb(255, 0, 0));
    // Empty bins draw a stub at the base only.
    EXPECT_EQ(canvas.pixel(40, 74), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(40, 60), qRgb(255, 0, 0));
    // The white threshold line at x = 2 x 50, from the base up to y 25.
    EXPECT_EQ(canvas.pixel(100, 70), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(100, 30), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(150, 60), qRgb(255, 0, 0));

    // A click at x = 150 sets 75 and moves the line there.
    st.ThresholdScan = Histogram::ThresholdAt(150);
    EXPECT_EQ(st.ThresholdScan, 75);
    HistogramStore::DrawHistogram(st, h);
    EXPECT_EQ(canvas.pixel(150, 60), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(100, 60), qRgb(255, 0, 0));
    EXPECT_EQ(Histogram::ThresholdAt(1), 0);
    EXPECT_EQ(Histogram::ThresholdAt(229), 114);
}

TEST_F(HistogramTest, ScaleThatIsNotPositiveIsMendedBeforeFitting)
{
    Init::HistoBuf.set(10, 1000);
    Init::Histoscale = 0.0;
    HistogramStore::CalcMaxHistoVal(st, kHeight);
    EXPECT_DOUBLE_EQ(Init::Histoscale, 16.0);
    Init::Histoscale = -4.0;
    HistogramStore::CalcMaxHistoVal(st, kHeight);
    EXPECT_DOUBLE_EQ(Init::Histoscale, 16.0);
}

TEST_F(HistogramTest, RegionFollowsTheModeAndOrdersItsCorners)
{
    // Dots: S + 1 pixels a side around the pointer.
    Init::TrackMode = 1;
    Init::DotType = 1;
    Init::SearchSizeDot = 15;
    st.Cx = 50;
    st.Cy = 40;
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(HistogramStore::ChooseRegion(st, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1, 43);
    EXPECT_EQ(y1, 33);
    EXPECT_EQ(x2, 58);
    EXPECT_EQ(y2, 48);
    EXPECT_EQ(Init::LeftX, 43);
    EXPECT_EQ(Init::BotY, 48);

    // Areas: the last drag, put in order.
    Init::DotType = 2;
    *st.FirstClick = PointClass{90, 70, false};
    *st.LastClick = PointClass{20, 10, false};
    ASSERT_TRUE(HistogramStore::ChooseRegion(st, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1, 20);
    EXPECT_EQ(y1, 10);
    EXPECT_EQ(x2, 90);
    EXPECT_EQ(y2, 70);

    // Borders: the shared selection is ordered in place, for the scan that follows.
    Init::TrackMode = 2;
    Init::BorderType = 1;
    Init::HistoMode = 0;
    Init::SelLeftX = 300;
    Init::SelRightX = 100;
    Init::SelTopY = 50;
    Init::SelBotY = 80;
    ASSERT_TRUE(HistogramStore::ChooseRegion(st, &x1, &y1, &x2, &y2));
    EXPECT_EQ(Init::SelLeftX, 100);
    EXPECT_EQ(Init::SelRightX, 300);
    EXPECT_EQ(Init::SelTopY, 50);
    EXPECT_EQ(Init::SelBotY, 80);
    EXPECT_EQ(Init::HistoMode, 1);
    EXPECT_EQ(x1, 100);

    // Light marker and border types other than 1 have no histogram region.
    Init::BorderType = 2;
    EXPECT_FALSE(HistogramStore::ChooseRegion(st, &x1, &y1, &x2, &y2));
    Init::TrackMode = 3;
    EXPECT_FALSE(HistogramStore::ChooseRegion(st, &x1, &y1, &x2, &y2));
}
