// Damaged H.264 with intra refresh, held to FFmpeg's own decode of it (see damage_truth.h):
// noise on a few packets, a lost packet, transport packets lost, in MP4 and transport streams;
// noise on every tenth packet, which hits recovery points without a word from the decoder.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"h264_refresh_noise.mp4", "libx264", kIntraRefresh, "amount=30*between(n\\,41\\,43)"},
                      TruthClip{"h264_refresh_noise.ts", "libx264", kIntraRefresh, "amount=30*between(n\\,41\\,43)"},
                      TruthClip{"h264_refresh_noise_tenth.ts", "libx264", kIntraRefresh,
                                "amount=100*not(mod(n\\,10))"},
                      // Key packet 60, a recovery point, among the damage: a decoder
                      // started there gives nothing until the next refresh completes.
                      TruthClip{"h264_refresh_noise_tenth.mp4", "libx264", kIntraRefresh,
                                "amount=100*not(mod(n\\,10))"},
                      TruthClip{"h264_refresh_lost.mp4", "libx264", kIntraRefresh, "drop=eq(n\\,41)"},
                      TruthClip{"h264_refresh_lost.ts", "libx264", kIntraRefresh, "ts loss"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
