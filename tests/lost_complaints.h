// Packets lost from a file, set beside FFmpeg's own single-threaded decoding of the intact
// and the damaged file: where FFmpeg complained, every frame it decodes differently is
// damaged or missing, the B-pictures decoded just after a lost reference and the leading
// pictures of the open group after it too; no frame shown before the first it decodes
// differently is blamed; and one and four decoder threads tell the same. Matroska gives no
// decode times (the demuxer makes them up, and they step over a lost packet some packets
// late), MP4 does.
//
// Shared by the programs that hold it over their own clips.
#pragma once
#include "damaged_reading.h"
#include "platform/movie.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct LostClip {
    const char* name;      // file name: the container by its extension
    const char* encoder;   // FFmpeg's encoder and its options
    std::vector<std::string> options;
    const char* drop;      // the noise filter's drop, over the packet number n
};

inline void PrintTo(const LostClip& c, std::ostream* os)
{
    *os << c.name;
}

// FFmpeg's single-threaded decoding: each picture's MD5 by its time, and whether anything
// complained.
struct Truth {
    std::map<int64_t, QByteArray> pictures;
    bool complained = false;
};

inline Truth decodeLostAlone(const QString& path)
{
    QByteArray out, err;
    Truth t;
    EXPECT_TRUE(runFfmpeg({QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-copyts"),
                           QStringLiteral("-i"), path, QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                           QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")},
                          &out, &err));
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(',');
        if (line.startsWith('#') || f.size() < 6)
            continue;
        t.pictures[f[1].trimmed().toLongLong()] = f[5].trimmed();
    }
    for (const QByteArray& line : err.split('\n'))
        if (line.contains(" @ ") || line.contains("rror"))
            t.complained = true;
    return t;
}

// A kind's intact clip, remuxed as its damaged copies are (so both carry the same
// timestamps), and FFmpeg's decode of it: made once per program, when a case first asks,
// and shared by the cases of the same encoder, options and container, whichever of them
// runs first. Null where this FFmpeg lacks the encoder.
struct IntactLostClip {
    QString clean;
    QString remuxed;
    bool remuxOk = false;
    Truth truth;
};

inline const IntactLostClip* intactLostClip(const LostClip& c)
{
    static QTemporaryDir dir;   // to the end of the program, with the clips in it
    static std::map<std::string, std::unique_ptr<IntactLostClip>> made;
    const std::string name = c.name;
    const std::string container = name.substr(name.rfind('.'));
    std::string key = std::string(c.encoder) + '|' + container;
    for (const std::string& o : c.options)
        key += '|' + o;
    if (const auto it = made.find(key); it != made.end())
        return it->second.get();
    std::unique_ptr<IntactLostClip>& clip = made[key];
    const QString number = QString::number(made.size());
    const QString clean = dir.filePath(QStringLiteral("clean_%1%2").arg(number, QString::fromStdString(container)));
    // At this size the encoders make the references the losses below hit.
    if (!makeTestClip(clean, QStringLiteral("320x240"), 4, c.encoder, c.options))
        return nullptr;
    clip = std::make_unique<IntactLostClip>();
    clip->clean = clean;
    clip->remuxed = dir.filePath(QStringLiteral("remuxed_%1%2").arg(number, QString::fromStdString(container)));
    clip->remuxOk = copyWithNoise(clean, clip->remuxed, QStringLiteral("drop=0"));
    if (clip->remuxOk)
        clip->truth = decodeLostAlone(clip->remuxed);
    return clip.get();
}

class LostPacketComplaints : public ::testing::TestWithParam<LostClip> {
protected:
    QTemporaryDir dir;
};

TEST_P(LostPacketComplaints, DamageTheFramesDecodedAfterTheLossAndNoneBefore)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const LostClip& c = GetParam();
    const IntactLostClip* made = intactLostClip(c);
    if (!made)
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    ASSERT_TRUE(made->remuxOk);
    const QString damaged = dir.filePath(QLatin1String(c.name));
    ASSERT_TRUE(copyWithNoise(made->clean, damaged, QStringLiteral("drop=") + QLatin1String(c.drop)));

    const Truth& intact = made->truth;
    const Truth truth = decodeLostAlone(damaged);
    ASSERT_GT(intact.pictures.size(), 2u);
    ASSERT_TRUE(truth.complained) << "FFmpeg decoded the loss without a word";
    const int64_t first = intact.pictures.begin()->first;
    const int64_t step = std::next(intact.pictures.begin())->first - first;
    std::set<int> changed;
    for (const auto& [t, md5] : intact.pictures) {
        auto it = truth.pictures.find(t);
        if (it == truth.pictures.end() || it->second != md5)
            changed.insert(static_cast<int>((t - first) / step));
    }
    ASSERT_FALSE(changed.empty());

    // Every clip has a key frame each kKeyEvery frames. A reading that lands in the group
    // after the damage reads that group before the damage and the rest after it.
    constexpr int kKeyEvery = 25;
    const int lastChanged = *changed.rbegin();
    const int nextKey = (lastChanged / kKeyEvery + 1) * kKeyEvery;
    const Reading one = readWith(damaged, 1);
    const Reading several = readWith(damaged, 4, std::max(0, *changed.begin() - 7));
    const Reading landedAfter = readWith(damaged, 4, nextKey + 5);
    ASSERT_EQ(one.count, static_cast<int>(intact.pictures.size()));
    for (const Reading* r : {&one, &several, &landedAfter}) {
        for (int k = 0; k < r->count; ++k) {
            const bool told = r->damaged.count(k) || r->missing.count(k);
            if (k < *changed.begin()) {
                EXPECT_FALSE(told) << "frame " << k << " before the loss is blamed";
            }
            if (changed.count(k)) {
                EXPECT_TRUE(told) << "frame " << k << " differs from the intact one and is told ok";
            }
            // Past a key frame after the last changed frame nothing is predicted from the
            // loss: those groups are intact.
            if (k >= nextKey && !changed.count(k)) {
                EXPECT_FALSE(told) << "frame " << k << ", in a group after the damage, is blamed";
            }
        }
    }
    for (const Reading* r : {&several, &landedAfter}) {
        EXPECT_EQ(one.damaged, r->damaged);
        EXPECT_EQ(one.missing, r->missing);
        EXPECT_TRUE(one.pictures == r->pictures);
    }
}
