// H.264 pictures whose order count a flipped bit changed: the decoder gives its pictures out
// in the order of their counts, so such a picture comes out of its turn, and the pictures
// held back behind it may be dropped as past theirs. Which of them come out depends on
// whether the damaged picture is decoded at all, so every reading decodes it, skipping
// nothing on the way, and tells each frame as a reading from the start does.
#include "damage_truth_judge.h"
#include "platform/movie_index.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using movieindex::Packet;
using movieindex::PacketIndex;

struct Shown {
    int frame;
    int orderCount;
};

struct CountCase {
    const char* what;
    std::vector<Shown> packets;   // decode order, the first a key packet
    bool outOfTurn;
};

PacketIndex tableOf(const std::vector<Shown>& shown, int wrap = 64)
{
    PacketIndex table;
    for (const Shown& s : shown) {
        Packet p;
        p.frame = s.frame;
        p.orderCount = s.orderCount;
        table.packets.push_back(p);
    }
    table.packets.front().key = true;
    table.keys = {0};
    table.orderCountWrap = wrap;
    return table;
}

TEST(PacketIndex, OrderCountsOutOfTurnWhereTheyDoNotFollowTheFramesShown)
{
    const std::vector<CountCase> cases{
        {"an I-picture, a P-picture and the two B-pictures shown between them",
         {{0, 0}, {3, 6}, {1, 2}, {2, 4}, {6, 12}, {4, 8}, {5, 10}},
         false},
        // The counts wrap at 64: 2 comes after 62.
        {"the counts wrapping between the P-picture and its B-pictures", {{0, 60}, {3, 2}, {1, 62}, {2, 0}}, false},
        {"a picture whose count is not known", {{0, 0}, {3, 6}, {1, -1}, {2, 4}}, false},
        {"a B-picture counted after the P-picture decoded after it",
         {{0, 0}, {3, 6}, {1, 2}, {2, 4}, {6, 12}, {4, 14}, {5, 10}},
         true},
        {"a B-picture counted before the P-picture decoded before it", {{0, 0}, {3, 6}, {1, 2}, {2, 8}}, true},
        {"a P-picture counted before the I-picture", {{0, 10}, {3, 4}, {1, 12}, {2, 14}}, true},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tableOf(c.packets).orderCountsOutOfTurn(0), c.outOfTurn);
    }
    PacketIndex unknown = tableOf(cases[3].packets);
    unknown.orderCountWrap = 0;
    EXPECT_FALSE(unknown.orderCountsOutOfTurn(0)) << "no counts read from the stream";
}

struct TieCase {
    const char* what;
    std::vector<Shown> packets;   // decode order, the first a key packet
    int wrap;
    std::set<int> changed;        // the packets whose count was changed, as told
};

// Two pictures out of turn with each other alone: the one whose count leaves the step the
// others keep is told, and where the step does not single one out, neither is.
TEST(PacketIndex, APairOutOfTurnIsToldByTheStepTheOtherCountsKeep)
{
    const std::vector<TieCase> cases{
        // x264's two a frame, wrapping at 32: the P-picture of frame 7 counted 28 (for 30),
        // the count of the B-picture of frame 6 decoded after it.
        {"a P-picture given the count of the B-picture before it",
         {{1, 18}, {0, 16}, {4, 24}, {2, 20}, {3, 22}, {7, 28}, {5, 26}, {6, 28}, {10, 4}, {8, 0}, {9, 2}, {13, 10}},
         32,
         {5}},
        {"a B-picture given the count of the P-picture after it",
         {{1, 18}, {0, 16}, {4, 24}, {2, 20}, {3, 22}, {7, 30}, {5, 26}, {6, 30}, {10, 4}, {8, 0}, {9, 2}, {13, 10}},
         32,
         {7}},
        {"counts of one a frame",
         {{0, 0}, {3, 3}, {1, 1}, {2, 2}, {6, 5}, {4, 4}, {5, 5}, {9, 9}, {7, 7}, {8, 8}},
         64,
         {4}},
        {"two B-pictures given each other's count",
         {{0, 0}, {3, 6}, {1, 2}, {2, 4}, {6, 12}, {4, 10}, {5, 8}, {9, 18}, {7, 14}, {8, 16}},
         64,
         {}},
        {"too few others to tell a step", {{0, 0}, {3, 6}, {1, 2}, {2, 6}}, 64, {}},
        {"others keeping no one step: the counts from frame 6 on two ahead",
         {{0, 0}, {3, 6}, {1, 2}, {2, 6}, {6, 14}, {4, 8}, {5, 10}, {9, 20}, {7, 16}, {8, 18}},
         64,
         {}},
    };
    for (const TieCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tableOf(c.packets, c.wrap).countsOutOfTurn(), c.changed);
    }
}

struct OrderCase {
    const char* name;
    const char* x264;
    const char* damage;
    int first;     // the frame read first; the others after it, forward
    int missing;   // a frame the reading from the start tells missing, as FFmpeg gives none
};

// Frames after a picture whose count a flipped bit made larger: each a clip refreshed bit
// by bit, damaged, read from the start and read with one frame first.
TEST(OrderCount, FramesAfterALatePictureAreToldAsFromTheStartInAnyOrder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const std::vector<OrderCase> cases{
        // The B-picture of frame 56 (packet 57), counted after frame 62: decoding every
        // picture, the decoder gives it out after frame 62 and drops the B-pictures of
        // frames 58, 60, 61 and 63 decoded after it, as FFmpeg does. Asked for first, frame
        // 61 was reached skipping the B-pictures on the way, 57 among them, and came out:
        // told ok with a picture, then missing once the reading came past packet 57 decoded.
        {"h264_refresh_order_count.mp4", "intra-refresh=1:keyint=50:bframes=2:b-pyramid=none:ref=2:slices=2:cabac=1",
         "header bit 57 1 4", 61, 61},
        // The reference B-picture of frame 75 (packet 75) in a pyramid, counted after frame
        // 88: the twelve pictures decoded after it and shown before frame 88 are dropped,
        // decoded whole. Taken for failed, they made the frames predicted from them damaged
        // (84, 88, 91-99) where a reading came to those once the drops were known, ok read
        // from the start.
        {"h264_refresh_order_count_pyramid.mp4",
         "intra-refresh=1:keyint=50:bframes=3:b-pyramid=normal:ref=4:slices=1:cabac=1", "header bit 75 1 4", 76, 76},
    };
    for (const OrderCase& o : cases) {
        SCOPED_TRACE(o.name);
        const TruthClip c{o.name, "libx264", {"-x264-params", o.x264}, o.damage};
        const IntactClip* made = intactClip(c);
        if (!made)
            GTEST_SKIP() << "no libx264 encoder";
        ASSERT_TRUE(made->remuxOk);
        QTemporaryDir dir;
        const QString damaged = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(damageClip(made->remuxed, damaged, c.damage));

        const Reading one = readWith(damaged, 1);
        ASSERT_EQ(one.count, 100);
        ASSERT_TRUE(one.missing.count(o.missing)) << "the clip is not the one the test was made for";
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "frame " << o.first << " first, " << threads << " threads");
            MovieReader::setDecoderThreads(threads);
            QString error;
            auto movie = MovieReader::open(damaged, &error);
            MovieReader::setDecoderThreads(0);
            ASSERT_TRUE(movie) << error.toStdString();
            const int first = o.first;
            const Reading r =
                readInOrder(*movie, [first](int i, int) { return i == 0 ? first : i <= first ? i - 1 : i; });
            expectToldAsFromStart(r, one);
        }
    }
}

} // namespace
