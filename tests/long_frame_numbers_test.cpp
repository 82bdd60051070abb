// Frame numbers past the 16-bit limits (32,767 and 65,535) in every control of the video
// side that holds one: the player's position slider, the tracking window's Start and Stop
// that give a movie its range, and the play-back window's range fields. A clip of 65,600
// small frames, each carrying its number, is opened as File > Open Video opens it.
#include "long_clip.h"
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/movieplayer.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace {

// 65,600 frames give zero-based indices 0 to 65,599, so the tests can step across 32,767/32,768
// and 65,535/65,536. The picture at index i carries the number i.
constexpr int kFrames = 65600;
// Wide enough for 20 bits of the number.
constexpr int kWidth = 160;
// With 32 rows, the stamped strip takes rows 20 to 31 and numberIn samples rows 23 to 28. The grey
// above it is never read.
constexpr int kHeight = 32;

// The clip is written and opened once for the whole suite. Each test then starts with a plain view
// and no play-back window.
class FrameNumbers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clip = dir->filePath(QStringLiteral("numbers.avi"));
        QString error;
        // Each frame is solid grey, and stamp overwrites the full width of its bottom 12 rows: 20
        // cells of 8 pixels. Every cell is therefore black or white, and none reads as the -1
        // case.
        ASSERT_TRUE(TestClips::makeClip(clip, MovieCodec::MotionJpeg, 25.0, kFrames,
                                        [](int i) {
                                            QImage img = TestClips::solid(kWidth, kHeight, qRgb(128, 128, 128));
                                            LongClip::stamp(img, i);
                                            return img;
                                        },
                                        &error))
            << error.toStdString();
        scripted().reset();
        // The check that follows ties every test to this clip being the open movie with all its
        // frames.
        ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
        ASSERT_EQ(Init::TotalNrFrames, kFrames);
    }
    static void TearDownTestSuite()
    {
        // The window and the movie are dropped first. Only then is the folder holding the clip's
        // file deleted.
        dropWindow();
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        delete dir;
        dir = nullptr;
    }
    // numberIn reads the frame's own pixels, which means no zoom, origin 0 and no flip. So each
    // test starts from that view.
    void SetUp() override
    {
        scripted().reset();
        Keys::resetCancel();
        Init::Zoom = 1.0;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        Init::FlipPictureHoriz = Init::FlipPictureVert = false;
        Init::Calibrated = false;
        dropWindow();
    }
    void TearDown() override { dropWindow(); }

    static void dropWindow()
    {
        if (PlayBackWindow::exists())
            PlayBackWindow::instance().close();
        // Deletions posted by the close run now, so they are done before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The frame a picture of the clip is, from the number it carries.
    static int frameIn(const QImage& picture) { return LongClip::numberIn(picture, kHeight) + 1; }

    // A fatal assertion here returns only from this helper. That is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    static void type(Form& window, const char* field, int value)
    {
        auto* e = window.get<QLineEdit>(QString::fromLatin1(field));
        ASSERT_TRUE(e) << field;
        e->setText(QString::number(value));
    }

    // Static members let the suite set-up and tear-down share one folder and one clip path with
    // every test.
    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip;
};

} // namespace

TEST_F(FrameNumbers, ThePlayersSliderReachesEveryFrame)
{
    MoviePlayer* player = MainWindow::instance().moviePlayer();
    ASSERT_TRUE(player);
    // The slider counts zero-based indices, so its maximum is 65,599. frameIn adds one, so index
    // 65,535 must show frame 65,536.
    EXPECT_EQ(player->slider()->maximum(), kFrames - 1);
    for (int index : {32767, 32768, 65535, 65536, kFrames - 1}) {
        SCOPED_TRACE(index);
        player->slider()->setValue(index);
        EXPECT_EQ(player->currentFrame(), index);
        EXPECT_EQ(frameIn(player->currentPicture()), index + 1);
    }
    // Returning to the start keeps the player's position from carrying into later tests.
    player->seekFrame(0);
}

TEST_F(FrameNumbers, AMovieRangeTypedInTheTrackingWindowPastSixteenBitsWritesThoseFrames)
{
    TrackingWindow& tracking = TrackingWindow::instance();
    // The scripted compression answer picks a codec by its place in this list.
    const int codec = int(MovieWriter::availableCodecs().indexOf(MovieCodec::MotionJpeg));
    ASSERT_GE(codec, 0);
    const struct {
        int start, stop;
    } ranges[] = {{32760, 32775}, {65530, 65545}, {kFrames - 3, kFrames}};
    int n = 0;
    for (const auto& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.start << ".." << r.stop);
        ASSERT_NO_FATAL_FAILURE(type(tracking, "EditTrackStartNr", r.start));
        ASSERT_NO_FATAL_FAILURE(type(tracking, "EditTrackStopNr", r.stop));
        ASSERT_EQ(Init::StartTrackNr, r.start);
        ASSERT_EQ(Init::StopTrackNr, r.stop);
        // The save dialog and the compression dialog that MakeMovie asks are answered from these
        // queued entries.
        scripted().reset();
        const QString path = dir->filePath(QStringLiteral("range%1.avi").arg(n++));
        scripted().saveFiles.push_back(path);
        scripted().compressions.push_back({codec, 75});
        PlayBackWindow::instance().MakeMovie();
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        QString error;
        std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        // The count is inclusive: 32,760 to 32,775 gives 16 frames. Frame k of the written movie
        // must carry frame number start + k.
        ASSERT_EQ(movie->frameCount(), r.stop - r.start + 1);
        for (int k = 0; k < movie->frameCount(); ++k)
            EXPECT_EQ(frameIn(movie->frame(k)), r.start + k) << k;
    }
}

