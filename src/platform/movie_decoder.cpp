// The decoder session at work: decoding until a wanted frame comes out, sending each
// packet tagged with its table number, deferring a damaged group until the decoder has
// given out what it holds and starting it afresh, and draining the decoder where nothing
// past a frame is wanted. Opening is in movie_decoder_open.cpp, seeking in
// movie_decoder_seek.cpp, what the frames that come out are told in
// movie_decoder_damage.cpp.
#include "platform/movie_decoder.h"
#include "platform/movie_decoder_tape.h"

#include <algorithm>
#include <iterator>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using movieindex::kNoTime;

// How many packets past the wanted frame's own packet the decoder may be fed before that
// frame counts as swallowed: the reorder delay of any codec (H.264 allows 16) plus the
// frames held by the decoder's threads, with room to spare.
constexpr int kOutputDelayMargin = 48;

// Packets decoded at open while looking for a first frame that decodes, and key frames:
// a file whose first few key frames give no picture is not worth waiting for.
constexpr int kFirstFrameSearch = 512;
constexpr int kFirstKeysSearch = 4;

// How far before a frame the frames lie whose packets may follow its own in decode order:
// beyond the reorder depth of any codec (H.264 and HEVC allow 16).
constexpr int kReorderSpan = 64;

// FFV1 carries each frame's coding state on to the next until a key frame and checks none
// of it: a frame decoded after a packet lost from its group is decoded from another frame's
// state without a word, into a picture of whatever that makes.
bool afterSilentLoss(const movieindex::PacketIndex& table, const AVCodec* codec, int t)
{
    if (!codec || codec->id != AV_CODEC_ID_FFV1)
        return false;
    const int slot = table.groupSlotOf(t);
    if (slot < 0)
        return false;
    const auto lost = table.lostBefore.upper_bound(table.keys[slot]);
    return lost != table.lostBefore.end() && *lost <= t;
}

} // namespace

// Each call into the library made as the caller of decodeUntil wants it made.
int MovieDecoder::made(const Calls& calls, const std::function<int()>& call)
{
    return calls ? calls(call) : call();
}

bool MovieDecoder::firstFrame(AVFrame* out, int* got)
{
    if (!rewind())
        return false;
    if (decodeUntil(-1, 0, out, {}, {}, got) == Outcome::Found)
        return true;
    // The first few key frames gave nothing. A file is refused only when none of its frames
    // decodes (a DNxHR clip damaged all through still gave one picture of a hundred): every
    // later key frame is tried for its own picture, as a request for it would decode it.
    // Only a file that fails everywhere costs a decode of each key frame.
    const int searched = m_nextPacket;
    for (int slot = 0; slot < static_cast<int>(m_table.keys.size()); ++slot) {
        const int key = m_table.keys[slot];
        const int frame = m_table.packets[key].frame;
        if (key < searched || frame < 0)
            continue;
        if (!seekToKey(slot))
            return false;
        if (decodeUntil(frame, 0, out, {}, {}) == Outcome::Found) {
            *got = frame;
            return true;
        }
    }
    return false;
}

// Decoding on into a group known damaged: the decoder gives out what it holds, and starts
// afresh at the group's key frame (see noteDamage), with no seek.
void MovieDecoder::freshStart()
{
    const int key = m_freshAt;
    m_freshAt = -1;
    keepSent();
    flushDecoder();
    forgetMarked();
    m_flushed = false;
    m_inFlight.clear();
    m_runKey = key;
    m_runStart = key;
    m_runFirstOut = -1;
    m_runOutputs = 0;
    m_freshRun = true;
    m_runSkipped = false;
    m_nextPacket = key;
    if (!matchThreads(key))
        m_fmt.reset();   // nothing more can be decoded: the next read ends the run
}

// The leading pictures of a damaged open group are sent, or nothing more will be (the
// stream ends, or the decoder is drained): once the decoder has given them out, the group
// is decoded afresh from its key frame, by a seek there, for the key picture and the rest.
void MovieDecoder::endDeferral()
{
    if (m_deferredKey < 0)
        return;
    m_freshAt = m_deferredKey;
    m_freshBySeek = true;
    m_deferredKey = -1;
}

