// H.264 with intra refresh and B-pictures with a bit of a slice header flipped, held to
// FFmpeg's own decode of it (see damage_truth.h): the decoder may say nothing, or only that
// it lets go of a reference it does not hold, or give a picture out of its turn.
#include "damage_truth.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRefreshSliced{"-x264-params", "intra-refresh=1:keyint=10:bframes=2:ref=2:b-pyramid=none",
                                              "-slices", "4"};
const std::vector<std::string> kRefreshPyramid{"-x264-params",
                                               "intra-refresh=1:keyint=25:bframes=3:ref=4:b-pyramid=normal:weightp=0"};
// A refresh that runs past the next recovery points, which are then no key frames.
const std::vector<std::string> kRefreshTwoRefs{"-x264-params", "intra-refresh=1:keyint=10:bframes=1:ref=2:weightp=2"};
const std::vector<std::string> kRefreshPyramidCavlc{
    "-x264-params", "intra-refresh=1:keyint=30:bframes=3:b-pyramid=normal:ref=4:slices=1:cabac=0"};
const std::vector<std::string> kRefreshTwoRefsP{"-x264-params",
                                                "intra-refresh=1:keyint=30:bframes=0:ref=2:slices=1:weightp=0"};
// Two B-pictures without a pyramid and two slices a picture, at one and at two references.
const std::vector<std::string> kRefreshTwoSlicesCavlc{
    "-x264-params", "intra-refresh=1:keyint=50:bframes=2:b-pyramid=none:ref=1:slices=2:cabac=0"};
const std::vector<std::string> kRefreshTwoSlicesTwoRefs{
    "-x264-params", "intra-refresh=1:keyint=50:bframes=2:b-pyramid=none:ref=2:slices=2:cabac=1"};
// A B-pyramid of four references, and one of two with weighted prediction and a late scene cut.
const std::vector<std::string> kRefreshPyramidLong{
    "-x264-params", "intra-refresh=1:keyint=50:bframes=3:b-pyramid=normal:ref=4:slices=1:cabac=1"};
const std::vector<std::string> kRefreshPyramidWeighted{
    "-x264-params", "intra-refresh=1:keyint=30:bframes=3:b-pyramid=normal:ref=2:slices=1:cabac=1:weightp=1:scenecut=60"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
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
        // A bit flipped in the order count of packet 21's first slice, a B-picture: the
        // decoder gives it out after the P-picture shown after it, without a word, and the
        // cluster fails its checksum. The decode at opening took it; a reading told frame 20
        // missing.
        TruthClip{"h264_refresh_b_order_flipped.mkv", "libx264", kRefreshSliced, "header bit 21 1 1"},
        // A bit flipped in the slice header of packet 65, a P-picture of the refresh from
        // the recovery point of frame 64: it ends the reordering of its reference list at
        // once. FFmpeg's decode says nothing; the cluster fails its checksum. The group
        // was decoded afresh from the recovery point, which gave frames 84-99 other
        // pictures than the decode that came to it from before, told ok, the decoder's
        // complaints taken for the fresh start's own.
        TruthClip{"h264_refresh_reorder_bit.mkv", "libx264", kRefreshPyramidCavlc, "header bit 65 2 4"},
        // A bit flipped in the slice header of packet 52, an I-picture of a scene cut (a
        // key frame, no recovery point), in the cluster that begins at the recovery point
        // of packet 30: that refresh is decoded on from the group before, and a seek to
        // packet 52 lands on the cluster's first key frame. Begun there, the group was
        // deferred to the one before, whose decode sought packet 52 again, without end.
        TruthClip{"h264_refresh_cut_header_bit.mkv", "libx264", kRefreshTwoRefsP, "header bit 52 0 5"},
        // A bit flipped in the order count of packet 33, the B-picture of frame 32, in an MP4
        // file: nothing fails a checksum and the decoder says nothing, but gives the picture
        // out after the P-picture of frame 33, decoded before it. Taken for lost when frame
        // 33 came out, frame 32 was told missing where FFmpeg shows it.
        TruthClip{"h264_refresh_b_order_late.mp4", "libx264", kRefreshTwoSlicesCavlc, "header bit 33 1 2"},
        // The same in packet 57, the B-picture of frame 56, whose order count the flip made
        // larger than frame 62's: it came out after that frame, and FFmpeg drops the
        // B-pictures of frames 58, 60, 61 and 63 decoded after it, whose order counts are
        // then past. Frame 56 was told missing.
        TruthClip{"h264_refresh_b_order_later.ts", "libx264", kRefreshTwoSlicesTwoRefs, "header bit 57 1 4"},
        // The same in packet 75, the reference B-picture of frame 75 in a pyramid: the
        // decoder gave the P-picture of frame 77 out before it and frame 74, and the
        // picture itself after frame 88. Frames 74 and 75 were told missing.
        TruthClip{"h264_refresh_pyramid_order_late.mp4", "libx264", kRefreshPyramidLong, "header bit 75 1 4"},
        // A bit flipped in the first byte of packet 77's slice, the P-picture of frame 79:
        // it is counted before frame 76, and comes out before the P-picture of frame 76
        // (packet 74), decoded before it. Taken for lost, that intact picture was told missing
        // and blamed with the B-pictures of frames 74 and 75 predicted from it, all before
        // the damage.
        TruthClip{"h264_refresh_b_order_slice.mp4", "libx264", kRefreshTwoSlicesTwoRefs, "slice 77 flip 1 3"},
        // The same in Matroska: the P-picture of frame 76, of the cluster that fails its
        // checksum, came out after that of frame 79, and was taken for the damaged one, its
        // order count read wrong: frames 74-76 were blamed before the damage.
        TruthClip{"h264_refresh_p_order_slice.mkv", "libx264", kRefreshTwoSlicesTwoRefs, "slice 77 flip 1 3"},
        // A bit flipped in the slice header of packet 49, a B-picture of a pyramid with
        // weighted prediction, puts its order count out of turn: frame 52 was told missing
        // where FFmpeg shows it.
        TruthClip{"h264_refresh_weighted_order.ts", "libx264", kRefreshPyramidWeighted, "header bit 49 1 2"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
