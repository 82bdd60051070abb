// Damaged HEVC whose pictures come in several slices, held to FFmpeg's own decode of it
// (see damage_truth.h): a damaged slice header can give a picture out before its turn.
// Noise on two packets and on all of them, transport packets lost, zeroed bytes, the file
// cut short; and on one picture whose damage lets the decoder drop the reference before it,
// read from every frame around it.
// And HEVC in one slice a picture with noise on one P-picture that its decoder reads as
// the slice's early end, without a word: the rest of the picture unwritten, and the
// B-pictures shown before it predicted from what its buffer held before.
// HEVC in wavefront rows: movie_truth_hevc_wavefront_test.
#include "damage_truth.h"

#include <set>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kSlices{"-x265-params", "slices=4:keyint=25:log-level=error"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"hevc_slices_noise.mkv", "libx265", kSlices, "amount=20*between(n\\,41\\,42)"},
                      TruthClip{"hevc_slices_noise_all.mkv", "libx265", kSlices, "amount=3000"},
                      // Noise on every packet: a damaged B-picture's header lets a later
                      // picture out first, and frame 45, intact, comes out after frame 46.
                      TruthClip{"hevc_slices_noise_all.ts", "libx265", kSlices, "amount=997"},
                      TruthClip{"hevc_slices_lost.ts", "libx265", kSlices, "ts loss"},
                      TruthClip{"hevc_slices_cut.mkv", "libx265", kSlices, "truncate"},
                      // Zeroed bytes join a leading picture of the third group with a later
                      // one's data: the decoder lets go of the intact P-picture before that
                      // group without giving it out, and the B-pictures predicted from it,
                      // given out before, stay ok.
                      TruthClip{"hevc_slices_zeroed.ts", "libx265", kSlices, "zeroed"},
                      // Noise on P43 only: the decoder lets go of P38 without giving it out,
                      // and the B-pictures given out before, predicted from it, stay ok.
                      TruthClip{"hevc_slices_held_reference.ts", "libx265", kSlices, "amount=30*eq(n\\,40)"},
                      // Noise on B12 only, a picture nothing refers to: the decoder lets go of
                      // B11 without giving it out, and B10, given out before, stays ok.
                      TruthClip{"hevc_slices_held_for_b.ts", "libx265", kSlices, "amount=11*eq(n\\,13)"},
                      TruthClip{"hevc_silent_end.mp4", "libx265", {"-x265-params", "keyint=25:log-level=error"},
                                "amount=30*eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

// The same clip read from every frame around the damage, wrapping round to the start: B11,
// decoded whole, never comes out, having been let go of for the damaged B12 after it. Taken
// for damage, B11's loss blamed B10 only where a decode came to B10 once the loss was known:
// ok from the start, damaged from frame 11 or 12, and from frame 8 as the read-ahead's timing
// fell. The frames after B12 are the intact clip's and told ok.
TEST(HevcSlicesHeldForB, EveryLandingBesideTheDamageTellsAsTheStartDoes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.ts"));
    const QString damaged = dir.filePath(QStringLiteral("held_for_b.ts"));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 4, "libx265", kSlices))
        GTEST_SKIP() << "no libx265 encoder";
    ASSERT_TRUE(copyWithNoise(clean, damaged, QStringLiteral("amount=11*eq(n\\,13)")));
    const Reading intact = readWith(clean, 1);
    const Reading one = readWith(damaged, 1);
    ASSERT_EQ(one.count, intact.count);
    // The clip the test was made for.
    ASSERT_EQ(one.missing, std::set<int>{11});
    ASSERT_TRUE(one.damaged.count(12));
    for (int k = 0; k < one.count; ++k)
        if (!one.missing.count(k) && !one.damaged.count(k)) {
            EXPECT_EQ(one.pictures[k], intact.pictures[k]) << "frame " << k << ", told ok, is not its intact picture";
        }
    for (int threads : {1, 6})
        for (int from = 8; from <= 13; ++from) {
            SCOPED_TRACE(testing::Message() << threads << " threads, from frame " << from);
            expectToldAsFromStart(readWith(damaged, threads, from), one);
        }
}

} // namespace
