// Tracked marks drawn in a view other than the one they were tracked in: dots and border
// points tracked at zoom 1 are drawn, by the play-back window and the tracking window
// alike, on the canvas pixel over the frame pixel they name in the view in force (zoomed,
// shifted, mirrored), and nowhere near where the tracking view had them.
#include "analysis/border_traces.h"
#include "analysis/borders.h"
#include "bordertraces/borderwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/menuitems.h"
#include "playback/playbackwindow.h"
#include "run/items_view.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 8;
constexpr int kShown = 6;  // the frame looked at
const QRgb kRed = qRgb(255, 0, 0);

SampleScene::Layout layout()
{
    return SampleScene::Layout{};
}

// A view as the controls make it: zoom, the frame's origin, the whole frame mirrored.
struct View {
    double zoom;
    int orgX, orgY;
    bool mirrorX;
};

std::ostream& operator<<(std::ostream& os, const View& v)
{
    return os << "zoom " << v.zoom << " origin (" << v.orgX << ", " << v.orgY << ")" << (v.mirrorX ? " mirrored" : "");
}

const View kViews[] = {
    {2.0, 0, 0, false}, {2.0, 40, 30, false}, {1.0, 25, -10, false}, {1.5, -30, 12, false},
    {0.5, 10, 10, false}, {2.0, 40, 30, true}, {1.0, 0, 0, true},
};

// The canvas pixel over frame pixel p of one axis.
int onCanvas(int p, double zoom, int origin, bool mirror, int size)
{
    return int(std::floor((mirror ? size - 1 - p : p) * zoom + origin + 1e-9));
}

QPoint onCanvas(QPoint p, const View& v)
{
    return QPoint(onCanvas(p.x(), v.zoom, v.orgX, v.mirrorX, Init::FrameSizeX),
                  onCanvas(p.y(), v.zoom, v.orgY, false, Init::FrameSizeY));
}

// The view set as the zoom buttons, the hand and the flip box set it.
void setView(const View& v)
{
    {
        ItemsView::Changing changing;
        Init::Zoom = v.zoom;
        Init::FrameOrgX = v.orgX;
        Init::FrameOrgY = v.orgY;
    }
    auto* flip = TrackingWindow::instance().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"));
    ASSERT_TRUE(flip);
    flip->setChecked(v.mirrorX);
    ASSERT_EQ(Init::FlipPictureHoriz, v.mirrorX);
}

void backToTrackingView()
{
    ASSERT_NO_FATAL_FAILURE(setView(View{1.0, 0, 0, false}));
}

// The play-back window's canvas showing frame f in the view now.
QImage playBackShows(int f)
{
    MenuItems::MenuPlayBackWindow()->trigger();
    PlayBackWindow& pb = PlayBackWindow::instance();
    pb.CurrFrameNr = f;
    pb.UpdatePlayBackFrame();
    return pb.playBackCanvas()->image();
}

// The tracking window's canvas showing frame f in the view now.
QImage trackingShows(int f)
{
    TrackingWindow& tw = TrackingWindow::instance();
    tw.state().CurrFrameNr = f;
    tw.UpdateFrame();
    tw.trackingCanvas()->Refresh();
    return tw.trackingCanvas()->image();
}

bool redAt(const QImage& img, QPoint p)
{
    return img.rect().contains(p) && img.pixel(p) == kRed;
}

// Red pixels within `r` pixels of p.
int redNear(const QImage& img, QPoint p, int r)
{
    int n = 0;
    for (int y = p.y() - r; y <= p.y() + r; ++y)
        for (int x = p.x() - r; x <= p.x() + r; ++x)
            n += redAt(img, QPoint(x, y)) ? 1 : 0;
    return n;
}

bool farFromAll(QPoint p, const std::vector<QPoint>& marks, int distance)
{
    for (const QPoint& m : marks)
        if (std::abs(p.x() - m.x()) <= distance && std::abs(p.y() - m.y()) <= distance)
            return false;
    return true;
}

class OverlayView : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(makeSuiteClip(layout(), kFrames)); }
    void SetUp() override { scripted().reset(); }
    void TearDown() override
    {
        if (PlayBackWindow::exists())
            PlayBackWindow::instance().close();
        if (TrackingWindow::exists())
            backToTrackingView();
    }
};

} // namespace

