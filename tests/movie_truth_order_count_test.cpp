// H.264 with intra refresh whose slice header had a bit flipped in its picture order count:
// FFmpeg decodes the pictures without a word and gives them out in the changed order, so
// frames shown after it get pictures that are not the encoded ones. The count out of turn
// with the pictures shown around it is the file's own word on the damage: every frame told
// ok is its intact picture (see damage_truth.h), at any thread count.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kPyramidWeighted{
    "-x264-params", "intra-refresh=1:keyint=30:bframes=3:b-pyramid=normal:ref=2:slices=1:cabac=1:weightp=1:scenecut=60"};
const std::vector<std::string> kTwoSlicesTwoRefs{
    "-x264-params", "intra-refresh=1:keyint=50:bframes=2:b-pyramid=none:ref=2:slices=2:cabac=1"};
const std::vector<std::string> kPyramidCavlc{"-x264-params",
                                             "intra-refresh=1:keyint=30:bframes=3:b-pyramid=normal:ref=1:slices=2:cabac=0"};
const std::vector<std::string> kTwoSlicesOneRef{"-x264-params",
                                                "intra-refresh=1:keyint=30:bframes=2:b-pyramid=none:ref=1:slices=2:cabac=1"};
const std::vector<std::string> kPyramidLong{"-x264-params",
                                            "intra-refresh=1:keyint=50:bframes=3:b-pyramid=normal:ref=4:slices=1:cabac=1"};

INSTANTIATE_TEST_SUITE_P(
    Counts, DamageTruth,
    ::testing::Values(TruthClip{"refresh_count_weighted.mkv", "libx264", kPyramidWeighted, "header bit 49 1 2", "160x120", true},
                      TruthClip{"refresh_count_slice.mp4", "libx264", kTwoSlicesTwoRefs, "slice 77 flip 1 3", "160x120", true},
                      TruthClip{"refresh_count_cavlc.ts", "libx264", kPyramidCavlc, "header bit 59 1 1", "160x120", true},
                      TruthClip{"refresh_count_pyramid.ts", "libx264", kPyramidLong, "header bit 75 1 4", "160x120", true},
                      // The P-picture of frame 79 (packet 77) counted 28, the count of the
                      // B-picture of frame 78 decoded after it: the two are out of turn with
                      // each other alone, and frames 77, 78, 80 and 81, predicted from the
                      // P-picture, were told ok with pictures that are not the encoded ones.
                      TruthClip{"refresh_count_tie.mp4", "libx264", kTwoSlicesOneRef, "header bit 77 1 1", "160x120", true},
                      TruthClip{"refresh_count_tie.ts", "libx264", kTwoSlicesOneRef, "header bit 77 1 1", "160x120", true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
