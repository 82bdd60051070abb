// A camera's dropped frames in MPEG-1/2, MPEG-4 part 2 and VP9: frames left out before
// encoding, their times kept, as a camera that missed them writes its file. The encoder
// never saw them, so the pictures after them are predicted from pictures that are there:
// each is a hole at its own place and every frame after it is told ok, at any thread count,
// with the picture of its own source frame (each carries its number) and FFmpeg's picture
// of it where FFmpeg puts that at its place. Packets lost from the file leave the same steps
// in the timestamps; there the frames predicted from a lost reference are told damaged (see
// movie_truth_mpeg2_test.cpp, movie_truth_mpeg4_test.cpp and movie_truth_vp9_test.cpp).
// The encoder counts the pictures it encodes between key pictures, so a group with a
// dropped frame holds as many as the others, however many groups there are to go by
// (a short key interval puts each drop right before a key picture).
#include "damage_truth_judge.h"

#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Dropped {
    const char* name;   // the container by its extension
    const char* encoder;
    std::vector<std::string> options;
    // Made from pictures that compress to a few hundred bytes (the source without grain):
    // a program stream then times only the pictures that start a packet of its own.
    bool smallPictures = false;
    // How far from a dropped frame a decodable frame may be told missing: where the
    // untimed pictures between the two timed ones around a drop may lie on either side of
    // it, none of them has a place the stream settles.
    int unsettledReach = 0;
};

void PrintTo(const Dropped& d, std::ostream* os)
{
    *os << d.name;
}

// The frames a camera dropped, as source frame numbers (from 0).
const std::set<int> kDropped{40, 61, 62, 63};

// The source: 100 frames at 25 fps, each carrying its own number, stored losslessly once
// per program.
QString numberedSource()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("numbered.mkv"));
        QString error;
        const bool made = TestClips::makeLosslessClip(
            p, 25.0, 100, [](int k) { return TestClips::grainyIndexPattern(k, 160, 120); }, &error);
        EXPECT_TRUE(made) << error.toStdString();
        return made ? p : QString();
    }();
    return path;
}

// The same numbers on a flat background, stored once per program: an encoder makes a few
// hundred bytes of each picture.
QString smallPicturesSource()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("numbered_flat.mkv"));
        QString error;
        const bool made = TestClips::makeLosslessClip(
            p, 25.0, 100, [](int k) { return TestClips::indexPattern(k, 160, 120); }, &error);
        EXPECT_TRUE(made) << error.toStdString();
        return made ? p : QString();
    }();
    return path;
}

// Every frame of the reader's with the number its picture carries (-1: none read) and the
// MD5 of its bytes, and what it tells of each.
struct NumberedReading {
    int count = 0;
    std::set<int> missing, damaged;
    std::vector<int> numbers;
    std::vector<QByteArray> pictures;
};

NumberedReading readNumbers(const QString& path, int threads)
{
    NumberedReading r;
    MovieReader::setDecoderThreads(threads);
    QString error;
    auto movie = MovieReader::open(path, &error);
    MovieReader::setDecoderThreads(0);
    EXPECT_TRUE(movie) << error.toStdString();
    if (!movie)
        return r;
    r.count = movie->frameCount();
    for (int k = 0; k < r.count; ++k) {
        const QImage img = movie->frame(k);
        r.numbers.push_back(TestClips::readIndexPattern(img));
        r.pictures.push_back(img.isNull() ? QByteArray() : md5Of(img));
    }
    for (int k = 0; k < r.count; ++k) {
        if (movie->isMissing(k))
            r.missing.insert(k);
        if (movie->isDamaged(k))
            r.damaged.insert(k);
    }
    return r;
}

// The numbered source made by `c`'s encoder into `path`: frame 40 and frames 61 to 63
// never reach the encoder; the others keep their times. False where this FFmpeg lacks it.
bool makeDropped(const QString& path, const Dropped& c)
{
    const QString source = c.smallPictures ? smallPicturesSource() : numberedSource();
    if (source.isEmpty())
        return false;
    QStringList make{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), source,
                     QStringLiteral("-vf"), QStringLiteral("select='not(eq(n\\,40)+between(n\\,61\\,63))'"),
                     QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-pix_fmt"),
                     QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QLatin1String(c.encoder)};
    for (const std::string& o : c.options)
        make << QString::fromStdString(o);
    return runFfmpeg(make << path);
}

// Every frame told ok in `r` shows its own source frame.
void expectOwnPicturesOk(const NumberedReading& r)
{
    for (int k = 0; k < r.count; ++k)
        if (!r.missing.count(k) && !r.damaged.count(k)) {
            EXPECT_EQ(r.numbers[k], k) << "frame " << k << ", told ok, shows another frame's picture";
        }
}

class CameraDrops : public ::testing::TestWithParam<Dropped> {
protected:
    QTemporaryDir dir;
};

