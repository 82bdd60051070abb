// A tracking run takes a frame whole only where it shows it: in a hidden window every frame
// but the last is made only where its searches read, and a window on the screen takes
// whole only the frames it paints. In every mode the results are those of the same run in a
// window on the screen, and the window ends with the whole last frame on its canvas.
#include "borders_test_shapes.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "support/tracking_window_peer.h"
#include "tracking/trackingwindow.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int kFrames = 40;
constexpr int kUntouched = 7777;

SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.dots = 6;
    return l;
}

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

Canvas* canvas()
{
    return w().trackingCanvas();
}

void dragOn(QPoint from, QPoint to)
{
    canvas()->onMouseMove(from.x(), from.y());
    ASSERT_TRUE(canvas()->onMouseDown(from.x(), from.y()));
    canvas()->onMouseDrag((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    canvas()->onMouseDrag(to.x(), to.y());
    canvas()->onMouseUp(to.x(), to.y());
}

// Everything a run stores, for every frame of the clip and one on either side.
std::vector<int32_t> stored()
{
    std::vector<int32_t> v;
    for (int f = 0; f <= kFrames + 1; ++f) {
        for (int n = 1; n <= 10; ++n) {
            v.push_back(Init::BufDotX(n, f));
            v.push_back(Init::BufDotY(n, f));
        }
        for (int n = 0; n <= 40; ++n)
            for (int c = 0; c <= 3; ++c)
                v.push_back(Init::BorderBuf(n, f, c));
        v.push_back(Init::SyncBuffer(f));
    }
    return v;
}

// What a run writes is wiped first, so a second run must write it all again; a click
// placed the dots in frame 1, which the run keeps.
void wipe()
{
    for (int f = 0; f <= kFrames + 1; ++f) {
        for (int n = 1; n <= 10; ++n)
            if (f != 1 || Init::DotType != 1 || Init::TrackMode != 1) {
                Init::BufDotX.set(n, f, kUntouched);
                Init::BufDotY.set(n, f, kUntouched);
            }
        for (int n = 0; n <= 40; ++n)
            for (int c = 0; c <= 3; ++c)
                Init::BorderBuf.set(n, f, c, kUntouched);
        Init::SyncBuffer.set(f, kUntouched);
    }
}

struct Mode {
    const char* name;
    std::function<void(const QString& clip)> setUp;
};

const std::vector<Mode>& modes()
{
    static const std::vector<Mode> all = {
        {"dots",
         [](const QString& clip) {
             ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
             ASSERT_NO_FATAL_FAILURE(TrackedClip::clickDots(layout(), 0, QPoint(2, -1)));
             ASSERT_EQ(Init::NumberOfDots, layout().dots);
         }},
        {"areas",
         [](const QString& clip) {
             ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
             ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(2));
             Init::TotalNrCorrAreas = 0;
             w().state().CurrArea = 0;
             // Over a dot, and on the background between the dots.
             const QPoint d = SampleScene::dotCentre(layout(), 1, 0);
             ASSERT_NO_FATAL_FAILURE(dragOn(d - QPoint(12, 12), d + QPoint(12, 12)));
             ASSERT_NO_FATAL_FAILURE(dragOn(QPoint(140, 20), QPoint(190, 60)));
             ASSERT_EQ(Init::TotalNrCorrAreas, 2);
         }},
        {"light marker",
         [](const QString& clip) {
             ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
             w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
             w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
             ASSERT_EQ(Init::TrackMode, 3);
             const QRect m = SampleScene::markerRect(layout());
             ASSERT_NO_FATAL_FAILURE(dragOn(m.topLeft() - QPoint(3, 3), m.bottomRight() + QPoint(3, 3)));
         }},
        {"two straight borders",
         [](const QString& clip) {
             ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 2));
             const int top = SampleScene::bandTop(layout(), 0);
             ASSERT_NO_FATAL_FAILURE(dragOn(QPoint(30, top - 40), QPoint(250, layout().height - 2)));
             ASSERT_GT(Init::NrBorderSteps, 10);
         }},
        {"curved border",
         [](const QString& clip) {
             ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 3));
             const int top = SampleScene::bandTop(layout(), 0);
             BorderShapes::StraightChain(w().state(), {{20, top}, {120, top + 3}, {220, top - 2}, {300, top}});
             w().state().ThresholdScan = 50;
             Init::NrBorderSteps = 30;
             w().UpdateGoButton();
             ASSERT_TRUE(w().state().ReadyGo);
         }},
    };
    return all;
}

