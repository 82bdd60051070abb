// Frame-exact reading: the decoder session finds each frame, the cache keeps what the caller
// is likely to ask for next, and the read-ahead decodes a forward run's next frames while the
// caller works on this one. Here: which frames to keep, where to start decoding from, and the
// reader's face to the program.
#include "platform/movie.h"
#include "platform/movie_av.h"
#include "platform/movie_cache.h"
#include "platform/movie_decoder.h"
#include "platform/movie_picture.h"
#include "platform/movie_readahead.h"
#include "platform/numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using moviecache::kBackwardStep;
using moviecache::kKeptBehind;

// Frames a forward run reads ahead of the caller's. One frame ahead left the reader and the
// caller taking turns: whenever the caller came early it waited for the whole frame, and
// whenever it came late the reader stood still. And a tracking run's window stops to draw
// every 30 ms or so, for 2 to 4 ms at 720p: with only four frames queued (under 2 ms of
// decoding) the decoder stood still through every drawing. Sixteen cover it; at most so
// many bytes of them, as at 2160p one frame's picture takes 33 MB and the caller rarely
// outruns even one.
constexpr int kReadAhead = 16;
constexpr int64_t kReadAheadBytes = int64_t(64) << 20;
// Stepping back reads ahead by the windows of decoded frames below the caller
// (nextBelow); the frames asked for beyond them only start the next window's decoding
// early, which further ahead would decode groups again that the window cannot hold.
constexpr int kReadBackAhead = 4;

// The most a list of frames takes in the message given on opening a video.
constexpr int kNoteListWidth = 160;

} // namespace

// Threads. The reader has one owner thread, the one that opened it (the window's, a batch
// job's, frameprobe's), which may make every call. A second thread may make checkWhole()
// while the owner waits for it without asking for frames (Check Video's worker), and any
// thread the calls that only tell what is known: isMissing(), isDamaged(),
// missingFrames(), damagedFrames(), checksumOnlyFrames(), counters(), and the file's facts
// fixed at opening (size, rate, frame count, times, path, codec). The read-ahead's threads
// are the reader's own.
//
// Who may touch each member (said again where it is declared):
// - `lock` guards `session` (the decoder, its packet table's damage and where it stands),
//   `cache`, `counters`, `aheadConverts` and `lastWhole`. The read-ahead takes it (the
//   same mutex, by reference) around everything it does with them, and lets go of it only
//   around calls into the library (see MovieDecoder::Calls) and conversions.
// - `position` and `current` are the owner's alone and are not guarded: only
//   setPosition(), position(), currentIndex(), picture() and pictureRegions() touch them.
// - `converter` and `partConverter` are the owner's, used without the lock.
// - `firstOut` is written while the reader opens, before any other thread knows of it,
//   and only read after; a reader opened from this one reads it under `lock`.
// - `ahead` is the read-ahead, whose own state its header guards.
// A function that must let go of the lock meanwhile takes the caller's std::unique_lock
// by reference; no raw pointer to a lock or a guard is passed.
struct MovieReader::Impl final : ReadAhead::Host {
    using Outcome = MovieDecoder::Outcome;

    MovieDecoder session;   // guarded by `lock`
    double position = 0;    // the owner's, unguarded
    int current = 0;        // the owner's, unguarded

    mutable std::mutex lock;
    // The caller's converter, with the slice threads: the caller's own work on a frame is
    // small beside converting it. The owner's, used without the lock.
    PictureConverter converter;
    // The caller's converter of parts, used on its thread only, without the lock.
    PictureConverter partConverter;
    moviecache::FrameCache cache;        // guarded by `lock`
    MovieReader::Counters counters;      // guarded by `lock`
    bool aheadConverts = false;  // the frames read ahead are made pictures; guarded by `lock`
    // The caller's last request wanted the whole picture. A video just opened shows one
    // picture, and what follows is as often a run of parts (set up, then Go!) as of pictures.
    // Guarded by `lock`.
    bool lastWhole = false;
    // The first frame that came out at opening: written there only, before another thread
    // knows of the reader; read under `lock` by a reader opened from this one.
    int firstOut = -1;
    ReadAhead ahead{lock, *this};   // its own state guarded as its header says

    Impl() = default;
    // For openAgain(): a session of the file of another's opening.
    explicit Impl(std::shared_ptr<const MovieDecoder::Opening> opening) : session(std::move(opening)) {}
    ~Impl() { ahead.stop(); }

    bool open(const QString& path, QString* error, const std::function<bool(double)>& progress)
    {
        session.setOpenProgress(progress);
        const bool opened = session.open(path, error);
        session.setOpenProgress({});
        return opened && takeFirstFrame(path, error);
    }

