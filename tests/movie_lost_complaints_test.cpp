// Packets lost from H.264 files with closed groups, in Matroska and MP4: every frame
// FFmpeg's decode changes after a loss it complains of is told, none before it.
#include "lost_complaints.h"

namespace {

// x264's B-pictures are references (its pyramid): those decoded just after a lost
// P-picture are predicted from it. One packet lost from the middle of a group, and eight
// across the end of one.
INSTANTIATE_TEST_SUITE_P(
    H264, LostPacketComplaints,
    ::testing::Values(
        LostClip{"h264_closed_one.mkv", "libx264", {"-g", "25", "-bf", "2", "-x264-params", "scenecut=0"},
                 "eq(n\\,40)"},
        LostClip{"h264_closed_one.mp4", "libx264", {"-g", "25", "-bf", "2", "-x264-params", "scenecut=0"},
                 "eq(n\\,40)"},
        LostClip{"h264_closed_eight.mkv", "libx264", {"-g", "25", "-bf", "2", "-x264-params", "scenecut=0"},
                 "between(n\\,60\\,67)"},
        LostClip{"h264_closed_eight.mp4", "libx264", {"-g", "25", "-bf", "2", "-x264-params", "scenecut=0"},
                 "between(n\\,60\\,67)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
