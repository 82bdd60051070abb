// Damaged H.264 with intra refresh, held to FFmpeg's own decode of it (see damage_truth.h):
// noise on every packet, where each recovery point's picture is predicted from damaged ones,
// a transport stream cut short, and a recovery point lost between B-pictures, which FFmpeg
// decodes past without a word: every frame told ok after it must be its intact picture.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefreshTwoB{"-x264-params", "intra-refresh=1:keyint=25:bframes=2:b-pyramid=none:ref=1"};
const std::vector<std::string> kRefreshOneB{"-x264-params", "intra-refresh=1:keyint=25:bframes=1:ref=1:weightp=0"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"h264_refresh_noise_all.mp4", "libx264", kIntraRefresh, "amount=3000"},
                      TruthClip{"h264_refresh_noise_all.ts", "libx264", kIntraRefresh, "amount=3000"},
                      TruthClip{"h264_refresh_cut.ts", "libx264", kIntraRefresh, "truncate"},
                      // FFmpeg counts the frame numbers on from the B-pictures decoded before
                      // the lost one and decodes the frames after it from the picture before:
                      // a reading from the start told them ok. Made-up decode times
                      // (Matroska's) step over the loss late.
                      TruthClip{"h264_refresh_b_lost_recovery.mkv", "libx264", kRefreshTwoB, "drop key", "160x120", true},
                      TruthClip{"h264_refresh_one_b_lost_recovery.mp4", "libx264", kRefreshOneB, "drop key", "160x120",
                                true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