// The key picture of a damaged open group, sent to the decoder that came to it from the
// group before for the sake of the leading pictures (see sendNext): its picture and its
// telling are the group's own decode's. That decoder conceals its damage otherwise (an
// MPEG-2 I-picture cut short at the end of the file took the rows it lacked from the
// P-picture before, where a decoder started at it filled them from its own rows), and
// which of the two pictures a frame got depended on whether it had been read ahead. Not a
// recovery point's, whose picture belongs to the refresh before (see forgetDecodedBefore).
bool MovieDecoder::deferredKeyPicture(int t) const
{
    const int key = m_deferredKey >= 0 ? m_deferredKey : m_freshBySeek ? m_freshAt : -1;
    if (t < 0 || key < 0 || m_table.packets[t].refreshing)
        return false;
    // Nor, after a recovery point, the pictures of its group that are not of the refresh
    // and sent only for the refresh's pictures decoded after them (see sendNext): they too
    // are the group's own decode's.
    return t == key
           || (m_table.packets[key].recoveryPoint && t > key && m_table.groupSlotOf(t) == m_table.groupSlotOf(key)
               && !leadsGroup(t));
}

// A picture of the refresh from the recovery point of packet t's group is decoded after
// it: the B-pictures shown before the picture that completes the refresh, decoded after it.
bool MovieDecoder::refreshGoesOn(int t) const
{
    const int slot = m_table.groupSlotOf(t);
    const int end = std::min(m_table.groupEnd(slot), t + 1 + kReorderSpan);
    for (int d = t + 1; d < end; ++d)
        if (m_table.packets[d].refreshing)
            return true;
    return false;
}

// The table index a decoded picture carries: the packet it came from.
int MovieDecoder::packetOf(const AVFrame* f) const
{
    int64_t t = movieav::taggedPacket(f);
    if (t < 0)
        t = f->pts != kNoTime ? f->pts : f->pkt_dts;
    if (t == kNoTime || t < 0 || t >= static_cast<int64_t>(m_table.packets.size()))
        return -1;
    return static_cast<int>(t);
}

// The packet whose picture the picture of packet t is, where t is a piece cut from it; -1
// otherwise. A transport stream's parser that meets damaged bytes may cut one picture's data
// in two (see PacketIndex::strays): the piece cut off has neither a time nor a place in the
// file, and stays off the grid. An H.264 B-picture whose first slice header was zeroed left
// the timed part nothing to decode, and the decoder made the picture, damaged, of the
// piece's slices, which FFmpeg shows at the timed part's place: given as no frame's, its
// frame was told missing. Only where the decoder complained of the timed part and the
// picture is damaged: an untimed whole picture (a camera's dropped frame in an MPEG-2
// program stream, a picture whose start was lost with its transport packets) is no piece of
// the packet before it, and came out before that packet's own picture.
int MovieDecoder::cutFrom(int t)
{
    const auto piece = [this](int p) {
        const movieindex::Packet& q = m_table.packets[p];
        return q.frame < 0 && q.pts == kNoTime && q.pos < 0;
    };
    if (m_codec->id != AV_CODEC_ID_H264 || t <= 0 || !piece(t)
        || (m_decoded->decode_error_flags == 0 && !(m_decoded->flags & AV_FRAME_FLAG_CORRUPT)))
        return -1;
    int whole = t - 1;
    while (whole > 0 && piece(whole))
        --whole;
    const movieindex::Packet& w = m_table.packets[whole];
    if (w.frame < 0 || w.pts == kNoTime)
        return -1;
    // Every packet before the picture's own has been decoded whole by now: what the decoder
    // said of them is all there.
    takeLogged();
    return m_complained.count(whole) ? whole : -1;
}

