// The scale bar stands on its point of the frame, the frame pixel (OrgXCalib, OrgYCalib),
// wherever the zoom and the frame origin put the frame: in the bar's value, on the frame
// as a canvas shows it, in the play-back view and in a movie frame, and in the picture
// export, which maps the canvas back onto the frame at its own size.
#include "analysis/frame_view.h"
#include "playback/playback_overlay.h"
#include "platform/graphics.h"
#include "state/init.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 200, 0);
const QRgb kGrey = qRgb(200, 200, 200);

constexpr int kFrameW = 160, kFrameH = 120;

struct Place {
    double zoom;
    int frameOrgX, frameOrgY;
    int calibX, calibY;  // the bar's origin, frame pixels
};

void PrintTo(const Place& p, std::ostream* os)
{
    *os << "zoom " << p.zoom << ", frame at " << p.frameOrgX << "," << p.frameOrgY << ", bar on " << p.calibX << ","
        << p.calibY;
}

// Zooms whose products with the bar's origin are whole numbers, so frame pixel (calibX,
// calibY) starts exactly on one canvas pixel.
const Place kPlaces[] = {
    {1.0, 0, 0, 20, 20},   {2.0, 0, 0, 20, 20},   {2.0, 30, 15, 20, 20}, {2.0, -40, 25, 50, 40},
    {0.5, 12, -7, 60, 30}, {1.5, 7, 33, 22, 14},  {1.0, 45, 60, 20, 20},
};

class ScaleBarPlace : public ::testing::TestWithParam<Place> {
protected:
    void SetUp() override
    {
        const Place& p = GetParam();
        Init::InitTolvane();
        Init::DotDataAvailable = Init::BorderDataAvailable = false;
        Init::Calibrated = false;
        Init::CalibHorizontal = true;
        Init::FrameSizeX = kFrameW;
        Init::FrameSizeY = kFrameH;
        Init::Zoom = p.zoom;
        Init::FrameOrgX = p.frameOrgX;
        Init::FrameOrgY = p.frameOrgY;
        Init::OrgXCalib = p.calibX;
        Init::OrgYCalib = p.calibY;
        // A grey frame with the bar's own pixel marked; below a zoom of 1 a canvas pixel
        // shows one of several frame pixels, so the mark covers as many from there.
        frame = QImage(kFrameW, kFrameH, QImage::Format_RGB32);
        frame.fill(kGrey);
        const int k = std::max(1, int(std::ceil(1.0 / p.zoom)));
        for (int y = p.calibY; y < p.calibY + k; ++y)
            for (int x = p.calibX; x < p.calibX + k; ++x)
                frame.setPixel(x, y, kGreen);
    }
    void TearDown() override { Init::InitTolvane(); }

    // Where frame pixel (calibX, calibY) starts on the canvas.
    QPoint picturePoint() const
    {
        const Place& p = GetParam();
        return QPoint(p.frameOrgX + int(p.calibX * p.zoom), p.frameOrgY + int(p.calibY * p.zoom));
    }

    // The play-back view (or a movie frame) with the scale bar alone over the frame.
    QImage composed(bool movie, bool bar) const
    {
        QImage canvas(kFrameW * 3, kFrameH * 3, QImage::Format_RGB32);
        canvas.fill(qRgb(255, 255, 255));
        Graphics g(&canvas);
        PlayBackOverlay::Switches s;
        s.calibScale = bar;
        PlayBackOverlay::Frame f;
        f.number = 1;
        f.picture = &frame;
        if (movie)
            PlayBackOverlay::ComposeMovieFrame(g, f, s);
        else
            PlayBackOverlay::ComposeView(g, f, s);
        return canvas;
    }

    QImage frame;
};

} // namespace

