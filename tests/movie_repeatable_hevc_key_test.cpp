// HEVC of four slices a picture in open groups, in Matroska without checksums, whose second
// key picture lost its header: read from frames in the middle of its group, as a window
// lands there, each frame's state asked as soon as its picture is read while the read-ahead
// decodes on. A decode started at that key picture gives the group's other pictures,
// damaged, and finds only once they are out that the key picture never came: the group is
// then decoded on from the group before, and what the first decode told was forgotten
// until the second told it again. A picture the first decode read ahead was given
// meanwhile told ok (frame 46; more of them where the caller took longer over each
// picture), though it is the damaged picture a reading from the start gives.
#include "damage_truth_judge.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(HevcKeyHeader, FramesReadBesideTheLostKeyPictureAreToldAsTheStartTellsThem)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString remuxed = dir.filePath(QStringLiteral("remuxed.mkv"));
    const QString damaged = dir.filePath(QStringLiteral("key_header.mkv"));
    if (!makeTestClip(clean, QStringLiteral("320x240"), 4, "libx265",
                      {"-x265-params", "keyint=25:bframes=3:slices=4:log-level=error:pools=1:frame-threads=1"}))
        GTEST_SKIP() << "no libx265 encoder";
    ASSERT_TRUE(copyWithNoise(clean, remuxed, QStringLiteral("drop=0"), {"-write_crc32", "0"}));
    ASSERT_TRUE(damageClip(remuxed, damaged, "key header"));
    const Reading one = readWith(damaged, 1);
    ASSERT_EQ(one.count, 100);
    // The clip the test was made for: the second key picture (frame 25) gives nothing, and
    // the frames after it up to the third group are damaged.
    ASSERT_EQ(one.missing, std::set<int>{25});
    for (int k = 26; k < 50; ++k)
        ASSERT_TRUE(one.damaged.count(k)) << "frame " << k;
    EXPECT_EQ(one.damagedAsRead, one.damaged);
    for (int threads : {1, 6})
        for (int from : {36, 39, 42}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, from frame " << from);
            expectToldAsFromStart(readWith(damaged, threads, from), one);
        }
}

} // namespace