TEST_P(CameraDrops, AreHolesAndTheFramesAfterThemAreOk)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const Dropped& c = GetParam();
    const QString path = dir.filePath(QLatin1String(c.name));
    if (!makeDropped(path, c))
        GTEST_SKIP() << "no " << c.encoder << " encoder";

    // FFmpeg's pictures of their own source frames. It guesses the times of an AVI's
    // reference pictures among B-pictures, and puts some of them at another frame's place.
    std::map<int, QByteArray> ffmpegOf;
    for (const auto& [ts, d] : AvReference::decodeByOwnTime(path, 1))
        if (const int n = TestClips::readIndexPattern(d.rgb); n >= 0)
            ffmpegOf.emplace(n, md5Of(d.rgb));
    ASSERT_GT(ffmpegOf.size(), 90u);

    for (int threads : {1, 6}) {
        SCOPED_TRACE(threads);
        const NumberedReading r = readNumbers(path, threads);
        ASSERT_EQ(r.count, 100);
        std::set<int> unsettled;
        std::set_difference(r.missing.begin(), r.missing.end(), kDropped.begin(), kDropped.end(),
                            std::inserter(unsettled, unsettled.end()));
        EXPECT_TRUE(std::includes(r.missing.begin(), r.missing.end(), kDropped.begin(), kDropped.end()));
        for (int k : unsettled) {
            int nearest = r.count;
            for (int d : kDropped)
                nearest = std::min(nearest, std::abs(k - d));
            EXPECT_LE(nearest, c.unsettledReach) << "frame " << k << " is told missing";
        }
        EXPECT_TRUE(r.damaged.empty()) << "frame " << *r.damaged.begin() << " is told damaged";
        expectOwnPicturesOk(r);
        for (const auto& [k, md5] : ffmpegOf)
            if (k < r.count && !r.missing.count(k) && !r.damaged.count(k)) {
                EXPECT_EQ(r.pictures[k], md5) << "frame " << k << " is not FFmpeg's picture of it";
            }
    }
}

const std::vector<std::string> kBFrames{"-bf", "2", "-g", "25", "-q:v", "4"};

// The time in the header of the P-picture of frame 64 (decoded before the B-pictures of
// frames 59 and 60 and the three empty chunks) made to name frame 51: none of the places its
// chunk allows. Where it is shown, it is not told ok; nor is any frame that does not show
// its own source frame.
TEST(CameraDropsInMpeg4, APictureWhoseTimeDisagreesWithItsChunkIsNotToldOk)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mpeg4_bframes.avi"));
    if (!makeDropped(path, Dropped{"mpeg4_bframes.avi", "mpeg4", kBFrames}))
        GTEST_SKIP() << "no mpeg4 encoder";
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(path);
    size_t gap = 0;
    while (gap + 1 < spots.size() && spots[gap + 1].dts - spots[gap].dts != 4)
        ++gap;
    ASSERT_GE(gap, 2u);
    ASSERT_LT(gap + 1, spots.size()) << "no three empty chunks";
    const AvReference::PacketSpot& p = spots[gap - 2];
    QByteArray data = TestClips::readAll(path);
    const qsizetype vop = data.indexOf(QByteArray("\x00\x00\x01\xB6", 4), p.pos);
    ASSERT_GE(vop, 0);
    ASSERT_LT(vop, p.pos + p.size);
    // After the start code: the coding type, a 1 for each second passed and a 0, a marker,
    // and five bits of time (25 ticks a second).
    int64_t bit = (vop + 4) * 8 + 2;
    const auto at = [&](int64_t b) { return (static_cast<uint8_t>(data[qsizetype(b / 8)]) >> (7 - b % 8)) & 1; };
    while (at(bit))
        ++bit;
    bit += 2;
    int time = 0;
    for (int i = 0; i < 5; ++i)
        time = time << 1 | at(bit + i);
    ASSERT_EQ(time, 64 % 25) << "not the P-picture of frame 64";
    for (int i = 0; i < 5; ++i) {
        const uint8_t mask = static_cast<uint8_t>(1 << (7 - (bit + i) % 8));
        char& byte = data[qsizetype((bit + i) / 8)];
        byte = static_cast<char>(((51 % 25) >> (4 - i)) & 1 ? byte | mask : byte & ~mask);
    }
    ASSERT_TRUE(TestClips::writeAll(path, data));

    for (int threads : {1, 6}) {
        SCOPED_TRACE(threads);
        const NumberedReading r = readNumbers(path, threads);
        ASSERT_EQ(r.count, 100);
        expectOwnPicturesOk(r);
        EXPECT_TRUE(r.missing.count(64) || r.damaged.count(64));
    }
}

