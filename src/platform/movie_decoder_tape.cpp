// The decode of a damaged group at opening, kept for the reading: each group whose cluster
// fails its checksum is decoded as the file opens, to tell which of its frames decoding finds
// damaged (see localizeChecksums), and the reading that comes to the group decoded it all
// over again. Every such decode runs on one thread from a decoder opened for the group (see
// matchThreads), and such a decoder gives the same pictures and says the same things for the
// same calls, whoever makes them: the opening's calls into it are kept, with what each
// returned, and the reading's decoder opened for the group plays them back while it makes
// the same calls, in place of decoding. At the first call that differs (the reading drains
// earlier, skips a picture the opening did not, or goes past where the opening stopped), the
// decoder is opened again and given the calls played back so far, its answers to them
// dropped, and the reading goes on decoding from there as it would have. What the reading
// gives and tells is thus the same with a tape or without, only cheaper.
#include "platform/movie_decoder_tape.h"
#include "platform/movie_decoder_opening.h"

#include <algorithm>
#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The pictures kept for the reading, at most: 256 MB, what the reader's cache holds by
// default; a longer or larger file keeps the first failed groups' and decodes the others
// again. At 720p a group of 50 takes 70 MB.
std::atomic<int64_t> g_tapeBytes{int64_t(256) << 20};

} // namespace

void MovieDecoder::setTapeBytes(int64_t bytes)
{
    g_tapeBytes.store(std::max<int64_t>(0, bytes), std::memory_order_relaxed);
}

// Only while the file opens, with a decoder just opened on one thread for the damaged group
// at `key`.
void MovieDecoder::startTape(int key)
{
    endTape();
    if (!m_building || !m_building->tapes || !m_dec || m_dec->thread_count != 1
        || g_tapeBytes.load(std::memory_order_relaxed) <= 0)
        return;
    m_recording = std::make_unique<Tape>();
    m_recording->key = key;
    m_recording->clearBuffers = m_clearBuffers.load(std::memory_order_relaxed);
}

// The decoder is flushed or made again: the tape being made is kept where it fits.
void MovieDecoder::endTape()
{
    std::unique_ptr<Tape> tape = std::move(m_recording);
    if (!tape || tape->calls.empty() || !m_building || !m_building->tapes || !servesReading(*tape))
        return;
    Tapes& tapes = *m_building->tapes;
    std::lock_guard<std::mutex> guard(tapes.lock);
    auto& kept = tapes.byKey[tape->key];
    // Decoded twice (a refresh's damage reaching further), the longer decode is kept.
    if (kept && kept->calls.size() >= tape->calls.size())
        return;
    const int64_t before = kept ? kept->bytes : 0;
    if (tapes.bytes - before + tape->bytes > g_tapeBytes.load(std::memory_order_relaxed)) {
        if (!kept)
            tapes.byKey.erase(tape->key);
        return;
    }
    tapes.bytes += tape->bytes - before;
    kept = std::move(tape);
}

// A decoder just opened for the damaged group at `key`, in a reading: plays the opening's
// tape of the group where there is one, taking it (another session decodes the group).
void MovieDecoder::playTape(int key)
{
    leaveTape(false);
    const std::shared_ptr<Tapes> tapes = m_opening ? m_opening->tapes : nullptr;
    if (m_building || !tapes || !m_dec || m_dec->thread_count != 1)
        return;
    std::unique_ptr<Tape> tape;
    {
        std::lock_guard<std::mutex> guard(tapes->lock);
        const auto it = tapes->byKey.find(key);
        if (it == tapes->byKey.end())
            return;
        tape = std::move(it->second);
        tapes->bytes -= tape->bytes;
        tapes->byKey.erase(it);
    }
    if (tape->clearBuffers != m_clearBuffers.load(std::memory_order_relaxed))
        return;
    m_playing = std::move(tape);
    m_played = 0;
}

