#include "platform/movie_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace moviecache {

int64_t defaultLimit(int width, int height)
{
    const int64_t pixels = int64_t(std::max(0, width)) * std::max(0, height);
    if (pixels <= int64_t(1280) * 720)
        return kDefaultCacheLimit;
    if (pixels <= int64_t(1920) * 1080)
        return int64_t(300) << 20;
    return int64_t(500) << 20;
}

Entry* FrameCache::find(int k)
{
    auto it = entries.find(k);
    return it != entries.end() ? &it->second : nullptr;
}

void FrameCache::erase(int k)
{
    auto it = entries.find(k);
    if (it == entries.end())
        return;
    bytes -= it->second.bytes;
    entries.erase(it);
}

void FrameCache::eraseDecoded()
{
    for (auto i = entries.begin(); i != entries.end();) {
        if (i->second.decoded) {
            bytes -= i->second.bytes;
            i = entries.erase(i);
        } else {
            ++i;
        }
    }
}

// A spare that nobody else holds is written over rather than a new picture made (fresh
// memory for every frame costs as much as converting). Pictures handed out are shared
// with the cache or a spare, so one still held by a caller is never detached here. The
// caller may let go of it on its own thread: the fence orders its last reads of the
// pixels before the writes to come.
QImage FrameCache::takeSpare(int width, int height)
{
    for (auto it = spares.begin(); it != spares.end(); ++it) {
        if (it->isDetached() && it->size() == QSize(width, height)) {
            std::atomic_thread_fence(std::memory_order_acquire);
            QImage img;
            img.swap(*it);
            spares.erase(it);
            spareBytes -= img.sizeInBytes();
            return img;
        }
    }
    return movieav::paddedPicture(width, height);
}

void FrameCache::giveSpare(QImage& img)
{
    const int64_t size = img.sizeInBytes();
    while (!spares.empty() && (spares.size() >= kSpares || spareBytes + size > kSpareBytes)) {
        spareBytes -= spares.front().sizeInBytes();
        spares.erase(spares.begin());
    }
    spares.emplace_back();
    spares.back().swap(img);
    spareBytes += size;
}

// Makes room by dropping the frames least likely to be asked for next: first those on
// the side the last request came from (stepping back, the frames already shown lie
// above it, the ones kept for the next steps below), then the farthest from it.
void FrameCache::evictFor(int64_t size)
{
    while (!entries.empty() && bytes + size > limit) {
        auto victim = entries.begin();
        int64_t worst = -1;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const int64_t distance = std::abs(it->first - lastAsked);
            const bool behind = lastStep < 0 ? it->first > lastAsked : it->first < lastAsked;
            const int64_t score = behind ? distance + (int64_t(1) << 40) : distance;
            if (score > worst) {
                worst = score;
                victim = it;
            }
        }
        bytes -= victim->second.bytes;
        if (!victim->second.rgb.isNull())
            giveSpare(victim->second.rgb);
        entries.erase(victim);
    }
}

void FrameCache::store(int k, const QImage& img)
{
    Entry e;
    e.rgb = img;
    e.bytes = img.sizeInBytes();
    put(k, std::move(e));
}

// Stepping, the frames left behind the caller's frame `at` are dropped at once (but
// for a step or two) and their pictures written over next. A jump leaves nothing
// behind.
void FrameCache::dropBehind(int at)
{
    if (std::abs(lastStep) > kBackwardStep)
        return;
    for (auto i = entries.begin(); i != entries.end();) {
        const bool behind = lastStep > 0 ? i->first < at - kKeptBehind : i->first > at + kKeptBehind;
        if (behind) {
            bytes -= i->second.bytes;
            if (!i->second.rgb.isNull())
                giveSpare(i->second.rgb);
            i = entries.erase(i);
        } else {
            ++i;
        }
    }
}

void FrameCache::put(int k, Entry e)
{
    const int64_t size = e.bytes;
    auto it = entries.find(k);
    if (it != entries.end()) {
        bytes -= it->second.bytes;
        entries.erase(it);
    }
    // Behind the caller's frame, not the one stored: a frame read ahead keeps the steps
    // back.
    dropBehind(lastAsked >= 0 ? lastAsked : k);
    if (size > limit)
        return;
    evictFor(size);
    entries[k] = std::move(e);
    bytes += size;
}

// ---- FrameStore

