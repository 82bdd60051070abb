// The play-back overlays drawn into a picture, and the play-back window's numbers: where
// crosses, rectangles, pair lines, the border selection, the border points and the scale
// bar land, what each switch hides, how a movie frame differs from the view, the movie's
// size and progress, the quality slider and the millimetre read-out.
#include "playback/playback_overlay.h"
#include "playback/playback_model.h"
#include "state/init.h"

#include <QImage>
#include <gtest/gtest.h>

#include <vector>

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 160, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGrey = qRgb(180, 180, 180);

constexpr int kFrame = 7;

class PlayBackOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::DotList.clearAll();
        for (int n = 0; n <= 40; ++n)
            for (int c = 0; c <= 3; ++c)
                Init::BorderBuf.set(n, kFrame, c, 0);
        Init::Zoom = 1.0;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        Init::DotMarkerColor = RGB(255, 0, 0);
        Init::TrackingDotThickness = 1;
        img = QImage(400, 300, QImage::Format_RGB32);
        img.fill(kWhite);
        g.setTarget(&img);
    }
    void TearDown() override
    {
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::DotList.clearAll();
        Init::InitTolvane();
        Init::NumberOfDots = Init::TotalNrCorrAreas = Init::NrDotpairs = 0;
        Init::DotDataAvailable = Init::BorderDataAvailable = false;
    }

    QRgb At(int x, int y) const { return img.pixel(x, y); }
    // Pixels of colour c inside the rectangle x1..x2, y1..y2.
    int Count(QRgb c, int x1, int y1, int x2, int y2) const
    {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && img.pixel(x, y) == c)
                    ++n;
        return n;
    }

    QImage img;
    Graphics g;
};

} // namespace

TEST_F(PlayBackOverlayTest, DotCrossesKeepTheirArmsAtAnyZoomAndFollowTheSwitches)
{
    Init::NumberOfDots = 3;
    Init::BufDotX.set(1, kFrame, 100);
    Init::BufDotY.set(1, kFrame, 50);
    Init::BufDotX.set(2, kFrame, 0);    // no position: not drawn whatever its y
    Init::BufDotY.set(2, kFrame, 120);
    Init::BufDotX.set(3, kFrame, 60);   // y 0 is a position
    Init::BufDotY.set(3, kFrame, 0);
    Init::Zoom = 2.0;
    Init::SearchSizeDot = 16;

    const struct {
        bool dots, numbers;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dots " << c.dots << " numbers " << c.numbers);
        img.fill(kWhite);
        PlayBackOverlay::Switches s;
        s.dots = c.dots;
        s.dotNumbers = c.numbers;
        PlayBackOverlay::PlotDots(g, kFrame, s);

        const QRgb arm = c.dots ? kRed : kWhite;
        // Dot 1 at (200, 100): arms of 8 pixels whatever the zoom.
        EXPECT_EQ(At(192, 100), arm);
        EXPECT_EQ(At(208, 100), arm);
        EXPECT_EQ(At(200, 92), arm);
        EXPECT_EQ(At(200, 108), arm);
        EXPECT_EQ(At(191, 100), kWhite);
        EXPECT_EQ(At(209, 100), kWhite);
        // Dot 3 at (120, 0).
        EXPECT_EQ(At(112, 0), arm);
        // The number of dot 1 stands up and to the right of the centre, from (204, 96).
        EXPECT_EQ(Count(kRed, 204, 80, 230, 97) > 0, c.numbers);
        // Dot 2 has no position in this frame.
        EXPECT_EQ(Count(kRed, 0, 200, 399, 299), 0);
    }
}

TEST_F(PlayBackOverlayTest, AreasDrawRectanglesUnderTheDotSwitchAndPairLinesAlways)
{
    Init::TotalNrCorrAreas = 2;
    Init::CorrW.set(1, 20);
    Init::CorrH.set(1, 10);
    Init::CorrW.set(2, 20);
    Init::CorrH.set(2, 10);
    Init::BufDotX.set(1, kFrame, 50);
    Init::BufDotY.set(1, kFrame, 60);
    Init::BufDotX.set(2, kFrame, 250);
    Init::BufDotY.set(2, kFrame, 60);
    Init::NrDotpairs = 2;
    Init::DotList.set(1, 1, 1);
    Init::DotList.set(1, 2, 2);
    Init::DotList.set(2, 1, 1);
    Init::DotList.set(2, 2, 9);  // a dot number: no area to join
    Init::Zoom = 3.0;            // areas are canvas pixels: the zoom does not move them

    for (bool dots : {true, false}) {
        SCOPED_TRACE(dots);
        img.fill(kWhite);
        PlayBackOverlay::Switches s;
        s.dots = dots;
        s.dotNumbers = false;
        PlayBackOverlay::PlotCorrAreas(g, kFrame, s);
        EXPECT_EQ(At(50, 60), dots ? kRed : kWhite);
        EXPECT_EQ(At(69, 69), dots ? kRed : kWhite);
        // The pair line joins the centres (60, 65) and (260, 65).
        EXPECT_EQ(At(160, 65), kRed);
        EXPECT_EQ(Count(kRed, 0, 100, 399, 299), 0);
    }

    // In a frame without positions the pair line runs between the half sizes.
    img.fill(kWhite);
    PlayBackOverlay::PlotCorrAreas(g, kFrame + 1, PlayBackOverlay::Switches());
    EXPECT_EQ(At(10, 5), kRed);
    EXPECT_EQ(At(60, 65), kWhite);
}

