// Each frame's own time: the reader gives every frame its presentation time as the file
// has it (less the first frame's), which the results table and the sync use; the windows
// keep (n - 1) / rate.
#include "datafiles/results_table.h"
#include "platform/framesource.h"
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A phone's variable rate: frames 30 to 40 ms apart.
double phoneTime(int i)
{
    double t = 0;
    for (int k = 0; k < i; ++k)
        t += (k % 3 == 0) ? 0.040 : (k % 3 == 1 ? 0.030 : 0.0335);
    return t;
}

class OwnTime : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(OwnTime, AVariableRateClipsFramesKeepTheirOwnTimestamps)
{
    constexpr int kFrames = 45;
    for (const char* name : {"vfr.mp4", "vfr.mkv"}) {
        SCOPED_TRACE(name);
        MovieWriter::Options options;
        options.frameTime = phoneTime;
        QString error;
        ASSERT_TRUE(TestClips::makeClip(path(name), TestClips::cameraCodec(), 30.0, kFrames,
                                        [](int i) { return TestClips::indexPattern(i, 160, 120); }, &error, options))
            << error.toStdString();
        const std::vector<double> probe = AvReference::presentationTimes(path(name));
        ASSERT_EQ(probe.size(), size_t(kFrames));
        auto movie = MovieReader::open(path(name), &error);
        ASSERT_TRUE(movie) << error.toStdString();
        ASSERT_TRUE(movie->variableFrameRate());
        ASSERT_EQ(movie->frameCount(), kFrames);
        double worstMean = 0;
        for (int k = 0; k < kFrames; ++k) {
            EXPECT_DOUBLE_EQ(movie->presentationTime(k), probe[size_t(k)]) << k;
            // The container's rounding (Matroska keeps milliseconds) and no more.
            EXPECT_NEAR(movie->presentationTime(k), phoneTime(k), 0.0006) << k;
            worstMean = std::max(worstMean, std::fabs(k / movie->frameRate() - phoneTime(k)));
        }
        // What the mean rate would have said instead: off by whole milliseconds.
        EXPECT_GT(worstMean, 0.003);

        // The table's time_s column is that time, to the microsecond.
        DataFiles::TrackedData d;
        d.kind = DataFiles::Kind::Sync;
        d.startTrackNr = 1;
        d.stopTrackNr = kFrames;
        d.syncCounts.assign(kFrames, 0);
        ResultsTable::Input in;
        in.data = &d;
        for (int n = 1; n <= kFrames; ++n)
            in.times.push_back(FrameSource::OwnTimeOfFrame(*movie, n, movie->frameRate(), kFrames));
        const QList<QByteArray> rows = ResultsTable::csv(in).split('\n');
        for (int n = 1; n <= kFrames; ++n) {
            const QList<QByteArray> cells = rows[n].trimmed().split(',');
            ASSERT_GE(cells.size(), 2);
            EXPECT_EQ(cells[0].toInt(), n);
            EXPECT_NEAR(cells[1].toDouble(), probe[size_t(n - 1)], 0.5e-6) << n;
        }
    }
}

TEST_F(OwnTime, AConstantRateIsTheGridAndHolesTakeTheirSlotsTime)
{
    // 30 pictures of a 25 fps recording whose pictures 10 to 12 the camera dropped.
    const auto sourceOf = [](int i) { return i < 10 ? i : i + 3; };
    MovieWriter::Options options;
    options.frameTime = [&](int i) { return sourceOf(i) / 25.0; };
    QString error;
    ASSERT_TRUE(TestClips::makeClip(path("gap.mp4"), TestClips::cameraCodec(), 25.0, 30,
                                    [](int i) { return TestClips::indexPattern(i, 160, 120); }, &error, options))
        << error.toStdString();
    auto movie = MovieReader::open(path("gap.mp4"), &error);
    ASSERT_TRUE(movie) << error.toStdString();
    ASSERT_EQ(movie->frameCount(), 33);
    for (int k = 0; k < 33; ++k)
        EXPECT_NEAR(movie->presentationTime(k), k / 25.0, 1e-9) << k;
    // Out of range: the grid's time, never a read outside the table.
    EXPECT_DOUBLE_EQ(movie->presentationTime(-1), FrameTime(-1, 25.0));
    EXPECT_DOUBLE_EQ(movie->presentationTime(40), FrameTime(40, 25.0));

    // The program's frame numbers at a lowered rate name every other picture.
    EXPECT_NEAR(FrameSource::OwnTimeOfFrame(*movie, 3, 12.5, 16), 4 / 25.0, 1e-9);
    EXPECT_DOUBLE_EQ(FrameSource::OwnTimeOfFrame(*movie, 0, 12.5, 16), FrameNumberTime(0, 12.5));
}
