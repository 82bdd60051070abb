// H.264 with intra refresh (no key frame after the first, recovery points instead) read the
// same at any thread count, from run to run and in any order: noise in a refresh reaches the
// pictures after the next recovery point, and a reading that comes to them first by a seek
// must tell them as a reading from the start does.
#include "repeatable_damage.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefresh{"-x264-params", "intra-refresh=1:keyint=30:bframes=0"};
// With B-pictures the refresh, counted in reference pictures, runs past the next recovery
// points: a decoder started at one of those gives nothing until its own refresh completes.
const std::vector<std::string> kRefreshB{"-x264-params", "intra-refresh=1:keyint=10:bframes=3:b-pyramid=normal:ref=2"};
const std::vector<std::string> kRefreshPyramid{"-x264-params", "intra-refresh=1:keyint=25:bframes=3:b-pyramid=normal:ref=4"};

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
        // Read from the middle, the frames after a recovery point came from a decoder
        // started at the one before, which had not recovered: told damaged and missing
        // where a reading from the start told them ok. And the B-pictures shown before the
        // picture that completes a refresh (frames 30-32), decoded after it, which that
        // decoder never gives out, were told missing.
        DamagedClip{"h264_refresh_b_frames_noise.mkv", "libx264", kRefreshB, "amount=30*between(n\\,41\\,43)", 4},
        // In a pyramid of B-pictures some decoded before the picture that completes a
        // refresh are shown after it, and come out of a decoder started at the recovery
        // point: taken for pictures of the refresh, frames 44 and 45 were told missing
        // read from the middle. The B-pictures of the damaged refresh from recovery point 49,
        // its group's last packets, had the decode that came to it from the group before run
        // on into the next refresh: frame 73, which completes the damaged one, came from no
        // decode, told ok with no picture read forward and missing in a random order.
        DamagedClip{"h264_refresh_pyramid_noise.ts", "libx264", kRefreshPyramid, "amount=30*between(n\\,71\\,73)", 4, true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
