// The damage bookkeeping of the decoder session: which packets the decoder complained of,
// failed or lost, which frames are damaged or missing by them, which groups are damaged
// (and so decoded afresh on one thread) and which decodes of a group are forgotten for
// the one that settles it.
#include "platform/movie_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}


// Called where every packet the complaints can be about has been decoded whole: as a frame
// comes out (every packet up to it has), and once the decoder is flushed. Complaints about
// the leading pictures of the key frame a seek started from are what the decoder is bound
// to make without the pictures before that key frame, and are not the file's.
void MovieDecoder::takeLogged()
{
    std::vector<std::pair<int64_t, Heard>> heardOf;
    {
        std::lock_guard<std::mutex> guard(m_loggedLock);
        heardOf.swap(m_logged);
    }
    for (const auto& [p, what] : heardOf) {
        if (what == Heard::HashChecked) {
            if (p >= 0)
                m_hashChecked.insert(static_cast<int>(p));
            continue;
        }
        // Whatever the complaint tells of the file, the decoder met something it could not
        // decode (see m_spoiled). Its notes on frame numbers are no such thing.
        if (what == Heard::Damage)
            m_spoiled = true;
        // After a seek to an open GOP's key frame, the pictures of its group may refer to
        // pictures before it: what the decoder says of them is no word on the file. Nor is
        // a gap in the frame numbers at the key frame a run started at, nor one its own
        // damaged number made, which left its picture as it was (see numberedOutOfTurn). A
        // reference to let go that the decoder does not hold may be one from before a key
        // frame that is not an IDR picture, which a decode begun there never had; in a group
        // whose key frame is an IDR picture, every decode of it holds all the pictures the
        // stream can name, so there the picture's header was misread (a flipped bit gave two
        // frames other pictures, and this was all the decoder said).
        if (p < 0 || p >= static_cast<int64_t>(m_table.packets.size()) || leading(static_cast<int>(p))
            || unrecovered(static_cast<int>(p))
            || (what == Heard::Gap
                && (startsRun(static_cast<int>(p)) || m_table.numberedOutOfTurn(static_cast<int>(p))))
            || (what == Heard::Unref && !inCleanGroup(static_cast<int>(p))))
            continue;
        if (firstGroup(static_cast<int>(p))) {
            // Not to be told from here, nor passed over: a reading that came to the group
            // from the one before would hear it too. The group is decoded as a damaged one,
            // afresh from its key frame on one thread, and that decode tells.
            if (markDamagedGroup(m_runKey))
                m_startOver = true;
            continue;
        }
        noteDamage(static_cast<int>(p));
    }
}

// Whether packet t carries its picture's MD5 and the decoder, which checks it, gave the
// picture out unchecked: it checks only a picture it decoded whole, and noise on a P-picture
// of an HEVC clip that carries them ended its slice early without a word, the rest of the
// picture left as the buffer held it. Its mismatch is a complaint of its own; the frames
// predicted from it mismatched, and it alone would have been told ok. Called as its picture
// is told, once the decoder's lines about it are taken.
bool MovieDecoder::hashUnchecked(int t)
{
    return m_table.packets[t].pictureHash && m_codec->id == AV_CODEC_ID_HEVC && m_hashChecked.erase(t) == 0;
}

// The frames of H.264 pictures whose order count was changed in the file, and those
// predicted from them (see PacketIndex::countsOutOfTurn), are damaged in the file. Only
// their status: they are decoded as any others, the decoder giving the changed picture out
// where its count puts it (see outOfTurn), and taken for damage there, the group decoded
// afresh gave one of them no picture where FFmpeg shows it.
void MovieDecoder::markCountsOutOfTurn()
{
    damagedInFileFrom(m_table.countsOutOfTurn());
}

// The group at key packet `key` is decoded as damaged groups are; true where it was not
// yet. One no decode can begin at (see Packet::noFreshStart) is decoded on from the group
// before, which is then decoded as damaged too: else the decode would start afresh at the
// group's key to change its threads, and lose its picture. So is one whose refresh the clip
// does not complete (see Packet::refreshUnfinished): a decoder started there gives no picture
// of the group, and the decode that did so only to find it so (see continuePastUnrecovered)
// sent the reading back: in a 720p clip refreshed bit by bit and damaged in every group but
// the first, whose groups are decoded on from the start of the file, a reading forward came
// to the last group from the one before, started it afresh, and then decoded the whole file
// again (500 packets more). And what that decoder said, lacking the pictures before the
// recovery point, stood for the group: an MP4 file of B-pyramids cut in its last refresh had
// 21 intact frames of it told damaged.
bool MovieDecoder::markDamagedGroup(int key)
{
    const bool added = m_damagedGroups.insert(key).second;
    const int slot = m_table.groupSlotOf(key);
    if (slot > 0 && m_table.keys[slot] == key
        && (m_table.packets[key].noFreshStart || m_table.packets[key].refreshUnfinished)
        && m_continuedGroups.insert(key).second)
        markDamagedGroup(m_table.keys[slot - 1]);
    return added;
}

// A decode of the group at key packet `key` begins before it.
bool MovieDecoder::decodedOnFromBefore(int key) const
{
    return m_continuedGroups.count(key) > 0 || m_table.packets[key].noFreshStart;
}

