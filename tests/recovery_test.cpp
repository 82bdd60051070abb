// Work kept through a death of the program: the recovery folder holds two whole generations
// under one instance's lock, passes over a generation that is not whole, and gives back at
// the next start what a program killed with SIGKILL had tracked: after a kill once the run
// ended, the files saved after the restore are byte for byte those of the same run never
// interrupted; after a kill in the middle of the run, they hold its frames up to the last
// generation kept, each as the uninterrupted run has it, and nothing after.
#include "app/app.h"
#include "datafiles/recovery.h"
#include "datafiles/trackedfile.h"
#include "datafiles/unsaved.h"
#include "mainwindow/recovery_prompt.h"
#include "run/items_view.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <signal.h>

namespace {

constexpr int kFrames = 120;
// A generation every few frames, so a short run keeps several.
constexpr int kEveryFrames = 8;

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// --- The folder --------------------------------------------------------------------------

class RecoveryFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("recovery"));
        ASSERT_TRUE(Recovery::begin(folder));
        // Dot data of 20 frames, as a run leaves them.
        Init::SizeFrameTables(20);
        Init::MovieFileName = QStringLiteral("clip.mp4");
        Init::TotalNrFrames = 20;
        Init::StartTrackNr = 1;
        Init::StopTrackNr = 20;
        Init::Zoom = 1.0;
        Init::SetFrameRate(25.0);
        Init::NumberOfDots = 2;
        Init::DotType = 1;
        Init::TrackMode = 1;
        for (int f = 1; f <= 20; ++f)
            for (int d = 1; d <= 2; ++d) {
                Init::BufDotX.set(d, f, 10 * d + f);
                Init::BufDotY.set(d, f, 100 + f);
            }
        Init::DotDataAvailable = true;
    }
    void TearDown() override { Recovery::end(); }

    void keep(int framesDone)
    {
        Init::NrTrackedFrames = framesDone;
        Recovery::keep(Recovery::take(state, QByteArray(), framesDone, framesDone < 20));
        Recovery::flush();
    }

    QTemporaryDir dir;
    QString folder;
    TrackingState state;
};

TEST_F(RecoveryFolder, KeepsTwoWholeGenerationsAndPassesOverOneThatIsNot)
{
    keep(8);
    Init::BufDotX.set(1, 12, 555);
    keep(20);
    QString where;
    std::optional<Recovery::Manifest> m = Recovery::leftOver(&where);
    ASSERT_TRUE(m);
    EXPECT_EQ(where, folder + QStringLiteral("/current"));
    EXPECT_EQ(m->framesDone, 20);
    EXPECT_FALSE(m->running);
    EXPECT_EQ(m->files, QStringList{QStringLiteral("data.dot")});
    ASSERT_TRUE(QFileInfo(folder + QStringLiteral("/previous/manifest.json")).isFile());

    // Read back, the newest is the store as it was kept.
    QString problem;
    std::optional<Recovery::Restored> r = Recovery::read(where, &problem);
    ASSERT_TRUE(r) << problem.toStdString();
    ASSERT_EQ(r->data.size(), 1u);
    std::vector<int32_t> scratch;
    EXPECT_EQ(r->data[0].rowValues(11, scratch)[0], 555);  // dot 1's x on frame 12

    // A generation cut short (the disk filled, the machine stopped) is no generation: the
    // one before it is offered.
    QFile data(where + QStringLiteral("/data.dot"));
    ASSERT_TRUE(data.resize(data.size() / 2));
    m = Recovery::leftOver(&where);
    ASSERT_TRUE(m);
    EXPECT_EQ(where, folder + QStringLiteral("/previous"));
    EXPECT_EQ(m->framesDone, 8);
    EXPECT_TRUE(m->running);

    // Cleared (a clean quit, everything saved), nothing is offered.
    Recovery::clear();
    EXPECT_FALSE(Recovery::leftOver(&where));
}

TEST_F(RecoveryFolder, OneInstanceHoldsTheFolder)
{
    QLockFile other(folder + QStringLiteral("/lock"));
    other.setStaleLockTime(0);
    EXPECT_FALSE(other.tryLock(0));
    Recovery::end();
    EXPECT_TRUE(other.tryLock(0));
    // Held by another live instance: this one keeps nothing.
    EXPECT_FALSE(Recovery::begin(folder));
    EXPECT_FALSE(Recovery::held());
    keep(20);
    QString where;
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/current")).exists());
    other.unlock();
}

