// Damaged files: a frame that cannot be decoded is reported missing, never replaced by a
// neighbour; a frame that decodes with damage is served and reported damaged; a frame
// served as intact is itself; and every frame after the damage keeps its number.
#include "platform/movie.h"
#include "support/test_clips.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr int kFrames = 75;
constexpr int kWidth = 160;
constexpr int kHeight = 120;

using TestClips::readAll;
using TestClips::writeAll;

// Where each occurrence of `marker` starts.
QList<int> occurrences(const QByteArray& data, const QByteArray& marker, int from = 0, int to = -1)
{
    QList<int> at;
    for (int i = data.indexOf(marker, from); i >= 0 && (to < 0 || i < to); i = data.indexOf(marker, i + 1))
        at << i;
    return at;
}

struct Found {
    std::set<int> missing;
    std::set<int> damaged;
    std::set<int> notItself;   // served, and not the frame's own picture
};

// Asks for every frame forward, backward and by jumps, and checks that each one is itself,
// damaged (as isDamaged says) or missing (as isMissing says).
Found readEveryWay(MovieReader& movie)
{
    const int n = movie.frameCount();
    std::vector<int> order;
    for (int k = 0; k < n; ++k)
        order.push_back(k);
    for (int k = n - 1; k >= 0; --k)
        order.push_back(k);
    for (int k = 0; k < n; ++k)
        order.push_back((k * 37) % n);
    Found found;
    for (int k : order) {
        const QImage img = movie.frame(k);
        EXPECT_EQ(img.isNull(), movie.isMissing(k)) << "frame " << k;
        if (img.isNull()) {
            found.missing.insert(k);
        } else if (TestClips::readIndexPattern(img) != k) {
            found.notItself.insert(k);
            // Only a frame told damaged may be wrong, or one whose cluster failed its
            // checksum where the decoder took the damage without a word (told as such).
            const std::vector<int> unchecked = movie.checksumOnlyFrames();
            EXPECT_TRUE(movie.isDamaged(k) || std::count(unchecked.begin(), unchecked.end(), k))
                << "frame " << k << " reads as " << TestClips::readIndexPattern(img);
        }
    }
    // Once found missing, always missing; once served, always served.
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(movie.frame(k).isNull(), found.missing.count(k) > 0) << "frame " << k;
        if (movie.isDamaged(k))
            found.damaged.insert(k);
        EXPECT_FALSE(movie.isDamaged(k) && movie.isMissing(k)) << "frame " << k;
    }
    const std::vector<int> missing = movie.missingFrames();
    const std::vector<int> damaged = movie.damagedFrames();
    EXPECT_EQ(std::set<int>(missing.begin(), missing.end()), found.missing);
    EXPECT_EQ(std::set<int>(damaged.begin(), damaged.end()), found.damaged);
    return found;
}

class DamagedClips : public ::testing::Test {
protected:
    // A Motion JPEG AVI of index patterns, made once for the whole program.
    static QByteArray mjpegAvi()
    {
        static const QByteArray bytes = [] {
            QTemporaryDir tmp;
            const QString p = tmp.filePath(QStringLiteral("clip.avi"));
            QString error;
            EXPECT_TRUE(TestClips::makeClip(p, MovieCodec::MotionJpeg, 25.0, kFrames,
                                            [](int i) { return TestClips::indexPattern(i, kWidth, kHeight); },
                                            &error))
                << error.toStdString();
            return readAll(p);
        }();
        return bytes;
    }

    // The start of each frame's JPEG data in the AVI.
    static QList<int> jpegStarts(const QByteArray& avi)
    {
        return occurrences(avi, QByteArray("\xFF\xD8\xFF", 3));
    }

    std::unique_ptr<MovieReader> openDamaged(const QString& name, const QByteArray& data)
    {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(writeAll(p, data));
        QString error;
        auto movie = MovieReader::open(p, &error);
        EXPECT_TRUE(movie) << name.toStdString() << ": " << error.toStdString();
        return movie;
    }

