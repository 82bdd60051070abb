// Writing movies: what is appended is what is read back (count, rate, pictures), and a
// write that fails or is given up leaves no file behind.
#include "platform/movie.h"
#include "support/test_clips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct RoundTrip {
    const char* name;
    MovieCodec codec;
    const char* ext;
};

const RoundTrip kRoundTrips[] = {
    {"MjpegAvi", MovieCodec::MotionJpeg, "avi"}, {"MjpegMov", MovieCodec::MotionJpeg, "mov"},
    {"MjpegMkv", MovieCodec::MotionJpeg, "mkv"}, {"H264Mp4", MovieCodec::H264, "mp4"},
    {"H264Mov", MovieCodec::H264, "mov"},        {"H264Avi", MovieCodec::H264, "avi"},
    {"Ffv1Mkv", MovieCodec::Ffv1, "mkv"},        {"Ffv1Avi", MovieCodec::Ffv1, "avi"},
    {"Mpeg4Avi", MovieCodec::Mpeg4, "avi"},      {"Mpeg4Mp4", MovieCodec::Mpeg4, "mp4"},
    {"H264Ts", MovieCodec::H264, "ts"},
};

class WriterRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WriterRoundTrip, FramesComeBackWithTheirCountRateAndPictures)
{
    const RoundTrip& r = GetParam();
    if (!MovieWriter::availableCodecs().contains(r.codec))
        GTEST_SKIP() << "no encoder for " << MovieWriter::codecName(r.codec).toStdString();
    QTemporaryDir dir;
    // Even and odd sizes: 4:2:0 codecs cannot halve an odd side and must still cope.
    for (QSize size : {QSize(160, 120), QSize(161, 119)}) {
        const QString path = dir.filePath(QStringLiteral("round%1.").arg(size.width()) + QLatin1String(r.ext));
        QString error;
        auto writer = MovieWriter::create(path, 25.0, size.width(), size.height(), r.codec, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << "the file appears only when it is complete";
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(writer->append(TestClips::indexPattern(i, size.width(), size.height()), &error))
                << error.toStdString();
        EXPECT_EQ(writer->framesWritten(), 30);
        ASSERT_TRUE(writer->finish(&error)) << error.toStdString();
        writer.reset();
        ASSERT_TRUE(QFile::exists(path));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), size.width() == 160 ? 1 : 2)
            << "no temporary file is left";

        auto movie = MovieReader::open(path, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_EQ(movie->width(), size.width());
        EXPECT_EQ(movie->height(), size.height());
        EXPECT_EQ(movie->frameRate(), 25.0);
        EXPECT_EQ(movie->frameCount(), 30);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(TestClips::readIndexPattern(movie->frame(i)), i) << size.width() << " wide";
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, WriterRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             return std::string(info.param.name);
                         });

TEST(MovieWriter, OffersTheEncodersThatExist)
{
    const QList<MovieCodec> codecs = MovieWriter::availableCodecs();
    // FFmpeg's own encoders are always built in.
    EXPECT_TRUE(codecs.contains(MovieCodec::MotionJpeg));
    EXPECT_TRUE(codecs.contains(MovieCodec::Ffv1));
    EXPECT_TRUE(codecs.contains(MovieCodec::Mpeg4));
    for (MovieCodec c : codecs)
        EXPECT_FALSE(MovieWriter::codecName(c).isEmpty());
}

