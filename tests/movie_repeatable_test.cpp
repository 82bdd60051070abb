// Open groups read the same at any thread count and from run to run: damage in an open
// group, in its key packet and in the leading pictures decoded on from the group before.
#include "repeatable_damage.h"

#include <string>

namespace {

INSTANTIATE_TEST_SUITE_P(
    OpenGroups, Repeatable,
    ::testing::Values(
        DamagedClip{"h264_open_noise.mp4", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"},
                    "amount=30*between(n\\,40\\,42)"},
        DamagedClip{"h264_open_noise.mov", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"},
                    "amount=30*(between(n\\,40\\,42)+between(n\\,97\\,98))"},
        DamagedClip{"hevc_open_noise.mp4", "libx265",
                    {"-x265-params", "keyint=30:open-gop=1:bframes=3:log-level=error"},
                    "amount=20*between(n\\,40\\,42)"},
        DamagedClip{"h264_open_key_noise.mkv", "libx264",
                    {"-x264-params", "open-gop=1:keyint=30:bframes=3:scenecut=0"}, "amount=40*eq(n\\,60)"},
        DamagedClip{"h264_open_leading_noise.mp4", "libx264",
                    {"-x264-params", "open-gop=1:keyint=30:bframes=3:scenecut=0"},
                    "amount=40*between(n\\,61\\,62)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
