// A recording longer than the 9,000 frames the tables once held, tracked end to end: a
// small clip of some 20,000 frames is opened whole, its dots tracked in the window with
// every row past frame 9,000 on the true centre, the data saved and read back to the same
// bytes, and `tolvane track` of the same set-up writes those bytes too.
#include "long_clip.h"
#include "mainwindow/mainwindow.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using LongClip::kFrames;
using LongClip::layout;

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

class LongRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clip = dir->filePath(QStringLiteral("long.avi"));
        QString error;
        ASSERT_TRUE(LongClip::make(clip, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { scripted().reset(); }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip;
};

} // namespace

TEST_F(LongRecording, IsTrackedWholeInTheWindowSavedReadBackAndByTheCommand)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_EQ(Init::TotalNrFrames, kFrames);
    ASSERT_EQ(Init::StopTrackNr, kFrames);
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Init::LastFrame(), kFrames + Init::kSpareFrames);

    TrackedClip::clickDots(layout(), 0, QPoint(1, -1));
    ASSERT_EQ(Init::NumberOfDots, 3);
    w().get<QPushButton>(QStringLiteral("PushGo"))->click();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    // Frame n shows the clip's picture n - 1.
    int off = 0;
    for (int f = 9001; f <= kFrames; ++f)
        for (int d = 0; d < 3; ++d) {
            const QPoint t = SampleScene::dotCentre(layout(), d, f - 1);
            off += std::abs(Init::BufDotX(d + 1, f) - t.x()) > 1 || std::abs(Init::BufDotY(d + 1, f) - t.y()) > 1;
        }
    EXPECT_EQ(off, 0) << "positions off the true centre past frame 9000";
    EXPECT_NE(Init::BufDotX(1, kFrames), 0);
    // Three dots cost their frames and no more.
    EXPECT_EQ(Init::BufDotX.bytesHeld(), 3 * int64_t(Init::LastFrame() + 1) * 4);

    // Saved, read back over the video and saved again: the same bytes.
    const QString saved = dir->filePath(QStringLiteral("window/long.dot"));
    QDir().mkpath(QFileInfo(saved).path());
    scripted().saveFiles.push_back(saved);
    w().SaveTrackedData2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    const QByteArray windowBytes = fileBytes(saved);
    ASSERT_FALSE(windowBytes.isEmpty());
    const int32_t x = Init::BufDotX(2, 15000), y = Init::BufDotY(2, 15000);
    Init::BufDotX.set(2, 15000, 1);
    scripted().openFiles.push_back(saved);
    w().OpenDot2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Init::BufDotX(2, 15000), x);
    EXPECT_EQ(Init::BufDotY(2, 15000), y);
    const QString again = dir->filePath(QStringLiteral("window/again.dot"));
    scripted().saveFiles.push_back(again);
    w().SaveTrackedData2();
    const QByteArray againBytes = fileBytes(again);
    // Only the header line naming the data file differs.
    const auto head = [](const QByteArray& b) { return b.left(b.indexOf("FrameNr\t")); };
    EXPECT_EQ(QByteArray(head(againBytes)).replace("again.dot", "long.dot"), head(windowBytes));
    EXPECT_EQ(againBytes.mid(againBytes.indexOf("FrameNr\t")), windowBytes.mid(windowBytes.indexOf("FrameNr\t")));

    // The command from the window's file: the same rows, byte for byte.
    const QString out = dir->filePath(QStringLiteral("command"));
    QDir().mkpath(out);
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("track"), saved, clip, QStringLiteral("--out"), out});
    ASSERT_TRUE(p.waitForFinished(600000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray commandBytes = fileBytes(out + QStringLiteral("/long.dot"));
    ASSERT_FALSE(commandBytes.isEmpty());
    EXPECT_EQ(commandBytes, windowBytes);
}
