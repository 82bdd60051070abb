// No work lost without a question: after a run that was not saved, every command that would
// discard its results (Quit, closing the main window, opening another video, reading a data
// file over the data, Go! over the data, File > New) asks Save, Discard or Cancel first, the
// answer given by a key as a user gives it. Cancel changes nothing; Discard goes on; Save goes
// through the save dialog and then on, or nowhere when that dialog is cancelled. A marker
// (.led) file opens from the File menu as the other data files do.
#include "app/app.h"
#include "datafiles/trackedfile.h"
#include "datafiles/unsaved.h"
#include "mainwindow/mainwindow.h"
#include "platform/menuitems.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr int kFrames = 30;

class UnsavedWork : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite()
    {
        makeSuiteClip(SampleScene::Layout{}, kFrames);
        // A second video to open over the first.
        other = dir->filePath(QStringLiteral("other.mp4"));
        TrackedClip::makeSceneClip(other, SampleScene::Layout{}, 12);
    }

    void SetUp() override
    {
        App::instance();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(SampleScene::Layout{}, 0, QPoint(1, 0)));
        // The same run in an earlier test was saved: here it is not.
        Unsaved::reset();
        scripted().reset();
    }

    static TrackingWindow& w() { return TrackingWindow::instance(); }
    static QString file(const QString& name) { return dir->filePath(name); }

    // The dot data as the store holds them: what a command that was cancelled leaves.
    static uint64_t dots() { return Unsaved::fingerprint(Unsaved::Part::Dots); }

    // A dot file of the data tracked, written as File > Save tracked data writes it.
    static QString savedDotFile(const QString& name)
    {
        scripted().saveFiles.push_back(file(name));
        EXPECT_TRUE(w().SaveTrackedKind(DataFiles::Kind::Dot));
        return file(name);
    }

    static inline QString other;
};

// Each command that would discard the dot data, and what shows that it did.
struct Discarding {
    const char* name;
    std::function<void()> command;  // run with whatever the test scripted
    std::function<void()> script;   // the dialogs the command opens after the question
};

std::vector<Discarding> discardingCommands(const QString& otherClip, const QString& dotFile, const QString& setupFile)
{
    return {
        {"Quit", [] { App::instance().Invoke(QStringLiteral("FileQuit")); }, [] {}},
        {"close the main window",
         [] {
             // Only window on screen: closing it quits.
             for (QWidget* top : QApplication::topLevelWidgets())
                 if (top != &MainWindow::instance())
                     top->hide();
             MainWindow::instance().show();
             QCloseEvent close;
             QCoreApplication::sendEvent(&MainWindow::instance(), &close);
         },
         [] {}},
        {"Open Video", [] { App::instance().Invoke(QStringLiteral("FileOpenVideo")); },
         [otherClip] { scripted().openFiles.push_back(otherClip); }},
        {"Open Dot file", [] { App::instance().Invoke(QStringLiteral("FileOpenDotFile")); },
         [dotFile] { scripted().openFiles.push_back(dotFile); }},
        {"Go!", [] { TrackingWindow::instance().get<QPushButton>(QStringLiteral("PushGo"))->click(); }, [] {}},
        {"File > New", [] { App::instance().Invoke(QStringLiteral("FileNew")); }, [] {}},
        // Placing a set-up empties the buffers the dots were tracked into.
        {"Open Set-up", [] { App::instance().Invoke(QStringLiteral("FileOpenSetup")); },
         [setupFile] { scripted().openFiles.push_back(setupFile); }},
    };
}

} // namespace

TEST_F(UnsavedWork, EveryCommandThatWouldDiscardDataAsksAndCancelChangesNothing)
{
    // A dot file of other values to read over the data.
    const QString dotFile = savedDotFile(QStringLiteral("before.dot"));
    // And a set-up file to open over the data.
    const QString setupFile = file(QStringLiteral("before.setup.json"));
    scripted().saveFiles.push_back(setupFile);
    ASSERT_TRUE(w().SaveSetup());
    Init::BufDotX.set(1, 5, Init::BufDotX(1, 5) + 3);
    ASSERT_TRUE(Unsaved::unsaved().dots);

    for (const Discarding& c : discardingCommands(other, dotFile, setupFile)) {
        SCOPED_TRACE(c.name);
        scripted().reset();
        const uint64_t before = dots();
        const QString video = Init::MovieFileName;
        scripted().questionKeys = {Qt::Key_Escape};
        c.script();
        c.command();
        ASSERT_EQ(scripted().questions.size(), 1);
        EXPECT_TRUE(scripted().questions[0].contains(QStringLiteral("the dot data"), Qt::CaseInsensitive))
            << scripted().questions[0].toStdString();
        EXPECT_EQ(scripted().quitCode, -1);
        EXPECT_EQ(dots(), before);
        EXPECT_EQ(Init::MovieFileName, video);
        EXPECT_EQ(Init::NrTrackedFrames, kFrames);
        EXPECT_TRUE(Unsaved::unsaved().dots);
        EXPECT_TRUE(scripted().saveProposals.isEmpty());
    }
}

