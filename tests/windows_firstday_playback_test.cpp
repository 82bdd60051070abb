// The play-back window and its movies as a researcher meets them on the first day: a movie
// stopped with Esc is kept and plays, a movie that cannot be written says why before any
// frame is encoded, border points that were not found stay off the frame, the information
// bar names the files as saved or read, a new video brings no marker counts of the old
// one, and replays run at the video's pace in both windows.
#include "playback/playback_overlay.h"
#include "datafiles/trackedfile.h"
#include "mainwindow/mainwindow.h"
#include "platform/busy.h"
#include "platform/graphics.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/pacer.h"
#include "playback/playback_model.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/full_disk.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>


#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr int kFrames = 30;
const QString kNotWritten = QStringLiteral("The movie could not be written: ");

// The scene's own size: 320 x 240 with three dots.
SampleScene::Layout layout()
{
    return SampleScene::Layout{};
}

int indexOf(MovieCodec codec)
{
    return int(MovieWriter::availableCodecs().indexOf(codec));
}

PlayBackWindow& w()
{
    return PlayBackWindow::instance();
}

void dropWindow()
{
    if (PlayBackWindow::exists())
        PlayBackWindow::instance().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString caption(const char* name)
{
    return w().get<QPushButton>(QLatin1String(name))->text();
}

// A clip of three moving dots, tracked once per suite; each test starts from a new
// play-back window on the whole tracked range.
class TrackedClipSuite : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(makeSuiteClip(layout(), kFrames));
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, -1)));
        ASSERT_TRUE(Init::DotDataAvailable);
    }

    void SetUp() override
    {
        scripted().reset();
        Keys::resetCancel();
        Init::Zoom = 1.0;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        Init::StartTrackNr = 1;
        Init::StopTrackNr = kFrames;
        dropWindow();
        out = std::make_unique<QTemporaryDir>();
    }
    void TearDown() override
    {
        dropWindow();
        Keys::resetCancel();
    }

    // Calls `atFrame` with the frame being written whenever a movie run moves its progress
    // bar; returns how often it did.
    static int whileWriting(const std::function<void()>& action, const std::function<void(int frame)>& atFrame = {})
    {
        int moves = 0;
        auto* bar = w().get<QProgressBar>(QStringLiteral("ProgressBar1"));
        QPointer<PlayBackWindow> window(&w());
        const QMetaObject::Connection c = QObject::connect(bar, &QProgressBar::valueChanged, [&, window](int) {
            if (window && window->CreateMovie) {
                ++moves;
                if (atFrame)
                    atFrame(window->CurrFrameNr);
            }
        });
        action();
        QObject::disconnect(c);
        return moves;
    }

    QStringList filesLeft() const
    {
        return QDir(out->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static void expectReset()
    {
        EXPECT_EQ(caption("PushButtonMakeMovie"), QStringLiteral("make movies"));
        EXPECT_TRUE(w().control(QStringLiteral("ProgressBar1"))->isHidden());
        EXPECT_FALSE(w().CreateMovie);
        EXPECT_FALSE(Busy::busy());
    }

    std::unique_ptr<QTemporaryDir> out;
};

// ---------------------------------------------------------------------------------------
// The cancel gesture keeps the movie written so far

class MovieStoppedEarly : public TrackedClipSuite {};

TEST_F(MovieStoppedEarly, EscKeepsTheFramesWrittenAsAPlayableMovieAndSaysFinished)
{
    Init::StartTrackNr = 3;
    Init::StopTrackNr = 20;
    for (MovieCodec codec : {MovieCodec::H264, MovieCodec::MotionJpeg}) {
        if (indexOf(codec) < 0)
            continue;
        SCOPED_TRACE(MovieWriter::codecName(codec).toStdString());
        scripted().reset();
        const QString path = out->filePath(QStringLiteral("stopped.mov"));
        QFile::remove(path);
        scripted().saveFiles.push_back(path);
        scripted().compressions.push_back({indexOf(codec), 75});
        whileWriting([] { w().get<QPushButton>(QStringLiteral("PushButtonMakeMovie"))->click(); },
                     [](int f) {
                         if (f == 8)
                             Keys::requestCancel();
                     });
        Keys::resetCancel();

        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(scripted().beeps, 1);
        EXPECT_EQ(caption("PushButtonMakeMovie"), QStringLiteral("Finished"));
        EXPECT_TRUE(w().control(QStringLiteral("ProgressBar1"))->isHidden());
        EXPECT_FALSE(w().CreateMovie);
        EXPECT_EQ(w().CurrFrameNr, 8);
        // No partial file beside it.
        EXPECT_EQ(filesLeft(), QStringList{QStringLiteral("stopped.mov")});

        // Frames 3..8: each is there and decodes, the last one too.
        QString error;
        std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_EQ(movie->frameCount(), 6);
        EXPECT_DOUBLE_EQ(movie->frameRate(), 25.0);
        for (int k = 0; k < 6; ++k) {
            EXPECT_FALSE(movie->frame(k).isNull()) << k;
            EXPECT_FALSE(movie->isMissing(k)) << k;
        }
        // The movie's last frame is the video's frame 8, away from the crosses.
        const QImage last = movie->frame(5);
        const QImage source = MainWindow::instance().PictureOfFrame(8);
        for (QPoint p : {QPoint(5, 200), QPoint(300, 230)})
            EXPECT_NEAR(qGray(last.pixel(p)), qGray(source.pixel(p)), 12) << p.x() << "," << p.y();
    }
}

TEST_F(MovieStoppedEarly, ClosingTheWindowKeepsTheFramesWrittenToo)
{
    const QString path = out->filePath(QStringLiteral("closed.mov"));
    scripted().saveFiles.push_back(path);
    scripted().compressions.push_back({std::max(0, indexOf(MovieCodec::MotionJpeg)), 75});
    QPointer<PlayBackWindow> window(&w());
    whileWriting([&] { window->MakeMovie(); },
                 [&](int f) {
                     if (f == 5)
                         window->close();
                 });
    EXPECT_TRUE(scripted().messages.isEmpty());
    EXPECT_FALSE(Busy::busy());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_EQ(movie->frameCount(), 5);
}

// ---------------------------------------------------------------------------------------
// Movie errors name their reason, and the target is checked before anything is encoded

class MovieErrors : public TrackedClipSuite {};

TEST_F(MovieErrors, ARefusedTargetOrCompressionIsToldWithItsReasonBeforeAnyFrameIsEncoded)
{
    const QString folder = out->filePath(QStringLiteral("taken.mov"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString blocker = out->filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const int lossless = indexOf(MovieCodec::Ffv1);
    const int h264 = std::max(0, indexOf(MovieCodec::H264));
    const struct {
        const char* what;
        int codec;
        QString path;
        QString reason;
    } cases[] = {
        // QuickTime and Matroska hold FFV1; MP4 does not.
        {"lossless typed with .mp4", lossless, out->filePath(QStringLiteral("lossless.mp4")),
         QStringLiteral("FFV1 (lossless) compression cannot be stored in a MP4 file.")},
        {"a folder as the target", h264, folder,
         QStringLiteral("\"%1\" is a folder, not a movie file.").arg(QDir::toNativeSeparators(folder))},
        {"a place no file can be made in", h264, blocker + QStringLiteral("/movie.mov"),
         QStringLiteral("is not a folder")},
    };
    for (const auto& c : cases) {
        if (c.codec < 0)
            continue;
        SCOPED_TRACE(c.what);
        scripted().reset();
        w().CurrFrameNr = 1;
        scripted().saveFiles.push_back(c.path);
        scripted().compressions.push_back({c.codec, 75});
        const int encoded = whileWriting([] { w().MakeMovie(); });
        EXPECT_EQ(encoded, 0);
        EXPECT_EQ(w().CurrFrameNr, 1);
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_TRUE(scripted().messages.front().startsWith(kNotWritten)) << scripted().messages.front().toStdString();
        EXPECT_TRUE(scripted().messages.front().contains(c.reason)) << scripted().messages.front().toStdString();
        expectReset();
        EXPECT_EQ(filesLeft(), QStringList{QStringLiteral("blocker")});
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
}

TEST_F(MovieErrors, AWriteThatFailsMidwayNamesTheSystemsReasonAndLeavesNoFile)
{
    const int lossless = indexOf(MovieCodec::Ffv1);
    if (lossless < 0)
        GTEST_SKIP() << "no lossless encoder to fill the disk with";
    scripted().saveFiles.push_back(out->filePath(QStringLiteral("full.mkv")));
    scripted().compressions.push_back({lossless, 75});
    // Every write beyond 200 KB fails, as on a full file system.
    ASSERT_TRUE(withFileSizeLimit(200 * 1024, [] { w().MakeMovie(); }));
    ASSERT_EQ(scripted().messages.size(), 1);
    const QString message = scripted().messages.front();
    EXPECT_TRUE(message.startsWith(kNotWritten)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("File too large"))) << message.toStdString();
    expectReset();
    EXPECT_TRUE(filesLeft().isEmpty()) << filesLeft().join(QStringLiteral(", ")).toStdString();
}

// ---------------------------------------------------------------------------------------
// Border points that were not found

TEST(NotFoundBorderPoints, ACurvedBordersMissedPointsDrawNothingAndAStraightOnesAreBlueAboveTheSelection)
{
    constexpr int f = 4;
    Init::InitTolvane();
    Init::BorderMarkerColor = RGB(255, 0, 0);
    Init::TrackingBorderThickness = 3;
    Init::NrScanPixels = 2;
    Init::SelTopY = 60;
    Init::NrBorderSteps = 3;
    QImage img(320, 240, QImage::Format_RGB32);
    Graphics g(&img);
    auto count = [&](QRgb colour, int top, int bottom) {
        int n = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == colour;
        return n;
    };

    // A curve whose scan lines found the border on one side only: side B's points carry
    // y -1 at the outer ends of their lines.
    Init::ScanBorderType = 3;
    const int curve[][4] = {{40, 120, 60, -1}, {80, 125, 100, -1}, {120, 130, 140, -1}};
    for (int n = 1; n <= 3; ++n)
        for (int c = 0; c < 4; ++c)
            Init::BorderBuf.set(n, f, c, curve[n - 1][c]);
    img.fill(Qt::white);
    PlayBackOverlay::PlotScanBorder(g, f);
    EXPECT_EQ(count(qRgb(0, 0, 255), 0, 239), 0);
    EXPECT_EQ(count(qRgb(255, 0, 0), 0, 20), 0);
    EXPECT_GT(count(qRgb(255, 0, 0), 115, 135), 0);

    // A straight border with one column not found: blue where the scan put it, five rows
    // above the selection.
    Init::ScanBorderType = 1;
    const int straight[][2] = {{40, 100}, {80, 55}, {120, 104}};
    for (int n = 1; n <= 3; ++n)
        for (int c = 0; c < 2; ++c)
            Init::BorderBuf.set(n, f, c, straight[n - 1][c]);
    img.fill(Qt::white);
    PlayBackOverlay::PlotScanBorder(g, f);
    EXPECT_EQ(img.pixel(81, 56), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(41, 101), qRgb(255, 0, 0));
    EXPECT_EQ(count(qRgb(0, 0, 255), 0, 50), 0);
    Init::BorderBuf.clearAll();
}

// ---------------------------------------------------------------------------------------
// Names and data of the files themselves

class FilesOfTheirOwn : public TrackedClipSuite {};

TEST_F(FilesOfTheirOwn, TheInformationBarNamesTheDotFileAsSavedAndAsRead)
{
    Init::TrackMode = 1;
    Init::DotType = 1;
    const QString saved = out->filePath(QStringLiteral("dots.dot"));
    scripted().saveFiles.push_back(saved);
    TrackingWindow::instance().SaveTrackedData2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QStringLiteral("; ")).toStdString();
    ASSERT_TRUE(QFileInfo::exists(saved));
    // The save proposed the video's name; the bar shows the one the user gave.
    ASSERT_EQ(scripted().saveProposals.size(), 1);
    EXPECT_NE(scripted().saveProposals.front(), QStringLiteral("dots.dot"));
    w().UpdateInfoBar();
    EXPECT_EQ(w().get<QLabel>(QStringLiteral("TrackedDotFileNameLabel"))->text(), QStringLiteral("dots.dot"));

    const QString read = out->filePath(QStringLiteral("monday.dot"));
    ASSERT_TRUE(QFile::copy(saved, read));
    scripted().openFiles.push_back(read);
    TrackingWindow::instance().OpenDot2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QStringLiteral("; ")).toStdString();
    w().UpdateInfoBar();
    EXPECT_EQ(w().get<QLabel>(QStringLiteral("TrackedDotFileNameLabel"))->text(), QStringLiteral("monday.dot"));
}

TEST_F(FilesOfTheirOwn, ANewVideoClearsTheMarkerCountsSoAFileOfItCarriesNoneOfTheOldOnes)
{
    for (int f = 1; f <= kFrames; ++f)
        Init::SyncBuffer.set(f, 40 + f);
    Init::SyncData = true;
    Init::NumberOfSyncMarks = 2;
    Init::SyncMarksBuf.set(1, 4, 12);
    Init::SyncMarksBuf.set(2, 4, 20);
    w().UpdateInfoBar();
    EXPECT_EQ(w().get<QLabel>(QStringLiteral("TrackedSyncSignalAvailable"))->text(),
              QStringLiteral("Sync signal available"));

    ASSERT_TRUE(MainWindow::instance().OpenVideo(clip));
    w().UpdateInfoBar();
    EXPECT_EQ(w().get<QLabel>(QStringLiteral("TrackedSyncSignalAvailable"))->text(),
              QStringLiteral("no sync signal available"));
    EXPECT_FALSE(Init::SyncData);
    EXPECT_EQ(Init::NumberOfSyncMarks, 0);
    EXPECT_EQ(Init::SyncMarksBuf(1, 4), 0);
    for (int f = 0; f <= kFrames; ++f)
        ASSERT_EQ(Init::SyncBuffer(f), 0) << f;

    // The dots of the first video are still there; their file holds no marker counts.
    Init::TrackMode = 1;
    Init::DotType = 1;
    Init::DotDataAvailable = true;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = Init::NrTrackedFrames = kFrames;
    const QString path = out->filePath(QStringLiteral("second.dot"));
    scripted().saveFiles.push_back(path);
    TrackingWindow::instance().SaveTrackedData2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QStringLiteral("; ")).toStdString();
    QString message;
    const std::optional<DataFiles::TrackedData> data = DataFiles::read(path, DataFiles::Kind::Dot, &message);
    ASSERT_TRUE(data) << message.toStdString();
    EXPECT_FALSE(data->syncData);
    ASSERT_FALSE(data->syncCounts.empty());
    for (size_t r = 0; r < data->syncCounts.size(); ++r)
        EXPECT_EQ(data->syncCounts[r], 0) << "row " << r;
}

