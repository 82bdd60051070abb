// A frame's picture and state are the file's and the frame's alone: a reader that reads a
// few frames first, in an order that met a fault, gives each of them the picture a reading
// forward gives it and tells it as that reading does, as soon as it is read. The damage here
// is of the kind FFmpeg decodes without a word into other pictures, or nearly so: what the
// reader tells then depends on where its decode began and what it decoded on the way.
#include "damage_truth_judge.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct OrderCase {
    const char* name;      // file name: the container by its extension
    std::vector<std::string> options;   // libx264's
    const char* damage;    // as TruthClip::damage
    std::vector<int> order;   // the frames read first, in turn
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadingOrder : public ::testing::TestWithParam<OrderCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(ReadingOrder, FramesReadFirstAreGivenAndToldAsReadForward)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const OrderCase& c = GetParam();
    const QString name = QLatin1String(c.name);
    const QString clean = dir.filePath(QStringLiteral("clean_") + name);
    const QString remuxed = dir.filePath(QStringLiteral("remuxed_") + name);
    const QString damaged = dir.filePath(name);
    if (!makeTestClip(clean, QStringLiteral("160x120"), 4, "libx264", c.options))
        GTEST_SKIP() << "no libx264 encoder";
    ASSERT_TRUE(copyWithNoise(clean, remuxed, QStringLiteral("drop=0")));
    ASSERT_TRUE(damageClip(remuxed, damaged, c.damage));

    const Reading forward = readWith(damaged, 1);
    ASSERT_EQ(forward.count, 100);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " decoder threads");
        MovieReader::setDecoderThreads(threads);
        QString error;
        auto movie = MovieReader::open(damaged, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        for (const int k : c.order) {
            const QImage img = movie->frame(k);
            QByteArray md5;
            if (!img.isNull()) {
                QCryptographicHash h(QCryptographicHash::Md5);
                for (int y = 0; y < img.height(); ++y)
                    h.addData(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4));
                md5 = h.result();
            }
            EXPECT_EQ(md5, forward.pictures[k]) << "frame " << k << ": another picture than read forward";
            EXPECT_EQ(movie->isMissing(k), forward.missing.count(k) > 0) << "frame " << k << " missing as read";
            EXPECT_EQ(movie->isDamaged(k), forward.damaged.count(k) > 0) << "frame " << k << " damaged as read";
        }
    }
}

// Intra refresh without CABAC: two B-pictures without a pyramid, two slices; and a pyramid of
// three with four references.
const std::vector<std::string> kCavlcB{"-x264-params",
                                       "intra-refresh=1:keyint=30:bframes=2:b-pyramid=none:ref=2:slices=2:cabac=0:weightp=1:scenecut=60"};
const std::vector<std::string> kCavlcPyramid{"-x264-params",
                                             "intra-refresh=1:keyint=30:bframes=3:b-pyramid=normal:ref=4:slices=1:cabac=0"};

INSTANTIATE_TEST_SUITE_P(
    Refresh, ReadingOrder,
    ::testing::Values(
        // A bit of the slice header of packet 65 flipped, in the refresh from recovery point 61:
        // FFmpeg decodes it without a word, and the frames after it differ from the intact
        // ones by where the decode began. Frame 95, read first, had its decode come through
        // that refresh from the start; frame 97 was then decoded from recovery point 61 and
        // told ok with another picture than a decode from before the refresh gives it.
        OrderCase{"refresh_cavlc_pyramid_flip.mp4", kCavlcPyramid, "header bit 65 2 4", {95, 10, 97}},
        // Noise in the B-picture of frame 77, which nothing refers to: FFmpeg's decoder carries
        // something of it into the B-picture of frame 78 decoded next. Read first, frame 78
        // came out of a run that skipped frame 77 on the way, with the intact picture, where
        // read forward it has the picture FFmpeg's own decode gives it; both told ok.
        OrderCase{"refresh_cavlc_b_noise.ts", kCavlcB, "amount=30*eq(n\\,78)", {78}}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
