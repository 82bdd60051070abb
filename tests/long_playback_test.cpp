// Play-back and "make movies" on a recording longer than the 9,000 frames the tables once
// held: the long clip (each frame carrying its number) is opened, dot 1's values follow a
// clock (a place of its own in every frame), and the play-back window replays and writes
// ranges past frame 9,000. Every frame shown or written is the frame named, with that
// frame's cross.
#include "long_clip.h"
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace {

using LongClip::kFrames;
const QRgb kRed = qRgb(255, 0, 0);

// Dot 1 of frame f: a place that moves on by a pixel every frame, clear of the numbers.
QPoint clock(int f)
{
    return QPoint(20 + f % 80, 60 + (f / 80) % 10);
}

class LongPlayBack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clip = dir->filePath(QStringLiteral("long.avi"));
        QString error;
        ASSERT_TRUE(LongClip::make(clip, &error)) << error.toStdString();
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
        ASSERT_EQ(Init::TotalNrFrames, kFrames);
        Init::NumberOfDots = 1;
        for (int f = 1; f <= kFrames; ++f) {
            Init::BufDotX.set(1, f, clock(f).x());
            Init::BufDotY.set(1, f, clock(f).y());
        }
        Init::NrTrackedFrames = kFrames;
        Init::DotDataAvailable = true;
    }
    static void TearDownTestSuite()
    {
        dropWindow();
        Init::DotDataAvailable = false;
        Init::NumberOfDots = 0;
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        scripted().reset();
        Keys::resetCancel();
        Init::Zoom = 1.0;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        Init::FlipPictureHoriz = Init::FlipPictureVert = false;
        Init::DotMarkerColor = RGB(255, 0, 0);
        Init::TrackingDotThickness = 1;
        Init::Calibrated = false;
        Init::StartTrackNr = 1;
        Init::StopTrackNr = kFrames;
        dropWindow();
    }
    void TearDown() override { dropWindow(); }

    static void dropWindow()
    {
        if (PlayBackWindow::exists())
            PlayBackWindow::instance().close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static PlayBackWindow& w() { return PlayBackWindow::instance(); }

    // The frame number each composition of the canvas showed while `action` ran, in order,
    // and what it found wrong with it.
    struct Shown {
        int named;     // the window's frame
        int carried;   // the number the picture carries, plus one: the frame it is
        bool crossOfItsFrame;
    };
    static std::vector<Shown> whilePainting(const std::function<void()>& action)
    {
        std::vector<Shown> shown;
        Canvas* canvas = w().playBackCanvas();
        auto original = canvas->onPaint;
        QPointer<PlayBackWindow> window(&w());
        canvas->onPaint = [&shown, original, window](Graphics& g) {
            original(g);
            const int f = window->CurrFrameNr;
            const QImage& view = window->playBackCanvas()->image();
            shown.push_back({f, LongClip::numberIn(view) + 1, crossAt(view, clock(f))});
        };
        action();
        if (window)
            canvas->onPaint = original;
        return shown;
    }

    // Dot 1's cross in `picture` is at `p` to the pixel: its arms end where they should.
    static bool crossAt(const QImage& picture, QPoint p)
    {
        const int arm = Init::SearchSizeDot / 2;
        return picture.pixel(p.x() - arm, p.y()) == kRed && picture.pixel(p.x() + arm, p.y()) == kRed
               && picture.pixel(p.x(), p.y() - arm) == kRed && picture.pixel(p.x() - arm - 1, p.y()) != kRed
               && picture.pixel(p.x(), p.y() - arm - 1) != kRed;
    }

    static void type(const char* field, int value)
    {
        auto* e = w().get<QLineEdit>(QString::fromLatin1(field));
        ASSERT_TRUE(e);
        e->setText(QString::number(value));
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip;
};

} // namespace

