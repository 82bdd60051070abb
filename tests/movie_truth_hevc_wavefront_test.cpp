// Damaged HEVC of four slices a picture in wavefront rows, in Matroska without checksums,
// held to FFmpeg's own decode of it (see damage_truth.h). Noise that a row's decoding takes
// without a word throws the rows after it off on one thread, where slice threads read each
// row from its own entry point: the damage one thread finds, and its pictures, went unseen
// at six threads, and no checksum told of it before decoding.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

// x265 makes wavefront rows only on a thread pool.
const std::vector<std::string> kWavefront{"-x265-params",
                                          "slices=4:ctu=32:keyint=25:log-level=error:pools=1:frame-threads=1"};
const std::vector<std::string> kWavefrontSmallBlocks{
    "-x265-params", "slices=4:ctu=16:keyint=25:log-level=error:pools=1:frame-threads=1"};
const std::vector<std::string> kNoChecksums{"-write_crc32", "0"};
// B-pictures in open groups, whose leading pictures refer to the group before.
const std::vector<std::string> kWavefrontOpenGroups{
    "-x265-params", "keyint=25:bframes=3:slices=4:log-level=error:pools=1:frame-threads=1"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        // Noise FFmpeg's decode takes without a word, and noise on a tenth of the packets.
        TruthClip{"hevc_wavefront_silent.mkv", "libx265", kWavefront, "amount=30*eq(n\\,40)", "160x120", false, kNoChecksums},
        TruthClip{"hevc_wavefront_noise_tenth.mkv", "libx265", kWavefront, "amount=100*not(mod(n\\,10))", "160x120",
                  false, kNoChecksums},
        // Coding blocks of 16 x 16, a height of 120: noise on every packet leaves the last 8
        // rows of frame 21 unwritten, below the last whole block of the marks.
        TruthClip{"hevc_wavefront_last_rows.mkv", "libx265", kWavefrontSmallBlocks, "amount=3000", "160x120",
                  false, kNoChecksums},
        // The second group's key picture without its first slice: the decode of its group
        // afresh gave none of the next group's leading pictures, which the decode from the
        // group before gives; they were told missing with a picture shown.
        TruthClip{"hevc_wavefront_key_header.mkv", "libx265", kWavefrontOpenGroups, "key header", "320x240", false,
                  kNoChecksums}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