// Packet t is damaged. How the decoder conceals it depends on what it decoded before the
// group's key frame, so a damaged group is always decoded from a decoder that starts
// afresh at its key frame, as it does after a seek there: where this one came to the
// group from the one before, the run starts over.
void MovieDecoder::noteDamage(int t)
{
    m_complained.insert(t);
    m_badPackets.insert(t);
    damageFound();
    const bool startingOver = m_startOver;
    const int slot = m_table.groupSlotOf(t);
    if (slot < 0)
        return;
    const int group = m_table.keys[slot];
    confirmLoss(group, t);
    if (markDamagedGroup(group)
        && (!startedFresh(group) || !m_runOpened || m_runSkipped || !decodesAlone()))
        m_startOver = true;
    continueFromBefore(slot);
    continuePastBrokenRecovery(slot, t);
    // An open group's leading pictures are decoded on from the group before, and damage
    // in its key frame or in them is concealed with whatever that decoder holds: on its
    // threads, and from wherever it started. The group before is then decoded as damaged
    // groups are, on one thread by a decoder opened at its key frame, and its decode
    // carries on into the leading pictures, the same whichever reading got there first.
    // So where the damage is in a reference picture that a refresh's picture decoded after
    // it is predicted from: the B-picture shown before the picture that completes the
    // refresh, whose slice header was zeroed, came from that decoder at six threads with
    // the damaged reference concealed otherwise than one thread conceals it, another
    // picture from run to run.
    if (slot > 0 && !m_table.packets[group].cleanStart
        && (leadsGroup(t) || (m_table.packets[t].reference && refreshGoesOn(t)))) {
        const int before = m_table.keys[slot - 1];
        if (markDamagedGroup(before))
            m_startOver = true;
    }
    // Where the group is now decoded on from the group before, this run may already be that
    // decode (see goesOnAsDamaged): it goes on.
    if (!startingOver && m_startOver && goesOnAsDamaged(slot))
        m_startOver = false;
}

// The group at `slot`, just found damaged, is decoded on from the group before (see
// continuePastBrokenRecovery), and this run, which came to it from there, is the decode
// every reading now makes of it: one begun at the key the groups are decoded on from, by a
// decoder opened there for their damage, on one thread, nothing skipped, the groups before
// it told by this run as damaged groups. Where no other decoder has sent a packet of the
// group (nor of the groups decoded on from it, nor of the next one), there is nothing for
// that decode to forget (see forgetDecodedBefore) and nothing it would tell otherwise: the
// group is settled by this run, which goes on. Started over, the run decoded the same
// packets again: in a 720p clip refreshed bit by bit, damaged in three refreshes, the
// second damage sent a forward reading back to the file's start (160 packets more).
bool MovieDecoder::goesOnAsDamaged(int slot)
{
    const int key = m_table.keys[slot];
    if (slot <= 0 || !m_continuedGroups.count(key) || !startedFresh(key) || !m_runOpened || m_runSkipped
        || !decodesAlone())
        return false;
    for (int s = slot - 1; s >= 0 && m_table.keys[s] != m_runKey; --s) {
        if (!m_damagedGroups.count(m_table.keys[s]) || !m_settledGroups.count(m_table.keys[s]))
            return false;
        if (!m_continuedGroups.count(m_table.keys[s]))
            break;
    }
    int last = slot;
    while (last + 1 < static_cast<int>(m_table.keys.size()) && m_continuedGroups.count(m_table.keys[last + 1]))
        ++last;
    const int end = last + 2 < static_cast<int>(m_table.keys.size()) ? m_table.keys[last + 2]
                                                                     : static_cast<int>(m_table.packets.size());
    if (sentBefore(key, end))
        return false;
    for (int s = slot; s <= last; ++s)
        m_settledGroups.insert(m_table.keys[s]);
    return true;
}

// The packets the decoder has sent since its last seek, rewind or fresh start count from
// here on as another decoder's.
void MovieDecoder::keepSent()
{
    if (m_sentFirst < 0)
        return;
    int from = m_sentFirst;
    int to = m_sentLast;
    m_sentFirst = m_sentLast = -1;
    auto it = m_sentBefore.upper_bound(from);
    if (it != m_sentBefore.begin() && std::prev(it)->second + 1 >= from) {
        --it;
        from = it->first;
        to = std::max(to, it->second);
        it = m_sentBefore.erase(it);
    }
    while (it != m_sentBefore.end() && it->first <= to + 1) {
        to = std::max(to, it->second);
        it = m_sentBefore.erase(it);
    }
    m_sentBefore.emplace(from, to);
}

// Another decoder than this one (before its last seek, rewind or fresh start) has sent a
// packet from `from` up to, not including, `to`.
bool MovieDecoder::sentBefore(int from, int to) const
{
    auto it = m_sentBefore.upper_bound(to - 1);
    return it != m_sentBefore.begin() && std::prev(it)->second >= from;
}

// A damaged open group that lost packets from the file: its decoder takes pictures from
// before its key frame for the references it lacks (MPEG-2 predicts the B-pictures after
// the loss from the last picture of the group before), so a decoder started afresh at the
// key frame makes nothing of them. Such a group is decoded on from the group before,
// which is decoded as damaged groups are: one decode, the same whichever reading got
// there first.
void MovieDecoder::continueFromBefore(int slot)
{
    const int key = m_table.keys[slot];
    if (slot == 0 || m_table.packets[key].cleanStart || m_continuedGroups.count(key))
        return;
    const int end = m_table.groupEnd(slot);
    const auto lost = m_table.lostBefore.upper_bound(key);
    if (lost == m_table.lostBefore.end() || *lost >= end)
        return;
    m_continuedGroups.insert(key);
    markDamagedGroup(m_table.keys[slot - 1]);
    m_startOver = true;
}

