// The straight border scan on selection copies made in the test: where the columns
// fall, which row each polarity and direction finds, the start-frame rule, both halves
// of a two-border selection, and the prefill of the border table.
#include "analysis/borders.h"
#include "analysis/tracking_state.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/borders_store.h"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A grey value whose grey level (max * 100 / 255) is exactly `level`.
QRgb GreyOfLevel(int level)
{
    for (int m = 0; m <= 255; ++m)
        if (m * 100 / 255 == level)
            return qRgb(m, m, m);
    ADD_FAILURE() << "no grey for level " << level;
    return 0;
}

// A selection copy w x h whose row y has the grey level rowLevel(y) (column overrides
// by colLevel when it returns >= 0).
QImage MakeSelection(int w, int h, const std::function<int(int)>& rowLevel,
                     const std::function<int(int, int)>& colLevel = {})
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int level = rowLevel(y);
            if (colLevel && colLevel(x, y) >= 0)
                level = colLevel(x, y);
            img.setPixel(x, y, GreyOfLevel(level));
        }
    return img;
}

void ClearFrames(int last)
{
    for (int f = 0; f <= last; ++f)
        for (int n = 0; n <= Borders::kMaxPoint; ++n)
            for (int c = 0; c <= 3; ++c)
                Init::BorderBuf.set(n, f, c, 0);
}

class StraightScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        ClearFrames(4);
        Init::SelLeftX = 40;
        Init::SelTopY = 30;
        Init::StartTrackNr = 1;
        st.CurrFrameNr = 2;  // after the start frame unless a test says otherwise
        st.ThresholdScan = 50;
        st.LightToDark = true;
        st.UpOrDown = 2;
    }

    void UseSelection(const QImage& img)
    {
        st.SelectedPicture = img;
        st.SelW = img.width();
        st.SelH = img.height();
        st.S.setTarget(&st.SelectedPicture);
    }

    // Columns stored for the frame, as x relative to the selection.
    std::vector<int> StoredColumns(int count)
    {
        std::vector<int> xs;
        for (int n = 1; n <= count; ++n)
            xs.push_back(Init::BorderBuf(n, st.CurrFrameNr, 0) - Init::SelLeftX);
        return xs;
    }

    TrackingState st;
};

struct ColumnCase {
    int width;
    int steps;
    int scanPixels;
    std::vector<int> columns;
};

std::vector<int> Range(int first, int last, int every)
{
    std::vector<int> v;
    for (int x = first; x <= last; x += every)
        v.push_back(x);
    return v;
}

TEST_F(StraightScan, ColumnsFollowTheIntegerStepsOfTheSelectionWidth)
{
    const std::vector<ColumnCase> cases = {
        // 301 / 30 = 10.03: the fraction never carries over, x must stay <= 299.
        {301, 30, 1, Range(1, 291, 10)},
        // Step below one column: every column up to width - 2.
        {20, 40, 1, Range(1, 18, 1)},
        // A drag that ended left of its first corner: step 1.0 as well.
        {20, -5, 1, Range(1, 18, 1)},
        // Averaging 3 pixels keeps x <= width - 6.
        {100, 10, 3, Range(1, 91, 10)},
        // 0 steps and 0 pixels act as 1: one column over the whole width.
        {50, 0, 1, {1}},
        {50, 5, 0, Range(1, 41, 10)},
        // 100 / 7 = 14.29: 1, 15, 29, ...
        {100, 7, 1, {1, 15, 29, 43, 57, 71, 85}},
        // Narrower than 2N + 1: no column at all.
        {2, 30, 1, {}},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " steps " << c.steps << " N " << c.scanPixels);
        ClearFrames(2);
        Init::NrBorderSteps = c.steps;
        Init::NrScanPixels = c.scanPixels;
        UseSelection(MakeSelection(c.width, 40, [](int y) { return y < 20 ? 100 : 0; }));
        int calls = 0;
        BordersStore::ScanStraightFrame(st, false, [&](int32_t first, int32_t last, int32_t comp, int32_t dir) {
            ++calls;
            const int stored = BordersStore::ScanColumns(st, first, last, comp, dir, true);
            EXPECT_EQ(stored, int(c.columns.size()));
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(StoredColumns(int(c.columns.size())), c.columns);
        for (int n = 1; n <= int(c.columns.size()); ++n)
            EXPECT_EQ(Init::BorderBuf(n, st.CurrFrameNr, 1), 20 + Init::SelTopY) << "point " << n;
        EXPECT_EQ(Init::BorderBuf(int(c.columns.size()) + 1, st.CurrFrameNr, 0), 0);
    }
}

struct EdgeCase {
    bool lightToDark;
    int direction;
    int row;  // row found in the band picture
};

TEST_F(StraightScan, PolarityAndDirectionPickTheEdgeOfTheBand)
{
    // White rows 0..39, black 40..59, white 60..99.
    UseSelection(MakeSelection(30, 100, [](int y) { return y >= 40 && y < 60 ? 0 : 100; }));
    st.BorderStepSize = 10;
    const std::vector<EdgeCase> cases = {
        {true, 2, 40},   // downwards into the band
        {true, 1, 59},   // upwards into the band
        {false, 2, 60},  // downwards out of the band
        {false, 1, 39},  // upwards out of the band
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "lightToDark " << c.lightToDark << " direction " << c.direction);
        st.LightToDark = c.lightToDark;
        EXPECT_EQ(BordersStore::ScanColumns(st, 2, 100, 1, c.direction, true), 3);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(Init::BorderBuf(n, 2, 1), c.row + Init::SelTopY);
            EXPECT_EQ(Init::BorderBuf(n, 2, 0), 1 + 10 * (n - 1) + Init::SelLeftX);
        }
    }
}

