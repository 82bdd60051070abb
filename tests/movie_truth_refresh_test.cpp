// Damaged H.264 with intra refresh, held to FFmpeg's own decode of it (see damage_truth.h):
// noise on a few packets, a lost packet, transport packets lost, in MP4 and transport streams;
// noise on every tenth packet, which hits recovery points without a word from the decoder; a
// flipped bit in a frame number.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

// A recovery point every ten frames: those at frames 80 and 160 have frame number 0, and a
// decoder begun at one drops its picture.
const std::vector<std::string> kRefreshTen{"-x264-params", "intra-refresh=1:keyint=10:bframes=0:ref=1"};
// x264 holds one reference frame however many it is asked for, with intra refresh.
const std::vector<std::string> kRefreshLong{"-x264-params", "intra-refresh=1:keyint=25:bframes=0:ref=4"};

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
                      TruthClip{"h264_refresh_lost.ts", "libx264", kIntraRefresh, "ts loss"},
                      TruthClip{"h264_refresh_zero_noise.mp4", "libx264", kRefreshTen,
                                "amount=30*between(n\\,82\\,83)"},
                      TruthClip{"h264_refresh_zero_after_noise.ts", "libx264", kRefreshTen,
                                "amount=30*between(n\\,74\\,75)"},
                      // A bit of a P-picture's frame number flipped: the decoder fills the
                      // skip with copies of the reference before, the one picture it refers
                      // to, and decodes it right; its note of the skip blamed the frame.
                      TruthClip{"h264_refresh_number_flipped.mp4", "libx264", kRefreshTen, "header bit 18 1 7"},
                      TruthClip{"h264_refresh_number_flipped.mkv", "libx264", kRefreshLong, "header bit 73 1 7"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
