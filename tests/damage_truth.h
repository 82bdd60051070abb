// Damaged clips of a kind set beside FFmpeg's own decode of them on one thread, packet by
// packet: every frame FFmpeg decodes comes out (none is told missing), every frame whose
// packet FFmpeg complains of is told damaged or missing, no frame before the first one the
// damage changes is blamed, every frame told ok has FFmpeg's picture of its own place (none
// shifted), and every reading, at one and at six decoder threads and on a second run, tells
// the same and gives the same pictures.
//
// Shared by the programs that hold it over their own kinds of clip.
#pragma once
#include "damaged_reading.h"
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

struct TruthClip {
    const char* name;      // file name: the container by its extension
    const char* encoder;   // FFmpeg's encoder and its options
    std::vector<std::string> options;
    // The noise filter's options, over the packet number n; or the file's bytes cut:
    // "truncate" keeps its first 70 %, "ts loss" takes twelve 188-byte transport packets
    // out of its middle, as a lossy link loses them.
    const char* damage;
    const char* size = "160x120";
};

// Encoders' options shared by the programs of one kind: AV1 from libaom as a live camera
// would make it, and H.264 with intra refresh (no key frame after the first; the container
// marks its recovery points as key).
inline const std::vector<std::string> kAomRealtime{"-usage", "realtime", "-cpu-used", "8", "-g", "25", "-threads", "1"};
inline const std::vector<std::string> kIntraRefresh{"-x264-params", "intra-refresh=1:keyint=30:bframes=0"};

// The remuxed clip `from` damaged as `damage` says (see TruthClip) into `to`.
inline bool damageClip(const QString& from, const QString& to, const char* damage)
{
    const std::string how = damage;
    if (how != "truncate" && how != "ts loss")
        return copyWithNoise(from, to, QLatin1String(damage));
    QByteArray data = TestClips::readAll(from);
    if (data.size() < 188 * 100)
        return false;
    if (how == "truncate") {
        data.truncate(data.size() * 7 / 10);
    } else {
        const qsizetype at = data.size() / 2 / 188 * 188;
        if (data[at] != 0x47)
            return false;   // not a transport stream of 188-byte packets
        data.remove(at, 12 * 188);
    }
    return TestClips::writeAll(to, data);
}

inline void PrintTo(const TruthClip& c, std::ostream* os)
{
    *os << c.name;
}

// FFmpeg's single-threaded decode: the MD5 of each picture (as the reader converts it) by
// its timestamp, and the timestamps of the packets it complained of. Its messages come
// while it decodes the packet last read (one thread decodes a packet as it is sent), so
// each is told by the packet the demuxer gave before it; so is its note that a picture came
// out flagged corrupt.
struct FfmpegTruth {
    std::map<int64_t, QByteArray> pictures;
    std::set<int64_t> complainedOf;
    int untimed = 0;
};

inline QByteArray md5Of(const QImage& img)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    for (int y = 0; y < img.height(); ++y)
        h.addData(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4));
    return h.result();
}

// A message of the demuxer, not of the decoder: of the file ("File ended prematurely"),
// of no packet it gave. Its parser reads ahead of the decoder and speaks as NULL.
inline bool fromDemuxer(const QByteArray& line)
{
    for (const char* who : {"[NULL @", "[matroska,webm @", "[mov,mp4,m4a,3gp,3g2,mj2 @", "[mpegts @", "[avi @"})
        if (line.startsWith(who))
            return true;
    return false;
}

