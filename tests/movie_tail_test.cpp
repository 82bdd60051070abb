// Frames lost at the end of a file: an MP4 cut short, whose index still lists every sample,
// and a Matroska file cut short or whose demuxer stops inside its last cluster, whose header
// still gives the video's length. The frames past what could be read are missing at their
// places (or, where no place can be given them, the opening says where the file ends), and
// an intact file of any container and cut loses none of its last frames.
#include "damage_truth.h"

#include "platform/movie.h"
#include "platform/movie_header.h"
#include "run/movie_facts.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// FFmpeg's moving test pattern, 160x120 at 25 fps for four seconds (100 frames), on one
// thread so that every run makes the same bytes.
std::vector<std::string> pattern(const char* rate = "25", int seconds = 4, const char* size = "160x120")
{
    return {"-f", "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=" + rate + ":duration=" + std::to_string(seconds),
            "-pix_fmt", "yuv420p", "-threads", "1"};
}

// A tone beside the pictures, for `seconds`.
std::vector<std::string> withSound(std::vector<std::string> args, int seconds)
{
    const std::vector<std::string> sound{"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)};
    args.insert(args.begin() + 4, sound.begin(), sound.end());
    return args;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kB3{"-c:v", "libx264", "-bf", "3", "-g", "25"};
const std::vector<std::string> kB0{"-c:v", "libx264", "-bf", "0", "-g", "25"};
// Two groups of 50: Matroska's muxer starts a cluster at each key frame, so packet 50 on
// lies in the last cluster.
const std::vector<std::string> kB3Long{"-c:v", "libx264", "-bf", "3", "-g", "50"};
const std::vector<std::string> kB0Long{"-c:v", "libx264", "-bf", "0", "-g", "50"};
const std::vector<std::string> kRefresh{"-c:v", "libx264", "-x264-params",
                                        "intra-refresh=1:keyint=50:bframes=0:ref=1:slices=1:cabac=1"};
const std::vector<std::string> kFastStart{"-movflags", "+faststart"};

struct TailCase {
    const char* name;                // the clip's file name: the container by its extension
    std::vector<std::string> make;   // FFmpeg's arguments that make the intact clip
    // What is done to its bytes: "" none; "cut N" keeps its first N %; "cut last" cuts the
    // packet written last in half; "zeroed" zeroes from packet 50's middle to packet 52's;
    // "edit end" makes its MP4 edit list end at three quarters of the clip, as an editor
    // trims a clip without rewriting it (an intact file of 75 frames then).
    const char* damage;
    // The opening cannot place the frames lost (more than a cut file can be believed to
    // hold frame by frame): it says how many the header gives.
    bool toldByNote = false;
};

void PrintTo(const TailCase& c, std::ostream* os)
{
    *os << c.name << (*c.damage ? " " : "") << c.damage;
}

class FramesLostAtTheEnd : public ::testing::TestWithParam<TailCase> {
protected:
    QTemporaryDir dir;
};

bool damage(const QString& from, const QString& to, const std::string& how)
{
    QByteArray data = TestClips::readAll(from);
    if (how.empty())
        return TestClips::writeAll(to, data);
    if (how == "zeroed")
        return damageClip(from, to, "zeroed");
    if (how == "edit end") {
        // The first entry of the edit list (version 0): its segment's length, big-endian,
        // after the box's version, flags and entry count.
        const qsizetype at = data.indexOf("elst");
        if (at < 0 || at + 16 > data.size() || data[at + 4] != 0)
            return false;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length = length << 8 | static_cast<uint8_t>(data[at + 12 + i]);
        length = length * 3 / 4;
        for (int i = 0; i < 4; ++i)
            data[at + 12 + i] = static_cast<char>(length >> (24 - 8 * i));
        return TestClips::writeAll(to, data);
    }
    if (how == "cut last") {
        const std::vector<AvReference::PacketSpot> spots = AvReference::packets(from);
        int64_t last = -1, size = 0;
        for (const AvReference::PacketSpot& s : spots)
            if (s.pos > last) {
                last = s.pos;
                size = s.size;
            }
        if (last < 0 || size < 2 || last + size > data.size())
            return false;
        data.truncate(static_cast<qsizetype>(last + size / 2));
        return TestClips::writeAll(to, data);
    }
    int percent = 0;
    if (std::sscanf(how.c_str(), "cut %d", &percent) != 1)
        return false;
    data.truncate(data.size() * percent / 100);
    return TestClips::writeAll(to, data);
}

TEST_P(FramesLostAtTheEnd, AreMissingWhereTheContainerPlacesThemAndNeverOnAWholeFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const TailCase& c = GetParam();
    const QString intact = dir.filePath(QStringLiteral("intact_") + QLatin1String(c.name));
    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    for (const std::string& a : c.make)
        args << QString::fromStdString(a);
    if (!runFfmpeg(args << intact))
        GTEST_SKIP() << "this FFmpeg cannot make " << c.name;
    const QString p = dir.filePath(QLatin1String(c.name));
    ASSERT_TRUE(damage(intact, p, c.damage));
    const bool edited = std::string(c.damage) == "edit end";
    const int frames = edited ? static_cast<int>(AvReference::decodeAll(p).size())
                              : static_cast<int>(AvReference::packets(intact).size());
    ASSERT_GT(frames, 60);

    QString error;
    const auto movie = MovieReader::open(p, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    const QString note = movie->openingNote();
    // What an exported table's JSON is told of the frames the header gives beyond those read.
    EXPECT_EQ(MovieFacts::ReaderFactsOf(movie.get(), movie->frameRate(), movie->frameCount()).headerFrames,
              c.toldByNote ? frames : 0);
    if (!*c.damage || edited) {
        EXPECT_EQ(movie->frameCount(), frames);
        // Every frame decodes: none is missing, at the end or anywhere.
        for (int k = 0; k < movie->frameCount(); ++k)
            EXPECT_FALSE(movie->frame(k).isNull()) << k;
        EXPECT_EQ(movie->missingFrames(), std::vector<int>{});
        EXPECT_EQ(movie->damagedFrames(), std::vector<int>{});
        // What Check Video and the batch's room check read of the header claims the video's
        // frames, whatever the length of a sound track beside it.
        QString why;
        const std::optional<MovieHeader> header = readMovieHeader(p, &why);
        ASSERT_TRUE(header) << why.toStdString();
        // (Not the variable rates': their length at the nominal rate counts other frames.)
        if (header->frames > 0 && !edited && !QLatin1String(c.name).startsWith(QLatin1String("variable"))) {
            EXPECT_NEAR(double(header->frames), double(frames), 1.0);
        }
        // Nothing is said of frames lost (a variable rate is told as such).
        EXPECT_FALSE(note.contains(QLatin1String("missing")) || note.contains(QLatin1String("ends at frame")))
            << note.toStdString();
        return;
    }
    if (c.toldByNote) {
        EXPECT_LT(movie->frameCount(), frames);
        EXPECT_TRUE(note.contains(QStringLiteral("ends at frame %1; its header gives %2 frames")
                                      .arg(movie->frameCount())
                                      .arg(frames)))
            << note.toStdString();
        return;
    }
    // Every frame of the intact clip has its place, the last among them.
    ASSERT_EQ(movie->frameCount(), frames);
    int lastPicture = -1;
    for (int k = 0; k < frames; ++k)
        if (!movie->frame(k).isNull())
            lastPicture = k;
    ASSERT_GE(lastPicture, 0);
    // Past the last picture the file gives, every frame is missing, and the opening says
    // so up to the last frame.
    for (int k = lastPicture + 1; k < frames; ++k)
        EXPECT_TRUE(movie->isMissing(k)) << k;
    const std::vector<int> missing = movie->missingFrames();
    if (lastPicture + 1 < frames) {
        ASSERT_FALSE(missing.empty());
        EXPECT_EQ(missing.back(), frames - 1);
        EXPECT_TRUE(note.contains(QStringLiteral("-%1 are missing").arg(frames)) ||
                    note.contains(QStringLiteral("frame %1 is missing").arg(frames)))
            << note.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, FramesLostAtTheEnd,
    ::testing::Values(
        // Intact clips, whose last frames are all there: B-pictures in every container, a cut
        // inside a group of them, sound that ends after the pictures or is cut with them.
        TailCase{"b3.mkv", pattern() + kB3, ""}, TailCase{"b3.mp4", pattern() + kB3, ""},
        TailCase{"b3_faststart.mp4", pattern() + kB3 + kFastStart, ""}, TailCase{"b3.ts", pattern() + kB3, ""},
        TailCase{"b3.avi", pattern() + kB3, ""},
        TailCase{"mpeg4_b2.avi", pattern() + std::vector<std::string>{"-c:v", "mpeg4", "-bf", "2"}, ""},
        TailCase{"cut_in_b.mkv", pattern("30000/1001", 10) + kB3 + std::vector<std::string>{"-t", "3.3"}, ""},
        TailCase{"cut_in_b.mp4", pattern("30000/1001", 10) + kB3 + std::vector<std::string>{"-t", "3.3"}, ""},
        TailCase{"shortest.mkv", withSound(pattern(), 6) + kB3 + std::vector<std::string>{"-c:a", "aac", "-shortest"}, ""},
        TailCase{"shortest.mp4", withSound(pattern(), 6) + kB3 + std::vector<std::string>{"-c:a", "aac", "-shortest"}, ""},
        TailCase{"longer_sound.mkv", withSound(pattern(), 6) + kB3 + std::vector<std::string>{"-c:a", "aac"}, ""},
        // A variable rate (each step longer than the one before), whose last frame may be
        // shown for any time: the header's end counts no frames.
        TailCase{"variable.mkv",
                 pattern() + kB0 + std::vector<std::string>{"-vf", "setpts=(N*N*0.0004+N*0.02)/TB",
                                                            "-fps_mode", "passthrough"},
                 ""},
        TailCase{"variable.mp4",
                 pattern() + kB0 + std::vector<std::string>{"-vf", "setpts=(N*N*0.0004+N*0.02)/TB",
                                                            "-fps_mode", "passthrough"},
                 ""},
        // An edit list that ends before the last samples: they are read, never shown, and
        // the frames the file shows end where the edit does.
        TailCase{"b3_edit_end.mp4", pattern() + kB3, "edit end"}, TailCase{"b0_edit_end.mp4", pattern() + kB0, "edit end"},
        // An MP4 cut short inside its data, and inside its last sample: its index lists
        // every sample, with or without B-pictures.
        TailCase{"b3_cut40.mp4", pattern() + kB3 + kFastStart, "cut 40"},
        TailCase{"b3_cut70.mp4", pattern() + kB3 + kFastStart, "cut 70"},
        TailCase{"b3_cut_last.mp4", pattern() + kB3 + kFastStart, "cut last"},
        TailCase{"b0_cut70.mp4", pattern() + kB0 + kFastStart, "cut 70"},
        // Matroska zeroed inside its last cluster (the demuxer stops there), or cut short:
        // its header, written first, gives the video's length.
        TailCase{"b0_zeroed.mkv", pattern() + kB0Long, "zeroed"}, TailCase{"b3_zeroed.mkv", pattern() + kB3Long, "zeroed"},
        TailCase{"refresh_zeroed.mkv", pattern() + kRefresh, "zeroed"},
        TailCase{"b3_cut70.mkv", pattern() + kB3, "cut 70"}, TailCase{"b3_cut_last.mkv", pattern() + kB3, "cut last"},
        // An AVI cut short loses its index with its end; its stream header counts its chunks,
        // one a frame. Where the pictures keep no presentation times (B-pictures), the frames
        // lost have no places, and the opening says where the file ends.
        TailCase{"mjpeg_cut70.avi", pattern() + std::vector<std::string>{"-c:v", "mjpeg"}, "cut 70"},
        TailCase{"b3_cut70.avi", pattern() + kB3, "cut 70", true},
        TailCase{"mpeg4_b2_cut70.avi", pattern() + std::vector<std::string>{"-c:v", "mpeg4", "-bf", "2"}, "cut 70", true},
        // Cut after a few of its 1000 frames: too few read to place the rest frame by frame.
        TailCase{"long_cut3.mkv", pattern("25", 40, "64x48") + kB3, "cut 3", true},
        // An MP4's index of 1000 samples takes more room beside small pictures.
        TailCase{"long_cut4.mp4", pattern("25", 40) + kB3 + kFastStart, "cut 4", true},
        TailCase{"long_b0_cut4.mp4", pattern("25", 40) + kB0 + kFastStart, "cut 4", true}),
    [](const auto& info) { return testNameOf(info.param.name); });

// The same Matroska damage held to FFmpeg's own decode, at one and six threads: the frames
// past the stop are missing, and every frame before it is told as FFmpeg decodes it.
INSTANTIATE_TEST_SUITE_P(
    Zeroed, DamageTruth,
    ::testing::Values(TruthClip{"h264_zeroed.mkv", "libx264", {"-g", "50", "-bf", "3"}, "zeroed"},
                      TruthClip{"h264_refresh_zeroed.mkv", "libx264",
                                {"-x264-params", "intra-refresh=1:keyint=50:bframes=0:ref=1:slices=1:cabac=1"},
                                "zeroed"}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
