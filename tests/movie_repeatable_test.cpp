// Damaged files read the same at any thread count and from run to run: clips made and
// damaged by FFmpeg's command (the noise filter, whose damage is the same on every run, and
// packets left out), each read whole with one, two and six decoder threads, and again with
// one and with six, landing in the middle as a window does, and by a reader opened from
// another one's opening. Every reading tells the same frames missing and damaged and gives the same
// picture for every frame.
#include "damaged_reading.h"
#include "platform/movie.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Clip {
    const char* name;      // file name: the container by its extension
    const char* encoder;   // FFmpeg's encoder and its options
    std::vector<std::string> options;
    const char* damage;    // the noise filter's options, over the packet number n
};

void PrintTo(const Clip& c, std::ostream* os)
{
    *os << c.name;
}

bool run(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                                  QStringLiteral("-v"), QStringLiteral("error")}
                                          + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Repeatable : public ::testing::TestWithParam<Clip> {
protected:
    QTemporaryDir dir;
};

TEST_P(Repeatable, DamagedFilesReadTheSameAtAnyThreadCountAndEveryRun)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const Clip& c = GetParam();
    const QString clean = dir.filePath(QStringLiteral("clean_") + QLatin1String(c.name));
    const QString damaged = dir.filePath(QLatin1String(c.name));
    QStringList make{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=160x120:rate=25:duration=8"), QStringLiteral("-pix_fmt"),
                     QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QLatin1String(c.encoder)};
    for (const std::string& o : c.options)
        make << QString::fromStdString(o);
    if (!run(make << clean))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    ASSERT_TRUE(run({QStringLiteral("-i"), clean, QStringLiteral("-c"), QStringLiteral("copy"),
                     QStringLiteral("-bsf:v"), QStringLiteral("noise=") + QLatin1String(c.damage), damaged}));

    const Reading one = readWith(damaged, 1, 0);
    ASSERT_GT(one.count, 150);
    EXPECT_FALSE(one.damaged.empty() && one.missing.empty()) << "the damage went unnoticed";
    struct Other {
        const char* what;
        int threads;
        int from;
    };
    for (const Other& o : {Other{"two threads", 2, 0}, Other{"six threads", 6, 0},
                           Other{"one thread from the middle", 1, one.count / 3},
                           Other{"six threads again, from the middle", 6, one.count / 3},
                           Other{"six threads from further on", 6, one.count / 3 + 17}}) {
        SCOPED_TRACE(o.what);
        const Reading r = readWith(damaged, o.threads, o.from);
        ASSERT_EQ(r.count, one.count);
        EXPECT_EQ(r.missing, one.missing);
        EXPECT_EQ(r.damaged, one.damaged);
        std::vector<int> differ;
        for (int k = 0; k < one.count; ++k)
            if (r.pictures[k] != one.pictures[k])
                differ.push_back(k);
        EXPECT_TRUE(differ.empty()) << differ.size() << " pictures differ, the first of frame " << differ.front()
                                    << (one.damaged.count(differ.front()) ? " (damaged)" : " (told ok)");
    }
    // A reader opened from another's opening, its index shared, reads as one opened alone.
    for (int threads : {1, 6}) {
        SCOPED_TRACE(testing::Message() << "opened from another's opening, " << threads << " threads");
        const Reading r = readAnotherWith(damaged, threads, one.count / 3);
        ASSERT_EQ(r.count, one.count);
        EXPECT_EQ(r.missing, one.missing);
        EXPECT_EQ(r.damaged, one.damaged);
        int differ = 0;
        for (int k = 0; k < one.count; ++k)
            differ += r.pictures[k] != one.pictures[k];
        EXPECT_EQ(differ, 0);
    }
}

// Open groups, a group's key packet lost, and the codecs whose frame threads conceal
// damage otherwise than one thread does.
INSTANTIATE_TEST_SUITE_P(
    Damage, Repeatable,
    ::testing::Values(
        Clip{"h264_open_noise.mp4", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"},
             "amount=30*between(n\\,40\\,42)"},
        Clip{"h264_open_noise.mov", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"},
             "amount=30*(between(n\\,40\\,42)+between(n\\,97\\,98))"},
        Clip{"h264_lost_key.mp4", "libx264", {"-g", "25", "-bf", "2", "-sc_threshold", "0"}, "drop=eq(n\\,75)"},
        Clip{"h264_lost_key.mov", "libx264", {"-g", "25", "-bf", "2", "-sc_threshold", "0"}, "drop=eq(n\\,75)"},
        Clip{"h264_open_lost_key.mov", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"},
             "drop=eq(n\\,60)"},
        Clip{"hevc_open_noise.mp4", "libx265", {"-x265-params", "keyint=30:open-gop=1:bframes=3:log-level=error"},
             "amount=30*between(n\\,40\\,42)"},
        // The damage in an open group's key packet, and in its leading pictures, which are
        // decoded on from the group before.
        Clip{"h264_open_key_noise.mkv", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3:scenecut=0"},
             "amount=20*eq(n\\,60)"},
        Clip{"h264_open_leading_noise.mp4", "libx264",
             {"-x264-params", "open-gop=1:keyint=30:bframes=3:scenecut=0"}, "amount=60*between(n\\,61\\,62)"},
        // Packets lost from the group a reading in the middle lands in.
        Clip{"hevc_open_lost.mkv", "libx265",
             {"-x265-params", "keyint=30:scenecut=0:open-gop=1:bframes=3:log-level=error"},
             "drop=between(n\\,70\\,77)"},
        Clip{"mpeg2_noise.mpg", "mpeg2video", {"-g", "15", "-bf", "2", "-q:v", "4"}, "amount=300*eq(n\\,40)"},
        Clip{"mpeg2_noise.mov", "mpeg2video", {"-g", "15", "-bf", "2", "-q:v", "4"},
             "amount=200*(eq(n\\,40)+eq(n\\,41))"}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '.')
                ch = '_';
        return n;
    });

} // namespace
