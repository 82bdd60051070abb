#pragma once
// The count of pictures between key pictures, which tells a picture lost from the file from
// a camera's dropped frame where nothing else does. An encoder given a fixed key interval
// (FFmpeg's gop_size for MPEG-1/2 and MPEG-4 part 2, libvpx's kf_max_dist, x264's keyint
// where no scene cut comes first) counts the pictures it encodes: a frame the camera
// dropped never reached it, so the group around it still holds the full count and only
// spans more time, while a packet lost from the file leaves its group short by as many
// pictures as the timestamps skip (a lost key picture joins two groups into one of nearly
// twice the count). Where every other whole group of the stream holds the same count, a
// group with a step in its timestamps and another count lost packets at that step. Plain
// lists, so every rule can be tried on a made-up stream.
#include "platform/movie_index.h"

#include <set>
#include <vector>

namespace movieindex {

// A group of pictures in decode order, from a key packet to the next.
struct KeyGroup {
    int start = 0;        // its key packet
    int pictures = 0;     // its pictures: packets, a pair of fields counted once
    int skipped = 0;      // the slots its timestamps step over, in all
    int firstStep = -1;   // the packet right after its first step (the next group's key packet
                          // for a step right before it); -1: none
    int beforeStep = 0;   // its pictures decoded before its first step
    bool flagged = false; // the container found a packet of it damaged
    bool counted = true;  // each of its packets is a picture of the stream
};

// The groups of the table's packets from its first key packet on, with the steps its
// decode times take (PacketIndex::lostBefore).
std::vector<KeyGroup> keyGroupsOf(const PacketIndex& table, const StreamTiming& timing);

// The count of pictures the whole groups hold, and how many hold it.
struct GroupCount {
    int pictures = 0;   // 0: the groups hold no one count
    int groups = 0;
};

// The count every group between the first and the last with no damage of its own holds,
// where they hold one (the last group and the first count where they hold as many; the
// last holds no more). With `firstApart` the first group may hold another count (an open
// group's B-pictures are decoded after the key picture of the group after the first, not
// after the first).
GroupCount picturesPerGroup(const std::vector<KeyGroup>& groups, bool firstApart);

// The count the stream keeps, where enough groups hold it to go by: `count.pictures`, else 0.
int trustedCount(const GroupCount& count);

// The packets right after a loss the count tells: where a group other than the first (with
// `firstApart`) holds another count and its steps skip at least as many slots as the
// pictures it lacks, the first of them. Where pictures nothing refers to may be among
// those lost (not `everyPictureReference`), only a group that lost a key picture (more
// pictures than the count) is told; the last group, which may end anywhere, only so. A
// group that lost its one key picture and nothing else, split at its step into the count
// and the rest, is told where fewer groups hold the count than trustedCount asks.
std::set<int> lossesByPictureCount(const std::vector<KeyGroup>& groups, const GroupCount& count, bool firstApart,
                                   bool everyPictureReference);

} // namespace movieindex
