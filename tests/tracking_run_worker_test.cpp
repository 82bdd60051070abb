// Go! in a window on the screen: the run goes on beside the event loop, which stays free,
// and the window shows the frames the run hands over, each drawn as a repaint of that
// frame draws it, with its own number; the cancel gesture stops the run at once, and no
// other input reaches the program while it goes on.
#include "platform/canvas.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/tracking_run.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 100;
constexpr int kDots = 3;
constexpr int32_t kUntouched = 7777;

class TrackingOnWorker : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite() { makeSuiteClip(SampleScene::Layout{}, kFrames); }

    void SetUp() override
    {
        scripted().reset();
        Keys::resetCancel();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        TrackedClip::clickDots(SampleScene::Layout{}, 0, QPoint(2, -1));
        ASSERT_EQ(Init::NumberOfDots, kDots);
        w().show();
    }
    void TearDown() override
    {
        w().hide();
        Keys::resetCancel();
    }

    static TrackingWindow& w() { return TrackingWindow::instance(); }
    static Canvas* canvas() { return w().trackingCanvas(); }
    static QString caption(const char* name) { return w().get<QLabel>(QLatin1String(name))->text(); }

    static std::vector<int32_t> stored()
    {
        std::vector<int32_t> v;
        for (int f = 1; f <= kFrames; ++f)
            for (int d = 1; d <= kDots; ++d) {
                v.push_back(Init::BufDotX(d, f));
                v.push_back(Init::BufDotY(d, f));
            }
        return v;
    }
    static void wipeAfter(int first)
    {
        for (int f = first; f <= kFrames; ++f)
            for (int d = 1; d <= kDots; ++d) {
                Init::BufDotX.set(d, f, kUntouched);
                Init::BufDotY.set(d, f, kUntouched);
            }
    }
};

} // namespace

// Each drawing the canvas shows during the run is a frame the run tracked, with that
// frame's picture and crosses and its number beside it; the event loop takes many turns
// meanwhile, and the run stores what a hidden window's run stores.
TEST_F(TrackingOnWorker, TheEventLoopStaysFreeAndShowsFramesTheRunHandsOverAsARepaintDrawsThem)
{
    w().hide();
    w().PushGo_Action();
    const std::vector<int32_t> hidden = stored();
    w().show();
    // Whatever showing the window asks to be drawn is drawn before the run.
    QCoreApplication::processEvents();
    wipeAfter(2);

    const int32_t cx = w().state().Cx, cy = w().state().Cy;
    int turns = 0;
    std::map<int, QImage> drawn;  // by the frame number shown beside it
    // Go! draws the frame it starts from before the run: the run's own drawings come with
    // their frame numbers.
    QString last = caption("FrameNrLabel");
    QTimer turn;
    turn.setInterval(1);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!TrackingRun::busy())
            return;
        ++turns;
        if (caption("FrameNrLabel") == last)
            return;
        last = caption("FrameNrLabel");
        drawn[caption("FrameNrLabel").trimmed().toInt()] = canvas()->image().copy();
    });
    // The run waits at frame 50 until the window has shown a drawing, however fast it is.
    std::atomic<bool> shown{false};
    w().onWorkerFrame = [&shown](int32_t f) {
        if (f == kFrames / 2)
            while (!shown)
                std::this_thread::yield();
    };
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!drawn.empty())
            shown = true;
    });
    turn.start();
    w().PushGo_Action();
    turn.stop();
    w().onWorkerFrame = nullptr;

    EXPECT_EQ(Init::NrTrackedFrames, kFrames);
    EXPECT_EQ(stored(), hidden);
    EXPECT_GT(turns, 0);
    ASSERT_FALSE(drawn.empty());
    // A repaint of frame n, with the pointer where it stood during the run.
    for (const auto& [frame, image] : drawn) {
        SCOPED_TRACE(frame);
        ASSERT_GE(frame, 1);
        ASSERT_LE(frame, kFrames);
        w().state().CurrFrameNr = frame;
        w().state().Cx = cx;
        w().state().Cy = cy;
        w().UpdateAndRefreshFrame();
        EXPECT_EQ(image, canvas()->image());
    }
}

// The cancel gesture, a real key press, stops the run after the frame it is on; what
// follows stays as it was, and the closing message names the frame. A click on the canvas and a
// pointer move reach nothing while the run goes on, and reach the canvas again after it.
TEST_F(TrackingOnWorker, EscapeStopsTheRunAndNoOtherInputReachesTheProgramMeanwhile)
{
    wipeAfter(2);
    int seenByCanvas = 0;
    struct Counter : QObject {
        int* seen;
        explicit Counter(int* s) : seen(s) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove)
                ++*seen;
            return false;
        }
    } counter(&seenByCanvas);
    canvas()->installEventFilter(&counter);
    const auto pokeCanvas = [] {
        const QPointF at(5, 5);
        QMouseEvent move(QEvent::MouseMove, at, canvas()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas(), &move);
        QMouseEvent press(QEvent::MouseButtonPress, at, canvas()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(canvas(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, canvas()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(canvas(), &release);
    };

    // The run waits after frame 5 until the window has been poked and Esc pressed.
    constexpr int kStopAt = 5;
    std::atomic<bool> atStop{false}, pressed{false};
    w().onWorkerFrame = [&](int32_t f) {
        if (f != kStopAt)
            return;
        atStop = true;
        while (!pressed)
            std::this_thread::yield();
    };
    QTimer turn;
    turn.setInterval(1);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!atStop || pressed)
            return;
        pokeCanvas();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&w(), &esc);
        pressed = true;
    });
    turn.start();
    w().PushGo_Action();
    turn.stop();
    w().onWorkerFrame = nullptr;

    ASSERT_TRUE(pressed);
    EXPECT_EQ(seenByCanvas, 0);
    EXPECT_EQ(Init::NrTrackedFrames, kStopAt);
    EXPECT_EQ(caption("MessageText"),
              QStringLiteral("*** Tracking stopped at frame ") + QString::number(kStopAt) + QStringLiteral(" ***"));
    EXPECT_EQ(caption("FrameNrLabel").trimmed(), QString::number(kStopAt));
    for (int f = kStopAt + 1; f <= kFrames; ++f)
        for (int d = 1; d <= kDots; ++d)
            ASSERT_EQ(Init::BufDotX(d, f), kUntouched) << d << " " << f;

    // After the run the canvas takes input again.
    pokeCanvas();
    EXPECT_GT(seenByCanvas, 0);
    canvas()->removeEventFilter(&counter);
}
