#pragma once
// The reader's state behind MovieReader: the decoder session, the cache of frames and the
// read-ahead, and the reader's own rules for which frames to keep and where to start
// decoding from. Its parts: movie_reader_fetch.cpp (fetching, keeping and reading ahead),
// movie_reader.cpp (opening, and the reader's face to the program).
#include "platform/movie.h"
#include "platform/movie_av.h"
#include "platform/movie_cache.h"
#include "platform/movie_decoder.h"
#include "platform/movie_picture.h"
#include "platform/movie_readahead.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace moviereader {

// Frames a forward run reads ahead of the caller's. One frame ahead left the reader and the
// caller taking turns: whenever the caller came early it waited for the whole frame, and
// whenever it came late the reader stood still. And a tracking run's window stops to draw
// every 30 ms or so, for 2 to 4 ms at 720p: with only four frames queued (under 2 ms of
// decoding) the decoder stood still through every drawing. Sixteen cover it; at most so
// many bytes of them, as at 2160p one frame's picture takes 33 MB and the caller rarely
// outruns even one.
inline constexpr int kReadAhead = 16;
inline constexpr int64_t kReadAheadBytes = int64_t(64) << 20;
// Stepping back reads ahead by the windows of decoded frames below the caller
// (nextBelow); the frames asked for beyond them only start the next window's decoding
// early, which further ahead would decode groups again that the window cannot hold.
inline constexpr int kReadBackAhead = 4;

} // namespace moviereader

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

    bool open(const QString& path, QString* error, const std::function<bool(double)>& progress);

    bool openAgain(const Impl& other, QString* error);

    void setShape();

    bool takeFirstFrame(const QString& path, QString* error);

    int frameCount() const { return session.frameCount(); }

    // A picture of the frame size to convert into.
    QImage takeSpare() override { return cache.takeSpare(session.width(), session.height()); }

    // Converts f with the caller's converter. Only the caller's thread converts with
    // `converter`.
    QImage convert(const AVFrame* f);

    // The same, letting go of the lock `guard` holds meanwhile: a caller converting under
    // it, request after request, would hold it nearly all the time and leave the
    // read-ahead waiting for it.
    QImage convert(const AVFrame* f, std::unique_lock<std::mutex>& guard);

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
    Outcome decodeFrame(int k, int keepBefore, bool whole, Fetched* out, bool last = false);

    // Frame k fetched: kept as it was made.
    Fetched remember(int k, Fetched got);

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
    void keepDecoded(int k, movieav::FramePtr decoded);

    // How many frames before the wanted one to keep when stepping back: what fits in most
    // of the cache, kept as decoded (each converted when it is asked for).
    int backfillCount() const;

    // ---- fetching ------------------------------------------------------------------

    // The lock is held in `guard`, and let go of while a kept frame is converted.
    Fetched fetch(int k, bool whole, std::unique_lock<std::mutex>& guard);

    // ---- reading ahead -------------------------------------------------------------

    // Room for the frames kept behind a run, the caller's and at least one read ahead; in a
    // smaller cache a frame read ahead would push out what the caller still needs.
    bool roomToReadAhead() const;

    // As many as kReadAheadBytes hold, up to kReadAhead, and as the cache has room for
    // beside the frames a run keeps behind it (at least one: see roomToReadAhead).
    int readAheadFrames() const;

    int readBackFrames() const { return std::min(readAheadFrames(), moviereader::kReadBackAhead); }

    // A forward run asks the read-ahead for more once half of what it was asked for is
    // taken: asked again for every frame, its thread, once it has caught up, would be woken
    // for one frame at a time, and the decoder would wait between the frames.
    bool readAheadLow(int k) const;

    int64_t pictureBytes() const;

    // The caller's request for frame k, whole or for parts of it. The guard is let go of.
    Fetched request(int k, bool whole, std::unique_lock<std::mutex>& guard);

    QImage picture(int k);

    // The regions of frame k converted into `into`: by parts where they come out as the
    // whole does, else the whole picture.
    bool regions(int k, const std::vector<QRect>& rects, QImage& into);

    // Stepping back: the next frames below the caller's, made pictures where the caller
    // wants pictures, and the window of frames below the one kept, decoded before the
    // caller reaches its end.
    int nextBelow(int downTo) const;

    // The key frame from which to decode a window of up to `room` frames ending at frame
    // k, kept for a caller stepping back: the earliest within the window, so that it holds
    // whole GOPs decoded in one run from one seek, and the frames decoded are all kept;
    // where k's own GOP is longer than the window, k's, and its frames below the window
    // are decoded again for the next one. A window reaching into the GOP before would
    // decode that GOP's end now and all of it again for the window below.
    int windowSlot(int k, int room) const;

    // Frame k below a caller stepping back, decoded with the window of frames kept below
    // the caller's, as fetch() does when it is asked. The window is what the cache holds
    // beside the frames still kept above it.
    bool decodeBelow(int k, AVFrame* out, const MovieDecoder::Calls& calls);

    int nextToConvert(int upTo) const override;

    movieav::FramePtr keptDecoded(int k) override;

    int nextToReadAhead(int upTo) const override;

    bool decodeAhead(int k, AVFrame* out, const MovieDecoder::Calls& calls) override;

    void decodedAhead(int k, const AVFrame* f) override;

    void converted(int k, const QImage& img) override;
};
