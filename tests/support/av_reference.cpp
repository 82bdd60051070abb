/*
 * Writes small test video clips with FFmpeg's libraries and reads files back as reference
 * pictures, packet lists and timings. encodeClip turns each picture from a frame generator into
 * the requested pixel format and passes it through an encoder and muxer; makeRawClip and
 * makeMpeg2Clip only pick the codec and container. remux copies packets between containers without
 * decoding them, and packets lists what the demuxer reads for the video stream. Every decoding
 * helper goes through decodeEach, which hands each decoded frame to a callback, and uses toRgb32
 * to build images. Each FFmpeg object is held by a unique_ptr with Deleter or InputCloser, so
 * every early return frees it.
 */
#include "support/av_reference.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace AvReference {

namespace {

// One deleter covers each FFmpeg object kind by overload; the free functions that take a
// pointer-to-pointer get the address of the local copy.
struct Deleter {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

// Demuxer contexts opened by avformat_open_input need avformat_close_input, which also closes
// their I/O, so they cannot share Deleter's avformat_free_context.
struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// The error pointer may be null; returning false lets callers write return fail(...) in one step.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// A frame tagged with an untagged or unlisted colour space falls back on its height: a 640x480
// frame gets BT.601 and a 1280x720 frame gets BT.709.
int matrixOf(const AVFrame* f)
{
    switch (f->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    default: return f->height < 720 ? SWS_CS_ITU601 : SWS_CS_ITU709;
    }
}

// The J formats are full range whatever their tag says; any other format is full range only when
// tagged with JPEG range.
bool fullRangeOf(const AVFrame* f)
{
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return f->color_range == AVCOL_RANGE_JPEG;
    }
}

// Returns a null QImage when no converter exists for the frame's format or when the conversion
// yields fewer rows than the frame has.
QImage toRgb32(const AVFrame* f)
{
    Owned<SwsContext> sws(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                         f->height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws)
        return QImage();
    // The source side uses the frame's matrix and range, and the output is full range (1);
    // brightness 0 and contrast and saturation 1 << 16 mean no change in 16.16 fixed point.
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(matrixOf(f)), fullRangeOf(f) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // Rows of whole 64-pixel blocks and rows to spare below: whatever the converter
    // writes past the picture lands in memory of its own.
    const int stride = (f->width + 63) / 64 * 64 * 4;
    // For a 100x50 frame the stride is 128 * 4 = 512 bytes and the buffer is 512 * 54 + 256 bytes.
    std::vector<uint8_t> room(static_cast<size_t>(stride) * (f->height + 4) + 256);
    uint8_t* planes[4] = {room.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    if (sws_scale(sws.get(), f->data, f->linesize, 0, f->height, planes, strides) != f->height)
        return QImage();
    // Rows are copied one at a time because the QImage has its own stride; only width * 4 bytes of
    // each padded row belong to the picture.
    QImage img(f->width, f->height, QImage::Format_RGB32);
    for (int y = 0; y < f->height; ++y)
        std::memcpy(img.scanLine(y), room.data() + static_cast<size_t>(y) * stride, size_t(f->width) * 4);
    return img;
}

} // namespace

namespace {

// Encodes the generator's pictures with `codec` in pixel format `layout` into a file of
// the muxer the name's extension (or `muxer`) chooses.
bool encodeClip(const QString& path, const char* muxer, const AVCodec* codec, const char* layout, double fps,
                int count, const TestClips::FrameGenerator& frame, int gop, int bFrames, QString* error,
                AVRational pixelAspect = {0, 1})
{
    // layout is an FFmpeg pixel format name such as "yuv420p"; an unknown name gives
    // AV_PIX_FMT_NONE.
    const AVPixelFormat format = av_get_pix_fmt(layout);
    if (format == AV_PIX_FMT_NONE || count < 1)
        return fail(error, QStringLiteral("no pixel format %1").arg(QLatin1String(layout)));
    if (!codec)
        return fail(error, QStringLiteral("no such encoder"));
    // The first picture sets the clip size, and every later picture is copied as w by h too.
    const QImage first = frame(0).convertToFormat(QImage::Format_RGB32);
    const int w = first.width(), h = first.height();
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* raw = nullptr;
    // With a null muxer the format is chosen from the file name's extension.
    if (avformat_alloc_output_context2(&raw, nullptr, muxer, file.constData()) < 0)
        return fail(error, QStringLiteral("no muxer for %1").arg(path));
    Owned<AVFormatContext> fmt(raw);
    Owned<AVCodecContext> enc(avcodec_alloc_context3(codec));
    Owned<AVFrame> pic(av_frame_alloc());
    Owned<AVPacket> pkt(av_packet_alloc());
    if (!enc || !pic || !pkt)
        return fail(error, QStringLiteral("out of memory"));
    // The time base is the inverse of the rate, so one tick is one frame and pts can simply be the
    // frame index; for example 25 fps gives 25/1 and a time base of 1/25.
    const AVRational rate = av_d2q(fps, 1 << 16);
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = format;
    enc->time_base = av_inv_q(rate);
    enc->framerate = rate;
    enc->sample_aspect_ratio = pixelAspect;
    // A gop of 0 or less and a bFrames below 0 keep the encoder's defaults; the raw clips pass 0
    // and -1.
    if (gop > 0)
        enc->gop_size = gop;
    if (bFrames >= 0)
        enc->max_b_frames = bFrames;
    // Containers that keep codec headers in the stream's extradata need the encoder to emit them
    // there rather than in the packets.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (gop > 0) {
        // Closed groups: the encoder's scene cuts would open them again.
        enc->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        // The option is searched among the encoder's private options as well; its result is not
        // checked, so an encoder without it goes on unchanged.
        av_opt_set_int(enc.get(), "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
    }
    if (avcodec_open2(enc.get(), codec, nullptr) < 0)
        return fail(error, QStringLiteral("the raw encoder refuses %1").arg(QLatin1String(layout)));
    // The parameters are copied after avcodec_open2 so that they include what the encoder filled
    // in while opening.
    AVStream* st = avformat_new_stream(fmt.get(), nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc.get()) < 0)
        return fail(error, QStringLiteral("no stream"));
    // avformat_write_header may replace the stream's time base; send rescales every packet to
    // whatever it ends up as.
    st->time_base = enc->time_base;
    st->avg_frame_rate = st->r_frame_rate = rate;
    st->sample_aspect_ratio = pixelAspect;
    if (avio_open(&fmt->pb, file.constData(), AVIO_FLAG_WRITE) < 0)
        return fail(error, QStringLiteral("cannot write %1").arg(path));
    // ok chains the remaining steps: once one fails, the later ones are skipped, but the file is
    // still closed and then removed below.
    bool ok = avformat_write_header(fmt.get(), nullptr) >= 0;
    const bool paletted = format == AV_PIX_FMT_PAL8;
    pic->format = format;
    pic->width = w;
    pic->height = h;
    // Buffers are aligned to 64 bytes.
    ok = ok && av_frame_get_buffer(pic.get(), 64) >= 0;
    // Grey levels are what a grey palette stores; the converter does not write palettes.
    Owned<SwsContext> sws(sws_getContext(w, h, AV_PIX_FMT_RGB32, w, h, paletted ? AV_PIX_FMT_GRAY8 : format,
                                         SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    ok = ok && sws;
    // Same padded layout as in toRgb32, so reads past the picture's right edge or last row stay
    // inside the vector.
    std::vector<uint8_t> source(static_cast<size_t>((w + 63) / 64 * 64 * 4) * (h + 4) + 256);
    const int sourceStride = (w + 63) / 64 * 64 * 4;
    // Takes one frame, or null to flush, then drains every packet that is ready; a receive result
    // other than success ends the drain, and only a failed send or write returns false.
    auto send = [&](const AVFrame* f) {
        if (avcodec_send_frame(enc.get(), f) < 0)
            return false;
        while (avcodec_receive_packet(enc.get(), pkt.get()) >= 0) {
            av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(fmt.get(), pkt.get()) < 0)
                return false;
        }
        return true;
    };
    for (int i = 0; ok && i < count; ++i) {
        // Frame 0 reuses the picture already made, so the generator is not called twice for it.
        const QImage img = (i == 0 ? first : frame(i).convertToFormat(QImage::Format_RGB32));
        for (int y = 0; y < h; ++y)
            std::memcpy(source.data() + static_cast<size_t>(y) * sourceStride, img.constScanLine(y), size_t(w) * 4);
        const uint8_t* src[4] = {source.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {sourceStride, 0, 0, 0};
        // av_frame_make_writable gives a fresh buffer when the encoder still holds a reference to
        // the last one, so the picture it is encoding is not overwritten.
        ok = av_frame_make_writable(pic.get()) >= 0
             && sws_scale(sws.get(), src, srcStride, 0, h, pic->data, pic->linesize) == h;
        // Palette entry g is set to opaque grey level g, so each index the converter wrote shows
        // as that grey; it is rewritten for each frame because the buffer may be new.
        if (ok && paletted) {
            auto* palette = reinterpret_cast<uint32_t*>(pic->data[1]);
            for (uint32_t g = 0; g < 256; ++g)
                palette[g] = 0xFF000000u | g << 16 | g << 8 | g;
        }
        // In the 1/fps time base, frame i is shown at i / fps seconds.
        pic->pts = i;
        ok = ok && send(pic.get());
    }
    // The null frame flushes delayed packets, such as those held back for B-frames, before the
    // trailer is written.
    ok = ok && send(nullptr) && av_write_trailer(fmt.get()) >= 0;
    avio_closep(&fmt->pb);
    if (!ok) {
        // A failed clip leaves no partial file at path.
        QFile::remove(path);
        return fail(error, QStringLiteral("writing %1 failed").arg(QLatin1String(layout)));
    }
    return true;
}

} // namespace

// Raw video in a NUT file with no group setting and the default B-frames; the pixel aspect stays
// 0/1, meaning unknown.
bool makeRawClip(const QString& path, const char* layout, double fps, int count,
                 const TestClips::FrameGenerator& frame, QString* error)
{
    return encodeClip(path, "nut", avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO), layout, fps, count, frame, 0, -1,
                      error);
}

// Same as above, but the pixel aspect is written to both the encoder and the stream, for example
// 2/1 for pixels twice as wide as they are tall.
bool makeRawClip(const QString& path, const char* layout, double fps, int count,
                 const TestClips::FrameGenerator& frame, int pixelAspectNum, int pixelAspectDen, QString* error)
{
    return encodeClip(path, "nut", avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO), layout, fps, count, frame, 0, -1,
                      error, AVRational{pixelAspectNum, pixelAspectDen});
}

