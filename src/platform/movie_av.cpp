#include "platform/movie_av.h"

#include "platform/movie_cache.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#ifdef __linux__
#include <sys/mman.h>
#endif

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

namespace {

#ifdef __linux__
// Kept frames are carved one after another from slabs of 2 MB pages. Memory the process has
// not touched yet costs a fault on its first touch of every page; in 2 MB pages that is one
// fault where 4 KB pages take 512, which on a virtual machine can cost more than decoding
// the frame. A slab whose frames have all gone is kept for the next ones, up to what one
// reader's cache holds, while a reader is open (a backward pass frees one window's slabs as
// it fills the next); beyond that, and once the last reader closes, it goes back to the
// system.
class KeptSlabs {
public:
    void enter()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++users_;
    }

    void leave()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (--users_ > 0)
            return;
        for (Slab* slab : free_)
            unmap(slab);
        free_.clear();
        freeBytes_ = 0;
        if (current_ && current_->refs == 0) {
            unmap(current_);
            current_ = nullptr;
        }
    }

    AVBufferRef* allocate(size_t bytes)
    {
        bytes = roundUp(bytes, kAlignment);
        std::lock_guard<std::mutex> guard(mutex_);
        if (!current_ || current_->size - current_->used < bytes) {
            const size_t size = roundUp(std::max(kMinimumSlab, 4 * bytes), kHugePage);
            Slab* slab = nullptr;
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                if ((*it)->size >= size) {
                    slab = *it;
                    freeBytes_ -= slab->size;
                    free_.erase(it);
                    break;
                }
            }
            if (!slab)
                slab = map(size);
            if (!slab)
                return nullptr;
            Slab* previous = current_;
            current_ = slab;
            if (previous && previous->refs == 0)
                retire(previous);
        }
        uint8_t* data = current_->base + current_->used;
        AVBufferRef* ref = av_buffer_create(data, bytes, release, current_, 0);
        if (!ref)
            return nullptr;
        current_->used += bytes;
        ++current_->refs;
        return ref;
    }

private:
    struct Slab {
        uint8_t* base = nullptr;
        size_t size = 0;   // mapped from `base`
        size_t used = 0;
        int refs = 0;
    };

    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr size_t kMinimumSlab = size_t(32) << 20;
    static constexpr size_t kAlignment = 64;
    static constexpr size_t kRetained = size_t(moviecache::kDefaultCacheLimit);

    static size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

    // A mapping of `size` bytes starting on a 2 MB boundary, so that it can be made of
    // 2 MB pages: mapped one page larger and the ends cut off.
    static Slab* map(size_t size)
    {
        void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return nullptr;
        auto* start = static_cast<uint8_t*>(raw);
        auto* base = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
        if (base > start)
            munmap(start, size_t(base - start));
        if (start + kHugePage > base)
            munmap(base + size, size_t(start + kHugePage - base));
        madvise(base, size, MADV_HUGEPAGE);   // advice only: without it the pages are small
        auto* slab = new (std::nothrow) Slab{base, size, 0, 0};
        if (!slab)
            munmap(base, size);
        return slab;
    }

    static void unmap(Slab* slab)
    {
        munmap(slab->base, slab->size);
        delete slab;
    }

    // With the lock: a slab none of whose frames is left, and that is not the current one.
    void retire(Slab* slab)
    {
        slab->used = 0;
        if (users_ > 0 && freeBytes_ + slab->size <= kRetained) {
            free_.push_back(slab);
            freeBytes_ += slab->size;
        } else {
            unmap(slab);
        }
    }

    static void release(void* opaque, uint8_t*);

    std::mutex mutex_;
    Slab* current_ = nullptr;
    std::vector<Slab*> free_;
    size_t freeBytes_ = 0;
    int users_ = 0;
};

KeptSlabs& keptSlabs()
{
    static KeptSlabs* slabs = new KeptSlabs;   // outlives every frame, freed at exit or not
    return *slabs;
}

void KeptSlabs::release(void* opaque, uint8_t*)
{
    KeptSlabs& slabs = keptSlabs();
    auto* slab = static_cast<Slab*>(opaque);
    std::lock_guard<std::mutex> guard(slabs.mutex_);
    if (--slab->refs > 0)
        return;
    if (slab == slabs.current_)
        slab->used = 0;   // started over rather than mapped anew
    else
        slabs.retire(slab);
}
#endif

} // namespace

KeptMemoryUse::KeptMemoryUse()
{
#ifdef __linux__
    keptSlabs().enter();
#endif
}

KeptMemoryUse::~KeptMemoryUse()
{
#ifdef __linux__
    keptSlabs().leave();
#endif
}

namespace {

AVBufferRef* keptBlock(size_t bytes)
{
#ifdef __linux__
    return keptSlabs().allocate(bytes);
#else
    return av_buffer_alloc(bytes);
#endif
}

} // namespace

int64_t heldBytes(const AVFrame* f)
{
    int64_t bytes = 0;
    for (const AVBufferRef* b : f->buf)
        bytes += b ? static_cast<int64_t>(b->size) : 0;
    return bytes;
}

FramePtr keptCopy(const AVFrame* f)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) || f->width <= 0
        || f->height <= 0 || f->width > 32768 || f->height > 32768)
        return FramePtr(av_frame_clone(f));
    const auto format = static_cast<AVPixelFormat>(f->format);
    int lines[4] = {};
    if (av_image_fill_linesizes(lines, format, f->width) < 0)
        return FramePtr(av_frame_clone(f));
    // Rows on 64-byte boundaries and two spare rows with the library's input padding under
    // each plane, as the decoder's own buffers have: the converters read whole blocks.
    ptrdiff_t strides[4] = {};
    for (int i = 0; i < 4; ++i)
        strides[i] = (lines[i] + 63) & ~63;
    size_t planes[4] = {};
    if (av_image_fill_plane_sizes(planes, format, f->height, strides) < 0)
        return FramePtr(av_frame_clone(f));
    size_t offsets[4] = {};
    size_t total = 0;
    for (int i = 0; i < 4 && strides[i] > 0; ++i) {
        offsets[i] = total;
        total += planes[i] + 2 * size_t(strides[i]) + AV_INPUT_BUFFER_PADDING_SIZE;
        total = (total + 63) & ~size_t(63);
    }
    FramePtr copy(av_frame_alloc());
    if (!copy)
        return nullptr;
    copy->buf[0] = keptBlock(total);
    if (!copy->buf[0])
        return nullptr;
    copy->format = f->format;
    copy->width = f->width;
    copy->height = f->height;
    for (int i = 0; i < 4 && strides[i] > 0; ++i) {
        copy->data[i] = copy->buf[0]->data + offsets[i];
        copy->linesize[i] = static_cast<int>(strides[i]);
    }
    if (av_frame_copy(copy.get(), f) < 0 || av_frame_copy_props(copy.get(), f) < 0)
        return FramePtr(av_frame_clone(f));
    return copy;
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

} // namespace movieav
