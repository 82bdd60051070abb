// The count of pictures between key pictures on made-up packet lists: which steps in the
// timestamps it tells for packets lost from the file, and which it leaves to a camera's
// dropped frames, with no file and no decoding.
#include "platform/movie_index_groups.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace movieindex;

namespace {

// A stream in decode order, one picture a packet, each shown at the next slot of a grid
// of 25 a second: "K" a key picture, "." a picture, "b" one nothing refers to, "!" one the
// container found damaged; "^" before a picture a slot the timestamps step over, "*" one
// where the count must tell a loss right before that picture. Spaces are for the eye.
struct Stream {
    PacketIndex table;
    std::set<int> told;
};

Stream stream(const std::string& text)
{
    Stream s;
    int64_t slot = 0;
    bool step = false;
    for (char c : text) {
        if (c == ' ')
            continue;
        if (c == '^' || c == '*') {
            ++slot;
            if (!step)
                s.table.lostBefore.insert(static_cast<int>(s.table.packets.size()));
            if (c == '*')
                s.told.insert(static_cast<int>(s.table.packets.size()));
            step = true;
            continue;
        }
        Packet p;
        p.pts = p.dts = slot++;
        p.frame = 0;
        p.key = c == 'K';
        p.reference = c != 'b';
        p.corrupt = c == '!';
        if (p.key)
            s.table.keys.push_back(static_cast<int>(s.table.packets.size()));
        s.table.packets.push_back(p);
        step = false;
    }
    s.table.rate = 25;
    return s;
}

std::set<int> toldOf(const Stream& s, bool firstApart, bool everyReference)
{
    const StreamTiming timing{{1, 25}};
    const std::vector<KeyGroup> groups = keyGroupsOf(s.table, timing);
    return lossesByPictureCount(groups, picturesPerGroup(groups, firstApart), firstApart, everyReference);
}

// An encoder with a fixed key interval counts the pictures it encodes: a camera's dropped
// frame leaves its group whole, a packet lost from the file leaves it short, a lost key
// picture joins two groups. Where the groups do not keep one count, or too few do, nothing
// is told.
TEST(PictureCount, TellsAPacketLostFromACamerasDroppedFrame)
{
    const std::string g = "K....";   // a whole group of five
    struct Case {
        const char* what;
        std::string stream;
        bool firstApart = false;
        bool everyReference = true;
    };
    const std::vector<Case> cases{
        {"a camera's dropped frames", g + g + "K.^..." + g + "K^^^...." + g},
        {"a camera's dropped frame right before a key picture", g + g + "K....^" + g + g},
        {"a picture lost", g + g + "K.*.." + g + g},
        {"three pictures lost", g + g + "K*^^." + g + g},
        {"the last picture of a group lost", g + g + "K...*" + g + g},
        {"a key picture lost", g + g + "K....*...." + g + g},
        {"a key picture lost with only two groups beside it", g + "K....*...." + g},
        {"a key picture lost and another picture, with only two groups beside it", g + "K...^^...." + g},
        {"a picture lost with only two groups beside it", g + "K.^.." + g},
        {"a picture lost in the first group", "K.*.." + g + g + g},
        {"a picture lost in the last group, which may end anywhere", g + g + g + "K.^.."},
        {"a key picture lost in the last group", g + g + g + "K....*..."},
        {"a group shorter than the pictures its steps skip account for", g + g + "K..^" + g + g},
        {"groups of several counts (scene cuts)", g + "K..." + g + "K.^.." + g},
        {"a last group of more pictures than the rest", g + g + "K.^.." + g + "K......"},
        {"a group the container found damaged is no evidence", g + "K.!..." + g + "K.*.." + g + g},
        // Pictures reordered: the first group may hold another count, and is not judged.
        {"the first group apart", "K....." + g + g + "K.*.." + g, true},
        {"a picture lost in the first group apart", "K.^..." + g + g + g, true},
        // Pictures nothing refers to: a group short of one may have lost only that.
        {"a picture lost where some are not references", "K.b.b" + g + "K.^.b" + g + g, false, false},
        {"a key picture lost where some are not references", "K.b.b" + g + "K.b.b*.b.b" + g + g, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stream s = stream(c.stream);
        EXPECT_EQ(toldOf(s, c.firstApart, c.everyReference), s.told);
    }
}

// The groups as the table gives them: counted from the first key packet, a pair of fields
// once, each step in the decode times with the group whose last packet comes before it.
TEST(PictureCount, GroupsAreCountedFromTheTable)
{
    Stream s = stream(". K.. .^. K.^^. K");
    s.table.secondFields = {2};   // the second field of packet 1's frame
    const std::vector<KeyGroup> groups = keyGroupsOf(s.table, StreamTiming{{1, 25}});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].start, 1);
    EXPECT_EQ(groups[0].pictures, 4);
    EXPECT_EQ(groups[0].skipped, 1);
    EXPECT_EQ(groups[0].firstStep, 5);
    EXPECT_EQ(groups[0].beforeStep, 3);
    EXPECT_EQ(groups[1].pictures, 3);
    EXPECT_EQ(groups[1].skipped, 2);
    EXPECT_EQ(groups[1].firstStep, 8);
    EXPECT_EQ(groups[2].pictures, 1);
    EXPECT_EQ(groups[2].firstStep, -1);
    const GroupCount count = picturesPerGroup(groups, false);
    EXPECT_EQ(count.pictures, 0) << "no whole group to count by";
}

} // namespace
