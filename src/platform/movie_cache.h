#pragma once
// The frames the movie reader keeps for the caller's next requests, as pictures or as the
// decoder gave them, within a limit of bytes, and the pictures dropped from them, kept to
// be written over. Which frames go first follows the caller's last request and the
// direction it stepped in. Not thread-safe: the reader guards it with its lock. And the
// memory the decoder's pictures are decoded into (FrameStore).
#include "platform/movie_av.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace moviecache {

constexpr int64_t kDefaultCacheLimit = int64_t(256) << 20;

// The limit for frames of a size, unless one is set: the window kept for a caller stepping
// back holds a whole group of frames where it fits. 256 MB hold some 150 frames up to 720p
// as decoded; larger frames get the bounds of a run at their size, 300 MB up to 1080p (about
// 80 frames) and 500 MB beyond (about 35 frames at 2160p). A forward run keeps only a few
// frames whatever the limit.
int64_t defaultLimit(int width, int height);

// Stepping back by up to this many frames makes the reader keep the frames decoded on the
// way to the wanted one, so the next steps back cost no new seek.
constexpr int kBackwardStep = 16;

// Frames kept behind a forward run, for a step or two back (further steps back seek and
// keep a window of frames). Older ones are dropped at once and their pictures written
// over: a forward run then cycles through a few pictures (these, the caller's, the one read
// ahead and the spare) that are still in the processor caches, which measurably beats both
// fresh memory and a ring of many pictures.
constexpr int kKeptBehind = 2;

// Pictures dropped from the cache kept to be written over, as many as a forward run with
// its frames read ahead cycles through, within a limit of bytes: at 2160p a picture takes
// 33 MB, and one spare is as good as four.
constexpr size_t kSpares = 4;
constexpr int64_t kSpareBytes = int64_t(48) << 20;

struct Entry {
    QImage rgb;
    // A frame kept as the decoder gave it, converted only when it is asked for: at
    // 12 bits a pixel against 32, the cache holds over twice as many frames for the
    // steps back, and a frame never asked for is never converted.
    movieav::FramePtr decoded;
    int64_t bytes = 0;
};

class FrameCache {
public:
    int64_t limit = kDefaultCacheLimit;
    int64_t bytes = 0;
    int64_t decodedBytes = 0;   // what the last frame kept as decoded takes
    int lastAsked = -1;         // the caller's requests only, never the read-ahead's
    int lastStep = 1;

    // The caller asks for frame k.
    void asked(int k)
    {
        if (k != lastAsked)
            lastStep = k - lastAsked;
        lastAsked = k;
    }

    bool has(int k) const { return entries.count(k) > 0; }
    Entry* find(int k);
    const Entry* find(int k) const { return const_cast<FrameCache*>(this)->find(k); }
    // Drops frame k without keeping its picture.
    void erase(int k);
    // Drops every frame kept as decoded; the pictures stay.
    void eraseDecoded();

    // A picture of the size to write over, or a new one.
    QImage takeSpare(int width, int height);
    // Keeps a picture dropped from the cache as a spare (img is left empty).
    void giveSpare(QImage& img);

    void evictFor(int64_t size);
    void store(int k, const QImage& img);
    void dropBehind(int at);
    void put(int k, Entry e);

private:
    std::unordered_map<int, Entry> entries;
    std::vector<QImage> spares;   // pictures dropped from the cache, to be written over
    int64_t spareBytes = 0;
};

// The decoder's picture buffers, handed out in place of the library's own (see
// MovieDecoder::takeBuffer). The library's pool clears every buffer it makes, in fresh
// pages faulted in one by one, and is made anew with every decoder; and the frames of a
// window kept for a caller stepping back, held by reference, made it grow by a window's
// worth, while copying them into memory of the reader's own cost a copy of each and that
// memory besides. Here every picture buffer is a slot carved from large blocks asked to be
// backed by huge pages, made once, never cleared (a decoder writes every pixel of its
// pictures; where it may not, the decoder clears them itself) and written over from run to
// run, from seek to seek and from decoder to decoder: a backward pass after a forward one
// decodes into the slots the forward one used, and its windows hold the decoder's own
// pictures. A slot goes back to be written over only when the last reference to its buffer
// goes, on whatever thread. At most `limit` bytes of slots; beyond it, or for a frame of
// another layout, nothing is handed out and the decoder takes the library's buffer as
// before. The slots of frames still held elsewhere when the store goes outlive it.
// Thread-safe: the decoder's threads ask for buffers, and frames are let go of on the
// read-ahead's threads.
class FrameStore {
public:
    FrameStore();
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Gives f, whose format and size the decoder `c` has set, a slot laid out as the
    // library's own buffers would be (the same line sizes, alignment and padding); false,
    // leaving f untouched, when there is none. The slots take at most `limit` bytes and
    // `beyond` slots more.
    bool give(AVCodecContext* c, AVFrame* f, int64_t limit, int beyond);
    // Bytes of slots made so far.
    int64_t bytes() const;
    // Lets go of the slots: those not held go back to the system, the others when let go of.
    void clear();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace moviecache
