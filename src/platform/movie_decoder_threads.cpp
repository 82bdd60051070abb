// The decoder's threads: how many a file is decoded on (chosen once, as it is opened),
// which kind, and when a decoder is made again on one thread for a damaged group and on
// its threads after one.
#include "platform/movie_decoder.h"
#include "platform/movie.h"

#include <QThread>

#include <algorithm>
#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Threads for the decoder: all the cores but two, which a tracking run's own threads want
// (the caller's search and painting, the read-ahead feeding the decoder). The library's own
// choice, one more than the cores, left them waiting for a core; on eight cores a 720p run
// went about a tenth faster with six than with nine, and with four the decoder was the
// limit.
// And within the memory bound of a run (300 MB up to 1080p, 500 MB beyond): each frame
// thread beyond the first holds more pictures as decoded, the frame it decodes and those its
// output waits behind; the byte count below takes four. Measured with a run's dots: 12 MB a
// thread at 1080p, beside 219 MB with one thread, so the room up to 1080p keeps a run at
// 276 MB with five threads. At 2160p 31-34 MB a thread (with the large buffers given back,
// see movieav::largeBuffersFromTheSystem, and the player's decoder let go of): 413 MB with
// five, 444 with six, 478 with seven; six are what 2160p gets. Below 1080p the cores decide.
constexpr int64_t kDecoderThreadRoom = int64_t(56) << 20;
constexpr int64_t kLargeDecoderThreadRoom = int64_t(250) << 20;
constexpr int kPicturesPerThread = 4;
// The largest pictures whose decoder on its threads is kept while a damaged group is
// decoded on one thread (see matchThreads).
constexpr int64_t kThreadedAsideUpTo = int64_t(1920) * 1080;

// A cap set for every reader of the process (MovieReader::setDecoderThreads); 0: none.
std::atomic<int> g_decoderThreadCap{0};

} // namespace

int MovieDecoder::threadCap()
{
    return g_decoderThreadCap.load(std::memory_order_relaxed);
}

int MovieDecoder::decoderThreads(int width, int height)
{
    const int64_t perThread = std::max<int64_t>(1, int64_t(width) * height * 3 / 2 * kPicturesPerThread);
    const int64_t room = int64_t(width) * height <= int64_t(1920) * 1080 ? kDecoderThreadRoom : kLargeDecoderThreadRoom;
    const int byBytes = static_cast<int>(std::clamp<int64_t>(1 + room / perThread, 1, 16));
    const int chosen = std::min(std::clamp(QThread::idealThreadCount() - 2, 2, 16), byBytes);
    const int cap = g_decoderThreadCap.load(std::memory_order_relaxed);
    return cap > 0 ? std::min(chosen, cap) : chosen;
}

void MovieReader::setDecoderThreads(int threads)
{
    g_decoderThreadCap.store(std::clamp(threads, 0, 16), std::memory_order_relaxed);
}

void MovieReader::setOpeningPicturesKept(int64_t bytes)
{
    MovieDecoder::setTapeBytes(bytes);
}

// FFmpeg's HEVC decoder on frame threads decodes an intact picture of several slices
// otherwise from run to run (a 160 x 120 clip of four slices a picture that x265 wrote
// without its thread pool, which FFmpeg complains of intact: 9 of 100 pictures changed
// between two decodes at six threads, none at one thread or on slice threads).
// And slice threads are of use to it only for the rows of a wavefront picture, each of
// which a thread reads from that row's own entry point, where one thread reads each row on
// from where the row before it ended: noise that a row's arithmetic decoding takes without
// a word stays in that row on slice threads, and on one thread throws the rows after it
// off, which leaves parts of them unwritten and the picture known damaged. A group that
// one thread finds damaged came out intact on slice threads, and its pictures otherwise;
// damage the container's checksums do not tell cannot be known before a decode finds it
// (720p of four slices a picture, a damaged frame in every group but the first, in
// Matroska without checksums: 129 frames damaged at one thread, 41 at six, 111 pictures
// that differ). Such a stream is decoded on one thread, whatever the count.
bool MovieDecoder::decodedOnOneThread() const
{
    return m_codec && m_codec->id == AV_CODEC_ID_HEVC && m_slicedPictures;
}

