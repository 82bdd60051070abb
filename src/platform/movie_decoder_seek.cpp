// Where the decoder session decodes from: reading the stream's packets, landing a seek on
// a key packet the table knows (or rewinding to the start), and the decoder reset for
// each run of decoding, let go of and opened again.
#include "platform/movie_decoder.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using movieindex::kNoTime;

// A seek costs a flush, a demuxer seek and refilling the decoder's threads; decoding a
// couple of dozen packets forward costs about the same. Seek only when it skips more.
constexpr int kSeekSkipsAtLeast = 24;

// Packets read after a seek while looking for the key frame it landed on.
constexpr int kLandingSearch = 2048;

} // namespace

// Reads the next packet of our stream; false at the end or when the file cannot be
// read further. A few read errors in a row are skipped: a damaged stretch in the
// middle should not hide the intact frames after it.
bool MovieDecoder::readPacket(const Calls& calls)
{
    if (!m_fmt)
        return false;   // the file could not be opened again
    int errors = 0;
    for (;;) {
        const int ret = made(calls, [this] { return av_read_frame(m_fmt.get(), m_packet.get()); });
        if (ret == AVERROR_EOF)
            return false;
        if (ret < 0) {
            if (++errors > 32 || !m_fmt->pb || avio_feof(m_fmt->pb))
                return false;
            continue;
        }
        errors = 0;
        if (m_packet->stream_index == m_stream)
            return true;
        av_packet_unref(m_packet.get());
    }
}

void MovieDecoder::resetDecoder()
{
    // Flushing waits for the decoder's threads: what they had to say is said by now.
    // After letGo() the decoder is opened anew instead.
    QString unused;
    keepSent();
    if (m_dec) {
        flushDecoder();
        if (m_spoiled)
            openDecoder(&unused);
    } else {
        if (m_codec)
            openDecoder(&unused);
        takeLogged();
    }
    forgetMarked();
    m_decoderReady = false;
    m_flushed = false;
    m_lastOut = -1;
    m_startOver = false;
    m_inFlight.clear();
    m_runKey = -1;
    m_heardFrom = 0;
    m_freshRun = false;
    m_runSkipped = false;
    m_runOpened = false;
    m_freshAt = -1;
    m_freshBySeek = false;
    m_deferredKey = -1;
    m_runStart = -1;
    m_runFirstOut = -1;
    m_runOutputs = 0;
    if (m_havePending) {
        av_packet_unref(m_packet.get());
        m_havePending = false;
    }
}

// Flushes the decoder and takes what it said. FFmpeg's frame threads, flushed, bring the
// first thread's context up to the last packet's and mark that packet's references there,
// where that thread's context still names the packet it decoded last, long out by now: the
// complaint of a picture whose reference marking a flipped header bit had spoiled (packet
// 31) blamed intact frame 27 where the reading sought away before the next packet went out,
// and packet 32, damaged by it anyway, where the next packet had (its thread then marks
// them). A complaint made in the flush of a packet whose picture has come out is about the
// last packet sent.
void MovieDecoder::flushDecoder()
{
    endTape();
    leaveTape(false);
    takeLogged();
    avcodec_flush_buffers(m_dec.get());
    {
        std::lock_guard<std::mutex> guard(m_loggedLock);
        for (auto& heard : m_logged)
            if (heard.first != m_lastSent && m_cameOut.count(static_cast<int>(heard.first)))
                heard.first = m_lastSent;
    }
    takeLogged();
    m_lastSent = -1;
    m_cameOut.clear();
}

void MovieDecoder::letGo()
{
    if (!m_dec)
        return;
    resetDecoder();
    endTape();
    leaveTape(false);
    m_dec.reset();
    m_threadedAside.reset();
    m_pictures.clear();
}

int MovieDecoder::identify(const AVPacket* p, int expected) const
{
    const int i = m_table.lookup(p->pos, p->dts, p->pts);
    return i >= 0 ? i : expected;
}

