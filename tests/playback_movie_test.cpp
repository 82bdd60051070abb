// The play-back window on a real video: a clip of moving dots is tracked in the tracking
// window, then replayed with its crosses and written into a new movie, which is read back
// through the movie layer. A failing write leaves no file behind.
#include "mainwindow/mainwindow.h"
#include "platform/busy.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/numbers.h"
#include "playback/playback_model.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/full_disk.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>


#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace {

// Pictures in the generated clip; SetUp makes this the default end of the tracked range.
constexpr int kFrames = 30;
constexpr int kDots = 3;
// Ties kDots to the scene's default layout, so the cross checks loop over every dot the clip has.
static_assert(kDots == SampleScene::Layout{}.dots, "the scene's own dots");
const QRgb kRed = qRgb(255, 0, 0);
// Start of the message a failed movie write reports; the tests check only that a message starts
// with it.
const QString kNotWritten = QStringLiteral("The movie could not be written: ");

// The scene's own size: 320 x 240 with three dots.
SampleScene::Layout layout()
{
    return SampleScene::Layout{};
}

int indexOf(MovieCodec codec)
{
    // Position of the codec in the list the compression dialog offers, or -1 when that encoder is
    // not available; the scripted dialog answers with this index.
    return int(MovieWriter::availableCodecs().indexOf(codec));
}

