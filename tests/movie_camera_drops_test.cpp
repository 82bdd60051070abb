// A camera's dropped frames in MPEG-1/2, MPEG-4 part 2 and VP9: frames left out before
// encoding, their times kept, as a camera that missed them writes its file. The encoder
// never saw them, so the pictures after them are predicted from pictures that are there:
// each is a hole at its own place and every frame after it is told ok, with FFmpeg's
// picture of it, at any thread count. Packets lost from the file leave the same steps in
// the timestamps; there the frames predicted from a lost reference are told damaged (see
// movie_truth_mpeg2_test.cpp, movie_truth_mpeg4_test.cpp and movie_truth_vp9_test.cpp).
// The encoder counts the pictures it encodes between key pictures, so a group with a
// dropped frame holds as many as the others, however many groups there are to go by
// (a short key interval puts each drop right before a key picture).
#include "damage_truth_judge.h"

#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Dropped {
    const char* name;   // the container by its extension
    const char* encoder;
    std::vector<std::string> options;
};

void PrintTo(const Dropped& d, std::ostream* os)
{
    *os << d.name;
}

class CameraDrops : public ::testing::TestWithParam<Dropped> {
protected:
    QTemporaryDir dir;
};

TEST_P(CameraDrops, AreHolesAndTheFramesAfterThemAreOk)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const Dropped& c = GetParam();
    const QString path = dir.filePath(QLatin1String(c.name));
    // Frame 40 and frames 61 to 63 never reach the encoder; the others keep their times.
    QStringList make{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x120:rate=25:duration=4"),
                     QStringLiteral("-vf"), QStringLiteral("select='not(eq(n\\,40)+between(n\\,61\\,63))'"),
                     QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-pix_fmt"),
                     QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QLatin1String(c.encoder)};
    for (const std::string& o : c.options)
        make << QString::fromStdString(o);
    if (!runFfmpeg(make << path))
        GTEST_SKIP() << "no " << c.encoder << " encoder";

    // FFmpeg's pictures by their places on the grid of the smallest step between them.
    const FfmpegTruth truth = ffmpegTruth(path);
    ASSERT_GT(truth.pictures.size(), 90u);
    int64_t step = 0;
    for (auto a = truth.pictures.begin(), b = std::next(a); b != truth.pictures.end(); ++a, ++b)
        step = step == 0 ? b->first - a->first : std::min(step, b->first - a->first);
    ASSERT_GT(step, 0);
    std::map<int, QByteArray> ffmpegAt;
    for (const auto& [ts, md5] : truth.pictures)
        ffmpegAt[static_cast<int>((ts - truth.pictures.begin()->first) / step)] = md5;

    for (int threads : {1, 6}) {
        SCOPED_TRACE(threads);
        const Reading r = readWith(path, threads);
        ASSERT_EQ(r.count, 100);
        EXPECT_EQ(r.missing, (std::set<int>{40, 61, 62, 63}));
        EXPECT_TRUE(r.damaged.empty()) << "frame " << *r.damaged.begin() << " is told damaged";
        for (const auto& [k, md5] : ffmpegAt)
            if (k < r.count && !r.missing.count(k)) {
                EXPECT_EQ(r.pictures[k], md5) << "frame " << k;
            }
    }
}

const std::vector<std::string> kMpeg2{"-g", "25", "-bf", "2", "-q:v", "4"};
const std::vector<std::string> kVp9{"-deadline", "realtime", "-cpu-used", "8"};

std::vector<std::string> withKeysEvery(const char* frames, std::vector<std::string> options)
{
    options.insert(options.begin(), {"-g", frames});
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CameraDrops,
    ::testing::Values(Dropped{"mpeg2.mpg", "mpeg2video", kMpeg2}, Dropped{"mpeg2.ts", "mpeg2video", kMpeg2},
                      Dropped{"mpeg4.avi", "mpeg4", {"-g", "25", "-q:v", "4"}},
                      Dropped{"vp9.webm", "libvpx-vp9", withKeysEvery("25", kVp9)},
                      Dropped{"vp9_keys_every_10.webm", "libvpx-vp9", withKeysEvery("10", kVp9)},
                      Dropped{"mpeg4_keys_every_10.avi", "mpeg4", {"-g", "10", "-q:v", "4"}},
                      Dropped{"mpeg2_keys_every_12.ts", "mpeg2video", {"-g", "12", "-bf", "2", "-q:v", "4"}}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