// After a demuxer seek: reads to the first key packet we know, read whole, and keeps it
// pending. Returns its decode index, or -1. An MPEG program stream's parser, started
// afresh by the seek inside a picture's data, gives a piece of it under the packet's
// place and times, then the whole packet with neither: that one is the packet.
int MovieDecoder::land()
{
    int piece = -1;   // the key packet a piece of which was just read
    for (int n = 0; n < kLandingSearch; ++n) {
        if (!readPacket())
            return -1;
        int i = m_table.lookup(m_packet->pos, m_packet->dts, m_packet->pts);
        if (i < 0 && piece >= 0 && m_packet->pos < 0 && m_packet->size == m_table.packets[piece].size)
            i = piece;
        piece = -1;
        if (i >= 0 && m_table.packets[i].key) {
            if (m_packet->size == m_table.packets[i].size) {
                m_havePending = true;
                m_pendingIndex = i;
                return i;
            }
            piece = i;
        }
        av_packet_unref(m_packet.get());
    }
    return -1;
}

// To the very first packet: by a seek when the demuxer lands there, else by opening
// the file again, which always does.
bool MovieDecoder::rewind()
{
    resetDecoder();
    if (!matchThreads(!m_table.keys.empty() && m_table.keys.front() == 0 ? 0 : -1))
        return false;
    ++m_counters.seeks;
    int64_t first = std::numeric_limits<int64_t>::max();
    for (const movieindex::Packet& p : m_table.packets) {
        if (p.dts != kNoTime)
            first = std::min(first, p.dts);
        if (p.pts != kNoTime)
            first = std::min(first, p.pts);
    }
    if (m_fmt && first != std::numeric_limits<int64_t>::max()
        && av_seek_frame(m_fmt.get(), m_stream, first, AVSEEK_FLAG_BACKWARD) >= 0) {
        if (readPacket()) {
            if (identify(m_packet.get(), -1) == 0) {
                m_havePending = true;
                m_pendingIndex = 0;
                m_nextPacket = 0;
                m_decoderReady = true;
                return true;
            }
            av_packet_unref(m_packet.get());
        }
    }
    if (openInput() < 0 || m_stream >= static_cast<int>(m_fmt->nb_streams))
        return false;
    discardOtherStreams();
    m_nextPacket = 0;
    m_decoderReady = true;
    return true;
}