TEST_F(PlayBackOverlayTest, TwoBorderSelectionHasItsMiddleLinesAndArrowsByTheSwitches)
{
    Init::SelLeftX = 100;
    Init::SelTopY = 100;
    Init::SelRightX = 200;
    Init::SelBotY = 180;
    Init::ScanBorderType = 2;
    const struct {
        bool plotArrows, arrowSwitch;
        bool middle, arrows;
    } cases[] = {{true, true, true, true}, {true, false, true, false}, {false, true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plotArrows << c.arrowSwitch);
        img.fill(kWhite);
        g.PenWidth = g.PenHeight = 1;
        Init::PlotBorderArrows = c.plotArrows;
        PlayBackOverlay::PlotSelectedArea(g, 0, c.arrowSwitch);
        EXPECT_EQ(At(150, 100), kBlack);  // outline at (100, 100), 100 x 80
        EXPECT_EQ(At(150, 99), kGrey);    // one pixel outside
        EXPECT_EQ(At(150, 140), c.middle ? kGrey : kWhite);
        EXPECT_EQ(At(150, 142), c.middle ? kBlack : kWhite);
        // Arrow heads at the upper quarter (row 120) and the lower one (row 160), beside the
        // outline's column.
        const int upper = Count(kBlack, 94, 113, 99, 127) + Count(kBlack, 101, 113, 106, 127);
        const int lower = Count(kBlack, 94, 153, 99, 167) + Count(kBlack, 101, 153, 106, 167);
        EXPECT_EQ(upper > 0, c.arrows);
        EXPECT_EQ(lower > 0, c.arrows);
    }

    // One border, "Up": an arrow head on the middle row 140, between the rows 136 and 144.
    img.fill(kWhite);
    Init::ScanBorderType = 1;
    Init::PlotBorderArrows = true;
    PlayBackOverlay::PlotSelectedArea(g, 1, true);
    EXPECT_GT(Count(kBlack, 102, 136, 106, 145), 0);
    EXPECT_EQ(Count(kBlack, 102, 146, 106, 150), 0);
    EXPECT_EQ(Count(kBlack, 102, 126, 106, 135), 0);
}

TEST_F(PlayBackOverlayTest, BorderPointsRunRightOfEachPointAndNotFoundOnesAreBlueOrLeftOut)
{
    Init::BorderMarkerColor = RGB(255, 0, 0);
    Init::TrackingBorderThickness = 5;
    Init::NrScanPixels = 3;
    Init::SelTopY = 60;
    Init::ScanBorderType = 3;  // curved: planes (0, 1) and (2, 3)
    Init::NrBorderSteps = 3;
    const int points[][4] = {{40, 100, 40, 200}, {80, -1, 80, 150}, {120, 55, 120, 250}};
    for (int n = 1; n <= 3; ++n)
        for (int c = 0; c < 4; ++c)
            Init::BorderBuf.set(n, kFrame, c, points[n - 1][c]);

    PlayBackOverlay::PlotScanBorder(g, kFrame);
    // Three 5 x 5 ovals with left edges at x, x + 1, x + 2: a run 7 pixels wide.
    EXPECT_EQ(At(42, 102), kRed);
    EXPECT_EQ(At(44, 102), kRed);
    EXPECT_EQ(At(48, 102), kWhite);
    EXPECT_EQ(At(42, 98), kWhite);
    EXPECT_EQ(At(42, 202), kRed);
    // y -1 and SelTopY - 5 (55) mark points that were not found: the first is no row of
    // the frame and is left out, the second is blue where the scan put it.
    EXPECT_EQ(Count(kBlue, 0, 0, 399, 10) + Count(kRed, 0, 0, 399, 10), 0);
    EXPECT_EQ(At(122, 57), kBlue);
    EXPECT_EQ(At(122, 252), kRed);
    EXPECT_EQ(g.PenWidth, 1);
    EXPECT_EQ(g.ForeColor, RGB(0, 0, 0));

    for (auto zero : {&Init::NrBorderSteps, &Init::NrScanPixels}) {
        img.fill(kWhite);
        Init::NrBorderSteps = 3;
        Init::NrScanPixels = 3;
        *zero = 0;
        PlayBackOverlay::PlotScanBorder(g, kFrame);
        EXPECT_EQ(Count(kRed, 0, 0, 399, 299) + Count(kBlue, 0, 0, 399, 299), 0);
    }
}

