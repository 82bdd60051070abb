// Kinds of video whose decoders thread in their own way, or whose damage shows otherwise,
// read the same at any thread count and from run to run: AV1 (libdav1d keeps threads of
// its own, which FFmpeg knows neither as frame nor as slice threads) and HEVC in slices.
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
        // FFmpeg's frame threads decode HEVC pictures of several slices differently from run
        // to run, intact ones too.
        DamagedClip{"hevc_slices_noise.mkv", "libx265", {"-x265-params", "slices=4:keyint=25:log-level=error"},
                    "amount=20*between(n\\,41\\,42)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