// H.264's decoder counts the frame numbers of the pictures nothing refers to as well, and
// skipped it never reads them: where the numbers in packet t's group do not follow each
// other (a slice header's noise changed one, or a reference was lost), skipping them
// changes what it makes of the numbers after. A B-picture whose number a flipped bit
// changed, skipped on the way to frame 50, left the 30 frames after it told ok as read,
// where the decode of every picture (FFmpeg's) complains of the pictures after it and a
// reading from the start told them damaged; and skipping the B-picture before a P-picture
// whose number was changed made the decoder hear a gap there that the decode of every
// picture does not. So with the order counts: a B-picture whose count a flipped bit made
// larger than frame 62's holds back the B-pictures decoded after it, and the decoder then
// drops them as past their turn; skipped, it let them out, and frame 61 read shuffled was
// told ok with a picture that a reading from the start never gives (it tells it missing,
// as FFmpeg does). Such a group's pictures are all decoded. The answer is kept for each
// group: asked for every packet on the way to a frame, it read the group from its key
// frame each time, which for a file of one key frame made a seek to its end cost the
// square of its length. Kept only once the table is fixed: while the file opens, its
// groups and fields may still change.
bool MovieDecoder::numbersBreakIn(int t)
{
    const int slot = m_table.groupSlotOf(t);
    if (slot < 0)
        return false;
    const auto breaks = [&] {
        return m_table.referencesLostBefore(m_table.keys[slot], m_table.groupEnd(slot) - 1) >= 0
               || m_table.orderCountsOutOfTurn(slot);
    };
    if (m_building)
        return breaks();
    if (m_numbersBreak.size() != m_table.keys.size())
        m_numbersBreak.assign(m_table.keys.size(), -1);
    signed char& known = m_numbersBreak[static_cast<size_t>(slot)];
    if (known < 0)
        known = breaks() ? 1 : 0;
    return known == 1;
}

// Sends the next packet; false when there is none left to send. Frames shown before
// `wantedFrom` are only on the way: where they are not references for others (most
// B-frames) the decoder may skip them, which makes a seek to a frame deep in a long
// GOP markedly cheaper. A packet known to be damaged is not sent at all.
bool MovieDecoder::sendNext(int wantedFrom, const Calls& calls)
{
    if (m_flushed)
        return false;
    int index = -1;
    if (m_havePending) {
        index = m_pendingIndex;
        m_havePending = false;
    } else {
        if (!readPacket(calls)) {
            endDeferral();
            callDecoder(Tape::kDrain, {});
            m_flushed = true;
            return true;
        }
        index = identify(m_packet.get(), m_nextPacket);
    }
    const bool inTable = index >= 0 && index < static_cast<int>(m_table.packets.size());
    if (m_deferredKey >= 0 && inTable && index > m_deferredKey
        && (m_table.groupSlotOf(index) > m_table.groupSlotOf(m_deferredKey)
            || (!m_table.packets[index].refreshing
                && m_table.packets[index].frame > m_table.packets[m_deferredKey].frame && !refreshGoesOn(index)))) {
        // The leading pictures of the damaged group are sent (a refresh's too, the
        // B-pictures decoded after the picture that completes it among them): the decoder
        // gives them out, and the group is decoded again from its key frame by a seek there.
        // At the next group's key at the latest, though it is of a refresh too: a group
        // whose last packets were B-pictures of its refresh ran on into the next refresh,
        // and the picture that completes its own (frame 73), which only the group's fresh
        // decode gives, came from none: told ok with no picture read forward, and missing
        // in a random order.
        endDeferral();
        av_packet_unref(m_packet.get());
        callDecoder(Tape::kDrain, calls);
        m_flushed = true;
        return true;
    }
    if (inTable && m_table.packets[index].key && index != m_runStart
        && ((m_damagedGroups.count(index) && !startedFresh(index)) || threadsChangeAt(index) || tapeDrainsAt(index))) {
        // An open group's leading pictures are shown before its key frame and predicted
        // from the group before as well: a decoder started afresh at the key frame makes
        // nothing of them, so they come from this decoder, before the fresh start.
        if (m_damagedGroups.count(index) && !m_table.packets[index].cleanStart && index != m_skipDeferral
            && m_deferredKey < 0) {
            m_deferredKey = index;
            return sendNow(index, wantedFrom, calls);
        }
        // A damaged group deferred before whose refresh ran on to this key frame: its
        // leading pictures are all sent, and its own decode, by a seek to it, comes first
        // (and comes to this key frame again). Kept for a fresh start here instead, the
        // group's pictures after its refresh, left to that decode, were never given:
        // frame 28 was told missing read from the middle at six threads, ok at one.
        if (m_deferredKey >= 0) {
            endDeferral();
            av_packet_unref(m_packet.get());
            callDecoder(Tape::kDrain, calls);
            m_flushed = true;
            return true;
        }
        // Kept for after the fresh start; the decoder gives out what it holds first.
        m_havePending = true;
        m_pendingIndex = index;
        m_freshAt = index;
        callDecoder(Tape::kDrain, calls);
        m_flushed = true;
        return true;
    }
    return sendNow(index, wantedFrom, calls);
}

