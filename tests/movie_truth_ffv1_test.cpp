// Damaged FFV1 in slices with their checksums, held to FFmpeg's own decode of it (see
// damage_truth.h): noise on one packet and on all of them, the file cut short, a lost
// packet, after which FFV1 decodes the rest of the group from the wrong frame's state
// without a word, and bytes zeroed from the middle of one frame into the next, whose
// zeroed slice trailers pass their checksums: only the demuxer, losing its step through
// the file there, tells of the damage.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kFfv1{"-slices", "4", "-slicecrc", "1"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"ffv1_noise.mkv", "ffv1", kFfv1, "amount=30*eq(n\\,40)"},
                      TruthClip{"ffv1_noise_all.mkv", "ffv1", kFfv1, "amount=3000"},
                      TruthClip{"ffv1_cut.mkv", "ffv1", kFfv1, "truncate"},
                      TruthClip{"ffv1_lost.mkv", "ffv1", kFfv1, "drop=eq(n\\,40)"},
                      TruthClip{"ffv1_zeroed.mkv", "ffv1", kFfv1, "zeroed"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