TEST_F(LongPlayBack, ReplaysARangePastFrameNineThousandShowingEachFrameNamedWithItsOwnCross)
{
    ASSERT_NO_FATAL_FAILURE(type("EditTrackStartNr", 12001));
    ASSERT_NO_FATAL_FAILURE(type("EditTrackStopNr", 12030));
    const std::vector<Shown> forward = whilePainting([] { w().get<QPushButton>(QStringLiteral("PushPlay"))->click(); });
    std::vector<int> named;
    for (const Shown& s : forward) {
        named.push_back(s.named);
        EXPECT_EQ(s.carried, s.named) << "the picture shown as frame " << s.named;
        EXPECT_TRUE(s.crossOfItsFrame) << "the cross shown with frame " << s.named;
    }
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(std::set<int>(named.begin(), named.end()).size(), 30u) << "every frame of the range";
    EXPECT_EQ(named.front(), 12001);
    EXPECT_EQ(named.back(), 12030);
    EXPECT_EQ(w().CurrFrameNr, 12030);

    // Backwards in steps over most of the recording, far from frame to frame.
    ASSERT_NO_FATAL_FAILURE(type("EditTrackStartNr", 9001));
    ASSERT_NO_FATAL_FAILURE(type("EditTrackStopNr", kFrames));
    ASSERT_NO_FATAL_FAILURE(type("EditPlayStep", 997));
    w().CurrFrameNr = kFrames;
    const std::vector<Shown> back =
        whilePainting([] { w().get<QPushButton>(QStringLiteral("PushPlayBackFast"))->click(); });
    std::vector<int> reached;
    for (const Shown& s : back) {
        if (reached.empty() || reached.back() != s.named)
            reached.push_back(s.named);
        EXPECT_EQ(s.carried, s.named) << "the picture shown as frame " << s.named;
        EXPECT_TRUE(s.crossOfItsFrame) << "the cross shown with frame " << s.named;
    }
    ASSERT_GE(reached.size(), 10u);
    EXPECT_EQ(reached.front(), kFrames);
    EXPECT_EQ(reached[1], kFrames - 997);
    EXPECT_EQ(reached.back(), 9001);

    // The last frame and one step back from it.
    w().get<QPushButton>(QStringLiteral("PushButton9"))->click();
    EXPECT_EQ(w().CurrFrameNr, kFrames);
    EXPECT_EQ(LongClip::numberIn(w().playBackCanvas()->image()) + 1, kFrames);
    w().get<QPushButton>(QStringLiteral("PushButFrameBackward"))->click();
    EXPECT_EQ(LongClip::numberIn(w().playBackCanvas()->image()) + 1, kFrames - 1);
    EXPECT_TRUE(crossAt(w().playBackCanvas()->image(), clock(kFrames - 1)));
}

TEST_F(LongPlayBack, WritesAMovieOfARangePastFrameNineThousandFrameForFrame)
{
    const int lossless = int(MovieWriter::availableCodecs().indexOf(MovieCodec::Ffv1));
    if (lossless < 0)
        GTEST_SKIP() << "no lossless encoder to compare pixels with";
    Init::StartTrackNr = 15001;
    Init::StopTrackNr = 15150;
    const QString path = dir->filePath(QStringLiteral("range.mkv"));
    scripted().saveFiles.push_back(path);
    scripted().compressions.push_back({lossless, 75});
    w().MakeMovie();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(w().CurrFrameNr, 15150);

    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    ASSERT_EQ(movie->frameCount(), 150);
    int wrongPicture = 0, wrongCross = 0;
    for (int k = 0; k < movie->frameCount(); ++k) {
        const QImage frame = movie->frame(k);
        ASSERT_FALSE(frame.isNull()) << k;
        wrongPicture += LongClip::numberIn(frame) + 1 != 15001 + k;
        wrongCross += !crossAt(frame, clock(15001 + k));
    }
    EXPECT_EQ(wrongPicture, 0) << "movie frames that are not the frame of their place";
    EXPECT_EQ(wrongCross, 0) << "movie frames whose cross is not their frame's";
}