// Leaves the tape being played. With `goOn`, the decoder is to decode on from there: it is
// opened again and given the calls played so far (the packets kept for it), what it gives
// and says for them dropped, as the tape gave them already.
void MovieDecoder::leaveTape(bool goOn)
{
    std::unique_ptr<Tape> tape = std::move(m_playing);
    std::vector<movieav::PacketPtr> sent = std::move(m_playedPackets);
    m_playedPackets.clear();
    if (!tape)
        return;
    // Left before anything was sent, the tape goes back for the next decoder opened for the
    // group: a reading from the start of a file refreshed bit by bit drains the decoder it
    // opened for the first group before sending it anything, and starts it afresh (see
    // sendNext), and the decoder it opens then is the one the opening's tape was made of.
    // Before the first packet, the decoder has nothing to give or to say.
    bool untouched = true;
    for (size_t i = 0; i < m_played && untouched; ++i)
        untouched = tape->calls[i].packet == Tape::kReceive;
    if (untouched && m_opening && m_opening->tapes) {
        Tapes& tapes = *m_opening->tapes;
        std::lock_guard<std::mutex> guard(tapes.lock);
        auto& kept = tapes.byKey[tape->key];
        if (!kept) {
            tapes.bytes += tape->bytes;
            kept = std::move(tape);
        }
    }
    if (!goOn || !tape)
        return;
    const bool spoiled = m_spoiled;
    QString unused;
    if (!openDecoder(&unused))
        return;
    m_spoiled = spoiled;
    m_muted.store(true, std::memory_order_relaxed);
    movieav::FramePtr scratch(av_frame_alloc());
    size_t nextSent = 0;
    for (size_t i = 0; i < m_played && scratch; ++i) {
        const Tape::Call& c = tape->calls[i];
        if (c.packet == Tape::kReceive) {
            avcodec_receive_frame(m_dec.get(), scratch.get());
            av_frame_unref(scratch.get());
        } else if (c.packet == Tape::kDrain) {
            avcodec_send_packet(m_dec.get(), nullptr);
        } else if (nextSent < sent.size()) {
            AVPacket* p = sent[nextSent++].get();
            movieav::tagPacket(m_dec.get(), p, c.packet);
            m_dec->skip_frame = static_cast<AVDiscard>(c.skip);
            avcodec_send_packet(m_dec.get(), p);
            ++m_counters.packetsDecoded;
        }
    }
    m_muted.store(false, std::memory_order_relaxed);
}

