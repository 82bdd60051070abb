// The reader's rules: which frames a request finds kept, which it decodes and from which key
// frame, which frames are kept on the way and for a caller stepping back, and what the
// read-ahead decodes next. Its threads are as movie_reader_impl.h says.
#include "platform/movie_reader_impl.h"

#include <QDir>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

using moviecache::kBackwardStep;
using moviecache::kKeptBehind;
using moviereader::kReadAhead;
using moviereader::kReadAheadBytes;

bool MovieReader::Impl::open(const QString& path, QString* error, const std::function<bool(double)>& progress)
{
    session.setOpenProgress(progress);
    const bool opened = session.open(path, error);
    session.setOpenProgress({});
    return opened && takeFirstFrame(path, error);
}

bool MovieReader::Impl::openAgain(const Impl& other, QString* error)
{
    if (!session.openAgain(error))
        return false;
    // The other reader's first picture is this one's: the same frame of the same
    // opening, converted to the same shape. Shared, it is neither decoded nor converted
    // again (at 2160p some 0.3 s of processor time, and 33 MB), and this reader's
    // decoder starts at its first request. Where the other has dropped it, it is
    // decoded here.
    QImage first;
    {
        std::lock_guard<std::mutex> guard(other.lock);
        if (const moviecache::Entry* e = other.firstOut >= 0 ? other.cache.find(other.firstOut) : nullptr)
            first = e->rgb;
    }
    if (first.isNull())
        return takeFirstFrame(session.path(), error);
    setShape();
    firstOut = other.firstOut;
    cache.store(firstOut, first);
    return true;
}

void MovieReader::Impl::setShape()
{
    converter.setShape(session.scaledWidth(), session.scaledHeight(), session.turn());
    partConverter.setShape(session.scaledWidth(), session.scaledHeight(), session.turn());
    ahead.setShape(session.scaledWidth(), session.scaledHeight(), session.turn());
    cache.limit = moviecache::defaultLimit(session.width(), session.height());
    session.setKeptBytes(cache.limit);
}

