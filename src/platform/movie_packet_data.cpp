// What a packet's own bytes say (see movie_packet_data.h): the slice and picture headers
// of H.264, HEVC, MPEG-1/2, MPEG-4 part 2 and VP9, read with no decoding.
#include "platform/movie_packet_data.h"

#include "platform/movie_index_units.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace moviepackets {

FieldFinder::FieldFinder(const AVCodecParameters* par)
{
    if (par->codec_id != AV_CODEC_ID_H264)
        return;
    parser.reset(av_parser_init(par->codec_id));
    ctx.reset(avcodec_alloc_context3(nullptr));
    if (!parser || !ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) {
        parser.reset();
        return;
    }
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    // Progressive streams, the common case, are not parsed past their first pictures.
    watching = par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_BB
               || par->field_order == AV_FIELD_TB || par->field_order == AV_FIELD_BT;
}

int FieldFinder::structure(const AVPacket* p)
{
    if (!parser || (!watching && seen >= kLookAt))
        return AV_PICTURE_STRUCTURE_UNKNOWN;
    ++seen;
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser.get(), ctx.get(), &out, &outSize, p->data, p->size, p->pts, p->dts, p->pos);
    const int s = parser->picture_structure;
    if (s == AV_PICTURE_STRUCTURE_TOP_FIELD || s == AV_PICTURE_STRUCTURE_BOTTOM_FIELD)
        watching = true;
    return s;
}

void FieldFinder::ParserClose::operator()(AVCodecParserContext* p) const
{
    av_parser_close(p);
}

template <typename F>
void ReferenceFinder::forEachUnit(const uint8_t* data, int size, F&& f) const
{
    movieindex::forEachUnit(data, size, lengthSize, f);
}

ReferenceFinder::ReferenceFinder(const AVCodecParameters* par) : codec(par->codec_id)
{
    const uint8_t* x = par->extradata;
    const int n = par->extradata_size;
    // avcC and hvcC give the size of the length before each NAL unit; without them the
    // units are separated by start codes.
    if (codec == AV_CODEC_ID_H264 && x && n >= 7 && x[0] == 1)
        lengthSize = (x[4] & 3) + 1;
    else if (codec == AV_CODEC_ID_HEVC && x && n >= 23 && x[0] == 1)
        lengthSize = (x[21] & 3) + 1;
    // avcC's sequence parameter sets: a count, then each with its length; and its picture
    // parameter sets so.
    if (codec == AV_CODEC_ID_H264 && lengthSize > 0 && n >= 6) {
        int at = 6;
        for (int i = 0; i < (x[5] & 0x1F) && at + 2 <= n; ++i) {
            const int size = x[at] << 8 | x[at + 1];
            if (at + 2 + size > n)
                return;
            frameNumbers.sequence(x + at + 2, size);
            at += 2 + size;
        }
        const int count = at < n ? x[at++] : 0;
        for (int i = 0; i < count && at + 2 <= n; ++i) {
            const int size = x[at] << 8 | x[at + 1];
            if (at + 2 + size > n)
                return;
            frameNumbers.pictureParameters(x + at + 2, size);
            at += 2 + size;
        }
    }
}

int ReferenceFinder::frameNum(const uint8_t* data, int size, int* orderCount)
{
    if (orderCount)
        *orderCount = -1;
    if (codec != AV_CODEC_ID_H264)
        return -1;
    int found = -1;
    bool sliceSeen = false;
    forEachUnit(data, size, [&](const uint8_t* u, int n) {
        if (n < 1)
            return;
        const int type = u[0] & 0x1F;
        if (type == 7) {
            frameNumbers.sequence(u, n);
            return;
        }
        if (type == 8) {
            frameNumbers.pictureParameters(u, n);
            return;
        }
        if (type != 1 && type != 5)
            return;
        // The order count of the first slice only.
        if (orderCount && !sliceSeen)
            *orderCount = frameNumbers.orderCount(u, n);
        sliceSeen = true;
        // The first slice whose header can be read: the decoder makes the picture from the
        // next slice where the first one's header is refused.
        if (found < 0)
            found = frameNumbers.frameNum(u, n);
    });
    return found;
}

bool ReferenceFinder::severalSlices(const uint8_t* data, int size) const
{
    if (codec != AV_CODEC_ID_HEVC)
        return false;
    int slices = 0;
    forEachUnit(data, size, [&](const uint8_t* u, int n) {
        // Every slice segment is a unit of its own: a second one, dependent or not.
        if (n >= 3 && ((u[0] >> 1) & 0x3F) < 32)
            ++slices;
    });
    return slices > 1;
}