namespace {

// The widest alignment the library's vector code asks for, of planes and lines.
constexpr int64_t kSlotAlign = 64;
// What the library leaves past each plane of its own buffers, for code that reads a little
// beyond the last line.
constexpr int64_t kPlanePadding = 16 + kSlotAlign;
// Blocks of slots: a few huge pages' worth at least, so that each is backed by them.
constexpr int64_t kBlockBytes = int64_t(32) << 20;

int64_t alignUp(int64_t v, int64_t to)
{
    return (v + to - 1) / to * to;
}

// The planes of a picture of the decoder `c` as one slot holds them, laid out as the
// library lays out its own buffers for it: the size rounded up as the codec needs, each
// line a multiple of the alignment its vector code needs, and room past each plane for
// what it reads beyond the last line. 0 bytes where f is not a plain picture of planes.
struct Layout {
    int64_t offset[4] = {};
    int linesize[4] = {};
    int planes = 0;
    int64_t bytes = 0;
};

Layout layoutOf(AVCodecContext* c, const AVFrame* f)
{
    Layout l;
    const auto format = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM))
        || f->width <= 0 || f->height <= 0)
        return l;
    const int planes = av_pix_fmt_count_planes(format);
    if (planes <= 0 || planes > 4)
        return l;
    int w = f->width;
    int h = f->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(c, &w, &h, align);
    int linesize[4] = {};
    for (int tries = 0;; ++tries) {
        if (tries > 16 || av_image_fill_linesizes(linesize, format, w) < 0)
            return l;
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && (align[i] <= 0 || linesize[i] % align[i] == 0);
        if (aligned)
            break;
        w += w & ~(w - 1);
    }
    ptrdiff_t lines[4] = {};
    size_t sizes[4] = {};
    for (int i = 0; i < 4; ++i)
        lines[i] = linesize[i];
    if (av_image_fill_plane_sizes(sizes, format, h, lines) < 0)
        return l;
    int64_t at = 0;
    for (int i = 0; i < planes; ++i) {
        if (linesize[i] <= 0 || sizes[i] == 0)
            return Layout();
        l.offset[i] = at;
        l.linesize[i] = linesize[i];
        at = alignUp(at + static_cast<int64_t>(sizes[i]) + kPlanePadding, kSlotAlign);
    }
    l.planes = planes;
    l.bytes = at;
    return l;
}

} // namespace

struct FrameStore::Shared {
    std::mutex lock;
    int64_t slotBytes = 0;
    int64_t made = 0;                  // bytes of slots carved so far
    std::vector<uint8_t*> free;        // slots to be written over
    std::vector<std::pair<void*, size_t>> blocks;

    ~Shared()
    {
        for (const auto& b : blocks) {
#ifdef Q_OS_UNIX
            munmap(b.first, b.second);
#else
            std::free(b.first);
#endif
        }
    }

    // A slot of slotBytes, or nullptr. With the lock.
    uint8_t* take(int64_t limit)
    {
        if (!free.empty()) {
            uint8_t* slot = free.back();
            free.pop_back();
            return slot;
        }
        if (made + slotBytes > limit)
            return nullptr;
        const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / slotBytes);
        const int64_t count = std::max<int64_t>(1, std::min(perBlock, (limit - made) / slotBytes));
        const size_t size = static_cast<size_t>(count * slotBytes);
#ifdef Q_OS_UNIX
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
#ifdef MADV_HUGEPAGE
        madvise(block, size, MADV_HUGEPAGE);
#endif
#else
        void* block = std::aligned_alloc(kSlotAlign, size);
        if (!block)
            return nullptr;
#endif
        blocks.emplace_back(block, size);
        made += count * slotBytes;
        auto* bytes = static_cast<uint8_t*>(block);
        for (int64_t i = count - 1; i >= 1; --i)
            free.push_back(bytes + i * slotBytes);
        return bytes;
    }
};

namespace {

// What a slot's buffer carries to its free callback.
struct SlotOwner {
    std::shared_ptr<FrameStore::Shared> shared;
    int64_t slotBytes;
};

void giveBack(void* opaque, uint8_t* data)
{
    auto* owner = static_cast<SlotOwner*>(opaque);
    {
        std::lock_guard<std::mutex> guard(owner->shared->lock);
        // A slot of an earlier layout is not written over by frames of this one.
        if (owner->slotBytes == owner->shared->slotBytes)
            owner->shared->free.push_back(data);
    }
    delete owner;
}

} // namespace

FrameStore::FrameStore() : m_shared(std::make_shared<Shared>()) {}

FrameStore::~FrameStore() = default;

int64_t FrameStore::bytes() const
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->made;
}

void FrameStore::clear()
{
    m_shared = std::make_shared<Shared>();
}

bool FrameStore::give(AVCodecContext* c, AVFrame* f, int64_t limit, int beyond)
{
    const Layout l = layoutOf(c, f);
    if (l.bytes <= 0)
        return false;
    uint8_t* slot = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        if (m_shared->slotBytes != l.bytes) {
            // Another layout: the slots made so far stay with the frames that hold them and
            // are not taken again (made counts them until the store goes).
            if (m_shared->slotBytes != 0)
                return false;
            m_shared->slotBytes = l.bytes;
        }
        slot = m_shared->take(limit + int64_t(std::max(0, beyond)) * l.bytes);
    }
    if (!slot)
        return false;
    auto* owner = new SlotOwner{m_shared, l.bytes};
    AVBufferRef* buf = av_buffer_create(slot, static_cast<size_t>(l.bytes), giveBack, owner, 0);
    if (!buf) {
        giveBack(owner, slot);
        return false;
    }
    f->buf[0] = buf;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        f->data[i] = i < l.planes ? slot + l.offset[i] : nullptr;
        f->linesize[i] = i < l.planes ? l.linesize[i] : 0;
    }
    f->extended_data = f->data;
    return true;
}

} // namespace moviecache