    bool openAgain(const Impl& other, QString* error)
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

    void setShape()
    {
        converter.setShape(session.scaledWidth(), session.scaledHeight(), session.turn());
        partConverter.setShape(session.scaledWidth(), session.scaledHeight(), session.turn());
        ahead.setShape(session.scaledWidth(), session.scaledHeight(), session.turn());
        cache.limit = moviecache::defaultLimit(session.width(), session.height());
        session.setKeptBytes(cache.limit);
    }

    bool takeFirstFrame(const QString& path, QString* error)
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

    int frameCount() const { return session.frameCount(); }

    // A picture of the frame size to convert into.
    QImage takeSpare() override { return cache.takeSpare(session.width(), session.height()); }

    // Converts f with the caller's converter. Only the caller's thread converts with
    // `converter`.
    QImage convert(const AVFrame* f)
    {
        QImage img = takeSpare();
        if (img.isNull() || !converter.convert(f, img, MovieReader::conversionThreads()))
            return QImage();
        ++counters.conversions;
        return img;
    }

    // The same, letting go of the lock `guard` holds meanwhile: a caller converting under
    // it, request after request, would hold it nearly all the time and leave the
    // read-ahead waiting for it.
    QImage convert(const AVFrame* f, std::unique_lock<std::mutex>& guard)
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

    // A frame as a request gets it: the picture, or for one that asks for parts only and
    // finds no picture made, the frame as decoded.
    struct Fetched {
        QImage rgb;
        movieav::FramePtr decoded;
        bool isNull() const { return rgb.isNull() && !decoded; }
    };

    // Decodes on until frame k comes out, keeping the `keepBefore` frames before it, and
    // converts it where the whole picture is wanted. `last`: nothing past k is wanted
    // before the next seek (see MovieDecoder::decodeLast).
    Outcome decodeFrame(int k, int keepBefore, bool whole, Fetched* out, bool last = false)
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

    // Frame k fetched: kept as it was made.
    Fetched remember(int k, Fetched got)
    {
        if (!got.rgb.isNull())
            cache.store(k, got.rgb);
        else if (got.decoded)
            keep(k, got.decoded.get());
        return got;
    }

    // ---- cache ---------------------------------------------------------------------

    // A frame decoded on the way, kept for a later request: by reference to the decoder's
    // buffer, never copied. The window kept for a caller stepping back holds many of them,
    // so the decoder takes more buffers meanwhile; those come back to be written over as
    // the caller passes the frames, and the next window is decoded into them. The buffers
    // are the decoder's session's own (see moviecache::FrameStore), kept from seek to seek:
    // a backward pass decodes into those a forward pass left, and touches fresh memory only
    // for what its first window holds beyond them.
    void keep(int k, const AVFrame* f) { keepDecoded(k, movieav::FramePtr(av_frame_clone(f))); }

    // Short of memory (no frame) it is decoded again when asked for. Not converted here:
    // this runs on the read-ahead's threads too, and the converter is the caller's.
    void keepDecoded(int k, movieav::FramePtr decoded)
    {
        moviecache::Entry e;
        e.bytes = decoded ? movieav::heldBytes(decoded.get()) : 0;
        if (e.bytes <= 0)
            return;
        e.decoded = std::move(decoded);
        cache.decodedBytes = e.bytes;
        cache.put(k, std::move(e));
    }

    // How many frames before the wanted one to keep when stepping back: what fits in most
    // of the cache, kept as decoded (each converted when it is asked for).
    int backfillCount() const
    {
        // Until a frame has been kept, two bytes a pixel: more than 4:2:0 takes with the
        // decoder's padding, so the window never outgrows the cache.
        const int64_t pixels = int64_t(std::max(1, session.sourceWidth() > 0 ? session.sourceWidth() : session.width()))
                               * std::max(1, session.sourceHeight() > 0 ? session.sourceHeight() : session.height());
        const int64_t perFrame = std::max<int64_t>(1, cache.decodedBytes > 0 ? cache.decodedBytes : pixels * 2);
        return static_cast<int>(std::min<int64_t>(cache.limit * 7 / 8 / perFrame, 100000));
    }

    // ---- fetching ------------------------------------------------------------------

    // The lock is held in `guard`, and let go of while a kept frame is converted.
    Fetched fetch(int k, bool whole, std::unique_lock<std::mutex>& guard)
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

    // ---- reading ahead -------------------------------------------------------------

    // Room for the frames kept behind a run, the caller's and at least one read ahead; in a
    // smaller cache a frame read ahead would push out what the caller still needs.
    bool roomToReadAhead() const
    {
        return cache.limit >= (kKeptBehind + 2) * pictureBytes();
    }

