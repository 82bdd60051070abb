// Stepping back through a clip gives each frame the same picture and the same status
// (missing, damaged) as stepping forward: on clips damaged by FFmpeg's command as on an
// intact one, with the window of frames kept for the steps back holding whole groups, and
// with a cache so small that each group takes several windows; in a reader that played the
// clip forward first, as a user's has, and in one that steps back straight after opening.
#include "damaged_reading.h"
#include "platform/movie.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Clip {
    const char* name;
    std::vector<std::string> encoder;   // FFmpeg's encoder and its options
    const char* damage;                 // the noise filter's options; nullptr: intact
};

void PrintTo(const Clip& c, std::ostream* os)
{
    *os << c.name;
}

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                                  QStringLiteral("-v"), QStringLiteral("error")}
                                          + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray digest(const QImage& img)
{
    if (img.isNull())
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Md5);
    for (int y = 0; y < img.height(); ++y)
        h.addData(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4));
    return h.result();
}

// Every frame stepped back through by picture(), from the last to the first, in a reader
// whose cache holds `cacheFrames` decoded frames of the clip's size (0: its own limit),
// after playing the clip forward when `warm`.
Reading readBackward(const QString& path, int cacheFrames, bool warm)
{
    QString error;
    auto movie = MovieReader::open(path, &error);
    Reading r;
    EXPECT_TRUE(movie) << error.toStdString();
    if (!movie)
        return r;
    if (cacheFrames > 0)
        movie->setCacheLimit(int64_t(cacheFrames) * movie->width() * movie->height() * 3 / 2 * 8 / 7);
    r.count = movie->frameCount();
    r.pictures.resize(r.count);
    const double rate = movie->frameRate();
    if (warm) {
        for (int k = 0; k < r.count; ++k) {
            movie->setPosition(k / rate);
            movie->picture();
        }
    }
    for (int k = r.count - 1; k >= 0; --k) {
        movie->setPosition(k / rate);
        r.pictures[k] = digest(movie->picture());
    }
    for (int k = 0; k < r.count; ++k) {
        if (movie->isMissing(k))
            r.missing.insert(k);
        if (movie->isDamaged(k))
            r.damaged.insert(k);
    }
    return r;
}

struct Way {
    const char* what;
    int cacheFrames;
    bool warm;
};

// Makes the clip, reads it forward, then each way back, and holds each reading against the
// forward one.
void compareWays(const Clip& c, const QTemporaryDir& dir, const std::vector<Way>& ways)
{
    const QString clean = dir.filePath(QStringLiteral("clean_") + QLatin1String(c.name));
    const QString path = c.damage ? dir.filePath(QLatin1String(c.name)) : clean;
    QStringList make{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=160x120:rate=25:duration=8"), QStringLiteral("-pix_fmt"),
                     QStringLiteral("yuv420p")};
    for (const std::string& o : c.encoder)
        make << QString::fromStdString(o);
    if (!ffmpeg(make << clean))
        GTEST_SKIP() << "no encoder for " << c.name;
    if (c.damage) {
        ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), clean, QStringLiteral("-c"), QStringLiteral("copy"),
                            QStringLiteral("-bsf:v"), QStringLiteral("noise=") + QLatin1String(c.damage), path}));
    }

    const Reading forward = readWith(path, 0, 0);
    ASSERT_GT(forward.count, 150);
    if (c.damage) {
        EXPECT_FALSE(forward.damaged.empty() && forward.missing.empty()) << "the damage went unnoticed";
    }
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        const Reading back = readBackward(path, w.cacheFrames, w.warm);
        ASSERT_EQ(back.count, forward.count);
        EXPECT_EQ(back.missing, forward.missing);
        EXPECT_EQ(back.damaged, forward.damaged);
        std::vector<int> differ;
        for (int k = 0; k < forward.count; ++k)
            if (back.pictures[k] != forward.pictures[k])
                differ.push_back(k);
        EXPECT_TRUE(differ.empty()) << differ.size() << " pictures differ, the first of frame " << differ.front();
    }
}

class StepBack : public ::testing::TestWithParam<Clip> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "no ffmpeg command";
    }
    QTemporaryDir dir;
};

// In a window of 20 frames each group takes two or more windows, and where they fall
// depends on how far ahead the reader got: a window may end a few frames past an open
// group's key frame, as far as it decodes from there.
TEST_P(StepBack, StepsBackGiveTheFramesAndStatusesOfStepsForward)
{
    compareWays(GetParam(), dir,
                {Way{"cold, whole groups in a window", 0, false}, Way{"played forward first", 0, true},
                 Way{"a window of 45 frames, warm", 45, true}, Way{"a window of 20 frames", 20, false}});
}

INSTANTIATE_TEST_SUITE_P(
    Clips, StepBack,
    ::testing::Values(
        Clip{"h264_intact.mp4", {"-c:v", "libx264", "-g", "60", "-bf", "3"}, nullptr},
        Clip{"h264_open_noise.mp4", {"-c:v", "libx264", "-x264-params", "open-gop=1:keyint=30:bframes=3"},
             "amount=30*between(n\\,40\\,42)"},
        Clip{"h264_lost_key.mp4", {"-c:v", "libx264", "-g", "25", "-bf", "2", "-sc_threshold", "0"},
             "drop=eq(n\\,75)"},
        Clip{"mpeg2_noise.mpg", {"-c:v", "mpeg2video", "-g", "15", "-bf", "2", "-q:v", "4"},
             "amount=300*eq(n\\,40)"},
        // Intra refresh every ten frames: the recovery points at frames 80 and 160 have frame
        // number 0, where a decoder begun there loses the picture, and stepping back from
        // the next group gave frames 90-97 and 170-177 as ok with the wrong pictures.
        Clip{"h264_refresh_intact.mp4",
             {"-c:v", "libx264", "-x264-params", "intra-refresh=1:keyint=10:bframes=0:ref=1"}, nullptr}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
