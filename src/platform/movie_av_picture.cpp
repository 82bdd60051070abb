// Pictures between the video library and ours: the scaler that converts a decoded frame
// into a packed picture, the padded pictures it may write whole, and a frame's bytes.
#include "platform/movie_av.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace movieav {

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

} // namespace movieav
