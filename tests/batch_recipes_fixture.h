#pragma once
// The README's recipes for GNU parallel and Slurm, run as written: their shell text is
// taken from the README, run by bash in a folder laid out as they expect (the program in
// build-release/, setup.dot, videos/), with the variables a Slurm task gets set by the
// test as Slurm would set them. Every task must end with status 0 and every output must
// equal that of one plain command over all the videos.
#include "mainwindow/mainwindow.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace BatchRecipesFixture {

constexpr int kFrames = 30;
constexpr int kVideos = 12;
constexpr int kTasks = 10;

inline SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.dots = 3;
    return l;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The README's blocks of a language (```sh ... ```), in order.
inline QStringList shellBlocks(const QString& language = QStringLiteral("sh"))
{
    const QString readme = QString::fromUtf8(fileBytes(QStringLiteral(TOLVANE_SOURCE_DIR "/README.md")));
    QStringList blocks;
    const QRegularExpression fence(QStringLiteral("```") + language + QStringLiteral("\\n(.*?)```"),
                                   QRegularExpression::DotMatchesEverythingOption);
    for (auto it = fence.globalMatch(readme); it.hasNext();)
        blocks << it.next().captured(1);
    return blocks;
}

// The one block that holds `marker`.
inline QString block(const QString& marker, const QString& language = QStringLiteral("sh"))
{
    QStringList found;
    for (const QString& b : shellBlocks(language))
        if (b.contains(marker))
            found << b;
    EXPECT_EQ(found.size(), 1) << "README blocks holding " << marker.toStdString();
    return found.value(0);
}

struct Ran {
    int status = -1;
    QString err;
};

inline Ran bash(const QString& folder, const QString& script, const QStringList& env = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    Ran r;
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish");
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// `#SBATCH --cpus-per-task=N` of a script, as Slurm gives it to each task.
inline QString cpusPerTask(const QString& script)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("#SBATCH --cpus-per-task=(\\d+)")).match(script);
    EXPECT_TRUE(m.hasMatch()) << script.toStdString();
    return m.captured(1);
}

class BatchRecipes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        QDir(dir->path()).mkpath(QStringLiteral("videos"));
        // Three scenes, each a few pixels off the others, four copies of each.
        const QPoint shifts[] = {{0, 0}, {2, 1}, {-1, 2}};
        for (int s = 0; s < 3; ++s) {
            const QString made = dir->filePath(QStringLiteral("scene%1.mp4").arg(s));
            QString error;
            const QPoint d = shifts[s];
            ASSERT_TRUE(TestClips::makeClip(made, TestClips::cameraCodec(), 25.0, kFrames, [d](int i) {
                const QImage p = SampleScene::frame(layout(), i);
                QImage out(p.size(), QImage::Format_RGB32);
                for (int y = 0; y < out.height(); ++y)
                    for (int x = 0; x < out.width(); ++x)
                        out.setPixel(x, y, p.pixel(std::clamp(x - d.x(), 0, p.width() - 1),
                                                   std::clamp(y - d.y(), 0, p.height() - 1)));
                return out;
            }, &error)) << error.toStdString();
            for (int k = s; k < kVideos; k += 3)
                ASSERT_TRUE(QFile::copy(made, dir->filePath(QStringLiteral("videos/clip%1.mp4").arg(k + 1, 2, 10, QLatin1Char('0')))));
        }
        // The set-up, saved from the window after tracking the first scene.
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(dir->filePath(QStringLiteral("scene0.mp4"))));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
        setup = dir->filePath(QStringLiteral("setup.dot"));
        scripted().saveFiles.push_back(setup);
        TrackingWindow::instance().SaveTrackedData2();
        ASSERT_TRUE(QFile::exists(setup));
        // One plain command over every video: the outputs the recipes must give.
        QStringList videos;
        for (const QString& v : QDir(dir->filePath(QStringLiteral("videos"))).entryList({QStringLiteral("*.mp4")}))
            videos << QStringLiteral("videos/") + v;
        ASSERT_EQ(videos.size(), kVideos);
        QProcess p;
        p.setWorkingDirectory(dir->path());
        p.start(QStringLiteral(TOLVANE_EXE), QStringList{QStringLiteral("track"), setup} + videos
                                                 + QStringList{QStringLiteral("--out"), QStringLiteral("plain")});
        ASSERT_TRUE(p.waitForFinished(600000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    static void TearDownTestSuite()
    {
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        delete dir;
        dir = nullptr;
    }

    void SetUp() override { scripted().reset(); }

    // A folder laid out as the recipes expect: the program, the set-up and the videos,
    // and `videos` of them listed in videos.txt as the README's command lists them.
    QString workFolder(const QString& name)
    {
        const QString work = dir->filePath(name);
        QDir(work).mkpath(QStringLiteral("build-release"));
        // A summary an earlier run left: no recipe may take it in.
        QDir(work).mkpath(QStringLiteral("results"));
        QFile stale(work + QStringLiteral("/results/summary-20.csv"));
        EXPECT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("video,setup,status\r\nvideos/old.mp4,setup.dot,ok\r\n");
        EXPECT_TRUE(QFile::link(QStringLiteral(TOLVANE_EXE), work + QStringLiteral("/build-release/tolvane")));
        EXPECT_TRUE(QFile::copy(setup, work + QStringLiteral("/setup.dot")));
        EXPECT_TRUE(QFile::link(dir->filePath(QStringLiteral("videos")), work + QStringLiteral("/videos")));
        return work;
    }

    // Every video's output in `results` equals the plain command's.
    void expectPlainOutputs(const QString& results, int videos = kVideos)
    {
        for (int k = 1; k <= videos; ++k) {
            const QString name = QStringLiteral("clip%1.dot").arg(k, 2, 10, QLatin1Char('0'));
            const QByteArray got = fileBytes(results + QLatin1Char('/') + name);
            EXPECT_FALSE(got.isEmpty()) << name.toStdString();
            EXPECT_EQ(got, fileBytes(dir->filePath(QStringLiteral("plain/")) + name)) << name.toStdString();
        }
    }

    // The README's gathering of the summaries: one header, a row per video, each ok, in the
    // order of the list.
    void expectGatheredSummary(const QString& work, int videos = kVideos)
    {
        const Ran r = bash(work, block(QStringLiteral("awk 'FNR > 1")));
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QStringList lines =
            QString::fromUtf8(fileBytes(work + QStringLiteral("/results/summary.csv"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), videos + 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("video,")));
        for (int i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].section(QLatin1Char(','), 2, 2), QStringLiteral("ok")) << lines[i].toStdString();
            EXPECT_EQ(QFileInfo(lines[i].section(QLatin1Char(','), 0, 0)).fileName(),
                      QStringLiteral("clip%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        }
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString setup;
};
} // namespace BatchRecipesFixture

using namespace BatchRecipesFixture;
