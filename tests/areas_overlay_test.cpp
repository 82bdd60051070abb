// The area overlay, the highlight, the hit test and the deletion, on the shared tables and
// a plain picture.
#include "analysis/areas.h"
#include "platform/graphics.h"
#include "state/init.h"
#include "run/areas_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);

class AreaOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::RefCorrPict.clearAll();
        Init::CorrW.clearAll();
        Init::CorrH.clearAll();
        Init::DotList.clearAll();
        Init::NrDotpairs = 0;
        Init::TotalNrCorrAreas = 0;
        Init::PlotDotNumber = false;  // numbers are text: keep the pixel checks to the shapes
        img = QImage(200, 160, QImage::Format_RGB32);
        img.fill(kWhite);
        g.setTarget(&img);
    }

    void addArea(int f, int x, int y, int w, int h)
    {
        const int n = ++Init::TotalNrCorrAreas;
        Init::BufDotX.set(n, f, x);
        Init::BufDotY.set(n, f, y);
        Init::CorrW.set(n, w);
        Init::CorrH.set(n, h);
        *Init::RefCorrArea(n) = Area{x, x + w, y, y + h};
        QImage pic(w, h, QImage::Format_RGB32);
        pic.fill(qRgb(n, n, n));
        Init::RefCorrPict.set(n, pic);
    }

    int count(QRgb c) const
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == c;
        return n;
    }

    TrackingState s;
    QImage img;
    Graphics g;
};

// Pixels of a rectangle outline of pen p drawn at (x, y, w, h).
int outlinePixels(int w, int h, int p)
{
    return w * h - (w - 2 * p) * (h - 2 * p);
}

} // namespace

TEST_F(AreaOverlay, DrawsEachPositionedAreaOfTheFrameShown)
{
    s.CurrFrameNr = 4;
    addArea(4, 20, 30, 16, 12);
    addArea(4, 0, 50, 10, 10);     // corner x 0: no position, not drawn
    addArea(5, 100, 100, 10, 10);  // another frame
    AreasStore::PlotCorrAreas(s, g);
    EXPECT_EQ(count(kRed), outlinePixels(16, 12, 2));
    EXPECT_EQ(img.pixel(20, 30), kRed);
    EXPECT_EQ(img.pixel(21, 31), kRed);
    EXPECT_EQ(img.pixel(35, 41), kRed);
    EXPECT_EQ(img.pixel(22, 32), kWhite);
    EXPECT_EQ(img.pixel(36, 30), kWhite);
    EXPECT_EQ(g.PenWidth, 2);
}

TEST_F(AreaOverlay, PairLinesJoinCentresOfAreasInUseOnly)
{
    s.CurrFrameNr = 1;
    Init::DotMarkerColor = RGB(0, 0, 255);
    addArea(1, 20, 20, 10, 10);   // centre (25, 25)
    addArea(1, 120, 20, 11, 10);  // centre (125.5 -> 125, 25)
    Init::NrDotpairs = 3;
    Init::DotList.set(1, 1, 1);
    Init::DotList.set(1, 2, 2);
    Init::DotList.set(2, 1, 2);
    Init::DotList.set(2, 2, 7);   // a dot number: no such area
    Init::DotList.set(3, 1, 0);
    Init::DotList.set(3, 2, 1);
    AreasStore::PlotCorrAreas(s, g);
    const QRgb blue = qRgb(0, 0, 255);
    // The line is drawn with the overlay's pen, 2 x 2, along y = 25 from x = 25 to 125.
    for (int x = 31; x < 120; ++x) {
        EXPECT_EQ(img.pixel(x, 25), blue) << x;
        EXPECT_EQ(img.pixel(x, 26), blue) << x;
        EXPECT_EQ(img.pixel(x, 27), kWhite) << x;
    }
    EXPECT_EQ(count(blue), outlinePixels(10, 10, 2) + outlinePixels(11, 10, 2) + 2 * 3 + 2 * 90 + 2 * 5)
        << "rectangles, the line between them and its parts inside them";
}

TEST_F(AreaOverlay, PairOfAreaWithoutPositionStillGetsItsLine)
{
    s.CurrFrameNr = 1;
    addArea(1, 40, 40, 20, 20);  // centre (50, 50)
    addArea(1, 0, 0, 9, 11);     // both 0: centre (4.5 -> 4, 5.5 -> 5)
    Init::NrDotpairs = 1;
    Init::DotList.set(1, 1, 1);
    Init::DotList.set(1, 2, 2);
    AreasStore::PlotCorrAreas(s, g);
    EXPECT_EQ(img.pixel(4, 5), kRed);
    EXPECT_EQ(img.pixel(50, 50), kRed);
}

