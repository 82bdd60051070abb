// Damaged H.264 with intra refresh and B-pictures, held to FFmpeg's own decode of it (see
// damage_truth.h): transport streams cut short, whose last recovery point or the pictures
// around it are cut, noise in a refresh that runs on past the next recovery point, and noise
// that hides a B-picture's slices from the transport stream's parser.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefreshEight{"-x264-params", "intra-refresh=1:keyint=8:bframes=1:ref=1"};
const std::vector<std::string> kRefreshTen{"-x264-params", "intra-refresh=1:keyint=10:bframes=1:ref=1"};
const std::vector<std::string> kRefreshLong{"-x264-params", "intra-refresh=1:keyint=25:bframes=1:ref=1"};
const std::vector<std::string> kRefreshTwoB{"-x264-params",
                                            "intra-refresh=1:keyint=30:bframes=2:b-pyramid=none:ref=1:slices=1:cabac=1"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        // The last packet, a recovery point, cut: the group before it is decoded again from
        // the recovery point before that. At six threads the B-pictures on the way there
        // were skipped, and the decoder gave nothing until a later refresh completed: frames
        // 55-69 were told damaged and missing in turn, otherwise from run to run, where one
        // thread told them ok.
        TruthClip{"h264_refresh_b_cut.ts", "libx264", kRefreshEight, "truncate"},
        // Cut inside the last packet, the B-picture of frame 70: its group, decoded afresh at
        // its recovery point, gave it out and dropped the P-picture of frame 71, whole, as
        // the decoder was drained. Frame 71 was told missing read from the start, ok read
        // from the end.
        TruthClip{"h264_refresh_b_cut_late.ts", "libx264", kRefreshLong, "truncate"},
        // Noise on packet 33, in the refresh from recovery point 29: that group and the one
        // before are decoded again. Read from the middle at six threads, the group before was
        // deferred for its leading pictures and never decoded afresh, as its refresh ran on
        // to the damaged group's key frame: frame 28, after its refresh, was told missing.
        TruthClip{"h264_refresh_b_noise.ts", "libx264", kRefreshTen, "amount=100*eq(n\\,33)"},
        // Noise on packet 67, B-picture 66, turned its slice's unit into one of type 0: the
        // parser, seeing no slice after its delimiter, ran on to the end of B-picture 67 and
        // gave both as one packet timed as frame 66. The decoder skipped the unit and made
        // frame 67's picture of the rest, intact, with no more than a warning: frame 66 was
        // told ok showing frame 67.
        TruthClip{"h264_refresh_b2_noise_merged.ts", "libx264", kRefreshTwoB, "amount=30*eq(n\\,67)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