// A recovery point of a stream refreshed bit by bit, itself damaged: a decoder started
// there may read no recovery point in it, and then gives nothing until the next refresh
// completes (34 frames that FFmpeg decodes were told missing), where a decoder that came
// to it from the group before decodes on. So may one whose refresh lost a picture on the
// way (a slice header zeroed): the picture that completes it was told missing once read,
// where the decode at opening, come from the group before, told it damaged. The group is
// decoded on from the group before, as continueFromBefore does, the same whichever
// reading got there first.
void MovieDecoder::continuePastBrokenRecovery(int slot, int t)
{
    const int key = m_table.keys[slot];
    if (slot == 0 || !m_table.packets[key].recoveryPoint || m_continuedGroups.count(key))
        return;
    // Up to the picture that completes the refresh, the first reference picture after the
    // key that is not of it: the B-pictures decoded after that one and shown before it,
    // though of the refresh, are not on its way.
    if (!m_table.packets[t].refreshing)
        return;
    for (int p = key + 1; p <= t; ++p)
        if (!m_table.packets[p].refreshing && m_table.packets[p].reference)
            return;
    m_continuedGroups.insert(key);
    markDamagedGroup(m_table.keys[slot - 1]);
    m_startOver = true;
}

// Packet t is an open group's key packet or one of its leading pictures (shown before the
// key frame, decoded after it, or decoded before the refresh from a recovery point has
// completed).
bool MovieDecoder::leadsGroup(int t) const
{
    const int slot = m_table.groupSlotOf(t);
    if (slot < 0)
        return false;
    const int key = m_table.keys[slot];
    return t == key || m_table.packets[t].refreshing
           || (m_table.packets[t].frame >= 0 && m_table.packets[t].frame < m_table.packets[key].frame);
}

// A packet lost from the file leaves the same step in the decode times as a camera's
// dropped frame, from which nothing is predicted. Where the decoder complains of packet t
// decoded after such a step in the same group, the lost packet was one the pictures after
// it refer to (H.264 that lost a group's IDR picture decodes the next one from the group
// before without a word, and complains only of a later one): every frame decoded after
// the loss in the group is damaged, those that came out before the complaint too. Made-up
// decode times step late: a complaint before the step, in the same group and no further
// before it than they can be late, is of a picture that refers to the lost one, which was
// decoded before it.
void MovieDecoder::confirmLoss(int key, int t)
{
    const auto lost = m_table.lostBefore.upper_bound(key);
    if (lost == m_table.lostBefore.end())
        return;
    int place = *lost;
    if (place > t) {
        const int slot = m_table.groupSlotOf(t);
        const bool sameGroup = slot + 1 >= static_cast<int>(m_table.keys.size()) || place < m_table.keys[slot + 1];
        if (!sameGroup || place - t > m_table.lossesLateBy)
            return;
        place = t;
    }
    // Where H.264's frame numbers skip, the lost reference was decoded right there.
    const int skip = m_table.referencesLostBefore(std::max(key, *lost - m_table.lossesLateBy - 1), place);
    if (skip >= 0)
        place = skip;
    if (!m_lostReferences.insert(place).second)
        return;
    for (int p = place; p <= t; ++p)
        if (const int k = m_table.packets[p].frame; k >= 0) {
            m_damaged.insert(k);
            m_toldBefore.erase(k);
        }
}

// Packet t is decoded after a confirmed lost reference in its group, or in the group
// before where it is one of an open group's leading pictures (see confirmLoss), or after
// one the stream's numbering tells of.
bool MovieDecoder::afterLostReference(int t) const
{
    const int from = m_table.shownFromKey(t);
    if (from < 0)
        return false;
    for (const std::set<int>* places : {&m_lostReferences, &m_table.lostReferences}) {
        const auto lost = places->upper_bound(from);
        if (lost != places->end() && *lost <= t)
            return true;
    }
    return false;
}

// References lost from the file where the stream's own numbering tells it (see
// PacketIndex::lostReferences): the frames predicted from them are damaged, told at opening
// as the container's damage is, and their groups are decoded as every damaged group is
// (see noteDamage and continueFromBefore), with no decoding more than that.
void MovieDecoder::markNumberedLosses()
{
    if (m_table.lostReferences.empty())
        return;
    for (int place : m_table.lostReferences) {
        const int slot = m_table.groupSlotOf(place);
        if (slot < 0)
            continue;
        const int key = m_table.keys[slot];
        markDamagedGroup(key);
        if (slot > 0 && !m_table.packets[key].cleanStart) {
            m_continuedGroups.insert(key);
            markDamagedGroup(m_table.keys[slot - 1]);
        }
    }
    // And the frames predicted from the references decoded after a loss, as a reading
    // tells them (see tellPicture): past the next recovery point, where its refresh
    // leaves them (see PacketIndex::damageFromKey). Told by afterLostReference alone, the
    // frames after the next refresh were ok at opening and damaged once read.
    std::set<int> predictedFrom;
    for (int t = 0; t < static_cast<int>(m_table.packets.size()); ++t) {
        const bool after = afterLostReference(t);
        if (after && m_table.packets[t].reference && !leadsGroup(t))
            predictedFrom.insert(t);
        const int k = m_table.packets[t].frame;
        if (k >= 0 && (after || m_table.tainted(t, predictedFrom)))
            m_damagedInFile.insert(k);
    }
    m_damaged.insert(m_damagedInFile.begin(), m_damagedInFile.end());
}