    // As many as kReadAheadBytes hold, up to kReadAhead, and as the cache has room for
    // beside the frames a run keeps behind it (at least one: see roomToReadAhead).
    int readAheadFrames() const
    {
        const int64_t room = cache.limit / pictureBytes() - kKeptBehind - 1;
        return static_cast<int>(
            std::clamp<int64_t>(std::min(kReadAheadBytes / pictureBytes(), room), 1, kReadAhead));
    }

    int readBackFrames() const { return std::min(readAheadFrames(), kReadBackAhead); }

    // A forward run asks the read-ahead for more once half of what it was asked for is
    // taken: asked again for every frame, its thread, once it has caught up, would be woken
    // for one frame at a time, and the decoder would wait between the frames.
    bool readAheadLow(int k) const
    {
        return !ahead.running() || ahead.converting() != aheadConverts
            || ahead.upTo() < k + (readAheadFrames() + 1) / 2;
    }

    int64_t pictureBytes() const
    {
        return int64_t(std::max(1, session.width())) * std::max(1, session.height()) * 4;
    }

    // The caller's request for frame k, whole or for parts of it. The guard is let go of.
    Fetched request(int k, bool whole, std::unique_lock<std::mutex>& guard)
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

    QImage picture(int k)
    {
        std::unique_lock<std::mutex> guard(lock);
        return request(k, true, guard).rgb;
    }

    // The regions of frame k converted into `into`: by parts where they come out as the
    // whole does, else the whole picture.
    bool regions(int k, const std::vector<QRect>& rects, QImage& into)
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

    // Stepping back: the next frames below the caller's, made pictures where the caller
    // wants pictures, and the window of frames below the one kept, decoded before the
    // caller reaches its end.
    int nextBelow(int downTo) const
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

    // The key frame from which to decode a window of up to `room` frames ending at frame
    // k, kept for a caller stepping back: the earliest within the window, so that it holds
    // whole GOPs decoded in one run from one seek, and the frames decoded are all kept;
    // where k's own GOP is longer than the window, k's, and its frames below the window
    // are decoded again for the next one. A window reaching into the GOP before would
    // decode that GOP's end now and all of it again for the window below.
    int windowSlot(int k, int room) const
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

    // Frame k below a caller stepping back, decoded with the window of frames kept below
    // the caller's, as fetch() does when it is asked. The window is what the cache holds
    // beside the frames still kept above it.
    bool decodeBelow(int k, AVFrame* out, const MovieDecoder::Calls& calls)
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

    int nextToConvert(int upTo) const override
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

    movieav::FramePtr keptDecoded(int k) override
    {
        const moviecache::Entry* e = cache.find(k);
        if (!e || !e->decoded)
            return nullptr;
        ++counters.readAheads;
        return movieav::FramePtr(av_frame_clone(e->decoded.get()));
    }

    int nextToReadAhead(int upTo) const override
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

    bool decodeAhead(int k, AVFrame* out, const MovieDecoder::Calls& calls) override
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

    void decodedAhead(int k, const AVFrame* f) override
    {
        if (!cache.has(k))
            keep(k, f);
    }

    void converted(int k, const QImage& img) override
    {
        ++counters.conversions;
        cache.store(k, img);
    }
};

namespace {

// Converting a frame is mostly moving memory, which a second thread speeds up well where
// there are cores to spare; more would take them from the decoder.
std::atomic<int> g_conversionThreads{std::clamp(QThread::idealThreadCount() / 4, 1, 2)};

QString entryKind(const QFileInfo& info)
{
    if (info.isDir())
        return QStringLiteral("a folder");
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("a link that leads to no file");
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a named pipe");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("a device");
        if (S_ISSOCK(st.st_mode))
            return QStringLiteral("a socket");
    }
#endif
    return QStringLiteral("not a file of data");
}

} // namespace

MovieReader::MovieReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

MovieReader::~MovieReader() = default;

std::unique_ptr<MovieReader> MovieReader::open(const QString& path, QString* error)
{
    return open(path, error, {});
}