// A program stream still being written when it is opened: the table is read from the part
// written so far, the stream's own times from more of it. The two readings part at the end
// of the first; before it, each packet has its own time, and the untimed pictures among the
// camera's drops are placed by their numbers, not by the times the demuxer counted for them.
TEST(CameraDropsInMpeg2, AFileThatGrowsWhileOpenedShowsNoFrameOkWithAnothersPicture)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.mpg"));
    if (!makeDropped(path, Dropped{"growing.mpg", "mpeg2video", {"-g", "12", "-bf", "2", "-q:v", "4"}, true}))
        GTEST_SKIP() << "no mpeg2video encoder";
    const QByteArray whole = TestClips::readAll(path);
    // Whole packs (2048 bytes) up to past the last drop.
    const qsizetype written = whole.size() * 3 / 4 / 2048 * 2048;
    ASSERT_TRUE(TestClips::writeAll(path, whole.left(written)));
    bool grown = false;
    QString error;
    auto movie = MovieReader::open(path, &error, [&](double done) {
        if (done >= 1.0 && !grown)
            grown = TestClips::writeAll(path, whole);
        return true;
    });
    ASSERT_TRUE(movie) << error.toStdString();
    ASSERT_TRUE(grown);
    NumberedReading r;
    r.count = movie->frameCount();
    ASSERT_GT(r.count, 64);
    ASSERT_LT(r.count, 100) << "the table was read from the whole file";
    for (int k = 0; k < r.count; ++k) {
        r.numbers.push_back(TestClips::readIndexPattern(movie->frame(k)));
        if (movie->isMissing(k))
            r.missing.insert(k);
        if (movie->isDamaged(k))
            r.damaged.insert(k);
    }
    expectOwnPicturesOk(r);
    EXPECT_TRUE(std::includes(r.missing.begin(), r.missing.end(), kDropped.begin(), kDropped.end()));
}

const std::vector<std::string> kMpeg2{"-g", "25", "-bf", "2", "-q:v", "4"};
const std::vector<std::string> kVp9{"-deadline", "realtime", "-cpu-used", "8"};

std::vector<std::string> withKeysEvery(const char* frames, std::vector<std::string> options)
{
    options.insert(options.begin(), {"-g", frames});
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CameraDrops,
    ::testing::Values(Dropped{"mpeg2.mpg", "mpeg2video", kMpeg2}, Dropped{"mpeg2.ts", "mpeg2video", kMpeg2},
                      Dropped{"mpeg4.avi", "mpeg4", {"-g", "25", "-q:v", "4"}},
                      // The P-picture of source frame 64 is decoded before the B-pictures of
                      // 59 and 60, then three chunks are empty: taken for a lost reference
                      // there, it was shown at frame 61, told ok, and frame 64 told missing.
                      Dropped{"mpeg4_bframes.avi", "mpeg4", kBFrames},
                      Dropped{"vp9.webm", "libvpx-vp9", withKeysEvery("25", kVp9)},
                      Dropped{"vp9_keys_every_10.webm", "libvpx-vp9", withKeysEvery("10", kVp9)},
                      Dropped{"mpeg4_keys_every_10.avi", "mpeg4", {"-g", "10", "-q:v", "4"}},
                      Dropped{"mpeg2_keys_every_12.ts", "mpeg2video", {"-g", "12", "-bf", "2", "-q:v", "4"}},
                      // A program stream times a picture only where it starts a packet of
                      // its own: the last key picture has no time, and with pictures this
                      // small most go without one, some of them right around the drops. The
                      // B-pictures of source frames 59 and 60 lie untimed between the
                      // reference of 58 and the key picture of 64: they may show any two of
                      // 59 to 63.
                      Dropped{"mpeg2_keys_every_12.mpg", "mpeg2video", {"-g", "12", "-bf", "2", "-q:v", "4"}},
                      Dropped{"mpeg2_keys_every_12_small.mpg", "mpeg2video",
                              {"-g", "12", "-bf", "2", "-q:v", "20"}, false, 12},
                      // Pictures of a few hundred bytes: a program stream packet holds several,
                      // and times only the first. The demuxer timed the others by counting on
                      // from it: the B-picture of source frame 41 was shown at the dropped frame
                      // 40, told ok, and so were the frames after it, each one late. Where a
                      // drop lies between the timed pictures around an untimed one, its place
                      // is not settled: it is decoded and shown nowhere, and the frames it may
                      // show are told missing.
                      Dropped{"mpeg2_small_pictures_keys_every_12.mpg", "mpeg2video",
                              {"-g", "12", "-bf", "2", "-q:v", "4"}, true, 12},
                      Dropped{"mpeg2_small_pictures_keys_every_15.mpg", "mpeg2video",
                              {"-g", "15", "-q:v", "20"}, true, 15},
                      Dropped{"mpeg2_small_pictures_keys_every_25.mpg", "mpeg2video",
                              {"-g", "25", "-bf", "2", "-q:v", "4"}, true, 25}),
    [](const auto& info) { return testNameOf(info.param.name); });

} // namespace
