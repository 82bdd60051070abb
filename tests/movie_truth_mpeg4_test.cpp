// Damaged MPEG-4 part 2 in AVI, as older cameras write it, held to FFmpeg's own decode of
// it (see damage_truth.h): AVI keeps no presentation times, so a lost packet must leave a
// hole at its own place, reordered pictures too, and the frames predicted from a lost
// reference are damaged; noise on one packet, a reference among B-pictures too; a
// B-picture whose kind the noise damaged.
#include "damage_truth.h"

#include <map>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kMpeg4{"-g", "25", "-q:v", "4"};
const std::vector<std::string> kBFrames{"-bf", "2", "-g", "25", "-q:v", "4"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"mpeg4_lost.avi", "mpeg4", kMpeg4, "drop=eq(n\\,40)", "160x120", true},
                      TruthClip{"mpeg4_bframes_lost.avi", "mpeg4", kBFrames, "drop=eq(n\\,40)", "160x120", true},
                      // A P-picture lost with the B-pictures decoded after it (chunks 61 to
                      // 63): the pictures after it are predicted from the P-picture before
                      // without a word. The rounding of the P-pictures, which FFmpeg's
                      // encoder turns at each, tells it from a camera's dropped frames.
                      TruthClip{"mpeg4_bframes_lost_three.avi", "mpeg4", kBFrames, "drop=between(n\\,61\\,63)",
                                "160x120", true},
                      TruthClip{"mpeg4_noise.avi", "mpeg4", kMpeg4, "amount=30*eq(n\\,40)"},
                      // The reference picture of chunk 40 fails to decode: the decoder holds
                      // the one before it on past the B-pictures after it.
                      TruthClip{"mpeg4_bframes_noise.avi", "mpeg4", kBFrames, "amount=30*eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

// Noise on every tenth chunk: the header of B-picture 60 reads as a sprite picture, which
// the stream's layer header says it holds none of. The decoder takes it for a reference
// and gives the reference before it out in its stead; placed by that kind, frame 59 showed
// frame 60's picture, told ok. No frame told ok shows another frame's intact picture.
TEST(DamagedPictureKind, ShiftsNoFrame)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const TruthClip c{"mpeg4_bframes_tenth.avi", "mpeg4", kBFrames, "amount=100*not(mod(n\\,10))"};
    const IntactClip* made = intactClip(c);
    if (!made)
        GTEST_SKIP() << "no mpeg4 encoder";
    ASSERT_TRUE(made->remuxOk);
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QLatin1String(c.name));
    ASSERT_TRUE(damageClip(made->remuxed, damaged, c.damage));
    std::map<QByteArray, int> placeOf;
    int place = 0;
    for (const auto& [ts, md5] : made->truth.pictures)
        placeOf.emplace(md5, place++);
    for (int threads : {1, 6}) {
        SCOPED_TRACE(threads);
        const Reading r = readWith(damaged, threads);
        ASSERT_EQ(r.count, 100);
        for (int k = 0; k < r.count; ++k) {
            const auto other = placeOf.find(r.pictures[k]);
            if (!r.damaged.count(k) && !r.missing.count(k) && other != placeOf.end()) {
                EXPECT_EQ(other->second, k) << "frame " << k << ", told ok, shows frame " << other->second;
            }
        }
    }
}

} // namespace
