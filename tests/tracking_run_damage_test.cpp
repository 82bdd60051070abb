// A tracking run over a video with frames missing from the file: opening names them, the
// run carries the values of the frame before over them and its searches go on after
// them, and its closing message names the frames it went over.
#include "mainwindow/mainwindow.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kPictures = 50;
constexpr int kDots = 3;
static_assert(kDots == SampleScene::Layout{}.dots, "the scene's own dots");

// The scene's own size: 320 x 240 with three dots.
SampleScene::Layout layout()
{
    return SampleScene::Layout{};
}

// The camera dropped its pictures 30 to 32: frames 31-33 of the file are missing.
int sourceOf(int picture)
{
    return picture < 30 ? picture : picture + 3;
}

TEST(TrackingRunOverMissingFrames, CarriesTheFrameBeforeOverThemAndNamesThem)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("dropped.mp4"));
    MovieWriter::Options options;
    options.frameTime = [](int i) { return sourceOf(i) / 25.0; };
    QString error;
    ASSERT_TRUE(TestClips::makeClip(clip, TestClips::cameraCodec(), 25.0, kPictures,
                                    [](int i) { return SampleScene::frame(layout(), sourceOf(i)); }, &error,
                                    options))
        << error.toStdString();
    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_EQ(Init::TotalNrFrames, kPictures + 3);
    EXPECT_DOUBLE_EQ(Init::newFPS, 25.0);
    EXPECT_TRUE(scripted().messages.join(QLatin1Char('\n')).contains(QStringLiteral("frames 31-33 are missing")))
        << scripted().messages.join(QLatin1Char('\n')).toStdString();

    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, -1)));
    EXPECT_EQ(Init::NrTrackedFrames, kPictures + 3);
    for (int d = 1; d <= kDots; ++d) {
        for (int f = 31; f <= 33; ++f) {
            EXPECT_EQ(Init::BufDotX(d, f), Init::BufDotX(d, 30)) << "dot " << d << " frame " << f;
            EXPECT_EQ(Init::BufDotY(d, f), Init::BufDotY(d, 30)) << "dot " << d << " frame " << f;
        }
        // Found again after the hole, where the recording has it.
        for (int f : {34, 40, kPictures + 3}) {
            const QPoint truth = SampleScene::dotCentre(layout(), d - 1, f - 1);
            EXPECT_LE(std::abs(Init::BufDotX(d, f) - truth.x()), 1) << "dot " << d << " frame " << f;
            EXPECT_LE(std::abs(Init::BufDotY(d, f) - truth.y()), 1) << "dot " << d << " frame " << f;
        }
    }
    const QString closing = TrackingWindow::instance().get<QLabel>(QStringLiteral("MessageText"))->text();
    EXPECT_TRUE(closing.startsWith(QStringLiteral("*** Finished Tracking ***"))) << closing.toStdString();
    EXPECT_TRUE(closing.contains(QStringLiteral("frames 31-33 missing"))) << closing.toStdString();

    // Stepping onto a missing frame says so in the message line.
    TrackingWindow& w = TrackingWindow::instance();
    w.state().CurrFrameNr = 31;
    w.UpdateAndRefreshFrame();
    EXPECT_TRUE(w.get<QLabel>(QStringLiteral("MessageText"))->text().endsWith(QStringLiteral(" (missing)")));
    w.state().CurrFrameNr = 34;
    w.UpdateAndRefreshFrame();
    EXPECT_FALSE(w.get<QLabel>(QStringLiteral("MessageText"))->text().endsWith(QStringLiteral(" (missing)")));
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

} // namespace
