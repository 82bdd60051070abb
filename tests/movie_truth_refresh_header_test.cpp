// H.264 with intra refresh and B-pictures whose slice headers were zeroed, held to FFmpeg's
// own decode of it (see damage_truth.h): a transport stream's parser cuts such a picture in
// two, and a decode begun at a recovery point drops what it has not counted as recovered.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefreshSliced{"-x264-params", "intra-refresh=1:keyint=10:bframes=2:ref=2:b-pyramid=none",
                                              "-slices", "4"};
const std::vector<std::string> kRefreshPyramid{"-x264-params",
                                               "intra-refresh=1:keyint=25:bframes=3:ref=4:b-pyramid=normal:weightp=0"};
// Four slices a picture: the B-pictures shown before the picture that completes each refresh.
const std::vector<std::string> kRefreshLongSliced{"-x264-params", "intra-refresh=1:keyint=25:bframes=1:ref=4:weightp=2",
                                                  "-slices", "4"};
const std::vector<std::string> kRefreshPyramidSliced{
    "-x264-params", "intra-refresh=1:keyint=10:bframes=2:ref=1:b-pyramid=normal:weightp=0", "-slices", "4"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        // The first of the four slice headers of packet 11, the B-picture of frame 10,
        // zeroed: the demuxer's parser splits the unit there, and FFmpeg gives the picture of
        // the three slices after it (concealed, untimed) the next frame's time, then frame
        // 11's own intact one. Frame 11 was taken as complained of, told ok.
        TruthClip{"h264_refresh_b_split_unit.ts", "libx264", kRefreshSliced, "header zeroed 11"},
        // The slice header of packet 68 zeroed in part, the picture that completes the refresh
        // from recovery point 51: the B-picture decoded after it and shown before it, of the
        // refresh, came from the decoder that came to the group from the one before, at six
        // threads on its threads, and its picture changed from run to run.
        TruthClip{"h264_refresh_b_sliced_header.mp4", "libx264", kRefreshLongSliced, "slice 68 zero 3 7"},
        // The second slice header of packet 37 zeroed, in the refresh from recovery point 33,
        // whose group is decoded on from the group before: at six threads that decoder's
        // threads blamed packet 36 of the refresh (frame 38), and the complaint stood when the
        // group was decoded again on one thread, which tells frame 38 ok.
        TruthClip{"h264_refresh_pyramid_slice2.ts", "libx264", kRefreshPyramidSliced, "slice2 37 zero 0 14"},
        // The first slice header of the B-picture of packet 38 zeroed: the demuxer's parser
        // cut the picture in two, the timed part holding that slice alone, and FFmpeg made the
        // picture, damaged, of the untimed rest: its frame was told missing.
        TruthClip{"h264_refresh_b_slice_header.ts", "libx264", kRefreshPyramidSliced, "header zeroed 38"},
        // The same in a Matroska file, at the last B-picture before a recovery point of a
        // B-pyramid: its cluster fails the checksum, and the decode that places that damage
        // as the file opens drained the group afresh from its recovery point, which held back
        // the P-picture of the refresh decoded before it. That frame was told missing, and
        // the two intact B-pictures before the damage were blamed.
        TruthClip{"h264_refresh_pyramid_slice_header.mkv", "libx264", kRefreshPyramid, "header zeroed 73"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
