// Damaged H.264 with intra refresh, held to FFmpeg's own decode of it (see damage_truth.h):
// noise on every packet, where each recovery point's picture is predicted from damaged ones,
// and a transport stream cut short.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

// With B-pictures and a refresh every eight frames.
const std::vector<std::string> kRefreshB{"-x264-params", "intra-refresh=1:keyint=8:bframes=1:ref=1"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"h264_refresh_noise_all.mp4", "libx264", kIntraRefresh, "amount=3000"},
                      TruthClip{"h264_refresh_noise_all.ts", "libx264", kIntraRefresh, "amount=3000"},
                      TruthClip{"h264_refresh_cut.ts", "libx264", kIntraRefresh, "truncate"},
                      // The last packet, a recovery point, cut: the group before it is decoded
                      // again from the recovery point before that. At six threads the
                      // B-pictures on the way there were skipped, and the decoder gave nothing
                      // until a later refresh completed: frames 55-69 were told damaged and
                      // missing in turn, otherwise from run to run, where one thread told them ok.
                      TruthClip{"h264_refresh_b_cut.ts", "libx264", kRefreshB, "truncate"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