TEST_F(UnsavedWork, DiscardGoesOnAndSaveSavesFirst)
{
    // Discard by its key: Quit quits.
    scripted().questionKeys = {Qt::Key_D};
    App::instance().Invoke(QStringLiteral("FileQuit"));
    EXPECT_EQ(scripted().questions.size(), 1);
    EXPECT_EQ(scripted().quitCode, 0);

    // Save by its key, through the usual dialog: the file is written, then File > New goes.
    scripted().reset();
    scripted().questionKeys = {Qt::Key_S};
    const QString path = file(QStringLiteral("saved.dot"));
    QFile::remove(path);
    scripted().saveFiles.push_back(path);
    const QString setup = file(QStringLiteral("saved.setup.json"));
    QFile::remove(setup);
    scripted().saveFiles.push_back(setup);
    const uint64_t tracked = dots();
    App::instance().Invoke(QStringLiteral("FileNew"));
    ASSERT_EQ(scripted().questions.size(), 1);
    EXPECT_TRUE(scripted().questions[0].startsWith(QStringLiteral("The dot data and the set-up have not been saved.")))
        << scripted().questions[0].toStdString();
    // Each part through its own dialog, in turn.
    EXPECT_EQ(scripted().saveProposals, QStringList({QStringLiteral("scene.dot"), QStringLiteral("scene.setup.json")}));
    ASSERT_TRUE(QFileInfo(path).isFile());
    ASSERT_TRUE(QFileInfo(setup).isFile());
    EXPECT_FALSE(Init::DotDataAvailable);
    EXPECT_EQ(Init::NumberOfDots, 0);
    EXPECT_EQ(Init::NrTrackedFrames, 0);

    // What was saved is what was tracked: read back, it is the same data, and saved.
    scripted().reset();
    scripted().openFiles.push_back(path);
    App::instance().Invoke(QStringLiteral("FileOpenDotFile"));
    EXPECT_TRUE(scripted().questions.isEmpty());
    EXPECT_EQ(dots(), tracked);
    EXPECT_FALSE(Unsaved::unsaved().any());
}

TEST_F(UnsavedWork, OpenSetUpDiscardedPlacesTheSetUpAndLeavesNothingUnsaved)
{
    const QString setupFile = file(QStringLiteral("placed.setup.json"));
    scripted().saveFiles.push_back(setupFile);
    ASSERT_TRUE(w().SaveSetup());
    scripted().reset();
    scripted().questionKeys = {Qt::Key_D};
    scripted().openFiles.push_back(setupFile);
    App::instance().Invoke(QStringLiteral("FileOpenSetup"));
    ASSERT_EQ(scripted().questions.size(), 1);
    EXPECT_TRUE(scripted().questions[0].contains(QStringLiteral("placed.setup.json"))) << scripted().questions[0].toStdString();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    // The set-up's dots placed on its start frame, nothing else held.
    EXPECT_EQ(Init::NumberOfDots, SampleScene::Layout{}.dots);
    EXPECT_FALSE(Unsaved::unsaved().any());
    scripted().reset();
    App::instance().Invoke(QStringLiteral("FileQuit"));
    EXPECT_TRUE(scripted().questions.isEmpty());
}

// The zoom is how the frame is looked at, not a change of what was placed on it: the
// set-up saved, zoomed in and out by every step, is still saved.
TEST_F(UnsavedWork, ZoomingLeavesASavedSetUpSaved)
{
    scripted().saveFiles.push_back(file(QStringLiteral("zoomed.setup.json")));
    ASSERT_TRUE(w().SaveSetup());
    ASSERT_FALSE(Unsaved::unsaved().setup);
    for (const char* command : {"GeneralincZoom", "GeneralincZoom", "GeneraldecZoom", "GeneraldecZoom",
                                "GeneraldecZoom", "GeneraldecZoom", "GeneralincZoom", "GeneralorgZoom"}) {
        SCOPED_TRACE(command);
        App::instance().Invoke(QString::fromLatin1(command));
        EXPECT_FALSE(Unsaved::unsaved().setup) << "zoom " << Init::Zoom;
    }
}

// The exports that name the data file holding the data (the waves' JSON) name the file
// saved or read while the data are what it holds, and none once they change.
TEST_F(UnsavedWork, TheFileHoldingTheDataIsNamedOnlyWhileItHoldsThem)
{
    EXPECT_TRUE(Unsaved::fileHolding(Unsaved::Part::Dots).isEmpty());
    const QString path = savedDotFile(QStringLiteral("held.dot"));
    EXPECT_EQ(Unsaved::fileHolding(Unsaved::Part::Dots), QStringLiteral("held.dot"));
    Init::BufDotX.set(1, 5, Init::BufDotX(1, 5) + 1);
    EXPECT_TRUE(Unsaved::fileHolding(Unsaved::Part::Dots).isEmpty());
    scripted().reset();
    scripted().questionKeys = {Qt::Key_D};
    scripted().openFiles.push_back(path);
    App::instance().Invoke(QStringLiteral("FileOpenDotFile"));
    EXPECT_EQ(Unsaved::fileHolding(Unsaved::Part::Dots), QStringLiteral("held.dot"));
}