TEST_F(PlayBackOverlayTest, TheMovieScaleBarTicksEveryWholeMillimetre)
{
    Init::OrgXCalib = Init::OrgYCalib = 20;
    Init::CalibHorizontal = true;
    g.PenWidth = g.PenHeight = 1;

    // Uncalibrated: a 50-pixel bar in five divisions, the same in the movie.
    Init::Calibrated = false;
    for (bool movie : {false, true}) {
        img.fill(kWhite);
        PlayBackOverlay::DrawCalibScale(g, movie);
        EXPECT_EQ(At(20, 20), kRed);
        EXPECT_EQ(At(70, 20), kRed);
        EXPECT_EQ(At(71, 20), kWhite);
        for (int x : {30, 40, 50, 60})
            EXPECT_EQ(At(x, 25), kRed) << x;
        EXPECT_EQ(At(35, 25), kWhite);
    }

    // 12.4 mm over 124 pixels: the view divides the bar in 12, the movie ticks every 10 pixels.
    Init::Calibrated = true;
    Init::CalibPixels = 124;
    Init::CalibMillimeters = 12.4;
    img.fill(kWhite);
    PlayBackOverlay::DrawCalibScale(g, false);
    EXPECT_EQ(At(144, 20), kRed);
    EXPECT_EQ(At(51, 23), kRed);
    EXPECT_EQ(At(50, 23), kWhite);
    img.fill(kWhite);
    PlayBackOverlay::DrawCalibScale(g, true);
    EXPECT_EQ(At(144, 20), kRed);
    EXPECT_EQ(At(50, 23), kRed);
    EXPECT_EQ(At(140, 23), kRed);
    EXPECT_EQ(At(51, 23), kWhite);
    EXPECT_EQ(At(144, 23), kRed);  // the end tick, not a division

    // The bar stands on its point of the frame, which the frame origin moves.
    Init::FrameOrgX = 40;
    img.fill(kWhite);
    PlayBackOverlay::DrawCalibScale(g, false);
    EXPECT_EQ(At(60, 20), kRed);
    EXPECT_EQ(At(59, 20), kWhite);
}

TEST_F(PlayBackOverlayTest, AMovieFrameDiffersFromTheViewInOrderAndBorderSwitches)
{
    // A dot whose arm crosses the scale bar, and border points of a curved border.
    Init::DotDataAvailable = true;
    Init::NumberOfDots = 1;
    Init::DotMarkerColor = RGB(0, 160, 0);
    Init::SearchSizeDot = 16;
    Init::BufDotX.set(1, kFrame, 40);
    Init::BufDotY.set(1, kFrame, 20);
    Init::Calibrated = false;
    Init::OrgXCalib = Init::OrgYCalib = 20;
    Init::CalibHorizontal = true;
    Init::BorderDataAvailable = true;
    Init::BorderType = 1;
    Init::ScanBorderType = 3;
    Init::NrBorderSteps = 1;
    Init::NrScanPixels = 1;
    Init::TrackingBorderThickness = 3;
    Init::BorderMarkerColor = RGB(0, 0, 255);
    Init::BorderBuf.set(1, kFrame, 0, 300);
    Init::BorderBuf.set(1, kFrame, 1, 200);
    Init::FrameSizeX = 400;
    Init::FrameSizeY = 300;
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(qRgb(90, 90, 90));

    PlayBackOverlay::Switches s;
    s.borderDots = false;
    PlayBackOverlay::Frame f;
    f.number = kFrame;
    f.picture = &picture;

    PlayBackOverlay::ComposeView(g, f, s);
    EXPECT_EQ(At(40, 20), kRed);            // the view draws the bar last, over the cross
    EXPECT_EQ(At(40, 27), kGreen);          // below the division tick
    EXPECT_EQ(At(301, 201), qRgb(90, 90, 90));  // border dots switched off
    EXPECT_EQ(At(390, 290), qRgb(90, 90, 90));

    img.fill(kWhite);
    PlayBackOverlay::ComposeMovieFrame(g, f, s);
    EXPECT_EQ(At(40, 20), kGreen);          // the movie draws the bar first, under the cross
    EXPECT_EQ(At(301, 201), kBlue);         // border points whatever the switch

    // Without the video the frame rectangle is white; a border of another type is left out
    // of the view only.
    f.plotVideo = false;
    Init::BorderType = 2;
    img.fill(kBlack);
    PlayBackOverlay::ComposeView(g, f, PlayBackOverlay::Switches());
    EXPECT_EQ(At(390, 290), kWhite);
    EXPECT_EQ(At(301, 201), kWhite);
    img.fill(kBlack);
    PlayBackOverlay::ComposeMovieFrame(g, f, PlayBackOverlay::Switches());
    EXPECT_EQ(At(301, 201), kBlue);

    // Without a frame picture the view lays no background at all.
    f.picture = nullptr;
    img.fill(kBlack);
    PlayBackOverlay::ComposeView(g, f, PlayBackOverlay::Switches());
    EXPECT_EQ(At(390, 290), kBlack);
}

