// Damaged MPEG-4 part 2 in AVI, as older cameras write it, held to FFmpeg's own decode of
// it (see damage_truth.h): AVI keeps no presentation times, so a lost packet must leave a
// hole at its own place, reordered pictures too; noise on one packet, a reference among
// B-pictures too.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kMpeg4{"-g", "25", "-q:v", "4"};
const std::vector<std::string> kBFrames{"-bf", "2", "-g", "25", "-q:v", "4"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"mpeg4_lost.avi", "mpeg4", kMpeg4, "drop=eq(n\\,40)"},
                      TruthClip{"mpeg4_bframes_lost.avi", "mpeg4", kBFrames, "drop=eq(n\\,40)"},
                      TruthClip{"mpeg4_noise.avi", "mpeg4", kMpeg4, "amount=30*eq(n\\,40)"},
                      // The reference picture of chunk 40 fails to decode: the decoder holds
                      // the one before it on past the B-pictures after it.
                      TruthClip{"mpeg4_bframes_noise.avi", "mpeg4", kBFrames, "amount=30*eq(n\\,40)"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
