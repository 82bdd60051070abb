// The judge the truth tests and the corpus bench share (damage_truth_judge.h), held where
// FFmpeg's own time for a complaint names another frame than the one it is of: a program
// stream's reference picture that came without a time, an AVI B-picture that noise made a
// reference, and a transport stream's picture whose parser split it where a slice header
// was zeroed. Each complaint must fall on the frame whose packet it is of, and not on the
// one FFmpeg's time names, which it decoded whole; and a reading that tells the frame ok
// must still be counted against.
#include "damage_truth_judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

struct JudgeCase {
    TruthClip clip;
    int packet;          // the damaged packet the complaint is of
    bool packetUntimed;  // the intact file gives that packet no presentation time
    int complainedOf;    // the frame its picture is shown at
    int decodedWhole;    // the frame FFmpeg's time names, whose own packet it decodes without a word
};

void PrintTo(const JudgeCase& c, std::ostream* os)
{
    *os << c.clip.name;
}

class TruthJudge : public ::testing::TestWithParam<JudgeCase> {
protected:
    QTemporaryDir dir;
};

// FFmpeg's complaints by frame of the intact clip's grid, as judgeTruth places them.
std::set<int> complainedFrames(const FfmpegTruth& intact, const FfmpegTruth& damaged)
{
    const int64_t first = intact.pictures.begin()->first;
    const double step = double(intact.pictures.rbegin()->first - first) / double(intact.pictures.size() - 1);
    std::set<int> frames;
    for (int64_t ts : damaged.complainedOf)
        frames.insert(static_cast<int>(std::llround(double(ts - first) / step)));
    return frames;
}

TEST_P(TruthJudge, ComplaintFallsOnTheFrameOfItsPacket)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const JudgeCase& c = GetParam();
    const IntactClip* made = intactClip(c.clip);
    if (!made)
        GTEST_SKIP() << "no " << c.clip.encoder << " encoder";
    ASSERT_TRUE(made->remuxOk);
    // The case tests the placing only where the packet is timed as described.
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(made->remuxed);
    ASSERT_GT(spots.size(), static_cast<size_t>(c.packet));
    ASSERT_EQ(spots[c.packet].pts == std::numeric_limits<int64_t>::min(), c.packetUntimed);

    const QString damaged = dir.filePath(QLatin1String(c.clip.name));
    ASSERT_TRUE(damageClip(made->remuxed, damaged, c.clip.damage));
    const FfmpegTruth truth = ffmpegTruth(damaged, {}, made->remuxed);
    const std::set<int> frames = complainedFrames(made->truth, truth);
    EXPECT_TRUE(frames.count(c.complainedOf)) << "frame " << c.complainedOf;
    EXPECT_FALSE(frames.count(c.decodedWhole)) << "frame " << c.decodedWhole;

    // The reader's telling with the frame told ok: the judge counts it. One reading stands
    // for all it asks for; how the others agree with it is not what is judged here.
    Reading told = readWith(damaged, 1);
    ASSERT_GT(told.count, c.complainedOf);
    told.missing.erase(c.complainedOf);
    told.damaged.erase(c.complainedOf);
    std::string unusable;
    const TruthTally t = judgeTruth(made->truth, truth, false,
                                    [&](int, int) -> std::optional<Reading> { return told; }, &unusable);
    ASSERT_TRUE(unusable.empty()) << unusable;
    const std::string expected = "FFmpeg complains of frame " + std::to_string(c.complainedOf) + ", told ok";
    std::string findings;
    for (const std::string& f : t.findings)
        findings += f + '\n';
    EXPECT_NE(findings.find(expected + '\n'), std::string::npos) << expected << " is not among:\n" << findings;
}

const std::vector<std::string> kMpeg2{"-g", "25", "-bf", "2", "-q:v", "4"};
const std::vector<std::string> kMpeg4BFrames{"-bf", "2", "-g", "25", "-q:v", "4"};
const std::vector<std::string> kSlicedRefresh{"-x264-params", "intra-refresh=1:keyint=10:bframes=2:ref=2:b-pyramid=none",
                                              "-slices", "4"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, TruthJudge,
    ::testing::Values(
        // Packet 31, the P-picture of frame 33, shares its pack with the B-picture before it
        // and has no time; the parser dates it 156600, frame 30's time, and the noise leaves
        // FFmpeg no picture of it. Frame 30's own packet (28) decodes without a word.
        JudgeCase{{"judge_untimed_reference.mpg", "mpeg2video", kMpeg2, "amount=11*eq(n\\,31)"}, 31, true, 33, 30},
        // Noise on every tenth chunk makes chunk 60, the B-picture of frame 59, an S-VOP: the
        // decoder holds it as a reference and gives it out, flagged corrupt, while chunk 61
        // is decoded, timed as frame 60; frame 60's own picture (chunk 58's, intact) came
        // out before it, timed as frame 59.
        JudgeCase{{"judge_b_made_reference.avi", "mpeg4", kMpeg4BFrames, "amount=100*not(mod(n\\,10))"}, 60, false,
                  59, 60},
        // The first slice header of packet 11, the B-picture of frame 10, zeroed in a
        // transport stream: the parser splits the unit, the three slices after it come
        // untimed, and FFmpeg gives their picture, flagged corrupt, frame 11's time, then
        // frame 11's own picture, intact, at that time too.
        JudgeCase{{"judge_split_unit.ts", "libx264", kSlicedRefresh, "header zeroed 11"}, 11, false, 10, 11}),
    [](const auto& info) { return testNameOf(info.param.clip.name); });

} // namespace