TEST_F(RecoveryFolder, AMalformedGenerationChangesNothing)
{
    keep(20);
    QString where;
    ASSERT_TRUE(Recovery::leftOver(&where));
    // A value that is no number, at the file's own size.
    QByteArray bytes = contents(where + QStringLiteral("/data.dot"));
    const qsizetype at = bytes.lastIndexOf("\t115\t");
    ASSERT_GT(at, 0);
    bytes.replace(at + 1, 3, "1x5");  // same size: only the parse can tell
    QFile f(where + QStringLiteral("/data.dot"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QString problem;
    EXPECT_FALSE(Recovery::read(where, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("data.dot"))) << problem.toStdString();
}

// --- A program killed, started again -----------------------------------------------------

namespace {

class RecoveryAfterKill : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite() { makeSuiteClip(SampleScene::Layout{}, kFrames); }

    void SetUp() override
    {
        App::instance();
        scripted().reset();
    }
    void TearDown() override
    {
        Recovery::setWrittenHook(nullptr);
        Recovery::setWaitForWriter(false);
        RecoveryPrompt::Finish();
    }

    static TrackingWindow& w() { return TrackingWindow::instance(); }

    // The run as the user sets it up: the clip opened, the dots clicked, Go!.
    static void track()
    {
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(SampleScene::Layout{}, 0, QPoint(1, 0)));
    }

    // The dot file and the set-up file saved through their commands.
    static void save(const QString& dotFile, const QString& setupFile)
    {
        scripted().saveFiles.push_back(dotFile);
        ASSERT_TRUE(w().SaveTrackedKind(DataFiles::Kind::Dot));
        scripted().saveFiles.push_back(setupFile);
        ASSERT_TRUE(w().SaveSetup());
    }

    // A child process of this program tracks the clip with the recovery folder in `folder`
    // and is killed (SIGKILL) once the folder's newest generation is one taken `during` the
    // run, or after it. The generation it was killed with.
    static Recovery::Manifest trackInChildAndKill(const QString& folder, bool during)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVANE_RECOVERY_CHILD"), folder);
        env.insert(QStringLiteral("TOLVANE_RECOVERY_CLIP"), clip);
        env.insert(QStringLiteral("TOLVANE_RECOVERY_HOLD"), during ? QStringLiteral("run") : QStringLiteral("end"));
        // Its own user data location, as the next start's is here.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RecoveryChild.TracksUntilKilled")});
        EXPECT_TRUE(child.waitForStarted(30000));

        const QString manifest = folder + QStringLiteral("/current/manifest.json");
        Recovery::Manifest seen;
        const QDeadlineTimer deadline(120000);
        bool found = false;
        while (!found && !deadline.hasExpired() && child.state() == QProcess::Running) {
            QTest::qWait(5);
            const QByteArray bytes = contents(manifest);
            if (bytes.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(bytes).object();
            const bool running = o.value(QStringLiteral("running")).toBool();
            found = during ? running && o.value(QStringLiteral("framesDone")).toInt() >= 3 * kEveryFrames
                           : !running;
            seen.framesDone = o.value(QStringLiteral("framesDone")).toInt();
            seen.running = running;
        }
        EXPECT_TRUE(found) << "no generation " << (during ? "during" : "after") << " the run: "
                           << child.readAll().toStdString();
        // Not once it has ended: a kill of process 0 is one of the whole group, ctest with it.
        if (const qint64 pid = child.processId(); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        EXPECT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        return seen;
    }
};

} // namespace

// The child's part: runs only when a test above starts it.
TEST(RecoveryChild, TracksUntilKilled)
{
    const QString folder = qEnvironmentVariable("TOLVANE_RECOVERY_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by RecoveryAfterKill only";
    App::instance();
    RecoveryPrompt::Start(folder);
    ASSERT_TRUE(Recovery::held());
    Recovery::setInterval(3600, kEveryFrames);
    if (qEnvironmentVariable("TOLVANE_RECOVERY_HOLD") == QStringLiteral("run")) {
        // Each due generation is taken, however loaded the machine: the run waits for the
        // writer rather than passing one over. Once a generation of the middle of the run
        // is on the disk the writer stops there, so the run stops at the next one due and
        // never ends: the kill, whenever it lands, finds the folder as a kill right then
        // would, with a generation taken during the run.
        Recovery::setWaitForWriter(true);
        Recovery::setWrittenHook([](const Recovery::Manifest& m) {
            if (m.running && m.framesDone >= 3 * kEveryFrames)
                std::this_thread::sleep_for(std::chrono::hours(1));
        });
    }
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(qEnvironmentVariable("TOLVANE_RECOVERY_CLIP")));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(SampleScene::Layout{}, 0, QPoint(1, 0)));
    // Waits for its end, as a program left open does.
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired())
        QTest::qWait(50);
    ADD_FAILURE() << "never killed";
}