TEST_F(StraightScan, CrossingsAreStrictOnTheSideTheyLeave)
{
    struct Case {
        bool lightToDark;
        int before, after;  // grey levels of two successive rows, scanning down
        bool crossing;
    };
    const std::vector<Case> cases = {
        {true, 50, 49, true}, {true, 51, 50, false}, {true, 50, 50, false},
        {false, 50, 51, true}, {false, 49, 50, false}, {false, 50, 50, false},
    };
    st.BorderStepSize = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lightToDark << " " << c.before << " -> " << c.after);
        ClearFrames(2);
        st.LightToDark = c.lightToDark;
        UseSelection(MakeSelection(5, 20, [&](int y) { return y < 10 ? c.before : c.after; }));
        BordersStore::ScanColumns(st, 2, 20, 1, 2, true);
        EXPECT_EQ(Init::BorderBuf(1, 2, 1), c.crossing ? 10 + Init::SelTopY : Init::SelTopY - 5);
    }
}

TEST_F(StraightScan, AveragingUsesTheIntegerMeanOfTheNeighbouringPixels)
{
    // Columns x..x+2 averaged: the edge row differs per pixel, so the mean crosses 50 only
    // where two of three pixels are dark.
    Init::NrScanPixels = 3;
    st.BorderStepSize = 100;
    UseSelection(MakeSelection(10, 60, [](int) { return 100; }, [](int x, int y) {
        const int edge = x == 1 ? 20 : x == 2 ? 30 : x == 3 ? 40 : 100;
        return y >= edge ? 0 : -1;
    }));
    EXPECT_EQ(BordersStore::ScanColumns(st, 2, 60, 1, 2, true), 1);
    EXPECT_EQ(Init::BorderBuf(1, 2, 1), 30 + Init::SelTopY);  // means 100, 66, 33
}

