// The camera's record in the window: found beside the video when it is opened, opened with
// File > Open Camera Record... (a record that cannot be read is told and changes nothing),
// told by Check Video, and the table File > Export Table... writes with it is the batch's,
// byte for byte.
#include "app/app.h"
#include "app/check_video.h"
#include "mainwindow/mainwindow.h"
#include "marker_clips.h"
#include "marker_window_run.h"
#include "run/camera_store.h"
#include "state/init.h"
#include "support/scripted_services.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace {

// Camera frames 1..124 are taken and four are never encoded, so the clip holds 120 frames. The
// gaps are two frames each: after camera frame 30, and after camera frame 89, which is clip frame
// 87 once the first two are gone.
constexpr int kTaken = 124;
const std::set<int> kLost{31, 32, 90, 91};   // camera frames never encoded
constexpr int kLed = 24, kSide = 12;

// The LED is lit when the camera frame's remainder by 17 is 0, 1 or 2, e.g. frames 1, 2, 17, 18,
// 19, 34.
bool lit(int camera)
{
    return camera % 17 < 3;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AppCamera : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        App::instance();
        dir = new QTemporaryDir;
        std::vector<int> kept;
        for (int c = 1; c <= kTaken; ++c)
            if (!kLost.count(c))
                kept.push_back(c);
        // Clip frame i is drawn lit or dark as camera frame kept[i], so the lit pattern follows
        // the camera's numbering across the gaps.
        ASSERT_TRUE(MarkerClips::makeMarkerClip(dir->filePath(QStringLiteral("cam.mov")), 25, 1, int(kept.size()),
                                                [kept](int i) { return lit(kept[size_t(i)]); },
                                                MarkerClips::Geometry{64, 48, kLed, kSide}));
        // Chunk data as Spinnaker names it, nanoseconds given in the header.
        QByteArray rec = "FrameID,Timestamp_ns\n";
        // FrameID is 7000 plus the camera frame, and the time is 5 s plus 40 ms a frame (25 fps),
        // jittered by 0.1 ms times (c mod 5). For example, c = 3 gives 7003 and 5 080 300 000 ns.
        for (int c : kept)
            rec += QByteArray::number(7000 + c) + "," + QByteArray::number(qint64(5'000'000'000LL + (c - 1) * 40'000'000LL + (c % 5) * 100'000)) + "\n";
        ASSERT_NO_FATAL_FAILURE(write(dir->filePath(QStringLiteral("cam.camera.csv")), rec));
        ASSERT_NO_FATAL_FAILURE(write(dir->filePath(QStringLiteral("bad.csv")), "frame,time (ms)\n1,0\n3,80\n2,120\n"));
    }
    static void TearDownTestSuite()
    {
        // The video and the camera record are dropped, so later suites in the same program start
        // without them.
        MainWindow::instance().CurrMovie.reset();
        CameraStore::Forget();
        delete dir;
        dir = nullptr;
    }

    static void openAndTrack()
    {
        // Tracking counts the marker on every frame the clip has (124 minus the 4 lost);
        // Init::SyncData must be set afterwards.
        ASSERT_NO_FATAL_FAILURE(MarkerWindowRun::countMarker(dir->filePath(QStringLiteral("cam.mov")), kLed, kSide, 6,
                                                             kTaken - int(kLost.size())));
        ASSERT_TRUE(Init::SyncData);
    }

    // One directory is shared by every case of the suite, made once in SetUpTestSuite.
    static inline QTemporaryDir* dir = nullptr;
};

} // namespace

TEST_F(AppCamera, TheWindowsTableIsTheBatchsByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(openAndTrack());
    // No record was opened by hand: cam.camera.csv is found because it is named after cam.mov.
    ASSERT_TRUE(CameraStore::Record()) << "the record named after the video is taken when it is opened: "
                                       << scripted().messages.join('\n').toStdString();
    const QString table = dir->filePath(QStringLiteral("window.csv"));
    scripted().saveFiles.push_back(table);
    App::instance().Invoke(QStringLiteral("FileExportTable"));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    const QByteArray window = read(table);
    // Each of the four lost camera frames gets a row marked "lost".
    EXPECT_EQ(window.count("lost"), 4);
    EXPECT_TRUE(window.startsWith("frame,camera_frame,time_s,status,count,lit\r\n"));

    // The set-up saved, and the batch on the same video.
    ASSERT_NO_FATAL_FAILURE(MarkerWindowRun::saveMarkerFile(dir->filePath(QStringLiteral("setup/marker.led"))));
    QProcess p;
    // The command-line program is run on the same set-up and video; its table must equal the
    // window's, CRLF line ends included.
    p.start(QStringLiteral(TOLVANE_EXE),
            {QStringLiteral("track"), dir->filePath(QStringLiteral("setup/marker.led")), dir->filePath(QStringLiteral("cam.mov")),
             QStringLiteral("--out"), dir->filePath(QStringLiteral("out")), QStringLiteral("--table")});
    // 300000 ms, five minutes, for the batch to finish.
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(read(dir->filePath(QStringLiteral("out/cam.csv"))), window);
}

TEST_F(AppCamera, ARecordOpenedIsToldAndABadOneChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openAndTrack());
    const auto held = CameraStore::Record();
    ASSERT_TRUE(held);
    scripted().reset();
    scripted().openFiles.push_back(dir->filePath(QStringLiteral("bad.csv")));
    App::instance().Invoke(QStringLiteral("FileOpenCameraRecord"));
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral("bad.csv")) &&
                scripted().messages[0].contains(QStringLiteral("steps back at line 4")) &&
                scripted().messages[0].contains(QStringLiteral("Nothing was changed")))
        << scripted().messages[0].toStdString();
    // The held record is still the one in the store, so the bad file changed nothing.
    EXPECT_EQ(CameraStore::Record(), held);

    scripted().reset();
    scripted().openFiles.push_back(dir->filePath(QStringLiteral("cam.camera.csv")));
    App::instance().Invoke(QStringLiteral("FileOpenCameraRecord"));
    ASSERT_EQ(scripted().messages.size(), 1);
    // The 124 counts 120 recorded frames plus 4 lost. The gaps are named by clip frame with their
    // length in brackets.
    EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral("4 frames lost of 124")) &&
                scripted().messages[0].contains(QStringLiteral("after frame 30 (2), after frame 87 (2)")) &&
                scripted().messages[0].contains(QStringLiteral("fail")))
        << scripted().messages[0].toStdString();

    scripted().reset();
    // Check Video names the record by its file name in its single message.
    CheckVideo::Run();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral("Camera record \"cam.camera.csv\": 4 frames lost")))
        << scripted().messages[0].toStdString();
}