bool MovieReader::Impl::takeFirstFrame(const QString& path, QString* error)
{
    // Frame 0 is what is shown first: it is kept. The frame size is known once a
    // frame has come out, where the header did not tell it.
    movieav::FramePtr first(av_frame_alloc());
    int got = -1;
    QImage img;
    if (first && session.firstFrame(first.get(), &got)) {
        setShape();
        img = convert(first.get());
    }
    if (img.isNull()) {
        *error = QStringLiteral("\"%1\" holds no frame that can be decoded.")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    firstOut = got;
    cache.store(got, img);
    return true;
}

QImage MovieReader::Impl::convert(const AVFrame* f)
{
    QImage img = takeSpare();
    if (img.isNull() || !converter.convert(f, img, MovieReader::conversionThreads()))
        return QImage();
    ++counters.conversions;
    return img;
}

QImage MovieReader::Impl::convert(const AVFrame* f, std::unique_lock<std::mutex>& guard)
{
    QImage img = takeSpare();
    if (img.isNull())
        return QImage();
    guard.unlock();
    const bool ok = converter.convert(f, img, MovieReader::conversionThreads());
    guard.lock();
    if (!ok)
        return QImage();
    ++counters.conversions;
    return img;
}

MovieReader::Impl::Outcome MovieReader::Impl::decodeFrame(int k, int keepBefore, bool whole, Fetched* out, bool last)
{
    movieav::FramePtr raw(av_frame_alloc());
    if (!raw)
        return Outcome::NotFound;
    const auto onTheWay = [this](int f, const AVFrame* frame) {
        if (!cache.has(f))
            keep(f, frame);
    };
    const Outcome outcome = last ? session.decodeLast(k, keepBefore, raw.get(), onTheWay)
                                 : session.decodeUntil(k, keepBefore, raw.get(), onTheWay);
    if (outcome != Outcome::Found)
        return Outcome::NotFound;
    if (!whole) {
        out->decoded = std::move(raw);
        return Outcome::Found;
    }
    out->rgb = convert(raw.get());
    return out->rgb.isNull() ? Outcome::NotFound : Outcome::Found;
}

MovieReader::Impl::Fetched MovieReader::Impl::remember(int k, Fetched got)
{
    if (!got.rgb.isNull())
        cache.store(k, got.rgb);
    else if (got.decoded)
        keep(k, got.decoded.get());
    return got;
}

void MovieReader::Impl::keepDecoded(int k, movieav::FramePtr decoded)
{
    moviecache::Entry e;
    e.bytes = decoded ? movieav::heldBytes(decoded.get()) : 0;
    if (e.bytes <= 0)
        return;
    e.decoded = std::move(decoded);
    cache.decodedBytes = e.bytes;
    cache.put(k, std::move(e));
}

int MovieReader::Impl::backfillCount() const
{
    // Until a frame has been kept, two bytes a pixel: more than 4:2:0 takes with the
    // decoder's padding, so the window never outgrows the cache.
    const int64_t pixels = int64_t(std::max(1, session.sourceWidth() > 0 ? session.sourceWidth() : session.width()))
                           * std::max(1, session.sourceHeight() > 0 ? session.sourceHeight() : session.height());
    const int64_t perFrame = std::max<int64_t>(1, cache.decodedBytes > 0 ? cache.decodedBytes : pixels * 2);
    return static_cast<int>(std::min<int64_t>(cache.limit * 7 / 8 / perFrame, 100000));
}

MovieReader::Impl::Fetched MovieReader::Impl::fetch(int k, bool whole, std::unique_lock<std::mutex>& guard)
{
    const movieindex::PacketIndex& table = session.table();
    if (k < 0 || k >= frameCount())
        return {};
    if (table.decodeOf[k] < 0)
        return {};   // lost from the file
    const bool steppingBack = cache.lastAsked > k && cache.lastAsked - k <= kBackwardStep;
    cache.asked(k);
    // Frames read ahead are found here, and nothing is stored for them: what the
    // run has passed goes now, or it would stay until the cache is full.
    cache.dropBehind(k);
    if (moviecache::Entry* e = cache.find(k)) {
        ++counters.cacheHits;
        if (!e->decoded)
            return {e->rgb, nullptr};
        // Held by reference: the entry may go while the lock is let go of.
        movieav::FramePtr held(av_frame_clone(e->decoded.get()));
        if (!whole)
            return {QImage(), std::move(held)};
        const QImage img = held ? convert(held.get(), guard) : QImage();
        if (img.isNull()) {
            cache.erase(k);
            session.markMissing(k);
            return {};
        }
        cache.store(k, img);
        return {img, nullptr};
    }
    if (session.foundMissing(k))
        return {};
    // Frames decoded on the way to one reached by a seek are kept, for the steps back
    // that often follow: while stepping back, as many as the cache holds; after a jump,
    // what a quarter of it holds, and at least a few. Keeping them costs no copy, but a
    // forward run starting at a jump only lets go of them at its first step: its peak
    // memory grows by them. After a jump into a GOP that half the cache holds, all of
    // its frames before the one asked for: the steps back that follow then find the
    // whole GOP decoded once, where the window below decoded its lower part again (at
    // 720p the last 18 of 50 frames of a GOP, a twentieth of a backward pass's packets).
    const int backfill = backfillCount();
    const int slot = session.keySlotFor(k);
    int keep = steppingBack ? backfill : std::max(std::min(kBackwardStep, backfill), backfill / 4);
    if (!steppingBack && slot >= 0) {
        const int group = k - table.packets[table.keys[slot]].frame;
        if (group > keep && group <= backfill / 2)
            keep = group;
    }

    Fetched got;
    if (session.forwardReaches(k, slot)) {
        switch (decodeFrame(k, 0, whole, &got)) {
        case Outcome::Found:
            return remember(k, std::move(got));
        case Outcome::NotFound:
            if (session.foundMissing(k))
                return {};   // its packet is damaged, or the decoder failed on it
            break;
        }
    }
    // From the key frame before it; when that fails too, from one key frame further
    // back, in case the first one was not a clean starting point. Only then is the
    // frame reported missing. Stepping back, from the earliest key frame within the
    // window of kept frames (see windowSlot).
    const int start = steppingBack ? windowSlot(k, keep) : slot;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int from = start - attempt;
        const bool ok = from >= 0 ? session.seekToKey(from) : session.rewind();
        if (!ok)
            break;
        const Outcome outcome = decodeFrame(k, keep, whole, &got, steppingBack);
        if (outcome == Outcome::Found)
            return remember(k, std::move(got));
        if (session.foundMissing(k))
            return {};
        if (from < 0)
            break;
    }
    session.nothingCameOut();
    session.markMissing(k);
    return {};
}

