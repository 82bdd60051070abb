// `tolvane track` over damaged clips of the kinds whose decoders thread in their own way or
// whose key frames are not what the container flags (AV1, whose libdav1d keeps threads of its
// own; H.264 with intra refresh): one job and eight write the same bytes, every output of
// every video, so no result depends on which job read which frame or on its decoder's threads.
#include "damaged_reading.h"
#include "datafiles/setupfile.h"
#include "support/test_clips.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char* name;
    const char* encoder;
    std::vector<std::string> options;
};

TEST(BatchDamageJobs, OneJobAndEightWriteTheSameBytes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const std::vector<Kind> kinds{
        {"av1.mkv", "libaom-av1", {"-usage", "realtime", "-cpu-used", "8", "-g", "25", "-threads", "1"}},
        {"refresh.mp4", "libx264", {"-x264-params", "intra-refresh=1:keyint=30:bframes=0"}},
        {"refresh_ts.ts", "libx264", {"-x264-params", "intra-refresh=1:keyint=30:bframes=0"}}};
    // Noise on a run of packets, on every packet, and a lost packet, in each kind.
    const std::vector<std::pair<const char*, const char*>> damages{
        {"noise", "amount=300*between(n\\,40\\,60)"}, {"noise_all", "amount=3000"}, {"lost", "drop=eq(n\\,41)"}};
    QStringList videos;
    for (const Kind& k : kinds) {
        const QString clean = dir.filePath(QStringLiteral("clean_") + QLatin1String(k.name));
        if (!makeTestClip(clean, QStringLiteral("320x240"), 4, k.encoder, k.options))
            GTEST_SKIP() << "no " << k.encoder << " encoder";
        for (const auto& [what, damage] : damages) {
            const QString video = dir.filePath(QLatin1String(what) + QLatin1Char('_') + QLatin1String(k.name));
            ASSERT_TRUE(copyWithNoise(clean, video, QLatin1String(damage)));
            videos << video;
        }
    }
    // Areas matched across the picture, where the damage shows.
    SetupFile::Setup s;
    s.frameWidth = 320;
    s.frameHeight = 240;
    s.trackMode = 1;
    s.dotType = 2;
    s.start = 1;
    s.stop = 100;
    for (const QPointF& at : {QPointF(20, 20), QPointF(140, 100), QPointF(240, 170)})
        s.areas.push_back({{{at.x(), at.y()}, {at.x() + 40, at.y() + 40}}, 1});
    QString message;
    const QString setup = dir.filePath(QStringLiteral("scene.setup.json"));
    ASSERT_TRUE(SetupFile::save(setup, s, &message)) << message.toStdString();

    for (int jobs : {1, 8}) {
        QStringList args{QStringLiteral("track"), setup};
        args << videos << QStringLiteral("--out") << dir.filePath(QStringLiteral("out%1").arg(jobs))
             << QStringLiteral("--table") << QStringLiteral("--jobs") << QString::number(jobs);
        // Left to itself, a job gives pictures this small one decoder thread whatever the
        // jobs: the one job is told to take eight, so that the two runs still decode on
        // different threads (eight jobs of one thread each).
        if (jobs == 1)
            args << QStringLiteral("--threads") << QStringLiteral("8");
        QProcess p;
        p.start(QStringLiteral(TOLVANE_EXE), args);
        ASSERT_TRUE(p.waitForFinished(300000));
        // Damaged videos are told, not failed.
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    const QDir one(dir.filePath(QStringLiteral("out1")));
    const QDir eight(dir.filePath(QStringLiteral("out8")));
    const QStringList files = one.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files, eight.entryList(QDir::Files, QDir::Name));
    int compared = 0;
    for (const QString& f : files) {
        // The summary says how long each video took; the done records vouch for the outputs
        // with the run's own times. Every result file is compared.
        if (f == QLatin1String("summary.csv") || f.endsWith(QLatin1String(".done")))
            continue;
        // A JSON says when it was written; nothing else may differ.
        const auto lines = [](const QString& path) {
            QList<QByteArray> out = TestClips::readAll(path).split('\n');
            out.removeIf([](const QByteArray& l) { return l.trimmed().startsWith("\"exported\": "); });
            return out;
        };
        const QList<QByteArray> a = lines(one.filePath(f));
        const QList<QByteArray> b = lines(eight.filePath(f));
        EXPECT_EQ(a.size(), b.size()) << f.toStdString();
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i]) {
                ADD_FAILURE() << f.toStdString() << " line " << i + 1 << ": " << a[i].toStdString() << " | "
                              << b[i].toStdString();
                break;
            }
        ++compared;
    }
    // Each video's data file, table and JSON.
    EXPECT_GE(compared, 3 * static_cast<int>(videos.size()));
}

} // namespace
