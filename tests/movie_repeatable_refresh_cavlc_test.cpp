// H.264 with intra refresh written without CABAC, read the same in any order: a decoder
// that has decoded a damaged picture's residuals keeps something of them through a flush,
// so the pictures a seek back to an intact group took from it differed from a decoder's
// that never met the damage, and were told ok.
#include "repeatable_damage.h"

#include <string>
#include <vector>

namespace {

// One reference, no B-pictures, weighted prediction and a late scene cut.
const std::vector<std::string> kCavlc{"-x264-params",
                                      "intra-refresh=1:keyint=30:bframes=0:ref=1:slices=1:cabac=0:weightp=1:scenecut=60"};
// Two B-pictures without a pyramid, two references, two slices a picture.
const std::vector<std::string> kCavlcB{"-x264-params",
                                       "intra-refresh=1:keyint=30:bframes=2:b-pyramid=none:ref=2:slices=2:cabac=0:weightp=1:scenecut=60"};

INSTANTIATE_TEST_SUITE_P(
    RefreshCavlc, Repeatable,
    ::testing::Values(
        // Read backwards at four threads, frames 1-29 came out of the decoder that had
        // decoded packet 47, told ok with pictures that were not theirs.
        DamagedClip{"h264_refresh_cavlc.ts", "libx264", kCavlc, "amount=30*eq(n\\,47)", 4, true},
        // Read backwards, from the middle or shuffled, the 38 frames of the intact groups
        // before the damage.
        DamagedClip{"h264_refresh_cavlc_b.ts", "libx264", kCavlcB, "amount=30*eq(n\\,78)", 4, true},
        // The first slice header of recovery point 29 zeroed, which the transport stream's
        // parser cut from the picture's second slice: no number in its packet can be read.
        // Taken for no recovery point, it was a place a decode began at: frames 31-40 of its
        // refresh were told missing as read forward, and read backwards, from the middle or
        // shuffled they were other pictures.
        DamagedClip{"h264_refresh_cavlc_b_key_header.ts", "libx264", kCavlcB, "slice 29 zero 0 12", 4, true}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