// Sends the packet read, packet `index` of the table, to the decoder.
bool MovieDecoder::sendNow(int index, int wantedFrom, const Calls& calls)
{
    m_nextPacket = index + 1;
    const bool known = index >= 0 && index < static_cast<int>(m_table.packets.size());
    if (m_runStart < 0)
        m_runStart = index;
    bool send = m_packet->size > 0 && known && !m_table.packets[index].foreign;
    if (send && (m_brokenPackets.count(index) || !intact(m_packet.get()))) {
        m_brokenPackets.insert(index);
        m_badPackets.insert(index);
        if (m_table.packets[index].frame >= 0)
            m_missing.insert(m_table.packets[index].frame);
        send = false;
    }
    if (send) {
        m_spoiled = m_spoiled || m_badPackets.count(index) > 0;
        m_packet->pts = index;
        m_packet->dts = index;
        // Goes with the packet to the thread that decodes it, whose messages then name it.
        movieav::tagPacket(m_dec.get(), m_packet.get(), index);
        const int shownAs = m_table.packets[index].frame;
        const bool onTheWay = shownAs >= 0 && shownAs < wantedFrom;
        // libdav1d decodes and gives out every picture whatever skip_frame asks short of
        // intra pictures only: its pictures on the way are decoded anyway, and awaited.
        const bool givesAll = (m_codec->capabilities & AV_CODEC_CAP_OTHER_THREADS) != 0;
        // Nor are a kind's pictures skipped where the table cannot tell which of them
        // others refer to (see awaitedOnTheWay). Nor H.264 pictures coded without CABAC:
        // FFmpeg's decoder carries something of a damaged one into the picture it decodes
        // next, which comes out otherwise where the damaged one was skipped, and a skipped
        // picture's damage is never heard. Read first, frame 78 came out of a run that had
        // skipped the damaged B-picture of frame 77 before it, told ok with the intact
        // picture, and read forward it was told ok with the picture FFmpeg's own decode gives.
        const bool skip = onTheWay && !inDamagedGroup(index) && !givesAll && tableTellsReferences()
                          && !m_table.withoutCabac && !skipLosesRecovery() && !numbersBreakIn(index);
        m_runSkipped = m_runSkipped || skip;
        m_dec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        ++m_counters.packetsDecoded;
        const int ret = callDecoder(index, calls);
        if (ret != AVERROR(EAGAIN)) {
            m_lastSent = index;
            m_sentFirst = m_sentFirst < 0 ? index : std::min(m_sentFirst, index);
            m_sentLast = std::max(m_sentLast, index);
        }
        if (ret == AVERROR(EAGAIN)) {
            // The decoder is full; collect its frames first, then send this again.
            m_havePending = true;
            m_pendingIndex = index;
            m_nextPacket = index;
            --m_counters.packetsDecoded;
            return true;
        }
        // An error returned here may be about a packet sent earlier (frame threads give
        // their results a few packets late): which one is told by the decoder's message
        // (see takeLogged), and a frame that does not come out is missing.
        // A key picture on the way is awaited too: it is never skipped, and one that does
        // not come out leaves its group nothing to start from (see continuePastLostKey).
        // And every picture of a decoder that gives them all: which of them come out tells
        // the frames after them, whichever frame the decode was for (SVT-AV1's pictures
        // lost on the way to frame 45 left the frames predicted from them told ok, where a
        // reading from the start told them damaged). And the reference pictures on the way
        // (see awaitedOnTheWay). Not the B-pictures of others' damaged groups: an MPEG-2
        // B-picture held back past a broken reference comes out only where the decode was
        // for it.
        if ((!onTheWay || givesAll || m_table.packets[index].key || awaitedOnTheWay(index)) && shownAs >= 0
            && !leading(index) && !deferredKeyPicture(index))
            m_inFlight.insert(index);
    }
    av_packet_unref(m_packet.get());
    return true;
}

// The packet table tells which pictures nothing refers to (see ReferenceFinder): those a
// decoder skips on the way, and only those. Not VP9's, though its frame header says which
// reference slots a picture refreshes: one that refreshes none still lends the next picture
// its motion vectors to predict from (where it was shown, at the same size) and may store the
// probabilities it adapted for the pictures after it, so leaving it out changes them. Nor
// would it save anything on libvpx's files: its pictures, of one pass or two, real time or
// not, each refresh a slot.
bool MovieDecoder::tableTellsReferences() const
{
    switch (m_codec->id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
        return true;
    default:
        return false;
    }
}