// Packet t is one of an open group's leading pictures, which are predicted from the group
// before as well, and that group had a confirmed lost reference.
bool MovieDecoder::leadsAfterLostReference(int t) const
{
    const int slot = m_table.groupSlotOf(t);
    if (slot <= 0 || t == m_table.keys[slot] || !leadsGroup(t))
        return false;
    const auto lost = m_lostReferences.upper_bound(m_table.keys[slot - 1]);
    return lost != m_lostReferences.end() && *lost < m_table.keys[slot];
}

// The first decode of the group at key packet `key` as a damaged group: what decoding it
// otherwise found (on the decoder's threads, or coming to it from the group before) is
// forgotten, and this decode, the same on every machine, tells its frames anew. Frame
// threads complain of a damaged group otherwise than one thread does, and when.
void MovieDecoder::forgetDecodedBefore(int key)
{
    const bool settled = !m_settledGroups.insert(key).second;
    const int slot = m_table.groupSlotOf(key);
    // And the groups decoded on from it (see continueFromBefore), whose telling may be
    // forgotten where its own stands (see continuePastLostKey).
    if (slot + 1 < static_cast<int>(m_table.keys.size()) && m_continuedGroups.count(m_table.keys[slot + 1]))
        forgetDecodedBefore(m_table.keys[slot + 1]);
    if (settled)
        return;
    const int end = m_table.groupEnd(slot);
    for (int t = key; t < end; ++t) {
        // Its leading pictures come from the decode that reached it from the group before,
        // and so does a recovery point's own picture (see leading). Unless the group is
        // decoded on from that one, whose decode is forgotten with it: that decode tells
        // them anew. Kept, what the decoder's threads had said of a refresh's pictures
        // stood once the group was decoded again on one thread: at six threads a picture
        // of the refresh was blamed for the damaged slice header of the one decoded after
        // it, and frame 38 was told damaged where one thread tells it ok.
        if ((t != key || m_table.packets[t].refreshing) && leadsGroup(t) && !m_continuedGroups.count(key))
            continue;
        const bool fromFile = m_brokenPackets.count(t) > 0 || m_checksumFailed.count(t) > 0;
        m_complained.erase(t);
        m_lostReferences.erase(t);
        if (!fromFile)
            m_badPackets.erase(t);
        const int k = m_table.packets[t].frame;
        if (k < 0)
            continue;
        if (!m_brokenPackets.count(t))
            m_missing.erase(k);
        // A frame told damaged stays so until a decode tells it again (see tellPicture):
        // its picture, read ahead by the decode forgotten, may already be the caller's, and
        // the decode that tells it anew may be far from it yet. Forgotten at once, HEVC's
        // frames after a key picture that lost its header, read ahead damaged, were told ok
        // to a reading that took them while the group before was decoded again.
        if (m_damaged.count(k) && !m_damagedInFile.count(k))
            m_toldBefore.insert(k);
    }
    // The next open group's leading pictures are decoded on from this group's decode (see
    // noteDamage): one that the forgotten decode gave no picture for is not missing by it.
    // HEVC's key picture with its first of four slices zeroed, decoded afresh, lost the
    // leading pictures after it too; the decode from the group before gave them, and they
    // stayed missing with a picture, shown as ok. Their damage stands until told anew.
    if (slot + 1 >= static_cast<int>(m_table.keys.size()))
        return;
    const int next = m_table.keys[slot + 1];
    if (m_table.packets[next].cleanStart)
        return;
    for (int t = next + 1; t < m_table.groupEnd(slot + 1); ++t) {
        const movieindex::Packet& p = m_table.packets[t];
        if (!p.refreshing && p.frame >= 0 && p.frame < m_table.packets[next].frame && !m_brokenPackets.count(t))
            m_missing.erase(p.frame);
    }
}

// A frame that gave no picture to a decode of its group before the group was known
// damaged, or on the way through it to another, is no answer: which frames come out of a
// damaged group depends on what the decoder met before its key frame (libdav1d on one
// thread, its key frame failed, made nothing of any packet after it until it was flushed;
// on six threads it decoded the next group), and only the group's own decode afresh on one
// thread tells them, the same on every reading. Until that decode the frame is not told
// missing, and asking for it makes the decode. Frames whose packets the file lost or broke
// are missing whatever decodes them.
bool MovieDecoder::foundMissing(int k) const
{
    if (!m_missing.count(k))
        return false;
    const int t = m_table.decodeOf[k];
    if (t < 0 || m_brokenPackets.count(t))
        return true;
    const int slot = m_table.groupSlotOf(t);
    if (slot < 0)
        return true;
    const int key = m_table.keys[slot];
    return !m_damagedGroups.count(key) || m_settledGroups.count(key);
}

// This run is the decode of the damaged group at key packet `key` that tells it for good,
// the same whichever reading makes it: on one thread, by a decoder opened for it where the
// group (or the group it is decoded on from) begins, nothing skipped on the way, and the
// group settled by it (see forgetDecodedBefore).
bool MovieDecoder::decodesAsDamaged(int key) const
{
    return m_damagedGroups.count(key) > 0 && m_settledGroups.count(key) > 0 && startedFresh(key) && m_runOpened
           && !m_runSkipped && decodesAlone();
}

// The decoder has been fed past the packet of frame `target` by more than any decoder holds
// a picture back, and that picture, still awaited (a damaged packet of its group is out, see
// outOfTurn), has not come: where this is the decode that tells the frame's group, the frame
// is missing, as every reading that asks for it finds. Left untold, the request for it
// sought again from one and two key frames further back, the same decode each time, before
// telling it missing: frame 162 of a 720p clip refreshed bit by bit, whose slice header was
// zeroed, cost the reading that met it 470 packets (three groups decoded twice from the
// start of the file).
void MovieDecoder::awaitedInVain(int target)
{
    if (target < 0)
        return;
    const int t = m_table.decodeOf[target];
    const int slot = t >= 0 ? m_table.groupSlotOf(t) : -1;
    if (slot < 0 || !m_inFlight.count(t) || !decodesAsDamaged(m_table.keys[slot]))
        return;
    m_missing.insert(target);
}

