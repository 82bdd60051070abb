// Packets lost from H.264 files with open groups, in Matroska and MP4: every frame FFmpeg's
// decode changes after a loss it complains of is told, the leading pictures of the open
// group after it too, none before it.
#include "lost_complaints.h"

namespace {

// One packet lost from the middle of a group, and eight across the end of one.
INSTANTIATE_TEST_SUITE_P(
    H264, LostPacketComplaints,
    ::testing::Values(
        LostClip{"h264_open_one.mkv", "libx264", {"-g", "25", "-bf", "3", "-x264-params", "scenecut=0:open-gop=1"},
                 "eq(n\\,40)"},
        LostClip{"h264_open_one.mp4", "libx264", {"-g", "25", "-bf", "3", "-x264-params", "scenecut=0:open-gop=1"},
                 "eq(n\\,40)"},
        LostClip{"h264_open_eight.mkv", "libx264", {"-g", "25", "-bf", "3", "-x264-params", "scenecut=0:open-gop=1"},
                 "between(n\\,60\\,67)"},
        LostClip{"h264_open_eight.mp4", "libx264", {"-g", "25", "-bf", "3", "-x264-params", "scenecut=0:open-gop=1"},
                 "between(n\\,60\\,67)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
