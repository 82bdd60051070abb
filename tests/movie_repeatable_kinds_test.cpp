// Kinds of video whose decoders thread in their own way, or whose damage shows otherwise,
// read the same at any thread count and from run to run: AV1 (libdav1d keeps threads of
// its own, which FFmpeg knows neither as frame nor as slice threads), VP9 (whose references
// the packets do not tell) and HEVC in slices.
#include "repeatable_damage.h"

#include <QImage>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Kinds, Repeatable,
    ::testing::Values(
        DamagedClip{"av1_noise.mkv", "libaom-av1",
                    {"-usage", "realtime", "-cpu-used", "8", "-g", "25", "-threads", "1"},
                    "amount=300*between(n\\,40\\,60)"},
        DamagedClip{"av1_lost.mkv", "libaom-av1",
                    {"-usage", "realtime", "-cpu-used", "8", "-g", "25", "-threads", "1"},
                    "drop=eq(n\\,75)"},
        // SVT-AV1 with noise on every tenth packet, the first key packet among them: libdav1d
        // on one thread made nothing of any packet after it, on six threads it decoded the
        // next group, and the groups after were told missing at one thread.
        DamagedClip{"av1_svt_tenth.mp4", "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"},
                    "amount=100*not(mod(n\\,10))", 4},
        // Noise on the second key packet: the pictures lost on the way to a frame in the
        // middle of its group left those predicted from them told ok, and on six threads
        // given out before the group was known damaged, with other pictures.
        DamagedClip{"av1_svt_second_key.mp4", "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"},
                    "amount=1000*eq(n\\,25)", 4},
        // VP9 with noise on every tenth packet: the decoder makes nothing of frame 30 and
        // says nothing, and the frames up to the next key frame are predicted from its loss.
        // A reading that came to frame 45 by a seek to its group passed frame 30 on the way
        // unawaited and gave frames 45 to 49 as ok, on six threads with pictures the group's
        // own decode does not make.
        DamagedClip{"vp9_tenth.webm", "libvpx-vp9", {"-g", "25", "-deadline", "realtime", "-cpu-used", "8"},
                    "amount=100*not(mod(n\\,10))", 4, true},
        // HEVC of four slices a picture, whose damaged groups FFmpeg's frame threads would
        // conceal otherwise than one thread (and where x265 wrote the slices without its
        // thread pool, unreadable already intact, differently from run to run).
        DamagedClip{"hevc_slices_noise.mkv", "libx265", {"-x265-params", "slices=4:keyint=25:log-level=error"},
                    "amount=30*between(n\\,41\\,43)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace

namespace {

// A frame's state asked as soon as its picture is read, as a run's live state and frameprobe
// ask it, while the read-ahead decodes on: an SVT-AV1 clip whose key packet of a group is
// lost to the noise has the group before decoded again, on into it. That decode of a group
// already settled forgot what the group's frames had been told until it told them again, so
// at six threads frames 88 and 89, or 139, read as ok in one run and damaged in the next.
TEST(ToldAsRead, AFrameIsToldAsTheReadingEndsTellingItAtAnyThreadCount)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mp4"));
    const QString damaged = dir.filePath(QStringLiteral("svt_tenth.mp4"));
    if (!makeTestClip(clean, QStringLiteral("320x240"), 8, "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"}))
        GTEST_SKIP() << "no libsvtav1 encoder";
    ASSERT_TRUE(copyWithNoise(clean, damaged, QStringLiteral("amount=30*not(mod(n\\,10))")));
    const Reading one = readWith(damaged, 1);
    ASSERT_EQ(one.count, 200);
    ASSERT_FALSE(one.damaged.empty());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(testing::Message() << "six threads, run " << run + 1);
        MovieReader::setDecoderThreads(6);
        QString error;
        auto movie = MovieReader::open(damaged, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        std::set<int> missing, damagedAsRead;
        for (int k = 0; k < movie->frameCount(); ++k) {
            // Kept as frameprobe keeps it, while the read-ahead goes on.
            const QImage picture = movie->frame(k);
            if (!picture.isNull())
                picture.save(dir.filePath(QStringLiteral("frame.png")), "PNG");
            if (movie->isMissing(k))
                missing.insert(k);
            else if (movie->isDamaged(k))
                damagedAsRead.insert(k);
        }
        std::vector<int> otherwise;
        std::set_symmetric_difference(damagedAsRead.begin(), damagedAsRead.end(), one.damaged.begin(),
                                      one.damaged.end(), std::back_inserter(otherwise));
        EXPECT_EQ(missing, one.missing);
        EXPECT_TRUE(otherwise.empty()) << otherwise.size() << " frames told otherwise as read, the first "
                                       << otherwise.front();
    }
}

} // namespace