namespace {

// Calls f(type, payload, length) for each message of an SEI unit `u` of `n` bytes whose
// header takes `header` bytes, over its bytes without the start-code emulation bytes
// (00 00 03), until f returns true. A message running past the unit ends the walk.
template <typename F>
void forEachSeiMessage(const uint8_t* u, int n, int header, F&& f)
{
    std::vector<uint8_t> rbsp;
    rbsp.reserve(static_cast<size_t>(n));
    for (int i = header, zeros = 0; i < n; ++i) {
        if (zeros >= 2 && u[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = u[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(u[i]);
    }
    size_t at = 0;
    while (at + 2 <= rbsp.size()) {
        int type = 0, length = 0;
        while (at < rbsp.size() && rbsp[at] == 0xFF)
            type += 255, ++at;
        if (at >= rbsp.size())
            return;
        type += rbsp[at++];
        while (at < rbsp.size() && rbsp[at] == 0xFF)
            length += 255, ++at;
        if (at >= rbsp.size())
            return;
        length += rbsp[at++];
        if (length > static_cast<int>(rbsp.size() - at))
            return;
        if (f(type, rbsp.data() + at, length))
            return;
        at += static_cast<size_t>(length);
    }
}

} // namespace

int ReferenceFinder::recoveryFrames(const uint8_t* data, int size) const
{
    if (codec != AV_CODEC_ID_H264)
        return -1;
    int found = -1;
    forEachUnit(data, size, [&](const uint8_t* u, int n) {
        if (n < 2 || (u[0] & 0x1F) != 6 || found >= 0)
            return;
        forEachSeiMessage(u, n, 1, [&](int type, const uint8_t* payload, int length) {
            if (type == 6)
                found = exponentGolomb(payload, length);
            return found >= 0;
        });
    });
    return found;
}

bool ReferenceFinder::pictureHash(const uint8_t* data, int size) const
{
    if (codec != AV_CODEC_ID_HEVC)
        return false;
    bool found = false;
    forEachUnit(data, size, [&](const uint8_t* u, int n) {
        // A suffix SEI unit (type 40) whose decoded picture hash (message 132) is an MD5
        // (hash_type 0): the one kind FFmpeg's decoder checks.
        if (found || n < 3 || ((u[0] >> 1) & 0x3F) != 40)
            return;
        forEachSeiMessage(u, n, 2, [&](int type, const uint8_t* payload, int length) {
            found = type == 132 && length >= 1 && payload[0] == 0;
            return found;
        });
    });
    return found;
}

bool ReferenceFinder::idr(const uint8_t* data, int size) const
{
    if (codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO) {
        // The group header: its start code, 25 bits of time code, then closed_gop.
        for (int i = 0; i + 7 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB8)
                return (data[i + 7] & 0x40) != 0;
        return false;
    }
    if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC)
        return true;
    bool found = false;
    forEachUnit(data, size, [&](const uint8_t* u, int n) {
        if (n >= 1)
            found = found || (codec == AV_CODEC_ID_H264 ? (u[0] & 0x1F) == 5 : ((u[0] >> 1) & 0x3F) == 19 || ((u[0] >> 1) & 0x3F) == 20);
    });
    return found;
}

bool ReferenceFinder::keyFrame(const uint8_t* data, int size) const
{
    if (codec != AV_CODEC_ID_VP9)
        return true;
    // The uncompressed header: frame_marker (2), the profile's bits (2, and a reserved
    // one in profile 3), show_existing_frame, frame_type (0: key), show_frame,
    // error_resilient_mode, then a key frame's sync code.
    int bit = 0;
    const auto read = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | (bit / 8 < size ? (data[bit / 8] >> (7 - bit % 8)) & 1 : 0);
        return v;
    };
    if (size < 8 || read(2) != 2)
        return false;
    const uint32_t low = read(1);
    if ((read(1) << 1 | low) == 3)
        read(1);
    if (read(1) != 0 || read(1) != 0)
        return false;
    read(2);
    return read(24) == 0x498342;
}

bool ReferenceFinder::reference(const uint8_t* data, int size) const
{
    switch (codec) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC: {
        int slices = 0;
        bool referenced = false;
        forEachUnit(data, size, [&](const uint8_t* u, int n) {
            if (n < 1)
                return;
            if (codec == AV_CODEC_ID_H264) {
                const int type = u[0] & 0x1F;
                if (type == 1 || type == 5) {
                    ++slices;
                    referenced = referenced || (u[0] & 0x60) != 0;
                }
            } else {
                // A unit whose header the decoder refuses (its forbidden bit set, or a
                // temporal id of zero, as zeroed bytes make it) tells nothing of the
                // picture's kind: read as a non-reference picture, a leading picture whose
                // header was zeroed blamed none of the B-pictures predicted from it.
                const int type = (u[0] >> 1) & 0x3F;
                if (type < 32 && !(u[0] & 0x80) && n >= 2 && (u[1] & 7) != 0) {
                    ++slices;
                    referenced = referenced || type > 14 || type % 2 == 1;
                }
            }
        });
        return slices == 0 || referenced;
    }
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
        // picture_start_code, 10 bits of temporal reference, 3 of picture_coding_type.
        for (int i = 0; i + 5 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0)
                return ((data[i + 5] >> 3) & 7) != 3;
        return true;
    case AV_CODEC_ID_MPEG4:
        // vop_start_code, then vop_coding_type in two bits.
        for (int i = 0; i + 4 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6)
                return (data[i + 4] >> 6) != 2;
        return true;
    default:
        return true;
    }
}

