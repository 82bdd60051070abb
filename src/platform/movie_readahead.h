#pragma once
// The movie reader's read-ahead: while the caller works on a frame, the next few frames of
// its run are decoded on one thread and converted on another, into the reader's cache. The
// reader's lock guards everything the read-ahead touches; its threads hold it but while the
// decoder and demuxer work and while they convert, which each lets go of it for through a
// scoped unlock. What to read, how to decode it and where the pictures go the reader says
// through ReadAhead::Host.
#include "platform/movie_av.h"
#include "platform/movie_decoder.h"
#include "platform/movie_picture.h"

#include <QImage>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

class ReadAhead {
public:
    // The reader's side, always called with the lock held.
    class Host {
    public:
        // The next frame to read ahead, up to `upTo`, that is not in the cache or on its way
        // (ReadAhead::has) and can be reached by decoding forward; -1 when there is none.
        virtual int nextToReadAhead(int upTo) const = 0;
        // Decodes frame k into *out, making the library's calls through `calls`; false when
        // it did not come out.
        virtual bool decodeAhead(int k, AVFrame* out, const MovieDecoder::Calls& calls) = 0;
        // A picture of the frame size to convert into.
        virtual QImage takeSpare() = 0;
        // Frame k converted: into the cache.
        virtual void converted(int k, const QImage& img) = 0;
        // Frame k decoded, for a caller that converts parts of it: into the cache as it is.
        virtual void decodedAhead(int k, const AVFrame* f) = 0;
        // The next frame kept as decoded, up to `upTo`, that the caller will want as a
        // picture soon and that is not on its way (ReadAhead::has); -1 when there is none.
        // The converting thread takes these itself, while the decoding thread decodes on.
        virtual int nextToConvert(int upTo) const = 0;
        // Frame k as kept in the cache, by reference, to be made a picture ahead of the
        // caller; nullptr when it is not kept as decoded.
        virtual movieav::FramePtr keptDecoded(int k) = 0;

    protected:
        ~Host() = default;
    };

    ReadAhead(std::mutex& lock, Host& host);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The shape pictures are converted to; with the lock held and the threads stopped.
    void setShape(int scaledWidth, int scaledHeight, Orientation turn);

    // With the lock held in `guard`: reads ahead up to frame `upTo`, converting what it
    // decodes where `convert` says so, starting the threads if need be. False when no
    // thread could be started (nothing is read ahead then). `guard` is let go of on return.
    bool readUpTo(int upTo, bool convert, std::unique_lock<std::mutex>& guard);
    // With the lock held: reads nothing more ahead until asked again.
    void cancel() { m_upTo = -1; }
    // With the lock held: the frame read ahead up to, as last asked and not since called
    // off (-1: nothing), and whether the frames are converted.
    int upTo() const { return m_upTo; }
    bool converting() const { return m_convert; }
    bool running() const { return m_decoding.joinable(); }
    // With the lock held in `guard`: waits until `ready` holds, or the decoder is free and
    // frame k is not on its way to the cache.
    template <typename Ready>
    void waitFor(int k, std::unique_lock<std::mutex>& guard, Ready ready)
    {
        m_done.wait(guard, [&] { return ready() || (!m_inDecoder && !has(k)); });
    }
    // With the lock held in `guard`: waits until the frames asked for are read ahead and
    // converted as asked, or called off.
    void waitIdle(std::unique_lock<std::mutex>& guard);
    // Frame k decoded ahead and not yet stored: queued or being converted. With the lock.
    bool has(int k) const;
    // With the lock, on the decoding thread: a frame decoded on the way was kept, which the
    // converting thread may make a picture of while the decoder goes on.
    void frameKept() { m_toConvert.notify_one(); }
    // Ends the threads once they have finished what they are doing. Without the lock.
    void stop();

private:
    void decodeLoop();
    void convertLoop();

    std::mutex& m_lock;
    Host& m_host;
    PictureConverter m_converter;   // the read-ahead's own: it converts beside the caller
    std::condition_variable m_wake;        // the decoding thread: a frame to read, or stop
    std::condition_variable m_toConvert;   // the converting thread: a frame queued, or stop
    std::condition_variable m_done;        // the caller: the read-ahead has done something
    std::thread m_decoding;
    std::thread m_converting;
    int m_upTo = -1;             // read ahead up to this frame; -1: nothing to read
    bool m_convert = true;       // the frames read ahead are converted, else kept as decoded
    bool m_inDecoder = false;    // the decoding thread is in the decoder
    // Frames decoded, to be converted, in order.
    struct Job {
        int k = -1;
        movieav::FramePtr frame;
    };
    std::deque<Job> m_decoded;
    int m_convertingFrame = -1;  // the frame being converted outside the lock; -1: none
    bool m_stop = false;
};
