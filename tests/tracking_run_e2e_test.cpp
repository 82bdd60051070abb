// The main job end to end: a clip of three dark dots moving on known paths is opened,
// the dots are clicked on the tracking canvas, Go! tracks the frames, and every stored
// position lies on the true centre. Cancelling leaves the rest of the range untouched.
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "support/tracking_window_peer.h"
#include "tracking/tracking_run.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kFrames = 100;
constexpr int kDots = 3;
static_assert(kDots == SampleScene::Layout{}.dots, "the scene's own dots");
constexpr int32_t kUntouched = 7777;

class TrackingEndToEnd : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite() { makeSuiteClip(layout(), kFrames); }

    void SetUp() override
    {
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_EQ(Init::TotalNrFrames, kFrames);
        ASSERT_EQ(Init::StartTrackNr, 1);
        ASSERT_EQ(Init::StopTrackNr, kFrames);
    }

    // The scene's own size: 320 x 240 with three dots.
    static SampleScene::Layout layout()
    {
        return SampleScene::Layout{};
    }
    // Frame n of the program shows the clip's picture n - 1.
    static QPoint truth(int dot, int frame) { return SampleScene::dotCentre(layout(), dot, frame - 1); }
    static TrackingWindow& w() { return TrackingWindow::instance(); }
    static Canvas* canvas() { return w().trackingCanvas(); }

    // Clicks each dot a little off its centre, as a user would.
    static void clickDots() { TrackedClip::clickDots(layout(), 0, QPoint(2, -1)); }

    static void expectOnTrack(int frame)
    {
        for (int d = 0; d < kDots; ++d) {
            const QPoint t = truth(d, frame);
            EXPECT_LE(std::abs(Init::BufDotX(d + 1, frame) - t.x()), 1) << "dot " << d + 1 << " frame " << frame;
            EXPECT_LE(std::abs(Init::BufDotY(d + 1, frame) - t.y()), 1) << "dot " << d + 1 << " frame " << frame;
        }
    }
};

} // namespace

TEST_F(TrackingEndToEnd, GoTracksEveryDotThroughTheWholeRange)
{
    clickDots();
    ASSERT_EQ(Init::NumberOfDots, kDots);
    expectOnTrack(1);
    auto* go = w().get<QPushButton>(QStringLiteral("PushGo"));
    ASSERT_TRUE(go->isEnabled());

    go->click();
    EXPECT_EQ(Init::NrTrackedFrames, kFrames);
    EXPECT_EQ(w().state().CurrFrameNr, kFrames);
    EXPECT_TRUE(Init::DotDataAvailable);
    for (int f = 1; f <= kFrames; ++f)
        expectOnTrack(f);
    // Nothing is written outside the range or for dots that do not exist.
    EXPECT_EQ(Init::BufDotX(1, 0), 0);
    EXPECT_EQ(Init::BufDotX(1, kFrames + 1), 0);
    EXPECT_EQ(Init::BufDotX(kDots + 1, 50), 0);

    // The canvas shows the last frame with its crosses where the dots are.
    const QPoint last = truth(0, kFrames);
    const int arm = Init::SearchSizeDot / 2;
    EXPECT_EQ(canvas()->image().pixel(Init::BufDotX(1, kFrames) - arm, Init::BufDotY(1, kFrames)), qRgb(255, 0, 0));
    EXPECT_LE(std::abs(Init::BufDotX(1, kFrames) - last.x()), 1);
}

TEST_F(TrackingEndToEnd, CancelAfterFrameFortyLeavesTheRestUntouched)
{
    clickDots();
    ASSERT_EQ(Init::NumberOfDots, kDots);
    for (int f = 41; f <= kFrames; ++f)
        for (int d = 1; d <= kDots; ++d) {
            Init::BufDotX.set(d, f, kUntouched);
            Init::BufDotY.set(d, f, kUntouched);
        }
    // The gesture arrives while frame 40 is on the canvas.
    TrackingWindowPeer::watchEveryFrame([](const RunHandOver& h) {
        if (h.frame == 40)
            Keys::requestCancel();
    });
    w().PushGo_Action();
    TrackingWindowPeer::watchEveryFrame(nullptr);

    EXPECT_EQ(Init::NrTrackedFrames, 40);
    EXPECT_EQ(w().state().CurrFrameNr, 40);
    EXPECT_EQ(scripted().notes, 2);
    for (int f = 1; f <= 40; ++f)
        expectOnTrack(f);
    for (int f = 41; f <= kFrames; ++f)
        for (int d = 1; d <= kDots; ++d) {
            EXPECT_EQ(Init::BufDotX(d, f), kUntouched) << d << " " << f;
            EXPECT_EQ(Init::BufDotY(d, f), kUntouched) << d << " " << f;
        }

    // Replaying the tracked part shows each frame with its crosses; a single step past
    // the video's end stops there with a beep.
    scripted().reset();
    Keys::resetCancel();
    Init::StopTrackNr = 40;
    w().state().CurrFrameNr = 38;
    w().PushPlay_Action();
    EXPECT_EQ(w().state().CurrFrameNr, 40);
    Init::StopTrackNr = kFrames;
    w().PushtoEnd_Action();
    w().PushButFrameForward_Action();
    EXPECT_EQ(w().state().CurrFrameNr, kFrames);
    EXPECT_EQ(scripted().beeps, 1);
}

TEST_F(TrackingEndToEnd, AWindowOnScreenRunsBesideItsEventLoopAndTracksAsAHiddenOne)
{
    clickDots();
    ASSERT_EQ(Init::NumberOfDots, kDots);
    w().PushGo_Action();
    std::vector<int32_t> hidden;
    for (int f = 1; f <= kFrames; ++f)
        for (int d = 1; d <= kDots; ++d) {
            hidden.push_back(Init::BufDotX(d, f));
            hidden.push_back(Init::BufDotY(d, f));
        }
    // The second run must write every frame after the clicked one again.
    for (int f = 2; f <= kFrames; ++f)
        for (int d = 1; d <= kDots; ++d) {
            Init::BufDotX.set(d, f, kUntouched);
            Init::BufDotY.set(d, f, kUntouched);
        }

    // On the screen the run goes on on a worker thread: the canvas is painted on the event
    // thread alone, and the searches find the same dots all the same.
    w().show();
    bool onEventThread = true;
    auto original = canvas()->onPaint;
    canvas()->onPaint = [&](Graphics& g) {
        onEventThread = onEventThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        original(g);
    };
    w().PushGo_Action();
    canvas()->onPaint = original;
    const QImage shown = canvas()->image().copy();
    w().TrackingCanvasRefresh();
    w().hide();

    EXPECT_TRUE(onEventThread);
    std::vector<int32_t> onScreen;
    for (int f = 1; f <= kFrames; ++f)
        for (int d = 1; d <= kDots; ++d) {
            onScreen.push_back(Init::BufDotX(d, f));
            onScreen.push_back(Init::BufDotY(d, f));
        }
    EXPECT_EQ(onScreen, hidden);
    // The run ends with the last frame and its crosses on the canvas, as a repaint draws it.
    EXPECT_EQ(w().state().CurrFrameNr, kFrames);
    EXPECT_EQ(shown, canvas()->image());
}
