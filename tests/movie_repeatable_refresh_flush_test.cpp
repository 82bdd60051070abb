// H.264 with intra refresh read backwards on the decoder's threads, again and again: what
// the decoder says as its threads are flushed by a seek blames no frame before the damage.
#include "repeatable_damage.h"

#include <set>

namespace {

// Its rows are the other programs'; this one holds a reading repeated, not a table.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Repeatable);

// A flipped bit in the slice header of packet 31 spoils that picture's reference marking: the
// decoder complains of it as the next packet's thread takes its state over, or, where a seek
// flushes the decoder first, on the thread that decoded some earlier packet, whose picture
// was out long since. Read backwards on four threads, that complaint now and then blamed
// intact frame 27; each of several readings tells no frame before the damage.
TEST(RefreshOutOfOrder, AComplaintMadeAsTheDecoderIsFlushedBlamesNoFrameBeforeTheDamage)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString intact = dir.filePath(QStringLiteral("intact.mp4"));
    const QString damaged = dir.filePath(QStringLiteral("flipped.mp4"));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 4, "libx264",
                      {"-x264-params", "intra-refresh=1:keyint=10:bframes=1:ref=1"}))
        GTEST_SKIP() << "no libx264 encoder";
    ASSERT_TRUE(copyWithNoise(clean, intact, QStringLiteral("drop=0")));
    // Bit 3 of the third byte after the unit header of the packet's first slice.
    ASSERT_TRUE(editSlice(intact, damaged, "slice 31 flip 2 3"));

    const Reading one = readWith(damaged, 1, 0);
    std::set<int> told = one.damaged;
    told.insert(one.missing.begin(), one.missing.end());
    ASSERT_FALSE(told.empty()) << "the flipped bit went unnoticed";
    ASSERT_EQ(*told.begin(), 31) << "the damage no longer starts at frame 31";
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE(testing::Message() << "backwards on four threads, reading " << run + 1);
        MovieReader::setDecoderThreads(4);
        QString error;
        auto movie = MovieReader::open(damaged, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        const Reading r = readInOrder(*movie, [](int i, int count) { return count - 1 - i; });
        EXPECT_EQ(r.damagedAsRead, one.damaged) << "as each frame was read";
        EXPECT_EQ(r.missingAsRead, one.missing) << "as each frame was read";
        expectReadsAsFirst(r, one);
    }
}

} // namespace
