// Damaged FFV1 in slices with their checksums, held to FFmpeg's own decode of it (see
// damage_truth.h): noise on one packet and on all of them, the file cut short, and a lost
// packet, after which FFV1 decodes the rest of the group from the wrong frame's state
// without a word.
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
                      TruthClip{"ffv1_lost.mkv", "ffv1", kFfv1, "drop=eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