TEST_F(AreaOverlay, HighlightsOnlyTheSelectedAreaWithAWidePen)
{
    s.CurrFrameNr = 2;
    addArea(2, 20, 20, 30, 30);
    addArea(2, 80, 20, 30, 30);
    s.SelArea = 2;
    AreasStore::PlotSelectedCorrAreas(s, g);
    EXPECT_EQ(count(kRed), outlinePixels(30, 30, 5));
    EXPECT_EQ(img.pixel(84, 24), kRed);
    EXPECT_EQ(img.pixel(85, 25), kWhite);
    EXPECT_EQ(img.pixel(20, 20), kWhite);
    for (int sel : {0, 3, -1}) {
        img.fill(kWhite);
        s.SelArea = sel;
        AreasStore::PlotSelectedCorrAreas(s, g);
        EXPECT_EQ(count(kRed), 0) << sel;
    }
}

TEST_F(AreaOverlay, HitTestIsStrictAndFindsEveryAreaUnderThePoint)
{
    addArea(3, 20, 20, 40, 30);  // inside: 21..59, 21..49
    addArea(3, 50, 40, 30, 30);  // overlaps the first around (55, 45)
    addArea(3, 0, 100, 20, 20);  // corner x 0 still has its rectangle for the hit test
    struct Case { int x, y; std::vector<int32_t> hits; };
    const Case cases[] = {
        {21, 21, {1}}, {20, 30, {}}, {60, 30, {}}, {59, 39, {1}}, {40, 50, {}},
        {55, 45, {1, 2}}, {79, 69, {2}}, {80, 69, {}}, {5, 110, {3}}, {0, 110, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AreasStore::AreasAt(3, c.x, c.y), c.hits) << c.x << "," << c.y;
    EXPECT_TRUE(AreasStore::AreasAt(4, 55, 45).empty()) << "another frame's positions";
}

TEST_F(AreaOverlay, DeletionRenumbersTheFrameShownOnly)
{
    const int f = 40;
    addArea(f, 10, 10, 20, 20);
    addArea(f, 50, 10, 22, 24);
    addArea(f, 90, 10, 26, 28);
    for (int n = 1; n <= 3; ++n) {
        Init::BufDotX.set(n, 39, 100 + n);
        Init::BufDotX.set(n, 41, 200 + n);
    }
    const QImage third = Init::RefCorrPict(3);
    s.CurrArea = 3;

    AreasStore::RemoveArea(s, 2, f);

    EXPECT_EQ(Init::TotalNrCorrAreas, 2);
    EXPECT_EQ(s.CurrArea, 2);
    EXPECT_EQ(Init::BufDotX(1, f), 10);
    EXPECT_EQ(Init::BufDotX(2, f), 90);
    EXPECT_EQ(Init::BufDotY(2, f), 10);
    EXPECT_EQ(Init::CorrW(2), 26);
    EXPECT_EQ(Init::CorrH(2), 28);
    EXPECT_EQ(Init::RefCorrArea(2)->x1, 90);
    EXPECT_EQ(Init::RefCorrArea(2)->x2, 116);
    EXPECT_NE(Init::RefCorrArea(2), Init::RefCorrArea(3)) << "the rectangles stay distinct objects";
    EXPECT_EQ(Init::RefCorrPict(2), third);
    // Other frames keep the old numbers; the old highest entry stays above the count.
    EXPECT_EQ(Init::BufDotX(2, 39), 102);
    EXPECT_EQ(Init::BufDotX(2, 41), 202);
    EXPECT_EQ(Init::BufDotX(3, f), 90);

    // Deleting the last one and numbers outside the areas in use.
    AreasStore::RemoveArea(s, 2, f);
    EXPECT_EQ(Init::TotalNrCorrAreas, 1);
    AreasStore::RemoveArea(s, 2, f);
    AreasStore::RemoveArea(s, 0, f);
    EXPECT_EQ(Init::TotalNrCorrAreas, 1);
    AreasStore::RemoveArea(s, 1, f);
    EXPECT_EQ(Init::TotalNrCorrAreas, 0);
    EXPECT_EQ(s.CurrArea, 0);
}