TEST_P(ScaleBarPlace, TheBarStartsOnItsPointOfTheFrameAsTheCanvasShowsIt)
{
    const Place& p = GetParam();
    const FrameView::ScaleBar bar = FrameView::CalibScaleBar(false, 0, 0.0, p.calibX, p.calibY, p.zoom, p.frameOrgX,
                                                             p.frameOrgY);
    EXPECT_EQ(QPoint(bar.x0, bar.y0), picturePoint());
    EXPECT_EQ(bar.length, int(50 * p.zoom));
    // Brought back to the frame as the pointer read-outs do, the start is the bar's pixel.
    EXPECT_DOUBLE_EQ(FrameView::CanvasToFrame(bar.x0, p.frameOrgX, p.zoom), p.calibX);
    EXPECT_DOUBLE_EQ(FrameView::CanvasToFrame(bar.y0, p.frameOrgY, p.zoom), p.calibY);

    // The frame as the tracking canvas draws it shows the marked pixel there.
    const QImage canvas = FrameView::FrameOnCanvas(frame, kFrameW * 3, kFrameH * 3, kFrameW, kFrameH, p.zoom,
                                                   p.frameOrgX, p.frameOrgY);
    EXPECT_EQ(canvas.pixel(bar.x0, bar.y0), kGreen);
    EXPECT_EQ(canvas.pixel(bar.x0 - 1, bar.y0), kGrey);
}

TEST_P(ScaleBarPlace, ThePlayBackViewAndItsMovieFramesDrawTheBarOnThatPoint)
{
    const QPoint at = picturePoint();
    for (bool movie : {false, true}) {
        SCOPED_TRACE(movie ? "movie frame" : "view");
        // Without the bar the point shows the marked pixel; with it, the bar starts there.
        EXPECT_EQ(composed(movie, false).pixel(at), kGreen);
        const QImage view = composed(movie, true);
        EXPECT_EQ(view.pixel(at), kRed);
        EXPECT_EQ(view.pixel(at.x() + 1, at.y()), kRed);
        EXPECT_EQ(view.pixel(at.x() - 1, at.y()), kGrey);
        EXPECT_EQ(view.pixel(at.x() + int(50 * GetParam().zoom), at.y()), kRed);
    }
}

TEST_P(ScaleBarPlace, ThePictureExportAtTheFramesSizeHasTheBarOnThePixelItself)
{
    const Place& p = GetParam();
    // The export draws in canvas coordinates onto the frame at its own size.
    QImage picture(kFrameW, kFrameH, QImage::Format_RGB32);
    picture.fill(kGrey);
    Graphics g(&picture);
    g.setMapping(Graphics::Mapping{p.zoom, p.frameOrgX, p.frameOrgY});
    FrameView::DrawScaleBar(g, FrameView::CalibScaleBar(false, 0, 0.0, p.calibX, p.calibY, p.zoom, p.frameOrgX,
                                                        p.frameOrgY),
                            true);
    EXPECT_EQ(picture.pixel(p.calibX, p.calibY), kRed);
    EXPECT_EQ(picture.pixel(p.calibX + 49, p.calibY), kRed);
    EXPECT_EQ(picture.pixel(p.calibX - 1, p.calibY), kGrey);
}

INSTANTIATE_TEST_SUITE_P(ZoomsAndOrigins, ScaleBarPlace, ::testing::ValuesIn(kPlaces));

// A flipped view brings the marker's corner under the bar: the bar then stands just below
// the marker's box, every pixel it draws off the box; elsewhere it keeps its point.
TEST(ScaleBarClearOfTheMarker, TheBarGivesWayBelowTheMarkerBox)
{
    const struct {
        const char* what;
        bool horizontal;
        QRect marker;
        bool moves;
    } cases[] = {
        {"marker under the bar", true, QRect(20, 10, 20, 20), true},
        {"marker under the label", true, QRect(40, 8, 6, 6), true},
        {"marker under a vertical bar", false, QRect(15, 40, 10, 10), true},
        {"marker elsewhere", true, QRect(200, 5, 10, 10), false},
        {"no marker", true, QRect(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(kGrey);
        Graphics g(&picture);
        const FrameView::ScaleBar bar = FrameView::CalibScaleBar(false, 0, 0.0, 20, 20, 1.0, 0, 0);
        const FrameView::ScaleBar kept = FrameView::KeptClearOf(g, bar, c.horizontal, c.marker);
        EXPECT_EQ(kept.x0, bar.x0);
        EXPECT_EQ(kept.y0 != bar.y0, c.moves);
        FrameView::DrawScaleBar(g, kept, c.horizontal);
        if (c.marker.isEmpty())
            continue;
        for (int y = c.marker.top(); y <= c.marker.bottom(); ++y)
            for (int x = c.marker.left(); x <= c.marker.right(); ++x)
                ASSERT_EQ(picture.pixel(x, y), kGrey) << x << "," << y;
    }
}
