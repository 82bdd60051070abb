// Damaged MPEG-2 in a program stream, as DVD and older broadcast recorders write it, held to
// FFmpeg's own decode of it (see damage_truth.h). Its decoder gives a reference picture out
// only when the next one is decoded: where that one is lost or broken, the pictures after
// it come out first and the held one after them, still at its own place. The program
// stream gives some packets no time, so FFmpeg's pictures are placed by their own
// timestamps, not its best-effort ones.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kMpeg2{"-g", "25", "-bf", "2", "-q:v", "4"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    // Noise on B40, B41 and P45 (packets 41 to 43): P42 comes out after B43 and B44. The
    // key packet of the third group lost: P48 comes out after B49 and B50. Noise on every
    // packet of a transport stream: the demuxer's parser takes noise in picture 94 for a
    // picture's start and cuts a piece off it, which comes out with no time and makes no
    // frame of its own.
    ::testing::Values(TruthClip{"mpeg2_broken_reference.mpg", "mpeg2video", kMpeg2, "amount=30*between(n\\,41\\,43)"},
                      TruthClip{"mpeg2_lost_key.mpg", "mpeg2video", kMpeg2, "drop key", "160x120", true},
                      TruthClip{"mpeg2_piece_cut_off.ts", "mpeg2video", kMpeg2, "amount=3000"},
                      // Noise on P42 only: P39, held back for it, never comes out; B37 and
                      // B38, predicted from P39 and given out before, stay ok however the
                      // reading came to them.
                      TruthClip{"mpeg2_held_reference.ts", "mpeg2video", kMpeg2, "amount=30*eq(n\\,40)"},
                      // P40 lost, and P37 before it came without a time: it was timed as
                      // shown when the next reference there is (P43) is decoded, in the
                      // lost P40's place, frame 42, told ok with frame 39's picture.
                      TruthClip{"mpeg2_lost_reference.mpg", "mpeg2video", kMpeg2, "drop=eq(n\\,40)", "160x120", true},
                      // A P-picture lost with the B-pictures next to it (packets 61 to 63):
                      // the decoder predicts the pictures after it from the reference before
                      // without a word, up to the next group's leading pictures. The numbers
                      // the lost pictures leave out tell it from a camera's dropped frames.
                      TruthClip{"mpeg2_lost_references.ts", "mpeg2video", kMpeg2, "drop=between(n\\,61\\,63)",
                                "160x120", true},
                      // Cut short in the key picture of the last group, an open one: the
                      // decoder that came to it from the group before for its leading
                      // pictures concealed the missing rows from the P-picture before, one
                      // started at it from its own rows. The key frame's picture is the
                      // group's own decode's, however the reading came to it.
                      TruthClip{"mpeg2_cut_short.ts", "mpeg2video", kMpeg2, "truncate"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