inline FfmpegTruth ffmpegTruth(const QString& path)
{
    FfmpegTruth t;
    for (const auto& [ts, d] : AvReference::decodeByTime(path, 1)) {
        if (ts != std::numeric_limits<int64_t>::min())
            t.pictures[ts] = md5Of(d.rgb);
        else
            ++t.untimed;   // the last of reordered pictures in AVI: FFmpeg gives it no time
    }
    QByteArray err;
    runFfmpeg({QStringLiteral("-loglevel"), QStringLiteral("level+info"), QStringLiteral("-debug_ts"),
               QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-copyts"), QStringLiteral("-i"), path,
               QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
              nullptr, &err);
    int64_t current = -1;
    bool known = false;
    for (const QByteArray& line : err.split('\n')) {
        if (line.contains("demuxer -> ")) {
            const int at = line.indexOf(" pkt_pts:");
            const QByteArray v = line.mid(at + 9, line.indexOf(' ', at + 9) - at - 9);
            current = v.toLongLong(&known);
        } else if (known && ((line.contains("[error]") && !fromDemuxer(line)) || line.contains("corrupt decoded frame"))) {
            t.complainedOf.insert(current);
        }
    }
    return t;
}

// A kind's intact clip, remuxed as its damaged copies are (so both carry the same
// timestamps), and FFmpeg's decode of it: made once per program, when a case first asks,
// and shared by the cases of the same encoder, options, size and container, whichever of
// them runs first. Null where this FFmpeg lacks the encoder.
struct IntactClip {
    QString remuxed;
    bool remuxOk = false;
    FfmpegTruth truth;
};

inline const IntactClip* intactClip(const TruthClip& c)
{
    static QTemporaryDir dir;   // to the end of the program, with the clips in it
    static std::map<std::string, std::unique_ptr<IntactClip>> made;
    const std::string name = c.name;
    const std::string container = name.substr(name.rfind('.'));
    std::string key = std::string(c.encoder) + '|' + c.size + '|' + container;
    for (const std::string& o : c.options)
        key += '|' + o;
    if (const auto it = made.find(key); it != made.end())
        return it->second.get();
    std::unique_ptr<IntactClip>& clip = made[key];
    const QString number = QString::number(made.size());
    const QString clean = dir.filePath(QStringLiteral("clean_%1%2").arg(number, QString::fromStdString(container)));
    if (!makeTestClip(clean, QLatin1String(c.size), 4, c.encoder, c.options))
        return nullptr;
    clip = std::make_unique<IntactClip>();
    clip->remuxed = dir.filePath(QStringLiteral("remuxed_%1%2").arg(number, QString::fromStdString(container)));
    clip->remuxOk = copyWithNoise(clean, clip->remuxed, QStringLiteral("drop=0"));
    if (clip->remuxOk)
        clip->truth = ffmpegTruth(clip->remuxed);
    return clip.get();
}

class DamageTruth : public ::testing::TestWithParam<TruthClip> {
protected:
    QTemporaryDir dir;
};

TEST_P(DamageTruth, FramesAreToldAsFfmpegDecodesThemAtAnyThreadCount)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const TruthClip& c = GetParam();
    const IntactClip* made = intactClip(c);
    if (!made)
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    ASSERT_TRUE(made->remuxOk);
    const QString damaged = dir.filePath(QLatin1String(c.name));
    ASSERT_TRUE(damageClip(made->remuxed, damaged, c.damage));
    const bool cutShort = std::string(c.damage) == "truncate";

    const FfmpegTruth& intact = made->truth;
    const FfmpegTruth truth = ffmpegTruth(damaged);
    ASSERT_GE(intact.pictures.size(), 90u);
    ASSERT_TRUE(intact.complainedOf.empty());
    // Each picture's place on the intact clip's frame grid (its times may be rounded to a
    // clock coarser than a frame's step divides: 33 and 34 ms at 29.97 fps).
    const int64_t first = intact.pictures.begin()->first;
    const double step = double(intact.pictures.rbegin()->first - first) / double(intact.pictures.size() - 1);
    const auto slot = [&](int64_t ts) { return static_cast<int>(std::llround(double(ts - first) / step)); };
    std::map<int, QByteArray> decodedAt;
    for (const auto& [ts, md5] : truth.pictures)
        decodedAt[slot(ts)] = md5;
    std::set<int> changed;
    for (const auto& [ts, md5] : intact.pictures) {
        auto it = decodedAt.find(slot(ts));
        if (it == decodedAt.end() || it->second != md5)
            changed.insert(slot(ts));
    }
    std::set<int> complained;
    for (int64_t ts : truth.complainedOf)
        complained.insert(slot(ts));
    ASSERT_FALSE(changed.empty()) << "the damage changed no picture";
    const int firstChanged = std::min(*changed.begin(), complained.empty() ? 1 << 30 : *complained.begin());

    const Reading one = readWith(damaged, 1);
    // The grid holds: a lost packet leaves a hole at its own place. A file cut short holds
    // fewer frames, and every one FFmpeg decodes of it.
    if (cutShort) {
        ASSERT_LE(one.count, static_cast<int>(intact.pictures.size()) + intact.untimed);
        ASSERT_FALSE(decodedAt.empty());
        ASSERT_GT(one.count, decodedAt.rbegin()->first);
    } else {
        ASSERT_EQ(one.count, static_cast<int>(intact.pictures.size()) + intact.untimed);
    }
    for (int k = 0; k < one.count; ++k) {
        const auto decoded = decodedAt.find(k);
        const bool told = one.damaged.count(k) || one.missing.count(k);
        if (decoded != decodedAt.end()) {
            EXPECT_FALSE(one.missing.count(k)) << "frame " << k << " is told missing, and FFmpeg decodes it";
        }
        if (complained.count(k)) {
            EXPECT_TRUE(told) << "FFmpeg complains of frame " << k << ", told ok";
        }
        if (k < firstChanged) {
            EXPECT_FALSE(told) << "frame " << k << ", before the damage, is blamed";
        }
        if (!told && decoded != decodedAt.end()) {
            EXPECT_EQ(one.pictures[k], decoded->second) << "frame " << k << ", told ok, is not FFmpeg's picture";
        }
    }
    struct Other {
        const char* what;
        int threads;
        int from;
    };
    for (const Other& o : {Other{"six threads", 6, 0}, Other{"one thread again", 1, 0},
                           Other{"six threads from the middle", 6, firstChanged - 3},
                           Other{"six threads again", 6, 0}}) {
        SCOPED_TRACE(o.what);
        const Reading r = readWith(damaged, o.threads, std::max(0, o.from));
        ASSERT_EQ(r.count, one.count);
        EXPECT_EQ(r.missing, one.missing);
        EXPECT_EQ(r.damaged, one.damaged);
        std::vector<int> differ;
        for (int k = 0; k < one.count; ++k)
            if (r.pictures[k] != one.pictures[k])
                differ.push_back(k);
        EXPECT_TRUE(differ.empty()) << differ.size() << " pictures differ, the first of frame " << differ.front();
    }
}