class PlayBackMovie : public TrackedClip::SceneClipSuite {
protected:
    // The clip is made and its dots tracked once: every test replays the same buffers.
    static void SetUpTestSuite()
    {
        // Each step is asserted, so a failure to make or track the clip stops the suite set-up
        // instead of leaving later tests with no dot data.
        ASSERT_NO_FATAL_FAILURE(makeSuiteClip(layout(), kFrames));
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, -1)));  // frame 1: picture 0
        ASSERT_TRUE(Init::DotDataAvailable);
    }
    // Clears the tracked dots from the shared Init state, so suites that run afterwards do not see
    // them.
    static void TearDownTestSuite()
    {
        SceneClipSuite::TearDownTestSuite();
        Init::DotDataAvailable = false;
        Init::NumberOfDots = 0;
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
    }

    void SetUp() override
    {
        // Restores every global these tests change, since Init is shared by all tests and an
        // earlier one may have left its zoom, origin, flips, range or marker settings behind.
        scripted().reset();
        Keys::resetCancel();
        Init::Zoom = 1.0;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        Init::FlipPictureHoriz = Init::FlipPictureVert = false;
        Init::StartTrackNr = 1;
        Init::StopTrackNr = kFrames;
        Init::DotMarkerColor = RGB(255, 0, 0);
        Init::TrackingDotThickness = 1;
        Init::Calibrated = false;
        // A fresh window for each test: an instance kept from an earlier test would carry its
        // frame number and canvas.
        dropWindow();
        out = new QTemporaryDir;
    }
    void TearDown() override
    {
        dropWindow();
        delete out;
        Keys::resetCancel();
    }

    static void dropWindow()
    {
        // Closing makes exists() false and queues the deletion; sending the deferred deletes now
        // frees the object before the next test.
        if (PlayBackWindow::exists())
            PlayBackWindow::instance().close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static PlayBackWindow& w() { return PlayBackWindow::instance(); }

    // Calls `atFrame` with the frame being written whenever a movie run moves its progress
    // bar (every frame of a range of up to 101 frames but its first).
    static void whileWriting(const std::function<void()>& action, const std::function<void(int frame)>& atFrame)
    {
        // Progress bar changes are the hook; the QPointer guards the lambda against a window
        // closed during the action, and frames are reported only while CreateMovie is set.
        auto* bar = w().get<QProgressBar>(QStringLiteral("ProgressBar1"));
        QPointer<PlayBackWindow> window(&w());
        const QMetaObject::Connection c = QObject::connect(bar, &QProgressBar::valueChanged, [window, atFrame](int) {
            if (window && window->CreateMovie)
                atFrame(window->CurrFrameNr);
        });
        action();
        // Disconnected after the action, so a later run on the same window does not call into this
        // test's captures.
        QObject::disconnect(c);
    }

    // Calls `atFrame` after every composition of the canvas while `action` runs.
    static void whilePainting(const std::function<void()>& action, const std::function<void(int frame)>& atFrame)
    {
        Canvas* canvas = w().playBackCanvas();
        // The window's own paint routine is kept and wrapped, so each frame is drawn as usual
        // before atFrame looks at it.
        auto original = canvas->onPaint;
        QPointer<PlayBackWindow> window(&w());
        canvas->onPaint = [original, atFrame, window](Graphics& g) {
            original(g);
            atFrame(window->CurrFrameNr);
        };
        action();
        // Once the window is gone, its canvas is left alone.
        if (window)
            canvas->onPaint = original;
    }

    // The arms of every dot's cross in frame f are red in `picture`, and the pixel beside
    // its centre is the dark dot of the frame underneath.
    static void expectCrosses(const QImage& picture, int f)
    {
        // Half the search square: how far each cross arm reaches from the dot centre at zoom 1.
        const int arm = Init::SearchSizeDot / 2;
        for (int d = 1; d <= kDots; ++d) {
            const int x = Init::BufDotX(d, f), y = Init::BufDotY(d, f);
            // Frame f is the clip's picture f - 1.
            const QPoint truth = SampleScene::dotCentre(layout(), d - 1, f - 1);
            // The tracked centre must lie within one pixel of where the scene put the dot, or the
            // red arms would be looked for in the wrong place.
            EXPECT_LE(std::abs(x - truth.x()), 1) << "dot " << d << " frame " << f;
            EXPECT_LE(std::abs(y - truth.y()), 1) << "dot " << d << " frame " << f;
            EXPECT_EQ(picture.pixel(x - arm, y), kRed) << "dot " << d << " frame " << f;
            EXPECT_EQ(picture.pixel(x + arm, y), kRed) << "dot " << d << " frame " << f;
            EXPECT_EQ(picture.pixel(x, y - arm), kRed) << "dot " << d << " frame " << f;
            // (x + 2, y + 2) lies off both arms, so it shows the frame beneath; a grey under 80
            // means the dark dot is still visible there.
            EXPECT_LT(qGray(picture.pixel(x + 2, y + 2)), 80) << "the dot under cross " << d << " in frame " << f;
        }
    }

    bool leftNothingIn(const QString& folder) const
    {
        // Hidden files are listed too, so a temporary file that a failed write left behind would
        // count.
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
        return left.isEmpty();
    }

    void expectEndedWith(const QString& caption)
    {
        // A finished or failed run must leave the window idle: caption restored, bar hidden,
        // CreateMovie cleared and the Busy lock released so that another run can start.
        EXPECT_EQ(w().get<QPushButton>(QStringLiteral("PushButtonMakeMovie"))->text(), caption);
        EXPECT_TRUE(w().control(QStringLiteral("ProgressBar1"))->isHidden());
        EXPECT_FALSE(w().CreateMovie);
        EXPECT_FALSE(Busy::busy());
    }

    // Made fresh in SetUp and deleted in TearDown after the window is dropped, so each movie file
    // and its folder go away with the test.
    QTemporaryDir* out = nullptr;
};

} // namespace

