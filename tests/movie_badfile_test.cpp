// Files that are not videos, or damaged ones, give a message or a safe result: never a
// crash, never another frame in the place of one that cannot be decoded.
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 60;

QImage numbered(int i)
{
    return TestClips::indexPattern(i, kWidth, kHeight);
}

using TestClips::readAll;
using TestClips::writeAll;

class BadFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    QString clip(const QString& name, MovieCodec codec, const MovieWriter::Options& options = {})
    {
        QString error;
        const QString p = path(name);
        EXPECT_TRUE(TestClips::makeClip(p, codec, 25.0, kFrames, numbered, &error, options))
            << error.toStdString();
        return p;
    }

    // Opening fails with a message that names the file; the message.
    QString expectRefused(const QString& p)
    {
        QString error;
        auto movie = MovieReader::open(p, &error);
        EXPECT_FALSE(movie) << p.toStdString();
        EXPECT_FALSE(error.isEmpty()) << p.toStdString();
        if (!p.isEmpty()) {
            EXPECT_TRUE(error.contains(QFileInfo(p).fileName())) << error.toStdString();
        }
        return error;
    }

    // The clip opened, all its frames counted; null, the test failed, where it is refused.
    static std::unique_ptr<MovieReader> openWhole(const QString& p)
    {
        QString error;
        auto movie = MovieReader::open(p, &error);
        EXPECT_TRUE(movie) << error.toStdString();
        if (movie) {
            EXPECT_EQ(movie->frameCount(), kFrames);
        }
        return movie;
    }

    QTemporaryDir dir;
};

// Where each frame of a Motion JPEG clip's bytes begins: at its start-of-image marker.
QList<int> jpegFrameStarts(const QByteArray& data)
{
    const QByteArray soi("\xFF\xD8\xFF", 3);
    QList<int> starts;
    for (int at = data.indexOf(soi); at >= 0; at = data.indexOf(soi, at + 1))
        starts << at;
    return starts;
}

// Frame k's data overwritten with noise, keeping every size (and the 16 bytes before the
// next frame), so the file's structure stays.
void scrambleFrame(QByteArray& data, const QList<int>& starts, int k)
{
    for (int i = starts[k]; i < starts[k + 1] - 16; ++i)
        data[i] = static_cast<char>((i * 37) & 0xFF);
}

