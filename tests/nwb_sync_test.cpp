// `tolvane track ... --sync-events FILE --nwb`: a marker synced to a recording gives an NWB
// file timed on the recording's clock (the table's time_rec_s), the video's own times
// (time_s) as a series of their own, and the fit in a table; at 29.97 frames a second, so
// a rate cut to 29 or frame numbers written as seconds cannot pass.
#include "mainwindow/mainwindow.h"
#include "marker_clips.h"
#include "nwb_support.h"
#include "platform/form.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <random>

namespace {

// The rate is kept as the fraction 30000/1001, about 29.97 frames a second, so a rate cut to a
// whole 29 gives visibly different times.
constexpr int kRateNum = 30000, kRateDen = 1001;
constexpr double kFps = double(kRateNum) / kRateDen;
// The recording's clock is kA plus kB times the video's time, so kB runs 250 parts per million
// fast.
constexpr double kA = 12.345;
constexpr double kB = 1.0 + 250e-6;
// The marker square sits at kLed and is kSide pixels across, and the drag below boxes it with 8
// pixels to spare on each side.
constexpr int kLed = 30, kSide = 16;

std::vector<int> onsets()
{
    std::vector<int> o;
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> gap(0.5, 3.0);
    int n = 12;
    for (int k = 0; k < 40; ++k) {
        o.push_back(n);
        n += int(std::lround(gap(rng) * kFps));
    }
    return o;
}

int frameCount()
{
    // The clip runs 10 frames past the last onset, so the last flash (4 frames) ends inside the
    // clip.
    return onsets().back() + 10;
}

// A picture is lit for the 4 frames from each onset, e.g. an onset of 12 lights pictures 12 to 15.
// The static copy computes the onsets only once, although this is called for each picture.
bool lit(int picture)
{
    static const std::vector<int> o = onsets();
    for (int s : o)
        if (picture >= s && picture < s + 4)
            return true;
    return false;
}

// One line per flash, giving its time on the recording's clock to six decimals. (o - 0.5)/kFps
// puts the event half a frame before picture o. For o = 12 that is 0.383717 s, which maps to about
// 12.728813 s before noise. Noise of 1 ms from its own fixed seed keeps the fit inexact but the
// same on every run.
QByteArray events()
{
    std::mt19937 rng(6);
    std::normal_distribution<double> noise(0.0, 0.001);
    QByteArray text;
    for (int o : onsets())
        text += QByteArray::number(kA + kB * (o - 0.5) / kFps + noise(rng), 'f', 6) + "\n";
    return text;
}

} // namespace

TEST(NwbSync, TheFileRunsOnTheRecordingsClockWithTheVideosOwnTimesBeside)
{
    NWB_SKIP_WITHOUT_H5PY();
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("flash.mov"));
    ASSERT_TRUE(MarkerClips::makeMarkerClip(clip, kRateNum, kRateDen, frameCount(), lit,
                                            MarkerClips::Geometry{96, 72, kLed, kSide}));
    // The set-up: the marker boxed in the window and saved after a run of a few frames.
    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    TrackingWindow& w = TrackingWindow::instance();
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
    // The box reaches 8 pixels beyond the marker on each side.
    CanvasMouse::drag(w.trackingCanvas(), kLed - 8, kLed - 8, kLed + kSide + 8, kLed + kSide + 8, 3);
    w.get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("1"));
    w.get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QStringLiteral("5"));
    w.get<QPushButton>(QStringLiteral("PushGo"))->click();
    const QString setup = dir.filePath(QStringLiteral("marker.led"));
    // The path is queued before SaveTrackedData2 is called, and the check below requires the
    // set-up to be at exactly that path.
    scripted().saveFiles.push_back(setup);
    w.SaveTrackedData2();
    ASSERT_TRUE(QFile::exists(setup));
    MainWindow::instance().CurrMovie.reset();
    QFile rec(dir.filePath(QStringLiteral("rec.txt")));
    ASSERT_TRUE(rec.open(QIODevice::WriteOnly));
    rec.write(events());
    // Closing flushes the events to disk before the separate process reads them.
    rec.close();
    const QString meta = NwbSupport::writeMetadata(dir.filePath(QStringLiteral("meta.json")));

    const QString out = dir.filePath(QStringLiteral("out"));
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE),
            {QStringLiteral("track"), setup, clip, QStringLiteral("--out"), out, QStringLiteral("--sync-events"),
             rec.fileName(), QStringLiteral("--nwb"), QStringLiteral("--nwb-metadata"), meta});
    // A run that takes longer than 300 s fails here and does not block the suite.
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    NwbSupport::check(out + QStringLiteral("/flash.nwb"), out + QStringLiteral("/flash.csv"),
                      out + QStringLiteral("/flash.json"), clip,
                      {QStringLiteral("processing/behavior/video_clock/video_time=frames"),
                       QStringLiteral("processing/behavior/BehavioralTimeSeries/marker_count=frames"),
                       QStringLiteral("processing/behavior/BehavioralTimeSeries/marker_lit=frames")});
    // The fit's table holds the JSON's line, and the video's own times step by 1/29.97 s.
    QFile json(out + QStringLiteral("/flash.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject sync = QJsonDocument::fromJson(json.readAll())[QStringLiteral("sync")].toObject();
    const NwbSupport::Run r = NwbSupport::script(
        QStringLiteral("nwb_values.py"),
        {out + QStringLiteral("/flash.nwb"), QStringLiteral("processing/behavior/sync_fit/offset_s"),
         QStringLiteral("processing/behavior/sync_fit/slope"), QStringLiteral("processing/behavior/video_clock/video_time/data")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    // Exact equality: the table in the NWB file and the JSON must carry the same offset and slope
    // to the last digit printed.
    EXPECT_EQ(lines[0].toDouble(), sync[QStringLiteral("offset_s")].toDouble()) << r.out.toStdString();
    EXPECT_EQ(lines[1].toDouble(), sync[QStringLiteral("slope")].toDouble()) << r.out.toStdString();
    // The third line holds every frame's own video time, separated by spaces, one per frame.
    const QStringList own = lines[2].split(QLatin1Char(' '));
    ASSERT_EQ(own.size(), frameCount());
    // Each step must be 1001/30000 = 0.033367 s within 2 µs. A rate of 29 (a step of 0.034483 s)
    // or frame numbers as seconds (a step of 1) fails here.
    for (int n = 1; n < own.size(); ++n)
        ASSERT_NEAR(own[n].toDouble() - own[n - 1].toDouble(), 1001.0 / 30000.0, 2e-6) << n;
}