TEST_F(PlayBackMovie, AReplayDrawsTheCrossesOnTheDotsOfEachFrameAndSteppingStopsAtTheEnds)
{
    // A stop of 40 lies beyond the clip's 30 frames.
    w().get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("1"));
    w().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QStringLiteral("40"));
    std::map<int, QImage> seen;
    // The checks after the call rely on PushPlay_Action running the whole replay before it
    // returns; the copies are taken inside the paint hook because the canvas image is drawn over
    // frame by frame.
    whilePainting([] { w().PushPlay_Action(); },
                  [&](int f) {
                      if (f == 5 || f == 22)
                          seen[f] = w().playBackCanvas()->image().copy();
                  });
    // The range reaches past the video: the replay ends on its last frame, the frame
    // shown, never on one the video does not have.
    EXPECT_EQ(w().CurrFrameNr, kFrames);
    // The label uses the "####" mask, so frame 30 shows as "30".
    EXPECT_EQ(w().get<QLabel>(QStringLiteral("FrameNrLabel"))->text(), Format(kFrames, QStringLiteral("####")));
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [f, picture] : seen) {
        SCOPED_TRACE(f);
        expectCrosses(picture, f);
    }

    // PushButton9 leaves the window on the last frame, and a forward step from there does not move
    // it; after PushButton8, a backward step leaves it on frame 1, with two beeps expected in all.
    w().get<QPushButton>(QStringLiteral("PushButton9"))->click();
    EXPECT_EQ(w().CurrFrameNr, kFrames);
    expectCrosses(w().playBackCanvas()->image(), kFrames);
    w().get<QPushButton>(QStringLiteral("PushButFrameForward"))->click();
    EXPECT_EQ(w().CurrFrameNr, kFrames);
    w().get<QPushButton>(QStringLiteral("PushButton8"))->click();
    w().get<QPushButton>(QStringLiteral("PushButFrameBackward"))->click();
    EXPECT_EQ(w().CurrFrameNr, 1);
    EXPECT_EQ(scripted().beeps, 2);
    expectCrosses(w().playBackCanvas()->image(), 1);
}

TEST_F(PlayBackMovie, ZoomAndFlipsRedrawTheFrameWithTheCrossesOnTheirDots)
{
    // With a step of 0.25, one PushButtonInc click takes the zoom from 1.0 to 1.25, and the 320 x
    // 240 frame becomes 400 x 300.
    Init::ZoomStep = 0.25;
    w().CurrFrameNr = 9;
    w().get<QPushButton>(QStringLiteral("PushButtonInc"))->click();
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.25);
    EXPECT_EQ(w().get<QLabel>(QStringLiteral("ZoomText"))->text(), QStringLiteral("Zoom: 125%"));
    // A reference to the canvas image, so the later size checks see the same image redrawn at each
    // new zoom.
    const QImage& view = w().playBackCanvas()->image();
    EXPECT_EQ(view.size(), QSize(400, 300));
    // Crosses follow the zoom, their arms do not.
    const int arm = Init::SearchSizeDot / 2;
    for (int d = 1; d <= kDots; ++d) {
        // Dot positions are multiplied by the zoom and truncated: a dot at 100 lands at 125.
        const int x = int(Init::BufDotX(d, 9) * 1.25), y = int(Init::BufDotY(d, 9) * 1.25);
        EXPECT_EQ(view.pixel(x - arm, y), kRed) << d;
        EXPECT_LT(qGray(view.pixel(x + 2, y + 2)), 80) << "the dot under cross " << d;
    }
    w().get<QPushButton>(QStringLiteral("PushButtonControl"))->click();
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.0);
    EXPECT_EQ(view.size(), QSize(320, 240));

    // The video frame without marks, which the flipped pixels are compared against.
    const QImage source = MainWindow::instance().PictureOfFrame(9);
    w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"))->setChecked(true);
    // The horizontal flip alone gives OrientationDir 1, and both flips give 3.
    EXPECT_EQ(Init::OrientationDir, 1);
    w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->setChecked(true);
    EXPECT_EQ(Init::OrientationDir, 3);
    for (QPoint p : {QPoint(300, 120), QPoint(60, 200), QPoint(150, 100)})
        EXPECT_EQ(view.pixel(p), source.pixel(319 - p.x(), 239 - p.y())) << p.x() << "," << p.y();
    w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"))->setChecked(false);
    w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->setChecked(false);
    EXPECT_EQ(Init::OrientationDir, 0);
    EXPECT_EQ(view.pixel(300, 120), source.pixel(300, 120));
}

