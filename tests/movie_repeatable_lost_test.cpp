// Lost packets, and the codecs whose frame threads conceal damage otherwise than one thread
// does, read the same at any thread count and from run to run: a group's key packet lost,
// packets lost from the group a reading in the middle lands in, MPEG-2's slice threads, and
// an MPEG-2 picture its decoder stops part way.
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
                    "amount=200*(eq(n\\,40)+eq(n\\,41))"},
        // Noise on P42 names a slice below the picture: the decoder stops the picture
        // there, unconcealed, and predicts the pictures after it from the rows it never
        // wrote, the last row of blocks reaching below the picture's 120 rows. Read from
        // frame 50, in the damaged group, frames 40 to 49 came from a decoder whose buffers
        // held other pictures than one reading from the start, and under load the same
        // reading got other pictures from run to run.
        DamagedClip{"mpeg2_stopped_picture.ts", "mpeg2video", {"-g", "25", "-bf", "2", "-q:v", "4"},
                    "amount=30*eq(n\\,40)", 4, true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
