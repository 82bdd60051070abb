// Damaged clips of a kind set beside FFmpeg's own decode of them on one thread, packet by
// packet (see damage_truth_judge.h): every frame FFmpeg decodes comes out (none is told
// missing), every frame whose packet FFmpeg complains of is told damaged or missing, no
// frame before the first one the damage changes is blamed, every frame told ok has FFmpeg's
// picture of its own place (none shifted), and every reading, at one and at six decoder
// threads and on a second run, tells the same and gives the same pictures. Where the stream
// tells its lost pictures, every frame told ok is its intact picture.
//
// Shared by the programs that hold it over their own kinds of clip.
#pragma once
#include "damage_truth_judge.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    ASSERT_TRUE(damageClip(made->remuxed, damaged, c.damage, c.muxer));

    std::string unusable;
    const TruthTally t = judgeTruth(made->truth, ffmpegTruth(damaged, zeroedIn(made->remuxed, c.damage), made->remuxed), std::string(c.damage) == "truncate",
                                    [&](int threads, int from) -> std::optional<Reading> {
                                        const Reading r = readWith(damaged, threads, from);
                                        return r.count ? std::optional<Reading>(r) : std::nullopt;
                                    },
                                    &unusable);
    ASSERT_TRUE(unusable.empty()) << unusable;
    std::string findings;
    for (const std::string& f : t.findings)
        findings += f + '\n';
    EXPECT_EQ(t.faults(), 0) << findings;
    if (!c.lossesTold)
        return;
    std::vector<QByteArray> intact;
    for (const auto& [ts, md5] : made->truth.pictures)
        intact.push_back(md5);
    // At one thread: the judge holds every other reading to this one.
    const Reading r = readWith(damaged, 1);
    for (int k = 0; k < r.count && k < static_cast<int>(intact.size()); ++k)
        if (!r.missing.count(k) && !r.damaged.count(k)) {
            EXPECT_EQ(r.pictures[k], intact[k]) << "frame " << k << ", told ok, is not its intact picture";
        }
}