TEST_F(PlayBackMovie, TheMovieHoldsTheTrackedRangeWithItsCrossesAtTwentyFiveFramesASecond)
{
    // Comparing pixels needs a lossless movie, so without the FFV1 encoder there is nothing to
    // check.
    const int lossless = indexOf(MovieCodec::Ffv1);
    if (lossless < 0)
        GTEST_SKIP() << "no lossless encoder to compare pixels with";
    // Frames 3 to 12: ten frames to write.
    Init::StartTrackNr = 3;
    Init::StopTrackNr = 12;
    const QString path = out->filePath(QStringLiteral("overlay.mkv"));
    // Answers for the scripted dialogs: the file to save to, then the codec index with a second
    // setting of 75.
    scripted().saveFiles.push_back(path);
    scripted().compressions.push_back({lossless, 75});
    std::map<int, int> progress;
    QString lastCaption;
    whileWriting([] { w().get<QPushButton>(QStringLiteral("PushButtonMakeMovie"))->click(); },
                 [&](int f) {
                     // Sampled at each progress step, keyed by the frame being written.
                     progress[f] = w().get<QProgressBar>(QStringLiteral("ProgressBar1"))->value();
                     lastCaption = w().get<QPushButton>(QStringLiteral("PushButtonMakeMovie"))->text();
                     EXPECT_FALSE(w().get<QProgressBar>(QStringLiteral("ProgressBar1"))->isHidden());
                 });

    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(scripted().saveProposals, QStringList{QStringLiteral("NewMovie.mkv")});
    // The dialog offers the encoders there are, and only those.
    QStringList names;
    for (MovieCodec c : MovieWriter::availableCodecs())
        names << MovieWriter::codecName(c);
    ASSERT_EQ(scripted().compressionOffers.size(), 1);
    EXPECT_EQ(scripted().compressionOffers.front(), names);
    for (MovieCodec c : {MovieCodec::H264, MovieCodec::MotionJpeg, MovieCodec::Mpeg4})
        EXPECT_TRUE(names.contains(MovieWriter::codecName(c))) << MovieWriter::codecName(c).toStdString();
    // 0 at the first frame (where the bar already stands), 100 at the last.
    EXPECT_EQ(progress.size(), 9u);
    // Frame f reads (f - 3) * 100 / 9, which is 11 at frame 4 and 100 at frame 12.
    EXPECT_EQ(progress[4], 11);
    EXPECT_EQ(progress[12], 100);
    // During the run, the caption names the frame being written.
    EXPECT_EQ(lastCaption, QStringLiteral(" Frame = 12"));
    expectEndedWith(QStringLiteral("Finished"));
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(w().CurrFrameNr, 12);
    // Writing a movie is no tracking run: what a data file would save stays as it was.
    EXPECT_EQ(Init::NrTrackedFrames, kFrames);

    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    // Ten frames, 12 - 3 + 1, at 25 frames a second.
    EXPECT_EQ(movie->frameCount(), 10);
    EXPECT_DOUBLE_EQ(movie->frameRate(), 25.0);
    EXPECT_EQ(movie->width(), 320);
    EXPECT_EQ(movie->height(), 240);
    for (int k : {0, 4, 9}) {
        SCOPED_TRACE(k);
        // Movie frame k holds video frame 3 + k, so k = 9 is frame 12.
        const int f = 3 + k;
        const QImage frame = movie->frame(k);
        ASSERT_FALSE(frame.isNull());
        expectCrosses(frame, f);
        // Away from the marks each movie frame is the video's frame f itself.
        const QImage source = MainWindow::instance().PictureOfFrame(f);
        for (QPoint p : {QPoint(5, 200), QPoint(300, 230), QPoint(160, 5), QPoint(250, 120)})
            EXPECT_EQ(frame.pixel(p), source.pixel(p)) << p.x() << "," << p.y();
    }
}

TEST_F(PlayBackMovie, TheMovieHoldsOnlyFramesTheVideoHas)
{
    // The range reaches outside the video on both sides, so the movie is cut to frames 1 to 30.
    Init::StartTrackNr = -5;
    Init::StopTrackNr = 400;
    const QString path = out->filePath(QStringLiteral("all.mov"));
    scripted().saveFiles.push_back(path);
    // Motion JPEG if it is present, and otherwise whichever encoder comes first.
    scripted().compressions.push_back({std::max(0, indexOf(MovieCodec::MotionJpeg)), 75});
    w().MakeMovie();
    EXPECT_TRUE(scripted().messages.isEmpty());
    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_EQ(movie->frameCount(), kFrames);
    EXPECT_EQ(w().CurrFrameNr, kFrames);
}

