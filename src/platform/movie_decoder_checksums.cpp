// Damage the container tells before anything is decoded: clusters that fail their
// checksum and packets the demuxer found damaged or cut short, and, where a checksum
// fails, which frames of the cluster decoding finds damaged.
#include "platform/movie_decoder.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}


// Checks every cluster once at open, and takes the demuxer's word on packets it found
// damaged or cut short (a transport stream's lost pieces, a file's last packet), and the
// packets' own bytes where their slices are malformed (see Packet::malformed): which
// frames are damaged is then known before any is decoded, and opening can tell.
void MovieDecoder::checkClusters()
{
    for (int i : m_table.failedChecks([this](int64_t pos) { return m_clusterChecks.intact(pos); })) {
        m_checksumFailed.insert(i);
        m_badPackets.insert(i);
        // Its group is decoded as every damaged group is (see noteDamage). So is a refresh
        // the failed cluster lies on the way of, as one whose damage the decoder complained
        // of: decoded on from the group before (see continuePastBrokenRecovery). Started
        // afresh at the recovery point, the decoder has no word to give on the damage: all
        // it says there (a reference missing, one to let go that it does not hold) it says
        // at every fresh start. A P-picture of the refresh whose reference list lost its
        // reordering to a flipped bit left the pictures after the refresh, decoded so, other
        // than the decode that came to them from before gives them (frames 84-99, told ok),
        // where MP4 and a transport stream, whose groups no checksum marks, decoded on.
        if (const int slot = m_table.groupSlotOf(i); slot >= 0) {
            markDamagedGroup(m_table.keys[slot]);
            continuePastBrokenRecovery(slot, i);
        }
    }
    damagedInFileFrom(m_checksumFailed);
}

// The frames of the packets `bad`, and those predicted from them, are damaged in the file.
void MovieDecoder::damagedInFileFrom(const std::set<int>& bad)
{
    if (bad.empty())
        return;
    for (int t = 0; t < static_cast<int>(m_table.packets.size()); ++t) {
        const int k = m_table.packets[t].frame;
        if (k >= 0 && m_table.tainted(t, bad))
            m_damagedInFile.insert(k);
    }
    m_damaged.insert(m_damagedInFile.begin(), m_damagedInFile.end());
}

