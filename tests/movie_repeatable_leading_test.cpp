// An open group's leading picture that the decoder refuses whole reads the same at any
// thread count, from run to run and from any starting frame: its frame is missing, and no
// picture shown from the group's key frame on is blamed for it.
#include "repeatable_damage.h"

#include <string>

namespace {

INSTANTIATE_TEST_SUITE_P(
    LeadingPictures, Repeatable,
    ::testing::Values(
        // Packet 60 is a leading B-picture of the group keyed at packet 57, which nothing
        // refers to. At these amounts its data are too damaged to tell its kind and the
        // decoder makes nothing of it: its frame is missing and no other is damaged,
        // however the group is reached (the frames shown from the key frame on were
        // blamed, all of them from the start of the file and some from a seek into them).
        DamagedClip{"h264_open_lead_lost_a23.mkv", "libx264",
                    {"-x264-params", "open-gop=1:keyint=30:bframes=3:scenecut=0"}, "amount=23*eq(n\\,60)"},
        DamagedClip{"h264_open_lead_lost_a25.mkv", "libx264",
                    {"-x264-params", "open-gop=1:keyint=30:bframes=3:scenecut=0"}, "amount=25*eq(n\\,60)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