TEST_F(UnsavedWork, ASaveDialogCancelledCancelsTheCommand)
{
    scripted().questionKeys = {Qt::Key_Return};  // the default answer: Save
    scripted().saveFiles.push_back(QString());   // ... whose dialog is cancelled
    App::instance().Invoke(QStringLiteral("FileQuit"));
    EXPECT_EQ(scripted().questions.size(), 1);
    EXPECT_EQ(scripted().saveProposals.size(), 1);
    EXPECT_EQ(scripted().quitCode, -1);
    EXPECT_TRUE(Unsaved::unsaved().dots);
}

TEST_F(UnsavedWork, NothingIsAskedOnceTheDataAreSaved)
{
    savedDotFile(QStringLiteral("kept.dot"));
    EXPECT_FALSE(Unsaved::unsaved().dots);
    // The set-up (the dots placed) is a part of its own, kept by its own file.
    ASSERT_TRUE(Unsaved::unsaved().setup);
    scripted().saveFiles.push_back(file(QStringLiteral("kept.setup.json")));
    ASSERT_TRUE(w().SaveSetup());
    ASSERT_FALSE(Unsaved::unsaved().any());

    scripted().reset();
    App::instance().Invoke(QStringLiteral("FileQuit"));
    EXPECT_TRUE(scripted().questions.isEmpty());
    EXPECT_EQ(scripted().quitCode, 0);

    // A mark set on a trace is a change of the data.
    Init::NumberOfDotMarks = 1;
    Init::DotMarksBuf.set(1, 1, 1.0);
    Init::DotMarksBuf.set(1, 4, 7.0);
    EXPECT_TRUE(Unsaved::unsaved().dots);
}

TEST_F(UnsavedWork, AMarkerFileOpensFromTheFileMenuWhole)
{
    QAction* item = MenuItems::FileOpenMarkerFile();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Open Marker file..."));

    // Marker counts and a mark on them, saved as a marker file.
    for (int f = 1; f <= kFrames; ++f)
        Init::SyncBuffer.set(f, (f * 7) % 5);
    Init::SyncData = true;
    Init::LedArea->x1 = 250, Init::LedArea->y1 = 10, Init::LedArea->x2 = 290, Init::LedArea->y2 = 40;
    Init::NumberOfSyncMarks = 1;
    Init::SyncMarksBuf.set(1, 1, 1);
    Init::SyncMarksBuf.set(1, 4, 12);
    const QString path = file(QStringLiteral("counts.led"));
    scripted().saveFiles.push_back(path);
    ASSERT_TRUE(w().SaveTrackedKind(DataFiles::Kind::Sync));
    const uint64_t counts = Unsaved::fingerprint(Unsaved::Part::Marker);

    // A cut-short copy is refused whole: nothing changes.
    QFile whole(path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = file(QStringLiteral("cut.led"));
    QFile part(cut);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(bytes.left(bytes.size() * 2 / 3));
    part.close();
    Init::SyncBuffer.set(3, 99);
    const uint64_t changed = Unsaved::fingerprint(Unsaved::Part::Marker);
    scripted().reset();
    scripted().openFiles.push_back(cut);
    item->trigger();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral("cut.led")));
    EXPECT_EQ(Unsaved::fingerprint(Unsaved::Part::Marker), changed);

    // The whole file, over counts that were changed since: asked, then read.
    App::instance().Invoke(QStringLiteral("FileNew"));
    ASSERT_FALSE(Init::SyncData);
    const double dotX = Init::BufDotX(1, 5);
    scripted().reset();
    scripted().openFiles.push_back(path);
    item->trigger();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    EXPECT_TRUE(Init::SyncData);
    EXPECT_EQ(Init::TrackMode, 3);
    EXPECT_EQ(Unsaved::fingerprint(Unsaved::Part::Marker), counts);
    EXPECT_EQ(Init::SyncBuffer(3), (3 * 7) % 5);
    EXPECT_EQ(Init::NumberOfSyncMarks, 1);
    EXPECT_EQ(Init::SyncMarksBuf(1, 4), 12);
    EXPECT_EQ(Init::LedArea->x2, 290);
    // Read, the counts are kept in their file; the other kinds' data stay as they were.
    EXPECT_FALSE(Unsaved::unsaved().marker);
    EXPECT_EQ(Init::BufDotX(1, 5), dotX);
}