class TrackingRunRegions : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite() { makeSuiteClip(layout(), kFrames); }

    void SetUp() override
    {
        scripted().reset();
        Init::Zoom = 1.0;
    }
    void TearDown() override
    {
        TrackingWindowPeer::watchEveryFrame(nullptr);
        w().hide();
        Init::Zoom = 1.0;
    }

    // Runs Go! over the whole clip on wiped buffers; `before` gets what they held.
    static void go(std::vector<int32_t>* before = nullptr)
    {
        wipe();
        if (before)
            *before = stored();
        Keys::resetCancel();
        w().PushGo_Action();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    }
};

} // namespace

TEST_F(TrackingRunRegions, EveryModeTracksTheSameHiddenAndOnTheScreen)
{
    for (const Mode& m : modes()) {
        SCOPED_TRACE(m.name);
        ASSERT_NO_FATAL_FAILURE(m.setUp(clip));
        ASSERT_TRUE(w().control(QStringLiteral("PushGo"))->isEnabled());

        std::vector<int32_t> wiped;
        ASSERT_NO_FATAL_FAILURE(go(&wiped));
        const std::vector<int32_t> hidden = stored();
        // Hidden, only the last frame, which the canvas keeps, is taken whole.
        EXPECT_EQ(w().runFrames().whole, 1);
        EXPECT_EQ(w().runFrames().regions, kFrames - 1);
        // And the canvas shows it whole, as a repaint of the frame fetched afresh draws it.
        const QImage last = canvas()->image().copy();
        w().UpdateAndRefreshFrame();
        EXPECT_EQ(canvas()->image(), last);

        w().show();
        ASSERT_NO_FATAL_FAILURE(go());
        const std::vector<int32_t> onScreen = stored();
        const QImage shown = canvas()->image().copy();
        w().UpdateAndRefreshFrame();
        w().hide();
        EXPECT_EQ(canvas()->image(), shown);
        EXPECT_GE(w().runFrames().whole, 1);
        EXPECT_EQ(w().runFrames().whole + w().runFrames().regions, kFrames);
        EXPECT_EQ(onScreen, hidden);
        EXPECT_NE(hidden, wiped);
    }
}

TEST_F(TrackingRunRegions, AZoomedFrameIsTakenWhole)
{
    ASSERT_NO_FATAL_FAILURE(modes()[0].setUp(clip));
    // The canvas at zoom 2 is not the frame pixel for pixel.
    for (int k = 0; k < 4; ++k)
        w().get<QPushButton>(QStringLiteral("PushButtonInc"))->click();
    ASSERT_DOUBLE_EQ(Init::Zoom, 2.0);
    ASSERT_NO_FATAL_FAILURE(go());
    EXPECT_EQ(w().runFrames().regions, 0);
    EXPECT_EQ(w().runFrames().whole, kFrames);
    w().get<QPushButton>(QStringLiteral("PushButtonControl"))->click();
    ASSERT_DOUBLE_EQ(Init::Zoom, 1.0);
}

// The drawing of a frame a run hands over is the canvas's repaint of that frame: one overlay
// drawing in every mode, over the same frame.
TEST_F(TrackingRunRegions, EveryModesHandedOverFramesAreDrawnAsTheCanvasRepaintsThem)
{
    for (const Mode& m : modes()) {
        SCOPED_TRACE(m.name);
        ASSERT_NO_FATAL_FAILURE(m.setUp(clip));
        const int32_t cx = w().state().Cx, cy = w().state().Cy;
        std::map<int, QImage> handed;
        TrackingWindowPeer::watchEveryFrame([&handed](const RunHandOver& h) {
            if (h.frame == 1 || h.frame == 2 || h.frame == kFrames / 2 || h.frame == kFrames)
                handed[h.frame] = h.canvas;
        });
        ASSERT_NO_FATAL_FAILURE(go());
        TrackingWindowPeer::watchEveryFrame(nullptr);
        ASSERT_EQ(handed.size(), 4u);
        for (const auto& [frame, picture] : handed) {
            SCOPED_TRACE(frame);
            // The pointer where it stood during the run.
            w().state().CurrFrameNr = frame;
            w().state().Cx = cx;
            w().state().Cy = cy;
            // A straight border's selection is outlined with the pen its scan of the frame
            // leaves, as in the run.
            if (Init::TrackMode == 2 && Init::ScanBorderType != 3) {
                canvas()->graphics().ForeColor = RGB(255, 0, 0);
                canvas()->graphics().PenWidth = 2;
            }
            w().UpdateAndRefreshFrame();
            const QImage& shown = canvas()->image();
            ASSERT_EQ(picture.size(), shown.size());
            int differ = 0;
            QPoint at(-1, -1);
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (picture.pixel(x, y) != shown.pixel(x, y) && differ++ == 0)
                        at = QPoint(x, y);
            EXPECT_EQ(differ, 0) << "first at " << at.x() << ", " << at.y() << ": " << std::hex
                                 << picture.pixel(at) << " drawn, " << shown.pixel(at) << " repainted";
        }
    }
}