TEST_F(PlayBackMovie, EveryEncoderWritesTheSizeTheZoomAndOriginGiveOddSizesIncluded)
{
    // The movie size is the frame scaled by the zoom plus the origin: 320 * 1 + 1 = 321 by 241,
    // and 320 * 0.5 + 10 = 170 by 240 * 0.5 + 20 = 140.
    const struct {
        double zoom;
        int orgX, orgY;
        QSize size;
    } shapes[] = {{1.0, 1, 1, QSize(321, 241)}, {0.5, 10, 20, QSize(170, 140)}};
    Init::StartTrackNr = 4;
    Init::StopTrackNr = 6;
    int n = 0;
    // The lossless movie of each shape is what every other codec must come close to,
    // at the right edge and across the middle row too, where a converter that writes
    // past tight rows or leaves their last columns unwritten would show.
    QList<MovieCodec> codecs = MovieWriter::availableCodecs();
    // FFV1 is required and moved to the front, so each shape has its lossless frames before any
    // other codec is compared with them.
    ASSERT_TRUE(codecs.contains(MovieCodec::Ffv1));
    codecs.removeAll(MovieCodec::Ffv1);
    codecs.prepend(MovieCodec::Ffv1);
    std::map<int, std::vector<QImage>> lossless;
    for (MovieCodec codec : codecs) {
        for (size_t shape = 0; shape < std::size(shapes); ++shape) {
            const auto& s = shapes[shape];
            SCOPED_TRACE(testing::Message() << MovieWriter::codecName(codec).toStdString() << " at " << s.zoom << " from "
                                            << s.orgX << "," << s.orgY);
            Init::Zoom = s.zoom;
            Init::FrameOrgX = s.orgX;
            Init::FrameOrgY = s.orgY;
            // Each run reads its own dialog answers, so the script is refilled every time.
            scripted().reset();
            // A new numbered file for each run, with the extension the model gives for the codec.
            const QString path = out->filePath(QStringLiteral("shape%1").arg(n++) + PlayBackModel::MovieExtension(codec));
            scripted().saveFiles.push_back(path);
            scripted().compressions.push_back({indexOf(codec), 60});
            w().MakeMovie();
            EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QStringLiteral("; ")).toStdString();
            QString error;
            std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
            ASSERT_TRUE(movie) << error.toStdString();
            EXPECT_EQ(movie->frameCount(), 3);
            EXPECT_DOUBLE_EQ(movie->frameRate(), 25.0);
            EXPECT_EQ(QSize(movie->width(), movie->height()), s.size);
            // The band of the frame origin starts white in every frame.
            if (s.orgY >= 10) {
                // Row 3 lies in the blank band of the origin; a grey over 235 leaves room for
                // lossy codecs.
                EXPECT_GT(qGray(movie->frame(2).pixel(s.size.width() / 2, 3)), 235);
            }
            for (int k = 0; k < movie->frameCount(); ++k) {
                const QImage got = movie->frame(k);
                ASSERT_FALSE(got.isNull()) << k;
                if (codec == MovieCodec::Ffv1) {
                    // The lossless frames are kept as the reference and are not compared with
                    // themselves.
                    lossless[int(shape)].push_back(got);
                    continue;
                }
                const QImage& want = lossless[int(shape)].at(k);
                auto meanDifference = [&](QRect r) {
                    int64_t sum = 0;
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        for (int x = r.left(); x <= r.right(); ++x) {
                            const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                                   + std::abs(qBlue(a) - qBlue(b));
                        }
                    // Mean absolute difference per channel over the rectangle, on the 0..255
                    // scale.
                    return double(sum) / (3.0 * r.width() * r.height());
                };
                const int w = s.size.width(), h = s.size.height();
                // The last 16 columns, the middle row and the last row must each stay within a
                // mean of 12 of the lossless frame.
                EXPECT_LT(meanDifference(QRect(w - 16, 0, 16, h)), 12.0) << "right edge, frame " << k;
                EXPECT_LT(meanDifference(QRect(0, h / 2, w, 1)), 12.0) << "middle row, frame " << k;
                EXPECT_LT(meanDifference(QRect(0, h - 1, w, 1)), 12.0) << "last row, frame " << k;
            }
        }
    }
}

