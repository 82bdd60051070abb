#include "platform/movie_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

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

} // namespace moviecache