// Packet t is the key packet a run of decoding started at by a seek, a rewind or a fresh
// start, which is not a clean start: the decoder met it without the pictures before it.
bool MovieDecoder::startsRun(int t) const
{
    return (t == m_runKey || t == m_runStart) && m_table.packets[t].key && !m_table.packets[t].cleanStart;
}

bool MovieDecoder::inCleanGroup(int t) const
{
    const int slot = m_table.groupSlotOf(t);
    return slot >= 0 && m_table.packets[m_table.keys[slot]].cleanStart;
}

bool MovieDecoder::inDamagedGroup(int t) const
{
    const int slot = m_table.groupSlotOf(t);
    return slot >= 0 && m_damagedGroups.count(m_table.keys[slot]) > 0;
}

// The decoder started afresh at key packet `key`: after a seek or a rewind to it. And it
// decodes a group known damaged whole: skipping the pictures nothing refers to changes
// what the decoder conceals the damage with.
bool MovieDecoder::startedFresh(int key) const
{
    if (m_continuedGroups.count(key)) {
        const int slot = m_table.groupSlotOf(key);
        return slot > 0 && startedFresh(m_table.keys[slot - 1]);
    }
    return key == m_runKey || (m_runKey < 0 && m_runStart == 0 && !m_table.keys.empty() && key == m_table.keys.front());
}

// The first damage met in a file whose codec leaves what it cannot decode unwritten: from
// here on buffers are cleared, and the run decodes again into cleared ones. H.264 is one
// of them though it conceals: where it holds no reference to copy, it leaves the pictures
// it fills a gap in the frame numbers with unwritten (the key frame of a group decoded
// afresh was damaged into another kind of picture), and a picture of several slices
// damaged in most of them kept a few blocks of whatever its buffer held. Those showed
// another frame of the file, the one that buffer held before, which one depending on what
// the decoder's threads had decoded and so on the thread count and the run. MPEG-1/2 is
// another: it conceals a picture's damaged rows once the whole picture is read, but a
// slice that names a row below the picture stops the picture there, unconcealed (the
// decoder complains and gives the picture out later as a reference), so the rows after
// it, and the pictures predicted from them, showed whatever the buffer held before: a
// damaged group read from its middle and one read from its start got other pictures, and
// under load the same reading got others from run to run.
void MovieDecoder::damageFound()
{
    if (leavesUnwritten() && !m_clearBuffers) {
        m_clearBuffers = true;
        m_startOver = true;
    }
}

bool MovieDecoder::leavesUnwritten() const
{
    return !m_conceals
           || (m_codec
               && (m_codec->id == AV_CODEC_ID_H264 || m_codec->id == AV_CODEC_ID_MPEG1VIDEO
                   || m_codec->id == AV_CODEC_ID_MPEG2VIDEO));
}

// A picture of the group that a run started by a seek began with. Where that key frame is
// not a clean start (an H.264 I-picture of an open GOP), the decoder may hold back the
// pictures after it until it has seen enough: one that does not come out is not lost from
// the file, and is looked for again from an earlier key frame.
bool MovieDecoder::firstGroup(int t) const
{
    // A damaged group is always decoded from its key frame: what does not come out so is
    // missing, whichever way the group was reached.
    if (m_runKey < 0 || m_freshRun || m_table.keys.empty() || m_runKey == m_table.keys.front()
        || m_table.packets[m_runKey].cleanStart || m_damagedGroups.count(m_runKey))
        return false;
    auto next = std::upper_bound(m_table.keys.begin(), m_table.keys.end(), m_runKey);
    return next == m_table.keys.end() || t < *next;
}

// A picture shown before the key frame the run started at by a seek, or one of the refresh
// from that recovery point (the recovery point's own too) before it completed, which needs
// pictures before it.
bool MovieDecoder::leading(int t) const
{
    return m_runKey >= 0 && t >= m_runKey && m_table.packets[t].frame >= 0
           && (m_table.packets[t].frame < m_table.packets[m_runKey].frame
               || (m_table.packets[t].refreshing && m_table.groupSlotOf(t) == m_table.groupSlotOf(m_runKey)));
}

// A picture of the group the run started at, where that key frame is a recovery point whose
// refresh no picture in the file completes: the decoder started there never recovers, and
// what it says of the group (references it lacks, too many of its stand-ins) it says at
// every such start. An MP4 cut inside the last refresh had its recovery point blamed for
// it, and with it the 21 frames decoded intact after it, where FFmpeg, come from the group
// before, decodes them whole. Such a decode gives no picture of the group, which is then
// decoded on from the group before (see continuePastUnrecovered), and that decode tells.
bool MovieDecoder::unrecovered(int t) const
{
    if (m_runKey < 0 || t < m_runKey || !m_table.packets[m_runKey].recoveryPoint
        || m_table.packets[m_runKey].refreshing)
        return false;
    return m_table.groupSlotOf(t) == m_table.groupSlotOf(m_runKey);
}