TEST_F(StraightScan, AMissedColumnKeepsItsNumberInEveryFrame)
{
    // Column 21 (the third) is white all the way down: no crossing there.
    Init::NrBorderSteps = 10;
    const QImage img = MakeSelection(101, 40, [](int y) { return y < 25 ? 100 : 0; },
                                     [](int x, int) { return x == 21 ? 100 : -1; });
    struct Case {
        int frame;
        int stored;
        int pointThreeX, pointThreeY;
    };
    // Point 3 marks the miss five pixels above the selection, the start frame included,
    // so point n is the same column in every frame.
    const std::vector<Case> cases = {
        {1, 10, 21, -5},
        {0, 10, 21, -5},
        {2, 10, 21, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        st.CurrFrameNr = c.frame;
        UseSelection(img);
        int stored = 0;
        BordersStore::ScanStraightFrame(st, false, [&](int32_t first, int32_t last, int32_t comp, int32_t dir) {
            stored = BordersStore::ScanColumns(st, first, last, comp, dir, true);
        });
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(Init::BorderBuf(3, c.frame, 0), c.pointThreeX + Init::SelLeftX);
        EXPECT_EQ(Init::BorderBuf(3, c.frame, 1), c.pointThreeY + Init::SelTopY);
    }
}

TEST_F(StraightScan, AnUnknownDirectionFindsNothing)
{
    UseSelection(MakeSelection(30, 40, [](int y) { return y < 20 ? 100 : 0; }));
    st.BorderStepSize = 10;
    EXPECT_EQ(BordersStore::ScanColumns(st, 2, 40, 1, 0, true), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Init::BorderBuf(n, 2, 1), Init::SelTopY - 5);
}

TEST_F(StraightScan, WithoutASelectionCopyNothingIsStored)
{
    st.SelW = 100;
    st.SelH = 100;
    EXPECT_EQ(BordersStore::ScanColumns(st, 2, 100, 1, 2, true), -1);
    bool scanned = false;
    BordersStore::ScanStraightFrame(st, true, [&](int32_t, int32_t, int32_t, int32_t) { scanned = true; });
    EXPECT_FALSE(scanned);
    EXPECT_FALSE(Init::BorderDataAvailable);
    EXPECT_EQ(Init::BorderBuf(1, 2, 0), 0);
}

TEST_F(StraightScan, AWideSelectionStopsAtTheLastPointOfTheTable)
{
    Init::NrBorderSteps = 2000;
    UseSelection(MakeSelection(2000, 12, [](int y) { return y < 6 ? 100 : 0; }));
    int stored = 0;
    BordersStore::ScanStraightFrame(st, false, [&](int32_t first, int32_t last, int32_t comp, int32_t dir) {
        stored = BordersStore::ScanColumns(st, first, last, comp, dir, true);
    });
    EXPECT_EQ(stored, Borders::kMaxPoint);
    EXPECT_EQ(Init::BorderBuf(720, 2, 0), 720 + Init::SelLeftX);
    EXPECT_EQ(Init::BorderBuf(720, 2, 1), 6 + Init::SelTopY);
}

TEST_F(StraightScan, TwoBordersScanBothHalvesTowardsOrAwayFromTheMiddle)
{
    // A dark band over rows 30..69 of 100: its upper edge lies in the upper half, its lower
    // edge in the lower half.
    Init::ScanBorderType = 2;
    Init::NrBorderSteps = 3;
    const QImage img = MakeSelection(31, 100, [](int y) { return y >= 30 && y < 70 ? 0 : 100; });
    struct Case {
        int upOrDown;
        bool lightToDark;
        int upper, lower;
        std::vector<int> directions;
    };
    const std::vector<Case> cases = {
        {1, false, 29, 70, {1, 2}},  // in -> out: from the middle outwards, dark to light
        {2, true, 30, 69, {2, 1}},   // out -> in: from the edges inwards, light to dark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "UpOrDown " << c.upOrDown);
        ClearFrames(2);
        Init::BorderDataAvailable = false;
        st.UpOrDown = c.upOrDown;
        st.LightToDark = c.lightToDark;
        UseSelection(img);
        std::vector<int> directions, components;
        BordersStore::ScanStraightFrame(st, true, [&](int32_t first, int32_t last, int32_t comp, int32_t dir) {
            directions.push_back(dir);
            components.push_back(comp);
            BordersStore::ScanColumns(st, first, last, comp, dir, true);
        });
        EXPECT_EQ(directions, c.directions);
        EXPECT_EQ(components, (std::vector<int>{1, 2}));
        EXPECT_TRUE(Init::BorderDataAvailable);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(Init::BorderBuf(n, 2, 0), 1 + 10 * (n - 1) + Init::SelLeftX);
            EXPECT_EQ(Init::BorderBuf(n, 2, 1), c.upper + Init::SelTopY);
            EXPECT_EQ(Init::BorderBuf(n, 2, 2), c.lower + Init::SelTopY);
        }
    }
}

TEST_F(StraightScan, TheTestScanLeavesTheDataFlagAlone)
{
    UseSelection(MakeSelection(31, 40, [](int y) { return y < 20 ? 100 : 0; }));
    Init::BorderDataAvailable = false;
    BordersStore::ScanStraightFrame(st, false, [&](int32_t first, int32_t last, int32_t comp, int32_t dir) {
        BordersStore::ScanColumns(st, first, last, comp, dir, true);
    });
    EXPECT_FALSE(Init::BorderDataAvailable);
    BordersStore::ScanStraightFrame(st, true, [&](int32_t, int32_t, int32_t, int32_t) {});
    EXPECT_TRUE(Init::BorderDataAvailable);
}