// The container comes from path's extension; a gop above 0 gives closed groups of that length with
// scene-cut keyframes turned off.
bool makeMpeg2Clip(const QString& path, double fps, int count, const TestClips::FrameGenerator& frame, int gop,
                   int bFrames, QString* error)
{
    return encodeClip(path, nullptr, avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO), "yuv420p", fps, count, frame,
                      gop, bFrames, error);
}

// Copies every stream's packets into the container that to's extension chooses; options is a list
// such as "key=value:key=value" handed to the muxer when it writes the header.
bool remux(const QString& from, const QString& to, const char* options, QString* error)
{
    // The "file:" prefix makes the name open as a local file even when it contains a colon.
    const QByteArray in = QByteArrayLiteral("file:") + QFile::encodeName(from);
    const QByteArray out = QFile::encodeName(to);
    AVFormatContext* rawIn = nullptr;
    if (avformat_open_input(&rawIn, in.constData(), nullptr, nullptr) < 0)
        return fail(error, QStringLiteral("cannot read %1").arg(from));
    std::unique_ptr<AVFormatContext, InputCloser> src(rawIn);
    if (avformat_find_stream_info(src.get(), nullptr) < 0)
        return fail(error, QStringLiteral("no streams in %1").arg(from));
    AVFormatContext* rawOut = nullptr;
    if (avformat_alloc_output_context2(&rawOut, nullptr, nullptr, out.constData()) < 0)
        return fail(error, QStringLiteral("no muxer for %1").arg(to));
    Owned<AVFormatContext> dst(rawOut);
    for (unsigned i = 0; i < src->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(dst.get(), nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, src->streams[i]->codecpar) < 0)
            return fail(error, QStringLiteral("no stream"));
        // The codec tag is cleared so the output muxer picks its own; a tag from the source
        // container may not be valid in the target one.
        st->codecpar->codec_tag = 0;
        st->time_base = src->streams[i]->time_base;
        st->avg_frame_rate = src->streams[i]->avg_frame_rate;
        st->r_frame_rate = src->streams[i]->r_frame_rate;
    }
    AVDictionary* opts = nullptr;
    // A null options string counts as empty; the entries the muxer does not use stay in opts and
    // are freed just after.
    av_dict_parse_string(&opts, options ? options : "", "=", ":", 0);
    bool ok = avio_open(&dst->pb, out.constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(dst.get(), &opts) >= 0;
    av_dict_free(&opts);
    Owned<AVPacket> pkt(av_packet_alloc());
    // Stream indexes carry over directly because the output streams were created in the same order
    // as the input ones.
    while (ok && av_read_frame(src.get(), pkt.get()) >= 0) {
        av_packet_rescale_ts(pkt.get(), src->streams[pkt->stream_index]->time_base,
                             dst->streams[pkt->stream_index]->time_base);
        // The byte position refers to the source file; -1 marks it as unknown in the new one.
        pkt->pos = -1;
        ok = av_interleaved_write_frame(dst.get(), pkt.get()) >= 0;
        av_packet_unref(pkt.get());
    }
    ok = ok && av_write_trailer(dst.get()) >= 0;
    avio_closep(&dst->pb);
    // Returns true on success; otherwise fail records the reason and returns false.
    return ok || fail(error, QStringLiteral("remuxing into %1 failed").arg(to));
}