// ---------------------------------------------------------------------------------------
// Replays at the video's pace

class ReplayPace : public TrackedClipSuite {
protected:
    // The frames `replay` shows on `canvas`, in the order shown, each with the moment it
    // was first drawn, from the replay's start.
    struct Shown {
        int frame;
        qint64 ms;
    };
    template <typename Replay>
    static std::vector<Shown> shown(Canvas* canvas, const int& currentFrame, Replay replay)
    {
        std::vector<Shown> seen;
        QElapsedTimer clock;
        auto original = canvas->onPaint;
        canvas->onPaint = [&, original](Graphics& g) {
            original(g);
            if (seen.empty() || seen.back().frame != currentFrame)
                seen.push_back({currentFrame, clock.elapsed()});
        };
        clock.start();
        replay();
        canvas->onPaint = original;
        return seen;
    }

    // The replay showed `frames` in that order, the kth no sooner than k frame periods
    // after it started.
    static void expectPaced(const std::vector<Shown>& seen, const std::vector<int>& frames)
    {
        const double periodMs = 1000.0 / Init::newFPS;
        ASSERT_EQ(seen.size(), frames.size());
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_EQ(seen[k].frame, frames[k]) << k;
            // The clock counts whole milliseconds.
            EXPECT_GE(double(seen[k].ms), k * periodMs - 1.0) << "frame " << seen[k].frame;
        }
    }
    static std::vector<int> range(int from, int to, int step)
    {
        std::vector<int> v;
        for (int f = from; step > 0 ? f <= to : f >= to; f += step)
            v.push_back(f);
        return v;
    }
};