bool ReferenceFinder::malformed(const uint8_t* data, int size) const
{
    if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC)
        return false;
    return movieindex::malformedSlices(data, size,
                                       codec == AV_CODEC_ID_H264 ? movieindex::UnitCodec::H264 : movieindex::UnitCodec::Hevc,
                                       lengthSize);
}

bool ReferenceFinder::pictureMerged(const uint8_t* data, int size) const
{
    if (codec != AV_CODEC_ID_H264)
        return false;
    bool open = false;   // a delimiter read, and no slice since
    bool merged = false;
    forEachUnit(data, size, [&](const uint8_t* u, int n) {
        if (n < 1 || merged)
            return;
        const int type = u[0] & 0x1F;
        if (type == 9) {
            merged = open;
            open = true;
        } else if (type >= 1 && type <= 5 && !(u[0] & 0x80)) {
            open = false;
        }
    });
    return merged;
}

int ReferenceFinder::exponentGolomb(const uint8_t* data, int size)
{
    int bit = 0;
    const auto read = [&] {
        if (bit / 8 >= size)
            return -1;
        const int b = (data[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return b;
    };
    int zeros = 0;
    int first = read();
    for (; first == 0; first = read())
        if (++zeros > 30)
            return -1;
    if (first < 0)
        return -1;
    int value = 1;
    for (int i = 0; i < zeros; ++i) {
        const int b = read();
        if (b < 0)
            return -1;
        value = value << 1 | b;
    }
    return value - 1;
}

int mpeg4Sprites(const uint8_t* data, int size)
{
    int at = -1;
    for (int i = 0; data && i + 4 < size && at < 0; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xF0) == 0x20)
            at = i + 4;
    if (at < 0)
        return -1;
    int64_t bit = 0;
    bool over = false;
    const int n = size - at;
    const auto read = [&](int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++bit) {
            over = over || bit >= int64_t(n) * 8;
            v = v << 1 | (over ? 0u : (data[at + bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return v;
    };
    read(1 + 8);   // random_accessible_vol, video_object_type_indication
    int verid = 1;
    if (read(1)) {   // is_object_layer_identifier
        verid = static_cast<int>(read(4));
        read(3);
    }
    if (read(4) == 15)   // aspect_ratio_info: extended
        read(16);
    if (read(1)) {   // vol_control_parameters
        read(3);     // chroma_format, low_delay
        if (read(1))
            read(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);   // vbv_parameters
    }
    const uint32_t shape = read(2);
    if (shape == 3 && verid != 1)
        read(4);
    read(1);
    const uint32_t resolution = read(16);
    read(1);
    if (read(1)) {   // fixed_vop_rate
        int bits = 1;
        while (bits < 16 && (1u << bits) < resolution)
            ++bits;
        read(bits);
    }
    if (shape == 2)
        return over ? -1 : 0;   // binary only: no sprites
    if (shape == 0)
        read(1 + 13 + 1 + 13 + 1);   // width and height between markers
    read(2);                          // interlaced, obmc_disable
    const uint32_t sprites = read(verid == 1 ? 1 : 2);
    return over ? -1 : sprites != 0;
}

} // namespace moviepackets