// Packet t's picture may be predicted from damage in packets this decoder has not decoded:
// the key frame its damage can come from (see PacketIndex::damageFromKey) lies before where
// the decoder began. After an intra refresh that is the recovery point before the last one:
// a decode begun at the last one, for a frame of the group after it, gave the frames of the
// refresh's group as ok on the way, and a decode from the start told them damaged by the
// noise before that recovery point. Such a picture is neither told nor given: a request for
// it decodes from where its damage is heard (see keySlotFor). Elsewhere these are the
// leading pictures only, which are not given either (see leading). Nor is the damage in the
// refresh of the recovery point the decoder began at heard, whose complaints are not taken
// (see leading): a decode begun at recovery point 43, damaged, told frame 71 ok, and a
// reading that came from before told it damaged. And where the decoder says nothing of that
// damage, what it reaches comes out otherwise than from a decode begun before the recovery
// point, whatever an earlier decode heard of the refresh (see keySlotFor).
bool MovieDecoder::unheard(int t) const
{
    if (m_heardFrom <= 0 || t < m_heardFrom || m_table.packets[t].frame < 0)
        return false;
    const int from = m_table.damageFromKey(t);
    return from >= 0 && (from < m_heardFrom || (from == m_heardFrom && m_table.packets[from].recoveryPoint));
}

// What the decoder cannot be trusted to notice. A JPEG without its scan decodes
// without a word of complaint into whatever the picture buffer held before.
bool MovieDecoder::intact(const AVPacket* p) const
{
    if (m_codec->id != AV_CODEC_ID_MJPEG)
        return true;
    const uint8_t* data = p->data;
    const uint8_t* end = data + p->size - 1;
    for (const uint8_t* at = data; at < end; ++at) {
        at = static_cast<const uint8_t*>(std::memchr(at, 0xFF, static_cast<size_t>(end - at)));
        if (!at)
            return false;
        if (at[1] == 0xDA)
            return true;
    }
    return false;
}

// Frame k came out: packets sent whole that are shown before it never will, as the
// decoder gives its pictures in the order they are shown. Those frames are missing: no
// picture came out for their slots.
void MovieDecoder::cameOut(int t, int k)
{
    m_inFlight.erase(t);
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        const int f = m_table.packets[*it].frame;
        if (f < k && (heldPastLoss(*it, t) || outOfTurn(*it, t))) {
            ++it;
        } else if (f < k) {
            if (droppedForLater(*it, t))
                m_missing.insert(f);
            else if (!firstGroup(*it))
                lostInDecoding(*it);
            it = m_inFlight.erase(it);
        } else {
            ++it;
        }
    }
    if (m_runFirstOut < 0)
        m_runFirstOut = k;
    ++m_runOutputs;
}

// Packet d, of a group before t's, has not come out although t's picture, shown after d's,
// has, and the decoder complained of t: damage in the later group (HEVC given a leading
// picture joined with another's data) made the decoder let go of d's finished picture
// without giving it out. Nothing was said of d, whose data decoded whole: its frame is
// missing, and the pictures predicted from it, decoded and given out before, are as they
// were. Taking d for damaged blamed them only where a request had sent d as wanted, so
// they were told ok on one reading and damaged on the next.
bool MovieDecoder::droppedForLater(int d, int t) const
{
    return m_table.groupSlotOf(t) > m_table.groupSlotOf(d) && m_complained.count(t) > 0 && !m_badPackets.count(d)
           && m_codec->id == AV_CODEC_ID_HEVC;
}

// Packet d, sent before packet t, has not come out although t's picture, shown after d's,
// has: a packet lost from the file between them was a reference. MPEG-1/2 decoders give a
// reference picture out when the next one is decoded, and take the pictures after the
// loss for ones between d and the reference they lack: those come out first, predicted
// from the wrong pictures, and d's picture, intact, after them. The loss is damage the
// frames after it are predicted from; d is still to come, up to the next group's
// pictures, and is given at its own frame.
bool MovieDecoder::heldPastLoss(int d, int t)
{
    const auto lost = m_table.lostBefore.upper_bound(d);
    if (lost == m_table.lostBefore.end() || *lost > t || m_table.groupSlotOf(t) > m_table.groupSlotOf(d) + 1)
        return heldPastBroken(d, t);
    if (!m_complained.count(*lost))
        noteDamage(*lost);
    return true;
}

// As heldPastLoss, where the reference after d was in the file but the decoder failed it:
// an MPEG-1/2 decoder still holds d's picture back as the last reference, gives the
// pictures after the failed one first (predicted from the wrong pictures, and told damaged
// by the failed reference they are predicted from), and d's picture, decoded before the
// failure and intact, after them.
bool MovieDecoder::heldPastBroken(int d, int t) const
{
    if (m_codec->id != AV_CODEC_ID_MPEG1VIDEO && m_codec->id != AV_CODEC_ID_MPEG2VIDEO)
        return false;
    if (!m_table.packets[d].reference || m_table.groupSlotOf(t) > m_table.groupSlotOf(d) + 1)
        return false;
    for (auto b = m_badPackets.upper_bound(d); b != m_badPackets.end() && *b < t; ++b)
        if (m_table.packets[*b].reference)
            return true;
    return false;
}

