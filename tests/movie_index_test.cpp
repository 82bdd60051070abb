// The packet table on made-up packet lists: the order of the frames, the frame grid their
// timestamps lie on, field pairs, the file's own index and the container's checks, with
// no file and no decoding.
#include "mpeg4_header_writer.h"
#include "platform/movie_index.h"
#include "platform/movie_index_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace movieindex;

namespace {

struct Pkt {
    int64_t pts;
    int64_t dts;
    bool key = false;
    bool placed = true;   // false: a piece the demuxer's parser made, at no place in the file
};

// Packets in decode order, each at its own byte position.
std::vector<Packet> packetsOf(const std::vector<Pkt>& list)
{
    std::vector<Packet> out;
    for (size_t i = 0; i < list.size(); ++i) {
        Packet p;
        p.pts = list[i].pts;
        p.dts = list[i].dts;
        p.pos = list[i].placed ? 1000 + 100 * static_cast<int64_t>(i) : -1;
        p.size = 50;
        p.key = list[i].key;
        p.frame = 0;
        out.push_back(p);
    }
    return out;
}

// Frames one after the other, `step` ticks apart, in decode order = presentation order.
std::vector<Pkt> inOrder(const std::vector<int64_t>& times)
{
    std::vector<Pkt> out;
    for (size_t i = 0; i < times.size(); ++i)
        out.push_back({times[i], times[i], i == 0});
    return out;
}

std::vector<int> identity(int n)
{
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

struct GridCase {
    std::string name;
    StreamTiming timing;
    std::vector<Pkt> packets;
    double rate;                    // expected
    bool variable;                  // expected
    std::vector<int> decodeOf;      // expected; -1: a missing frame
};

std::vector<GridCase> gridCases()
{
    std::vector<GridCase> cases;
    const Ratio tb12800{1, 12800};

    {   // 25 fps, every frame there.
        std::vector<int64_t> t;
        for (int i = 0; i < 50; ++i)
            t.push_back(512 * i);
        cases.push_back({"regular grid", {tb12800, {25, 1}, {25, 1}, false}, inOrder(t), 25.0, false, identity(50)});
    }
    {   // A camera dropped pictures 30-37 of 83: the average rate the demuxer computes
        // is low, the grid is still 25 fps and the frames after the hole keep their numbers.
        std::vector<int64_t> t;
        std::vector<int> expected(83, -1);
        for (int i = 0; i < 75; ++i) {
            const int source = i < 30 ? i : i + 8;
            t.push_back(512 * source);
            expected[source] = i;
        }
        cases.push_back({"dropped frames are missing slots", {tb12800, {25, 1}, {2287, 100}, false}, inOrder(t), 25.0,
                         false, expected});
    }
    {   // 300 frames of which one, two or eight were lost: the average (as an MP4 demuxer
        // gives it, frames over duration) is within a step's slack of the grid's rate, yet
        // its grid is whole frames off by the end. The frames keep their slots.
        for (const std::vector<int>& lost : {std::vector<int>{123}, std::vector<int>{0, 200},
                                             std::vector<int>{40, 41, 42, 43, 44, 45, 46, 47}}) {
            // Nothing tells of a first frame lost: the grid starts at the first one there.
            const int offset = lost.front() == 0 ? 1 : 0;
            std::vector<int64_t> t;
            std::vector<int> expected(300 - offset, -1);
            for (int f = 0, i = 0; f < 300; ++f) {
                if (std::find(lost.begin(), lost.end(), f) != lost.end())
                    continue;
                t.push_back(512 * f);
                expected[f - offset] = i++;
            }
            const int kept = static_cast<int>(t.size());
            cases.push_back({"long clip, " + std::to_string(lost.size()) + " lost",
                             {tb12800, {25, 1}, {kept, 12}, false}, inOrder(t), 25.0, false, expected});
        }
    }
    {   // Decode order I0 P3 B1 B2 P6 B4 B5: frames are put in presentation order.
        const std::vector<Pkt> list = {{0, -512, true}, {3 * 512, 0},     {512, 512},      {2 * 512, 2 * 512},
                                       {6 * 512, 3 * 512}, {4 * 512, 4 * 512}, {5 * 512, 5 * 512}};
        cases.push_back({"B-frames reordered", {tb12800, {25, 1}, {25, 1}, false}, list, 25.0, false,
                         {0, 2, 3, 1, 5, 6, 4}});
    }
    {   // Cut after P8 of I0 P4 B2 B1 B3 P8 B6 B5 B7: the B-frames before P8 are lost at
        // the end, the rate stays the grid's (not the nonsense average) and P8 keeps its slot.
        const std::vector<Pkt> list = {{0, -512, true}, {4 * 512, 0},      {2 * 512, 512},
                                       {512, 2 * 512},  {3 * 512, 3 * 512}, {8 * 512, 4 * 512}};
        cases.push_back({"clip cut short in a B-frame group", {tb12800, {25, 1}, {40, 3}, false}, list, 25.0, false,
                         {0, 3, 2, 4, 1, -1, -1, -1, 5}});
    }
    {   // Millisecond timestamps of 29.97 fps step 33 and 34: still a constant rate,
        // the stream's exact one.
        std::vector<int64_t> t;
        for (int i = 0; i < 60; ++i)
            t.push_back((i * 1001 * 1000 + 15000) / 30000);
        cases.push_back({"millisecond rounding", {{1, 1000}, {30000, 1001}, {2997, 100}, false}, inOrder(t),
                         30000.0 / 1001, false, identity(60)});
    }
    {   // The same milliseconds written in sixteenths of one (a remux), frame 40 lost: steps
        // of 528 and 544 ticks and one of 1072. Still 29.97 fps with a hole at 40, not a
        // variable rate with every frame after the loss moved up by one.
        std::vector<int64_t> t;
        std::vector<int> expected(60, -1);
        for (int i = 0, n = 0; i < 60; ++i) {
            if (i == 40)
                continue;
            t.push_back(16 * ((i * 1001 * 1000 + 15000) / 30000));
            expected[i] = n++;
        }
        cases.push_back({"millisecond rounding in a finer time base, a frame lost",
                         {{1, 16000}, {30000, 1001}, {29875, 1001}, false}, inOrder(t), 30000.0 / 1001, false,
                         expected});
    }
    {   // Steps of 30 and 40 ms in turn: a variable rate, taken at the stream's average.
        std::vector<int64_t> t{0};
        for (int i = 1; i < 20; ++i)
            t.push_back(t.back() + (i % 2 ? 30 : 40));
        cases.push_back({"variable steps", {{1, 1000}, {100, 1}, {2857, 100}, false}, inOrder(t), 28.57, true,
                         identity(20)});
    }
    {   // Without a rate of its own that fits, the grid is the commonest step.
        std::vector<int64_t> t;
        for (int i = 0; i < 10; ++i)
            t.push_back(100 * i);
        cases.push_back({"rate measured from the steps", {{1, 1000}, {24, 1}, {24, 1}, false}, inOrder(t), 10.0, false,
                         identity(10)});
    }
    // Damaged bytes that the demuxer's parser reads as a picture's start, or that hide one,
    // cut a picture in two or join two: the pieces come out without a time of their own.
    // They make no frame of their own and move no frame from its slot; the frame count
    // stays the file's.
    {   // A piece cut from the end of picture 10 comes out with no time.
        std::vector<Pkt> list = inOrder(std::vector<int64_t>{0, 512, 1024, 1536, 2048, 2560, 3072, 3584, 4096,
                                                             4608, 5120, 5632, 6144, 6656, 7168, 7680});
        list.insert(list.begin() + 11, Pkt{kNoTime, kNoTime, false, false});
        std::vector<int> expected = identity(16);
        for (int k = 11; k < 16; ++k)
            expected[k] = k + 1;
        cases.push_back({"a piece cut off a picture", {tb12800, {25, 1}, {25, 1}, false}, list, 25.0, false, expected});
    }
    {   // I0 P3 B1 B2 P6 B4 B5 I9 B7 B8: a piece cut from the end of P6 takes B4's time
        // (the container piece B4 starts in), and B4 comes out with a time made up for it,
        // that of B7. B7 keeps it; B4 is off the grid and its slot holds the piece.
        const std::vector<Pkt> list = {{0, -512, true},    {3 * 512, 0},       {512, 512},
                                       {2 * 512, 2 * 512}, {6 * 512, 3 * 512}, {4 * 512, 4 * 512},
                                       {7 * 512, 7 * 512, false, false},        {5 * 512, 5 * 512},
                                       {9 * 512, 6 * 512, true},                {7 * 512, 7 * 512},
                                       {8 * 512, 8 * 512}};
        cases.push_back({"a picture whose time a piece took", {tb12800, {25, 1}, {25, 1}, false}, list, 25.0, false,
                         {0, 2, 3, 1, 5, 7, 4, 9, 10, 8}});
    }
    {   // Two pictures joined (the second one's time lost with it) and a piece cut off far
        // away: the joined picture's slot is a hole, and the piece is not put in it.
        std::vector<int64_t> t;
        for (int i = 0; i < 30; ++i)
            if (i != 8)
                t.push_back(512 * i);
        std::vector<Pkt> list = inOrder(t);
        list.push_back({kNoTime, kNoTime, false, false});
        std::vector<int> expected(30, -1);
        for (int i = 0, n = 0; i < 30; ++i)
            if (i != 8)
                expected[i] = n++;
        cases.push_back({"two pictures joined, a piece cut off", {tb12800, {25, 1}, {25, 1}, false}, list, 25.0, false,
                         expected});
    }
    {   // A whole picture without its time, between pictures that have theirs: its slot is
        // the one hole among them.
        std::vector<int64_t> t;
        for (int i = 0; i < 20; ++i)
            t.push_back(512 * i);
        std::vector<Pkt> list = inOrder(t);
        list[12].pts = kNoTime;
        cases.push_back({"a picture that lost its time", {tb12800, {25, 1}, {25, 1}, false}, list, 25.0, false,
                         identity(20)});
    }
    {   // No timestamps and a codec that cannot reorder: decode order.
        std::vector<Pkt> list(5, Pkt{kNoTime, kNoTime, true});
        cases.push_back({"no timestamps, intra-only codec", {tb12800, {25, 1}, {25, 1}, true}, list, 25.0, false,
                         identity(5)});
    }
    return cases;
}

TEST(PacketIndex, PlacesFramesOnTheGridOfTheirTimestamps)
{
    for (const GridCase& c : gridCases()) {
        SCOPED_TRACE(c.name);
        PacketIndex index;
        index.packets = packetsOf(c.packets);
        index.rate = index.streamRate = toDouble(c.timing.avgRate);   // as the stream says; the grid decides
        ASSERT_TRUE(index.orderPackets(c.timing));
        EXPECT_NEAR(index.rate, c.rate, 1e-9);
        EXPECT_EQ(index.variableRate, c.variable);
        EXPECT_FALSE(index.orderUnknown);
        EXPECT_EQ(index.decodeOf, c.decodeOf);
        for (int k = 0; k < static_cast<int>(index.decodeOf.size()); ++k) {
            if (index.decodeOf[k] >= 0) {
                EXPECT_EQ(index.packets[index.decodeOf[k]].frame, k);
            }
        }
    }
}

TEST(PacketIndex, OrderIsUnknownWithoutTimestampsForCodecsThatReorder)
{
    PacketIndex index;
    index.packets = packetsOf(std::vector<Pkt>(4, Pkt{kNoTime, kNoTime, false}));
    index.rate = 25;
    ASSERT_TRUE(index.orderPackets({{1, 25}, {25, 1}, {25, 1}, false}));
    EXPECT_TRUE(index.orderUnknown);
    EXPECT_FALSE(index.variableRate);

    // The order learnt by decoding replaces it, and the key packets are listed.
    index.packets[2].key = true;
    index.setOrder({0, 2, 1, 3});
    EXPECT_EQ(index.decodeOf, (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(index.packets[2].frame, 1);
    EXPECT_EQ(index.keys, (std::vector<int>{2}));
}

TEST(PacketIndex, NoShownPacketIsNoTable)
{
    PacketIndex index;
    index.packets = packetsOf(inOrder({0, 512}));
    for (Packet& p : index.packets)
        p.frame = -1;   // decoded, never shown
    EXPECT_FALSE(index.orderPackets({{1, 12800}, {25, 1}, {25, 1}, false}));
}

TEST(PacketIndex, PairsFieldsIntoFramesAndUnpairsThem)
{
    // Fields 1/50 s apart, each a packet; pairs of opposite parity make a frame.
    std::vector<int64_t> t;
    for (int i = 0; i < 12; ++i)
        t.push_back(1800 * i);
    PacketIndex index;
    index.packets = packetsOf(inOrder(t));
    index.packets[1].key = true;   // a second field said to be a key: not where a seek starts
    std::vector<uint8_t> structures;
    for (int i = 0; i < 12; ++i)
        structures.push_back(i % 2 ? kBottomField : kTopField);
    const StreamTiming timing{{1, 90000}, {50, 1}, {25, 1}, false};
    index.rate = index.streamRate = 50;
    index.pairFields(structures);
    EXPECT_EQ(index.secondFields, (std::vector<int>{1, 3, 5, 7, 9, 11}));
    ASSERT_TRUE(index.orderPackets(timing));
    EXPECT_DOUBLE_EQ(index.rate, 25.0);
    EXPECT_EQ(index.decodeOf, (std::vector<int>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(index.keys, (std::vector<int>{0}));

    index.unpairFields(timing);
    EXPECT_TRUE(index.secondFields.empty());
    EXPECT_DOUBLE_EQ(index.rate, 50.0);
    EXPECT_EQ(index.decodeOf, identity(12));
    EXPECT_EQ(index.keys, (std::vector<int>{0, 1}));
}

TEST(PacketIndex, FieldsOfTheSameParityOrFramePicturesAreNotPaired)
{
    PacketIndex index;
    index.packets = packetsOf(inOrder({0, 1, 2, 3, 4}));
    index.pairFields({kTopField, kTopField, kFramePicture, kBottomField, kUnknownStructure});
    EXPECT_TRUE(index.secondFields.empty());
}

TEST(PacketIndex, TheFilesIndexGivesLostFramesTheirSlots)
{
    // An AVI-like stream numbered by the demuxer as it reads: entry 3's chunk and the last
    // two could not be read, so the demuxer numbers 0 1 2 3 4 5 6 what are frames
    // 0 1 2 4 5 6 7; and one packet no entry lists.
    std::vector<IndexEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back({1000 + 100 * i - 8, i, 50});
    PacketIndex index;
    std::vector<int64_t> numbers{0, 1, 2, 3, 4, 5, 6, 7};
    index.packets = packetsOf(inOrder(numbers));
    for (int i = 3; i < 7; ++i)
        index.packets[i].pos += 100;   // read from entries 4 to 7
    index.packets[7].pos = 5000;       // not in the index
    index.renumberByIndex(entries);
    EXPECT_EQ(index.indexFirst, 0);
    EXPECT_EQ(index.indexLast, 9);
    EXPECT_TRUE(index.packets[7].foreign);
    EXPECT_EQ(index.packets[7].frame, -1);
    EXPECT_EQ(index.packets[3].pts, 4);

    index.rate = 25;
    ASSERT_TRUE(index.orderPackets({{1, 25}, {25, 1}, {25, 1}, false}));
    EXPECT_DOUBLE_EQ(index.rate, 25.0);
    EXPECT_EQ(index.decodeOf, (std::vector<int>{0, 1, 2, -1, 3, 4, 5, 6, -1, -1}));
}

TEST(PacketIndex, TheFilesIndexOfReorderedFramesGivesThoseLostAtTheEndTheirSlots)
{
    // An MP4 with B-pictures cut short: its index lists ten samples by their decode times,
    // one tick a frame, but only the first six could be read (I0 P3 B1 B2 P6 B4 in
    // presentation numbers); B5, P9, B7 and B8 were lost with the end of the file.
    const std::vector<int64_t> shown{0, 3, 1, 2, 6, 4, 5, 9, 7, 8};
    std::vector<IndexEntry> entries;
    std::vector<Pkt> read;
    for (int i = 0; i < 10; ++i) {
        entries.push_back({1000 + 100 * i - 8, i - 1, 50});
        if (i < 6)
            read.push_back({shown[i], i - 1, i == 0});
    }
    PacketIndex index;
    index.packets = packetsOf(read);
    index.renumberByIndex(entries);
    EXPECT_EQ(index.indexLast, 9);
    index.rate = 25;
    ASSERT_TRUE(index.orderPackets({{1, 25}, {25, 1}, {25, 1}, false}));
    EXPECT_EQ(index.decodeOf, (std::vector<int>{0, 2, 3, 1, 5, -1, 4, -1, -1, -1}));
}

TEST(PacketIndex, FramesTheHeaderClaimsPastTheLastOneReadAreHolesOrTold)
{
    // Ten frames read, one tick a frame; the header says where the stream ends.
    struct Case {
        const char* name;
        int64_t claimedEnd;
        int frames;          // the table's
        int framesClaimed;   // told beside it
    };
    const std::vector<Case> cases = {
        {"none", kNoTime, 10, 0},
        {"the end of the last frame read", 10, 10, 0},
        {"a frame late, as a duration may be rounded", 11, 10, 0},
        {"short of the frames read", 8, 10, 0},
        {"four frames lost at the end", 14, 14, 0},
        {"far past what a file cut short holds", 400, 10, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketIndex index;
        index.packets = packetsOf(inOrder({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        index.claimedEnd = c.claimedEnd;
        index.rate = 25;
        ASSERT_TRUE(index.orderPackets({{1, 25}, {25, 1}, {25, 1}, false}));
        std::vector<int> expected = identity(10);
        expected.resize(c.frames, -1);
        EXPECT_EQ(index.decodeOf, expected);
        EXPECT_EQ(index.framesClaimed, c.framesClaimed);
    }
}

TEST(PacketIndex, AnIndexThatDoesNotListTheFramesIsIgnored)
{
    struct Case {
        const char* name;
        std::vector<IndexEntry> entries;
    };
    const std::vector<Case> cases = {
        {"one entry", {{992, 0, 50}}},
        {"an entry without a time", {{992, 0, 50}, {1092, kNoTime, 50}}},
        {"times that do not rise with the positions", {{992, 5, 50}, {1092, 4, 50}}},
        {"sizes that match no packet", {{992, 0, 7}, {1092, 1, 7}, {1192, 2, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketIndex index;
        index.packets = packetsOf(inOrder({0, 1, 2}));
        const std::vector<Packet> before = index.packets;
        index.renumberByIndex(c.entries);
        EXPECT_EQ(index.indexFirst, kNoTime);
        EXPECT_EQ(index.indexLast, kNoTime);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(index.packets[i].pts, before[i].pts);
            EXPECT_FALSE(index.packets[i].foreign);
        }
    }
}

TEST(PacketIndex, KnowsAPacketAgainByPositionElseByTimes)
{
    PacketIndex index;
    index.packets = packetsOf(inOrder({0, 512, 1024, 1536}));
    index.packets[3].pos = index.packets[2].pos;   // positions that repeat say nothing
    index.packets[1].pos = -1;
    index.buildLookup();
    EXPECT_EQ(index.lookup(1000, 0, 0), 0);
    EXPECT_EQ(index.lookup(-1, 512, 512), 1);
    EXPECT_EQ(index.lookup(1200, 1024, 1024), 2);
    EXPECT_EQ(index.lookup(1200, 1536, 1536), 3);
    EXPECT_EQ(index.lookup(7777, 99, 99), -1);
}

TEST(PacketIndex, ContainerChecksMarkPacketsAndDamageReachesTheNextKey)
{
    // Keys at 0 and 5; packet 2 flagged by the demuxer, packet 7 inside a cluster whose
    // checksum fails.
    std::vector<int64_t> t;
    for (int i = 0; i < 10; ++i)
        t.push_back(512 * i);
    PacketIndex index;
    index.packets = packetsOf(inOrder(t));
    index.packets[5].key = true;
    index.packets[2].corrupt = true;
    ASSERT_TRUE(index.orderPackets({{1, 12800}, {25, 1}, {25, 1}, false}));
    const std::vector<int> failed = index.failedChecks([](int64_t pos) { return pos < 1650 || pos >= 1750; });
    EXPECT_EQ(failed, (std::vector<int>{2, 7}));

    const std::set<int> damaged(failed.begin(), failed.end());
    std::vector<bool> tainted;
    for (int p = 0; p < 10; ++p)
        tainted.push_back(index.tainted(p, damaged));
    EXPECT_EQ(tainted, (std::vector<bool>{false, false, true, true, true, false, false, true, true, true}));
}

// H.264 refreshed bit by bit, `count` pictures at 25 fps with no B-pictures: an IDR picture,
// then the recovery points `points`, each picture numbered by its place (wrapping at 16).
bool refreshedStream(int count, const std::vector<int>& points, PacketIndex* index)
{
    std::vector<int64_t> t;
    for (int i = 0; i < count; ++i)
        t.push_back(512 * i);
    index->packets = packetsOf(inOrder(t));
    if (!index->orderPackets({{1, 12800}, {25, 1}, {25, 1}, false}))
        return false;
    index->keys = {0};
    for (int k : points) {
        index->packets[k].key = true;
        index->packets[k].cleanStart = false;
        index->keys.push_back(k);
    }
    for (int i = 0; i < count; ++i)
        index->packets[i].frameNum = i % 16;
    index->frameNumWrap = 16;
    return true;
}

// The refresh length of each recovery point of `index` (frames), -1 for every other packet.
std::vector<int> refreshesOf(const PacketIndex& index, int frames)
{
    std::vector<int> recovery(index.packets.size(), -1);
    for (size_t k = 0; k < index.packets.size(); ++k)
        if (index.packets[k].key && !index.packets[k].cleanStart)
            recovery[k] = frames;
    return recovery;
}

TEST(PacketIndex, DamageBeforeARecoveryPointReachesThePicturesAfterItsRefresh)
{
    // H.264 with intra refresh: an IDR picture, then recovery points at 5 and 10 whose
    // refresh takes 3 frames (complete at 8 and 13), and one at 15 that the clip ends
    // before completing. Packet 2 is damaged: the refresh from 5 reads the pictures it left
    // wrong wherever the refresh has not reached yet, so every picture up to the next
    // recovery point is damaged; the refresh from 10 reads none of them.
    PacketIndex index;
    ASSERT_TRUE(refreshedStream(18, {5, 10, 15}, &index));
    index.markRefreshes(refreshesOf(index, 3));
    EXPECT_TRUE(index.packets[7].refreshing);
    EXPECT_FALSE(index.packets[8].refreshing);
    EXPECT_FALSE(index.packets[15].refreshing) << "a refresh the clip ends before is no refresh";

    const auto taintedBy = [&](std::set<int> damaged) {
        std::vector<int> told;
        for (int p = 0; p < 18; ++p)
            if (index.tainted(p, damaged))
                told.push_back(p);
        return told;
    };
    EXPECT_EQ(taintedBy({2}), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    // Damage in a refresh reaches the pictures after it that it made, and the next
    // recovery point's refresh reads those.
    EXPECT_EQ(taintedBy({6}), (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // A recovery point that never completes its refresh cleans nothing of what came before.
    EXPECT_EQ(taintedBy({12}), (std::vector<int>{12, 13, 14, 15, 16, 17}));
}

TEST(PacketIndex, ARecoveryPointWhoseHeaderCannotBeReadIsNumberedAfterTheReferenceBefore)
{
    // H.264 with intra refresh, no B-pictures: an IDR picture, then recovery points at 5 and
    // 10 whose refresh takes 3 frames. The slice header of recovery point 5 was damaged past
    // reading: it is still one, numbered 5 as the picture after reference 4, its refresh
    // completing at 8.
    PacketIndex index;
    ASSERT_TRUE(refreshedStream(14, {5, 10}, &index));
    index.packets[5].frameNum = -1;
    index.markRefreshes(refreshesOf(index, 3));
    EXPECT_TRUE(index.packets[5].recoveryPoint);
    EXPECT_TRUE(index.packets[7].refreshing);
    EXPECT_FALSE(index.packets[8].refreshing);
    EXPECT_EQ(index.keys, (std::vector<int>{0, 5, 10}));
}

TEST(PacketIndex, AnOpenGroupsLeadingPicturesDamageNoPictureShownFromItsKeyFrameOn)
{
    // x264's open groups: I0 P4 B2 b1 b3 | I8 B6 b5 b7 P12 B10 b9 b11 P13, in decode order,
    // the key frame at packet 5 no clean start; B-pictures in capitals are references. A
    // decoder started at I8 decodes every picture shown from it on, so none of them refers
    // to a leading picture (frames 5-7), whatever the leading picture's data say of its kind.
    const std::vector<int> shown{0, 4, 2, 1, 3, 8, 6, 5, 7, 12, 10, 9, 11, 13};
    const std::set<int> unreferenced{3, 4, 7, 8, 11, 12};
    std::vector<Pkt> list;
    for (int i = 0; i < static_cast<int>(shown.size()); ++i)
        list.push_back({512 * (shown[i] + 2), 512 * i, i == 0 || i == 5});
    PacketIndex index;
    index.packets = packetsOf(list);
    ASSERT_TRUE(index.orderPackets({{1, 12800}, {25, 1}, {25, 1}, false}));
    ASSERT_EQ(index.keys, (std::vector<int>{0, 5}));
    index.packets[5].cleanStart = false;
    for (int t : unreferenced)
        index.packets[t].reference = false;
    const auto taintedBy = [&](std::set<int> damaged) {
        std::vector<int> told;
        for (int p = 0; p < static_cast<int>(shown.size()); ++p)
            if (index.tainted(p, damaged))
                told.push_back(p);
        return told;
    };
    struct Case {
        const char* what;
        int damaged;
        bool unknownKind;   // its data too damaged to tell: taken for a reference
        std::vector<int> tainted;
    };
    const Case cases[] = {
        {"a leading B-picture nothing refers to", 7, false, {7}},
        {"a leading B-picture whose kind its data do not tell", 7, true, {7, 8}},
        {"the leading reference B-picture", 6, false, {6, 7, 8}},
        {"the group before's last reference", 1, false, {1, 2, 3, 4, 6, 7, 8}},
        {"the open group's key frame", 5, false, {5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"a reference after the key frame", 9, false, {9, 10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool was = index.packets[c.damaged].reference;
        if (c.unknownKind)
            index.packets[c.damaged].reference = true;
        EXPECT_EQ(taintedBy({c.damaged}), c.tainted);
        index.packets[c.damaged].reference = was;
    }
}

TEST(PacketIndex, DamagedPiecesFlagThePacketsWhoseDataTheyHold)
{
    // Packets (decode order, as a parser cut them) begin at these positions; the parser
    // flagged packet 1, the one it gave out while taking in the damaged piece.
    const std::vector<int64_t> starts{0, 1000, 2000, 3000, 4000};
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        bool moved;
        std::vector<int> flagged;
    };
    const Case cases[] = {
        {"one piece a picture, the third damaged", {{0}, {1000}, {2000, true}, {3000}, {4000}}, true, {2}},
        {"a damaged piece holding two pictures' beginnings", {{0}, {1000, true}, {3000}, {4000}}, true, {1, 2}},
        {"a damaged piece holding the rest of the picture begun before it",
         {{0}, {1000}, {2000}, {2500, true}, {3000}, {4000}},
         true,
         {2}},
        {"a piece begun inside a picture, and a picture's beginning", {{0}, {1000}, {2500, true}, {4000}}, true, {2, 3}},
        {"the last piece, cut short", {{0}, {1000}, {2000}, {3000}, {4000, true}}, true, {4}},
        {"no piece damaged", {{0}, {1000}, {2000}, {3000}, {4000}}, false, {1}},
        {"positions out of order", {{0}, {2000, true}, {1000}, {3000}, {4000}}, false, {1}},
        {"a position unknown", {{0}, {-1}, {2000, true}, {3000}, {4000}}, false, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacketIndex index;
        for (int64_t pos : starts) {
            Packet p;
            p.pos = pos;
            index.packets.push_back(p);
        }
        index.packets[1].corrupt = true;
        EXPECT_EQ(index.flagDamagedPieces(c.pieces), c.moved);
        std::vector<int> flagged;
        for (int i = 0; i < static_cast<int>(index.packets.size()); ++i)
            if (index.packets[i].corrupt)
                flagged.push_back(i);
        EXPECT_EQ(flagged, c.flagged);
    }
}

TEST(PacketIndex, FrameNumbersThatSkipTellWhereReferencesWereLost)
{
    // H.264 in decode order: an IDR picture, then P-pictures each followed by a reference
    // B-picture and one nothing refers to (each picture takes the number after the last
    // reference's). The P-picture numbered 3, decoded at 4, is lost.
    struct Coded {
        int frameNum;
        bool reference;
    };
    const std::vector<Coded> coded{{0, true}, {1, true}, {2, true}, {3, false}, {4, true}, {5, false},
                                   {5, true}, {6, true}, {7, false}};
    PacketIndex index;
    std::vector<int64_t> t;
    for (size_t i = 0; i < coded.size(); ++i)
        t.push_back(512 * static_cast<int64_t>(i));
    index.packets = packetsOf(inOrder(t));
    ASSERT_TRUE(index.orderPackets({{1, 12800}, {25, 1}, {25, 1}, false}));
    for (size_t i = 0; i < coded.size(); ++i) {
        index.packets[i].frameNum = coded[i].frameNum;
        index.packets[i].reference = coded[i].reference;
    }
    index.frameNumWrap = 16;
    EXPECT_EQ(index.referencesLostBefore(0, 8), 4);
    EXPECT_EQ(index.referencesLostBefore(1, 3), -1);
    EXPECT_EQ(index.referencesLostBefore(4, 8), -1) << "a skip before the range is not in it";
    // Numbers wrap, and a stream whose numbers are not known tells nothing.
    for (size_t i = 0; i < coded.size(); ++i)
        index.packets[i].frameNum = (coded[i].frameNum + 14) % 16;
    index.packets[0].cleanStart = false;
    EXPECT_EQ(index.referencesLostBefore(0, 8), 4);
    index.frameNumWrap = 0;
    EXPECT_EQ(index.referencesLostBefore(0, 8), -1);
}

TEST(PacketIndex, ALossTheTimestampsShowIsOfAReferenceWhereFrameNumbersSkip)
{
    // H.264 in decode order from an IDR picture, "P3" a reference numbered 3, "b3" a
    // picture nothing refers to; the lost picture is left out of the list, and the step in
    // the timestamps is noted at `gap`, up to `lateBy` packets after the loss.
    struct Case {
        const char* what;
        std::vector<std::string> coded;
        int gap;
        int lateBy;
        int wrap;
        std::set<int> lost;
    };
    const std::vector<Case> cases{
        {"a P-picture lost between B-pictures", {"P0", "P1", "b2", "b2", "b3", "b3", "P3", "b4"}, 4, 0, 16, {4}},
        {"a B-picture lost", {"P0", "P1", "b2", "P2", "b3", "b3", "P3"}, 3, 0, 16, {}},
        {"a camera's dropped frame: the numbers run on", {"P0", "P1", "b2", "b2", "P2", "b3"}, 4, 0, 16, {}},
        {"made-up times that step late", {"P0", "P1", "b2", "b2", "b3", "b3", "P3", "b4"}, 7, 4, 16, {4}},
        {"a skip further before the step than the times are late", {"P0", "P1", "b2", "b2", "b3", "b3", "P3", "b4"},
         7, 0, 16, {}},
        {"numbers that wrap", {"P14", "P15", "b0", "b0", "b1", "b1", "P1", "b2"}, 4, 0, 16, {4}},
        {"numbers not known", {"P0", "P1", "b2", "b2", "b3", "b3", "P3", "b4"}, 4, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacketIndex index;
        for (const std::string& picture : c.coded) {
            Packet p;
            p.reference = picture[0] == 'P';
            p.frameNum = std::stoi(picture.substr(1));
            index.packets.push_back(p);
        }
        index.packets[0].key = true;
        index.keys = {0};
        index.lostBefore = {c.gap};
        index.lossesLateBy = c.lateBy;
        index.frameNumWrap = c.wrap;
        EXPECT_EQ(index.referencesLostByFrameNumbers(), c.lost);
    }
}

// An MPEG-1/2 stream in decode order, one picture a packet: "I2" an I-picture numbered 2,
// "|" before it a group header leading it, "^" before it a step in the timestamps right
// before it, "?" a packet whose picture header cannot be read.
struct Numbered {
    std::vector<PictureNumber> pictures;
    std::set<int> gaps;
};

Numbered numbered(const std::string& stream)
{
    Numbered n;
    std::istringstream in(stream);
    std::string word;
    while (in >> word) {
        PictureNumber p;
        size_t at = 0;
        for (; at < word.size() && (word[at] == '|' || word[at] == '^'); ++at) {
            if (word[at] == '|')
                p.groupStart = true;
            else
                n.gaps.insert(static_cast<int>(n.pictures.size()));
        }
        if (word[at] != '?') {
            p.intra = word[at] == 'I';
            p.reference = word[at] != 'B';
            p.number = std::stoi(word.substr(at + 1));
        }
        n.pictures.push_back(p);
    }
    return n;
}

// A camera's dropped frame leaves the numbers whole: the encoder never saw it. A lost
// picture leaves its number out, and the pictures after a lost reference are predicted
// from it up to the next key frame; a lost B-picture harms no other.
TEST(PictureNumbers, TellALostReferenceFromACamerasDroppedFrame)
{
    struct Case {
        const char* what;
        const char* stream;
        std::set<int> lost;   // packets decoded right after a lost reference
        int perGroup = 0;     // the pictures every group holds; 0: not known
    };
    // Groups of nine pictures, numbered 0 to 8.
    constexpr const char* kGroup = "|I2 B0 B1 P5 B3 B4 P8 B6 B7 ";
    const std::vector<Case> cases{
        {"a camera's dropped frames", "|I2 B0 B1 P5 B3 B4 ^P8 B6 B7 P11 B9 B10 |I2 B0 B1 P5", {}},
        {"a B-picture lost", "|I2 B0 B1 P5 ^B4 P8 B6 B7 P11 B9 B10 |I2 B0 B1", {}},
        {"a leading B-picture lost", "|I2 ^B1 P5 B3 B4 P8 B6 B7 |I2 B0 B1", {}},
        // P8 lost: B6, shown before it, comes after P5 with no reference shown after it.
        {"a P-picture lost", "|I2 B0 B1 P5 B3 B4 ^B6 B7 P11 B9 B10 |I2 B0 B1", {6}},
        // P8 lost with the B-pictures decoded after it: its number and theirs are left out.
        {"a P-picture lost with its B-pictures", "|I2 B0 B1 P5 B3 B4 ^P11 B9 B10 P14 B12 B13 |I2 B0 B1", {6}},
        {"a group's I-picture lost with its group header", "|I2 B0 B1 P5 B3 B4 P8 B6 B7 ^B0 B1 P5 B3 B4 |I2 B0 B1",
         {9}},
        {"a B-picture, then a P-picture lost", "|I2 B0 B1 P5 ^B4 P8 B6 B7 ^B9 B10 P14 B12 B13 |I2", {8}},
        {"a P-picture of the second group lost", "|I2 B0 B1 P5 B3 B4 |I2 B0 B1 P5 B3 B4 ^P11 B9 B10 |I2", {12}},
        {"field pictures, a P-frame lost", "|I2 I2 B0 B0 B1 B1 P5 P5 B3 B3 B4 B4 ^B6 B6 B7 B7 P11 P11 |I2 I2", {12}},
        // Not told, left as the timestamps tell it: the last reference of a group lost
        // with the B-pictures after it leaves no number out before the group's last one;
        // a number read wrong with no step in the timestamps; a picture header that cannot
        // be read; a stream without group headers.
        {"a group's last pictures lost", "|I2 B0 B1 P5 B3 B4 ^|I2 B0 B1 P5", {}},
        {"a number read wrong", "|I2 B0 B1 P5 B3 B4 P9 B6 B7 |I2 ^B0 B1", {}},
        {"a picture header unread", "|I2 B0 B1 P5 ? B4 ^B6 B7 P11 B9 B10 |I2", {}},
        {"no group headers", "I2 B0 B1 P5 B3 B4 ^B6 B7 P11 B9 B10", {}},
    };
    // Where the groups keep one count, the numbers past the largest of a group between the
    // first and the last are those of its last pictures, lost with the reference shown last
    // (P8, which the next group's leading B-pictures are predicted from). A camera's
    // dropped frame leaves them whole.
    const std::string g = kGroup;
    const std::string lastLost = g + "|I2 B0 B1 P5 B3 B4 ^" + g + g;
    const std::string lastDropped = g + "|I2 B0 B1 P5 B3 B4 ^P8 B6 B7 " + g + g;
    const std::string lastLostInFirstGroup = "|I2 B0 B1 P5 B3 B4 ^" + g + g;
    const std::vector<Case> counted{
        {"a group's last pictures lost, the count known", lastLost.c_str(), {15}, 9},
        {"a group's last pictures lost, the count not known", lastLost.c_str(), {}, 0},
        {"a camera's dropped frames before a group's last pictures", lastDropped.c_str(), {}, 9},
        {"the first group's last pictures lost: it may hold another count", lastLostInFirstGroup.c_str(), {}, 9},
    };
    for (const std::vector<Case>* table : {&cases, &counted})
        for (const Case& c : *table) {
            SCOPED_TRACE(c.what);
            const Numbered n = numbered(c.stream);
            EXPECT_EQ(referencesLostByNumbers(n.pictures, n.gaps, c.perGroup), c.lost);
        }
}

// A picture whose container gave it no time (a program stream times only some of its
// pictures) placed by its number among the pictures of its group that have times: "@t"
// after a picture its time, in frames.
TEST(PictureNumbers, PlaceAnUntimedPictureOnlyWhereTheTimesAroundItSettleIt)
{
    struct Case {
        const char* what;
        const char* stream;
        int asked;   // the packet without a time
        std::optional<int64_t> time;
    };
    const std::vector<Case> cases{
        {"nothing dropped around it", "|I2 B0@10 B1@11 P5 B3@13", 0, 12},
        {"a P-picture between timed B-pictures", "|I2@12 B0@10 B1@11 P5 B3@13 B4@14 P8 B6@16", 3, 15},
        {"frames dropped right before it, the picture before it timed", "|I2 B0@59 B1@63 P5 B3@65", 0, 64},
        {"frames dropped right after it, the picture after it timed", "|I2 B0@59 B1@60 P5 B3@62 B4@65", 0, 61},
        {"a frame's two field pictures", "|I2 I2 B0@10 B0@10 B1@11 B1@11 P5 P5 B3@13 B3@13", 0, 12},
        // The key picture of a camera's drop of 61 to 63 with the B-picture before it
        // untimed: it may show any of 61 to 64.
        {"frames dropped next to it", "|I2 B0@59 B1 P5 B3@65", 0, std::nullopt},
        {"frames dropped on either side", "|I2 B0@59 B1@60 P5 B3@65", 0, std::nullopt},
        // Nothing after it: where its group ends the stream, it follows the one before.
        {"the stream's last picture", "|I2 B0@10 B1@11 P5 B3@13 B4@14 |I1 B0@98", 6, 99},
        {"an untimed picture shown after it", "|I1 B0@98 P4 B2 B3", 0, std::nullopt},
        {"a group's last picture, the next group's first timed", "|I2 B0@10 B1@11 P5 B3 B4@14 |I2 B0@16", 3, 15},
        {"a group's last picture, a frame dropped before the next group", "|I2 B0@10 B1@11 P5 B3 B4@14 |I2 B0@17", 3,
         std::nullopt},
        {"a group's last picture, the next group's first untimed", "|I2 B0@10 B1@11 P5 B3 B4@14 |I2 B0 B1@17", 3,
         std::nullopt},
        {"not its group's last picture", "|I2 B0@10 B1@11 P5 B3 B4 |I2 B0@16", 0, std::nullopt},
        {"no picture before it timed", "|I2 B0 B1 P5 B3@13", 0, std::nullopt},
        {"before the first group header", "I2 B0@10 B1@11 P5 B3@13", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.stream);
        std::string numbers, word;
        std::vector<std::optional<int64_t>> times;
        while (in >> word) {
            const size_t at = word.find('@');
            times.push_back(at == std::string::npos ? std::nullopt : std::optional<int64_t>(std::stoll(word.substr(at + 1))));
            numbers += word.substr(0, at) + ' ';
        }
        const Numbered n = numbered(numbers);
        ASSERT_EQ(n.pictures.size(), times.size());
        EXPECT_EQ(timeByNumber(n.pictures, times, c.asked, 1), c.time);
        // On a clock of 3600 ticks a frame, the same.
        for (auto& t : times)
            if (t)
                *t *= 3600;
        const std::optional<int64_t> ticks = c.time ? std::optional<int64_t>(*c.time * 3600) : std::nullopt;
        EXPECT_EQ(timeByNumber(n.pictures, times, c.asked, 3600), ticks);
    }
}

// Every picture's time by its place in display order, from the times a program stream
// gives some of its pictures: "@t" after a picture its presentation time, "~d" its decode
// time, in frames; the times expected for each packet, "-" for none. Nothing is placed
// where a frame may have been dropped on either side of it, nor by a time that pictures
// lost between two references make another picture's.
TEST(PictureNumbers, PlaceEveryUntimedPictureOnlyWhereTheTimesAroundItSettleIt)
{
    struct Case {
        const char* what;
        const char* stream;
        const char* times;
    };
    const std::vector<Case> cases{
        {"nothing dropped", "|I2 B0@10 B1@11 P5 B3@13 B4 |I2 B0@16", "12 10 11 15 13 14 18 16"},
        // Source frame 40 dropped: the pictures between the timed B-pictures of 37 and 45
        // may each lie before or after it. The reference of 46 is decoded as the key
        // picture of 49 is shown, which the decode time of the P-picture of 52 gives.
        {"a camera's drop among untimed pictures",
         "|I2 B0@34 B1 P5 B3@37 B4 P8 B6 B7 P11 B9 B10@45 |I2 B0 B1 P5@52~49 B3 B4",
         "36 34 35 - 37 - - - - 46 - 45 49 47 48 52 50 51"},
        {"frames dropped on either side of an untimed picture", "|I2 B0@59 B1@60 P5 B3@65", "- 59 60 67 65"},
        {"frames dropped right before it", "|I2 B0@59 B1@63 P5 B3@65", "64 59 63 67 65"},
        // P8 lost with the B-pictures decoded after it: P11's decode time is P8's, not P5's.
        {"a reference lost between two", "|I2@12 B0@10 B1@11 P5 B3@13 B4@14 P11@21~18 B9 B10",
         "12 10 11 15 13 14 21 19 20"},
        {"a reference lost between two and a frame dropped", "|I2@12 B0@10 B1@11 P5 B3@13 B4@14 P11@22~18 B9 B10",
         "12 10 11 - 13 14 22 - -"},
        {"no B-pictures, each decoded as the one before is shown", "|I0@0~-1 P1 P2 P3@4~3 P4", "0 - 3 4 5"},
        {"a frame's two field pictures", "|I2 I2 B0@10 B0@10 B1@11 B1@11 P5 P5 B3@13 B3@13",
         "12 12 10 10 11 11 15 15 13 13"},
        // A number twice: a group begins there, whose places do not compare with those
        // before (a group header lost with the key picture after it, or damaged data).
        {"a group's header lost with its key picture", "|I2@12 B0@10 B1@11 P5@15 B3@13 B4@14 B0 B1@17 P5 B3 B4@20",
         "12 10 11 15 13 14 - 17 21 19 20"},
        {"a number damaged", "|I2@12 B0@10 B1@11 P5 B3@13 B4 B3 |I2 B0@16 B1", "12 10 11 - 13 - - 18 16 17"},
        // Its last pictures lost, a group seems shorter: the pictures after it seem nearer
        // than their times, and nothing is settled between.
        {"a group's last pictures lost", "|I2@12 B0@10 B1@11 P5 B3@13 B4@14 |I2 B0@19 B1", "12 10 11 - 13 14 21 19 20"},
        {"before the first group header", "I2 B0@10 B1@11 |I2 B0@13", "- 10 11 15 13"},
        {"the stream's end far from the last time", "|I2@12 B0@10 B1@11 |I2 B0 B1 |I2 B0 B1", "12 10 11 - - - - - -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.stream);
        std::string numbers, word;
        std::vector<std::optional<int64_t>> shown, decoded;
        while (in >> word) {
            const size_t at = word.find('@');
            const size_t tilde = word.find('~');
            shown.push_back(at == std::string::npos ? std::nullopt
                                                    : std::optional<int64_t>(std::stoll(word.substr(at + 1))));
            decoded.push_back(tilde == std::string::npos ? std::nullopt
                                                         : std::optional<int64_t>(std::stoll(word.substr(tilde + 1))));
            numbers += word.substr(0, std::min(at, tilde)) + ' ';
        }
        const Numbered n = numbered(numbers);
        ASSERT_EQ(n.pictures.size(), shown.size());
        std::vector<std::optional<int64_t>> expected;
        std::istringstream want(c.times);
        while (want >> word)
            expected.push_back(word == "-" ? std::nullopt : std::optional<int64_t>(std::stoll(word)));
        ASSERT_EQ(expected.size(), shown.size());
        EXPECT_EQ(timesByNumbers(n.pictures, shown, decoded, 1), expected);
        // On a clock of 3600 ticks a frame, the same.
        for (auto* list : {&shown, &decoded, &expected})
            for (auto& t : *list)
                if (t)
                    *t *= 3600;
        EXPECT_EQ(timesByNumbers(n.pictures, shown, decoded, 3600), expected);
    }
}

// The numbers as the picture headers carry them: a group header before the picture, two
// field pictures of one frame in a packet, and packets that give no number.
TEST(PictureNumbers, AreReadFromThePictureHeaders)
{
    // Start code, then temporal_reference (10 bits) and picture_coding_type (3 bits).
    const auto picture = [](int number, int type) {
        return std::vector<uint8_t>{0, 0, 1, 0, uint8_t(number >> 2), uint8_t((number & 3) << 6 | type << 3), 0xFF, 0xF8};
    };
    const std::vector<uint8_t> group{0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40};
    // A picture coding extension: its picture_structure in the low bits of its third byte.
    const auto extension = [](int structure) {
        return std::vector<uint8_t>{0, 0, 1, 0xB5, 0x8F, 0xFF, uint8_t(0xF0 | structure), 0x80};
    };
    const std::vector<uint8_t> slice{0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78};
    const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int number;
        bool reference, intra, groupStart;
    };
    const std::vector<Case> cases{
        {"an I-picture led by a group header", join({group, picture(2, 1), extension(3), slice}), 2, true, true, true},
        {"a B-picture (MPEG-1: no extension)", join({picture(700, 3), slice}), 700, false, false, false},
        {"a frame picture's slices hold no other picture", join({picture(5, 2), extension(3), slice, picture(9, 2)}), 5,
         true, false, false},
        {"two fields of an I/P frame", join({picture(4, 1), extension(1), slice, picture(4, 2), extension(2), slice}), 4,
         true, true, false},
        {"fields of two numbers", join({picture(4, 2), extension(1), slice, picture(5, 2), extension(2), slice}), -1,
         true, false, false},
        {"a D-picture", join({picture(1, 4), slice}), -1, true, false, false},
        {"no picture header", join({group, slice}), -1, true, false, false},
        {"a header cut short", std::vector<uint8_t>{0, 0, 1, 0, 0x01}, -1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureNumber p = mpegPictureNumber(c.data.data(), static_cast<int>(c.data.size()));
        EXPECT_EQ(p.number, c.number);
        if (c.number >= 0) {
            EXPECT_EQ(p.reference, c.reference);
            EXPECT_EQ(p.intra, c.intra);
            EXPECT_EQ(p.groupStart, c.groupStart);
        }
    }
}

// MPEG-4 part 2 pictures in decode order: "I", "B", "P1" a P-picture rounded 1, "?" one not
// read, "^" before it a step in the timestamps right before it.
struct Rounded {
    std::vector<Rounding> pictures;
    std::set<int> gaps;
};

Rounded rounded(const std::string& stream)
{
    Rounded r;
    std::istringstream in(stream);
    std::string word;
    while (in >> word) {
        if (word[0] == '^') {
            r.gaps.insert(static_cast<int>(r.pictures.size()));
            word.erase(0, 1);
        }
        Rounding p;
        if (word != "?") {
            p.kind = word[0];
            if (p.kind == 'P')
                p.rounding = word[1] - '0';
        }
        r.pictures.push_back(p);
    }
    return r;
}

// An encoder that turns the rounding of each P-picture (FFmpeg's does) leaves two in a row
// rounded alike only where an odd number of P-pictures between them was lost; a camera's
// dropped frame leaves the turns whole. Losses the turns do not show are not told.
TEST(PictureRounding, TellsALostPPictureFromACamerasDroppedFrame)
{
    const std::string turning = "I P1 P0 P1 P0 P1 P0 P1 P0 P1 P0";   // index 0 to 10
    const std::string withB = "I P1 B B P0 B B P1 B B P0 B B P1 B B P0 B B P1 B B P0 B B P1 B B P0";   // 0 to 28
    struct Case {
        const char* what;
        std::string stream;
        std::set<int> lost;
    };
    const std::vector<Case> cases{
        {"a camera's dropped frames", turning + " ^P1 P0 P1", {}},
        {"one P-picture lost", turning + " ^P0 P1 P0", {11}},
        {"a P-picture lost among B-pictures", withB + " ^B B P0 B B", {29}},
        {"the first P-picture after an I-picture lost", turning + " I ^P0 P1", {12}},
        {"two P-pictures lost: not told", turning + " ^P1 P0", {}},
        {"a picture not read between: not told", turning + " ? ^P0 P1", {}},
        {"a stream that does not turn", "I P0 P0 P0 P0 P0 P0 P0 P0 P0 P0 ^P0 P0", {}},
        {"too few turns to go by", "I P1 P0 P1 ^P1 P0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rounded r = rounded(c.stream);
        EXPECT_EQ(referencesLostByRounding(r.pictures, r.gaps), c.lost);
    }
}

// The rounding as the picture headers carry it, read by the length of the times the layer
// header gives (25 a second: five bits).
TEST(PictureRounding, IsReadFromThePictureHeaders)
{
    using Writer = BitWriter;
    const auto layer = [](Writer& w) { writeVopLayer(w, 25); };
    // vop_coding_type, a second passed, the increment between markers, coded, rounding.
    const auto vop = [](Writer& w, int type, bool coded, int rounding) {
        w.code(0xB6).put(type, 2).put(0b10, 2).put(1, 1).put(7, 5).put(1, 1).put(coded, 1).put(rounding, 1).put(0x7F, 8);
    };
    RoundingReader reader(nullptr, 0);
    Writer unread;
    vop(unread, 1, true, 1);
    EXPECT_EQ(reader.read(unread.bytes.data(), int(unread.bytes.size())).kind, 0) << "no layer header read yet";
    Writer first;
    layer(first);
    vop(first, 0, true, 0);
    EXPECT_EQ(reader.read(first.bytes.data(), int(first.bytes.size())).kind, 'I');
    struct Case {
        const char* what;
        int type;
        bool coded;
        int rounding;
        char kind;
        int expected;
    };
    for (const Case& c : {Case{"P rounded 1", 1, true, 1, 'P', 1}, Case{"P rounded 0", 1, true, 0, 'P', 0},
                          Case{"B", 2, true, 1, 'B', -1}, Case{"not coded", 1, false, 1, 0, -1},
                          Case{"a sprite picture", 3, true, 1, 0, -1}}) {
        SCOPED_TRACE(c.what);
        Writer w;
        vop(w, c.type, c.coded, c.rounding);
        const Rounding r = reader.read(w.bytes.data(), int(w.bytes.size()));
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == 'P') {
            EXPECT_EQ(r.rounding, c.expected);
        }
    }
    Writer two;
    vop(two, 1, true, 1);
    vop(two, 2, true, 0);
    EXPECT_EQ(reader.read(two.bytes.data(), int(two.bytes.size())).kind, 0) << "two pictures in a packet";
}

} // namespace