TEST_F(PlayBackMovie, AFailingWriteLeavesNoFileAndSaysWhyTheMovieWasNotWritten)
{
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 20;
    // H.264 if it is present, and otherwise the first encoder offered.
    const int codec = std::max(0, indexOf(MovieCodec::H264));

    // A folder that cannot be made: the parent of the chosen file is a file.
    scripted().reset();
    const QString blocker = out->filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Asks for a file under blocker, which cannot become a folder because it is a file.
    scripted().saveFiles.push_back(blocker + QStringLiteral("/movie.mov"));
    scripted().compressions.push_back({codec, 75});
    w().MakeMovie();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages.front().startsWith(kNotWritten)) << scripted().messages.front().toStdString();
    expectEndedWith(QStringLiteral("make movies"));
    // Nothing was created beside the blocker.
    EXPECT_EQ(QDir(out->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("blocker")});
    // Removed so that the later leftNothingIn checks find the folder empty.
    QFile::remove(blocker);

    // A disk that fills up midway: every write beyond 200 KB fails, as on a full file
    // system (the size limit refuses the write instead of stopping the process).
    const int lossless = indexOf(MovieCodec::Ffv1);
    if (lossless >= 0) {
        scripted().reset();
        scripted().saveFiles.push_back(out->filePath(QStringLiteral("full.mkv")));
        scripted().compressions.push_back({lossless, 75});
        // The helper's result is asserted; the run must then report exactly one failure and leave
        // no partial file.
        ASSERT_TRUE(withFileSizeLimit(200 * 1024, [] { w().MakeMovie(); }));
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_TRUE(scripted().messages.front().startsWith(kNotWritten)) << scripted().messages.front().toStdString();
        expectEndedWith(QStringLiteral("make movies"));
        EXPECT_TRUE(leftNothingIn(out->path()));
    }

    // A cancelled compression dialog asks for no file; a cancelled save dialog makes none.
    scripted().reset();
    // An index of -1 stands for the cancelled compression dialog.
    scripted().compressions.push_back({-1, 0});
    w().MakeMovie();
    EXPECT_TRUE(scripted().saveProposals.isEmpty());
    scripted().compressions.push_back({codec, 75});
    // An empty path stands for the cancelled save dialog.
    scripted().saveFiles.push_back(QString());
    w().MakeMovie();
    EXPECT_TRUE(scripted().messages.isEmpty());
    // Both runs showed the compression dialog, and two beeps are expected across them.
    EXPECT_EQ(scripted().compressionOffers.size(), 2);
    EXPECT_EQ(scripted().beeps, 2);
    expectEndedWith(QStringLiteral("Finished"));
    EXPECT_TRUE(leftNothingIn(out->path()));
}

TEST_F(PlayBackMovie, ClosingTheWindowEndsAMovieRunWithTheFramesWrittenAndASecondStartMeanwhileIsIgnored)
{
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 20;
    const QString path = out->filePath(QStringLiteral("closed.mov"));
    scripted().saveFiles.push_back(path);
    scripted().compressions.push_back({std::max(0, indexOf(MovieCodec::H264)), 75});
    // A QPointer, because the window is closed, and later deleted, while the run is still going.
    QPointer<PlayBackWindow> window(&w());
    whileWriting([&] { window->MakeMovie(); },
                 [&](int f) {
                     if (f == 3) {
                         // Neither asks for a file nor moves the frame.
                         window->get<QPushButton>(QStringLiteral("PushButtonMakeMovie"))->click();
                         window->get<QPushButton>(QStringLiteral("PushPlay"))->click();
                         EXPECT_EQ(window->CurrFrameNr, 3);
                     }
                     if (f == 5)
                         window->close();
                 });
    // Only the first start asked for a file.
    EXPECT_EQ(scripted().saveProposals.size(), 1);
    EXPECT_TRUE(scripted().messages.isEmpty());
    // Closing ended the run and released the Busy lock.
    EXPECT_FALSE(Busy::busy());
    EXPECT_FALSE(PlayBackWindow::exists());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once the deferred deletion is delivered, the window object is gone.
    EXPECT_TRUE(window.isNull());
    // The movie file is kept with the frames written before the close, and no other file is left
    // beside it.
    EXPECT_EQ(QDir(out->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("closed.mov")});
}
