#pragma once
// H.264's frame numbers, read from the slice headers with no decoding: each reference
// picture takes the number after the one before it, so a number that skips tells that
// reference pictures were lost right before it, in decode order, where the timestamps
// tell only that a frame is missing.
#include <cstdint>

namespace movieindex {

class FrameNumbers {
public:
    // A sequence parameter set: its NAL unit, header byte included.
    void sequence(const uint8_t* unit, int size);
    // The frame number of a coded slice's NAL unit (header byte included); -1 where it
    // cannot be told (no sequence parameter set read yet, a unit too short, a header no
    // encoder writes).
    int frameNum(const uint8_t* unit, int size) const;
    // The order count a coded slice's NAL unit gives its picture (pic_order_cnt_lsb): where
    // the stream counts them so and the picture is a frame; -1 otherwise.
    int orderCount(const uint8_t* unit, int size) const;
    // Order counts wrap at this; 0 where they cannot be read.
    int orderCountWrap() const { return orderCountBits > 0 ? 1 << orderCountBits : 0; }
    // Numbers wrap at this; 0 where they cannot be read or the stream may skip numbers on
    // purpose (gaps_in_frame_num_allowed_flag).
    int wrap() const { return gapsAllowed ? 0 : maxFrameNum; }
    // The most reference frames the decoder holds (max_num_ref_frames); 0 where not read.
    int referenceFrames() const { return maxReferences; }
    // A picture parameter set: its NAL unit, header byte included.
    void pictureParameters(const uint8_t* unit, int size);
    // A picture parameter set read codes its pictures without CABAC (CAVLC).
    bool withoutCabac() const { return cavlc; }

private:
    int frameNumBits = 0;
    int maxFrameNum = 0;
    bool separatePlanes = false;
    bool gapsAllowed = false;
    int maxReferences = 0;
    int orderCountBits = 0;   // of pic_order_cnt_lsb; 0 where the stream counts otherwise
    bool frameMbsOnly = true;
    bool cavlc = false;
};

} // namespace movieindex
