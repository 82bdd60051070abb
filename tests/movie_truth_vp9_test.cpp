// VP9 in WebM that lost packets from the file, held to FFmpeg's own decode of it (see
// damage_truth.h). Neither VP9's headers nor WebM's tell a lost picture from a camera's
// dropped frame, and the decoder predicts the pictures after a lost one from whatever its
// reference slots hold, without a word. The encoder's key interval does tell it: a group
// short of pictures, or two joined where a key picture was lost, lost packets where the
// timestamps step, and the frames from there to the next key picture are damaged.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kVp9{"-g", "25", "-deadline", "realtime", "-cpu-used", "8"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(TruthClip{"vp9_lost.webm", "libvpx-vp9", kVp9, "drop=eq(n\\,40)", "160x120", true},
                      TruthClip{"vp9_lost_three.webm", "libvpx-vp9", kVp9, "drop=between(n\\,61\\,63)", "160x120", true},
                      // Packet 50, the third group's key picture: the groups beside it are
                      // two, each of 25 pictures, and the joined one holds 49.
                      TruthClip{"vp9_lost_key.webm", "libvpx-vp9", kVp9, "drop key", "160x120", true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
