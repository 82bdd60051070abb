// Intact H.264 and HEVC clips of every encoder set-up the damage tests and the damage corpus
// make, in length-prefixed units (Matroska, MP4) and with start codes (a transport stream):
// none of their packets is taken for malformed (see movieindex::malformedSlices), so none of
// their frames is told damaged as the file opens. An intact clip blamed would be a wrong
// status told of every measurement made on it.
#include "damaged_reading.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Encoding {
    const char* name;
    const char* encoder;
    std::vector<std::string> options;
    const char* container;   // where the encoder writes; copied into a transport stream too
};

void PrintTo(const Encoding& s, std::ostream* os)
{
    *os << s.name;
}

class IntactClips : public ::testing::TestWithParam<Encoding> {
protected:
    QTemporaryDir dir;
};

TEST_P(IntactClips, NoFrameIsToldDamagedAsTheFileOpens)
{
    const Encoding& s = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const QString made = dir.filePath(QStringLiteral("clip") + QLatin1String(s.container));
    if (!makeTestClip(made, QStringLiteral("160x120"), 4, s.encoder, s.options))
        GTEST_SKIP() << "no " << s.encoder << " encoder";
    const QString ts = dir.filePath(QStringLiteral("copy.ts"));
    ASSERT_TRUE(copyWithNoise(made, ts, QStringLiteral("drop=0")));
    for (const QString& path : {made, ts}) {
        QString error;
        auto movie = MovieReader::open(path, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_GE(movie->frameCount(), 100) << path.toStdString();
        EXPECT_TRUE(movie->damagedFrames().empty()) << path.toStdString();
        EXPECT_TRUE(movie->missingFrames().empty()) << path.toStdString();
    }
}

const std::vector<std::string> kHevc{"-x265-params", "keyint=25:log-level=error"};

INSTANTIATE_TEST_SUITE_P(
    Encoders, IntactClips,
    ::testing::Values(
        Encoding{"x264_keyframes", "libx264", {"-g", "25"}, ".mp4"},
        Encoding{"x264_cavlc", "libx264", {"-x264-params", "cabac=0:keyint=10:bframes=2"}, ".mkv"},
        Encoding{"x264_slices", "libx264", {"-g", "25", "-slices", "8"}, ".mkv"},
        Encoding{"x264_pyramid", "libx264", {"-bf", "3", "-x264-params", "b-pyramid=2:keyint=25"}, ".mkv"},
        Encoding{"x264_mbaff", "libx264", {"-flags", "+ildct+ilme", "-g", "25"}, ".mkv"},
        Encoding{"x264_phone", "libx264", {"-r", "30000/1001", "-bf", "0", "-video_track_timescale", "1000"}, ".mp4"},
        Encoding{"x264_open_gop", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3:scenecut=0"}, ".mkv"},
        Encoding{"x264_refresh", "libx264", {"-x264-params", "intra-refresh=1:keyint=30:bframes=0"}, ".mp4"},
        Encoding{"x264_refresh_sliced", "libx264",
              {"-x264-params", "intra-refresh=1:keyint=10:bframes=2:ref=2:b-pyramid=none", "-slices", "4"}, ".mp4"},
        Encoding{"x264_refresh_pyramid", "libx264",
              {"-x264-params", "intra-refresh=1:keyint=25:bframes=3:ref=4:b-pyramid=normal:weightp=0"}, ".mkv"},
        Encoding{"x264_refresh_weighted", "libx264",
              {"-x264-params", "intra-refresh=1:keyint=25:bframes=1:ref=4:weightp=2", "-slices", "4"}, ".mp4"},
        Encoding{"x264_refresh_short", "libx264", {"-x264-params", "intra-refresh=1:keyint=8:bframes=1:ref=1"}, ".mkv"},
        Encoding{"x265", "libx265", kHevc, ".mp4"},
        Encoding{"x265_bframes", "libx265", {"-x265-params", "keyint=25:bframes=3:log-level=error"}, ".mkv"},
        Encoding{"x265_slices", "libx265", {"-x265-params", "slices=4:keyint=25:log-level=error"}, ".mkv"},
        Encoding{"x265_small_ctu_slices", "libx265",
              {"-x265-params", "slices=4:ctu=16:keyint=25:log-level=error:pools=1:frame-threads=1"}, ".mp4"},
        Encoding{"x265_open_gop", "libx265",
              {"-x265-params", "keyint=30:scenecut=0:open-gop=1:bframes=3:log-level=error"}, ".mkv"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