bool MovieReader::Impl::roomToReadAhead() const
{
    return cache.limit >= (kKeptBehind + 2) * pictureBytes();
}

int MovieReader::Impl::readAheadFrames() const
{
    const int64_t room = cache.limit / pictureBytes() - kKeptBehind - 1;
    return static_cast<int>(
        std::clamp<int64_t>(std::min(kReadAheadBytes / pictureBytes(), room), 1, kReadAhead));
}

bool MovieReader::Impl::readAheadLow(int k) const
{
    return !ahead.running() || ahead.converting() != aheadConverts
        || ahead.upTo() < k + (readAheadFrames() + 1) / 2;
}

int64_t MovieReader::Impl::pictureBytes() const
{
    return int64_t(std::max(1, session.width())) * std::max(1, session.height()) * 4;
}

MovieReader::Impl::Fetched MovieReader::Impl::request(int k, bool whole, std::unique_lock<std::mutex>& guard)
{
    // Only a run frame by frame reads ahead, forward or back. Guessing a longer stride
    // would decode past frames that a caller changing its stride then needs a seek for.
    const int step = k - cache.lastAsked;
    const bool onward = step == 1;
    const bool back = step == -1;
    if (step != 0 && !onward && !back) {
        ahead.cancel();
        if (ahead.running()) {
            guard.unlock();
            ahead.stop();
            guard.lock();
        }
    }
    // A frame read ahead is there as soon as it is stored; decoding it again would only
    // find the decoder past it. And the decoder is the read-ahead's while it decodes.
    // Kept as decoded and not on its way to a picture, the caller converts it itself.
    ahead.waitFor(k, guard, [&] {
        const moviecache::Entry* e = cache.find(k);
        return e && (!e->decoded || !whole || !ahead.has(k));
    });
    Fetched got = fetch(k, whole, guard);
    // Pictures are made ahead in a run of pictures only: in a run of parts that shows a
    // picture now and then (a window painting during a tracking run), the frames after
    // one shown would be made pictures nobody asks for, at 2160p 33 MB each. The same
    // frame asked whole twice (shown, then taken up by a run) starts no run of pictures.
    aheadConverts = whole && lastWhole && (onward || back);
    lastWhole = whole;
    if (onward && k + 1 < frameCount() && roomToReadAhead() && readAheadLow(k))
        ahead.readUpTo(k + readAheadFrames(), aheadConverts, guard);
    else if (back && k > 0 && roomToReadAhead())
        ahead.readUpTo(std::max(0, k - readBackFrames()), aheadConverts, guard);
    if (guard.owns_lock())
        guard.unlock();
    return got;
}

QImage MovieReader::Impl::picture(int k)
{
    std::unique_lock<std::mutex> guard(lock);
    return request(k, true, guard).rgb;
}

bool MovieReader::Impl::regions(int k, const std::vector<QRect>& rects, QImage& into)
{
    std::unique_lock<std::mutex> guard(lock);
    Fetched got = request(k, false, guard);
    if (got.isNull())
        return false;
    if (!got.rgb.isNull()) {
        into = got.rgb;
        return true;
    }
    const int w = session.width();
    const int h = session.height();
    // A picture of our own making that nobody else holds, with the converters' room.
    if (into.size() != QSize(w, h) || into.format() != QImage::Format_RGB32 || !into.isDetached()
        || into.bytesPerLine() < (qsizetype(w) + 31) / 32 * 32 * 4)
        into = movieav::paddedPicture(w, h);
    // The caller's thread alone converts parts, with a converter of its own, outside the
    // lock: the read-ahead decodes on meanwhile.
    const bool parted = !into.isNull() && partConverter.convertParts(got.decoded.get(), into, rects);
    guard.lock();
    if (parted) {
        ++counters.partConversions;
        return true;
    }
    QImage img = convert(got.decoded.get(), guard);
    if (img.isNull())
        return false;
    cache.store(k, img);
    into = img;
    return true;
}

