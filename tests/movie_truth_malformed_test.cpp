// H.264 and HEVC slices with a run of their bytes zeroed past the slice header, which FFmpeg decodes
// without a word (CABAC data read as every macroblock skipped: the picture before, again),
// held to FFmpeg's own decode of them (see damage_truth.h). No encoder writes such zeros
// inside a unit: the packet is damaged, and so are the frames predicted from it.
#include "damage_truth.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kKeyFrames{"-g", "25"};
const std::vector<std::string> kHevc{"-x265-params", "keyint=25:log-level=error"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageTruth,
    ::testing::Values(
        // Twelve bytes of the P-picture of packet 24 zeroed from the fifth past its unit's
        // header, in the refresh from recovery point 0: FFmpeg said nothing, and the frame
        // was told ok with frame 23's picture, the 13 after it ok with wrong ones.
        TruthClip{"h264_refresh_zeroed_slice.mp4", "libx264", kIntraRefresh, "slice 24 zero 4 12", "160x120", true},
        // The same in packet 51 from the fourth byte, in a transport stream, whose pieces'
        // flags are put on the packets anew as the file opens.
        TruthClip{"h264_refresh_zeroed_slice.ts", "libx264", kIntraRefresh, "slice 51 zero 3 12", "160x120", true},
        // In Matroska the cluster fails its checksum as well: the decode that places a
        // cluster's damage heard nothing, and the frame was told as failing the checksum
        // only, ok.
        TruthClip{"h264_refresh_zeroed_slice.mkv", "libx264", kIntraRefresh, "slice 78 zero 4 12", "160x120", true},
        // Key frames and B-pictures: the B-picture of packet 40 came out as a copy of its
        // reference, told ok.
        TruthClip{"h264_zeroed_b_slice.mp4", "libx264", kKeyFrames, "slice 40 zero 6 12", "160x120", true},
        // HEVC, the P-picture of packet 41 from the ninth byte past its unit's header: the
        // frame and the eight predicted from it came out without a word, told ok.
        TruthClip{"hevc_zeroed_slice.mp4", "libx265", kHevc, "hevcslice 41 zero 8 12", "160x120", true}),
    [](const auto& info) { return testNameOf(info.param.name); });

// What the reader says as the Matroska clip opens, before any frame is read: the frame of
// the malformed packet is damaged, in the opening note too, and not among those said to
// fail the checksum with no damage found (the decode that places a cluster's damage hears
// nothing of it). It was told so, and ok.
TEST(MalformedAtOpening, TheFrameIsToldDamagedNotFailingTheChecksumOnly)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const TruthClip c{"h264_refresh_zeroed_slice.mkv", "libx264", kIntraRefresh, "slice 78 zero 4 12"};
    const IntactClip* made = intactClip(c);
    if (!made)
        GTEST_SKIP() << "no libx264 encoder";
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QLatin1String(c.name));
    ASSERT_TRUE(damageClip(made->remuxed, damaged, c.damage));
    QString error;
    auto movie = MovieReader::open(damaged, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    const std::vector<int> hurt = movie->damagedFrames();
    EXPECT_TRUE(std::count(hurt.begin(), hurt.end(), 78));
    const std::vector<int> checksumOnly = movie->checksumOnlyFrames();
    EXPECT_FALSE(std::count(checksumOnly.begin(), checksumOnly.end(), 78));
    EXPECT_TRUE(movie->openingNote().contains(QLatin1String("79"))) << movie->openingNote().toStdString();
}

} // namespace
