// Opening a video reads the file through for its packet index; a long recording takes a
// while, so the opening tells how much of the file it has read and stops when asked. A
// second reader of the file shares the first one's index.
#include "platform/movie.h"
#include "support/test_clips.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

class MovieOpening : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        // Enough packets for several reports on the way.
        QString error;
        ASSERT_TRUE(TestClips::makeClip(clip(), MovieCodec::MotionJpeg, 25.0, 3000,
                                        [](int k) { return TestClips::indexPattern(k, 64, 48); }, &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString clip() { return dir->filePath(QStringLiteral("long enough.avi")); }
    static inline QTemporaryDir* dir = nullptr;
};

} // namespace

TEST_F(MovieOpening, TellsHowMuchOfTheFileItHasReadUpToAll)
{
    std::vector<double> told;
    QString error;
    const std::unique_ptr<MovieReader> movie = MovieReader::open(clip(), &error, [&](double done) {
        told.push_back(done);
        return true;
    });
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_EQ(movie->frameCount(), 3000);
    ASSERT_GE(told.size(), 3u);
    // The first before any packet: only the container's head has been read.
    EXPECT_GE(told.front(), 0.0);
    EXPECT_LT(told.front(), 0.1);
    EXPECT_EQ(told.back(), 1.0);
    for (size_t i = 1; i < told.size(); ++i)
        EXPECT_GE(told[i], told[i - 1]) << i;
    EXPECT_GT(told[told.size() / 2], 0.0);
}

TEST_F(MovieOpening, StopsWhenAskedWithoutAReader)
{
    // At the start, on the way and at the end of the reading through.
    for (const size_t stopAt : {size_t(0), size_t(2), size_t(1000)}) {
        SCOPED_TRACE(stopAt);
        size_t calls = 0;
        QString error;
        const std::unique_ptr<MovieReader> movie =
            MovieReader::open(clip(), &error, [&](double done) { return calls++ < stopAt && done < 1.0; });
        EXPECT_FALSE(movie);
        EXPECT_EQ(error, QStringLiteral("Opening \"%1\" was cancelled.").arg(QDir::toNativeSeparators(clip())))
            << error.toStdString();
    }
    // Opened afterwards, as if nothing happened.
    QString error;
    EXPECT_TRUE(MovieReader::open(clip(), &error, [](double) { return true; })) << error.toStdString();
}

TEST_F(MovieOpening, ASecondReaderSharesTheIndexReadsTheSameAndOutlivesTheFirst)
{
    QString error;
    std::unique_ptr<MovieReader> first = MovieReader::open(clip(), &error);
    ASSERT_TRUE(first) << error.toStdString();
    first->frame(2500);
    std::unique_ptr<MovieReader> second = first->openAnother(&error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_EQ(second->filePath(), first->filePath());
    EXPECT_EQ(second->frameCount(), 3000);
    EXPECT_EQ(second->frameRate(), first->frameRate());
    EXPECT_EQ(QSize(second->width(), second->height()), QSize(first->width(), first->height()));
    EXPECT_EQ(second->openingNote(), first->openingNote());
    // Its own position: opened at the first frame, whatever the first reader showed.
    EXPECT_EQ(second->currentIndex(), 0);
    // The index outlives the reader that built it.
    std::vector<int> asked{0, 1, 2999, 1500, 1501, 17, 2998};
    std::vector<QImage> fromFirst;
    for (int k : asked)
        fromFirst.push_back(first->frame(k));
    const double lastTime = first->presentationTime(2999);
    first.reset();
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i]);
        const QImage got = second->frame(asked[i]);
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(got, fromFirst[i]);
    }
    EXPECT_EQ(second->presentationTime(2999), lastTime);
    // A third from the second: the index is not the first reader's to take along.
    std::unique_ptr<MovieReader> third = second->openAnother(&error);
    ASSERT_TRUE(third) << error.toStdString();
    EXPECT_EQ(third->frame(2999), second->frame(2999));
}

TEST_F(MovieOpening, ASecondReaderOfAFileGoneMeanwhileIsRefusedWithTheReason)
{
    const QString copy = dir->filePath(QStringLiteral("goes.avi"));
    ASSERT_TRUE(QFile::copy(clip(), copy));
    QString error;
    std::unique_ptr<MovieReader> first = MovieReader::open(copy, &error);
    ASSERT_TRUE(first) << error.toStdString();
    ASSERT_TRUE(QFile::remove(copy));
    EXPECT_FALSE(first->openAnother(&error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(copy))) << error.toStdString();
    // The first reader goes on reading from what it holds.
    EXPECT_FALSE(first->frame(0).isNull());
}

TEST_F(MovieOpening, ASecondReaderOfAFileWithoutAnIndexSeeksAsTheFirstDoes)
{
    // A transport stream has no index of its own: the first reader's demuxer has indexed
    // the whole file by reading it through, the second one's nothing. Both land on the key
    // frames asked for and decode the same packets.
    const QString ts = dir->filePath(QStringLiteral("no index.ts"));
    QString error;
    MovieWriter::Options options;
    options.gopSize = 25;
    ASSERT_TRUE(TestClips::makeClip(ts, TestClips::cameraCodec(), 25.0, 600,
                                    [](int k) { return TestClips::indexPattern(k, 64, 48); }, &error, options))
        << error.toStdString();
    std::unique_ptr<MovieReader> first = MovieReader::open(ts, &error);
    ASSERT_TRUE(first) << error.toStdString();
    std::unique_ptr<MovieReader> second = first->openAnother(&error);
    ASSERT_TRUE(second) << error.toStdString();
    // What each decodes for the jumps: the first also decoded its first frame at opening.
    std::vector<int64_t> decoded;
    for (MovieReader* reader : {first.get(), second.get()}) {
        const int64_t before = reader->counters().packetsDecoded;
        for (int k : {560, 310, 455}) {
            SCOPED_TRACE(k);
            EXPECT_EQ(TestClips::readIndexPattern(reader->frame(k)), k);
        }
        EXPECT_EQ(reader->counters().missedLandings, first->counters().missedLandings);
        decoded.push_back(reader->counters().packetsDecoded - before);
    }
    EXPECT_EQ(decoded[1], decoded[0]);
}