int MovieReader::Impl::nextBelow(int downTo) const
{
    const movieindex::PacketIndex& table = session.table();
    const auto passed = [&](int j) { return table.decodeOf[j] < 0 || session.foundMissing(j); };
    const int from = cache.lastAsked;
    for (int j = from - 1; j >= downTo && j >= 0; --j) {
        if (passed(j) || ahead.has(j))
            continue;
        // Frames kept as decoded are made pictures by the converting thread itself
        // (nextToConvert), while this one decodes the window below.
        if (!cache.has(j))
            return j;
    }
    int bottom = from;
    while (bottom > 0 && (cache.has(bottom - 1) || passed(bottom - 1)))
        --bottom;
    // The window below is decoded as soon as the cache has room for the GOP it ends in
    // beside the frames left above it, and else once what is left is a quarter of the
    // cache's frames: the window then holds three quarters, so that a GOP takes two
    // windows where it is up to one and a half times that long; the quarter left is
    // the caller's time to wait less for the window.
    if (bottom <= 0 || ahead.has(bottom - 1))
        return -1;
    const int left = from - bottom;
    const int room = backfillCount();
    const int slot = session.keySlotFor(bottom - 1);
    const int key = slot >= 0 ? table.packets[table.keys[slot]].frame : -1;
    if (left < room / 4 || (key >= 0 && left + (bottom - key) < room))
        return bottom - 1;
    return -1;
}

int MovieReader::Impl::windowSlot(int k, int room) const
{
    const movieindex::PacketIndex& table = session.table();
    int slot = session.keySlotFor(k);
    while (slot > 0) {
        const int frame = table.packets[table.keys[slot - 1]].frame;
        if (frame < 0 || frame <= k - room)
            break;
        --slot;
    }
    return slot;
}

bool MovieReader::Impl::decodeBelow(int k, AVFrame* out, const MovieDecoder::Calls& calls)
{
    const int room = std::max(1, backfillCount() - std::max(0, cache.lastAsked - k));
    const int slot = windowSlot(k, room);
    if (!(slot >= 0 ? session.seekToKey(slot) : session.rewind()))
        return false;
    const auto onTheWay = [this](int f, const AVFrame* frame) {
        if (!cache.has(f)) {
            keep(f, frame);
            ahead.frameKept();
        }
    };
    return session.decodeLast(k, room, out, onTheWay, calls) == Outcome::Found;
}

int MovieReader::Impl::nextToConvert(int upTo) const
{
    if (upTo < 0 || cache.lastAsked < 0 || cache.lastStep >= 0 || !aheadConverts)
        return -1;
    for (int j = cache.lastAsked - 1; j >= upTo && j >= 0; --j) {
        if (ahead.has(j))
            continue;
        const moviecache::Entry* e = cache.find(j);
        if (e && e->decoded)
            return j;
    }
    return -1;
}

movieav::FramePtr MovieReader::Impl::keptDecoded(int k)
{
    const moviecache::Entry* e = cache.find(k);
    if (!e || !e->decoded)
        return nullptr;
    ++counters.readAheads;
    return movieav::FramePtr(av_frame_clone(e->decoded.get()));
}

int MovieReader::Impl::nextToReadAhead(int upTo) const
{
    if (upTo < 0 || cache.lastAsked < 0)
        return -1;
    if (cache.lastStep < 0)
        return nextBelow(upTo);
    const movieindex::PacketIndex& table = session.table();
    const int last = std::min(upTo, frameCount() - 1);
    for (int k = cache.lastAsked + 1; k <= last; ++k) {
        if (cache.has(k) || table.decodeOf[k] < 0 || session.foundMissing(k) || ahead.has(k))
            continue;
        return session.forwardReaches(k, session.keySlotFor(k)) ? k : -1;
    }
    return -1;
}

bool MovieReader::Impl::decodeAhead(int k, AVFrame* out, const MovieDecoder::Calls& calls)
{
    ++counters.readAheads;
    if (const moviecache::Entry* e = cache.find(k); e && e->decoded)
        return av_frame_ref(out, e->decoded.get()) >= 0;   // to be made a picture only
    if (cache.lastStep < 0)
        return decodeBelow(k, out, calls);
    const auto onTheWay = [this](int f, const AVFrame* frame) {
        if (!cache.has(f))
            keep(f, frame);
    };
    return session.decodeUntil(k, 0, out, onTheWay, calls) == Outcome::Found;
}

void MovieReader::Impl::decodedAhead(int k, const AVFrame* f)
{
    if (!cache.has(k))
        keep(k, f);
}

void MovieReader::Impl::converted(int k, const QImage& img)
{
    ++counters.conversions;
    cache.store(k, img);
}