TEST_F(OverlayView, DotsTrackedAtZoomOneAreDrawnOnTheirFramePixelsInEveryView)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, -1)));
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    // At zoom 1 without an origin a dot's stored position is its frame pixel.
    std::vector<QPoint> dots;
    for (int d = 1; d <= layout().dots; ++d) {
        const QPoint p(Init::BufDotX(d, kShown), Init::BufDotY(d, kShown));
        const QPoint truth = SampleScene::dotCentre(layout(), d - 1, kShown - 1);
        ASSERT_LE((p - truth).manhattanLength(), 2) << "dot " << d;
        dots.push_back(p);
    }
    const int arm = Init::SearchSizeDot / 2;

    for (const View& v : kViews) {
        SCOPED_TRACE(::testing::Message() << v);
        ASSERT_NO_FATAL_FAILURE(setView(v));
        std::vector<QPoint> drawn, stale;
        for (const QPoint& p : dots) {
            drawn.push_back(onCanvas(p, v));
            // Where the marks lay when the stored numbers were drawn as they are.
            stale.push_back(QPoint(int(p.x() * v.zoom), int(p.y() * v.zoom)));
        }
        const struct {
            const char* window;
            QImage shown;
        } windows[] = {{"play-back", playBackShows(kShown)}, {"tracking", trackingShows(kShown)}};
        for (const auto& w : windows) {
            SCOPED_TRACE(w.window);
            for (size_t i = 0; i < dots.size(); ++i) {
                // The cross's centre and arms lie on the dot's frame pixel.
                EXPECT_TRUE(redAt(w.shown, drawn[i])) << "dot " << i + 1 << " at " << drawn[i].x() << ", " << drawn[i].y();
                EXPECT_TRUE(redAt(w.shown, drawn[i] + QPoint(arm - 1, 0))) << "dot " << i + 1;
                EXPECT_TRUE(redAt(w.shown, drawn[i] + QPoint(0, 1 - arm))) << "dot " << i + 1;
                if (farFromAll(stale[i], drawn, 3 * arm)) {
                    EXPECT_EQ(redNear(w.shown, stale[i], 2), 0) << "dot " << i + 1 << " drawn where the tracking view had it";
                }
            }
        }
    }
}

TEST_F(OverlayView, BorderPointsTrackedAtZoomOneAreDrawnOnTheirFramePixelsInEveryView)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
    // Over the band's upper edge, scanned downwards from above it.
    const int top = SampleScene::bandTop(layout(), 0) - 25, bottom = SampleScene::bandTop(layout(), 0) + 20;
    CanvasMouse::drag(TrackingWindow::instance().trackingCanvas(), 40, top, 280, bottom);
    ASSERT_GT(Init::NrBorderSteps, 1);
    TrackingWindow::instance().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    std::vector<QPoint> points;
    for (int n = 1; n <= Init::NrBorderSteps; ++n) {
        const QPoint p(Init::BorderBuf(n, kShown, 0), Init::BorderBuf(n, kShown, 1));
        ASSERT_NEAR(p.y(), SampleScene::bandTop(layout(), kShown - 1), 2) << "point " << n;
        points.push_back(p);
    }
    const int size = Init::TrackingBorderThickness;
    ASSERT_GE(size, 3);

    for (const View& v : kViews) {
        SCOPED_TRACE(::testing::Message() << v);
        ASSERT_NO_FATAL_FAILURE(setView(v));
        std::vector<QPoint> drawn, stale;
        for (const QPoint& p : points) {
            drawn.push_back(onCanvas(p, v));
            stale.push_back(p);
        }
        const struct {
            const char* window;
            QImage shown;
        } windows[] = {{"play-back", playBackShows(kShown)}, {"tracking", trackingShows(kShown)}};
        for (const auto& w : windows) {
            SCOPED_TRACE(w.window);
            for (size_t i = 0; i < points.size(); ++i) {
                // The mark's oval starts on the point's frame pixel.
                const QPoint middle = drawn[i] + QPoint(size / 2, size / 2);
                EXPECT_TRUE(redAt(w.shown, middle)) << "point " << i + 1 << " at " << drawn[i].x() << ", " << drawn[i].y();
                EXPECT_TRUE(redAt(w.shown, QPoint(drawn[i].x(), middle.y()))) << "point " << i + 1;
                // Its left is clear where the marks do not touch (at zoom 0.5 they do).
                std::vector<QPoint> others = drawn;
                others.erase(others.begin() + long(i));
                if (farFromAll(drawn[i], others, size + 1)) {
                    EXPECT_FALSE(redAt(w.shown, QPoint(drawn[i].x() - 1, middle.y()))) << "point " << i + 1;
                }
                if (farFromAll(stale[i], drawn, 2 * size)) {
                    EXPECT_EQ(redNear(w.shown, stale[i] + QPoint(size / 2, size / 2), 1), 0)
                        << "point " << i + 1 << " drawn where the tracking view had it";
                }
            }
        }
    }
}

TEST_F(OverlayView, APointNotFoundStaysAGapInTheBorderWindowInEveryView)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
    const int top = SampleScene::bandTop(layout(), 0) - 25, bottom = SampleScene::bandTop(layout(), 0) + 20;
    CanvasMouse::drag(TrackingWindow::instance().trackingCanvas(), 40, top, 280, bottom);
    ASSERT_GT(Init::NrBorderSteps, 2);
    TrackingWindow::instance().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    // Column 2 found nothing on the frame looked at: the scan writes its not-found row,
    // a few rows above the selection as it lay then.
    const int32_t lost = Borders::NotFoundY(Init::SelTopY);
    Init::BorderBuf.set(2, kShown, 1, lost);
    const int32_t found = Init::BorderBuf(3, kShown, 1);
    ASSERT_NE(found, lost);

    for (const View& v : kViews) {
        SCOPED_TRACE(::testing::Message() << v);
        ASSERT_NO_FATAL_FAILURE(setView(v));
        // The border window reads the table as it was made, whatever the view now: a value
        // for the point found, a gap (never a row number) for the one not found.
        const int32_t notFound = BorderWindow::NotFoundY();
        EXPECT_EQ(BorderTraces::Value(Init::BorderBuf, Init::ScanBorderType, 1, 2, kShown, notFound), BorderTraces::kGap);
        EXPECT_EQ(BorderTraces::Value(Init::BorderBuf, Init::ScanBorderType, 1, 3, kShown, notFound), found);
    }
}
