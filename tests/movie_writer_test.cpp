// Writing movies: what is appended is what is read back (count, rate, pictures), and a
// write that fails or is given up leaves no file behind.
#include "platform/movie.h"
#include "support/test_clips.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#ifdef Q_OS_UNIX
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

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
    // FFmpeg writes FFV1 into QuickTime though its table of QuickTime codecs omits it.
    {"Ffv1Mov", MovieCodec::Ffv1, "mov"},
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
    const QString temp = MovieWriter::partialPath(path);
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

#ifdef Q_OS_UNIX
// Run as a child of the test below: writes part of a movie into the folder it is given and
// is killed in the middle, as a program is that the session ends or the user kills.
TEST(MovieWriterLeftovers, ChildIsKilledWhileWriting)
{
    const QByteArray folder = qgetenv("TOLVANE_KILLED_WRITER");
    if (folder.isEmpty())
        GTEST_SKIP() << "only run by KilledWritersLeaveNothingAfterTheNextStart";
    const QString dirPath = QString::fromLocal8Bit(folder);
    MovieWriter::setPartialsRecord(dirPath + QStringLiteral("/record"));
    QString error;
    auto writer = MovieWriter::create(dirPath + QStringLiteral("/out/killed.mov"), 25.0, 64, 48,
                                      MovieCodec::MotionJpeg, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writer->append(TestClips::indexPattern(i, 64, 48), &error));
    std::raise(SIGKILL);
}

TEST(MovieWriterLeftovers, KilledWritersLeaveNothingAfterTheNextStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    const QString record = dir.filePath(QStringLiteral("record"));
    auto files = [&] { return QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden); };

    // A writer of this program that is still at work, and a file of the user's that only
    // looks like a partial one, are left alone.
    MovieWriter::setPartialsRecord(record);
    QString error;
    auto live = MovieWriter::create(dir.filePath(QStringLiteral("out/live.mov")), 25.0, 64, 48,
                                    MovieCodec::MotionJpeg, &error);
    ASSERT_TRUE(live) << error.toStdString();
    QFile mine(dir.filePath(QStringLiteral("out/.notes.txt.1.part")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANE_KILLED_WRITER"), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MovieWriterLeftovers.ChildIsKilledWhileWriting")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
    const QString killed = QStringLiteral(".killed.mov.%1.part").arg(child.processId());
    EXPECT_EQ(files().size(), 3) << files().join(QLatin1Char(' ')).toStdString();

    // What the next start does.
    EXPECT_EQ(MovieWriter::removeLeftovers(), 1);
    const QStringList left = files();
    EXPECT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(left.contains(QFileInfo(MovieWriter::partialPath(QStringLiteral("live.mov"))).fileName()));
    EXPECT_TRUE(left.contains(QStringLiteral(".notes.txt.1.part")));

    // The live writer finishes and leaves its movie and no note behind.
    ASSERT_TRUE(live->finish(&error)) << error.toStdString();
    EXPECT_EQ(MovieWriter::removeLeftovers(), 0);
    EXPECT_FALSE(QFile::exists(record));
    MovieWriter::setPartialsRecord(QString());
}

// A killed program holds on to its number until its parent collects it, and a parent may
// take its time: a start made meanwhile, a moment after the kill, still removes what the
// killed writer left.
TEST(MovieWriterLeftovers, AKilledWriterNotYetCollectedLeavesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    const QString record = dir.filePath(QStringLiteral("record"));
    MovieWriter::setPartialsRecord(record);

    // Started without QProcess, which would collect the child at once.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray filter = "--gtest_filter=MovieWriterLeftovers.ChildIsKilledWhileWriting";
    const QByteArray folder = "TOLVANE_KILLED_WRITER=" + QFile::encodeName(dir.path());
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(const_cast<char*>(folder.constData()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(filter.constData()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.constData(), nullptr, nullptr, argv, env.data()), 0);

    // Dead, but not collected: a zombie that still answers to its number.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(info.si_code, CLD_KILLED);
    EXPECT_EQ(::kill(child, 0), 0);
    const QString killed = QStringLiteral(".killed.mov.%1.part").arg(child);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out/")) + killed));

    EXPECT_EQ(MovieWriter::removeLeftovers(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out/")) + killed));
    EXPECT_FALSE(QFile::exists(record));

    ::waitpid(child, nullptr, 0);
    MovieWriter::setPartialsRecord(QString());
}
#endif

} // namespace