TEST(PlayBackModel, MovieFrameSizeIncludesTheFrameOriginBand)
{
    const struct {
        int orgX, orgY, w, h;
        double zoom;
        QSize size;
    } cases[] = {
        {0, 0, 720, 576, 0.5, QSize(360, 288)},  {10, 20, 720, 576, 0.5, QSize(370, 308)},
        {0, 0, 321, 241, 1.0, QSize(321, 241)},  {1, 0, 320, 240, 1.25, QSize(401, 300)},
        {0, 0, 0, 0, 1.0, QSize()},              {-500, 0, 320, 240, 1.0, QSize()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayBackModel::MovieFrameSize(c.orgX, c.orgY, c.w, c.h, c.zoom), c.size)
            << c.orgX << " " << c.orgY << " " << c.w << " " << c.h << " " << c.zoom;
}

TEST(PlayBackModel, ProgressRunsFromNoughtToAHundredOverTheRange)
{
    const struct {
        int f, first, last, progress;
    } cases[] = {{11, 11, 20, 0}, {20, 11, 20, 100}, {15, 11, 20, 44}, {5, 5, 5, 100}, {1, 1, 9000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PlayBackModel::Progress(c.f, c.first, c.last), c.progress) << c.f << " of " << c.first << ".." << c.last;
}

TEST(PlayBackModel, TheQualitySliderGivesTheEncodersDefaultsInTheMiddleAndNeverLeavesTheirRange)
{
    EXPECT_EQ(PlayBackModel::EncoderQuality(MovieCodec::H264, PlayBackModel::kDefaultQuality), 18);
    EXPECT_EQ(PlayBackModel::EncoderQuality(MovieCodec::MotionJpeg, PlayBackModel::kDefaultQuality), 2);
    EXPECT_EQ(PlayBackModel::EncoderQuality(MovieCodec::Mpeg4, PlayBackModel::kDefaultQuality), 3);
    EXPECT_EQ(PlayBackModel::EncoderQuality(MovieCodec::Ffv1, 10), 0);
    // H.265 follows the slider as H.264 does, not the encoder's fixed default.
    EXPECT_EQ(PlayBackModel::EncoderQuality(MovieCodec::Hevc, PlayBackModel::kDefaultQuality), 18);
    EXPECT_EQ(PlayBackModel::EncoderQuality(MovieCodec::Hevc, 100), 10);
    const struct {
        MovieCodec codec;
        int lo, hi;
    } ranges[] = {{MovieCodec::H264, 1, 51}, {MovieCodec::Hevc, 1, 51}, {MovieCodec::MotionJpeg, 1, 31},
                  {MovieCodec::Mpeg4, 1, 31}};
    for (const auto& r : ranges) {
        int previous = 1000;
        for (int p = -5; p <= 120; ++p) {
            const int q = PlayBackModel::EncoderQuality(r.codec, p);
            EXPECT_GE(q, r.lo) << p;
            EXPECT_LE(q, r.hi) << p;
            EXPECT_LE(q, previous) << "a better slider position never gives a worse setting, at " << p;
            previous = q;
        }
    }
}

TEST(PlayBackModel, MillimetresComeFromFramePixels)
{
    double mm = 0;
    ASSERT_TRUE(PlayBackModel::Millimetres(250, 0, 1.0, 100, 10.0, &mm));
    EXPECT_DOUBLE_EQ(mm, 25.0);
    ASSERT_TRUE(PlayBackModel::Millimetres(40, 0, 1.0, 100, 10.0, &mm));
    EXPECT_DOUBLE_EQ(mm, 4.0);
    // At zoom 2 with the frame shifted 10 pixels right, canvas x 250 is frame pixel 120.
    ASSERT_TRUE(PlayBackModel::Millimetres(250, 10, 2.0, 100, 10.0, &mm));
    EXPECT_DOUBLE_EQ(mm, 12.0);
    EXPECT_FALSE(PlayBackModel::Millimetres(250, 0, 1.0, 0, 10.0, &mm));
    EXPECT_FALSE(PlayBackModel::Millimetres(250, 0, 1.0, 100, 0.0, &mm));
    EXPECT_FALSE(PlayBackModel::Millimetres(250, 0, 0.0, 100, 10.0, &mm));
}