    QTemporaryDir dir;
};

TEST_F(DamagedClips, AChunkLostFromAnAviLeavesAHoleInItsPlace)
{
    // Zeroing the bytes around a frame's chunk header makes the demuxer skip that chunk;
    // the AVI index still lists every frame, and so does the reader.
    const QByteArray avi = mjpegAvi();
    ASSERT_FALSE(avi.isEmpty());
    const int movi = avi.indexOf("movi");
    const int idx1 = avi.indexOf("idx1", movi);
    const QList<int> chunks = occurrences(avi, "00dc", movi, idx1);
    ASSERT_EQ(chunks.size(), kFrames);
    struct Case {
        const char* name;
        std::vector<int> lost;
    };
    for (const Case& c : {Case{"middle", {39}}, Case{"two in a row", {20, 21}}, Case{"second", {1}},
                          Case{"last", {kFrames - 1}}}) {
        SCOPED_TRACE(c.name);
        QByteArray data = avi;
        for (int k : c.lost)
            for (int i = chunks[k]; i < chunks[k] + 48; ++i)
                data[i] = 0;
        auto movie = openDamaged(QStringLiteral("lost.avi"), data);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->frameCount(), kFrames);
        const Found found = readEveryWay(*movie);
        EXPECT_EQ(found.missing, std::set<int>(c.lost.begin(), c.lost.end()));
        EXPECT_TRUE(found.damaged.empty());
        EXPECT_TRUE(movie->openingNote().contains(FrameRanges(c.lost))) << movie->openingNote().toStdString();
    }
}

TEST_F(DamagedClips, AnAviThatMisleadsItsDemuxerServesNoFrameUnderAnotherNumber)
{
    // With the first chunk header gone the demuxer takes the index's positions from the
    // wrong origin and cuts every packet from the wrong place.
    QByteArray data = mjpegAvi();
    const int movi = data.indexOf("movi");
    const int first = data.indexOf("00dc", movi);
    for (int i = first; i < first + 48; ++i)
        data[i] = 0;
    const QString p = dir.filePath(QStringLiteral("first.avi"));
    ASSERT_TRUE(writeAll(p, data));
    QString error;
    auto movie = MovieReader::open(p, &error);
    if (!movie) {
        EXPECT_TRUE(error.contains(QStringLiteral("first.avi"))) << error.toStdString();
        return;
    }
    readEveryWay(*movie);
}

TEST_F(DamagedClips, AnUndecodableJpegIsMissingNotItsNeighbour)
{
    // One damaged byte in frame 9. Where the decoder stops early it hands out its picture
    // buffer as it was, which held frame 8.
    const QByteArray avi = mjpegAvi();
    ASSERT_FALSE(avi.isEmpty());
    const QList<int> starts = jpegStarts(avi);
    ASSERT_EQ(starts.size(), kFrames);
    const int frame9 = starts[9];
    const QByteArray jpeg = avi.mid(frame9, starts[10] - frame9);
    const int dht = jpeg.indexOf(QByteArray("\xFF\xC4", 2));
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    const int sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(dht, 0);
    ASSERT_GT(sof, 0);
    ASSERT_GT(sos, 0);
    struct Case {
        const char* name;
        int offset;
        int mask;
    };
    for (const Case& c : {Case{"Huffman table counts", dht + 8, 0x01}, Case{"scan marker", sos + 1, 0xFF},
                          Case{"picture height", sof + 5, 0x10}}) {
        SCOPED_TRACE(c.name);
        QByteArray data = avi;
        data[frame9 + c.offset] = static_cast<char>(data[frame9 + c.offset] ^ c.mask);
        auto movie = openDamaged(QStringLiteral("flipped.avi"), data);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->frameCount(), kFrames);
        // Frame 9 fails to decode or decodes with damage; every other frame is itself.
        const Found found = readEveryWay(*movie);
        std::set<int> hit = found.missing;
        hit.insert(found.damaged.begin(), found.damaged.end());
        EXPECT_EQ(hit, std::set<int>{9});
    }
}

