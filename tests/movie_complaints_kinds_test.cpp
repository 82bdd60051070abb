// Damage told by the decoder's own complaints (see decoder_complaints.h) in the other
// codecs cameras and archives use: MPEG-2 in a program stream, VP9 in WebM, MJPEG in AVI.
#include "decoder_complaints.h"

namespace {

INSTANTIATE_TEST_SUITE_P(
    Codecs, DecoderComplaints,
    ::testing::Values(
        ComplaintClip{"mpeg2.mpg", "mpeg2video", {"-g", "15", "-bf", "2", "-q:v", "4"}, "300*eq(n\\,40)"},
        ComplaintClip{"vp9.webm", "libvpx-vp9", {"-g", "25", "-b:v", "200k", "-deadline", "realtime"},
                      "200*gte(n\\,30)*lt(n\\,33)"},
        ComplaintClip{"mjpeg.avi", "mjpeg", {"-q:v", "5"}, "300*(eq(n\\,40)+eq(n\\,70))"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
