// Frames sit on the stream's frame grid by their timestamps: a camera's dropped frames
// are holes at their own places, the rate stays the grid's, and frames after a hole keep
// their numbers, in every container.
#include "platform/movie.h"
#include "support/test_clips.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class FrameGrid : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// 75 pictures of a 25 fps recording whose pictures 30 to 37 the camera dropped: each
// picture carries its frame of the recording and its time.
int sourceOf(int picture)
{
    return picture < 30 ? picture : picture + 8;
}

TEST_F(FrameGrid, DroppedFramesAreHolesAtTheirOwnPlaces)
{
    struct Case {
        const char* name;
        MovieCodec codec;
    };
    for (const Case& c : {Case{"gap.mp4", TestClips::cameraCodec()}, Case{"gap.mov", MovieCodec::MotionJpeg},
                          Case{"gap.mkv", TestClips::cameraCodec()}}) {
        SCOPED_TRACE(c.name);
        MovieWriter::Options options;
        options.frameTime = [](int i) { return sourceOf(i) / 25.0; };
        QString error;
        ASSERT_TRUE(TestClips::makeClip(path(QLatin1String(c.name)), c.codec, 25.0, 75,
                                        [](int i) { return TestClips::indexPattern(sourceOf(i), kWidth, kHeight); },
                                        &error, options))
            << error.toStdString();
        auto movie = MovieReader::open(path(QLatin1String(c.name)), &error);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_DOUBLE_EQ(movie->frameRate(), 25.0);
        EXPECT_EQ(movie->frameCount(), 83);
        EXPECT_FALSE(movie->variableFrameRate());
        for (int k = 0; k < 83; ++k) {
            const QImage img = movie->frame(k);
            if (k >= 30 && k <= 37) {
                EXPECT_TRUE(img.isNull()) << k;
                EXPECT_TRUE(movie->isMissing(k)) << k;
            } else {
                EXPECT_EQ(TestClips::readIndexPattern(img), k);
                EXPECT_FALSE(movie->isMissing(k)) << k;
            }
        }
        // Frame 39 of the file, index 38, is the recording's frame 39, from any side.
        EXPECT_EQ(TestClips::readIndexPattern(movie->frame(38)), 38);
        EXPECT_EQ(TestClips::readIndexPattern(movie->frame(70)), 70);
        EXPECT_EQ(TestClips::readIndexPattern(movie->frame(38)), 38);
    }
}

// A clip cut off inside a group of B-frames keeps its rate and its frames their places.
TEST_F(FrameGrid, AClipCutShortInsideBFramesKeepsItsRate)
{
    if (!MovieWriter::availableCodecs().contains(MovieCodec::H264))
        GTEST_SKIP() << "no H.264 encoder";
    for (const char* name : {"cut.ts", "cut.mkv"}) {
        for (int frames : {8, 40}) {
            SCOPED_TRACE(testing::Message() << name << " of " << frames);
            MovieWriter::Options options;
            options.gopSize = 12;
            options.maxBFrames = 3;
            const QString p = path(QString::number(frames) + QLatin1String(name));
            QString error;
            ASSERT_TRUE(TestClips::makeClip(p, MovieCodec::H264, 25.0, frames,
                                            [](int i) { return TestClips::grainyIndexPattern(i, kWidth, kHeight); },
                                            &error, options))
                << error.toStdString();
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // Off the end: the last few frames' data, or part of it.
            ASSERT_TRUE(f.resize(f.size() * 5 / 6));
            f.close();
            auto movie = MovieReader::open(p, &error);
            ASSERT_TRUE(movie) << error.toStdString();
            EXPECT_DOUBLE_EQ(movie->frameRate(), 25.0);
            EXPECT_FALSE(movie->variableFrameRate());
            EXPECT_FALSE(movie->openingNote().contains(QLatin1String("varies"))) << movie->openingNote().toStdString();
            EXPECT_LE(movie->frameCount(), frames);
            EXPECT_GE(movie->frameCount(), frames / 2);
            // Every frame before the last group of pictures, where the cut is, keeps its
            // place; frames of that group may be damaged or missing.
            for (int k = 0; k < movie->frameCount() - options.gopSize; ++k) {
                EXPECT_EQ(TestClips::readIndexPattern(movie->frame(k)), k);
                EXPECT_FALSE(movie->isDamaged(k) || movie->isMissing(k)) << k;
            }
        }
    }
}

} // namespace
