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
        // FFmpeg's frame threads decode HEVC pictures of several slices differently from run
        // to run, intact ones too.
        DamagedClip{"hevc_slices_noise.mkv", "libx265", {"-x265-params", "slices=4:keyint=25:log-level=error"},
                    "amount=20*between(n\\,41\\,42)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