// FFmpeg's H.264 decoder on frame threads, started at a recovery point of an intra refresh,
// counts the refresh complete only where it also decodes the pictures nothing refers to:
// given them skipped, it held back every picture up to a later refresh, which pictures
// depending on the thread count and on which were skipped (from frame 30 at four threads,
// the first picture out was frame 67, where one thread gave frame 48 and all after it).
// The reference pictures of the group after, awaited on the way, were told missing, the
// B-pictures between them damaged, at four threads and not at one. A run begun at such a
// recovery point on the decoder's threads skips nothing.
bool MovieDecoder::skipLosesRecovery() const
{
    const int from = m_runKey >= 0 ? m_runKey : m_runStart;
    return !decodesAlone() && from >= 0 && from < static_cast<int>(m_table.packets.size())
           && m_table.packets[from].recoveryPoint;
}

// A picture on the way to the wanted frame, sent to be decoded, whose coming out is awaited:
// one the frames after it may be predicted from, which the decoder decodes whatever it
// skips, and every picture of a kind whose references the table cannot tell (none is
// skipped). One that gives no picture, without a word, tells the frames predicted from it
// damaged before the wanted frame is given: VP9's frame 30, of which the decoder made
// nothing on the way to frame 45 in a group not yet known damaged, left frames 45 to 49
// given as ok, on six threads with pictures its one-thread decode of the group does not
// make, and told damaged once a reading from the start found the loss.
bool MovieDecoder::awaitedOnTheWay(int t) const
{
    return m_table.packets[t].reference || !tableTellsReferences();
}

// Decodes forward until frame `target` comes out (Found, moved into *out) or it is
// certain that it will not: a later frame came out, the stream ended, or the decoder
// swallowed its packet (NotFound); see the header. Each round takes what the decoder
// gives (takePicture, decoderEnded) or, where it wants more, feeds it (feed).
MovieDecoder::Outcome MovieDecoder::decodeUntil(int target, int keepBefore, AVFrame* out, const OnTheWay& onTheWay,
                                                const Calls& calls, int* got)
{
    if (!m_dec)
        return Outcome::NotFound;   // let go of, and not opened again since
    m_skipDeferral = -1;
    const int targetPacket = target >= 0 ? m_table.decodeOf[target] : kFirstFrameSearch;
    const int limit = targetPacket + kOutputDelayMargin + std::max(0, m_dec->thread_count) + m_dec->has_b_frames;
    int errors = 0;
    for (;;) {
        if (m_startOver && !startOver(target)) {
            m_decoderReady = false;
            return Outcome::NotFound;
        }
        const int ret = callDecoder(Tape::kReceive, calls);
        Step step = Step::Again;
        if (ret >= 0) {
            errors = 0;
            step = takePicture(target, keepBefore, out, onTheWay, got);
        } else if (ret == AVERROR_EOF) {
            step = decoderEnded();
        } else if (ret != AVERROR(EAGAIN)) {
            // A damaged frame (which, its message tells); the decoder carries on with the
            // next one.
            if (++errors > 1024) {
                m_decoderReady = false;
                return Outcome::NotFound;
            }
        } else {
            step = feed(target, keepBefore, limit, calls);
        }
        if (step != Step::Again)
            return step == Step::Found ? Outcome::Found : Outcome::NotFound;
    }
}

// A run that met damage starting over: from the key frame before the target, or the
// start, as the caller would. False when the file cannot be read again.
bool MovieDecoder::startOver(int target)
{
    const int slot = target >= 0 ? keySlotFor(target) : -1;
    return slot >= 0 ? seekToKey(slot) : rewind();
}