// One call into the decoder: `what` a packet's table index (m_packet sent), Tape::kDrain or
// Tape::kReceive (into m_decoded). Played from the tape where the reading makes the call the
// opening made next; kept on the tape being made.
int MovieDecoder::callDecoder(int what, const Calls& calls)
{
    if (m_playing) {
        const std::vector<Tape::Call>& tape = m_playing->calls;
        if (m_played < tape.size() && tape[m_played].packet == what
            && (what < 0 || tape[m_played].skip == m_dec->skip_frame)) {
            Tape::Call& c = m_playing->calls[m_played++];
            if (what >= 0) {
                movieav::PacketPtr kept(av_packet_alloc());
                if (!kept || av_packet_ref(kept.get(), m_packet.get()) < 0) {
                    --m_played;
                    leaveTape(true);
                    return callDecoder(what, calls);
                }
                m_playedPackets.push_back(std::move(kept));
                --m_counters.packetsDecoded;
            }
            for (const auto& [packet, heard] : c.heard)
                logged(packet, heard);
            if (!c.marked.empty()) {
                std::lock_guard<std::mutex> guard(m_markedLock);
                for (auto& m : c.marked)
                    m_marked.push_back(std::move(m));
                c.marked.clear();
            }
            m_dec->has_b_frames = c.reorder;
            if (what == Tape::kReceive) {
                av_frame_unref(m_decoded.get());
                if (c.picture)
                    av_frame_move_ref(m_decoded.get(), c.picture.get());
                c.picture.reset();
            }
            return c.ret;
        }
        // The packet's tag and what to skip, set on the decoder opened for the tape, go to the
        // one opened again: sent under the last packet played, the first picture decoded
        // after the tape was told as that packet's, and its own frame missing.
        const AVDiscard skip = m_dec->skip_frame;
        leaveTape(true);
        if (!m_dec)
            return AVERROR(EINVAL);
        m_dec->skip_frame = skip;
        if (what >= 0)
            movieav::tagPacket(m_dec.get(), m_packet.get(), what);
    }
    Tape::Call* c = nullptr;
    if (m_recording) {
        m_recording->calls.emplace_back();
        c = &m_recording->calls.back();
        c->packet = what;
        c->skip = m_dec->skip_frame;
        m_recordingCall.store(true, std::memory_order_relaxed);
    }
    const int ret = made(calls, [this, what] {
        return what == Tape::kReceive ? avcodec_receive_frame(m_dec.get(), m_decoded.get())
                                      : avcodec_send_packet(m_dec.get(), what >= 0 ? m_packet.get() : nullptr);
    });
    if (!c)
        return ret;
    m_recordingCall.store(false, std::memory_order_relaxed);
    c->ret = ret;
    c->reorder = m_dec->has_b_frames;
    if (what == Tape::kReceive && ret >= 0) {
        // A picture with parts never written is painted over as it is told (see unwritten),
        // which the pictures decoded after it then predict from: whether the reading paints
        // it as the opening did is not known here, and such a group is decoded again.
        c->picture.reset(av_frame_alloc());
        if (!c->picture || av_frame_ref(c->picture.get(), m_decoded.get()) < 0
            || (marksUnwritten() && movieav::unwrittenIn(m_decoded.get(), false))) {
            m_recording.reset();
            return ret;
        }
        // Dropped as soon as it outgrows the room the tapes kept leave: held to its end, each
        // group past the budget cost fresh memory for all its pictures, for nothing.
        m_recording->bytes += movieav::heldBytes(m_decoded.get());
        if (m_recording->bytes > g_tapeBytes.load(std::memory_order_relaxed) - m_building->tapes->kept())
            m_recording.reset();
    }
    return ret;
}

// The tape played drains the decoder next, where the reading comes to the clean start at
// packet `key` on one thread and would decode on into that group: the reading starts it
// afresh instead, as it does on the decoder's threads (see threadsChangeAt), and the whole
// tape serves. Decoded on, the group's own pictures are the same (nothing in it refers to
// a picture before its key), but the tape ended there, and the damaged group before it was
// decoded again in full only to bring the decoder to its end: a forward reading at one
// thread decoded 208 packets of a clip of 150 with three failed groups.
bool MovieDecoder::tapeDrainsAt(int key) const
{
    return m_playing && m_played < m_playing->calls.size() && m_playing->calls[m_played].packet == Tape::kDrain
           && key >= 0 && key < static_cast<int>(m_table.packets.size()) && m_table.packets[key].key
           && m_table.packets[key].cleanStart;
}

// A tape serves a reading only where the reading drains the decoder where the opening did:
// at the end of the file, before a key frame that starts afresh (see tapeDrainsAt), or once
// the leading pictures of a damaged open group after it are sent (see sendNext). A reading
// that comes to the key frame of an open group decodes on into it with the same decoder,
// and past the leading pictures where the group is intact, and leaves the tape there,
// having to decode the whole group again to bring the decoder to its end: kept, such a tape
// cost its pictures' memory and saved nothing (HEVC's groups, open by default, each followed
// by an intact one).
bool MovieDecoder::servesReading(const Tape& tape) const
{
    int last = -1;
    bool drained = false;
    for (const Tape::Call& c : tape.calls) {
        drained = drained || c.packet == Tape::kDrain;
        if (c.packet >= 0 && !drained)
            last = std::max(last, c.packet);
    }
    const int next = last + 1;
    const int packets = static_cast<int>(m_table.packets.size());
    if (!drained || last < 0)
        return false;
    if (next >= packets)
        return true;
    const int slot = m_table.groupSlotOf(next);
    if (slot < 0)
        return false;
    const int key = m_table.keys[slot];
    const bool clean = m_table.packets[key].cleanStart;
    return next == key ? clean : !clean && m_damagedGroups.count(key) > 0;
}
