// Packets lost from a file (FFmpeg's own remuxer leaving them out, as a damaged stretch the
// demuxer skips would): in every container the stream keeps its constant rate, each lost
// frame is a hole in its own place, and every frame after it keeps its number. A clip long
// enough that one lost frame moves the average rate by less than the slack a single step
// is given, where the average's grid still runs whole frames off by the end.
#include "damaged_reading.h"
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 300;
constexpr int kGop = 25;
constexpr double kFps = 25.0;
constexpr int kWidth = 96;
constexpr int kHeight = 72;

// Copies `from` into `to` without the packets (in file order, from 0) listed.
bool dropPackets(const QString& from, const QString& to, const std::vector<int>& drop, QString* error)
{
    QString expr;
    for (int n : drop)
        expr += (expr.isEmpty() ? QString() : QStringLiteral("+")) + QStringLiteral("eq(n\\,%1)").arg(n);
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                       QStringLiteral("-y"), QStringLiteral("-i"), from, QStringLiteral("-c"),
                                       QStringLiteral("copy"), QStringLiteral("-bsf:v"),
                                       QStringLiteral("noise=drop=") + expr, to});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
        return false;
    }
    return true;
}

struct Source {
    const char* name;
    MovieCodec codec;
    int maxBFrames;
    // The container stores decode times, which tell where in decode order a packet was
    // lost. Matroska's are made up from the presentation times, which do not: there the
    // frames of the group a packet was lost from that are decoded after it may be wrong
    // unnoticed where the decoder says nothing.
    bool decodeTimes = true;
};

void PrintTo(const Source& s, std::ostream* os)
{
    *os << s.name;
}

class DroppedPackets : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        if (!MovieWriter::availableCodecs().contains(GetParam().codec))
            GTEST_SKIP() << "no encoder";
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "no ffmpeg command";
        clean = dir.filePath(QStringLiteral("clean_") + QLatin1String(GetParam().name));
        MovieWriter::Options options;
        options.gopSize = kGop;
        options.maxBFrames = GetParam().maxBFrames;
        QString error;
        ASSERT_TRUE(TestClips::makeClip(clean, GetParam().codec, kFps, kFrames,
                                        [](int i) { return TestClips::indexPattern(i, kWidth, kHeight); }, &error,
                                        options))
            << error.toStdString();
        spots = AvReference::packets(clean);
        ASSERT_EQ(static_cast<int>(spots.size()), kFrames);
    }

    // The frame each packet is: its place on the grid of the clean clip's times.
    int frameOf(int packet) const
    {
        std::vector<int64_t> all;
        for (const auto& s : spots)
            all.push_back(s.pts);
        std::sort(all.begin(), all.end());
        if (all[0] == all[1])
            return packet;   // no timestamps (AVI): a stream that does not reorder
        return static_cast<int>(std::llround(double(spots[packet].pts - all[0]) / double(all[1] - all[0])));
    }

    // Key packets after the first, in file order.
    std::vector<int> keyPackets() const
    {
        std::vector<int> keys;
        for (int i = 1; i < static_cast<int>(spots.size()); ++i)
            if (spots[i].key)
                keys.push_back(i);
        return keys;
    }

    QTemporaryDir dir;
    QString clean;
    std::vector<AvReference::PacketSpot> spots;
};

