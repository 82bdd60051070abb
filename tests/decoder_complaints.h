// Damage told by the decoder's own complaints, over the codecs cameras and archives use:
// clips made and damaged by FFmpeg's command (the noise filter, whose damage is the same
// on every run), set beside FFmpeg's own single-threaded decoding of the intact and the
// damaged file. Where FFmpeg complained, every frame it decodes differently is damaged or
// missing; no frame before the first it decodes differently is blamed; a frame it decodes
// is not missing; and statuses and pictures are the same with one decoder thread and
// several.
//
// Shared by the programs that hold it over their own codecs.
#pragma once
#include "damaged_reading.h"
#include "platform/movie.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

struct ComplaintClip {
    const char* name;      // file name: the container by its extension
    const char* encoder;   // FFmpeg's encoder and its options
    std::vector<std::string> options;
    const char* noise;     // the noise filter's amount, over the packet number n
    // The decoder may decode a damaged picture without a word and complain only of a later
    // one (HEVC's arithmetic coding): then only the frames from the one it complains of on
    // can be told, and the test asks only that some are.
    bool silentOnSome = false;
};

inline void PrintTo(const ComplaintClip& c, std::ostream* os)
{
    *os << c.name;
}

// FFmpeg's single-threaded decoding: each picture's MD5 by its time in frames, and
// whether the decoder complained.
struct ComplaintTruth {
    std::map<int64_t, QByteArray> pictures;
    bool complained = false;
};

inline ComplaintTruth decodeAlone(const QString& path)
{
    QByteArray out, err;
    ComplaintTruth t;
    EXPECT_TRUE(runFfmpeg({QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"), path,
                     QStringLiteral("-vsync"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                     QStringLiteral("framemd5"), QStringLiteral("-")},
                    &out, &err));
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(',');
        if (line.startsWith('#') || f.size() < 6)
            continue;
        t.pictures[f[2].trimmed().toLongLong()] = f[5].trimmed();
    }
    for (const QByteArray& line : err.split('\n'))
        if (line.contains(" @ ") || line.contains("rror"))
            t.complained = true;
    return t;
}

class DecoderComplaints : public ::testing::TestWithParam<ComplaintClip> {
protected:
    QTemporaryDir dir;
};

TEST_P(DecoderComplaints, AreToldOnTheFramesTheyConcernAtAnyThreadCount)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const ComplaintClip& c = GetParam();
    const QString clean = dir.filePath(QStringLiteral("clean_") + QLatin1String(c.name));
    const QString damaged = dir.filePath(QLatin1String(c.name));
    if (!makeTestClip(clean, QStringLiteral("128x96"), 4, c.encoder, c.options))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    ASSERT_TRUE(copyWithNoise(clean, damaged, QStringLiteral("amount=") + QLatin1String(c.noise)));

    const ComplaintTruth intact = decodeAlone(clean);
    const ComplaintTruth truth = decodeAlone(damaged);
    ASSERT_FALSE(intact.pictures.empty());
    const int64_t first = intact.pictures.begin()->first;
    std::set<int> changed, decoded;
    for (const auto& [t, md5] : intact.pictures) {
        auto it = truth.pictures.find(t);
        if (it != truth.pictures.end())
            decoded.insert(static_cast<int>(t - first));
        if (it == truth.pictures.end() || it->second != md5)
            changed.insert(static_cast<int>(t - first));
    }
    ASSERT_FALSE(changed.empty()) << "the noise changed nothing";

    const int land = std::max(0, *changed.begin() - 12);
    const Reading one = readWith(damaged, 1);
    const Reading several = readWith(damaged, 4, land);
    ASSERT_EQ(one.count, static_cast<int>(intact.pictures.size()));
    for (const Reading* r : {&one, &several}) {
    for (int k = 0; k < r->count; ++k) {
        const bool told = r->damaged.count(k) || r->missing.count(k);
        if (k < *changed.begin()) {
            EXPECT_FALSE(told) << "frame " << k << " before the damage is blamed";
        }
        if (truth.complained && changed.count(k) && !c.silentOnSome) {
            EXPECT_TRUE(told) << "frame " << k << " differs from the intact one and is told ok";
        }
        if (decoded.count(k)) {
            EXPECT_FALSE(r->missing.count(k)) << "frame " << k << " decodes, yet is told missing";
        }
    }
    }
    if (truth.complained) {
        EXPECT_FALSE(one.damaged.empty() && one.missing.empty());
    }
    // And from run to run, landing elsewhere, and by a reader opened from another's opening.
    const Reading again = readWith(damaged, 4, std::max(0, *changed.begin() - 3));
    const Reading another = readAnotherWith(damaged, 4, land);
    for (const Reading* r : {&several, &again, &another}) {
        EXPECT_EQ(one.damaged, r->damaged);
        EXPECT_EQ(one.missing, r->missing);
        std::vector<int> differ;
        for (int k = 0; k < one.count && k < r->count; ++k)
            if (one.pictures[k] != r->pictures[k])
                differ.push_back(k);
        EXPECT_TRUE(differ.empty()) << differ.size() << " pictures differ, the first frame " << differ.front();
    }
}
