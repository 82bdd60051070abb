// Go! in a window on the screen: the run goes on beside the event loop, which stays free,
// and the window shows the frames the run hands over, each drawn as a repaint of that
// frame draws it, with its own number; the cancel gesture stops the run at once, and no
// other input reaches the program while it goes on. Each for dots and for a curved border,
// whose drawing is the curve's scan of the frame, with the histogram, selection copy and
// scan-line count that drawing gives; the files saved are those `tolvane track` writes from the window's set-up.
#include "borders_test_shapes.h"
#include "run_values.h"
#include "platform/canvas.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "support/tracking_window_peer.h"
#include "tracking/tracking_run.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 100;
constexpr int kDots = 3;
constexpr int kLines = 30;  // a curved border's scan steps
constexpr int32_t kUntouched = 7777;

enum class Kind { Dots, Curve };

std::string kindName(const testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::Dots ? "Dots" : "CurvedBorder";
}

using RunValues::fromColumnTitles;

class TrackingOnWorker : public TrackedClip::SceneClipSuite, public testing::WithParamInterface<Kind> {
protected:
    static void SetUpTestSuite() { makeSuiteClip(SampleScene::Layout{}, kFrames); }

    void SetUp() override
    {
        scripted().reset();
        Keys::resetCancel();
        if (GetParam() == Kind::Dots) {
            ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
            TrackedClip::clickDots(SampleScene::Layout{}, 0, QPoint(2, -1));
            ASSERT_EQ(Init::NumberOfDots, kDots);
        } else {
            // A curve along the band's upper edge, scanned as the window scans it.
            ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 3));
            const int top = SampleScene::bandTop(SampleScene::Layout{}, 0);
            BorderShapes::StraightChain(w().state(), {QPoint(20, top), QPoint(120, top + 3), QPoint(220, top - 2),
                                                      QPoint(300, top)});
            w().state().ThresholdScan = 50;
            Init::NrBorderSteps = kLines;
            w().UpdateGoButton();
            ASSERT_TRUE(w().state().ReadyGo);
        }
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

    static bool dotsRun() { return GetParam() == Kind::Dots; }
    std::vector<int32_t> stored() const { return RunValues::stored(dotsRun(), kFrames, kDots); }
    void wipeAfter(int first) const { RunValues::wipeAfter(dotsRun(), first, kFrames, kDots, kUntouched); }
    // Whether nothing of frame f is stored since wipeAfter.
    bool untouched(int f) const
    {
        const std::vector<int32_t> v = RunValues::ofFrame(dotsRun(), f, kDots);
        return std::all_of(v.begin(), v.end(), [](int32_t x) { return x == kUntouched; });
    }

    // The window's data file of the run, saved as File > Save does, to `name` in the
    // suite's folder.
    QString saveData(const QString& name) const
    {
        const QString path = dir->filePath(name + (GetParam() == Kind::Dots ? QStringLiteral(".dot") : QStringLiteral(".bor")));
        scripted().saveFiles.push_back(path);
        w().SaveTrackedData2();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        return path;
    }
    // `tolvane track` with the window's set-up (File > Save Set-up...) on the clip: its
    // data file.
    QString trackWithWindowsSetup(const QString& name) const
    {
        const QString setup = dir->filePath(name + QStringLiteral(".setup.json"));
        scripted().saveFiles.push_back(setup);
        w().SaveSetup();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        const QString out = dir->filePath(name);
        QProcess p;
        p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("track"), setup, clip, QStringLiteral("--out"), out});
        EXPECT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return out + (GetParam() == Kind::Dots ? QStringLiteral("/scene.dot") : QStringLiteral("/scene.bor"));
    }
};

} // namespace