TEST_F(BadFiles, NonVideosAreRefusedWithAMessage)
{
    ASSERT_TRUE(writeAll(path(QStringLiteral("notes.mov")), "These are my notes, not a movie.\n"));
    ASSERT_TRUE(writeAll(path(QStringLiteral("empty.avi")), QByteArray()));
    ASSERT_TRUE(writeAll(path(QStringLiteral("noise.mp4")), QByteArray(5000, '\x5a')));
    // Subtitles are something FFmpeg opens, but they hold no video.
    ASSERT_TRUE(writeAll(path(QStringLiteral("subtitles.mkv")),
                         "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n"));
    // Named as videos, they are not damaged ones.
    for (const char* name : {"notes.mov", "empty.avi", "noise.mp4", "subtitles.mkv", "missing.mov"}) {
        const QString error = expectRefused(path(QString::fromLatin1(name)));
        EXPECT_FALSE(error.contains(QStringLiteral("damaged"))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(MovieReader::open(QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(MovieReader::open(dir.path(), &error));   // a folder
}

// The index of an MP4 says where its frames are: a file whose index cannot be reached is
// refused, and called a damaged MP4, not something other than a video.
TEST_F(BadFiles, Mp4WhoseIndexCannotBeReachedIsRefusedAsDamaged)
{
    struct Case {
        const char* name;
        void (*damage)(QByteArray& data);
    };
    const Case cases[] = {
        // Written last: cut off with the end of the file.
        {"noindex.mp4", [](QByteArray& data) { data.truncate(data.lastIndexOf("moov") - 4); }},
        // Behind a media box whose size leads past the end of the file, as FFmpeg 5's own
        // muxer wrote an AV1 clip whose noised packet it could not parse (FFmpeg's command
        // opens neither).
        {"overrun.mp4",
         [](QByteArray& data) {
             const qsizetype mdat = data.indexOf("mdat");
             for (int i = 0; i < 4; ++i)
                 data[mdat - 4 + i] = static_cast<char>(i < 3 ? 0xFF : 0x00);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = clip(QString::fromLatin1(c.name), MovieCodec::H264);
        QByteArray data = readAll(p);
        ASSERT_GT(data.indexOf("mdat"), 4);
        ASSERT_GT(data.lastIndexOf("moov"), data.indexOf("mdat"));
        c.damage(data);
        ASSERT_TRUE(writeAll(p, data));
        const QString error = expectRefused(p);
        EXPECT_TRUE(error.contains(QStringLiteral("damaged"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("QuickTime"))) << error.toStdString();
    }
}

TEST_F(BadFiles, TruncatedFilesGiveTheFramesThatAreThere)
{
    struct Case {
        const char* name;
        MovieCodec codec;
    };
    for (const Case& c : {Case{"cut.avi", MovieCodec::MotionJpeg}, Case{"cut.mkv", MovieCodec::H264},
                          Case{"cut.mov", MovieCodec::Mpeg4}}) {
        const QString p = clip(QString::fromLatin1(c.name), c.codec);
        QByteArray data = readAll(p);
        data.truncate(data.size() / 2);
        ASSERT_TRUE(writeAll(p, data));
        QString error;
        auto movie = MovieReader::open(p, &error);
        if (!movie) {
            // A container whose index is lost with its end may be refused: with a message.
            EXPECT_FALSE(error.isEmpty()) << c.name;
            continue;
        }
        // Only what can be read gives pictures, never the header's claim of 60 frames;
        // frames its header places past the cut (Matroska's duration) are missing there.
        EXPECT_GT(movie->frameCount(), 0) << c.name;
        EXPECT_LE(movie->frameCount(), kFrames) << c.name;
        // Each frame is itself or missing, in any order; the last one read may be cut.
        int lastRead = -1;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < movie->frameCount(); ++i) {
                const int k = pass == 0 ? i : movie->frameCount() - 1 - i;
                const QImage img = movie->frame(k);
                if (!img.isNull()) {
                    EXPECT_EQ(TestClips::readIndexPattern(img), k) << c.name;
                    lastRead = std::max(lastRead, k);
                }
            }
        EXPECT_LT(lastRead, kFrames - 1) << c.name;
        for (int k = lastRead + 1; k < movie->frameCount(); ++k)
            EXPECT_TRUE(movie->isMissing(k)) << c.name << " " << k;
        EXPECT_FALSE(movie->frame(0).isNull()) << c.name;
        EXPECT_FALSE(movie->frame(lastRead - 1).isNull()) << c.name;
    }
}

TEST_F(BadFiles, DamagedFramesAreMissingAndTheOthersKeepTheirIndex)
{
    // Motion JPEG: every frame a picture of its own. Overwrite the data of frames 20 and
    // 41 in the middle of the file, keeping every size, so the file's structure stays.
    const QString p = clip(QStringLiteral("damaged.avi"), MovieCodec::MotionJpeg);
    QByteArray data = readAll(p);
    const QList<int> starts = jpegFrameStarts(data);
    ASSERT_EQ(starts.size(), kFrames);
    for (int k : {20, 41})
        scrambleFrame(data, starts, k);
    ASSERT_TRUE(writeAll(p, data));

    const auto movie = openWhole(p);
    ASSERT_TRUE(movie);
    std::vector<int> order;
    for (int k = 0; k < kFrames; ++k)
        order.push_back(k);
    for (int k = kFrames - 1; k >= 0; --k)
        order.push_back(k);
    for (int k : {41, 20, 21, 40, 19, 42, 20})
        order.push_back(k);
    for (int k : order) {
        movie->setPosition(k * (1.0 / 25));
        const QImage img = movie->picture();
        if (k == 20 || k == 41) {
            EXPECT_TRUE(img.isNull()) << "frame " << k << " is damaged; got " << TestClips::readIndexPattern(img);
            EXPECT_TRUE(movie->isMissing(k));
        } else {
            EXPECT_EQ(TestClips::readIndexPattern(img), k);
        }
    }
}

// A file is refused only when none of its frames decodes: where only a frame late in the
// file is left (every frame before it damaged beyond decoding, as noise all through a
// DNxHR clip left one of a hundred), it opens, that frame shows, and the others are
// missing.
TEST_F(BadFiles, AFileWithOneFrameLeftLateOpensOnIt)
{
    const QString p = clip(QStringLiteral("one_left.avi"), MovieCodec::MotionJpeg);
    QByteArray data = readAll(p);
    const QList<int> starts = jpegFrameStarts(data);
    ASSERT_EQ(starts.size(), kFrames);
    constexpr int kLeft = 47;
    for (int k = 0; k + 1 < kFrames; ++k)
        if (k != kLeft)
            scrambleFrame(data, starts, k);
    ASSERT_TRUE(writeAll(p, data));

    const auto movie = openWhole(p);
    ASSERT_TRUE(movie);
    EXPECT_EQ(TestClips::readIndexPattern(movie->frame(kLeft)), kLeft);
    for (int k : {0, 1, 30, kLeft - 1, kLeft + 1}) {
        EXPECT_TRUE(movie->frame(k).isNull()) << "frame " << k;
        EXPECT_TRUE(movie->isMissing(k)) << "frame " << k;
    }
    EXPECT_FALSE(movie->isMissing(kLeft));
}

TEST_F(BadFiles, DamagedPacketsInALongGopNeverShiftIndices)
{
    // H.264 with B-frames in Matroska: a run of damaged bytes in the middle, where the
    // demuxer loses a stretch of frames. The cluster that holds the damage fails its
    // checksum and its frames are damaged; every frame served as intact is exactly
    // itself, and the lost ones are missing in their places.
    MovieWriter::Options options;
    options.gopSize = 12;
    options.maxBFrames = 3;
    const QString p = clip(QStringLiteral("damaged.mkv"), MovieCodec::H264, options);
    QByteArray data = readAll(p);
    const int from = data.size() / 2;
    for (int i = from; i < from + 300 && i < data.size(); ++i)
        data[i] = static_cast<char>(~data[i]);
    ASSERT_TRUE(writeAll(p, data));
    const auto movie = openWhole(p);
    ASSERT_TRUE(movie);
    int served = 0;
    for (int k = movie->frameCount() - 1; k >= 0; --k) {
        const QImage img = movie->frame(k);
        EXPECT_EQ(img.isNull(), movie->isMissing(k)) << k;
        if (img.isNull())
            continue;
        ++served;
        if (!movie->isDamaged(k)) {
            EXPECT_EQ(TestClips::readIndexPattern(img), k);
        }
    }
    // The frames after the damaged cluster are all there.
    EXPECT_GT(served, 0);
    EXPECT_FALSE(movie->damagedFrames().empty());
    EXPECT_FALSE(movie->isMissing(kFrames - 1));
}

TEST_F(BadFiles, PlaylistsAreRefusedWithoutOpeningWhatTheyName)
{
    // A concat list that names itself would be opened again and again; an HLS list
    // names local files of its own choosing. Neither is a video the user chose.
    clip(QStringLiteral("real.avi"), MovieCodec::MotionJpeg);
    struct Case {
        const char* name;
        const char* text;
    };
    for (const Case& c :
         {Case{"loop.mp4", "ffconcat version 1.0\nfile loop.mp4\nfile loop.mp4\n"},
          Case{"list.mp4", "ffconcat version 1.0\nfile real.avi\n"},
          Case{"live.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:2.4,\nreal.avi\n#EXT-X-ENDLIST\n"},
          Case{"live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:2.4,\nreal.avi\n#EXT-X-ENDLIST\n"}}) {
        const QString p = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeAll(p, c.text));
        SCOPED_TRACE(c.name);
        expectRefused(p);
    }
}

#ifdef Q_OS_UNIX
TEST_F(BadFiles, WhatIsNotARegularFileIsCalledSo)
{
    const QString folder = path(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = path(QStringLiteral("pipe.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString loopA = path(QStringLiteral("a.avi"));
    const QString loopB = path(QStringLiteral("b.avi"));
    ASSERT_TRUE(QFile::link(loopB, loopA));
    ASSERT_TRUE(QFile::link(loopA, loopB));
    const QString dangling = path(QStringLiteral("gone.mkv"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("never.mkv")), dangling));
    struct Case {
        QString path;
        const char* kind;
    };
    for (const Case& c : {Case{folder, "folder"}, Case{fifo, "named pipe"}, Case{loopA, "link"},
                          Case{dangling, "link"}, Case{QStringLiteral("/dev/null"), "device"}}) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        EXPECT_FALSE(MovieReader::open(c.path, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("is not a regular file"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.kind))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(MovieReader::open(path(QStringLiteral("absent.mp4")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("could not be found"))) << error.toStdString();
}
#endif

// Frames of pixels that are not square are resampled whole when shown: beyond DCI 4K (a
// damaged MPEG-2 header gives 4095 x 4095 at 4:3) the file is refused with its size named,
// before anything is read; square pixels of that size and stretched ones up to it open.
TEST_F(BadFiles, FramesTooLargeToStretchAreRefusedWithTheirSize)
{
    struct Case {
        int width, height, aspectNum, aspectDen;
        bool opens;
    };
    const Case cases[] = {
        {4100, 2160, 4, 3, false}, {2162, 4096, 1, 2, false}, {4096, 2160, 4, 3, true}, {4100, 2200, 1, 1, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " pixels "
                                 + std::to_string(c.aspectNum) + ":" + std::to_string(c.aspectDen);
        const QString p = path(QStringLiteral("large-%1x%2-%3.nut").arg(c.width).arg(c.height).arg(c.aspectNum));
        QString error;
        ASSERT_TRUE(AvReference::makeRawClip(p, "gray", 25.0, 1,
                                             [&](int) {
                                                 QImage img(c.width, c.height, QImage::Format_RGB32);
                                                 img.fill(Qt::gray);
                                                 return img;
                                             },
                                             c.aspectNum, c.aspectDen, &error))
            << what << ": " << error.toStdString();
        auto movie = MovieReader::open(p, &error);
        EXPECT_EQ(bool(movie), c.opens) << what;
        if (c.opens) {
            EXPECT_EQ(movie ? movie->frameCount() : 0, 1) << what;
            continue;
        }
        const QString size = QStringLiteral("%1 x %2 pixels").arg(c.width).arg(c.height);
        const QString shown = QStringLiteral("shown %1 x %2")
                                  .arg(std::lround(c.width * double(c.aspectNum) / c.aspectDen))
                                  .arg(c.height);
        EXPECT_TRUE(error.contains(size) && error.contains(shown) && error.contains(QFileInfo(p).fileName()))
            << what << ": " << error.toStdString();
    }
}

TEST_F(BadFiles, UnicodeAndOddFileNamesWork)
{
    for (const QString& name : {QStringLiteral(u"Bewegung \u00fcber Stra\u00dfe \u6620\u50cf.avi"),
                                QStringLiteral("take:2 (copy) #1.mkv"), QStringLiteral("-dash.mov")}) {
        const QString p = clip(name, MovieCodec::MotionJpeg);
        QString error;
        auto movie = MovieReader::open(p, &error);
        ASSERT_TRUE(movie) << name.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(movie->frameCount(), kFrames);
        EXPECT_EQ(TestClips::readIndexPattern(movie->frame(kFrames - 1)), kFrames - 1);
    }
}

} // namespace
