// Damaged HEVC whose pictures come in several slices, held to FFmpeg's own decode of it
// (see damage_truth.h): a damaged slice header can give a picture out before its turn.
// Noise on two packets and on all of them, transport packets lost, zeroed bytes, the file
// cut short.
// And HEVC in one slice a picture with noise on one P-picture that its decoder reads as
// the slice's early end, without a word: the rest of the picture unwritten, and the
// B-pictures shown before it predicted from what its buffer held before.
// HEVC in wavefront rows: movie_truth_hevc_wavefront_test.
#include "damage_truth.h"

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
                      TruthClip{"hevc_silent_end.mp4", "libx265", {"-x265-params", "keyint=25:log-level=error"},
                                "amount=30*eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
