// Packets lost from HEVC files with open groups, in Matroska and MP4: every frame FFmpeg's
// decode changes after a loss it complains of is told, the leading pictures of the open
// group after it too, none before it.
#include "lost_complaints.h"

namespace {

// One packet lost from the middle of a group, and eight across the end of one.
INSTANTIATE_TEST_SUITE_P(
    Hevc, LostPacketComplaints,
    ::testing::Values(
        LostClip{"hevc_one.mkv", "libx265",
                 {"-x265-params", "keyint=25:scenecut=0:open-gop=1:bframes=3:log-level=error"}, "eq(n\\,40)"},
        LostClip{"hevc_one.mp4", "libx265",
                 {"-tag:v", "hvc1", "-x265-params", "keyint=25:scenecut=0:open-gop=1:bframes=3:log-level=error"},
                 "eq(n\\,40)"},
        LostClip{"hevc_eight.mkv", "libx265",
                 {"-x265-params", "keyint=25:scenecut=0:open-gop=1:bframes=3:log-level=error"},
                 "between(n\\,60\\,67)"},
        LostClip{"hevc_eight.mp4", "libx265",
                 {"-tag:v", "hvc1", "-x265-params", "keyint=25:scenecut=0:open-gop=1:bframes=3:log-level=error"},
                 "between(n\\,60\\,67)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
