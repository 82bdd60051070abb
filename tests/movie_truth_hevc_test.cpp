// Damaged HEVC whose pictures come in several slices, held to FFmpeg's own decode of it
// (see damage_truth.h): a damaged slice header can give a picture out before its turn.
// Noise on two packets and on all of them, transport packets lost, zeroed bytes, the file
// cut short.
// And HEVC in one slice a picture with noise on one P-picture that its decoder reads as
// the slice's early end, without a word: the rest of the picture unwritten, and the
// B-pictures shown before it predicted from what its buffer held before.
// And HEVC of four slices a picture in wavefront rows, in Matroska without checksums:
// noise that a row's decoding takes without a word throws the rows after it off on one
// thread, where slice threads read each row from its own entry point, so that the damage
// one thread finds (and its pictures) went unseen at six threads.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kSlices{"-x265-params", "slices=4:keyint=25:log-level=error"};
// x265 makes wavefront rows only on a thread pool.
const std::vector<std::string> kWavefront{"-x265-params",
                                          "slices=4:ctu=32:keyint=25:log-level=error:pools=1:frame-threads=1"};
const std::vector<std::string> kWavefrontSmallBlocks{
    "-x265-params", "slices=4:ctu=16:keyint=25:log-level=error:pools=1:frame-threads=1"};
const std::vector<std::string> kNoChecksums{"-write_crc32", "0"};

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
                                "amount=30*eq(n\\,40)"},
                      // Noise FFmpeg's decode takes without a word, and noise on a tenth of
                      // the packets.
                      TruthClip{"hevc_wavefront_silent.mkv", "libx265", kWavefront, "amount=30*eq(n\\,40)",
                                "160x120", kNoChecksums},
                      TruthClip{"hevc_wavefront_noise_tenth.mkv", "libx265", kWavefront,
                                "amount=100*not(mod(n\\,10))", "160x120", kNoChecksums},
                      // Coding blocks of 16 x 16, a height of 120: noise on every packet
                      // leaves the last 8 rows of frame 21 unwritten, below the last whole
                      // block of the marks.
                      TruthClip{"hevc_wavefront_last_rows.mkv", "libx265", kWavefrontSmallBlocks, "amount=3000",
                                "160x120", kNoChecksums}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
