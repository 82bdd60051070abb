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
#include "tracking/trackingwindow.h"

#include <QComboBox>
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
    Keys::resetCancel();
    Keys::quitOnSignals();
    MainWindow& main = MainWindow::instance();
    ASSERT_TRUE(main.OpenVideo(clip));
    Init::BufDotX.clearAll();
    Init::BufDotY.clearAll();
    Init::NumberOfDots = 0;
    Init::Zoom = 1.0;
    Init::FrameOrgX = Init::FrameOrgY = 0;
    Init::TrackingPicture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    Init::SearchSizeDot = 15;
    TrackingWindow& w = TrackingWindow::instance();
    w.InitTrackingWindow();
    if (auto* tabs = w.get<TabPanel>(QStringLiteral("TabPanel1")))
        tabs->setValue(0);
    ASSERT_EQ(Init::TrackMode, 1);
    if (auto* popup = w.get<QComboBox>(QStringLiteral("PopupMenu1"))) {
        popup->setCurrentIndex(1);
        popup->setCurrentIndex(0);
    }
    w.PushButton8_Action();   // "first"
    Canvas* canvas = w.trackingCanvas();
    const QPoint dot = SampleScene::dotCentre(layout, 0, 1);
    canvas->onMouseMove(dot.x(), dot.y());
    ASSERT_TRUE(canvas->onMouseDown(dot.x(), dot.y()));
    canvas->onMouseDrag(dot.x() + 1, dot.y());
    canvas->onMouseUp(dot.x(), dot.y());
    ASSERT_EQ(Init::NumberOfDots, 1);

    // The signal arrives while frame 20 is on the canvas.
    auto original = canvas->onPaint;
    canvas->onPaint = [original, &w](Graphics& g) {
        original(g);
        if (w.CurrFrameNr == 20 && !Keys::quitRequested())
            std::raise(SIGTERM);
    };
    w.PushGo_Action();
    canvas->onPaint = original;

    EXPECT_TRUE(Keys::quitRequested());
    EXPECT_EQ(Init::NrTrackedFrames, 20);
    EXPECT_EQ(Init::BufDotX(1, 21), 0);

    // Back in an event loop, the program is told to quit (the fallback only ends a test
    // that would otherwise wait for ever).
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0);

    Keys::resetQuit();
    Keys::resetCancel();
    main.CurrMovie.reset();
    Init::MovieAvailable = false;
}

} // namespace
