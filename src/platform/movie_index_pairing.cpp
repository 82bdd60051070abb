#include "platform/movie_index_pairing.h"

#include <algorithm>
#include <map>

namespace movieindex {

namespace {

// Packets alike in a row: `count` of them from `begin`.
struct Run {
    PieceAt piece;
    int begin = 0;
    int count = 0;
};

std::vector<Run> runsOf(const std::vector<PieceAt>& packets)
{
    std::vector<Run> runs;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i) {
        if (!runs.empty() && runs.back().piece == packets[i])
            ++runs.back().count;
        else
            runs.push_back({packets[i], i, 1});
    }
    return runs;
}

using Key = std::pair<int64_t, int>;

// Where each piece's runs lie, in reading order.
std::map<Key, std::vector<int>> placesOf(const std::vector<Run>& runs)
{
    std::map<Key, std::vector<int>> places;
    for (int r = 0; r < static_cast<int>(runs.size()); ++r)
        places[{runs[r].piece.pos, runs[r].piece.size}].push_back(r);
    return places;
}

// The first run at or after `from` that holds `piece`; -1: none.
int nextRun(const std::map<Key, std::vector<int>>& places, const PieceAt& piece, int from)
{
    const auto it = places.find({piece.pos, piece.size});
    if (it == places.end())
        return -1;
    const auto at = std::lower_bound(it->second.begin(), it->second.end(), from);
    return at == it->second.end() ? -1 : *at;
}

} // namespace

std::vector<int> pairReadings(const std::vector<PieceAt>& first, const std::vector<PieceAt>& second)
{
    std::vector<int> paired(first.size(), -1);
    // As good as every file: the readings alike throughout, paired with no look-up built
    // (a long recording holds hundreds of thousands of packets).
    if (first == second) {
        for (int i = 0; i < static_cast<int>(first.size()); ++i)
            if (first[i].pos >= 0)
                paired[i] = i;
        return paired;
    }
    // Only packets with a position are paired: those without one (see the header) are
    // left out before the readings are put in step, where their sizes alone would steer it.
    std::vector<PieceAt> placedA, placedB;
    std::vector<int> fromA, fromB;
    for (int i = 0; i < static_cast<int>(first.size()); ++i)
        if (first[i].pos >= 0) {
            placedA.push_back(first[i]);
            fromA.push_back(i);
        }
    for (int j = 0; j < static_cast<int>(second.size()); ++j)
        if (second[j].pos >= 0) {
            placedB.push_back(second[j]);
            fromB.push_back(j);
        }
    const std::vector<Run> a = runsOf(placedA), b = runsOf(placedB);
    const auto inA = placesOf(a), inB = placesOf(b);
    int i = 0, j = 0;
    const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
    while (i < na && j < nb) {
        if (a[i].piece == b[j].piece) {
            if (a[i].count == b[j].count)
                for (int k = 0; k < a[i].count; ++k)
                    paired[fromA[a[i].begin + k]] = fromB[b[j].begin + k];
            ++i;
            ++j;
            continue;
        }
        // One of the two holds a run the other does not, here: the one whose run comes
        // again sooner in the other reading holds the other's runs before it as extra.
        const int laterInB = nextRun(inB, a[i].piece, j);
        const int laterInA = nextRun(inA, b[j].piece, i);
        if (laterInB < 0 && laterInA < 0) {
            ++i;
            ++j;
        } else if (laterInA < 0 || (laterInB >= 0 && laterInB - j <= laterInA - i)) {
            ++j;
        } else {
            ++i;
        }
    }
    return paired;
}

} // namespace movieindex
