#include "platform/movie_av.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace movieav {

void InputCloser::operator()(AVFormatContext* c) const
{
    avformat_close_input(&c);
}

void OutputCloser::operator()(AVFormatContext* c) const
{
    if (!c)
        return;
    if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE))
        avio_closep(&c->pb);
    avformat_free_context(c);
}

void CodecFree::operator()(AVCodecContext* c) const
{
    avcodec_free_context(&c);
}

void FrameFree::operator()(AVFrame* f) const
{
    av_frame_free(&f);
}

void PacketFree::operator()(AVPacket* p) const
{
    av_packet_free(&p);
}

void SwsFree::operator()(SwsContext* s) const
{
    sws_freeContext(s);
}

SwsContext* makeScaler(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight,
                       int dstFormat, int threads)
{
    SwsContext* c = sws_alloc_context();
    if (!c)
        return nullptr;
    av_opt_set_int(c, "srcw", srcWidth, 0);
    av_opt_set_int(c, "srch", srcHeight, 0);
    av_opt_set_int(c, "src_format", srcFormat, 0);
    av_opt_set_int(c, "dstw", dstWidth, 0);
    av_opt_set_int(c, "dsth", dstHeight, 0);
    av_opt_set_int(c, "dst_format", dstFormat, 0);
    av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(c, "threads", std::max(1, threads), 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    return c;
}

namespace {
// The picture's memory belongs to its QImage; the library only borrows it.
void borrowed(void*, uint8_t*) {}
} // namespace

bool scaleInto(SwsContext* scaler, const AVFrame* src, uint8_t* dst, int stride, int bytes)
{
    int64_t threads = 1;
    av_opt_get_int(scaler, "threads", 0, &threads);
    if (threads <= 1) {
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        const int strides[4] = {stride, 0, 0, 0};
        return sws_scale(scaler, src->data, src->linesize, 0, src->height, planes, strides) > 0;
    }
    // The frame interface is the one that spreads the rows over the scaler's threads.
    FramePtr target(av_frame_alloc());
    if (!target)
        return false;
    int dstWidth = 0, dstHeight = 0, dstFormat = 0;
    int64_t v = 0;
    av_opt_get_int(scaler, "dstw", 0, &v);
    dstWidth = static_cast<int>(v);
    av_opt_get_int(scaler, "dsth", 0, &v);
    dstHeight = static_cast<int>(v);
    av_opt_get_int(scaler, "dst_format", 0, &v);
    dstFormat = static_cast<int>(v);
    target->width = dstWidth;
    target->height = dstHeight;
    target->format = dstFormat;
    target->buf[0] = av_buffer_create(dst, bytes, borrowed, nullptr, 0);
    if (!target->buf[0])
        return false;
    target->data[0] = dst;
    target->linesize[0] = stride;
    return sws_scale_frame(scaler, target.get(), src) >= 0;
}

namespace {
constexpr qsizetype kBlockPixels = 32;
constexpr uintptr_t kRowAlignment = 64;

qsizetype paddedStride(int width)
{
    return (qsizetype(width) + kBlockPixels - 1) / kBlockPixels * kBlockPixels * 4;
}

void freePicture(void* memory)
{
    std::free(memory);
}
} // namespace

QImage paddedPicture(int width, int height)
{
    // Sides far beyond any camera's would overflow the sizes the library computes.
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return QImage();
    const qsizetype stride = paddedStride(width);
    // A whole row and the library's input padding after the last row; the extra
    // alignment is taken from the allocation, as av_malloc promises less on some builds.
    const qsizetype bytes = stride * (qsizetype(height) + 1) + AV_INPUT_BUFFER_PADDING_SIZE;
    // Zeroed: the padding is never shown, but a picture copied whole must not carry
    // whatever the memory held before. calloc zeroes only memory it reuses; memory fresh
    // from the system is zero already and stays untouched until written, so a picture of
    // which a search converts a few squares takes those squares' pages only.
    void* memory = std::calloc(1, static_cast<size_t>(bytes) + kRowAlignment);
    if (!memory)
        return QImage();
    auto* start = reinterpret_cast<uchar*>((reinterpret_cast<uintptr_t>(memory) + kRowAlignment - 1)
                                           & ~(kRowAlignment - 1));
    return QImage(start, width, height, stride, QImage::Format_RGB32, freePicture, memory);
}

int64_t heldBytes(const AVFrame* f)
{
    int64_t bytes = 0;
    for (const AVBufferRef* b : f->buf)
        bytes += b ? static_cast<int64_t>(b->size) : 0;
    return bytes;
}

// One place picks how the tag travels. FFmpeg 5 has only reordered_opaque; 6 has both
// (reordered_opaque deprecated); 7 has only the packet's opaque.
#if defined(AV_CODEC_FLAG_COPY_OPAQUE)
#define TOLVANE_TAG_IN_OPAQUE 1
#endif
#if LIBAVCODEC_VERSION_MAJOR < 61
#define TOLVANE_TAG_IN_CONTEXT 1
#endif

void carryTags(AVCodecContext* c)
{
#ifdef TOLVANE_TAG_IN_OPAQUE
    c->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#else
    (void)c;
#endif
}

void tagPacket(AVCodecContext* c, AVPacket* p, int index)
{
#ifdef TOLVANE_TAG_IN_OPAQUE
    // Plus one: a null opaque is a picture without a tag.
    p->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(index) + 1);
#else
    (void)p;
#endif
#ifdef TOLVANE_TAG_IN_CONTEXT
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    c->reordered_opaque = index;
    QT_WARNING_POP
#else
    (void)c;
#endif
}

int64_t taggedPacket(const AVFrame* f)
{
#ifdef TOLVANE_TAG_IN_OPAQUE
    return f->opaque ? static_cast<int64_t>(reinterpret_cast<intptr_t>(f->opaque)) - 1 : -1;
#else
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return f->reordered_opaque;
    QT_WARNING_POP
#endif
}

int64_t taggedPacket(const AVCodecContext* c)
{
#ifdef TOLVANE_TAG_IN_CONTEXT
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return c->reordered_opaque;
    QT_WARNING_POP
#else
    (void)c;
    return -1;
#endif
}

QString errorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buf, sizeof buf) < 0)
        return QStringLiteral("error %1").arg(code);
    return QString::fromUtf8(buf);
}

QByteArray fileUrl(const QString& path)
{
    return QByteArrayLiteral("file:") + QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

bool refusedDemuxer(const char* name)
{
    static const char* const refused[] = {"concat", "hls", "dash", "webm_dash_manifest", "imf",
                                          "sdp", "rtp", "rtsp", "sap"};
    if (!name)
        return false;
    for (const char* r : refused)
        if (std::strcmp(name, r) == 0)
            return true;
    return false;
}

int openPlainFile(AVFormatContext** out, const QByteArray& url)
{
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "format_whitelist", allowedDemuxers().constData(), 0);
    av_dict_set(&opts, "pattern_type", "none", 0);
    const int ret = avformat_open_input(out, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    return ret;
}

const QByteArray& allowedDemuxers()
{
    static const QByteArray list = [] {
        QByteArray names;
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
            if (refusedDemuxer(f->name))
                continue;
            if (!names.isEmpty())
                names += ',';
            names += f->name;
        }
        return names;
    }();
    return list;
}

void quietLogging()
{
    static const bool once = [] {
        if (qEnvironmentVariableIsEmpty("TOLVANE_FFMPEG_LOG"))
            av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)once;
}

void largeBuffersFromTheSystem()
{
#ifdef __GLIBC__
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, int(kLargeBuffer));
        return true;
    }();
    (void)once;
#endif
}

} // namespace movieav
