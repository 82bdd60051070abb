// H.264 with intra refresh (no key frame after the first, recovery points instead) read the
// same at any thread count, from run to run and in any order: noise in a refresh reaches the
// pictures after the next recovery point, and a reading that comes to them first by a seek
// must tell them as a reading from the start does. Here without B-pictures (see
// movie_repeatable_refresh_b_test.cpp).
#include "repeatable_damage.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefresh{"-x264-params", "intra-refresh=1:keyint=30:bframes=0"};
// A recovery point every ten frames: those at frames 80 and 160 have frame number 0.
const std::vector<std::string> kRefreshTen{"-x264-params", "intra-refresh=1:keyint=10:bframes=0:ref=1"};

INSTANTIATE_TEST_SUITE_P(
    Refresh, Repeatable,
    ::testing::Values(
        // Noise on packets 41 to 43, after the refresh from the recovery point at 30
        // completed: the frames from 68 on, after the next refresh, are predicted from it.
        // Read backwards or in a random order, a decode begun at recovery point 60 for a
        // frame after 90 gave frames 68 to 89 as ok on the way, where a reading from the
        // start tells them damaged (pictures the same).
        DamagedClip{"h264_refresh_noise.ts", "libx264", kRefresh, "amount=30*between(n\\,41\\,43)", 4, true},
        DamagedClip{"h264_refresh_noise.mp4", "libx264", kRefresh, "amount=30*between(n\\,41\\,43)", 4, true},
        // A decoder begun at recovery point 80 (frame number 0) drops its picture: its group,
        // damaged in its refresh, is decoded on from the group before however it is read.
        DamagedClip{"h264_refresh_zero_noise.mp4", "libx264", kRefreshTen, "amount=30*between(n\\,82\\,83)", 4, true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
