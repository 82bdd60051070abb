// SIGTERM during a tracking run (a session ending, a `kill`) stops the run at the next
// frame, as the cancel gesture does, and the program then quits: it does not go on
// tracking for minutes first.
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "support/tracking_window_peer.h"
#include "tracking/trackingwindow.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kFrames = 60;

TEST(TrackingRunSignal, SigtermStopsTheRunAndThenTheProgram)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("dot.avi"));
    SampleScene::Layout layout;
    layout.width = 320;
    layout.height = 240;
    layout.dots = 1;
    QString error;
    ASSERT_TRUE(TestClips::makeClip(clip, MovieCodec::MotionJpeg, 25.0, kFrames,
                                    [&](int i) { return SampleScene::frame(layout, i); }, &error))
        << error.toStdString();

    scripted().reset();
    Keys::quitOnSignals();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::clickDots(layout, 1, QPoint(0, 0)));
    ASSERT_EQ(Init::NumberOfDots, 1);
    TrackingWindow& w = TrackingWindow::instance();

    // The signal arrives while frame 20 is on the canvas.
    TrackingWindowPeer::watchEveryFrame([](const RunHandOver& h) {
        if (h.frame == 20 && !Keys::quitRequested())
            std::raise(SIGTERM);
    });
    w.PushGo_Action();
    TrackingWindowPeer::watchEveryFrame(nullptr);

    EXPECT_TRUE(Keys::quitRequested());
    EXPECT_EQ(Init::NrTrackedFrames, 20);
    EXPECT_EQ(Init::BufDotX(1, 21), 0);

    // The program is told to quit: the loop below ends at once (0), or does not start at
    // all (-1) where the quit reached the application while the run's own event loop still
    // turned, after the frame; only the fallback's 1, which ends a test that would
    // otherwise wait for ever, means it was never told.
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    const int ended = loop.exec();
    EXPECT_TRUE(ended == 0 || ended == -1) << "the event loop ended with " << ended;

    Keys::resetQuit();
    Keys::resetCancel();
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

} // namespace