TEST_F(FrameNumbers, ThePlayBackWindowsRangeFieldsTakeFramesPastSixteenBits)
{
    PlayBackWindow& w = PlayBackWindow::instance();
    ASSERT_NO_FATAL_FAILURE(type(w, "EditTrackStartNr", 65530));
    ASSERT_NO_FATAL_FAILURE(type(w, "EditTrackStopNr", 65545));
    EXPECT_EQ(w.StartFrameNr, 65530);
    EXPECT_EQ(w.StopFrameNr, 65545);

    std::set<int> named;
    std::vector<int> wrong;
    Canvas* canvas = w.playBackCanvas();
    auto original = canvas->onPaint;
    // The wrapped paint handler records each frame number drawn and checks the picture against it.
    // The original handler is put back at the end.
    canvas->onPaint = [&](Graphics& g) {
        original(g);
        named.insert(w.CurrFrameNr);
        if (frameIn(canvas->image()) != w.CurrFrameNr)
            wrong.push_back(w.CurrFrameNr);
    };
    w.get<QPushButton>(QStringLiteral("PushPlay"))->click();
    // 65,530 to 65,545 inclusive is 16 frames, and each should be painted.
    EXPECT_EQ(named.size(), 16u);
    EXPECT_EQ(*named.begin(), 65530);
    EXPECT_EQ(*named.rbegin(), 65545);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " frames shown with another frame's picture, the first "
                               << wrong.front();

    // Changing only Start shows that PushtoBeg goes to the new start, 32,767.
    ASSERT_NO_FATAL_FAILURE(type(w, "EditTrackStartNr", 32767));
    w.get<QPushButton>(QStringLiteral("PushtoBeg"))->click();
    EXPECT_EQ(w.CurrFrameNr, 32767);
    EXPECT_EQ(frameIn(canvas->image()), 32767);
    w.get<QPushButton>(QStringLiteral("PushtoEnd"))->click();
    EXPECT_EQ(w.CurrFrameNr, 65545);
    EXPECT_EQ(frameIn(canvas->image()), 65545);
    // The counters name it whole.
    EXPECT_EQ(w.get<QLabel>(QStringLiteral("FrameNrLabel"))->text(), QStringLiteral("65545"));
    EXPECT_EQ(w.get<QLabel>(QStringLiteral("StaticFrameCounter"))->text(), QStringLiteral(" Frame = 65545"));
    // After this click the canvas shows the clip's last frame, 65,600, beyond the Stop typed.
    w.get<QPushButton>(QStringLiteral("PushButton9"))->click();
    EXPECT_EQ(frameIn(canvas->image()), kFrames);
    canvas->onPaint = original;
}
TEST_F(FrameNumbers, AJumpFarIntoTheClipDecodesFromTheKeyFrameBeforeIt)
{
    // Every frame of the clip is a key frame whose two times agree: a jump decodes the
    // frame asked for and hardly any other, in a reader opened alone and in one opened from
    // its opening.
    QString error;
    // The second reader comes from the first, so both ways of opening are checked on the same
    // jumps.
    std::unique_ptr<MovieReader> first = MovieReader::open(clip, &error);
    ASSERT_TRUE(first) << error.toStdString();
    std::unique_ptr<MovieReader> second = first->openAnother(&error);
    ASSERT_TRUE(second) << error.toStdString();
    for (MovieReader* reader : {first.get(), second.get()}) {
        // The order jumps forward, then back below 32,768, then to the end. A reader that decoded
        // from its current position would exceed the bound on the backward jump.
        for (int index : {40000, 32767, kFrames - 1}) {
            SCOPED_TRACE(index);
            const int64_t before = reader->counters().packetsDecoded;
            EXPECT_EQ(frameIn(reader->frame(index)), index + 1);
            // At most 8 packets per jump, a small margin over the single frame asked for.
            EXPECT_LE(reader->counters().packetsDecoded - before, 8);
        }
        EXPECT_EQ(reader->counters().missedLandings, 0);
    }
}
