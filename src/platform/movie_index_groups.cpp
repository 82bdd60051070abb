// The count of pictures between key pictures (see movie_index_groups.h), and the losses it
// tells where the timestamps step.
#include "platform/movie_index_groups.h"

#include <algorithm>
#include <cmath>

namespace movieindex {

namespace {

// Groups that must hold the same count before a stream is taken to keep one: two might
// agree by chance in a stream whose key pictures come at scene cuts. Two do where a group
// lost its key picture and nothing more: that it splits at its step into exactly their
// count and one less is no chance of scene cuts.
constexpr int kGroupsToTrust = 3;
constexpr int kGroupsToTrustSplit = 2;

// More slots than any group's pictures: a step of hours counts as this many, and sums of
// them stay in range.
constexpr int kMostSkipped = 1 << 24;

} // namespace

std::vector<KeyGroup> keyGroupsOf(const PacketIndex& table, const StreamTiming& timing)
{
    std::vector<KeyGroup> groups;
    const int n = static_cast<int>(table.packets.size());
    if (table.keys.empty())
        return groups;
    const double perFrame = 1.0 / (table.rate * toDouble(timing.timeBase));
    std::vector<bool> second(n, false);
    for (int i : table.secondFields)
        if (i >= 0 && i < n)
            second[i] = true;
    for (size_t s = 0; s < table.keys.size(); ++s) {
        KeyGroup g;
        g.start = table.keys[s];
        const int end = s + 1 < table.keys.size() ? table.keys[s + 1] : n;
        for (int i = g.start; i < end; ++i) {
            const Packet& p = table.packets[i];
            g.flagged = g.flagged || p.corrupt;
            g.counted = g.counted && !p.foreign;
            g.pictures += !second[i] && !p.foreign;
        }
        groups.push_back(g);
    }
    // Each step, of the group whose last packet comes before it: where the decode times
    // step right before a key packet, the pictures lost there were decoded before it. The
    // slots skipped are measured from the shown packet with a decode time before it, as
    // the steps are found; one where no time tells more.
    int timed = -1;
    for (int i = 0; i < n; ++i) {
        const Packet& p = table.packets[i];
        if (table.lostBefore.count(i) && i > table.keys.front()) {
            int skipped = 1;
            if (timed >= 0 && p.dts != kNoTime) {
                const double steps = double(p.dts - table.packets[timed].dts) / perFrame;
                if (std::isfinite(steps))
                    skipped = static_cast<int>(std::clamp(std::lround(std::min(steps, double(kMostSkipped))) - 1, 1L,
                                                          long(kMostSkipped)));
            }
            KeyGroup& g = groups[table.groupSlotOf(i - 1)];
            g.skipped = std::min(g.skipped + skipped, kMostSkipped);
            if (g.firstStep < 0)
                g.firstStep = i;
        }
        if (p.frame >= 0 && p.dts != kNoTime)
            timed = i;
    }
    for (KeyGroup& g : groups)
        for (int i = g.start; i < g.firstStep && i < n; ++i)
            g.beforeStep += !second[i] && !table.packets[i].foreign;
    return groups;
}

GroupCount picturesPerGroup(const std::vector<KeyGroup>& groups, bool firstApart)
{
    const int n = static_cast<int>(groups.size());
    const auto whole = [](const KeyGroup& g) { return !g.flagged && g.counted && g.firstStep < 0; };
    const auto edge = [&](int i) { return i + 1 == n || (i == 0 && firstApart); };
    GroupCount count;
    for (int i = 0; i < n; ++i) {
        if (edge(i) || !whole(groups[i]))
            continue;
        if (count.pictures == 0)
            count.pictures = groups[i].pictures;
        else if (groups[i].pictures != count.pictures)
            return {};
        ++count.groups;
    }
    if (count.pictures == 0)
        return {};
    for (int i = 0; i < n; ++i) {
        if (!edge(i) || !whole(groups[i]))
            continue;
        if (groups[i].pictures == count.pictures)
            ++count.groups;
        else if (i + 1 == n && groups[i].pictures > count.pictures)
            return {};   // the last group, however short it was cut, holds no more than the rest
    }
    return count;
}

int trustedCount(const GroupCount& count)
{
    return count.groups >= kGroupsToTrust ? count.pictures : 0;
}

std::set<int> lossesByPictureCount(const std::vector<KeyGroup>& groups, const GroupCount& count, bool firstApart,
                                   bool everyPictureReference)
{
    std::set<int> lost;
    const int perGroup = count.pictures;
    if (perGroup <= 0 || count.groups < kGroupsToTrustSplit)
        return lost;
    const int n = static_cast<int>(groups.size());
    for (int i = 0; i < n; ++i) {
        const KeyGroup& g = groups[i];
        if (g.firstStep < 0 || !g.counted || g.pictures == perGroup || (i == 0 && firstApart))
            continue;
        const bool last = i + 1 == n;
        // The groups it spanned before a key picture was lost from it, and the pictures
        // lost with it, each a slot the timestamps skip.
        const int spanned = g.pictures / perGroup + 1;
        const int missing = spanned * perGroup - g.pictures;
        if (last ? spanned < 2 : g.skipped < missing)
            continue;
        if (spanned < 2 && !everyPictureReference)
            continue;
        const bool split = g.skipped == 1 && g.beforeStep == perGroup && spanned == 2 && (last || missing == 1);
        if (!trustedCount(count) && !split)
            continue;
        lost.insert(g.firstStep);
    }
    return lost;
}

} // namespace movieindex
