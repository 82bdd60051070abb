// Damaged MPEG-4 part 2 held to FFmpeg's own decode of it (see damage_truth.h): noise on
// every packet and an AVI cut short (its index with it), and transport packets lost.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kMpeg4{"-g", "25", "-q:v", "4"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"mpeg4_noise_all.avi", "mpeg4", kMpeg4, "amount=3000"},
                      TruthClip{"mpeg4_cut.avi", "mpeg4", kMpeg4, "truncate"},
                      TruthClip{"mpeg4_lost.ts", "mpeg4", kMpeg4, "ts loss"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