// A cluster's checksum says that something in it is damaged, not which of its frames. The
// groups holding such clusters are decoded once here (an open group's leading pictures
// from the group before, as readings decode them): where the decoder complains about a
// frame of the cluster, that frame is the damage, and the frames before it are intact;
// where it finds nothing, the frames are told as failing the checksum only, and are not
// damaged, whatever the codec: a decoder that can take damage without a word (HEVC, VP9)
// leaves that unknown, and the note says what is known. Which frames the container shows
// damaged is then known before any is asked for, whichever way they are read.
void MovieDecoder::localizeChecksums()
{
    if (m_checksumFailed.empty() || m_table.keys.empty())
        return;
    // The decodes that tell the failed groups: from a key slot on, awaiting the frames
    // from first to last.
    struct Span {
        int first, last;
        bool refresh = false;   // a recovery point's group, whose damage reaches past it
    };
    std::map<int, Span> spans;   // by the key slot
    const auto await = [&](int from, int first, int last, bool refresh = false) {
        auto [it, made] = spans.try_emplace(from, Span{first, last});
        it->second.first = std::min(it->second.first, first);
        it->second.last = std::max(it->second.last, last);
        it->second.refresh = it->second.refresh || refresh;
    };
    std::set<int> open;   // slots of failed open groups
    for (int i : m_checksumFailed) {
        // A packet whose slices are malformed names its own damage (see Packet::malformed):
        // no decode is needed to place it, unless its cluster failed its checksum, whose
        // other packets that decode tells. Decoded here, the groups of a clip with zeroed
        // bytes in three of its slices cost two thirds more to read than the same groups
        // intact, where they cost an eighth more before.
        const movieindex::Packet& p = m_table.packets[i];
        if (p.malformed && !p.corrupt && m_clusterChecks.intact(p.pos))
            continue;
        const int slot = m_table.groupSlotOf(i);
        if (slot < 0)
            continue;
        const int end = m_table.groupEnd(slot);
        int first = -1, last = -1;
        for (int d = m_table.keys[slot]; d < end; ++d) {
            const int k = m_table.packets[d].frame;
            if (k >= 0 && (first < 0 || k < first))
                first = k;
            last = std::max(last, k);
        }
        // After an intra refresh the pictures of a recovery point's refresh come out only of
        // a decode begun before it (see keySlotFor): begun at the recovery point, this decode
        // got none of them, heard nothing of a damaged one, and told the group as failing the
        // checksum only, where a reading found the damage and the frames it reaches past the
        // next recovery point (see PacketIndex::damageFromKey). It begins where a reading of
        // the group begins, though not before the recovery point for the damage of its refresh:
        // what it tells is what the decoder says of the failed group, and begun one recovery
        // point earlier it blamed 24 frames before the damage at the end of a clip with
        // B-pictures.
        const bool refresh = m_table.packets[m_table.keys[slot]].recoveryPoint;
        if (last >= 0)
            await(refresh ? std::max(0, keySlotFor(first, false)) : slot, first, last, refresh);
        if (slot > 0 && !m_table.packets[m_table.keys[slot]].cleanStart && i != m_table.keys[slot] && leadsGroup(i))
            open.insert(slot);
    }
    // An open group's leading pictures are told by the decode that comes to them from the
    // group before (see noteDamage), as a reading that meets them does, and on a start
    // over decoded again from there (see keySlotFor): started at the group's key, this
    // decode passed over them, and told those of a HEVC group that failed the checksum as
    // failing it only, where a reading found them damaged or missing. The decode of the
    // group before, failed too, is carried on to them.
    for (int slot : open) {
        const int key = m_table.keys[slot];
        const int end = m_table.groupEnd(slot);
        int first = -1, last = -1;
        for (int d = key + 1; d < end; ++d) {
            const int k = m_table.packets[d].frame;
            if (k >= 0 && k < m_table.packets[key].frame) {
                if (first < 0 || k < first)
                    first = k;
                last = std::max(last, k);
            }
        }
        if (last >= 0)
            await(slot - 1, first, last);
    }
    movieav::FramePtr out(av_frame_alloc());
    if (!out)
        return;
    // After an intra refresh the damage can reach pictures past its group (those up to the
    // next recovery point's refresh; see PacketIndex::damageFromKey), and the decoder may
    // complain only of one of those: the decode goes on to the last frame the damage found
    // can reach, as a reading that comes to it hears it. Stopped at the group's end (a short
    // refresh, a slice header zeroed), it told frames 17-20 missing and 21-30 damaged, and a
    // reading that heard the decoder past the group told 17-31 missing and 32-50 damaged.
    constexpr int kMostRounds = 8;
    const int packets = static_cast<int>(m_table.packets.size());
    m_drainAnyway = true;
    for (auto& [from, span] : spans) {
        const int key = from >= 0 ? m_table.keys[from] : 0;
        for (int rounds = 0; rounds < kMostRounds; ++rounds) {
            if (!seekToKey(from)) {
                m_drainAnyway = false;
                return;
            }
            // Every frame told is awaited, as a reading awaits each, and the decoder is
            // drained to its end (the second round takes what it still holds once the last
            // frame is out): a B-picture whose headers were damaged (H.264, HEVC) gives
            // nothing, which tells its frame missing only where its coming out was awaited
            // and the decoder ended without it. Decoded for the last frame alone, such a
            // frame was told damaged or failing the checksum only as the file opened, and
            // missing once a reading met it.
            for (int round = 0; round < 2; ++round) {
                decodeLast(span.last, span.last - span.first, out.get(), {});
                av_frame_unref(out.get());
            }
            const std::set<int> found(m_badPackets.lower_bound(key), m_badPackets.end());
            if (!span.refresh || found.empty())
                break;
            // Damage reaches no further than the group after the next one's recovery point.
            const int keyCount = static_cast<int>(m_table.keys.size());
            const int end = m_table.groupEnd(std::min(keyCount - 1, m_table.groupSlotOf(*found.rbegin()) + 2));
            int reach = span.last;
            for (int t = key; t < std::min(end, packets); ++t)
                if (const int k = m_table.packets[t].frame; k > reach && m_table.tainted(t, found))
                    reach = k;
            if (reach <= span.last)
                break;
            span.last = reach;
        }
    }
    m_drainAnyway = false;
    resetDecoder();
    // Runs of packets in a row that fail (a cluster, or clusters side by side).
    const std::vector<int> failed(m_checksumFailed.begin(), m_checksumFailed.end());
    for (size_t a = 0; a < failed.size();) {
        size_t b = a;
        while (b + 1 < failed.size() && failed[b + 1] == failed[b] + 1)
            ++b;
        bool told = false;
        for (size_t i = a; i <= b; ++i)
            told = told || m_complained.count(failed[i]) > 0;
        for (size_t i = a; i <= b; ++i) {
            // The demuxer's word on a packet of the run (data cut short, or its step lost
            // through the file right after it) places damage as the decoder's does: that
            // packet is damaged, and the run's others, decoded without a word before it,
            // are told as failing the checksum, as where nothing is found. So do a packet's
            // own bytes where its slices are malformed (see Packet::malformed).
            if (m_complained.count(failed[i]) || m_brokenPackets.count(failed[i])
                || m_table.packets[failed[i]].corrupt || m_table.packets[failed[i]].malformed)
                continue;
            // A concealing decoder that complains in the run has found where its damage
            // is; another (HEVC) may complain only of a later frame than the damaged one,
            // so the frames it says nothing of are told as failing the checksum.
            m_badPackets.erase(failed[i]);
            if (!(told && m_conceals) && m_table.packets[failed[i]].frame >= 0)
                m_checksumOnly.insert(m_table.packets[failed[i]].frame);
        }
        a = b + 1;
    }
    m_damagedInFile.clear();
    for (int t = 0; t < static_cast<int>(m_table.packets.size()); ++t) {
        const int k = m_table.packets[t].frame;
        if (k >= 0 && m_table.tainted(t, m_badPackets))
            m_damagedInFile.insert(k);
    }
    m_damaged = m_damagedInFile;
}
