// Damaged AV1 held to FFmpeg's own decode of it (see damage_truth.h): noise on every
// packet at two amounts, and the file cut short. (FFmpeg 5.1 reads no AV1 from a transport
// stream, so transport packets lost are not tried.)
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"av1_noise_all.mkv", "libaom-av1", kAomRealtime, "amount=3000"},
                      // Heavier: the last group's pictures fail at six threads only as the
                      // stream ends.
                      TruthClip{"av1_noise_all_heavy.mkv", "libaom-av1", kAomRealtime, "amount=997"},
                      TruthClip{"av1_cut.mkv", "libaom-av1", kAomRealtime, "truncate"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
