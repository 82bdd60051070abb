// File > Open Video on real clips: the facts of the store, the captions, the 9000-frame
// cut, files that cannot be opened, and the movie player.
#include "mainwindow_fixture.h"

#include "support/test_clips.h"
#include "platform/framesource.h"
#include "platform/keys.h"
#include "tracking/trackingwindow.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kVideoFilter = QStringLiteral(
    "video/quicktime;video/x-msvideo;video/avi;video/msvideo;video/x-dv;video/mp4;video/x-mpeg;video/x-ms-wmv");

class OpenVideoTest : public MainWindowTest {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        // Frame k carries k, so every test can tell which frame it got.
        QString error;
        ASSERT_TRUE(TestClips::makeClip(clip(), MovieCodec::MotionJpeg, 25.0, 300,
                                        [](int k) { return TestClips::indexPattern(k, 320, 240); }, &error))
            << error.toStdString();
        ASSERT_TRUE(TestClips::makeClip(otherClip(), MovieCodec::MotionJpeg, 30.0, 40,
                                        [](int k) { return TestClips::indexPattern(k, 160, 120); }, &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString clip() { return dir->filePath(QStringLiteral("walk 25fps.avi")); }
    static QString otherClip() { return dir->filePath(QStringLiteral("second.mov")); }
    static QString file(const char* name) { return dir->filePath(QLatin1String(name)); }

    // Opens through the menu command, as the user does.
    static void chooseVideo(const QString& path)
    {
        scripted().openFiles.push_back(path);
        main().FileOpenVideo();
    }

    static QTemporaryDir* dir;
};

QTemporaryDir* OpenVideoTest::dir = nullptr;

} // namespace

TEST_F(OpenVideoTest, ClipFillsTheStoreAndTheCaptions)
{
    chooseVideo(clip());

    ASSERT_EQ(scripted().openFilters, QStringList{kVideoFilter});
    EXPECT_TRUE(scripted().messages.isEmpty());
    EXPECT_EQ(scripted().beeps, 0);

    EXPECT_EQ(Init::MovieFileName, QStringLiteral("walk 25fps.avi"));
    EXPECT_EQ(Init::FrameSizeX, 320);
    EXPECT_EQ(Init::FrameSizeY, 240);
    EXPECT_EQ(Init::TotalNrFrames, 300);
    EXPECT_DOUBLE_EQ(Init::newFPS, 25.0);
    EXPECT_DOUBLE_EQ(Init::IFI, 0.04);
    EXPECT_DOUBLE_EQ(Init::MovieDuration, 12.0);
    EXPECT_TRUE(Init::MovieAvailable);
    EXPECT_EQ(Init::StartTrackNr, 1);
    EXPECT_EQ(Init::StopTrackNr, 300);
    EXPECT_EQ(Init::CalibFrameSizeX, 320);
    EXPECT_EQ(Init::CalibFrameSizeY, 240);
    EXPECT_FALSE(Init::FrameAvailable);
    EXPECT_FALSE(main().CalibPictAvailable);
    ASSERT_NE(main().CurrMovie, nullptr);

    EXPECT_EQ(text("PushFPS"), QStringLiteral("25"));
    EXPECT_EQ(text("StaticTextDuration"), QStringLiteral("12.00"));
    EXPECT_EQ(text("PushTotalNrFrames"), QStringLiteral("300"));
    EXPECT_EQ(text("MovieFileNameLabel"), QStringLiteral("walk 25fps.avi"));
    EXPECT_EQ(text("MovieDurText"), QStringLiteral("Movie Duration: 12.00 sec"));
    EXPECT_EQ(text("MovieFPS"), QStringLiteral("Movie FPS: 25"));
    EXPECT_EQ(text("TotalNrFramesText"), QStringLiteral("Total Nr Frames: 300"));
    EXPECT_EQ(text("FrameSizeLabel"), QStringLiteral("Movie Frame size: 320 x 240 (100%)"));
    EXPECT_EQ(text("CalibFrameSizeLabel"), QString());

    EXPECT_EQ(main().MainWindowMode, 1);
    EXPECT_EQ(text("WindowModeLabel"), QStringLiteral("Video Mode"));
    EXPECT_TRUE(shown("MoviePlayer1"));
    EXPECT_FALSE(shown("CalibCanvas"));
    EXPECT_FALSE(shown("OpeningText1"));
    EXPECT_FALSE(shown("OpeningText2"));
    EXPECT_FALSE(shown("TipPlacard"));

    // The player got its own movie, its picture at the movie's size.
    EXPECT_TRUE(player()->hasMovie());
    EXPECT_NE(player()->movie(), main().CurrMovie.get());
    EXPECT_EQ(player()->pictureSize(), QSize(320, 240));
    EXPECT_EQ(main().windowPos(player()), QPoint(180, 40));
    EXPECT_TRUE(player()->border());
    EXPECT_TRUE(player()->hasStep());
    EXPECT_EQ(player()->controller(), 2);

    // The calibration picture is the movie's first frame; the tracking window was set up.
    EXPECT_EQ(main().CalibPicture.size(), QSize(320, 240));
    EXPECT_EQ(TestClips::readIndexPattern(main().CalibPicture), 0);
    ASSERT_TRUE(TrackingWindow::exists());
    EXPECT_EQ(TrackingWindow::instance().get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->text(), QStringLiteral("1"));
    EXPECT_EQ(TrackingWindow::instance().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->text(), QStringLiteral("300"));
}

TEST_F(OpenVideoTest, FramesComeFromTheOpenedVideo)
{
    chooseVideo(clip());
    // Frame n is the nth picture; frame 0 and frames past the last have none.
    for (int n : {1, 2, 150, 37, 300})
        EXPECT_EQ(TestClips::readIndexPattern(main().PictureOfFrame(n)), n - 1) << n;
    EXPECT_TRUE(main().PictureOfFrame(0).isNull());
    EXPECT_TRUE(main().PictureOfFrame(301).isNull());
    // A lower rate in the store skips frames of the video: frame 3 at 5 per second is
    // 0.4 s into the 25-per-second video.
    ASSERT_TRUE(Init::SetFrameRate(5.0));
    EXPECT_EQ(TestClips::readIndexPattern(main().PictureOfFrame(3)), 10);
}

TEST_F(OpenVideoTest, WithoutAVideoThereIsNoFrame)
{
    EXPECT_TRUE(main().PictureOfFrame(1).isNull());
}

TEST_F(OpenVideoTest, CancelledDialogChangesNothing)
{
    scripted().openFiles.push_back(QString());
    main().FileOpenVideo();
    EXPECT_FALSE(Init::MovieAvailable);
    EXPECT_EQ(main().CurrMovie, nullptr);
    EXPECT_TRUE(shown("OpeningText1"));
    EXPECT_TRUE(shown("TipPlacard"));
    EXPECT_EQ(main().MainWindowMode, 1);
    EXPECT_TRUE(scripted().messages.isEmpty());
}

TEST_F(OpenVideoTest, FilesThatAreNoVideoLeaveThePreviousOne)
{
    QFile notes(file("notes.mov"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("this is not a movie\n");
    notes.close();
    QFile empty(file("empty.avi"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile whole(clip());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(file("cut.avi"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(200));  // the header only
    cut.close();

    chooseVideo(clip());
    const MovieReader* movie = main().CurrMovie.get();
    Init::Zoom = 1.5;

    for (const char* name : {"notes.mov", "empty.avi", "cut.avi", "missing.mp4"}) {
        SCOPED_TRACE(name);
        scripted().reset();
        chooseVideo(file(name));
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_TRUE(scripted().messages[0].startsWith(QStringLiteral("The video \"") + QLatin1String(name)
                                                      + QStringLiteral("\" could not be opened.")))
            << scripted().messages[0].toStdString();
        EXPECT_EQ(main().CurrMovie.get(), movie);
        EXPECT_EQ(Init::MovieFileName, QStringLiteral("walk 25fps.avi"));
        EXPECT_EQ(Init::TotalNrFrames, 300);
        EXPECT_DOUBLE_EQ(Init::newFPS, 25.0);
        EXPECT_EQ(Init::FrameSizeX, 320);
        EXPECT_EQ(Init::StopTrackNr, 300);
        EXPECT_EQ(text("PushTotalNrFrames"), QStringLiteral("300"));
        EXPECT_EQ(text("MovieFileNameLabel"), QStringLiteral("walk 25fps.avi"));
        EXPECT_EQ(TestClips::readIndexPattern(main().PictureOfFrame(20)), 19);
        EXPECT_TRUE(player()->hasMovie());
    }
}

// A run's closing message belongs to the video it ran on.
TEST_F(OpenVideoTest, ANewVideoClearsTheFinishedMessage)
{
    chooseVideo(clip());
    TrackingWindow& tracking = TrackingWindow::instance();
    for (const char* closing : {"*** Finished Tracking ***", "*** Tracking stopped at frame 12 ***"}) {
        tracking.setCaption(QStringLiteral("MessageText"), QLatin1String(closing));
        chooseVideo(otherClip());
        // What stays is the line's prompt for the mode in force (none in some modes),
        // whichever case ran before: never the run's closing words.
        const QString line = tracking.get<QLabel>(QStringLiteral("MessageText"))->text();
        EXPECT_FALSE(line.contains(QLatin1String("***"))) << closing << " -> " << line.toStdString();
    }
}

// The scale and the view are the set-up's and stay; the tracked data were the old video's
// and go with their memory.
TEST_F(OpenVideoTest, SecondVideoKeepsCalibrationAndZoomAndGivesTheTrackedDataBack)
{
    chooseVideo(clip());
    Init::CalibPixels = 80;
    Init::CalibMillimeters = 10.0;
    Init::Calibrated = true;
    Init::Zoom = 2.0;
    Init::FrameOrgX = 7;
    Init::StartTrackNr = 40;
    Init::BufDotX.set(1, 12, 99);

    chooseVideo(otherClip());

    EXPECT_EQ(Init::MovieFileName, QStringLiteral("second.mov"));
    EXPECT_EQ(Init::TotalNrFrames, 40);
    EXPECT_DOUBLE_EQ(Init::newFPS, 30.0);
    EXPECT_DOUBLE_EQ(Init::IFI, 1.0 / 30.0);
    EXPECT_EQ(Init::StartTrackNr, 1);
    EXPECT_EQ(Init::StopTrackNr, 40);
    EXPECT_EQ(Init::CalibPixels, 80);
    EXPECT_TRUE(Init::Calibrated);
    EXPECT_DOUBLE_EQ(Init::Zoom, 2.0);
    EXPECT_EQ(Init::FrameOrgX, 7);
    // The tables are sized to the new video; the old one's positions go with their memory.
    EXPECT_EQ(Init::LastFrame(), 40 + Init::kSpareFrames);
    EXPECT_EQ(Init::BufDotX(1, 12), 0);
    EXPECT_EQ(Init::BufDotX.bytesHeld(), 0);
    // The calibration picture keeps its own size; the canvas shows it zoomed.
    EXPECT_EQ(Init::CalibFrameSizeX, 160);
    EXPECT_EQ(Init::CalibFrameSizeY, 120);
    EXPECT_EQ(text("FrameSizeLabel"), QStringLiteral("Movie Frame size: 160 x 120 (200%)"));
    main().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    EXPECT_EQ(canvas()->size(), QSize(320, 240));
    Init::BufDotX.set(1, 12, 0);
}

TEST_F(OpenVideoTest, AVideoIsOpenedWholeWithTablesOfItsLength)
{
    struct Case {
        const char* name;
        double fps;
        int frames;
    };
    // Tiny frames: only the count matters here.
    const Case cases[] = {
        {"exact.avi", 25.0, 9000},
        {"over.avi", 100.0, 12001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        ASSERT_TRUE(TestClips::makeClip(file(c.name), MovieCodec::MotionJpeg, c.fps, c.frames,
                                        [](int) { return TestClips::solid(16, 16, qRgb(90, 90, 90)); }, &error))
            << error.toStdString();
        scripted().reset();
        chooseVideo(file(c.name));
        EXPECT_EQ(Init::TotalNrFrames, c.frames);
        EXPECT_EQ(Init::StopTrackNr, c.frames);
        EXPECT_EQ(text("PushTotalNrFrames"), QString::number(c.frames));
        EXPECT_DOUBLE_EQ(Init::MovieDuration, c.frames / c.fps);
        EXPECT_EQ(Init::LastFrame(), c.frames + Init::kSpareFrames);
        EXPECT_TRUE(Init::BorderBuf.inRange(Init::kLastBorderStep, c.frames, 3));
        EXPECT_EQ(scripted().beeps, 0);
        EXPECT_TRUE(scripted().messages.isEmpty());
    }
}

TEST_F(OpenVideoTest, PlayerPlaysStepsAndRaisesPlay)
{
    chooseVideo(clip());
    MoviePlayer* p = player();
    ASSERT_EQ(p->frameCount(), 300);
    EXPECT_EQ(TestClips::readIndexPattern(p->currentPicture()), 0);

    p->stepForwardButton()->click();
    p->stepForwardButton()->click();
    EXPECT_EQ(p->currentFrame(), 2);
    EXPECT_EQ(TestClips::readIndexPattern(p->currentPicture()), 2);
    EXPECT_EQ(p->slider()->value(), 2);
    p->stepBackButton()->click();
    EXPECT_EQ(p->currentFrame(), 1);
    p->slider()->setValue(120);
    EXPECT_EQ(TestClips::readIndexPattern(p->currentPicture()), 120);
    p->seekFrame(-5);
    EXPECT_EQ(p->currentFrame(), 0);
    p->seekFrame(100000);
    EXPECT_EQ(p->currentFrame(), 299);

    // Playing takes the calibration picture from the movie the windows read, at the
    // frame they last asked for, not from the player's own frame.
    ASSERT_FALSE(main().PictureOfFrame(7).isNull());
    p->seekFrame(50);
    p->playButton()->click();
    EXPECT_TRUE(p->isPlaying());
    EXPECT_EQ(TestClips::readIndexPattern(main().CalibPicture), 6);
    EXPECT_EQ(main().CurrMovie->currentIndex(), 6);
    p->playButton()->click();
    EXPECT_FALSE(p->isPlaying());
}

TEST_F(OpenVideoTest, PlayAtTheEndRestartsAndPlayWithoutVideoKeepsThePicture)
{
    chooseVideo(clip());
    player()->seekFrame(299);
    player()->play();
    EXPECT_EQ(player()->currentFrame(), 0);
    player()->pause();

    const QImage before = main().CalibPicture;
    main().CurrMovie.reset();
    main().MoviePlayer1_Play();
    EXPECT_EQ(main().CalibPicture, before);
}

// Opening reads the file through on a worker beside the window: the cancel gesture (or the
// dialog's Cancel) stops it, with no message, and the video open before stays open, its
// frame count, its name and its reader untouched. Opened again, it opens.
TEST_F(OpenVideoTest, ACancelledOpeningLeavesTheVideoBefore)
{
    chooseVideo(otherClip());
    ASSERT_EQ(Init::TotalNrFrames, 40);
    const MovieReader* before = FrameSource::movie();
    scripted().reset();
    Keys::resetCancel();
    QTimer::singleShot(0, [] { Keys::requestCancel(); });
    EXPECT_FALSE(main().OpenVideo(clip()));
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    EXPECT_EQ(Init::TotalNrFrames, 40);
    EXPECT_EQ(Init::MovieFileName, QStringLiteral("second.mov"));
    EXPECT_EQ(FrameSource::movie(), before);
    // Nothing is left busy: the next opening goes through.
    Keys::resetCancel();
    EXPECT_TRUE(main().OpenVideo(clip()));
    EXPECT_EQ(Init::TotalNrFrames, 300);
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
}
