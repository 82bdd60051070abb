// Damage told as it is: files damaged here in the ways a disk or a transfer damages them,
// read by the reader and set beside the intact file and the library's own plain decoding.
// A frame identical to the intact one is ok; a frame that differs is damaged or missing; a
// frame the library decodes is never missing and is served as the library decodes it, at
// its own number; a frame predicted from a damaged one is damaged up to the next key frame;
// and all of it the same with one decoder thread and with several, in any reading order.
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr int kFrames = 75;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kGop = 25;

using TestClips::readAll;
using TestClips::writeAll;

// What the reader says of each frame, and its picture.
struct Reading {
    std::set<int> missing;
    std::set<int> damaged;
    std::vector<QImage> pictures;
    MovieReader::Counters counters;
};

// Reads every frame in `order` with the decoder threads capped at `threads`.
Reading readWith(const QString& path, int threads, const std::vector<int>& order)
{
    MovieReader::setDecoderThreads(threads);
    QString error;
    auto movie = MovieReader::open(path, &error);
    MovieReader::setDecoderThreads(0);
    Reading r;
    EXPECT_TRUE(movie) << error.toStdString();
    if (!movie)
        return r;
    r.pictures.resize(movie->frameCount());
    for (int k : order)
        if (k < movie->frameCount())
            r.pictures[k] = movie->frame(k);
    for (int k = 0; k < movie->frameCount(); ++k) {
        EXPECT_EQ(r.pictures[k].isNull(), movie->isMissing(k)) << "frame " << k;
        if (movie->isMissing(k))
            r.missing.insert(k);
        if (movie->isDamaged(k))
            r.damaged.insert(k);
    }
    r.counters = movie->counters();
    return r;
}

std::vector<int> forward(int n)
{
    std::vector<int> order(n);
    for (int k = 0; k < n; ++k)
        order[k] = k;
    return order;
}

std::vector<int> jumping(int n)
{
    std::vector<int> order;
    for (int k = n - 1; k >= 0; k -= 3)
        order.push_back(k);
    for (int k = 0; k < n; ++k)
        order.push_back((k * 37) % n);
    return order;
}

std::string listed(const std::set<int>& s)
{
    std::string out;
    for (int k : s)
        out += std::to_string(k) + " ";
    return out;
}

// A still, finely grained scene with a square moving across it: the codec predicts most of
// each picture from the one before, so damage carries on in the pictures predicted from it.
QImage scene(int i)
{
    QImage img = TestClips::grainyIndexPattern(0, kWidth, kHeight).convertToFormat(QImage::Format_RGB32);
    const int x = 8 + (3 * i) % (kWidth - 32);
    for (int y = 52; y < 68; ++y)
        for (int dx = 0; dx < 16; ++dx)
            img.setPixel(x + dx, y, qRgb(250, 250, 250));
    return img;
}

// The clips every case damages, made once: H.264 with B-frames in Matroska (with the
// muxer's cluster checksums), the same stream in Matroska without them and in MP4, and
// MPEG-2 in a transport stream.
class ConcealedDamage : public ::testing::Test {
protected:
    static QString source(const char* kind)
    {
        static QTemporaryDir dir;
        static std::map<std::string, QString> made;
        auto it = made.find(kind);
        if (it != made.end())
            return it->second;
        const QString mkv = dir.filePath(QStringLiteral("clip.mkv"));
        QString error;
        if (!made.count("mkv")) {
            MovieWriter::Options options;
            options.gopSize = kGop;
            options.maxBFrames = 2;
            EXPECT_TRUE(TestClips::makeClip(mkv, MovieCodec::H264, 25.0, kFrames,
                                            scene,
                                            &error, options))
                << error.toStdString();
            made["mkv"] = mkv;
            const QString plain = dir.filePath(QStringLiteral("plain.mkv"));
            EXPECT_TRUE(AvReference::remux(mkv, plain, "write_crc32=0", &error)) << error.toStdString();
            made["mkv-no-crc"] = plain;
            const QString mp4 = dir.filePath(QStringLiteral("clip.mp4"));
            EXPECT_TRUE(AvReference::remux(mkv, mp4, "movflags=faststart", &error)) << error.toStdString();
            made["mp4"] = mp4;
            const QString mpg = dir.filePath(QStringLiteral("clip.ts"));
            EXPECT_TRUE(AvReference::makeMpeg2Clip(mpg, 25.0, kFrames, scene, 15, 2, &error)) << error.toStdString();
            made["mpg"] = mpg;
        }
        return made[kind];
    }

    QTemporaryDir dir;
};

enum class Harm { FlipBit, ZeroMiddle, ZeroHeader, ZeroMpegSlice, ZeroTsPackets };

struct Case {
    const char* name;
    const char* clip;
    Harm harm;
    char type;                // the kind of picture damaged: 'P' or 'B'
    std::vector<int> near;    // damage the first picture of that kind from each of these on
};