std::unique_ptr<MovieReader> MovieReader::openAnother(QString* error) const
{
    auto impl = std::make_unique<Impl>(d->session.opening());
    QString message;
    if (!impl->openAgain(*d, &message)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
}

std::unique_ptr<MovieReader> MovieReader::open(const QString& path, QString* error,
                                               const std::function<bool(double done)>& progress)
{
    movieav::quietLogging();
    movieav::largeBuffersFromTheSystem();
    QString message;
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No video file was given.");
        return nullptr;
    }
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        if (error)
            *error = QStringLiteral("\"%1\" could not be found.").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    if (!info.isFile()) {
        // A folder, a named pipe (which would block the program until someone writes
        // to it), a device or a link that leads nowhere.
        if (error)
            *error = QStringLiteral("\"%1\" is not a regular file (%2).")
                         .arg(QDir::toNativeSeparators(path), entryKind(info));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    if (!impl->open(path, &message, progress)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
}

int MovieReader::width() const
{
    return d->session.width();
}

int MovieReader::height() const
{
    return d->session.height();
}

double MovieReader::frameRate() const
{
    return d->session.table().rate;
}

bool MovieReader::variableFrameRate() const
{
    return d->session.table().variableRate;
}

QString MovieReader::openingNote() const
{
    QStringList parts;
    const QString name = QFileInfo(d->session.path()).fileName();
    if (d->session.table().variableRate)
        parts << QStringLiteral("The frame rate of \"%1\" varies. Its frames are taken one after the other at its "
                                "mean rate of %2 frames per second; the times shown are computed from that rate and "
                                "may differ from the recording's own clock.")
                     .arg(name, Str(d->session.table().rate));
    const std::vector<int> lost = missingFrames();
    if (!lost.empty())
        parts << QStringLiteral("In \"%1\", %2 %3 missing from the file: %4 shown black, and a tracking run "
                                "carries the values of the frame before over %5.")
                     .arg(name, FrameRanges(lost, kNoteListWidth), lost.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                          lost.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                          lost.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    const std::vector<int> hurt = damagedFrames();
    if (!hurt.empty())
        parts << QStringLiteral("In \"%1\", %2 %3 damaged: %4 shown as decoded, and values tracked in %5 may be "
                                "wrong.")
                     .arg(name, FrameRanges(hurt, kNoteListWidth), hurt.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                          hurt.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                          hurt.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    return parts.join(QStringLiteral("\n\n"));
}

std::vector<int> MovieReader::missingFrames() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    std::vector<int> out;
    for (int k = 0; k < static_cast<int>(d->session.table().decodeOf.size()); ++k)
        if (d->session.table().decodeOf[k] < 0 || d->session.foundMissing(k))
            out.push_back(k);
    return out;
}

std::vector<int> MovieReader::damagedFrames() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    std::vector<int> out;
    for (int k : d->session.damaged())
        if (!d->session.foundMissing(k))
            out.push_back(k);
    return out;
}

std::vector<int> MovieReader::checksumOnlyFrames() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    // Only those still told intact: decoding a group again (on one thread, or in full)
    // may find damage that the decoding at opening did not, and a frame told damaged or
    // missing is never also said to decode without damage.
    std::vector<int> frames;
    for (int k : d->session.checksumOnly())
        if (!d->session.damaged().count(k) && !d->session.isMissing(k))
            frames.push_back(k);
    return frames;
}

QString MovieReader::checksumNote() const
{
    const std::vector<int> frames = checksumOnlyFrames();
    if (frames.empty())
        return QString();
    return QStringLiteral("checksum failed in %1; decoding found no damage").arg(FrameRanges(frames));
}

bool MovieReader::checkWhole(const std::function<bool(int frame)>& going)
{
    for (int k = 0; k < frameCount(); ++k) {
        if (going && !going(k))
            return false;
        std::unique_lock<std::mutex> guard(d->lock);
        d->request(k, false, guard);
    }
    return true;
}

bool MovieReader::isDamaged(int index) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->session.damaged().count(index) > 0 && !d->session.foundMissing(index);
}

QString FrameRanges(const std::vector<int>& indices, int width)
{
    struct Run {
        QString text;
        int frames;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < indices.size();) {
        size_t j = i;
        while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1)
            ++j;
        runs.push_back({j == i ? QString::number(indices[i] + 1)
                               : QStringLiteral("%1-%2").arg(indices[i] + 1).arg(indices[j] + 1),
                        static_cast<int>(j - i + 1)});
        i = j + 1;
    }
    if (runs.empty())
        return QString();
    const QString word = indices.size() == 1 ? QStringLiteral("frame ") : QStringLiteral("frames ");
    const auto joined = [&](size_t count) {
        QString text = word;
        for (size_t r = 0; r < count; ++r) {
            if (r > 0)
                text += r + 1 == count && count == runs.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
            text += runs[r].text;
        }
        return text;
    };
    const QString all = joined(runs.size());
    if (width <= 0 || all.size() <= width)
        return all;
    // As many runs as fit before the count of the frames left out; at least one.
    QString best;
    int left = static_cast<int>(indices.size());
    for (size_t count = 1; count < runs.size(); ++count) {
        left -= runs[count - 1].frames;
        const QString text = joined(count) + QStringLiteral(" and %1 more: see Check Video").arg(left);
        if (count > 1 && text.size() > width)
            break;
        best = text;
    }
    return best;
}

