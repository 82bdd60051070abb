// Kinds of video whose decoders thread in their own way, or whose damage shows otherwise,
// read the same at any thread count and from run to run: AV1 (libdav1d keeps threads of
// its own, which FFmpeg knows neither as frame nor as slice threads), VP9 (whose references
// the packets do not tell) and HEVC in slices.
#include "repeatable_damage.h"

#include <string>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Kinds, Repeatable,
    ::testing::Values(
        DamagedClip{"av1_noise.mkv", "libaom-av1",
                    {"-usage", "realtime", "-cpu-used", "8", "-g", "25", "-threads", "1"},
                    "amount=300*between(n\\,40\\,60)"},
        DamagedClip{"av1_lost.mkv", "libaom-av1",
                    {"-usage", "realtime", "-cpu-used", "8", "-g", "25", "-threads", "1"},
                    "drop=eq(n\\,75)"},
        // SVT-AV1 with noise on every tenth packet, the first key packet among them: libdav1d
        // on one thread made nothing of any packet after it, on six threads it decoded the
        // next group, and the groups after were told missing at one thread.
        DamagedClip{"av1_svt_tenth.mp4", "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"},
                    "amount=100*not(mod(n\\,10))", 4},
        // Noise on the second key packet: the pictures lost on the way to a frame in the
        // middle of its group left those predicted from them told ok, and on six threads
        // given out before the group was known damaged, with other pictures.
        DamagedClip{"av1_svt_second_key.mp4", "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"},
                    "amount=1000*eq(n\\,25)", 4},
        // VP9 with noise on every tenth packet: the decoder makes nothing of frame 30 and
        // says nothing, and the frames up to the next key frame are predicted from its loss.
        // A reading that came to frame 45 by a seek to its group passed frame 30 on the way
        // unawaited and gave frames 45 to 49 as ok, on six threads with pictures the group's
        // own decode does not make.
        DamagedClip{"vp9_tenth.webm", "libvpx-vp9", {"-g", "25", "-deadline", "realtime", "-cpu-used", "8"},
                    "amount=100*not(mod(n\\,10))", 4, true},
        // FFmpeg's frame threads decode HEVC pictures of several slices differently from run
        // to run, intact ones too.
        DamagedClip{"hevc_slices_noise.mkv", "libx265", {"-x265-params", "slices=4:keyint=25:log-level=error"},
                    "amount=20*between(n\\,41\\,42)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
