// Damage told by the decoder's own complaints (see decoder_complaints.h) in H.264 with
// closed and open groups, in MP4 and Matroska.
#include "decoder_complaints.h"

namespace {

INSTANTIATE_TEST_SUITE_P(
    Codecs, DecoderComplaints,
    ::testing::Values(
        ComplaintClip{"h264_closed.mp4", "libx264", {"-g", "25", "-bf", "2"}, "300*eq(n\\,40)"},
        ComplaintClip{"h264_open.mp4", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"}, "300*eq(n\\,40)"},
        ComplaintClip{"h264_open.mkv", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"}, "300*eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
