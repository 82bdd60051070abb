// H.264 with intra refresh and B-pictures that lost a recovery point's packet, read the same
// at any thread count, from run to run and in any order. The decoder counts the frame
// numbers on from the B-pictures decoded before the lost picture and decodes the frames
// after it from the picture before without a word: read from the start they were told ok,
// other pictures than the intact ones, where a reading backwards, in a random order or from
// the middle, whose decode began at a recovery point and heard the numbers skip, told them
// damaged.
#include "repeatable_damage.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefreshTwoB{"-x264-params", "intra-refresh=1:keyint=25:bframes=2:b-pyramid=none:ref=1"};

INSTANTIATE_TEST_SUITE_P(
    RefreshLost, Repeatable,
    ::testing::Values(
        // Packet 49 is the third recovery point.
        DamagedClip{"h264_refresh_lost_recovery.mp4", "libx264", kRefreshTwoB, "drop=eq(n\\,49)", 4, true},
        // Matroska's made-up decode times step over the loss late.
        DamagedClip{"h264_refresh_lost_recovery.mkv", "libx264", kRefreshTwoB, "drop=eq(n\\,49)", 4, true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