// Packet d, sent before packet t, has not come out although t's picture, shown after d's,
// has: where t is damaged, its picture may have come out before its turn (HEVC that read
// a wrong picture order count from a damaged slice header gives it out at once, and the
// intact pictures before it after it). And where a damaged packet of the group is still
// out, its order count read wrong may have let an intact picture out before its turn
// (MBAFF H.264 gave a P-picture out before the three B-pictures shown before it, one of
// them damaged, and then those three, which FFmpeg shows). d is still to come, and is
// missing only if an intact picture shown after it comes out first while no damaged
// packet of the group is out, a picture of a later group does, or the decoder ends
// without it. A packet of a cluster that failed its checksum counts as damaged here though
// the decoder said nothing of it: an H.264 B-picture whose order count had a bit flipped
// came out after the P-picture shown after it, as the decode at opening, which still held
// the cluster's packets damaged, took it; a reading after that told its frame missing.
bool MovieDecoder::outOfTurn(int d, int t) const
{
    const int slot = m_table.groupSlotOf(t);
    const auto damaged = [this](int p) { return m_badPackets.count(p) > 0 || m_checksumFailed.count(p) > 0; };
    // Nor where t's group, decoded on from d's, has a damaged key picture: H.264 whose
    // damaged key picture 50 came after B-pictures 48 and 49 gave them out after frame 72,
    // the first picture of that group, where FFmpeg shows them; taken for lost, they were
    // told missing once a reading came past them.
    if (slot > 0 && m_table.groupSlotOf(d) == slot - 1 && damaged(m_table.keys[slot])
        && m_continuedGroups.count(m_table.keys[slot]))
        return true;
    if (m_table.groupSlotOf(d) != slot)
        return false;
    if (damaged(t))
        return true;
    // Nor where the H.264 order counts of the group are out of turn (see
    // PacketIndex::orderCountsOutOfTurn): the decoder holds each picture until none it holds
    // has a lower count, and one whose count a flipped bit made larger comes out that much
    // later, without a word, and so may the pictures it held back. A B-picture so changed
    // came out after the P-picture decoded before it (frame 33 before 32), another after
    // frame 62 (frame 56), a reference B-picture of a pyramid after the P-picture of frame
    // 77 (frame 75), and FFmpeg shows each at its own frame; taken for lost, they were told
    // missing.
    if (m_codec->id == AV_CODEC_ID_H264 && m_table.orderCountsOutOfTurn(slot))
        return true;
    for (int p : m_inFlight)
        if (damaged(p) && m_table.groupSlotOf(p) == slot)
            return true;
    return false;
}

// The decoder has given all it will: what was sent whole and has not come out is missing.
void MovieDecoder::nothingMore()
{
    const std::set<int> gone = std::move(m_inFlight);
    m_inFlight.clear();
    // Groups this decode gives up on for a decode come from the group before, which tells
    // their packets (see continuePastUnrecovered).
    std::set<int> decodedOn;
    for (int d : gone)
        if (m_table.packets[d].frame >= 0 && !firstGroup(d) && continuePastUnrecovered(d))
            decodedOn.insert(m_table.groupSlotOf(d));
    for (int d : gone)
        if (m_table.packets[d].frame >= 0 && !firstGroup(d) && !decodedOn.count(m_table.groupSlotOf(d)))
            lostInDecoding(d);
}

// H.264's decoder started afresh at a recovery point counts a picture as recovered only
// once it has given out the picture that completes the refresh: one decoded before that,
// held back for its turn, is dropped where the decoder is drained, as it gives out the
// pictures it holds. In a transport stream cut inside the B-picture of frame 70, the group
// decoded afresh at its recovery point gave that B-picture out at the end, and dropped the
// P-picture of frame 71 decoded before it, whole: frame 71 was told missing where FFmpeg,
// come from the start, decodes it, and ok by a reading that came to it from the group
// before. A group cut before its refresh completed gave nothing at all that way. Where such
// a decode of a damaged group gives no picture of an intact packet after its refresh, the
// group is decoded on from the group before, as continuePastLostKey does, and its packets
// that gave nothing are not lost: the decode that comes to them from there tells them. The
// group's own telling stands (forgotten, its damaged frames were told ok to a reader asking
// before that decode came to them again). True where it is decoded so. A packet whose
// cluster failed its checksum is intact until decoding finds otherwise (see lostInDecoding):
// in a Matroska file whose last B-picture before a recovery point had its slice header
// zeroed, the P-picture decoded before it, held back past the drain as the file opened, was
// told missing, and the B-pictures predicted from it damaged, where FFmpeg decodes them all.
// A damaged packet that gave nothing is lost by its damage only where the decode gave some
// picture, and so had recovered: in a transport stream cut inside its last P-picture, the one
// that completes the refresh, the decode afresh at the recovery point gave nothing at all,
// and frame 73 was told missing where FFmpeg, come from the start, gives it concealed.
bool MovieDecoder::continuePastUnrecovered(int d)
{
    const int slot = m_table.groupSlotOf(d);
    if (slot <= 0)
        return false;
    const int key = m_table.keys[slot];
    if (key != m_runKey || !m_table.packets[key].recoveryPoint || !decodesAlone() || !m_damagedGroups.count(key)
        || m_continuedGroups.count(key) || m_table.packets[d].refreshing
        || ((m_complained.count(d) || (m_badPackets.count(d) && !m_checksumFailed.count(d))) && m_runOutputs > 0))
        return false;
    m_continuedGroups.insert(key);
    markDamagedGroup(m_table.keys[slot - 1]);
    m_startOver = true;
    return true;
}

