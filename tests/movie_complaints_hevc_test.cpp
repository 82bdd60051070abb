// Damage told by the decoder's own complaints (see decoder_complaints.h) in HEVC with open
// groups, whose decoder may take damage without a word and complain only of a later
// picture.
#include "decoder_complaints.h"

namespace {

INSTANTIATE_TEST_SUITE_P(
    Codecs, DecoderComplaints,
    ::testing::Values(
        ComplaintClip{"hevc_open.mp4", "libx265", {"-x265-params", "keyint=30:open-gop=1:bframes=3:log-level=error"},
                      "300*eq(n\\,40)", true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
