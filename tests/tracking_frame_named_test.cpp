// The tracking window shows the picture of the frame it names, whatever happened to the
// video while it was away: the play-back window showed another frame, a movie was written
// and stopped with the cancel gesture, a data file was read. Each frame of the clip
// carries its index, so the picture shown says which frame it is.
#include "app/app.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/movie.h"
#include "platform/numbers.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kW = 160, kH = 120, kFrames = 40;
// The frame the tracking window names throughout.
constexpr int kNamed = 20;

QString clipPath()
{
    const TestClips::IndexClip kind = {"named", "avi", MovieCodec::MotionJpeg, 1, -1, false, kFrames};
    return TestClips::cachedIndexClip(kind, 25.0, kW, kH);
}

TrackingWindow& t()
{
    return TrackingWindow::instance();
}

PlayBackWindow& p()
{
    return PlayBackWindow::instance();
}

class FrameNamed : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted().reset();
        App::instance();
        Init::InitTolvane();
        Keys::resetCancel();
        ASSERT_TRUE(MainWindow::instance().OpenVideo(clipPath()));
        ASSERT_EQ(Init::TotalNrFrames, kFrames);
        Init::Zoom = 1.0;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        MenuItems::MenuTrackingWindow()->trigger();
        t().state().CurrFrameNr = kNamed;
        t().UpdateAndRefreshFrame();
        ASSERT_NO_FATAL_FAILURE(expectShowsPicture(kNamed - 1));
    }
    void TearDown() override
    {
        for (QWidget* w : std::initializer_list<QWidget*>{&MainWindow::instance(), &t()})
            w->hide();
        if (PlayBackWindow::exists())
            p().close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        Init::TrackingPicture = QImage();
        Keys::resetCancel();
    }

    // The tracking window, repainted, shows picture `index` under the frame number it
    // names, and its searches read that picture.
    static void expectShowsPicture(int index)
    {
        t().RefreshWindow();
        EXPECT_EQ(t().state().CurrFrameNr, kNamed);
        EXPECT_EQ(t().get<QLabel>(QStringLiteral("FrameNrLabel"))->text(), Format(kNamed, QStringLiteral("####")));
        EXPECT_EQ(TestClips::readIndexPattern(t().trackingCanvas()->image()), index) << "the canvas";
        EXPECT_EQ(TestClips::readIndexPattern(t().framePicture()), index) << "what a click searches";
        EXPECT_EQ(TestClips::readIndexPattern(Init::TrackingPicture), index) << "the picture drawn";
    }

    // The play-back window shown, on frame n.
    static void playBackShows(int n)
    {
        MenuItems::MenuPlayBackWindow()->trigger();
        p().CurrFrameNr = n - 1;
        p().get<QPushButton>(QStringLiteral("PushButFrameForward"))->click();
        ASSERT_EQ(p().CurrFrameNr, n);
    }
};

} // namespace

TEST_F(FrameNamed, AfterThePlayBackWindowShowedAnotherFrame)
{
    ASSERT_NO_FATAL_FAILURE(playBackShows(8));
    MenuItems::MenuTrackingWindow()->trigger();
    expectShowsPicture(kNamed - 1);
}

TEST_F(FrameNamed, AfterAMovieStoppedByTheCancelGesture)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const int codec = int(MovieWriter::availableCodecs().indexOf(MovieCodec::MotionJpeg));
    if (codec < 0)
        GTEST_SKIP() << "no Motion JPEG encoder";
    ASSERT_NO_FATAL_FAILURE(playBackShows(3));
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    scripted().saveFiles.push_back(out.filePath(QStringLiteral("stopped.avi")));
    scripted().compressions.push_back({codec, 75});
    // Esc while frame 13 is written.
    auto* bar = p().get<QProgressBar>(QStringLiteral("ProgressBar1"));
    const QMetaObject::Connection c = QObject::connect(bar, &QProgressBar::valueChanged, [](int) {
        if (p().CreateMovie && p().CurrFrameNr == 13)
            Keys::requestCancel();
    });
    p().get<QPushButton>(QStringLiteral("PushButtonMakeMovie"))->click();
    QObject::disconnect(c);
    ASSERT_EQ(p().CurrFrameNr, 13);
    Keys::resetCancel();

    MenuItems::MenuTrackingWindow()->trigger();
    expectShowsPicture(kNamed - 1);
}

// A data file read while the play-back window shows another frame: the play-back
// window redraws its own frame for the new data, and the tracking window shown next
// still shows frame 20, at the zoom the file brought.
TEST_F(FrameNamed, AfterADataFileWasRead)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString file = out.filePath(QStringLiteral("dots.dot"));
    Init::TrackMode = 1;
    Init::DotType = 1;
    Init::NumberOfDots = 1;
    for (int f = 1; f <= kFrames; ++f) {
        Init::BufDotX.set(1, f, 50);
        Init::BufDotY.set(1, f, 40);
    }
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    Init::NrTrackedFrames = kFrames;
    Init::DotDataAvailable = true;
    scripted().saveFiles.push_back(file);
    t().SaveTrackedData2();
    ASSERT_TRUE(QFile::exists(file)) << scripted().messages.join(QLatin1Char(' ')).toStdString();

    ASSERT_NO_FATAL_FAILURE(playBackShows(8));
    scripted().openFiles.push_back(file);
    MenuItems::FileOpenDotFile()->trigger();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(Init::NumberOfDots, 1);
    MenuItems::MenuTrackingWindow()->trigger();
    expectShowsPicture(kNamed - 1);
}