TEST_F(ReplayPace, ThePlayBackWindowsReplaysShowOneFrameAVideoFramePeriodAfterTheOther)
{
    ASSERT_DOUBLE_EQ(Init::newFPS, 25.0);
    w().StartFrameNr = 2;
    w().StopFrameNr = 13;
    expectPaced(shown(w().playBackCanvas(), w().CurrFrameNr, [] { w().PushPlay_Action(); }), range(2, 13, 1));
    expectPaced(shown(w().playBackCanvas(), w().CurrFrameNr, [] { w().PushPlayBack_Action(); }), range(13, 2, -1));
    // ">>" steps over frames at the same pace: five times as fast through the video.
    w().PlayFrameStep = 5;
    w().CurrFrameNr = 1;
    w().StartFrameNr = 1;
    w().StopFrameNr = 26;
    expectPaced(shown(w().playBackCanvas(), w().CurrFrameNr, [] { w().PushPlayFast_Action(); }), range(1, 26, 5));
}

TEST_F(ReplayPace, TheTrackingWindowsRePlayButtonsKeepThePaceToo)
{
    TrackingWindow& t = TrackingWindow::instance();
    Init::StartTrackNr = 3;
    Init::StopTrackNr = 14;
    t.state().CurrFrameNr = 3;
    expectPaced(shown(t.trackingCanvas(), t.state().CurrFrameNr, [&] { t.PushPlay_Action(); }), range(3, 14, 1));
}

TEST(FramePacerStops, AtTheCancelGestureOrWhenToldAndPacesNothingWithoutARate)
{
    QElapsedTimer clock;
    clock.start();
    FramePacer slow(0.2);   // a frame every five seconds
    Keys::requestCancel();
    slow.wait();
    Keys::resetCancel();
    slow.wait([] { return true; });
    for (double rate : {0.0, -25.0, std::nan("")}) {
        FramePacer none(rate);
        EXPECT_EQ(none.periodNs(), 0) << rate;
        none.wait();
    }
    EXPECT_LT(clock.elapsed(), 4000);
}

// ---------------------------------------------------------------------------------------
// Captions

TEST(Captions, ThePlayBackSettingsAreCalledSo)
{
    EXPECT_EQ(w().get<QLabel>(QStringLiteral("StaticText10"))->text(), QStringLiteral("Play-Back Settings"));
    dropWindow();
}

} // namespace
