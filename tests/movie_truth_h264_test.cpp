// Damaged H.264 as cameras and phones write it, held to FFmpeg's own decode of it (see
// damage_truth.h): MBAFF, eight slices a picture, and a phone's MP4 with a millisecond
// clock; noise on a few packets, on every tenth and on all of them, a key picture the
// decoder refuses whole, a lost packet.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kMbaff{"-flags", "+ildct+ilme", "-g", "25"};

// A phone's clock: millisecond times at 29.97 fps, remuxed into a finer time base.
const std::vector<std::string> kPhone{"-r", "30000/1001", "-bf", "0", "-video_track_timescale", "1000"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"h264_mbaff_noise.mkv", "libx264", kMbaff, "amount=30*between(n\\,41\\,42)"},
                      // Every tenth packet, group 50's key picture among them: H.264 fills the
                      // gap in its frame numbers with pictures it never writes. And a
                      // damaged B-picture lets the P-picture after it out before the three
                      // shown before it, which come out after it.
                      TruthClip{"h264_mbaff_noise_tenth.mkv", "libx264", kMbaff, "amount=100*not(mod(n\\,10))"},
                      // Eight slices a picture, noise on every packet: a few blocks of a
                      // picture damaged in most of its slices are never written.
                      TruthClip{"h264_slices_noise_all.mkv", "libx264", {"-g", "25", "-slices", "8"}, "amount=3000"},
                      // Group 50's key picture refused whole (its first slice's length
                      // damaged): FFmpeg decodes the group on from the one before.
                      TruthClip{"h264_slices_key_refused.mkv", "libx264", {"-g", "25", "-slices", "8"},
                                "amount=12*eq(n\\,50)"},
                      // Every tenth packet, group 50's key picture among them, in a stream
                      // of B-pictures: the B-pictures 48 and 49 before it come out after
                      // frame 72, the first the group decoded on from theirs gives.
                      TruthClip{"h264_noise_tenth.mp4", "libx264", {"-g", "25"}, "amount=100*not(mod(n\\,10))"},
                      TruthClip{"h264_phone_lost.mp4", "libx264", kPhone, "drop=eq(n\\,40)"},
                      TruthClip{"h264_phone_noise_all.mp4", "libx264", kPhone, "amount=3000"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
