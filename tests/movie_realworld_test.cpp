// Video as phones, anamorphic and interlaced cameras record it: the frames come out
// upright, with square pixels, counted as frames, and a variable rate is said so.
#include "mainwindow/mainwindow.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A pixel counts as lit when its gray level is above 170 of 255, so the white marks pass while the
// black ground and the darker rim of an antialiased shape do not.
bool bright(QRgb p)
{
    return qGray(p) > 170;
}

// The mean of a square of pixels is bright.
bool brightAround(const QImage& img, int cx, int cy)
{
    // Samples the 7 x 7 square from cx-3 to cx+3, so n ends at 49 and the square is lit when at
    // least 25 of its pixels are; callers pick centres at least 5 pixels from every edge, which
    // keeps the square inside the image.
    int n = 0, lit = 0;
    for (int y = cy - 3; y <= cy + 3; ++y)
        for (int x = cx - 3; x <= cx + 3; ++x, ++n)
            lit += bright(img.pixel(x, y)) ? 1 : 0;
    return lit * 2 > n;
}

// Each test gets a fresh temporary directory, removed with the fixture, and path names a file
// inside it, so clips written by one test never meet another's.
class RealWorldClips : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// ---- rotation ------------------------------------------------------------------------

// A landscape picture as a phone's sensor stores it: a large mark in its top-left corner
// and a small one in its top-right corner.
QImage marked(int)
{
    // The frame index is ignored, so every frame of the clip carries the same marks: a 40 x 40
    // square at the top-left of a 192 x 96 picture and a 16 x 16 one at the top-right.
    QImage img(192, 96, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.fillRect(0, 0, 40, 40, Qt::white);
    p.fillRect(192 - 16, 0, 16, 16, Qt::white);
    return img;
}

TEST_F(RealWorldClips, ARotatedClipIsShownUprightWithItsTurnedSize)
{
    struct Turn {
        int degrees;
        // Where a player shows the big and the small mark: a corner of the frame as shown,
        // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
        int big, small;
    };
    struct Kind {
        const char* ext;
        MovieCodec codec;
    };
    for (const Kind& kind : {Kind{"mp4", MovieCodec::H264}, Kind{"mov", MovieCodec::Hevc}}) {
        // A codec the writer cannot make on this machine is skipped rather than failed.
        if (!MovieWriter::availableCodecs().contains(kind.codec))
            continue;
        // Each 90 degrees moves both marks one corner clockwise: at 90 the big mark, stored
        // top-left, shows top-right (1), and the small one, stored top-right, shows bottom-right
        // (2).
        for (const Turn& t : {Turn{0, 0, 1}, Turn{90, 1, 2}, Turn{180, 2, 3}, Turn{270, 3, 0}}) {
            SCOPED_TRACE(std::string(kind.ext) + " " + std::to_string(t.degrees));
            MovieWriter::Options options;
            options.rotation = t.degrees;
            const QString p = path(QStringLiteral("turned%1.").arg(t.degrees) + QLatin1String(kind.ext));
            QString error;
            ASSERT_TRUE(TestClips::makeClip(p, kind.codec, 30.0, 6, marked, &error, options)) << error.toStdString();
            auto movie = MovieReader::open(p, &error);
            ASSERT_TRUE(movie) << error.toStdString();
            // At 90 and 270 degrees width and height swap, so the 192 x 96 stored picture is shown
            // as 96 x 192.
            const bool upright = t.degrees % 180 != 0;
            EXPECT_EQ(movie->width(), upright ? 96 : 192);
            EXPECT_EQ(movie->height(), upright ? 192 : 96);
            EXPECT_EQ(movie->frameCount(), 6);
            // Frame 5 is read first and frame 0 after it, so the turn must hold for a request that
            // goes back as well as for the first one.
            for (int k : {5, 0}) {
                const QImage img = movie->frame(k);
                ASSERT_EQ(img.size(), QSize(movie->width(), movie->height()));
                const int w = img.width(), h = img.height();
                // Points inside the big mark only, and inside the small mark.
                const QPoint bigAt[] = {{12, 12}, {w - 13, 12}, {w - 13, h - 13}, {12, h - 13}};
                const QPoint smallAt[] = {{5, 5}, {w - 6, 5}, {w - 6, h - 6}, {5, h - 6}};
                for (int c = 0; c < 4; ++c) {
                    EXPECT_EQ(brightAround(img, bigAt[c].x(), bigAt[c].y()), c == t.big || c == t.small)
                        << "corner " << c;
                }
                EXPECT_TRUE(brightAround(img, smallAt[t.small].x(), smallAt[t.small].y()));
                // The centre lies far from both marks, so it must stay dark; a frame read as
                // wholly white fails here.
                EXPECT_FALSE(brightAround(img, w / 2, h / 2));
            }
        }
    }
}

// ---- pixel shape ---------------------------------------------------------------------

TEST_F(RealWorldClips, NonSquarePixelsAreStretchedToTheDisplaySize)
{
    // A camera with pixels 4 wide to 3 high stores a circle 3/4 as wide as it is high.
    constexpr int kStoredWidth = 120, kHeight = 120, kDiameter = 80;
    // Drawn 60 wide (80 x 3/4) and 80 high, centred at (60, 60) on white and antialiased; the
    // frame index is ignored.
    auto squeezed = [](int) {
        QImage img(kStoredWidth, kHeight, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(kStoredWidth / 2.0 - kDiameter * 3 / 8.0, kHeight / 2.0 - kDiameter / 2.0,
                             kDiameter * 3 / 4.0, kDiameter));
        return img;
    };
    struct Kind {
        const char* ext;
        MovieCodec codec;
    };
    for (const Kind& kind : {Kind{"mp4", MovieCodec::H264}, Kind{"mkv", MovieCodec::Mpeg4}, Kind{"avi", MovieCodec::MotionJpeg}}) {
        SCOPED_TRACE(kind.ext);
        MovieWriter::Options options;
        // Pixels 4/3 as wide as they are high: a reader that honours this shows each stored row
        // 4/3 times wider.
        options.pixelAspectNum = 4;
        options.pixelAspectDen = 3;
        const QString p = path(QStringLiteral("anamorphic.") + QLatin1String(kind.ext));
        QString error;
        ASSERT_TRUE(TestClips::makeClip(p, kind.codec, 25.0, 3, squeezed, &error, options)) << error.toStdString();
        auto movie = MovieReader::open(p, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        // 120 x 4 / 3 gives 160 shown pixels across, and the 60-pixel disc widens to 80, equal to
        // its height.
        EXPECT_EQ(movie->width(), kStoredWidth * 4 / 3);
        EXPECT_EQ(movie->height(), kHeight);
        const QImage img = movie->frame(1);
        ASSERT_EQ(img.size(), QSize(movie->width(), movie->height()));
        // The dark disc is as wide as it is high.
        int left = img.width(), right = -1, top = img.height(), bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // Two pixels of slack absorb the antialiased rim and the resampling of the stretch.
        EXPECT_NEAR(right - left + 1, kDiameter, 2);
        EXPECT_NEAR(bottom - top + 1, kDiameter, 2);
    }
}

// ---- variable rate -------------------------------------------------------------------

// A phone's variable rate: frames 30 to 40 ms apart, about 29 fps on the mean.
double phoneTime(int i)
{
    // The gaps repeat 40, 30, 30 ms, 100 ms every three frames: phoneTime(3) is 0.100, and
    // phoneTime(40), with 14 gaps of 40 ms and 26 of 30 ms, is 1.34 s.
    double t = 0;
    for (int k = 0; k < i; ++k)
        t += (k % 3 == 0) ? 0.040 : 0.030;
    return t;
}

TEST_F(RealWorldClips, AVariableRateIsToldAndItsFramesStayInOrder)
{
    constexpr int kFrames = 40;
    struct Case {
        const char* name;
        bool variable;
        double fps;
    };
    // The rate 30000/1001, about 29.97, is constant though not whole, and must not be told as
    // variable.
    for (const Case& c : {Case{"vfr.mp4", true, 30.0}, Case{"vfr.mkv", true, 30.0}, Case{"cfr.mp4", false, 30.0},
                          Case{"ntsc.mkv", false, 30000.0 / 1001}}) {
        SCOPED_TRACE(c.name);
        MovieWriter::Options options;
        if (c.variable)
            options.frameTime = phoneTime;
        const QString p = path(QString::fromLatin1(c.name));
        QString error;
        ASSERT_TRUE(TestClips::makeClip(p, MovieCodec::H264, c.fps, kFrames,
                                        [](int i) { return TestClips::indexPattern(i, 160, 120); }, &error, options))
            << error.toStdString();
        auto movie = MovieReader::open(p, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_EQ(movie->variableFrameRate(), c.variable);
        // A note is given exactly when the rate is variable, and below it must name the clip's
        // file.
        EXPECT_EQ(movie->openingNote().isEmpty(), !c.variable);
        EXPECT_EQ(movie->frameCount(), kFrames);
        if (c.variable) {
            // The mean rate: about the count over the clip's length.
            const double mean = kFrames / (phoneTime(kFrames));
            EXPECT_NEAR(movie->frameRate(), mean, mean * 0.05);
            EXPECT_TRUE(movie->openingNote().contains(QString::fromLatin1(c.name)));
        }
        // Every third frame backwards from 39 down to 0, then all of them forwards: seeking by
        // count in a clip with uneven times must still land on the frame whose drawn index reads
        // back as k.
        for (int k = kFrames - 1; k >= 0; k -= 3)
            EXPECT_EQ(TestClips::readIndexPattern(movie->frame(k)), k);
        for (int k = 0; k < kFrames; ++k)
            EXPECT_EQ(TestClips::readIndexPattern(movie->frame(k)), k);
    }
}

TEST_F(RealWorldClips, OpeningAVariableRateClipSaysSo)
{
    const QString p = path(QStringLiteral("phone.mp4"));
    MovieWriter::Options options;
    options.frameTime = phoneTime;
    QString error;
    ASSERT_TRUE(TestClips::makeClip(p, MovieCodec::H264, 30.0, 20,
                                    [](int i) { return TestClips::indexPattern(i, 160, 120); }, &error, options))
        << error.toStdString();
    // Clears what earlier work recorded, so the one message counted below comes from this open
    // alone.
    scripted().reset();
    ASSERT_TRUE(MainWindow::instance().OpenVideo(p));
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages.front().contains(QStringLiteral("phone.mp4")));
    EXPECT_TRUE(scripted().messages.front().contains(QStringLiteral("mean rate")));

    // A constant rate opens without a word.
    const QString steady = path(QStringLiteral("steady.mp4"));
    ASSERT_TRUE(TestClips::makeClip(steady, MovieCodec::H264, 30.0, 20,
                                    [](int i) { return TestClips::indexPattern(i, 160, 120); }, &error))
        << error.toStdString();
    scripted().reset();
    ASSERT_TRUE(MainWindow::instance().OpenVideo(steady));
    EXPECT_TRUE(scripted().messages.isEmpty());
    // The main window is one instance shared by every test, so its open movie is dropped and the
    // flag cleared before the temporary directory and its clips are removed.
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

// ---- interlaced ----------------------------------------------------------------------

TEST_F(RealWorldClips, InterlacedClipsCountFramesNotFields)
{
    constexpr int kFrames = 24;
    auto frame = [](int i) { return TestClips::indexPattern(i, 160, 128); };
    struct Case {
        const char* name;
        bool fieldCoded;
    };
    for (const Case& c : {Case{"fields.mts", true}, Case{"frames.ts", false}, Case{"frames.mp4", false}}) {
        SCOPED_TRACE(c.name);
        const QString p = path(QString::fromLatin1(c.name));
        QString error;
        if (c.fieldCoded) {
            // Only the first case goes through makeFieldCodedClip; the other two write whole
            // frames with the interlaced option set.
            ASSERT_TRUE(TestClips::makeFieldCodedClip(p, 25, kFrames, frame, 5, &error)) << error.toStdString();
        } else {
            MovieWriter::Options options;
            options.interlaced = true;
            ASSERT_TRUE(TestClips::makeClip(p, MovieCodec::H264, 25.0, kFrames, frame, &error, options))
                << error.toStdString();
        }
        auto movie = MovieReader::open(p, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_EQ(movie->frameCount(), kFrames);
        // Exactly the rate the clip was written with, and not a multiple of it from counting
        // fields.
        EXPECT_EQ(movie->frameRate(), 25.0);
        EXPECT_FALSE(movie->variableFrameRate());
        EXPECT_EQ(movie->width(), 160);
        EXPECT_EQ(movie->height(), 128);
        // 24 requests forward, 24 back, then 7 jumps, 55 in all, each of which must give the frame
        // whose index reads back as k.
        std::vector<int> order;
        for (int k = 0; k < kFrames; ++k)
            order.push_back(k);
        for (int k = kFrames - 1; k >= 0; --k)
            order.push_back(k);
        for (int k : {17, 3, 22, 9, 10, 0, 23})
            order.push_back(k);
        for (int k : order) {
            const QImage img = movie->frame(k);
            EXPECT_EQ(TestClips::readIndexPattern(img), k);
            // Only frame 7 of the field-coded clip is compared pixel for pixel, on every seventh
            // column of all 128 rows; a sample is off when the gray levels differ by more than 8,
            // and none may be.
            if (c.fieldCoded && k == 7) {
                // Exactly the frame: its even rows from the first field, its odd rows from
                // the second.
                const QImage want = frame(7);
                int off = 0;
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 160; x += 7)
                        off += std::abs(qGray(img.pixel(x, y)) - qGray(want.pixel(x, y))) > 8 ? 1 : 0;
                EXPECT_EQ(off, 0);
            }
        }
    }
}

} // namespace
