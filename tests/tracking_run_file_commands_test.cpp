// The File commands that save, export, print or read a set-up, chosen while Go! runs on
// its worker with the window on the screen (a menu item or its shortcut reaches the event
// loop, which stays free): each is refused with a beep and asks nothing, writes nothing and
// tells nothing, and the run stores what a run left alone stores. After the run the same
// command does its work.
#include "app/app.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "support/tracking_window_peer.h"
#include "tracking/tracking_run.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 20;
constexpr int kDots = 3;
constexpr int kAt = kFrames / 2;  // the frame after which the commands are chosen

// The commands, by menu item: each would ask for a file or a printer first.
const char* const kCommands[] = {"FileSaveTrackedData", "FileSaveSetup",     "FileOpenSetup",    "FileExportTable",
                                 "FileExportWaves",     "FileExportNwb",     "FileSaveReport",   "FileSaveasJpeg",
                                 "FileSaveToMacPict",   "FilePrint",         "FileOpenDotFile",  "FileOpenVideo"};

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

class FileCommandsDuringARun : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite() { makeSuiteClip(SampleScene::Layout{}, kFrames); }

    void SetUp() override
    {
        scripted().reset();
        Keys::resetCancel();
        App::instance();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        TrackedClip::clickDots(SampleScene::Layout{}, 0, QPoint(1, -1));
        ASSERT_EQ(Init::NumberOfDots, kDots);
        w().show();
    }
    void TearDown() override
    {
        TrackingWindowPeer::onWorkerFrame() = nullptr;
        w().hide();
        Keys::resetCancel();
    }

    static std::vector<int32_t> stored()
    {
        std::vector<int32_t> v;
        for (int f = 1; f <= kFrames; ++f)
            for (int d = 1; d <= kDots; ++d) {
                v.push_back(Init::BufDotX(d, f));
                v.push_back(Init::BufDotY(d, f));
            }
        return v;
    }

    // Go! on the worker; once frame kAt is tracked the run waits there until the event
    // thread has chosen `item`.
    static void goChoosing(const char* item)
    {
        std::atomic<bool> atFrame{false}, chosen{false};
        TrackingWindowPeer::onWorkerFrame() = [&](int32_t f) {
            if (f != kAt)
                return;
            atFrame = true;
            while (!chosen)
                std::this_thread::yield();
        };
        QTimer turn;
        turn.setInterval(1);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (!atFrame || chosen)
                return;
            EXPECT_TRUE(TrackingRun::busy());
            QAction* a = MenuItems::Item(QString::fromLatin1(item));
            ASSERT_TRUE(a) << item;
            a->setEnabled(true);
            a->trigger();
            chosen = true;
        });
        turn.start();
        w().PushGo_Action();
        turn.stop();
        TrackingWindowPeer::onWorkerFrame() = nullptr;
        ASSERT_TRUE(chosen) << "the command was not chosen during the run";
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    }
};

} // namespace

TEST_F(FileCommandsDuringARun, EachIsRefusedWithABeepAndAsksWritesAndTellsNothing)
{
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const std::vector<int32_t> alone = stored();
    const QStringList before = QDir(dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot);

    for (const char* item : kCommands) {
        SCOPED_TRACE(item);
        scripted().reset();
        // An unscripted dialog fails the test: none may open.
        ASSERT_NO_FATAL_FAILURE(goChoosing(item));
        EXPECT_EQ(scripted().beeps, 1) << "refused without a sign";
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(scripted().saveProposals.isEmpty());
        EXPECT_TRUE(scripted().openFilters.isEmpty());
        EXPECT_EQ(scripted().exportDialogs, 0);
        EXPECT_EQ(scripted().printerDialogs, 0);
        EXPECT_EQ(stored(), alone);
        EXPECT_EQ(QDir(dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), before);
    }

    // After the run the command does its work: Save asks where and writes the file.
    scripted().reset();
    const QString path = dir->filePath(QStringLiteral("after.dot"));
    scripted().saveFiles.push_back(path);
    MenuItems::Item(QStringLiteral("FileSaveTrackedData"))->trigger();
    EXPECT_EQ(scripted().beeps, 0);
    EXPECT_EQ(scripted().saveProposals.size(), 1);
    EXPECT_TRUE(QFile::exists(path));
}
