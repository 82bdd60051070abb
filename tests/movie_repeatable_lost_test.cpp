// Lost packets, and the codecs whose frame threads conceal damage otherwise than one thread
// does, read the same at any thread count and from run to run: a group's key packet lost,
// packets lost from the group a reading in the middle lands in, and MPEG-2's slice threads.
#include "repeatable_damage.h"

#include <string>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Lost, Repeatable,
    ::testing::Values(
        DamagedClip{"h264_lost_key.mp4", "libx264", {"-g", "25", "-bf", "2", "-sc_threshold", "0"},
                    "drop=eq(n\\,75)"},
        DamagedClip{"h264_lost_key.mov", "libx264", {"-g", "25", "-bf", "2", "-sc_threshold", "0"},
                    "drop=eq(n\\,75)"},
        DamagedClip{"h264_open_lost_key.mov", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"},
                    "drop=eq(n\\,60)"},
        DamagedClip{"hevc_open_lost.mkv", "libx265",
                    {"-x265-params", "keyint=30:scenecut=0:open-gop=1:bframes=3:log-level=error"},
                    "drop=between(n\\,70\\,77)"},
        DamagedClip{"mpeg2_noise.mpg", "mpeg2video", {"-g", "15", "-bf", "2", "-q:v", "4"},
                    "amount=300*eq(n\\,40)"},
        DamagedClip{"mpeg2_noise.mov", "mpeg2video", {"-g", "15", "-bf", "2", "-q:v", "4"},
                    "amount=200*(eq(n\\,40)+eq(n\\,41))"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
