// Packets whose presentation time is not their own. The MPEG demuxers cut the stream into
// pictures with a parser, which times each picture by the container piece it starts in.
// Damaged bytes that it reads as a picture's start (or that hide one) cut a picture in
// two or join two: the piece cut off comes out with no time, or with the time of the
// picture that starts after it, which then comes out with one the demuxer made up, as a
// rule another frame's. Ordering every picture by decoding instead, as for a stream with
// no times at all, gave each such piece a frame of its own: one frame more than the
// file holds, and every frame after it one place late, told ok.
#include "platform/movie_index.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace movieindex {

namespace {

// How far in decode order the pictures lie that a stray's place is looked for between:
// the pictures shown around any picture of a stream that reorders by up to a B-pyramid
// are decoded within as many packets of it.
constexpr int kStrayReach = 4;

} // namespace

// Of the shown packets, those without a time of their own: none, or one another shown
// packet has too. Of two with the same time, one whose data the demuxer placed nowhere in
// the file (a piece its parser made) took a time made up for it; the other keeps it. Where
// nothing tells them apart, neither does.
std::vector<int> PacketIndex::strays(const std::vector<int>& shown) const
{
    std::map<int64_t, std::vector<int>> byTime;
    std::vector<int> out;
    for (int i : shown) {
        if (packets[i].pts == kNoTime)
            out.push_back(i);
        else
            byTime[packets[i].pts].push_back(i);
    }
    for (const auto& [time, same] : byTime) {
        if (same.size() < 2)
            continue;
        const auto placed = std::count_if(same.begin(), same.end(), [this](int i) { return packets[i].pos >= 0; });
        for (int i : same)
            if (placed != 1 || packets[i].pos < 0)
                out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Where a few of the shown packets are strays and the rest are timed, the strays are taken
// off the grid (decoded, never shown: frame -1) and `shown` keeps the timed ones, which
// alone make the grid and the frame count. True where that was done, or nothing needed
// doing; false where too many are strays for the times to be the order.
bool PacketIndex::setStraysAside(std::vector<int>* shown, std::vector<int>* aside)
{
    const std::vector<int> s = strays(*shown);
    aside->clear();
    if (s.empty())
        return true;
    if (s.size() * 8 > shown->size() || shown->size() - s.size() < 2)
        return false;
    for (int i : s)
        packets[i].frame = -1;
    std::vector<int> timed;
    std::set_difference(shown->begin(), shown->end(), s.begin(), s.end(), std::back_inserter(timed));
    *shown = std::move(timed);
    *aside = s;
    return true;
}

// A stray that is a whole picture whose time was lost leaves a hole in the grid, among the
// pictures decoded around it: where the timed pictures within reach of it in decode order
// surround exactly one hole, and no other stray's reach holds that hole, it is the stray's
// place. A piece cut from a picture has no hole beside it and stays off the grid. `shown`
// in presentation order, `place` its slots plus the frame count (see setOrder).
void PacketIndex::placeStrays(const std::vector<int>& aside, std::vector<int>* shown, std::vector<int>* place)
{
    if (aside.empty() || place->empty())
        return;
    std::map<int, int> slotOf;   // decode index -> slot, of the timed pictures
    std::set<int> taken;
    for (size_t i = 0; i < shown->size(); ++i) {
        slotOf[(*shown)[i]] = (*place)[i];
        taken.insert((*place)[i]);
    }
    const int count = place->back();
    std::map<int, std::vector<int>> claims;   // hole -> strays whose reach holds it
    for (int d : aside) {
        int lo = count, hi = -1;
        for (auto it = slotOf.lower_bound(d - kStrayReach); it != slotOf.end() && it->first <= d + kStrayReach; ++it) {
            lo = std::min(lo, it->second);
            hi = std::max(hi, it->second);
        }
        int hole = -1, holes = 0;
        for (int s = lo + 1; s < hi && holes < 2; ++s)
            if (!taken.count(s)) {
                hole = s;
                ++holes;
            }
        if (holes == 1)
            claims[hole].push_back(d);
    }
    for (const auto& [hole, by] : claims)
        if (by.size() == 1) {
            slotOf[by.front()] = hole;
            packets[by.front()].frame = 0;
        }
    std::vector<std::pair<int, int>> bySlot;   // slot, decode index
    for (const auto& [d, s] : slotOf)
        bySlot.emplace_back(s, d);
    std::sort(bySlot.begin(), bySlot.end());
    shown->clear();
    place->clear();
    for (const auto& [s, d] : bySlot) {
        shown->push_back(d);
        place->push_back(s);
    }
    place->push_back(count);
}

} // namespace movieindex