// Returns the video stream's packets in file order, with position, size, pts, key flag, up to the
// first 32 bytes and dts; it is empty when the file cannot be opened or has no video stream.
std::vector<PacketSpot> packets(const QString& path)
{
    std::vector<PacketSpot> out;
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, url.constData(), nullptr, nullptr) < 0)
        return out;
    std::unique_ptr<AVFormatContext, InputCloser> fmt(raw);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0)
        return out;
    // A negative result, meaning no video stream, keeps the loop from running.
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    Owned<AVPacket> pkt(av_packet_alloc());
    while (stream >= 0 && av_read_frame(fmt.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream)
            out.push_back({pkt->pos, pkt->size, pkt->pts, (pkt->flags & AV_PKT_FLAG_KEY) != 0,
                           QByteArray(reinterpret_cast<const char*>(pkt->data), std::min(pkt->size, 32)), pkt->dts});
        av_packet_unref(pkt.get());
    }
    return out;
}

namespace {

// Every frame of the file's video stream decoded with `threads` threads, in decoding order,
// to `each`; the stream's time base first to `timeBase`. False when the file cannot be read.
bool decodeEach(const QString& path, int threads, AVRational* timeBase,
                const std::function<void(const AVFrame*)>& each)
{
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, url.constData(), nullptr, nullptr) < 0)
        return false;
    std::unique_ptr<AVFormatContext, InputCloser> fmt(raw);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0)
        return false;
    // The time base is reported before the decoder opens, so callers can convert stamps even if
    // decoding yields no frames.
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return false;
    *timeBase = fmt->streams[stream]->time_base;
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    Owned<AVCodecContext> dec(avcodec_alloc_context3(codec));
    Owned<AVFrame> f(av_frame_alloc());
    Owned<AVPacket> pkt(av_packet_alloc());
    if (!codec || !dec || !f || !pkt || avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar) < 0)
        return false;
    // The thread count is passed as given; in libavcodec 0 lets the library choose.
    dec->thread_count = threads;
    // With the packet time base set, the decoder can work out each frame's best_effort_timestamp
    // in stream units.
    dec->pkt_timebase = *timeBase;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return false;
    // Each frame is unreferenced right after the callback, so the callback must copy what it needs
    // rather than keep the pointer.
    auto collect = [&] {
        while (avcodec_receive_frame(dec.get(), f.get()) >= 0) {
            each(f.get());
            av_frame_unref(f.get());
        }
    };
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        // A packet the decoder rejects is skipped, and decoding goes on with the next one.
        if (pkt->stream_index == stream && avcodec_send_packet(dec.get(), pkt.get()) >= 0)
            collect();
        av_packet_unref(pkt.get());
    }
    // The null packet drains the frames the decoder still holds back.
    avcodec_send_packet(dec.get(), nullptr);
    collect();
    return true;
}

} // namespace