TEST_P(DroppedPackets, LostFramesAreHolesInTheirPlacesAndNoFrameShifts)
{
    const std::vector<int> keys = keyPackets();
    ASSERT_GE(keys.size(), 6u);
    // Not a key packet: one, two in a row, eight in a row; and a group's key packet.
    struct Drop {
        const char* what;
        std::vector<int> packets;
    };
    std::vector<Drop> drops = {{"one", {keys[4] + 7}},
                               {"two", {keys[2] + 3, keys[2] + 4}},
                               {"eight", {}},
                               {"a key packet", {keys[5]}}};
    for (int i = 0; i < 8; ++i)
        drops[2].packets.push_back(keys[1] + 5 + i);
    const bool intraOnly = keys.size() + 1 == spots.size();
    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.what);
        const QString damaged = dir.filePath(QStringLiteral("%1_%2").arg(QString::number(drop.packets.front()),
                                                                         QLatin1String(GetParam().name)));
        QString error;
        ASSERT_TRUE(dropPackets(clean, damaged, drop.packets, &error)) << error.toStdString();
        auto movie = MovieReader::open(damaged, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        EXPECT_DOUBLE_EQ(movie->frameRate(), kFps);
        EXPECT_FALSE(movie->variableFrameRate());
        ASSERT_EQ(movie->frameCount(), kFrames);

        std::set<int> lost;
        for (int p : drop.packets)
            lost.insert(frameOf(p));
        // The group the loss is in, and with a key packet lost, the frames predicted from it.
        std::set<int> keyFrames{0};
        for (int p : keyPackets())
            keyFrames.insert(frameOf(p));
        const int groupStart = *std::prev(keyFrames.upper_bound(*lost.begin()));
        const auto next = keyFrames.upper_bound(*lost.rbegin());
        const int groupEnd = next == keyFrames.end() ? kFrames : *next;
        for (int k = 0; k < kFrames; ++k) {
            const QImage img = movie->frame(k);
            EXPECT_EQ(img.isNull(), movie->isMissing(k)) << k;
            if (lost.count(k)) {
                EXPECT_TRUE(movie->isMissing(k)) << k;
                continue;
            }
            if (!GetParam().decodeTimes && k >= groupStart && k < groupEnd)
                continue;
            const bool untouched = k < groupStart || k >= groupEnd || (intraOnly && !lost.count(k));
            if (untouched) {
                EXPECT_FALSE(movie->isMissing(k) || movie->isDamaged(k)) << k;
                EXPECT_EQ(TestClips::readIndexPattern(img), k);
            } else if (!img.isNull() && TestClips::readIndexPattern(img) >= 0
                       && TestClips::readIndexPattern(img) != k) {
                // In the damaged group, a frame that shows another is told damaged (what the
                // decoder made up for the lost pictures may show any of them). One garbled
                // where the decoder said nothing cannot be told: a lost packet's decode
                // times look as a camera's dropped frame's, from which nothing is predicted.
                EXPECT_TRUE(movie->isDamaged(k)) << k << " reads as " << TestClips::readIndexPattern(img);
            }
        }
    }
}

// An MPEG program stream times a picture only where a PES packet starts with it: a picture
// begun inside another's packet comes with its decode time alone, and a B-picture lost
// before it leaves such a picture behind. It keeps its place (a B-picture is shown as it is
// decoded), and the pictures after it keep theirs.
TEST(MpegProgramStream, APictureWithoutItsOwnTimeKeepsItsPlace)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();   // a packet with no time
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mpg"));
    const QString damaged = dir.filePath(QStringLiteral("dropped.mpg"));
    QProcess make;
    make.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=320x240:rate=25:duration=4"), QStringLiteral("-pix_fmt"),
                QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-g"),
                QStringLiteral("12"), QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-b:v"),
                QStringLiteral("800k"), clean});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(clean);
    ASSERT_GT(spots.size(), 51u);
    ASSERT_NE(spots[50].pts, kNoTime);
    QString error;
    ASSERT_TRUE(dropPackets(clean, damaged, {50}, &error)) << error.toStdString();
    const std::vector<AvReference::PacketSpot> left = AvReference::packets(damaged);
    if (std::none_of(left.begin(), left.end(), [](const auto& s) { return s.pts == kNoTime; }))
        GTEST_SKIP() << "the muxer timed every picture";

    int64_t first = spots[0].pts;
    for (const auto& s : spots)
        first = std::min(first, s.pts);
    const int lost = static_cast<int>((spots[50].pts - first) / 3600);   // 90 kHz, 25 frames a second
    const Reading intact = readWith(clean, 1);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const Reading read = readWith(damaged, threads);
        ASSERT_EQ(read.count, intact.count);
        EXPECT_EQ(read.missing, std::set<int>{lost});
        for (int k = 0; k < read.count; ++k)
            if (k != lost && !read.damaged.count(k)) {
                EXPECT_EQ(read.pictures[k], intact.pictures[k]) << "frame " << k;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, DroppedPackets,
                         ::testing::Values(Source{"h264.mp4", MovieCodec::H264, -1},
                                           Source{"h264.mov", MovieCodec::H264, -1},
                                           Source{"h264.mkv", MovieCodec::H264, -1, false},
                                           Source{"h264.avi", MovieCodec::H264, 0},
                                           Source{"mjpeg.avi", MovieCodec::MotionJpeg, -1},
                                           Source{"mjpeg.mov", MovieCodec::MotionJpeg, -1}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '.')
                                     c = '_';
                             return n;
                         });

} // namespace
