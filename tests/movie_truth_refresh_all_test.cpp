// Damaged H.264 with intra refresh, held to FFmpeg's own decode of it (see damage_truth.h):
// noise on every packet, where each recovery point's picture is predicted from damaged ones,
// and a transport stream cut short.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

// With B-pictures, a refresh every eight frames and every 25.
const std::vector<std::string> kRefreshB{"-x264-params", "intra-refresh=1:keyint=8:bframes=1:ref=1"};
const std::vector<std::string> kRefreshBLong{"-x264-params", "intra-refresh=1:keyint=25:bframes=1:ref=1"};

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
                      TruthClip{"h264_refresh_b_cut.ts", "libx264", kRefreshB, "truncate"},
                      // Cut inside the last packet, the B-picture of frame 70: its group,
                      // decoded afresh at its recovery point, gave it out and dropped the
                      // P-picture of frame 71, whole, as the decoder was drained. Frame 71
                      // was told missing read from the start, ok read from the end.
                      TruthClip{"h264_refresh_b_cut_late.ts", "libx264", kRefreshBLong, "truncate"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