// Packet d was sent whole and its picture never came out: the decoder failed it, whether
// it said so by a message or only by a return code that cannot be told apart from its
// threads' others. Its frame is missing, and the frames predicted from it are damaged,
// unless the decoder let go of it for the failed reference after it (see heldPastBroken).
void MovieDecoder::lostInDecoding(int d)
{
    // Whether this is the decode of d's group as a damaged one, started afresh at d.
    const bool settling = d == m_runKey && m_damagedGroups.count(d) > 0 && decodesAlone();
    m_missing.insert(m_table.packets[d].frame);
    // A packet that failed its cluster's checksum is only suspected until decoding finds
    // its damage: this is that finding (HEVC's key picture whose header was zeroed gave
    // nothing, and the frames predicted from it were told as failing the checksum only).
    const bool found = m_complained.count(d) > 0 || (m_badPackets.count(d) > 0 && !m_checksumFailed.count(d));
    if (!found && !heldForBroken(d) && !droppedPastTurn(d))
        noteDamage(d);
    if (settling)
        continuePastLostKey(d);
}

// A key packet that gave no picture to the decoder started afresh there for its damaged
// group (H.264 refused a key picture of eight slices whole, its first slice's length
// damaged): that decoder has nothing to predict the rest of the group from and gives
// nothing until the next key frame, where one that came to it from the group before
// decodes on from that group's pictures (24 frames that FFmpeg decodes were told missing).
// The group is decoded on from the group before, as continueFromBefore does, the same
// whichever reading got there first. What the group's own fresh decode told is told anew
// by that decode (see forgetDecodedBefore); the group before's, if it was settled already,
// stands: that decode starts at the same key on one thread, and tells its frames the same.
// Forgotten until the decode came to them again, they were told ok to whoever asked
// meanwhile (at six threads the read-ahead decoding on, a frame read as ok in one run and
// damaged in the next). Not where only a decoder that came from the group before lost the
// key picture: an AV1 decoder that lost the first key frame gave nothing more, while one
// started afresh at the second decoded its group.
void MovieDecoder::continuePastLostKey(int d)
{
    const int slot = m_table.groupSlotOf(d);
    if (slot <= 0 || m_table.keys[slot] != d || m_table.intraOnly || m_continuedGroups.count(d))
        return;
    const int before = m_table.keys[slot - 1];
    m_continuedGroups.insert(d);
    m_settledGroups.erase(d);
    markDamagedGroup(before);
    m_startOver = true;
}

// H.264 packet d, of a group whose order counts are out of turn (see outOfTurn), decoded
// whole and never given out, without a word: the decoder gives out a picture only while no
// picture it has given has a larger count, and drops the others unshown, as FFmpeg does. A
// reference B-picture of a pyramid whose count a flipped bit made larger came out after
// frame 88, and the twelve pictures decoded after it and shown before frame 88 were dropped.
// Dropped unshown, they are still decoded, and the pictures predicted from them with them:
// their frames are missing and blame none of those. Blamed, frames 84, 88 and 91-99 were told
// damaged by a reading that came to them once the drops were known, ok by one from the start.
bool MovieDecoder::droppedPastTurn(int d) const
{
    return m_codec->id == AV_CODEC_ID_H264 && m_table.orderCountsOutOfTurn(m_table.groupSlotOf(d));
}

// A reference picture d held back for the next reference, which the decoder failed (see
// heldPastBroken; HEVC, given a damaged picture, may take it for one of the same order
// count and let go of d): where that decoder then never gives d out, d's picture was
// decoded whole before the failure (it said nothing of d, and an HEVC picture with parts
// unwritten is told by its marks, see checkMarked), and so were the B-pictures predicted
// from it, given out before. Its frame is missing and blames none of them: blamed, they
// were told ok by a reading that came to them from the start and damaged by one that began
// beside them.
bool MovieDecoder::heldForBroken(int d) const
{
    if (m_codec->id != AV_CODEC_ID_MPEG1VIDEO && m_codec->id != AV_CODEC_ID_MPEG2VIDEO
        && m_codec->id != AV_CODEC_ID_HEVC)
        return false;
    const int slot = m_table.groupSlotOf(d);
    if (!m_table.packets[d].reference || (slot >= 0 && m_table.keys[slot] == d))
        return false;
    // A packet whose cluster failed its checksum is no failure until decoding finds one: the
    // decode that places a cluster's damage as the file opens took every packet of a
    // failed group for one, and let go of a leading picture that gave nothing.
    for (auto b = m_badPackets.upper_bound(d); b != m_badPackets.end() && m_table.groupSlotOf(*b) <= slot + 1; ++b)
        if ((m_table.packets[*b].reference || lettingGoFor(d, *b))
            && (!m_checksumFailed.count(*b) || m_complained.count(*b)))
            return true;
    return false;
}

// HEVC lets go of a reference for a damaged picture that nothing refers to as well: noise
// in a slice header of B12 failed the call that decoded it, and with it went B11, decoded
// whole and due out in that call; B11 stayed a reference, and every picture after it came
// out as the intact clip's. Blamed, B11 made B10 damaged only where a decode came to B10
// once B11's loss was known: ok from the start, damaged from frame 11, and from frame 8 as
// the read-ahead's timing fell. Only where d's picture was made and written whole: a
// picture the decoder skipped without a word (its unit header damaged) leaves the pictures
// after it predicted from a grey stand-in, of which only the first says a word.
bool MovieDecoder::lettingGoFor(int d, int b) const
{
    return m_codec->id == AV_CODEC_ID_HEVC && m_complained.count(b) > 0 && m_madeWhole.count(d) > 0;
}

// A run of decoding that gave no picture at all: the frames it sent are missing, so
// that asking for them again costs nothing.
void MovieDecoder::nothingCameOut()
{
    if (m_runOutputs > 0 || m_runStart < 0)
        return;
    for (int d = m_runStart; d < m_nextPacket && d < static_cast<int>(m_table.packets.size()); ++d)
        if (m_table.packets[d].frame >= 0)
            m_missing.insert(m_table.packets[d].frame);
}