// Pictures keyed by best_effort_timestamp in stream units, each with its picture type letter; when
// two frames share a stamp the first one wins, and an unreadable file gives an empty map.
std::map<int64_t, Decoded> decodeByTime(const QString& path, int threads)
{
    std::map<int64_t, Decoded> out;
    AVRational tb{1, 1};
    decodeEach(path, threads, &tb, [&](const AVFrame* f) {
        const int64_t t = f->best_effort_timestamp;
        if (!out.count(t))
            out[t] = {toRgb32(f), av_get_picture_type_char(f->pict_type)};
    });
    return out;
}

std::map<int64_t, Decoded> decodeByOwnTime(const QString& path, int threads)
{
    std::map<int64_t, Decoded> out;
    AVRational tb{1, 1};
    decodeEach(path, threads, &tb, [&](const AVFrame* f) {
        // The frame's own pts is used when present; best_effort_timestamp is used only in its
        // place.
        const int64_t t = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
        if (!out.count(t))
            out[t] = {toRgb32(f), av_get_picture_type_char(f->pict_type)};
    });
    return out;
}

std::vector<QImage> decodeAll(const QString& path)
{
    std::vector<QImage> out;
    AVRational tb{1, 1};
    // Pictures come in the order the decoder outputs them, using one thread; any failure gives an
    // empty vector.
    if (!decodeEach(path, 1, &tb, [&](const AVFrame* f) { out.push_back(toRgb32(f)); }))
        out.clear();
    return out;
}

// Sorted times in seconds, measured from the earliest stamp; stamps 3003, 0 and 6006 at 1/90000
// become 0, about 0.0334 and about 0.0667.
std::vector<double> presentationTimes(const QString& path)
{
    std::vector<int64_t> stamps;
    AVRational tb{1, 1};
    if (!decodeEach(path, 1, &tb, [&](const AVFrame* f) { stamps.push_back(f->best_effort_timestamp); }))
        return {};
    std::sort(stamps.begin(), stamps.end());
    std::vector<double> out;
    for (int64_t s : stamps)
        out.push_back(double(s - stamps.front()) * av_q2d(tb));
    return out;
}

// Absolute times in seconds, in the decoder's output order and left unsorted; pts is preferred
// over best_effort_timestamp.
std::vector<double> ownTimes(const QString& path)
{
    std::vector<int64_t> stamps;
    AVRational tb{1, 1};
    if (!decodeEach(path, 1, &tb, [&](const AVFrame* f) {
            stamps.push_back(f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp);
        }))
        return {};
    std::vector<double> out;
    for (int64_t s : stamps)
        out.push_back(double(s) * av_q2d(tb));
    return out;
}

} // namespace AvReference