TEST_F(StraightScan, PrefillWritesOneValueByPolarityAndType)
{
    struct Case {
        int type;
        bool lightToDark;
        int value;  // -1: nothing written
    };
    // H = BotY - TopY = 70
    const std::vector<Case> cases = {
        {1, true, 70}, {1, false, 0}, {2, true, 0}, {2, false, 70}, {4, true, 0}, {3, true, -1}, {3, false, -1},
    };
    Init::TopY = 10;
    Init::BotY = 80;
    Init::NrBorderSteps = 5;
    Init::NrTrackedFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " lightToDark " << c.lightToDark);
        for (int f = 0; f <= 4; ++f)
            for (int n = 0; n <= 6; ++n)
                for (int comp = 0; comp <= 3; ++comp)
                    Init::BorderBuf.set(n, f, comp, 777);
        Init::ScanBorderType = c.type;
        st.LightToDark = c.lightToDark;
        BordersStore::CleanBuffers(st);
        for (int f = 0; f <= 4; ++f)
            for (int n = 0; n <= 6; ++n)
                for (int comp = 0; comp <= 3; ++comp) {
                    const bool inside = f <= 3 && n <= 5 && (comp == 1 || comp == 2) && c.value >= 0;
                    EXPECT_EQ(Init::BorderBuf(n, f, comp), inside ? c.value : 777)
                        << "frame " << f << " point " << n << " component " << comp;
                }
    }
}

TEST_F(StraightScan, PrefillStaysInsideTheTable)
{
    Init::ScanBorderType = 1;
    st.LightToDark = true;
    Init::TopY = 0;
    Init::BotY = 9;
    Init::NrBorderSteps = 100000;
    Init::NrTrackedFrames = 2;
    BordersStore::CleanBuffers(st);
    EXPECT_EQ(Init::BorderBuf(720, 2, 1), 9);
    EXPECT_EQ(Init::BorderBuf(720, 3, 1), 0);
}

TEST(BorderCaptions, FollowTypeAndSetting)
{
    EXPECT_EQ(Borders::LightToDarkCaption(true), "scan light -> dark");
    EXPECT_EQ(Borders::LightToDarkCaption(false), "scan dark -> light");
    EXPECT_EQ(Borders::UpOrDownCaption(1, 1), "scan down -> up");
    EXPECT_EQ(Borders::UpOrDownCaption(1, 2), "scan up -> down");
    EXPECT_EQ(Borders::UpOrDownCaption(2, 1), "scan in -> out");
    EXPECT_EQ(Borders::UpOrDownCaption(3, 2), "scan out -> in");
    EXPECT_TRUE(Borders::UpOrDownCaption(0, 1).isEmpty());
}

TEST(BorderColumnStep, IsFiniteAndAtLeastOne)
{
    EXPECT_DOUBLE_EQ(Borders::ColumnStep(301, 30), 301.0 / 30);
    EXPECT_DOUBLE_EQ(Borders::ColumnStep(301, 0), 301.0);
    EXPECT_DOUBLE_EQ(Borders::ColumnStep(20, 40), 1.0);
    EXPECT_DOUBLE_EQ(Borders::ColumnStep(20, -3), 1.0);
    EXPECT_DOUBLE_EQ(Borders::ColumnStep(-20, 3), 1.0);
}

} // namespace

TEST(ColumnScan, TakesTheCopyAndItsPlaceAndReturnsOnePointPerColumn)
{
    // White rows 0..14 over black rows 15..29; the copy's pixel (0, 0) lies at canvas
    // (100, 200). Scanning downwards from light to dark finds row 15 in every column;
    // a white copy finds nothing and gives each column the not-found y, top - 5.
    QImage copy(40, 30, QImage::Format_RGB32);
    copy.fill(qRgb(255, 255, 255));
    for (int y = 15; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            copy.setPixel(x, y, qRgb(0, 0, 0));
    QImage white(40, 30, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    struct Case {
        const QImage* picture;
        int32_t y;
    };
    for (const Case& c : {Case{&copy, 215}, Case{&white, 195}}) {
        TrackingState st;
        st.SelectedPicture = *c.picture;
        st.S.setTarget(&st.SelectedPicture);
        st.SelW = 40;
        st.BorderStepSize = 10;
        st.ThresholdScan = 50;
        st.LightToDark = true;
        const Borders::ColumnPoints found = Borders::ScanColumns(st, Borders::Placement{100, 200, 1}, 2, 29, 2);
        ASSERT_TRUE(found.scanned);
        const std::vector<Borders::ColumnPoint> expected = {{101, c.y}, {111, c.y}, {121, c.y}, {131, c.y}};
        EXPECT_EQ(found.points, expected);
    }
    TrackingState none;
    EXPECT_FALSE(Borders::ScanColumns(none, Borders::Placement{}, 2, 29, 2).scanned);
}
