// `tolvane track ... --table --sync-events FILE`: the command writes each video's results
// table and JSON beside its data file, with the marker's flashes fitted to the recording;
// a recording that is not the video's fails that video and writes no table.
#include "mainwindow/mainwindow.h"
#include "platform/form.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr int kRateNum = 752, kRateDen = 25;   // 30.08 frames a second
constexpr double kFps = double(kRateNum) / kRateDen;
constexpr double kA = 12.345;
constexpr double kB = 1.0 + 250e-6;
constexpr int kLed = 30, kSide = 16;

std::vector<int> onsets()
{
    std::vector<int> o;
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> gap(0.5, 3.0);
    int n = 12;
    for (int k = 0; k < 60; ++k) {
        o.push_back(n);
        n += int(std::lround(gap(rng) * kFps));
    }
    return o;
}

int frameCount()
{
    return onsets().back() + 10;
}

bool lit(int picture)
{
    static const std::vector<int> o = onsets();
    for (int s : o)
        if (picture >= s && picture < s + 4)
            return true;
    return false;
}

QByteArray events(bool foreign)
{
    std::mt19937 rng(foreign ? 5 : 6);
    std::normal_distribution<double> noise(0.0, 0.001);
    std::uniform_real_distribution<double> gap(0.5, 3.0);
    QByteArray text = "Interval=\t0.001 s\nTime\tStim\n";
    double t = 3.0;
    int k = 0;
    for (int o : onsets()) {
        t = foreign ? t + gap(rng) : kA + kB * (o - 0.5) / kFps + noise(rng);
        // A row of the export: its sample time, then the event time; one event lost.
        if (k != 20)
            text += QByteArray::number(k * 0.25, 'f', 3) + "\t" + QByteArray::number(t, 'f', 6) + "\n";
        ++k;
    }
    return text;
}

struct Outcome {
    int exitCode = -1;
    QString err;
};

Outcome track(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), QStringList{QStringLiteral("track")} + args);
    Outcome r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

class BatchTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        QString error;
        ASSERT_TRUE(TestClips::makeClip(dir->filePath(QStringLiteral("flash.mov")), MovieCodec::MotionJpeg, kRateNum,
                                        kRateDen, frameCount(),
                                        [](int i) {
                                            QImage img(96, 72, QImage::Format_RGB32);
                                            img.fill(qRgb(30, 30, 40));
                                            const QRgb c = lit(i) ? qRgb(255, 255, 255) : qRgb(60, 60, 60);
                                            for (int y = kLed; y < kLed + kSide; ++y)
                                                for (int x = kLed; x < kLed + kSide; ++x)
                                                    img.setPixel(x, y, c);
                                            return img;
                                        },
                                        &error))
            << error.toStdString();
        // The set-up: the marker boxed in the window and saved after a run of a few frames.
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::open(dir->filePath(QStringLiteral("flash.mov"))));
        TrackingWindow& w = TrackingWindow::instance();
        w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
        w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
        CanvasMouse::drag(w.trackingCanvas(), kLed - 8, kLed - 8, kLed + kSide + 8, kLed + kSide + 8, 3);
        w.get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("1"));
        w.get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QStringLiteral("5"));
        w.get<QPushButton>(QStringLiteral("PushGo"))->click();
        ASSERT_TRUE(QDir(dir->path()).mkpath(QStringLiteral("setup")));
        scripted().saveFiles.push_back(dir->filePath(QStringLiteral("setup/marker.led")));
        w.SaveTrackedData2();
        ASSERT_TRUE(QFile::exists(dir->filePath(QStringLiteral("setup/marker.led"))));
        MainWindow::instance().CurrMovie.reset();
        for (const char* name : {"rec.txt", "other.txt"}) {
            QFile f(dir->filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(events(QByteArrayView(name) == "other.txt"));
        }
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static inline QTemporaryDir* dir = nullptr;
};

} // namespace

TEST_F(BatchTable, TheTableOfEachVideoRunsOnTheRecordingsClock)
{
    const QString out = dir->filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const Outcome r = track({dir->filePath(QStringLiteral("setup/marker.led")), dir->filePath(QStringLiteral("flash.mov")),
                             QStringLiteral("--out"), out, QStringLiteral("--sync-events"),
                             dir->filePath(QStringLiteral("rec.txt")), QStringLiteral("--sync-column=stim")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("synced to rec.txt"))) << r.err.toStdString();
    ASSERT_TRUE(QFile::exists(out + QStringLiteral("/flash.led")));

    QFile json(out + QStringLiteral("/flash.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject sync = QJsonDocument::fromJson(json.readAll()).object()[QStringLiteral("sync")].toObject();
    const double a = sync[QStringLiteral("offset_s")].toDouble(), b = sync[QStringLiteral("slope")].toDouble();
    EXPECT_NEAR(a, kA, 0.001);
    EXPECT_NEAR((b - 1) * 1e6, 250.0, 20.0);
    EXPECT_LT(sync[QStringLiteral("residual_rms_ms")].toDouble(), 2.0);
    EXPECT_EQ(sync[QStringLiteral("matched")].toInt(), 59);
    EXPECT_EQ(sync[QStringLiteral("events_column")].toString(), QStringLiteral("stim"));

    QFile csv(out + QStringLiteral("/flash.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), frameCount() + 1);
    EXPECT_EQ(lines[0].trimmed(), "frame,time_s,time_rec_s,status,count,lit");
    for (int n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> c = lines[n].trimmed().split(',');
        ASSERT_EQ(c.size(), 6);
        EXPECT_EQ(c[0].toInt(), n);
        EXPECT_NEAR(c[2].toDouble(), a + b * c[1].toDouble(), 1.5e-6) << n;
        EXPECT_EQ(c[5], lit(n - 1) ? "1" : "0") << n;
    }
}

TEST_F(BatchTable, AnotherRecordingFailsTheVideoAndBadLinesAreRefused)
{
    const QString out = dir->filePath(QStringLiteral("other-out"));
    QDir().mkpath(out);
    const Outcome r = track({dir->filePath(QStringLiteral("setup/marker.led")), dir->filePath(QStringLiteral("flash.mov")),
                             QStringLiteral("--out"), out, QStringLiteral("--table"), QStringLiteral("--sync-events"),
                             dir->filePath(QStringLiteral("other.txt")), QStringLiteral("--sync-column"),
                             QStringLiteral("Stim")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("refused"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/flash.csv")));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/flash.json")));

    // A column without events, and a table that would replace the events file.
    EXPECT_EQ(track({dir->filePath(QStringLiteral("setup/marker.led")), dir->filePath(QStringLiteral("flash.mov")),
                     QStringLiteral("--sync-column"), QStringLiteral("x")})
                  .exitCode,
              2);
    QFile::copy(dir->filePath(QStringLiteral("rec.txt")), out + QStringLiteral("/flash.csv"));
    const Outcome clash = track({dir->filePath(QStringLiteral("setup/marker.led")),
                                 dir->filePath(QStringLiteral("flash.mov")), QStringLiteral("--out"), out,
                                 QStringLiteral("--sync-events"), out + QStringLiteral("/flash.csv"),
                                 QStringLiteral("--sync-column"), QStringLiteral("Stim")});
    EXPECT_EQ(clash.exitCode, 2) << clash.err.toStdString();
    EXPECT_TRUE(clash.err.contains(QStringLiteral("would replace"))) << clash.err.toStdString();
}