// Frame index of each packet (decode order) by its timestamp.
std::vector<int> frameOfPackets(const std::vector<AvReference::PacketSpot>& packets)
{
    std::vector<int64_t> times;
    for (const auto& p : packets)
        times.push_back(p.pts);
    std::sort(times.begin(), times.end());
    std::vector<int> frames;
    for (const auto& p : packets)
        frames.push_back(static_cast<int>(std::lower_bound(times.begin(), times.end(), p.pts) - times.begin()));
    return frames;
}

TEST_F(ConcealedDamage, EveryFrameIsToldAsItDecodes)
{
    const Case cases[] = {
        {"a flipped bit, Matroska with checksums", "mkv", Harm::FlipBit, 'P', {35}},
        {"a flipped bit, Matroska without checksums", "mkv-no-crc", Harm::FlipBit, 'P', {35}},
        {"zeroed bytes mid-slice in a P-frame", "mp4", Harm::ZeroMiddle, 'P', {38}},
        {"zeroed bytes mid-slice in a B-frame", "mp4", Harm::ZeroMiddle, 'B', {41}},
        {"zeroed slice headers of two P-frames", "mp4", Harm::ZeroHeader, 'P', {60, 63}},
        {"zeroed bytes mid-slice in MPEG-2", "mpg", Harm::ZeroMpegSlice, 'P', {38}},
        {"zeroed transport stream packets in an MPEG-2 P-frame", "mpg", Harm::ZeroTsPackets, 'P', {38}},
        {"zeroed transport stream packets in an MPEG-2 I-frame", "mpg", Harm::ZeroTsPackets, 'I', {30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString intact = source(c.clip);
        ASSERT_FALSE(intact.isEmpty());
        const std::vector<AvReference::PacketSpot> packets = AvReference::packets(intact);
        ASSERT_GE(packets.size(), size_t(kFrames));
        const std::vector<int> frameOf = frameOfPackets(packets);
        const std::map<int64_t, AvReference::Decoded> intactDecode = AvReference::decodeByTime(intact, 1);
        std::vector<char> typeOf(kFrames, '?');
        std::vector<int64_t> timeOf(kFrames, 0);
        for (size_t i = 0; i < packets.size(); ++i) {
            if (frameOf[i] < kFrames) {
                timeOf[frameOf[i]] = packets[i].pts;
                const auto it = intactDecode.find(packets[i].pts);
                typeOf[frameOf[i]] = it != intactDecode.end() ? it->second.type : '?';
            }
        }

        QByteArray data = readAll(intact);
        std::set<int> hit;
        for (int from : c.near) {
            int k = from;
            while (k < kFrames && typeOf[k] != c.type)
                ++k;
            ASSERT_LT(k, kFrames) << "no " << c.type << "-frame from " << from;
            hit.insert(k);
            const size_t i = std::find(frameOf.begin(), frameOf.end(), k) - frameOf.begin();
            const AvReference::PacketSpot& p = packets[i];
            const int at = static_cast<int>(data.indexOf(p.head, p.pos));
            ASSERT_GE(at, 0);
            switch (c.harm) {
            case Harm::FlipBit:
                data[at + p.size / 2] = static_cast<char>(data[at + p.size / 2] ^ 0x10);
                break;
            case Harm::ZeroMiddle:
                for (int b = at + p.size / 2; b < at + p.size / 2 + 48; ++b)
                    data[b] = 0;
                break;
            case Harm::ZeroMpegSlice: {
                // Inside the slice of the picture's fifth row of macroblocks (its data is
                // split among the transport stream's packets).
                const int slice = static_cast<int>(data.indexOf(QByteArray("\0\0\1\5", 4), at));
                ASSERT_GT(slice, at);
                ASSERT_LT(slice, at + p.size + 512);
                for (int b = slice + 8; b < slice + 32; ++b)
                    data[b] = 0;
                break;
            }
            case Harm::ZeroTsPackets: {
                // Whole packets of the stream inside the picture's data, as a receiver
                // loses them: the demuxer finds the gap in their counter and flags what it
                // read as damaged, which is this picture and not the one decoded before it.
                constexpr int kTsPacket = 188;
                const int first = (at / kTsPacket + 2) * kTsPacket;
                ASSERT_LE(first + 3 * kTsPacket, at + p.size);
                for (int b = first; b < first + 3 * kTsPacket; ++b)
                    data[b] = 0;
                break;
            }
            case Harm::ZeroHeader:
                // The NAL header and the slice header after the unit's length.
                for (int b = at + 4; b < at + 4 + 12; ++b)
                    data[b] = 0;
                break;
            }
        }
        const QString damaged = dir.filePath(QStringLiteral("damaged.") + QFileInfo(intact).suffix());
        ASSERT_TRUE(writeAll(damaged, data));

        const Reading truth = readWith(intact, 1, forward(kFrames));
        ASSERT_EQ(truth.pictures.size(), size_t(kFrames));
        ASSERT_TRUE(truth.missing.empty() && truth.damaged.empty());
        const std::map<int64_t, AvReference::Decoded> plain = AvReference::decodeByTime(damaged, 1);

        const Reading one = readWith(damaged, 1, forward(kFrames));
        ASSERT_EQ(one.pictures.size(), size_t(kFrames)) << "no frame shifted, none lost from the grid";
        std::set<int> differ;
        for (int k = 0; k < kFrames; ++k) {
            const bool told = one.missing.count(k) || one.damaged.count(k);
            const bool same = !one.pictures[k].isNull() && one.pictures[k] == truth.pictures[k];
            if (!same)
                differ.insert(k);
            EXPECT_EQ(told, !same) << "frame " << k << (same ? " is intact" : " differs");
            if (plain.count(timeOf[k])) {
                EXPECT_FALSE(one.missing.count(k)) << "frame " << k << " decodes";
            }
            // Never a neighbour's picture in its place.
            for (int j : {k - 1, k + 1})
                if (j >= 0 && j < kFrames && !one.pictures[k].isNull()) {
                    EXPECT_FALSE(one.pictures[k] == truth.pictures[j]) << "frame " << k << " shows frame " << j;
                }
        }
        EXPECT_FALSE(differ.empty());
        for (int k : hit)
            EXPECT_TRUE(one.missing.count(k) || one.damaged.count(k)) << "frame " << k;
        // What is predicted from a damaged or missing P-frame, in decode order up to the
        // next key frame, is damaged too.
        for (int k : hit) {
            if (typeOf[k] != 'P')
                continue;
            size_t i = std::find(frameOf.begin(), frameOf.end(), k) - frameOf.begin();
            for (++i; i < packets.size() && !packets[i].key; ++i)
                if (frameOf[i] > 0) {
                    EXPECT_TRUE(one.damaged.count(frameOf[i]) || one.missing.count(frameOf[i]))
                        << "frame " << frameOf[i] << " after " << k;
                }
        }
        // Read forward, a damaged group is decoded again once from its key frame, so that it
        // is decoded the same way however it is reached, and once at opening where a
        // checksum fails (to find which of its frames); no frame costs a seek of its own.
        std::set<int> groups;
        for (int k : hit) {
            const size_t at = std::find(frameOf.begin(), frameOf.end(), k) - frameOf.begin();
            groups.insert(static_cast<int>(std::count_if(packets.begin(), packets.begin() + at + 1,
                                                         [](const AvReference::PacketSpot& p) { return p.key; })));
        }
        const int64_t again = static_cast<int64_t>(groups.size()) * (std::string(c.clip) == "mkv" ? 2 : 1);
        // (A transport stream's demuxer may need a second try to land on a key frame.)
        EXPECT_LE(one.counters.seeks, 1 + again + one.counters.missedLandings);
        EXPECT_LE(one.counters.packetsDecoded, static_cast<int64_t>(packets.size()) + kGop * again);

        // The same with the decoder's threads, forward and in jumps.
        for (const bool jumps : {false, true}) {
            SCOPED_TRACE(jumps ? "in jumps" : "forward");
            const Reading many = readWith(damaged, 8, jumps ? jumping(kFrames) : forward(kFrames));
            EXPECT_EQ(listed(many.missing), listed(one.missing));
            EXPECT_EQ(listed(many.damaged), listed(one.damaged));
            ASSERT_EQ(many.pictures.size(), one.pictures.size());
            for (int k = 0; k < kFrames; ++k)
                EXPECT_TRUE(many.pictures[k] == one.pictures[k]) << "frame " << k;
        }
    }
}

} // namespace

namespace {

// An MP4 whose index lists every frame but whose data stop short, at several points: the
// frames left keep their numbers and the stream's rate, however few are left, and each is
// itself or told damaged; the rest are missing.
TEST_F(ConcealedDamage, ACutFileKeepsItsRateAndItsNumbers)
{
    const QString intact = source("mp4");
    ASSERT_FALSE(intact.isEmpty());
    const QByteArray whole = readAll(intact);
    const Reading truth = readWith(intact, 1, forward(kFrames));
    const std::vector<AvReference::PacketSpot> packets = AvReference::packets(intact);
    ASSERT_GE(packets.size(), size_t(kFrames));
    // Cut after the first few packets (the rate then rests on two or three timestamps),
    // and further on.
    for (const int kept : {2, 3, 4, 6, 30, 60}) {
        SCOPED_TRACE(kept);
        const int cut = static_cast<int>(packets[kept - 1].pos) + packets[kept - 1].size;
        const QString p = dir.filePath(QStringLiteral("cut.mp4"));
        ASSERT_TRUE(writeAll(p, whole.left(cut)));
        QString error;
        auto movie = MovieReader::open(p, &error);
        if (!movie) {
            EXPECT_TRUE(error.contains(QStringLiteral("cut.mp4"))) << error.toStdString();
            continue;
        }
        EXPECT_DOUBLE_EQ(movie->frameRate(), 25.0);
        EXPECT_LE(movie->frameCount(), kFrames);
        int served = 0;
        for (int k = 0; k < movie->frameCount(); ++k) {
            const QImage img = movie->frame(k);
            if (img.isNull()) {
                EXPECT_TRUE(movie->isMissing(k)) << "frame " << k;
                continue;
            }
            ++served;
            if (!movie->isDamaged(k)) {
                EXPECT_TRUE(img == truth.pictures[k]) << "frame " << k << " is another frame's picture";
            }
        }
        EXPECT_GT(served, 0);
    }
}

} // namespace