// The decoder gave a picture (in m_decoded): told, then handed out where it is the target
// (Found), given on the way, or dropped.
MovieDecoder::Step MovieDecoder::takePicture(int target, int keepBefore, AVFrame* out, const OnTheWay& onTheWay,
                                             int* got)
{
    int t = packetOf(m_decoded.get());
    // A piece's picture is the picture of the packet it was cut from, unless that packet
    // gave its own (which then came out first, and this one is dropped as given).
    if (const int whole = cutFrom(t); whole >= 0)
        t = whole;
    const int k = t >= 0 ? m_table.packets[t].frame : -1;
    if (t >= 0) {
        m_cameOut.insert(t);
        // Only the packets of the last few pictures are asked about (see flushDecoder).
        m_cameOut.erase(m_cameOut.begin(), m_cameOut.lower_bound(t - kReorderSpan));
    }
    // A picture after a later one is given only where it is still awaited (see
    // heldPastLoss); others were given already.
    if (k < 0 || (k <= m_lastOut && !m_inFlight.count(t)) || leading(t) || deferredKeyPicture(t)) {
        av_frame_unref(m_decoded.get());
        return Step::Again;
    }
    if (m_sourceWidth <= 0) {
        m_sourceWidth = m_decoded->width;
        m_sourceHeight = m_decoded->height;
    }
    if (!tellPicture(t, k)) {
        av_frame_unref(m_decoded.get());
        return Step::Again;
    }
    if (k == target || target < 0) {
        av_frame_move_ref(out, m_decoded.get());
        if (got)
            *got = k;
        return Step::Found;
    }
    if (target >= 0 && k > target) {
        // The wanted frame will not come, unless the decoder holds it back past a
        // loss (see heldPastLoss); this one is likely wanted next.
        if (onTheWay)
            onTheWay(k, m_decoded.get());
        av_frame_unref(m_decoded.get());
        // Nor where this one came out before its turn, the target's packet not yet
        // sent (see outOfTurn): it is sent next.
        const int wanted = m_table.decodeOf[target];
        if (wanted >= 0 && (m_inFlight.count(wanted) || (wanted >= m_nextPacket && outOfTurn(wanted, t))))
            return Step::Again;
        return Step::NotFound;
    }
    if (keepBefore > 0 && k >= target - keepBefore && onTheWay)
        onTheWay(k, m_decoded.get());
    av_frame_unref(m_decoded.get());
    return Step::Again;
}

// What the picture of packet t, shown as frame k, is told: damaged or not, and what its
// coming out says of the packets sent before it. False where that starts the run over
// (the picture is not to be given).
bool MovieDecoder::tellPicture(int t, int k)
{
    // The frame's own word, and the decoder's complaints about it and every packet
    // before it, all of which have been decoded whole by now. A picture of another
    // size than the stream's is one whose header was damaged.
    checkMarked(t);
    takeLogged();
    if (m_decoded->decode_error_flags != 0 || (m_decoded->flags & AV_FRAME_FLAG_CORRUPT)
        || m_decoded->width != m_sourceWidth || m_decoded->height != m_sourceHeight
        || (afterSilentLoss(m_table, m_codec, t) && !m_badPackets.count(t)) || unwritten()
        || lateFromFailedCluster(t, k) || hashUnchecked(t))
        noteDamage(t);
    // And the packets that gave no picture, which the frames after them may be
    // predicted from.
    cameOut(t, k);
    if (m_startOver)
        return false;
    m_lastOut = std::max(m_lastOut, k);
    if (m_width <= 0 || m_height <= 0)
        setFrameSize(m_decoded->width, m_decoded->height);
    // A reference decoded after a lost one is damaged, and so is what is predicted
    // from it, up to the key frame the frames after it are shown from. An open
    // group's leading picture is damaged by it as well, but the group's own pictures
    // are not thereby predicted from the loss: that would blame the whole group.
    if (afterLostReference(t) && m_table.packets[t].reference && !leadsGroup(t))
        m_badPackets.insert(t);
    // What it says of itself and of the packets before it is heard; the damage it may be
    // predicted from is not all heard (see unheard): a decode that hears it tells it.
    if (unheard(t))
        return false;
    // Told anew by this decode: what a forgotten one told of it goes (see
    // forgetDecodedBefore).
    if (m_toldBefore.erase(k) && !m_damagedInFile.count(k))
        m_damaged.erase(k);
    // An AV1 picture shown from a slot, or predicted from slots, that a packet lost from
    // the file or a damaged one filled: the decoder says nothing of it.
    if (m_table.tainted(t, m_badPackets) || afterLostReference(t) || leadsAfterLostReference(t)
        || m_slots.reached(t, m_badPackets))
        m_damaged.insert(k);
    return true;
}