// Positions the demuxer on key packet keys[slot] or an earlier one, checking where it
// really landed; falls back to earlier key frames and finally to the start. Demuxers
// index by decode time (MP4, AVI, MPEG-TS) or by presentation time (Matroska): the
// kind that worked last for this file is tried first, then the other.
bool MovieDecoder::seekToKey(int slot)
{
    int tries = 0;
    while (slot >= 0 && tries < 6 && m_fmt) {
        while (slot > 0 && decodedOnFromBefore(m_table.keys[slot]))
            --slot;
        const movieindex::Packet& k = m_table.packets[m_table.keys[slot]];
        const int64_t first = m_seekByDts ? k.dts : k.pts;
        const int64_t second = m_seekByDts ? k.pts : k.dts;
        // The other kind of time only where it is another time: skipping the second when
        // both are the same skipped the first as well, and a key frame whose times agree
        // (every frame of an intra-only clip) was reached by decoding from the start.
        for (const int64_t ts : {first, second == first ? kNoTime : second}) {
            if (ts == kNoTime)
                continue;
            ++tries;
            resetDecoder();
            ++m_counters.seeks;
            if (av_seek_frame(m_fmt.get(), m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
                ++m_counters.missedLandings;
                continue;
            }
            const int landed = land();
            if (landed == m_table.keys[slot] && ts != first)
                m_seekByDts = !m_seekByDts;
            if (landed != m_table.keys[slot])
                ++m_counters.missedLandings;
            // Earlier than asked is sound, only slower; past it is not. Nor on a key frame
            // no decode begins at: its group is decoded on from the one before, and begun
            // there it was deferred to that one, whose decode sought the later key frame
            // again. A Matroska cluster holding a refresh decoded on from before and a
            // damaged key frame after it, whose seek landed on the cluster's first, had the
            // file's opening seek the two in turn without end.
            if (landed >= 0 && landed < m_table.keys[slot] && decodedOnFromBefore(landed)) {
                slot = m_table.groupSlotOf(landed);
                break;
            }
            if (landed >= 0 && landed <= m_table.keys[slot]) {
                m_runKey = landed;
                m_heardFrom = landed;
                if (!matchThreads(landed))
                    return false;
                m_nextPacket = landed;
                m_decoderReady = true;
                return true;
            }
        }
        --slot;
    }
    return rewind();
}

// The last key packet from which frame k can be decoded: at or before k's own packet
// in decode order and shown no later than k, so k is not one of the leading pictures
// of an open GOP that need the previous one.
int MovieDecoder::keySlotFor(int k, bool heard) const
{
    const int own = m_table.groupSlotOf(m_table.decodeOf[k]);
    int slot = own;
    // A picture of a recovery point's refresh comes out only of a decode that began before
    // it; and the pictures after the refresh are told by the damage before the recovery
    // point (see PacketIndex::damageFromKey), which only a decode that began before it
    // hears. Every way to the frame then gives the same picture, told the same.
    if (slot >= 0 && (m_table.packets[m_table.decodeOf[k]].refreshing
                      || m_table.packets[m_table.keys[slot]].recoveryPoint))
        --slot;
    // Nor does a decode begun at a recovery point hear the damage in its own refresh (see
    // unheard), nor make what that damage reaches as a decode from before makes it where the
    // decoder says nothing of it: where that damage can reach the frame, the decode begins
    // before it, whatever earlier decodes heard of the refresh. Begun at recovery point 61
    // once a reading had come through its refresh from before, frame 97 of a clip with a bit
    // of a slice header flipped in that refresh (FFmpeg decodes it without a word) was told
    // ok with another picture than read forward, and read first it was told ok with that one.
    if (heard && slot > 0 && m_table.packets[m_table.keys[slot]].recoveryPoint
        && m_table.damageFromKey(m_table.decodeOf[k]) >= m_table.keys[slot])
        --slot;
    // Nor before the key frame the frame's damage can come from: a decode begun after it
    // never tells the frame (see unheard). The B-pictures decoded after the last recovery
    // point of a file cut before that point's refresh completes are no pictures of a
    // refresh: shown from the recovery point before, they are told by the damage before
    // that one. A decode begun there for them gave them nothing, and dropped the recovery
    // point's own picture, not yet counted as recovered, at the end of the file: read
    // first, frames 67 to 69 were told damaged and frame 70 missing, where a reading from
    // the start gives them all intact.
    if (heard && slot > 0) {
        const int from = m_table.damageFromKey(m_table.decodeOf[k]);
        while (slot > 0 && from >= 0 && from < m_table.keys[slot])
            --slot;
        // Nor at the recovery point the frame's damage comes from: a decode begun there does
        // not give the frame (see unheard). Stepping back through the last groups of an intact
        // 720p clip refreshed bit by bit, frame 458 was sought from recovery point 253 first,
        // 214 packets for nothing, and then from the one before.
        if (slot > 0 && from == m_table.keys[slot] && m_table.packets[from].recoveryPoint)
            --slot;
    }
    while (slot >= 0) {
        const int f = m_table.packets[m_table.keys[slot]].frame;
        if (f >= 0 && f <= k && !decodedOnFromBefore(m_table.keys[slot]))
            break;
        --slot;
    }
    return slot;
}

// Straight on from where the decoder is when the frame lies ahead and a seek to its
// key frame would not skip a good deal of decoding.
bool MovieDecoder::forwardReaches(int k, int slot) const
{
    if (!m_decoderReady || k <= m_lastOut)
        return false;
    const int key = slot >= 0 ? m_table.keys[slot] : -1;
    // Nor where the decoder began after that key frame: the damage the frame may be
    // predicted from is not heard (see unheard).
    return key - m_nextPacket <= kSeekSkipsAtLeast && m_heardFrom <= std::max(0, key);
}
