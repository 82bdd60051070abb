// Damaged H.264 with intra refresh and a B-pyramid whose last refresh no picture in the file
// completes, held to FFmpeg's own decode of it (see damage_truth.h): a decoder started afresh
// at that recovery point never recovers, and what it says there is no word on the file; the
// frames of that refresh come from the decode that came to them from the group before.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kPyramidLong{
    "-x264-params", "intra-refresh=1:keyint=50:bframes=3:b-pyramid=normal:ref=1:slices=1:cabac=1"};
const std::vector<std::string> kPyramidShort{
    "-x264-params", "intra-refresh=1:keyint=30:bframes=3:b-pyramid=normal:ref=1:slices=1:cabac=0:scenecut=0"};
const std::vector<std::string> kPyramidLongTwoRefs{
    "-x264-params", "intra-refresh=1:keyint=50:bframes=3:b-pyramid=normal:ref=2:slices=1:cabac=0"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        // Cut inside packet 70, past recovery point 49, whose refresh the file no longer
        // completes. The decode afresh at the recovery point, for the cut packet's group,
        // complained of too many reference frames among the stand-ins it made for the ones
        // before it; taken for damage of the recovery point, it blamed frames 49-69, which
        // FFmpeg, come from the start, decodes whole. The index is written first, which the
        // cut would take at the end.
        TruthClip{"h264_pyramid_cut_unfinished.mp4", "libx264", kPyramidLong, "truncate", "160x120", false,
                  {"-movflags", "+faststart"}},
        // The same at a refresh every 30 frames: frames 64-69 were blamed, and told ok or
        // damaged by the reading order and the thread count.
        TruthClip{"h264_pyramid_cut_unfinished.ts", "libx264", kPyramidShort, "truncate"},
        // Cut inside the last P-picture, frame 73, the one that would complete the refresh:
        // the decode afresh at the recovery point gave no picture at all, and the cut one,
        // damaged, was told missing where FFmpeg, come from the start, gives it concealed.
        TruthClip{"h264_pyramid_cut_last.ts", "libx264", kPyramidLong, "truncate"},
        // A bit flipped in the slice header of packet 70, in the refresh from recovery point
        // 49 that the clip's last frame does not complete: frames 49-69, decoded before the
        // damage, were blamed, and in MP4 and a transport stream told ok as read and damaged
        // once frame 70 was read.
        TruthClip{"h264_pyramid_unfinished_bit.mkv", "libx264", kPyramidLongTwoRefs, "header bit 70 1 6"},
        TruthClip{"h264_pyramid_unfinished_bit.mp4", "libx264", kPyramidLongTwoRefs, "header bit 70 1 6"},
        TruthClip{"h264_pyramid_unfinished_bit.ts", "libx264", kPyramidLongTwoRefs, "header bit 70 1 6"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