// An H.264 picture of a cluster that failed its checksum came out after one shown after it
// (kept for its turn by outOfTurn): its order count was read wrong, so the damage the
// checksum tells is its own. A B-picture with a bit of its order count flipped, weighed
// from its references by the wrong distances, came out late without a word; taken as
// failing the checksum only where the decoder had complained of other frames of the
// cluster, it was told ok with another picture than the intact one.
bool MovieDecoder::lateFromFailedCluster(int t, int k) const
{
    if (k >= m_lastOut || !m_checksumFailed.count(t) || !m_codec || m_codec->id != AV_CODEC_ID_H264)
        return false;
    // Unless the picture that came out before it was counted out of turn, and this one not:
    // the damaged P-picture of frame 79, counted before frame 76, came out first, and the
    // intact P-picture of frame 76 of the same cluster after it was blamed, with the
    // B-pictures of frames 74 and 75 predicted from it, all before the damage.
    const int early = m_lastOut >= 0 && m_lastOut < frameCount() ? m_table.decodeOf[m_lastOut] : -1;
    return early < 0 || m_table.countedOutOfOrderWith(t, early) >= m_table.countedOutOfOrderWith(early, t);
}

// The picture that came out holds parts the decoder never wrote (see marksUnwritten). In
// a buffer cleared for a group decoded on one thread (no other thread reads it while the
// caller has it), its marks are painted over: it shows the cleared colour where nothing
// was decoded, as other codecs' pictures do, and so do the pictures predicted from it.
bool MovieDecoder::unwritten()
{
    return marksUnwritten() && movieav::unwrittenIn(m_decoded.get(), m_clearBuffers && decodesAlone());
}

// A marked picture given to the decoder for a packet (on whichever of its threads asked).
void MovieDecoder::keepMarked(const AVFrame* f)
{
    if (m_muted.load(std::memory_order_relaxed))
        return;
    movieav::FramePtr kept(av_frame_alloc());
    if (!kept || av_frame_ref(kept.get(), f) < 0)
        return;
    if (m_recordingCall.load(std::memory_order_relaxed) && m_recording) {
        movieav::FramePtr taped(av_frame_alloc());
        if (!taped || av_frame_ref(taped.get(), f) < 0)
            m_recording.reset();
        else
            m_recording->calls.back().marked.emplace_back(movieav::taggedPacket(f), std::move(taped));
    }
    std::lock_guard<std::mutex> guard(m_markedLock);
    m_marked.emplace_back(movieav::taggedPacket(f), std::move(kept));
}

// The pictures of the packets sent before packet `before`, decoded whole by now (the
// decoder's threads give their pictures in the order the packets were sent), checked for
// parts never written: a picture that nothing shows before the pictures predicted from it
// (an HEVC P-picture behind the B-pictures that refer to it) is damaged, and so are they,
// as its complaint would make them (see takeLogged).
void MovieDecoder::checkMarked(int before)
{
    std::vector<std::pair<int64_t, movieav::FramePtr>> done;
    {
        std::lock_guard<std::mutex> guard(m_markedLock);
        auto later = std::stable_partition(m_marked.begin(), m_marked.end(),
                                           [before](const auto& m) { return m.first < before; });
        std::move(m_marked.begin(), later, std::back_inserter(done));
        m_marked.erase(m_marked.begin(), later);
    }
    for (auto& [packet, picture] : done) {
        if (packet < 0)
            continue;
        if (movieav::unwrittenIn(picture.get(), false))
            logged(packet);
        else
            m_madeWhole.insert(static_cast<int>(packet));
    }
    // Only a packet still awaited is asked about (see lettingGoFor), and every packet sent
    // from here on comes after those: the rest go, or a long run kept one for every
    // packet it decoded.
    const int oldest = m_inFlight.empty() ? m_nextPacket : std::min(*m_inFlight.begin(), m_nextPacket);
    m_madeWhole.erase(m_madeWhole.begin(), m_madeWhole.lower_bound(oldest));
}

// After a flush: the pictures of the decoder's last run are no word on the next one.
void MovieDecoder::forgetMarked()
{
    std::lock_guard<std::mutex> guard(m_markedLock);
    m_marked.clear();
    m_madeWhole.clear();
}

