// H.264 with intra refresh and B-pictures whose slice header was zeroed, held to FFmpeg's
// own decode of it (see damage_truth.h), where what stands in the zeroed header's place of
// the frame number reads as the number that completes the refresh from the recovery point
// before it: the refresh is not taken to end at the damaged picture, and the frames FFmpeg
// decodes after it come out, damaged.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

// Three B-pictures in a pyramid, two slices a picture, CAVLC.
const std::vector<std::string> kPyramidCavlc{
    "-x264-params", "intra-refresh=1:keyint=30:bframes=3:b-pyramid=normal:ref=1:slices=2:cabac=0"};
// Two B-pictures, no pyramid, two slices a picture, CABAC.
const std::vector<std::string> kTwoBCabac{"-x264-params",
                                          "intra-refresh=1:keyint=30:bframes=2:b-pyramid=none:ref=1:slices=2:cabac=1"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        // Packet 31, the reference B-picture shown before recovery point 30 and decoded after
        // it, read as numbered 12: the refresh from 30 was taken to complete there, the group
        // was decoded afresh from its recovery point, which gave nothing until frame 50, and
        // frames 34-49 were told missing.
        TruthClip{"h264_refresh_pyramid_cavlc_header.mp4", "libx264", kPyramidCavlc, "header zeroed 31"},
        TruthClip{"h264_refresh_pyramid_cavlc_header.ts", "libx264", kPyramidCavlc, "header zeroed 31"},
        // Packet 43, a P-picture of the refresh from recovery point 29, read as numbered 5,
        // the number that completes it: frames 45-56 were told missing.
        TruthClip{"h264_refresh_b2_cabac_header.mp4", "libx264", kTwoBCabac, "header zeroed 43"},
        TruthClip{"h264_refresh_b2_cabac_header.ts", "libx264", kTwoBCabac, "header zeroed 43"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
