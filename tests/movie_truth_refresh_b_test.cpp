// Damaged H.264 with intra refresh and B-pictures, held to FFmpeg's own decode of it (see
// damage_truth.h): transport streams cut short, whose last recovery point or the pictures
// around it are cut, noise in a refresh that runs on past the next recovery point, slice
// headers zeroed or with a bit flipped, and a B-picture's order count damaged in a Matroska
// cluster.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefreshEight{"-x264-params", "intra-refresh=1:keyint=8:bframes=1:ref=1"};
const std::vector<std::string> kRefreshTen{"-x264-params", "intra-refresh=1:keyint=10:bframes=1:ref=1"};
const std::vector<std::string> kRefreshLong{"-x264-params", "intra-refresh=1:keyint=25:bframes=1:ref=1"};
const std::vector<std::string> kRefreshSliced{"-x264-params", "intra-refresh=1:keyint=10:bframes=2:ref=2:b-pyramid=none",
                                              "-slices", "4"};
const std::vector<std::string> kRefreshPyramid{"-x264-params",
                                               "intra-refresh=1:keyint=25:bframes=3:ref=4:b-pyramid=normal:weightp=0"};
// A refresh that runs past the next recovery points, which are then no key frames.
const std::vector<std::string> kRefreshTwoRefs{"-x264-params", "intra-refresh=1:keyint=10:bframes=1:ref=2:weightp=2"};
// Four slices a picture: the B-pictures shown before the picture that completes each refresh.
const std::vector<std::string> kRefreshLongSliced{"-x264-params", "intra-refresh=1:keyint=25:bframes=1:ref=4:weightp=2",
                                                  "-slices", "4"};
const std::vector<std::string> kRefreshPyramidSliced{
    "-x264-params", "intra-refresh=1:keyint=10:bframes=2:ref=1:b-pyramid=normal:weightp=0", "-slices", "4"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        // The last packet, a recovery point, cut: the group before it is decoded again from
        // the recovery point before that. At six threads the B-pictures on the way there
        // were skipped, and the decoder gave nothing until a later refresh completed: frames
        // 55-69 were told damaged and missing in turn, otherwise from run to run, where one
        // thread told them ok.
        TruthClip{"h264_refresh_b_cut.ts", "libx264", kRefreshEight, "truncate"},
        // Cut inside the last packet, the B-picture of frame 70: its group, decoded afresh at
        // its recovery point, gave it out and dropped the P-picture of frame 71, whole, as
        // the decoder was drained. Frame 71 was told missing read from the start, ok read
        // from the end.
        TruthClip{"h264_refresh_b_cut_late.ts", "libx264", kRefreshLong, "truncate"},
        // Noise on packet 33, in the refresh from recovery point 29: that group and the one
        // before are decoded again. Read from the middle at six threads, the group before was
        // deferred for its leading pictures and never decoded afresh, as its refresh ran on
        // to the damaged group's key frame: frame 28, after its refresh, was told missing.
        TruthClip{"h264_refresh_b_noise.ts", "libx264", kRefreshTen, "amount=100*eq(n\\,33)"},
        // The first of the four slice headers of packet 11, the B-picture of frame 10,
        // zeroed: the demuxer's parser splits the unit there, and FFmpeg gives the picture of
        // the three slices after it (concealed, untimed) the next frame's time, then frame
        // 11's own intact one. Frame 11 was taken as complained of, told ok.
        TruthClip{"h264_refresh_b_split_unit.ts", "libx264", kRefreshSliced, "header zeroed 11"},
        // A bit flipped in the slice header of packet 22, the reference B-picture of frame
        // 21, in the group of the IDR picture: the decoder's only word is that it lets go of
        // a reference it does not hold, and frames 21 and 22 were told ok with pictures
        // other than their intact ones.
        TruthClip{"h264_refresh_b_header_bit.mp4", "libx264", kRefreshPyramid, "header bit 22 3 1"},
        // A bit of the slice header of packet 27, a P-picture of the refresh, flipped: its
        // frame number changed. Read from the middle, a decode that skipped the B-pictures on
        // the way heard a gap in the frame numbers there, which the decode of every picture
        // does not: frames 27-28 were told damaged, ok read from the start.
        TruthClip{"h264_refresh_b_flip.ts", "libx264", kRefreshTwoRefs, "slice 27 flip 1 5"},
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
        // A bit flipped in the order count of packet 21's first slice, a B-picture: the
        // decoder gives it out after the P-picture shown after it, without a word, and the
        // cluster fails its checksum. The decode at opening took it; a reading told frame 20
        // missing.
        TruthClip{"h264_refresh_b_order_flipped.mkv", "libx264", kRefreshSliced, "header bit 21 1 1"},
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
