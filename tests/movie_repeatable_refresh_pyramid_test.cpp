// H.264 with intra refresh and a pyramid of B-pictures read the same at any thread count,
// from run to run and in any order: some B-pictures decoded before the picture that
// completes a refresh are shown after it, and the decoder counts the frame numbers of
// pictures nothing refers to.
#include "repeatable_damage.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefreshPyramid{"-x264-params", "intra-refresh=1:keyint=25:bframes=3:b-pyramid=normal:ref=4"};
const std::vector<std::string> kRefreshPyramidTwo{
    "-x264-params", "intra-refresh=1:keyint=25:bframes=2:ref=2:b-pyramid=normal:weightp=0"};

INSTANTIATE_TEST_SUITE_P(
    RefreshPyramid, Repeatable,
    ::testing::Values(
        // In a pyramid of B-pictures some decoded before the picture that completes a
        // refresh are shown after it, and come out of a decoder started at the recovery
        // point: taken for pictures of the refresh, frames 44 and 45 were told missing
        // read from the middle. The B-pictures of the damaged refresh from recovery point 49,
        // its group's last packets, had the decode that came to it from the group before run
        // on into the next refresh: frame 73, which completes the damaged one, came from no
        // decode, told ok with no picture read forward and missing in a random order.
        DamagedClip{"h264_refresh_pyramid_noise.ts", "libx264", kRefreshPyramid, "amount=30*between(n\\,71\\,73)", 4, true},
        // A bit of the frame number of B-picture 24, which nothing refers to, flipped: the
        // decoder counts its number too, and complains of the pictures after it up to frame
        // 80. Read from frame 50 on, a decode that skipped it on the way told frames 50-80 ok,
        // and they stayed so once the damage was known.
        DamagedClip{"h264_refresh_b_number.ts", "libx264", kRefreshPyramidTwo, "slice 24 flip 1 6", 4, true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
