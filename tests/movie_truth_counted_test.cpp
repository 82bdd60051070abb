// MPEG pictures lost from the file where only the count of pictures between key pictures
// tells them from a camera's dropped frames, held to FFmpeg's own decode (see
// damage_truth.h): the decoder predicts the pictures after the loss from the wrong ones
// without a word, and every frame told ok must be its intact picture. The encoder counts
// the pictures it encodes, so a group short of some, or two joined where a key picture was
// lost, lost packets where the timestamps step (VP9's cases are in
// movie_truth_vp9_test.cpp).
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        // The third group's key picture lost: the rounding of the P-pictures turns on
        // across it unbroken; two groups of 25 stand beside the joined one of 49.
        TruthClip{"mpeg4_lost_key.avi", "mpeg4", {"-g", "25", "-q:v", "4"}, "drop key", "160x120", true},
        // A group's last reference lost with the B-pictures decoded after it (packets 19
        // to 21 of groups of 12): no number is left out below the largest one left, and
        // the next group's leading pictures are predicted from it.
        TruthClip{"mpeg2_lost_last_pictures.mpg", "mpeg2video", {"-g", "12", "-bf", "2", "-q:v", "4"},
                  "drop=between(n\\,19\\,21)", "160x120", true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
