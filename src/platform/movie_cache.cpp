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
#include <libavutil/common.h>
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

constexpr int64_t kSlotAlign = 64;
// Blocks of slots: a few huge pages' worth at least, so that each is backed by them.
constexpr int64_t kBlockBytes = int64_t(32) << 20;

int64_t alignUp(int64_t v, int64_t to)
{
    return (v + to - 1) / to * to;
}

// The planes of f as one slot holds them: each plane's rows at f's own line sizes (so that
// whatever reads them meets the same layout), starting on a 64-byte boundary. 0 where f
// is not a plain picture of planes this can tell.
struct Layout {
    int64_t offset[4] = {};
    int rows[4] = {};
    int planes = 0;
    int64_t bytes = 0;
};

Layout layoutOf(const AVFrame* f)
{
    Layout l;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM))
        || f->width <= 0 || f->height <= 0)
        return l;
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f->format));
    if (planes <= 0 || planes > 4)
        return l;
    int64_t at = 0;
    for (int i = 0; i < planes; ++i) {
        if (!f->data[i] || f->linesize[i] <= 0)
            return Layout();
        l.rows[i] = (i == 1 || i == 2) ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
        l.offset[i] = at;
        at = alignUp(at + int64_t(f->linesize[i]) * l.rows[i], kSlotAlign);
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

movieav::FramePtr FrameStore::copy(const AVFrame* f, int64_t limit)
{
    const Layout l = layoutOf(f);
    if (l.bytes <= 0)
        return nullptr;
    uint8_t* slot = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        if (m_shared->slotBytes != l.bytes) {
            // Another layout: the slots made so far stay with the frames that hold them and
            // are not taken again (made counts them until the store goes).
            if (m_shared->slotBytes != 0)
                return nullptr;
            m_shared->slotBytes = l.bytes;
        }
        slot = m_shared->take(limit);
    }
    if (!slot)
        return nullptr;
    movieav::FramePtr out(av_frame_alloc());
    auto* owner = new SlotOwner{m_shared, l.bytes};
    AVBufferRef* buf = out ? av_buffer_create(slot, static_cast<size_t>(l.bytes), giveBack, owner, 0) : nullptr;
    if (!buf) {
        giveBack(owner, slot);
        return nullptr;
    }
    out->buf[0] = buf;
    out->format = f->format;
    out->width = f->width;
    out->height = f->height;
    for (int i = 0; i < l.planes; ++i) {
        out->data[i] = slot + l.offset[i];
        out->linesize[i] = f->linesize[i];
        std::memcpy(out->data[i], f->data[i], size_t(f->linesize[i]) * size_t(l.rows[i]));
    }
    out->extended_data = out->data;
    if (av_frame_copy_props(out.get(), f) < 0)
        return nullptr;
    return out;
}

} // namespace moviecache
