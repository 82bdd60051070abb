// Damaged clips of the intra codecs editors write (DNxHR, ProRes, Motion JPEG), held to
// FFmpeg's own decode of them (see damage_truth.h): every frame FFmpeg complains of is told
// damaged, whatever it says ("ACT flag set" from DNxHR among them). Noise on one packet and
// on all of them.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"dnxhr_noise.mov", "dnxhd", {"-profile:v", "dnxhr_lb"}, "amount=30*eq(n\\,40)", "256x144"},
                      TruthClip{"dnxhr_noise_all.mov", "dnxhd", {"-profile:v", "dnxhr_lb"}, "amount=10000", "256x144"},
                      TruthClip{"prores_noise.mov", "prores_ks", {"-profile:v", "0"}, "amount=30*eq(n\\,40)"},
                      TruthClip{"mjpeg_noise.avi", "mjpeg", {"-q:v", "4"}, "amount=30*eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
