#pragma once
// What a packet's own bytes say, read with no decoding as the file is read through at
// opening: whether an H.264 packet holds a field picture, whether other pictures may be
// predicted from it, whether a key packet is a clean start (IDR) or a key frame at all,
// H.264's frame numbers and recovery points, HEVC pictures of several slices. The
// container's flags do not tell these, and the packet table needs them.
#include "platform/movie_av.h"
#include "platform/movie_framenum.h"

#include <cstdint>
#include <memory>

struct AVCodecParameters;
struct AVCodecParserContext;
struct AVPacket;

namespace moviepackets {

// Which packets of an H.264 stream are field pictures, by the codec's parser (it reads no
// more than the slice headers). Camcorders store each field of an interlaced frame as a
// picture and a packet of its own; the decoder makes one frame of the two.
class FieldFinder {
public:
    explicit FieldFinder(const AVCodecParameters* par);

    // AV_PICTURE_STRUCTURE_* of the packet; UNKNOWN once the stream is known to hold
    // none but frame pictures.
    int structure(const AVPacket* p);

private:
    struct ParserClose {
        void operator()(AVCodecParserContext* p) const;
    };
    static constexpr int kLookAt = 16;
    std::unique_ptr<AVCodecParserContext, ParserClose> parser;
    movieav::CodecPtr ctx;
    bool watching = false;
    int seen = 0;
};

// Whether other pictures may be predicted from a packet's picture, from its own data: an
// H.264 picture whose slices all have nal_ref_idc 0, an HEVC sub-layer non-reference
// picture, an MPEG-1/2 or MPEG-4 part 2 B-picture is none. Damage in such a picture harms
// it alone. Unknown kinds count as references.
class ReferenceFinder {
public:
    explicit ReferenceFinder(const AVCodecParameters* par);

    // H.264's frame number of the packet's picture (see FrameNumbers); -1 for others. And,
    // where asked, its order count (see FrameNumbers::orderCount), read on the same walk.
    int frameNum(const uint8_t* data, int size, int* orderCount = nullptr);

    int frameNumWrap() const { return frameNumbers.wrap(); }

    int orderCountWrap() const { return frameNumbers.orderCountWrap(); }
    int referenceFrames() const { return frameNumbers.referenceFrames(); }
    // Some picture parameter set read so far (in avcC or the packets passed to frameNum)
    // codes its pictures without CABAC.
    bool withoutCabac() const { return frameNumbers.withoutCabac(); }

    // Whether an HEVC picture comes in more than one slice: in a picture of several
    // independent slices (not the segments of one), the first slice segment of each.
    bool severalSlices(const uint8_t* data, int size) const;

    // The count of frames an H.264 recovery point message says the refresh from this
    // picture takes (recovery_frame_cnt); -1 where the packet carries none.
    int recoveryFrames(const uint8_t* data, int size) const;

    // Whether an HEVC packet carries the MD5 of its own picture (a decoded picture hash),
    // which the decoder checks (see MovieDecoder::openDecoder).
    bool pictureHash(const uint8_t* data, int size) const;

    // A key picture nothing after it refers past: an IDR picture (H.264 and HEVC), an
    // MPEG-1/2 picture led by the header of a closed group (the B-pictures of an open one
    // refer to the group before); every other kind counts as one.
    bool idr(const uint8_t* data, int size) const;

    // Whether a packet flagged as a key frame holds one, where its data say: a VP9 packet
    // whose first frame is no key frame (a damaged remux may flag merged packets so) needs
    // the frames before it, and is not a place to start decoding from.
    bool keyFrame(const uint8_t* data, int size) const;

    bool reference(const uint8_t* data, int size) const;

    // Whether an H.264 or HEVC packet's slices hold bytes no encoder writes (see
    // movieindex::malformedSlices): damage in the file, whatever the decoder says.
    bool malformed(const uint8_t* data, int size) const;

    // Whether an H.264 packet holds an access unit with no slice the decoder can read: an
    // access unit delimiter followed by another before any. A transport stream's parser
    // ends a picture at the delimiter after its slices; where damage hid them all, it runs
    // on and hands out that picture's data with the next one's, under the first's time.
    bool pictureMerged(const uint8_t* data, int size) const;

private:
    // An unsigned Exp-Golomb number at the start of `data`; -1 where it runs off the end.
    static int exponentGolomb(const uint8_t* data, int size);

    // Calls f(unit, size) for each NAL unit of the packet.
    template <typename F>
    void forEachUnit(const uint8_t* data, int size, F&& f) const;

    int codec;   // an AVCodecID
    int lengthSize = 0;
    movieindex::FrameNumbers frameNumbers;
};

// Whether an MPEG-4 part 2 stream may hold sprite (S) pictures, from the video object
// layer header in `data` (the codec's configuration or a key packet): 0 where its
// sprite_enable says none, 1 where it says some, -1 where no such header is read. In a
// stream that holds none, a picture decoded as one had its header damaged: noise made a
// B-picture's coding type read as S, which the decoder then takes for a reference.
int mpeg4Sprites(const uint8_t* data, int size);

} // namespace moviepackets