// Each drawing the canvas shows during the run is a frame the run tracked, with that
// frame's picture and overlays and its number beside it (a curve's with the histogram and
// the scan-line count its drawing counted); the event loop takes many turns meanwhile, and
// the run stores what a hidden window's run stores, and saves what `tolvane track` saves.
TEST_P(TrackingOnWorker, TheEventLoopStaysFreeAndShowsFramesTheRunHandsOverAsARepaintDrawsThem)
{
    const bool curve = GetParam() == Kind::Curve;
    // The curve's selection copy is shown beside the frame too.
    struct ShowSelection {
        explicit ShowSelection(bool on) { Init::ShowSelectedPicture = on; }
        ~ShowSelection() { Init::ShowSelectedPicture = false; }
    } showSelection(curve);
    Canvas* block = w().get<Canvas>(QStringLiteral("NewBlockcanvas"));
    ASSERT_TRUE(block);
    // What no run writes (a border's lines beyond its curve) reads the same in both runs.
    wipeAfter(2);
    w().hide();
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const std::vector<int32_t> hidden = stored();
    w().show();
    // Whatever showing the window asks to be drawn is drawn before the run.
    QCoreApplication::processEvents();
    wipeAfter(2);

    const int32_t cx = w().state().Cx, cy = w().state().Cy;
    int turns = 0;
    struct Drawn {
        QImage canvas, histogram, selection;
        QString handles;
    };
    std::map<int, Drawn> drawn;  // by the frame number shown beside it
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
        drawn[caption("FrameNrLabel").trimmed().toInt()] = {canvas()->image().copy(),
                                                            w().histoCanvas()->image().copy(), block->image().copy(),
                                                            w().get<QPushButton>(QStringLiteral("PushNrBorderSteps"))->text()};
    });
    // The run waits at frame 50 until the window has shown a drawing, however fast it is.
    std::atomic<bool> shown{false};
    int onWorker = 0;  // the frames the run went over on its worker
    TrackingWindowPeer::onWorkerFrame() = [&shown, &onWorker](int32_t f) {
        ++onWorker;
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
    TrackingWindowPeer::onWorkerFrame() = nullptr;

    EXPECT_EQ(Init::NrTrackedFrames, kFrames);
    EXPECT_EQ(onWorker, kFrames);
    EXPECT_EQ(stored(), hidden);
    EXPECT_GT(turns, 0);
    const QStringList saved = fromColumnTitles(saveData(QStringLiteral("shown")));
    EXPECT_GT(saved.size(), kFrames);
    EXPECT_EQ(fromColumnTitles(trackWithWindowsSetup(QStringLiteral("batch"))), saved);
    if (curve) {
        // The curve's lines found the band's edge: what is compared is a scan that finds.
        int found = 0;
        for (int f = 1; f <= kFrames; ++f) {
            const int edge = SampleScene::bandTop(SampleScene::Layout{}, f - 1);
            for (int n = 1; n <= kLines; ++n)
                found += std::abs(Init::BorderBuf(n, f, 1) + 2 - edge) <= 2
                    || std::abs(Init::BorderBuf(n, f, 3) + 2 - edge) <= 2;
        }
        EXPECT_GT(found, kFrames);
    }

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
        EXPECT_EQ(image.canvas, canvas()->image());
        if (curve) {
            EXPECT_EQ(image.histogram, w().histoCanvas()->image());
            EXPECT_EQ(image.selection, block->image());
            EXPECT_EQ(image.handles, QStringLiteral("Nr Handles: ") + QString::number(w().state().HandleNr));
            EXPECT_GT(w().state().HandleNr, 0);
        }
    }
}

// The cancel gesture, a real key press, stops the run after the frame it is on; what
// follows stays as it was, and the closing message names the frame. A click on the canvas and a
// pointer move reach nothing while the run goes on, and reach the canvas again after it.
TEST_P(TrackingOnWorker, EscapeStopsTheRunAndNoOtherInputReachesTheProgramMeanwhile)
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
    TrackingWindowPeer::onWorkerFrame() = [&](int32_t f) {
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
    TrackingWindowPeer::onWorkerFrame() = nullptr;

    ASSERT_TRUE(pressed);
    EXPECT_EQ(seenByCanvas, 0);
    EXPECT_EQ(Init::NrTrackedFrames, kStopAt);
    EXPECT_EQ(caption("MessageText"),
              QStringLiteral("*** Tracking stopped at frame ") + QString::number(kStopAt) + QStringLiteral(" ***"));
    EXPECT_EQ(caption("FrameNrLabel").trimmed(), QString::number(kStopAt));
    EXPECT_FALSE(untouched(kStopAt));
    for (int f = kStopAt + 1; f <= kFrames; ++f)
        ASSERT_TRUE(untouched(f)) << f;

    // After the run the canvas takes input again.
    pokeCanvas();
    EXPECT_GT(seenByCanvas, 0);
    canvas()->removeEventFilter(&counter);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrackingOnWorker, testing::Values(Kind::Dots, Kind::Curve), kindName);
