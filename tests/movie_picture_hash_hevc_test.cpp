// HEVC that carries each picture's MD5 (x265's hash=1), with noise FFmpeg decodes without a
// word into other valid pictures: the hash is the file's own word that the picture is not
// the one encoded, and every frame whose picture is not the intact one is told damaged or
// missing, the same at one and six threads. Without the hash such frames could only be
// told ok.
#include "damaged_reading.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

namespace {

struct HashedCase {
    const char* name;    // the damaged file's name: the container by its extension
    const char* noise;   // the noise filter's options, over the packet number n
};

void PrintTo(const HashedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PictureHash : public ::testing::TestWithParam<HashedCase> {};

TEST_P(PictureHash, EveryFrameNotItsIntactPictureIsToldDamaged)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const HashedCase& c = GetParam();
    QTemporaryDir dir;
    const QString ext = QString::fromLatin1(c.name).section(QLatin1Char('.'), -1);
    const QString clean = dir.filePath(QStringLiteral("clean.") + ext);
    const QString damaged = dir.filePath(QString::fromLatin1(c.name));
    if (!makeTestClip(clean, QStringLiteral("160x120"), 4, "libx265",
                      x265Alone({"-x265-params", "hash=1:keyint=25:log-level=error"})))
        GTEST_SKIP() << "no libx265 encoder";
    ASSERT_TRUE(copyWithNoise(clean, damaged, QString::fromLatin1(c.noise)));
    // The clip the test was made for: FFmpeg says nothing of the damage, and it changes
    // pictures.
    ASSERT_FALSE(ffmpegComplains(damaged));
    const Reading intact = readWith(clean, 1);
    ASSERT_TRUE(intact.missing.empty() && intact.damaged.empty());
    const Reading one = readWith(damaged, 1);
    ASSERT_EQ(one.count, intact.count);
    int first = -1;
    for (int k = 0; k < one.count; ++k)
        if (one.pictures[k] != intact.pictures[k]) {
            if (first < 0)
                first = k;
            EXPECT_TRUE(one.damaged.count(k) || one.missing.count(k))
                << "frame " << k << " is told ok, and it is not its intact picture";
        }
    ASSERT_GE(first, 0) << "the noise changed no picture";
    for (int k = 0; k < first; ++k)
        EXPECT_FALSE(one.damaged.count(k) || one.missing.count(k)) << "frame " << k << ", intact, is blamed";
    const Reading six = readWith(damaged, 6);
    EXPECT_EQ(six.missing, one.missing);
    EXPECT_EQ(six.damaged, one.damaged);
    EXPECT_EQ(six.pictures, one.pictures);
}

// Noise on one picture: a P-picture whose picture alone changes, and one the decoder gives
// out unchecked (its slice read to an early end, the rest of the picture not decoded); and a
// P-picture of the third group whose damage reaches the pictures predicted from it.
INSTANTIATE_TEST_SUITE_P(Hashed, PictureHash,
                         ::testing::Values(HashedCase{"alone.mkv", "amount=30*eq(n\\,5)"},
                                           HashedCase{"unchecked.mkv", "amount=60*eq(n\\,8)"},
                                           HashedCase{"reaching.mkv", "amount=30*eq(n\\,55)"},
                                           HashedCase{"reaching.mp4", "amount=30*eq(n\\,55)"},
                                           HashedCase{"reaching.ts", "amount=30*eq(n\\,60)"}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == '.')
                                     ch = '_';
                             return n;
                         });

} // namespace