// A file cut short inside its last frame's JPEG, past the scan's start: the decoder makes
// a picture of what there is, so that frame is damaged, not missing, and no other is told.
TEST_F(DamagedClips, ALastFrameCutShortIsDamagedNotMissing)
{
    const QByteArray avi = mjpegAvi();
    ASSERT_FALSE(avi.isEmpty());
    const QList<int> starts = jpegStarts(avi);
    ASSERT_EQ(starts.size(), kFrames);
    const int last = starts.back();
    const int sos = avi.indexOf(QByteArray("\xFF\xDA", 2), last);
    ASSERT_GT(sos, last);
    auto movie = openDamaged(QStringLiteral("cut.avi"), avi.left(sos + 200));
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->frameCount(), kFrames);
    const Found found = readEveryWay(*movie);
    EXPECT_TRUE(found.missing.empty());
    EXPECT_EQ(found.damaged, std::set<int>{kFrames - 1});
    for (int k = 0; k + 1 < kFrames; ++k)
        EXPECT_EQ(TestClips::readIndexPattern(movie->frame(k)), k) << k;
}

TEST_F(DamagedClips, FlippedBytesInHevcNeverShowAnotherFrame)
{
    if (!MovieWriter::availableCodecs().contains(MovieCodec::Hevc))
        GTEST_SKIP() << "no HEVC encoder";
    // HEVC decodes flipped bits without complaint into a wrong picture; the checksum of
    // each Matroska cluster (a GOP here) tells which frames cannot be trusted, and where
    // the decoder says nothing the note says so.
    const QString p = dir.filePath(QStringLiteral("clip.mkv"));
    MovieWriter::Options options;
    options.gopSize = 25;
    QString error;
    ASSERT_TRUE(TestClips::makeClip(p, MovieCodec::Hevc, 25.0, kFrames,
                                    [](int i) { return TestClips::grainyIndexPattern(i, kWidth, kHeight); },
                                    &error, options))
        << error.toStdString();
    const QByteArray mkv = readAll(p);
    for (const double at : {0.3, 0.5, 0.9}) {
        SCOPED_TRACE(at);
        QByteArray data = mkv;
        const int from = static_cast<int>(data.size() * at);
        for (int i = from; i < from + 100; ++i)
            data[i] = static_cast<char>(~data[i]);
        auto movie = openDamaged(QStringLiteral("flipped.mkv"), data);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->frameCount(), kFrames);
        const Found found = readEveryWay(*movie);
        // The damage is in one GOP; the others are whole. What decodes is served, told
        // damaged or told by the failed checksum, and never another frame's picture.
        const std::vector<int> unchecked = movie->checksumOnlyFrames();
        std::set<int> told(unchecked.begin(), unchecked.end());
        told.insert(found.damaged.begin(), found.damaged.end());
        told.insert(found.missing.begin(), found.missing.end());
        EXPECT_FALSE(told.empty());
        EXPECT_LE(told.size(), 25u);
        for (int k : found.notItself)
            EXPECT_EQ(TestClips::readIndexPattern(movie->frame(k)), -1) << k;
        EXPECT_TRUE(movie->openingNote().contains(QStringLiteral("damaged")) || !movie->checksumNote().isEmpty())
            << movie->openingNote().toStdString();
    }
}

