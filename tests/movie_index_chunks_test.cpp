// MPEG-4 part 2 pictures of an AVI placed by their chunks and their own times, on made-up
// streams as FFmpeg's encoder and AVI muxer write them with two B-pictures between
// references: a B-picture's chunk is one after its place, a reference's one after the
// place of the reference before it, and the muxer leaves an empty chunk at each number no
// packet takes (a camera's dropped frame); a packet lost from the file leaves one too.
#include "mpeg4_header_writer.h"
#include "platform/movie_index_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

using namespace movieindex;

namespace {

// The pictures FFmpeg makes of the source frames `shown` (in order), a reference and then
// the two B-pictures before it, in decode order, their times counted in frames (25 to a
// second, one tick a frame), and the frame each shows; those of the chunks in `lost` are
// taken out of the file.
struct Stream {
    std::vector<ChunkPicture> pictures;
    std::vector<int> places;
};

Stream encoded(const std::vector<int>& shown, const std::set<int64_t>& lost = {})
{
    Stream s;
    const auto add = [&](int64_t chunk, char kind, int time) {
        if (lost.count(chunk))
            return;
        s.pictures.push_back({chunk, kind, time % 25});
        s.places.push_back(time);
    };
    add(0, 'R', shown[0]);
    size_t reference = 0;   // the last reference's place in `shown`
    while (reference + 1 < shown.size()) {
        const size_t next = std::min(reference + 3, shown.size() - 1);
        add(shown[reference] + 1, 'R', shown[next]);
        for (size_t b = reference + 1; b < next; ++b)
            add(shown[b] + 1, 'B', shown[b]);
        reference = next;
    }
    return s;
}

std::vector<int> framesBut(int count, const std::set<int>& dropped)
{
    std::vector<int> v;
    for (int k = 0; k < count; ++k)
        if (!dropped.count(k))
            v.push_back(k);
    return v;
}

// Each picture's place by the time it carries, -1 where it is unsettled.
std::vector<int> settledPlaces(const std::vector<ChunkPicture>& pictures, const ChunkPlaces& placed)
{
    std::vector<int> v;
    for (size_t i = 0; i < pictures.size(); ++i)
        v.push_back(placed.unsettled[i] ? -1 : placed.place[i]);
    return v;
}

TEST(ChunkPictures, AreShownAtTheirOwnTimesPastEmptyAndLostChunks)
{
    struct Case {
        const char* what;
        std::set<int> dropped;    // by the camera, before encoding
        std::set<int64_t> lost;   // chunks lost from the file
    };
    for (const Case& c : {Case{"nothing dropped", {}, {}},
                          // The P-picture of frame 64 was shown at frame 61, in the place
                          // of the first dropped one.
                          Case{"a camera's dropped frames after B-pictures", {40, 61, 62, 63}, {}},
                          Case{"a dropped frame before B-pictures", {45}, {}},
                          Case{"a P-picture lost from the file", {}, {40}},
                          Case{"a P-picture lost with the B-pictures after it", {}, {61, 62, 63}},
                          Case{"a loss after a camera's drop", {30, 31}, {50}}}) {
        SCOPED_TRACE(c.what);
        const Stream s = encoded(framesBut(100, c.dropped), c.lost);
        ChunkPlaces placed;
        ASSERT_TRUE(placeChunkPictures(s.pictures, 25, 1, &placed));
        EXPECT_EQ(placed.count, 100);
        EXPECT_EQ(settledPlaces(s.pictures, placed), s.places);
    }
}

// Where the times cannot settle a reference that the chunks allow at several places, it is
// unsettled; where its chunk allows one place, that is its place.
TEST(ChunkPictures, WithoutTimesOnlyTheChunksPlace)
{
    // The P-pictures of frames 43 and 64, each decoded before an empty chunk (40, 59).
    const Stream s = encoded(framesBut(100, {40, 61, 62, 63}));
    std::vector<ChunkPicture> untimed = s.pictures;
    for (ChunkPicture& p : untimed)
        p.increment = -1;
    struct Clock {
        const char* what;
        const std::vector<ChunkPicture>& pictures;
        int resolution;
        int64_t ticks;
    };
    for (const Clock& clock : {Clock{"no times read", untimed, 25, 1},
                               Clock{"a clock not of the chunks", s.pictures, 0, 0},
                               Clock{"a tick a second", s.pictures, 25, 25}}) {
        SCOPED_TRACE(clock.what);
        ChunkPlaces placed;
        ASSERT_TRUE(placeChunkPictures(clock.pictures, clock.resolution, clock.ticks, &placed));
        std::set<int64_t> unsettled;
        for (size_t i = 0; i < s.pictures.size(); ++i) {
            if (placed.unsettled[i])
                unsettled.insert(s.pictures[i].chunk);
            else
                EXPECT_EQ(placed.place[i], s.places[i]) << "chunk " << s.pictures[i].chunk;
        }
        EXPECT_EQ(unsettled, (std::set<int64_t>{40, 59}));
    }
}

// A picture whose time names no place its chunk allows is unsettled, shown at the place
// the kinds around it make likeliest; so are two that name one place.
TEST(ChunkPictures, TimesThatDisagreeWithTheChunksUnsettleThePicture)
{
    std::vector<ChunkPicture> pictures = encoded(framesBut(100, {})).pictures;
    ChunkPlaces placed;
    const auto at = [&](int64_t chunk) {
        for (size_t i = 0; i < pictures.size(); ++i)
            if (pictures[i].chunk == chunk)
                return i;
        ADD_FAILURE() << "no chunk " << chunk;
        return size_t(0);
    };
    const auto unsettled = [&] {
        std::set<int64_t> chunks;
        for (size_t i = 0; i < pictures.size(); ++i)
            if (placed.unsettled[i])
                chunks.insert(pictures[i].chunk);
        return chunks;
    };
    pictures[at(41)].increment = 3;   // a B-picture of frame 40
    pictures[at(43)].increment = 9;   // the P-picture of frame 45
    ASSERT_TRUE(placeChunkPictures(pictures, 25, 1, &placed));
    EXPECT_EQ(unsettled(), (std::set<int64_t>{41, 43}));
    EXPECT_EQ(placed.place[at(41)], 40);
    EXPECT_EQ(placed.place[at(43)], 45);

    // A B-picture of frame 46 whose kind was damaged, its time read as 48: the place of
    // the P-picture before it, which its time names too.
    pictures = encoded(framesBut(100, {})).pictures;
    pictures[at(47)].kind = '?';
    pictures[at(47)].increment = 48 % 25;
    ASSERT_TRUE(placeChunkPictures(pictures, 25, 1, &placed));
    EXPECT_EQ(unsettled(), (std::set<int64_t>{46, 47}));
    EXPECT_EQ(placed.place[at(46)], 48);
    EXPECT_EQ(placed.place[at(47)], 46);
}

TEST(ChunkPictures, ChunksThatDoNotRiseAreNotPlaced)
{
    ChunkPlaces placed;
    EXPECT_FALSE(placeChunkPictures({}, 25, 1, &placed));
    EXPECT_FALSE(placeChunkPictures({{0, 'R', 0}, {2, 'R', 3}, {2, 'B', 1}}, 25, 1, &placed));
    EXPECT_FALSE(placeChunkPictures({{0, 'R', 0}, {1, 'B', 1}, {100000, 'R', 3}}, 25, 1, &placed));
}

// The times as the headers carry them: the layer header's resolution (25 a second: five
// bits) and each picture's increment between markers.
TEST(VopTimes, AreReadFromThePictureHeaders)
{
    using Writer = BitWriter;
    const auto layer = writeVopLayer;
    // vop_coding_type, seconds passed, the increment between markers, coded.
    const auto vop = [](Writer& w, int type, int seconds, int increment, int bits, int marker = 1) {
        w.code(0xB6).put(type, 2).put((1u << (seconds + 1)) - 2, seconds + 1);
        w.put(marker, 1).put(increment, bits).put(marker, 1).put(1, 1).put(0x7F, 8);
    };
    VopTimeReader reader(nullptr, 0);
    Writer unread;
    vop(unread, 1, 0, 3, 5);
    EXPECT_EQ(reader.read(unread.bytes.data(), int(unread.bytes.size())).increment, -1) << "no layer header read yet";
    EXPECT_EQ(reader.resolution(), 0);
    Writer first;
    layer(first, 25);
    vop(first, 0, 0, 0, 5);
    EXPECT_EQ(reader.read(first.bytes.data(), int(first.bytes.size())).kind, 'I');
    EXPECT_EQ(reader.resolution(), 25);
    struct Case {
        const char* what;
        int type, seconds, increment, marker;
        char kind;
        int expected;
    };
    for (const Case& c : {Case{"P", 1, 0, 14, 1, 'P', 14}, Case{"B a second on", 2, 1, 24, 1, 'B', 24},
                          Case{"a sprite picture", 3, 2, 7, 1, 'S', 7}, Case{"markers lost", 1, 0, 14, 0, 0, -1},
                          Case{"an increment past its second", 1, 0, 30, 1, 0, -1}}) {
        SCOPED_TRACE(c.what);
        Writer w;
        vop(w, c.type, c.seconds, c.increment, 5, c.marker);
        const VopTime t = reader.read(w.bytes.data(), int(w.bytes.size()));
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.increment, c.expected);
    }
    Writer two;
    vop(two, 1, 0, 3, 5);
    vop(two, 2, 0, 1, 5);
    EXPECT_EQ(reader.read(two.bytes.data(), int(two.bytes.size())).increment, -1) << "two pictures in a packet";
    // A layer header in a packet: 30000 ticks a second, fifteen bits.
    Writer ntsc;
    layer(ntsc, 30000);
    vop(ntsc, 0, 0, 29029, 15);
    EXPECT_EQ(reader.read(ntsc.bytes.data(), int(ntsc.bytes.size())).increment, 29029);
    EXPECT_EQ(reader.resolution(), 30000);
}

} // namespace