QString FrameDamageList(const std::vector<int>& missing, const std::vector<int>& damaged)
{
    constexpr int kListWidth = 44;
    QStringList parts;
    if (!missing.empty())
        parts << FrameRanges(missing, kListWidth) + QStringLiteral(" missing");
    if (!damaged.empty())
        parts << FrameRanges(damaged, kListWidth) + QStringLiteral(" damaged");
    return parts.join(QStringLiteral(", "));
}

int MovieReader::frameCount() const
{
    return static_cast<int>(d->session.table().decodeOf.size());
}

double MovieReader::duration() const
{
    return frameCount() / d->session.table().rate;
}

double MovieReader::presentationTime(int index) const
{
    const movieindex::PacketIndex& table = d->session.table();
    const double grid = FrameTime(index, table.rate);
    const int count = frameCount();
    const auto stamp = [&](int k) {
        const int p = k >= 0 && k < count ? table.decodeOf[k] : -1;
        return p >= 0 ? table.packets[p].pts : movieindex::kNoTime;
    };
    const int64_t own = stamp(index);
    const double tick = movieindex::toDouble(d->session.timeBase());
    if (own == movieindex::kNoTime || !(tick > 0))
        return grid;
    // The first frame with a timestamp sets the origin; where the first frames were lost it
    // stands at its place on the grid.
    for (int k = 0; k <= index; ++k)
        if (const int64_t first = stamp(k); first != movieindex::kNoTime)
            return FrameTime(k, table.rate) + double(own - first) * tick;
    return grid;
}

void MovieReader::setPosition(double seconds)
{
    d->current = FrameIndexAt(seconds, d->session.table().rate, frameCount());
    // Kept as set, but within the movie, so that setting it back lands on the same frame.
    double t = seconds > 0 ? seconds : 0;
    const double last = FrameTime(frameCount() - 1, d->session.table().rate);
    if (!(t <= last))
        t = last;
    d->position = t;
}

double MovieReader::position() const
{
    return d->position;
}

int MovieReader::currentIndex() const
{
    return d->current;
}

QImage MovieReader::picture()
{
    return d->picture(d->current);
}

QImage MovieReader::frame(int index)
{
    return d->picture(index);
}

bool MovieReader::pictureRegions(const std::vector<QRect>& regions, QImage& into)
{
    return d->regions(d->current, regions, into);
}

void MovieReader::releaseDecoder()
{
    // The read-ahead decodes with the session: it stops first, outside the lock.
    d->ahead.stop();
    std::lock_guard<std::mutex> guard(d->lock);
    // Frames kept as decoded hold the decoder's buffers, which go back to the system only
    // once none is held.
    d->cache.eraseDecoded();
    d->session.letGo();
#ifdef __GLIBC__
    // Buffers below kLargeBuffer came from heaps of the decoder's threads' own, which keep
    // what is freed unless asked to give it back.
    malloc_trim(0);
#endif
}

void MovieReader::setCacheLimit(int64_t bytes)
{
    std::unique_lock<std::mutex> guard(d->lock);
    d->cache.limit = std::max<int64_t>(0, bytes);
    d->session.setKeptBytes(d->cache.limit);
    d->cache.evictFor(0);
    if (!d->roomToReadAhead()) {
        guard.unlock();
        d->ahead.stop();
    }
}

QString MovieReader::filePath() const
{
    return d->session.path();
}

QString MovieReader::codecName() const
{
    return d->session.codecName();
}

bool MovieReader::isMissing(int index) const
{
    if (index < 0 || index >= frameCount())
        return false;
    std::lock_guard<std::mutex> guard(d->lock);
    return d->session.isMissing(index);
}

int MovieReader::conversionThreads()
{
    return g_conversionThreads.load(std::memory_order_relaxed);
}

void MovieReader::setConversionThreads(int threads)
{
    g_conversionThreads.store(std::clamp(threads, 1, 8), std::memory_order_relaxed);
}

void MovieReader::waitForReadAhead()
{
    std::unique_lock<std::mutex> guard(d->lock);
    d->ahead.waitIdle(guard);
}

MovieReader::Counters MovieReader::counters() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    Counters c = d->counters;
    c.seeks = d->session.counters().seeks;
    c.packetsDecoded = d->session.counters().packetsDecoded;
    c.missedLandings = d->session.counters().missedLandings;
    c.cachedBytes = d->cache.bytes;
    return c;
}
