// Damaged H.264 with intra refresh, held to FFmpeg's own decode of it (see damage_truth.h):
// noise on every packet, where each recovery point's picture is predicted from damaged ones,
// and a transport stream cut short.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"h264_refresh_noise_all.mp4", "libx264", kIntraRefresh, "amount=3000"},
                      TruthClip{"h264_refresh_noise_all.ts", "libx264", kIntraRefresh, "amount=3000"},
                      TruthClip{"h264_refresh_cut.ts", "libx264", kIntraRefresh, "truncate"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
