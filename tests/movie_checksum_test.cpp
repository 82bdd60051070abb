// A Matroska cluster whose checksum fails where its frames' data are intact, over the
// codecs cameras and archives use: the failure is told in its own words and no frame is
// blamed for it, at any thread count.
#include "damaged_reading.h"
#include "platform/movie.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A cluster whose checksum fails where its frames' data are intact (a bit flipped in the
// checksum itself): the frames decode without a word from the decoder and are intact, so
// they are not damaged, whatever the codec; the failed checksum is told in its own words.
struct Encoder {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const Encoder& e, std::ostream* os)
{
    *os << e.name;
}

class ChecksumOnly : public ::testing::TestWithParam<Encoder> {};

TEST_P(ChecksumOnly, IsToldWithoutDamagingTheFrames)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString flipped = dir.filePath(QStringLiteral("flipped.mkv"));
    if (!makeTestClip(clean, QStringLiteral("128x96"), 4, GetParam().name, GetParam().options))
        GTEST_SKIP() << "no " << GetParam().name << " encoder";
    QFile in(clean);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray data = in.readAll();
    // The second cluster's CRC-32 element: its ID 0xBF, a size of 4, then the value.
    const QByteArray cluster("\x1F\x43\xB6\x75", 4);
    const int second = data.indexOf(cluster, data.indexOf(cluster) + 4);
    ASSERT_GT(second, 0);
    const int crc = data.indexOf(QByteArray("\xBF\x84", 2), second);
    ASSERT_GT(crc, second);
    ASSERT_LT(crc, second + 16);
    data[crc + 3] = static_cast<char>(data[crc + 3] ^ 0x10);
    QFile out(flipped);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();

    const Reading intact = readWith(clean, 1);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        MovieReader::setDecoderThreads(threads);
        QString error;
        auto movie = MovieReader::open(flipped, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        const std::vector<int> told = movie->checksumOnlyFrames();
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(movie->checksumNote().startsWith(QStringLiteral("checksum failed in frames ")))
            << movie->checksumNote().toStdString();
        EXPECT_TRUE(movie->checksumNote().endsWith(QStringLiteral("; decoding found no damage")));
        // A second reader of the file knows it from the first one's opening.
        const std::unique_ptr<MovieReader> another = movie->openAnother(&error);
        ASSERT_TRUE(another) << error.toStdString();
        EXPECT_EQ(another->checksumOnlyFrames(), told);
        EXPECT_EQ(another->checksumNote(), movie->checksumNote());
        EXPECT_TRUE(another->damagedFrames().empty());
        EXPECT_TRUE(movie->checkWhole([](int) { return true; }));
        EXPECT_TRUE(movie->damagedFrames().empty());
        EXPECT_TRUE(movie->missingFrames().empty());
    }
    const Reading read = readWith(flipped, 4);
    EXPECT_TRUE(read.damaged.empty());
    EXPECT_EQ(read.pictures, intact.pictures);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChecksumOnly,
                         ::testing::Values(Encoder{"libx264", {"-g", "25"}},
                                           Encoder{"libx265", {"-x265-params", "keyint=25:log-level=error"}},
                                           Encoder{"libvpx-vp9", {"-g", "25", "-deadline", "realtime"}},
                                           Encoder{"mjpeg", {"-q:v", "5"}}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

} // namespace
