#include "platform/movie_readahead.h"

#include "platform/movie.h"

#include <chrono>
#include <system_error>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Lets go of a lock its thread holds, for the lifetime of the object.
class ScopedUnlock {
public:
    explicit ScopedUnlock(std::unique_lock<std::mutex>& guard) : m_guard(guard) { m_guard.unlock(); }
    ~ScopedUnlock() { m_guard.lock(); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    std::unique_lock<std::mutex>& m_guard;
};

} // namespace

ReadAhead::ReadAhead(std::mutex& lock, Host& host) : m_lock(lock), m_host(host) {}

ReadAhead::~ReadAhead()
{
    stop();
}

void ReadAhead::setShape(int scaledWidth, int scaledHeight, Orientation turn)
{
    m_converter.setShape(scaledWidth, scaledHeight, turn);
}

bool ReadAhead::readUpTo(int upTo, bool convert, std::unique_lock<std::mutex>& guard)
{
    if (!m_decoding.joinable()) {
        try {
            m_converting = std::thread([this] { convertLoop(); });
            m_decoding = std::thread([this] { decodeLoop(); });
        } catch (const std::system_error&) {
            // No threads to spare: the caller decodes each frame when asking.
            guard.unlock();
            stop();
            return false;
        }
    }
    m_upTo = upTo;
    m_convert = convert;
    guard.unlock();
    m_wake.notify_one();
    // Frames kept as decoded give the converting thread nothing to do: waking it for every
    // frame of such a run only costs two thread switches a frame.
    if (convert)
        m_toConvert.notify_one();
    return true;
}

bool ReadAhead::has(int k) const
{
    if (k < 0)
        return false;
    if (m_convertingFrame == k)
        return true;
    for (const Job& queued : m_decoded)
        if (queued.k == k)
            return true;
    return false;
}

// What the caller's next request would do first, without counting as one and without
// seeking: the frame decoded and queued for the converting thread. Until the caller asks
// again, nothing more is read ahead when a frame cannot be reached.
void ReadAhead::decodeLoop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The decoder's and demuxer's calls mostly wait for their threads: the caller takes
    // what is in the cache meanwhile.
    const MovieDecoder::Calls unlocked = [&guard](const std::function<int()>& call) {
        ScopedUnlock open(guard);
        return call();
    };
    for (;;) {
        m_wake.wait(guard, [this] { return m_stop || m_host.nextToReadAhead(m_upTo) >= 0; });
        if (m_stop)
            return;
        const int k = m_host.nextToReadAhead(m_upTo);
        movieav::FramePtr raw(av_frame_alloc());
        if (!raw)
            return;
        m_inDecoder = true;
        const bool found = m_host.decodeAhead(k, raw.get(), unlocked);
        m_inDecoder = false;
        if (found && !m_convert) {
            m_host.decodedAhead(k, raw.get());
        } else if (found) {
            m_decoded.push_back({k, std::move(raw)});
            m_toConvert.notify_one();
        } else {
            m_upTo = -1;
        }
        m_done.notify_all();
    }
}

// Converts the frames decoded ahead into the cache, one after the other, without the lock:
// the caller meanwhile takes those already there, and the decoding thread decodes on. With
// none queued, the frames the cache keeps as decoded that the caller wants next as
// pictures: stepping back, those of the window below the caller's, while the decoding
// thread decodes the next window.
void ReadAhead::convertLoop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_toConvert.wait(guard, [this] {
            return m_stop || !m_decoded.empty() || (m_convert && m_host.nextToConvert(m_upTo) >= 0);
        });
        if (m_stop)
            return;
        int k = -1;
        movieav::FramePtr raw;
        if (!m_decoded.empty()) {
            k = m_decoded.front().k;
            raw = std::move(m_decoded.front().frame);
            m_decoded.pop_front();
        } else {
            k = m_host.nextToConvert(m_upTo);
            raw = m_host.keptDecoded(k);
            if (!raw) {
                m_upTo = -1;   // the caller's request converts it
                continue;
            }
        }
        m_convertingFrame = k;
        QImage img = m_host.takeSpare();
        bool ok = false;
        {
            ScopedUnlock open(guard);
            ok = m_converter.convert(raw.get(), img, MovieReader::conversionThreads());
            raw.reset();
        }
        m_convertingFrame = -1;
        if (ok)
            m_host.converted(k, img);
        else
            m_upTo = -1;   // the caller's request tries it again
        m_done.notify_all();
    }
}

void ReadAhead::waitIdle(std::unique_lock<std::mutex>& guard)
{
    const auto idle = [this] {
        if (m_stop || !running() || m_upTo < 0)
            return true;
        return !m_inDecoder && m_decoded.empty() && m_convertingFrame < 0 && m_host.nextToReadAhead(m_upTo) < 0
            && !(m_convert && m_host.nextToConvert(m_upTo) >= 0);
    };
    // A request called off between two steps is not signalled: look again now and then.
    while (!m_done.wait_for(guard, std::chrono::milliseconds(50), idle)) {
    }
}

void ReadAhead::stop()
{
    std::thread decoding, converting;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_upTo = -1;
        if (!m_decoding.joinable() && !m_converting.joinable())
            return;
        m_stop = true;
        decoding = std::move(m_decoding);
        converting = std::move(m_converting);
    }
    m_wake.notify_all();
    m_toConvert.notify_all();
    if (decoding.joinable())
        decoding.join();
    if (converting.joinable())
        converting.join();
    std::lock_guard<std::mutex> guard(m_lock);
    // Frames decoded and never converted are decoded again when asked for.
    m_decoded.clear();
    m_stop = false;
}