TEST(MovieWriter, AnyPictureFormatAndSizeIsTaken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("formats.avi"));
    QString error;
    auto writer = MovieWriter::create(path, 25.0, 160, 120, MovieCodec::Ffv1, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    const QImage base = TestClips::indexPattern(5, 160, 120);
    const QImage pictures[] = {
        base,
        base.convertToFormat(QImage::Format_ARGB32_Premultiplied),
        base.convertToFormat(QImage::Format_RGB888),
        base.convertToFormat(QImage::Format_Grayscale8),
        base.convertToFormat(QImage::Format_Indexed8),
        base.scaled(320, 240),   // scaled down to the movie size
        base.scaled(80, 60),     // and up
    };
    for (const QImage& img : pictures)
        ASSERT_TRUE(writer->append(img, &error)) << error.toStdString();
    EXPECT_FALSE(writer->append(QImage(), &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(writer->finish(&error)) << error.toStdString();
    auto movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    ASSERT_EQ(movie->frameCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(TestClips::readIndexPattern(movie->frame(i)), 5) << i;
    // Lossless: the first frames are the pictures themselves.
    EXPECT_EQ(movie->frame(0), base);
    EXPECT_EQ(movie->frame(1), base);
}

TEST(MovieWriter, BadRequestsAreRefusedWithAMessage)
{
    QTemporaryDir dir;
    struct Case {
        const char* why;
        QString path;
        double fps;
        int w, h;
        MovieCodec codec;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"zero rate", dir.filePath("a.avi"), 0, 64, 48, MovieCodec::MotionJpeg},
        {"negative rate", dir.filePath("a.avi"), -25, 64, 48, MovieCodec::MotionJpeg},
        {"rate NaN", dir.filePath("a.avi"), nan, 64, 48, MovieCodec::MotionJpeg},
        {"zero width", dir.filePath("a.avi"), 25, 0, 48, MovieCodec::MotionJpeg},
        {"huge", dir.filePath("a.avi"), 25, 100000, 48, MovieCodec::MotionJpeg},
        {"unknown type", dir.filePath("a.txt"), 25, 64, 48, MovieCodec::MotionJpeg},
        {"codec the container cannot hold", dir.filePath("a.mp4"), 25, 64, 48, MovieCodec::Ffv1},
        {"no such folder", dir.filePath("nowhere/a.avi"), 25, 64, 48, MovieCodec::MotionJpeg},
        {"no name", QString(), 25, 64, 48, MovieCodec::MotionJpeg},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(MovieWriter::create(c.path, c.fps, c.w, c.h, c.codec, &error)) << c.why;
        EXPECT_FALSE(error.isEmpty()) << c.why;
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(MovieWriter, GivingUpLeavesNoFileAndKeepsTheOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mov"));
    auto entries = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
    QString error;
    {
        auto writer = MovieWriter::create(path, 25.0, 64, 48, MovieCodec::MotionJpeg, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        ASSERT_TRUE(writer->append(TestClips::solid(64, 48, qRgb(10, 20, 30)), &error));
        writer->abort();
        EXPECT_TRUE(entries().isEmpty());
        EXPECT_FALSE(writer->append(TestClips::solid(64, 48, 0), &error));
        EXPECT_FALSE(writer->finish(&error));
    }
    {
        // Dropped unfinished, as when the window closes in the middle of a movie.
        auto writer = MovieWriter::create(path, 25.0, 64, 48, MovieCodec::H264, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        ASSERT_TRUE(writer->append(TestClips::solid(64, 48, 0), &error));
    }
    EXPECT_TRUE(entries().isEmpty());

    // An existing movie survives a new write into its name that is given up...
    ASSERT_TRUE(TestClips::makeClip(path, MovieCodec::MotionJpeg, 25.0, 3,
                                    [](int i) { return TestClips::indexPattern(i, 64, 48); }, &error))
        << error.toStdString();
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    {
        auto writer = MovieWriter::create(path, 25.0, 64, 48, MovieCodec::MotionJpeg, &error);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->append(TestClips::solid(64, 48, 0), &error));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_EQ(entries(), QStringList{QStringLiteral("movie.mov")});

    // ...and is replaced by one that finishes.
    ASSERT_TRUE(TestClips::makeClip(path, MovieCodec::MotionJpeg, 25.0, 5,
                                    [](int i) { return TestClips::indexPattern(i, 64, 48); }, &error));
    auto movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->frameCount(), 5);
}

TEST(MovieWriter, AMovieWithoutFramesCanBeFinished)
{
    // The play-back window writes no frame when its range is empty.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.mov"));
    QString error;
    auto writer = MovieWriter::create(path, 25.0, 64, 48, MovieCodec::MotionJpeg, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    EXPECT_TRUE(writer->finish(&error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    // A movie with no frame is not one the reader can show.
    EXPECT_FALSE(MovieReader::open(path, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(MovieWriter, AFailedDiskWriteIsReportedAndLeavesNoFile)
{
    // /dev/full accepts the open and fails every write, like a full disk.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.avi"));
    const QString temp = dir.filePath(QStringLiteral(".full.avi.part"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), temp));
    QString error;
    auto writer = MovieWriter::create(path, 25.0, 64, 48, MovieCodec::MotionJpeg, &error);
    bool ok = writer != nullptr;
    for (int i = 0; ok && i < 200; ++i)
        ok = writer->append(TestClips::indexPattern(i, 64, 48), &error);
    if (ok)
        ok = writer->finish(&error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    writer.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