TEST_F(DamagedClips, AFailedChecksumDiscardsNoFrameThatDecodes)
{
    if (!MovieWriter::availableCodecs().contains(MovieCodec::Hevc))
        GTEST_SKIP() << "no HEVC encoder";
    // Three seconds in one GOP, and so in one cluster whose checksum the damage fails:
    // refusing the cluster would refuse the whole file.
    const QString p = dir.filePath(QStringLiteral("long-gop.mkv"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(p, MovieCodec::Hevc, 25.0, kFrames,
                                    [](int i) { return TestClips::grainyIndexPattern(i, kWidth, kHeight); },
                                    &error))
        << error.toStdString();
    QByteArray data = readAll(p);
    // 100 bits flipped here and there in the second half.
    for (int bit = 0; bit < 100; ++bit) {
        const int at = data.size() / 2 + (bit * 7919) % (data.size() / 2 - 64);
        data[at] = static_cast<char>(data[at] ^ (1 << (bit % 8)));
    }
    auto movie = openDamaged(QStringLiteral("flipped-bits.mkv"), data);
    ASSERT_TRUE(movie);
    const Found found = readEveryWay(*movie);
    EXPECT_GE(kFrames - static_cast<int>(found.missing.size()), 60);
    EXPECT_FALSE(found.damaged.empty() && movie->checksumOnlyFrames().empty());
    for (int k : found.notItself)
        EXPECT_EQ(TestClips::readIndexPattern(movie->frame(k)), -1) << k;
}

TEST_F(DamagedClips, AFrameFoundMissingIsAnsweredAtOnce)
{
    // Frames 30 to 44 lost their scans. Once the reader has met them, asking again
    // decodes nothing and seeks nowhere.
    QByteArray data = mjpegAvi();
    const QList<int> starts = jpegStarts(data);
    ASSERT_EQ(starts.size(), kFrames);
    for (int k = 30; k < 45; ++k) {
        const int sos = data.indexOf(QByteArray("\xFF\xDA", 2), starts[k]);
        data[sos + 1] = 0;
    }
    auto movie = openDamaged(QStringLiteral("stretch.avi"), data);
    ASSERT_TRUE(movie);
    for (int k = 0; k < kFrames; ++k) {
        EXPECT_EQ(movie->frame(k).isNull(), k >= 30 && k < 45) << k;
    }
    // A forward run through the stretch does not seek for each damaged frame.
    EXPECT_LE(movie->counters().seeks, 2);
    const MovieReader::Counters before = movie->counters();
    for (int k : {44, 30, 37})
        EXPECT_TRUE(movie->frame(k).isNull());
    EXPECT_EQ(movie->counters().packetsDecoded, before.packetsDecoded);
    EXPECT_EQ(movie->counters().seeks, before.seeks);
}

TEST_F(DamagedClips, AFileWhoseFirstFramesAllFailIsRefused)
{
    QByteArray data = mjpegAvi();
    for (int at : jpegStarts(data)) {
        const int sos = data.indexOf(QByteArray("\xFF\xDA", 2), at);
        data[sos + 1] = 0;
    }
    const QString p = dir.filePath(QStringLiteral("nothing.avi"));
    ASSERT_TRUE(writeAll(p, data));
    QString error;
    EXPECT_FALSE(MovieReader::open(p, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nothing.avi"))) << error.toStdString();
}

} // namespace

namespace {

TEST(FrameRangesText, RunsFitTheirLineAndCountWhatIsLeft)
{
    std::vector<int> everyOther;
    for (int k = 0; k < 300; k += 2)
        everyOther.push_back(k);
    std::vector<int> run;
    for (int k = 30; k < 38; ++k)
        run.push_back(k);
    run.push_back(39);
    struct Case {
        std::vector<int> indices;
        int width;
        const char* text;
    };
    for (const Case& c : {Case{{}, 0, ""}, Case{{6}, 0, "frame 7"}, Case{run, 0, "frames 31-38 and 40"},
                          Case{run, 19, "frames 31-38 and 40"},
                          Case{run, 12, "frames 31-38 and 1 more: see Check Video"},
                          Case{everyOther, 44, "frames 1, 3, 5 and 147 more: see Check Video"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FrameRanges(c.indices, c.width).toStdString(), c.text);
    }
    EXPECT_EQ(FrameDamageList({4, 5, 6}, {7, 9}).toStdString(), "frames 5-7 missing, frames 8 and 10 damaged");
    EXPECT_TRUE(FrameDamageList({}, {}).isEmpty());
}

} // namespace
