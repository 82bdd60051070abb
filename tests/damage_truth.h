// Damaged clips of a kind set beside FFmpeg's own decode of them on one thread, packet by
// packet (see damage_truth_judge.h): every frame FFmpeg decodes comes out (none is told
// missing), every frame whose packet FFmpeg complains of is told damaged or missing, no
// frame before the first one the damage changes is blamed, every frame told ok has FFmpeg's
// picture of its own place (none shifted), and every reading, at one and at six decoder
// threads and on a second run, tells the same and gives the same pictures.
//
// Shared by the programs that hold it over their own kinds of clip.
#pragma once
#include "damage_truth_judge.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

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
}
