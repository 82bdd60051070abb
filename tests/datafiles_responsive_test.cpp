// A large data file is read while the windows keep answering: the event loop runs during
// the read, the cancel gesture and the Quit command stop it, and a stopped read changes
// nothing.
#include "app/app.h"
#include "datafiles/longwork.h"
#include "datafiles_window_fixture.h"
#include "mainwindow/filewait.h"
#include "platform/keys.h"
#include "platform/menuitems.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace DataFilesTest;

namespace {

class LargeFiles : public TrackingWindowFiles {
protected:
    void SetUp() override
    {
        TrackingWindowFiles::SetUp();
        FileWait::install();
        Keys::resetCancel();
        Keys::resetQuit();
    }
    void TearDown() override
    {
        DataFiles::setWaiter({});
        Keys::resetCancel();
        Keys::resetQuit();
    }

    // A curved border of 720 scan lines over 400 frames: a few megabytes.
    QString largeBorderFile()
    {
        TrackingState s;
        s.HandleNr = 720;
        Init::TrackMode = 2;
        Init::ScanBorderType = 3;
        Init::NrBorderSteps = 720;
        Init::StartTrackNr = 1;
        Init::StopTrackNr = 400;
        Init::NrTrackedFrames = 400;
        for (int f = 1; f <= 400; ++f)
            for (int i = 1; i <= 720; ++i)
                Init::BorderBuf.set(i, f, 1, 100000 + i + f);
        QString problem;
        const std::optional<DataFiles::TrackedData> d = DataFiles::capture(DataFiles::Kind::Border, s, &problem);
        EXPECT_TRUE(d) << problem.toStdString();
        const QString path = dir.filePath(QStringLiteral("large.bor"));
        QString message;
        EXPECT_TRUE(d && DataFiles::save(path, *d, &message)) << message.toStdString();
        resetStore();
        clearState(w->state());
        return path;
    }
};

} // namespace

TEST_F(LargeFiles, TheEventLoopRunsWhileAFileIsRead)
{
    const QString path = largeBorderFile();
    bool ranDuringRead = false;
    bool reading = true;
    QTimer::singleShot(0, [&] { ranDuringRead = reading; });
    scripted().openFiles.push_back(path);
    w->OpenBorder2();
    reading = false;
    EXPECT_TRUE(ranDuringRead);
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(Init::BorderBuf(720, 400, 1), 100000 + 720 + 400);
    EXPECT_EQ(Init::StopTrackNr, 400);
}

// The cancel gesture and the Quit command, given while the file is read, stop the read
// and change nothing; Quit still ends the program.
TEST_F(LargeFiles, CancelOrQuitDuringAReadStopsItAndChangesNothing)
{
    App::instance();
    const QString path = largeBorderFile();
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "cancel");
        scripted().reset();
        Keys::resetCancel();
        const QString before = fingerprint(w->state());
        QTimer::singleShot(0, [quit] {
            if (quit)
                MenuItems::Item(QStringLiteral("FileQuit"))->trigger();
            else
                Keys::requestCancel();
        });
        scripted().openFiles.push_back(path);
        w->OpenBorder2();
        ASSERT_NO_FATAL_FAILURE(expectRefused(path, "Reading \"large.bor\" was stopped.", before));
        EXPECT_EQ(scripted().quitCode, quit ? 0 : -1);
    }
}
