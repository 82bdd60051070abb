// Two readings of an MPEG program or transport stream paired packet by packet, on made-up
// readings: each packet known again by where it lies and how long it is, those one reading
// gives otherwise paired with nothing, and never a packet with another's.
#include "platform/movie_index_pairing.h"

#include <gtest/gtest.h>

#include <vector>

using movieindex::PieceAt;
using movieindex::pairReadings;

namespace {

struct PairingCase {
    const char* what;
    std::vector<PieceAt> first, second;
    std::vector<int> expected;
};

TEST(ReadingsPairing, PairsWhatBothReadingsGiveAndNothingElse)
{
    const PieceAt a{0, 900}, b{2048, 300}, c{2048, 310}, d{4096, 700}, e{6144, 500}, f{8192, 650};
    const std::vector<PairingCase> cases{
        {"alike", {a, b, c, d}, {a, b, c, d}, {0, 1, 2, 3}},
        {"the second reading drops one", {a, b, c, d, e}, {a, b, d, e}, {0, 1, -1, 2, 3}},
        {"the second reading gives one more", {a, b, d, e}, {a, b, c, d, e}, {0, 1, 3, 4}},
        {"a damaged piece cut otherwise", {a, b, PieceAt{4096, 1200}, f}, {a, b, PieceAt{4096, 500}, PieceAt{4596, 700}, f},
         {0, 1, -1, 4}},
        {"the same bytes cut into two", {a, PieceAt{2048, 610}, d}, {a, b, c, d}, {0, -1, 3}},
        {"the second reading stops early", {a, b, c, d, e}, {a, b}, {0, 1, -1, -1, -1}},
        {"the second reading starts late", {a, b, c, d}, {c, d}, {-1, -1, 0, 1}},
        {"the second reading gives nothing", {a, b, c}, {}, {-1, -1, -1}},
        {"nothing alike", {a, b}, {c, d}, {-1, -1}},
        // Small pictures of one length sharing a container packet: as many in both pair in
        // order; where one reading holds fewer, which of them it lacks is not known.
        {"a row alike in both", {a, b, b, b, d}, {a, b, b, b, d}, {0, 1, 2, 3, 4}},
        {"a row one shorter", {a, b, b, b, d}, {a, b, b, d}, {0, -1, -1, -1, 3}},
        {"a row one longer", {a, b, b, d}, {a, b, b, b, d}, {0, -1, -1, 4}},
        // Pictures that begin inside a container packet after another have no position,
        // and are not paired, nor do they put the readings out of step.
        {"alike, one with no position", {a, PieceAt{-1, 300}, d}, {a, PieceAt{-1, 300}, d}, {0, -1, 2}},
        {"no position", {a, PieceAt{-1, 300}, PieceAt{-1, 300}, d}, {a, PieceAt{-1, 300}, d}, {0, -1, -1, 2}},
        {"no position, sizes met again", {a, PieceAt{-1, 650}, d, PieceAt{-1, 310}, f},
         {a, PieceAt{-1, 310}, d, PieceAt{-1, 650}, f}, {0, -1, 2, -1, 4}},
        // Where each reading holds a piece the other has further on, the nearer way back
        // into step is taken.
        {"both lose a different one", {a, b, d, e, f}, {a, c, d, e, f}, {0, -1, 2, 3, 4}},
        {"two swapped: one of them pairs", {b, a, c, d}, {a, b, c, d}, {1, -1, 2, 3}},
    };
    for (const PairingCase& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(pairReadings(k.first, k.second), k.expected);
    }
}

// Whatever the readings, a packet is paired only with one alike in place and size that has
// a position, no packet of the second reading twice, and in the order both were read.
TEST(ReadingsPairing, NeverPairsAPacketWithAnotherOrOutOfOrder)
{
    std::vector<PieceAt> first, second;
    uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int i = 0; i < 400; ++i) {
        const PieceAt p{next() % 3 == 0 ? -1 : int64_t(i / 3) * 2048, 100 + int(next() % 4) * 50};
        if (next() % 10 != 0)
            first.push_back(p);
        if (next() % 10 != 0)
            second.push_back(next() % 20 == 0 ? PieceAt{p.pos, p.size + 1} : p);
    }
    const std::vector<int> paired = pairReadings(first, second);
    ASSERT_EQ(paired.size(), first.size());
    int last = -1;
    int pairs = 0;
    for (size_t i = 0; i < paired.size(); ++i) {
        if (paired[i] < 0)
            continue;
        ++pairs;
        ASSERT_LT(paired[i], static_cast<int>(second.size()));
        EXPECT_EQ(first[i], second[paired[i]]) << "packet " << i;
        EXPECT_GE(first[i].pos, 0) << "packet " << i;
        EXPECT_GT(paired[i], last) << "packet " << i;
        last = paired[i];
    }
    EXPECT_GT(pairs, static_cast<int>(first.size()) / 3);
}

} // namespace