// Frame threads conceal a damaged picture otherwise than one thread does (H.264
// B-pictures come out different at every thread count), and slice threads otherwise from
// run to run (MPEG-2's concealment reads the rows the other threads are still decoding),
// so a damaged group is decoded on one thread, the same whatever the machine or the batch
// gives the decoder; every other group on the decoder's threads, which decode an intact
// picture the same as one thread.
bool MovieDecoder::decodesAlone() const
{
    return m_solo || !threaded();
}

// Whatever kind of threads the decoder says it has: FFmpeg's frame or slice threads, or a
// library's own (libdav1d's AV1 decoder takes its thread count from the same field, and
// on six threads made nothing of pictures a damaged group gives on one).
bool MovieDecoder::threaded() const
{
    return m_threads > 1
           && (m_codec->capabilities
               & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS));
}

// Whether the decoder is to be made again for the group at key packet `key`: on one
// thread for a damaged group, on its threads again after one where `key` is a clean start
// (an open GOP's leading pictures need the pictures before it in the same decoder).
bool MovieDecoder::threadsChangeAt(int key) const
{
    if (!threaded())
        return false;
    const bool damaged = key >= 0 && m_damagedGroups.count(key) > 0;
    return damaged ? !m_solo : m_solo && (key < 0 || m_table.packets[key].cleanStart);
}

// The decoder made again where the group at `key` wants other threads (see
// threadsChangeAt); false when it cannot be.
bool MovieDecoder::matchThreads(int key)
{
    const bool damaged = key >= 0 && m_damagedGroups.count(key) > 0;
    if (!threadsChangeAt(key) && !damaged) {
        m_runOpened = false;
        return true;
    }
    const bool toThreads = threadsChangeAt(key) && m_solo;
    if (threadsChangeAt(key))
        m_solo = !m_solo;
    // A damaged group is decoded by a decoder opened for it: one that was flushed keeps
    // state a new one has not (HEVC numbers the pictures after an open GOP's key frame
    // otherwise, and conceals with other references), so the group's pictures would depend
    // on whether the decoder came to it from a seek or was made anew.
    m_runOpened = true;
    if (damaged)
        forgetDecodedBefore(key);
    // Back on the threads at a clean start, where every seek to an intact group uses a
    // flushed decoder: the one set aside serves. Making it again for each damaged group
    // cost more than the group's decoding again on one thread (libdav1d's six threads
    // allocate and clear their pictures and tables afresh: AV1 groups damaged in all but
    // the first cost 1.5 times the clean ones, 1.1 with the decoder set aside). What it
    // keeps while aside (libdav1d's pictures: 25 MB at 720p, none for FFmpeg's own decoders,
    // whose pictures are ours) is room a run has up to 1080p only.
    // One that had met damage before it was set aside (as it comes to a damaged group, it
    // has mostly heard the damage that made the group damaged) is made anew (see m_spoiled).
    if (toThreads && m_threadedAside) {
        if (!m_asideSpoiled) {
            m_dec = std::move(m_threadedAside);
            m_spoiled = false;
            return true;
        }
        m_threadedAside.reset();
    }
    if (m_solo && !m_threadedAside && m_dec && m_dec->thread_count > 1
        && int64_t(m_dec->width) * m_dec->height <= kThreadedAsideUpTo) {
        m_threadedAside = std::move(m_dec);   // flushed by the seek or fresh start that led here
        m_asideSpoiled = m_spoiled;
    }
    QString error;
    if (!openDecoder(&error))
        return false;
    // The group's decode at opening serves the reading that comes to it (see
    // movie_decoder_tape.cpp).
    if (damaged && m_building)
        startTape(key);
    else if (damaged)
        playTape(key);
    return true;
}