TEST_F(RecoveryAfterKill, KilledAfterTheRunTheRestoredWorkSavesByteForByte)
{
    // The same run never interrupted, saved.
    ASSERT_NO_FATAL_FAILURE(track());
    const QString dotA = dir->filePath(QStringLiteral("a.dot")), setupA = dir->filePath(QStringLiteral("a.setup.json"));
    ASSERT_NO_FATAL_FAILURE(save(dotA, setupA));

    const QString folder = dir->filePath(QStringLiteral("kept-after"));
    const Recovery::Manifest killed = trackInChildAndKill(folder, false);
    EXPECT_EQ(killed.framesDone, kFrames);

    // The next start offers it, naming the video, the frames and the time; R restores it.
    // A new process: an empty store, and no save made before it known.
    App::instance().Invoke(QStringLiteral("FileNew"));
    Unsaved::reset();
    scripted().reset();
    scripted().questionKeys = {Qt::Key_R};
    RecoveryPrompt::Start(folder);
    ASSERT_EQ(scripted().questions.size(), 1);
    const QString offer = scripted().questions[0];
    EXPECT_TRUE(offer.contains(QStringLiteral("\"scene.mp4\""))) << offer.toStdString();
    EXPECT_TRUE(offer.contains(QStringLiteral("frames 1 to %1 tracked").arg(kFrames))) << offer.toStdString();
    EXPECT_TRUE(offer.contains(QDate::currentDate().toString(QStringLiteral("yyyy")))) << offer.toStdString();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();

    // Restored, the work is unsaved until it is saved.
    EXPECT_TRUE(Unsaved::unsaved().dots);
    const QString dotB = dir->filePath(QStringLiteral("b.dot")), setupB = dir->filePath(QStringLiteral("b.setup.json"));
    ASSERT_NO_FATAL_FAILURE(save(dotB, setupB));
    const QByteArray a = contents(dotA), b = contents(dotB);
    ASSERT_FALSE(a.isEmpty());
    // The files name the file they were saved as; all else is the same.
    EXPECT_EQ(QByteArray(a).replace("a.dot", "?.dot"), QByteArray(b).replace("b.dot", "?.dot"));
    EXPECT_EQ(contents(setupA), contents(setupB));
    // Saved, nothing more needs keeping.
    QString where;
    EXPECT_FALSE(Recovery::leftOver(&where));
}

TEST_F(RecoveryAfterKill, KilledMidRunTheFramesKeptComeBackAsTracked)
{
    ASSERT_NO_FATAL_FAILURE(track());
    const QString dotA = dir->filePath(QStringLiteral("whole.dot"));
    ASSERT_NO_FATAL_FAILURE(save(dotA, dir->filePath(QStringLiteral("whole.setup.json"))));

    const QString folder = dir->filePath(QStringLiteral("kept-during"));
    const Recovery::Manifest killed = trackInChildAndKill(folder, true);
    ASSERT_TRUE(killed.running);
    const int kept = killed.framesDone;
    // The run was held at the third generation taken during it.
    ASSERT_GE(kept, 3 * kEveryFrames);
    ASSERT_LT(kept, 4 * kEveryFrames);

    App::instance().Invoke(QStringLiteral("FileNew"));
    Unsaved::reset();
    scripted().reset();
    scripted().questionKeys = {Qt::Key_R};
    RecoveryPrompt::Start(folder);
    ASSERT_EQ(scripted().questions.size(), 1);
    EXPECT_TRUE(scripted().questions[0].contains(QStringLiteral("frames 1 to %1 of a run over 1 to %2").arg(kept).arg(kFrames)))
        << scripted().questions[0].toStdString();
    const QString dotB = dir->filePath(QStringLiteral("part.dot"));
    ASSERT_NO_FATAL_FAILURE(save(dotB, dir->filePath(QStringLiteral("part.setup.json"))));

    QString problem;
    const std::optional<DataFiles::TrackedData> whole = DataFiles::parse(contents(dotA), DataFiles::Kind::Dot, &problem);
    const std::optional<DataFiles::TrackedData> part = DataFiles::parse(contents(dotB), DataFiles::Kind::Dot, &problem);
    ASSERT_TRUE(whole && part) << problem.toStdString();
    EXPECT_EQ(part->nrTrackedFrames, kept);
    EXPECT_EQ(part->itemCount, whole->itemCount);
    EXPECT_EQ(part->frameCount(), whole->frameCount());
    ASSERT_EQ(part->values.size(), whole->values.size());
    const size_t per = size_t(whole->valuesPerFrame());
    for (size_t i = 0; i < whole->values.size(); ++i) {
        const int frame = int(i / per) + 1;
        EXPECT_EQ(part->values[i], frame <= kept ? whole->values[i] : 0) << "frame " << frame;
    }
}