// The decoder has given all it will: what was sent and did not come out is told, and a
// group deferred for a fresh start is started, by a seek or on from here. The decoder
// needs a flush before it can go on.
MovieDecoder::Step MovieDecoder::decoderEnded()
{
    checkMarked(std::numeric_limits<int>::max());
    takeLogged();
    nothingMore();
    // Damage heard only now, at the end of the stream (pictures that never came out of a
    // group decoded on the decoder's threads), has the group decoded again as a damaged
    // one before the run gives up: left so, its frames stayed told missing at six AV1
    // threads where one thread decodes them.
    if (m_startOver)
        return Step::Again;
    if (m_freshAt >= 0 && m_freshBySeek) {
        const int key = m_freshAt;
        // The decoder came to the group through every packet before it: heard still.
        const int heardFrom = m_heardFrom;
        if (!seekToKey(m_table.groupSlotOf(key))) {
            m_decoderReady = false;
            return Step::NotFound;
        }
        m_heardFrom = std::min(m_heardFrom, heardFrom);
        // Where the seek landed before the key frame, the group is reached again
        // from the one before: then it starts afresh at once.
        m_skipDeferral = key;
        return Step::Again;
    }
    if (m_freshAt >= 0) {
        freshStart();
        return Step::Again;
    }
    m_decoderReady = false;
    return Step::NotFound;
}

// The decoder wants a packet: the next one is sent, or the decoder drained where nothing
// past decodeLast's target is wanted; NotFound where the target is sent long since and
// did not come out, or no first frame will.
MovieDecoder::Step MovieDecoder::feed(int target, int keepBefore, int limit, const Calls& calls)
{
    if (m_nextPacket > limit && !m_flushed) {
        awaitedInVain(target);
        return Step::NotFound;
    }
    if (m_drainPast >= 0 && m_nextPacket > m_drainPast && !m_havePending && !m_flushed && drainGivesAll()) {
        endDeferral();
        callDecoder(Tape::kDrain, calls);
        m_flushed = true;
        return Step::Again;
    }
    if (target < 0 && m_runOutputs == 0 && firstKeysFailed())
        return Step::NotFound;
    if (!sendNext(target < 0 ? 0 : target - keepBefore, calls)) {
        m_decoderReady = false;
        return Step::NotFound;
    }
    return Step::Again;
}

MovieDecoder::Outcome MovieDecoder::decodeLast(int target, int keepBefore, AVFrame* out, const OnTheWay& onTheWay,
                                               const Calls& calls)
{
    m_drainPast = target >= 0 ? lastPacketUpTo(target) : -1;
    const Outcome outcome = decodeUntil(target, keepBefore, out, onTheWay, calls);
    m_drainPast = -1;
    // A drained decoder gives nothing more until it is flushed: the next request seeks.
    if (m_flushed)
        m_decoderReady = false;
    return outcome;
}

// Draining a decoder gives out the pictures it holds, except after a start at a key frame
// that is not a clean one: H.264's decoder, started at an open GOP's recovery point, drops
// at the end of the stream the pictures it holds that it has not yet counted as
// recovered, which fed on it gives out. A window ending near the start of such a group
// then lost frames that stepping forward gives. There it is fed on until the target
// comes out, or a later frame does.
bool MovieDecoder::drainGivesAll() const
{
    return m_drainAnyway || m_runKey < 0 || m_table.packets[m_runKey].cleanStart;
}

// The last packet in decode order that a frame up to k needs: k's own, a later one of a
// frame shown before it (reordered B-frames), and the second fields and unshown packets
// that follow them.
int MovieDecoder::lastPacketUpTo(int k) const
{
    if (k < 0 || k >= frameCount())
        return -1;
    int last = -1;
    for (int f = std::max(0, k - kReorderSpan); f <= k; ++f)
        last = std::max(last, m_table.decodeOf[f]);
    if (last < 0)
        return -1;
    const int packets = static_cast<int>(m_table.packets.size());
    while (last + 1 < packets && m_table.packets[last + 1].frame < 0)
        ++last;
    return last;
}

// The first key frames of the run were all decoded and none gave a picture: those
// sent long enough ago to have come out of the decoder's threads and reordering.
bool MovieDecoder::firstKeysFailed() const
{
    if (m_runStart < 0)
        return false;
    const int settled = m_nextPacket - std::max(0, m_dec->thread_count) - m_dec->has_b_frames - 4;
    auto a = std::lower_bound(m_table.keys.begin(), m_table.keys.end(), m_runStart);
    auto b = std::lower_bound(m_table.keys.begin(), m_table.keys.end(), settled);
    return b - a > kFirstKeysSearch;
}