TEST_F(RecoveryAfterKill, WhatDiscardLetGoIsKeptUntilACleanQuit)
{
    // What earlier cases saved is no part of this one: as in a program just started,
    // nothing counts as kept.
    Unsaved::reset();
    const QString folder = dir->filePath(QStringLiteral("kept-replaced"));
    RecoveryPrompt::Start(folder);
    ASSERT_TRUE(Recovery::held());
    ASSERT_NO_FATAL_FAILURE(track());
    // The run's data as a save writes them; unsaved again for the question below.
    const QString saved = dir->filePath(QStringLiteral("let-go.dot"));
    scripted().saveFiles.push_back(saved);
    ASSERT_TRUE(w().SaveTrackedKind(DataFiles::Kind::Dot));
    Unsaved::reset();

    // File > New, and D: the data go from the store, not from the folder.
    scripted().reset();
    scripted().questionKeys = {Qt::Key_D};
    App::instance().Invoke(QStringLiteral("FileNew"));
    ASSERT_EQ(scripted().questions.size(), 1);
    ASSERT_FALSE(Init::DotDataAvailable);
    Recovery::flush();
    EXPECT_EQ(contents(folder + QStringLiteral("/replaced/data.dot")), contents(saved));
    // Never offered as work of a program that died: the run's own generation is.
    QString where;
    ASSERT_TRUE(Recovery::leftOver(&where));
    EXPECT_EQ(where, folder + QStringLiteral("/current"));

    // A clean quit takes it away.
    App::instance().Invoke(QStringLiteral("FileQuit"));
    EXPECT_EQ(scripted().quitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/replaced")));
}

// Tracked, saved, then zoomed, shifted and flipped before Discard: what is kept is the
// data as tracked, its header naming the view the positions were made in (a header of the
// view in force would have them read where they never were).
TEST_F(RecoveryAfterKill, WhatDiscardLetGoAfterAViewChangeIsKeptInTheViewItWasTrackedIn)
{
    Unsaved::reset();
    const QString folder = dir->filePath(QStringLiteral("kept-viewed"));
    RecoveryPrompt::Start(folder);
    ASSERT_TRUE(Recovery::held());
    ASSERT_NO_FATAL_FAILURE(track());
    const QString saved = dir->filePath(QStringLiteral("viewed.dot"));
    scripted().saveFiles.push_back(saved);
    ASSERT_TRUE(w().SaveTrackedKind(DataFiles::Kind::Dot));
    Unsaved::reset();

    App::instance().Invoke(QStringLiteral("GeneralincZoom"));
    {
        ItemsView::Changing changing;
        Init::FrameOrgX = 13;
        Init::FrameOrgY = -7;
    }
    w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->setChecked(true);
    ASSERT_NE(Init::Zoom, 1.0);

    scripted().reset();
    scripted().questionKeys = {Qt::Key_D};
    App::instance().Invoke(QStringLiteral("FileNew"));
    ASSERT_EQ(scripted().questions.size(), 1);
    Recovery::flush();
    EXPECT_EQ(contents(folder + QStringLiteral("/replaced/data.dot")), contents(saved));

    App::instance().Invoke(QStringLiteral("GeneralorgZoom"));
    Init::FrameOrgX = Init::FrameOrgY = 0;
    w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->setChecked(false);
}
