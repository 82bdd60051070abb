// Waves end to end: a clip of a dark tube whose diameter carries a contraction along it is
// tracked with two straight borders as a user does (drag, Go!), and the waves read from
// what was tracked are the wave the clip carried: its direction, speed, amplitude and %FS.
#include "app/app.h"
#include "batch/batch_job.h"
#include "bordertraces/borderwindow.h"
#include "bordertraces/borderwindow_waves.h"
#include "datafiles/trackedfile.h"
#include "datafiles/waves_table.h"
#include "mainwindow/mainwindow.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "support/wave_tube.h"
#include "tracking/trackingwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kFrames = 250;       // 10 s at 25 fps
constexpr int kPxPerMm = 20;
constexpr int kMiddle = 120;
constexpr int kHalf = 40;          // the tube 80 px (4 mm) across at rest
constexpr double kDepth = 0.3;     // the contraction narrows it by 30 %
constexpr double kDuration = 3.0;  // s
constexpr double kStart = 1.0;     // s, at x = 40
constexpr double kSpeedPx = 80;    // px/s along x: 4 mm/s

// Picture i: white, with the tube black on rows middle - h .. middle + h - 1 of each
// column, h narrowed by the contraction as it passes.
QImage tubePicture(int i)
{
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    const double t = i / 25.0;
    for (int x = 0; x < 320; ++x) {
        const double arrival = kStart + (x - 40) / kSpeedPx;
        const double dip = WaveTube::Dip(t - arrival, kDepth * kHalf, kDuration);
        const int h = int(std::lround(kHalf - dip));
        for (int y = kMiddle - h; y < kMiddle + h; ++y)
            img.setPixel(x, y, qRgb(0, 0, 0));
    }
    return img;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(WavesEndToEnd, ATrackedTubeGivesTheWaveItCarried)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.filePath(QStringLiteral("tube.mp4"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(clip, TestClips::cameraCodec(), 25.0, kFrames, tubePicture, &error))
        << error.toStdString();
    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 2));
    TrackingWindow& w = TrackingWindow::instance();
    Canvas* canvas = w.trackingCanvas();
    canvas->onMouseMove(40, 60);
    ASSERT_TRUE(canvas->onMouseDown(40, 60));
    canvas->onMouseDrag(200, 120);
    canvas->onMouseDrag(280, 190);
    canvas->onMouseUp(280, 190);
    ASSERT_EQ(Init::NrBorderSteps, 24);
    QPushButton* go = w.get<QPushButton>(QStringLiteral("PushGo"));
    ASSERT_TRUE(go && go->isEnabled());
    go->click();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    Init::CalibPixels = kPxPerMm;
    Init::CalibMillimeters = 1;

    QString problem;
    const std::optional<DataFiles::TrackedData> data =
        DataFiles::capture(DataFiles::Kind::Border, w.state(), &problem);
    ASSERT_TRUE(data.has_value()) << problem.toStdString();
    WavesTable::Source src{&*data, {}};
    for (int f = data->startTrackNr; f <= data->stopTrackNr; ++f)
        src.times.push_back((f - 1) / 25.0);
    ASSERT_EQ(WavesTable::check(src), QString());
    const WavesTable::Lines lines = WavesTable::lines(src);
    EXPECT_NEAR(lines.series.positions[23], 23 * 10.0 / kPxPerMm, 1e-9);   // columns 10 px apart
    // The diameters are read finer than a pixel, from the refined rows the run kept.
    EXPECT_GT(lines.subPixelValues, 9 * lines.wholePixelValues);
    int64_t fractional = 0;
    for (const std::vector<double>& line : lines.series.values)
        for (const double v : line)
            fractional += std::isfinite(v) && std::abs(v * kPxPerMm - std::round(v * kPxPerMm)) > 1e-6 ? 1 : 0;
    EXPECT_GT(fractional, lines.subPixelValues / 2);
    const Waves::Params p;
    const Waves::Result r = WavesTable::analyse(lines, p);

    ASSERT_EQ(r.waves.size(), 1u);
    const Waves::Wave& wave = r.waves.front();
    EXPECT_FALSE(wave.stationary);
    EXPECT_EQ(int(wave.lines.size()), 24);
    EXPECT_EQ(wave.originLine, 1);
    EXPECT_EQ(wave.direction, 1);
    EXPECT_NEAR(wave.velocity, kSpeedPx / kPxPerMm, 0.05 * kSpeedPx / kPxPerMm);
    WaveTube::Tube tube;
    tube.diameterMm = 2.0 * kHalf / kPxPerMm;
    const WaveTube::Expected ex = WaveTube::Expect(tube, {kStart, 1, 24, 0, kDepth, kDuration});
    EXPECT_NEAR(wave.meanAmplitude, ex.amplitudeMm, 0.1);
    EXPECT_NEAR(wave.meanFs, ex.fs, 2.0);
    // Each line's onset: the column's x gives its arrival.
    ASSERT_EQ(r.events.size(), 24u);
    std::vector<int32_t> scratch;
    const int32_t* firstRow = data->rowValues(0, scratch);
    for (const Waves::Event& e : r.events) {
        const int x = firstRow[size_t(e.line - 1) * 3];   // the column of line e.line
        const double onset = kStart + (x - 40) / kSpeedPx + ex.onsetDelayS;
        EXPECT_NEAR(e.onsetS, onset, 1.0 / 25 + p.smoothingS / 2) << "line " << e.line;
    }

    // The command, set up by the border file the window saved, writes the waves beside its
    // table: the same one wave, and its parameters in the JSON.
    const QString saved = dir.filePath(QStringLiteral("tube.bor"));
    scripted().saveFiles.push_back(saved);
    w.SaveTrackedData2();
    ASSERT_TRUE(QFile::exists(saved)) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    const QString out = dir.filePath(QStringLiteral("command"));
    QProcess command;
    command.start(QStringLiteral(TOLVANE_EXE),
                  {QStringLiteral("track"), saved, clip, QStringLiteral("--out"), out, QStringLiteral("--waves")});
    ASSERT_TRUE(command.waitForFinished(120000));
    ASSERT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
    QFile waves(out + QStringLiteral("/tube.waves.csv"));
    ASSERT_TRUE(waves.open(QIODevice::ReadOnly));
    EXPECT_EQ(waves.readAll().trimmed().split('\n').size(), 2);   // the header and the wave
    QFile json(out + QStringLiteral("/tube.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject read = QJsonDocument::fromJson(json.readAll()).object()[QStringLiteral("waves")]
                                 .toObject()[QStringLiteral("values_read")]
                                 .toObject();
    EXPECT_EQ(read[QStringLiteral("sub_pixel")].toDouble(), double(lines.subPixelValues));
    EXPECT_EQ(read[QStringLiteral("whole_pixel")].toDouble(), double(lines.wholePixelValues));

    // The window reads the diameter too, whatever trace the border window shows (it starts
    // at the upper border, whose "dips" are no contractions): its view, opened by the
    // "waves..." button, finds what the command found, and File > Export Waves... writes
    // the command's tables byte for byte.
    App::instance()._MenuBorderWindow_Action();
    BorderWindow& bw = BorderWindow::instance();
    auto* kinds = bw.get<QComboBox>(QStringLiteral("PopupTracingMode"));
    ASSERT_TRUE(kinds);
    kinds->setCurrentIndex(0);
    ASSERT_EQ(bw.TypeBorder, 1);
    QPushButton* wavesButton = bw.get<QPushButton>(QStringLiteral("PushWaves"));
    ASSERT_TRUE(wavesButton);
    wavesButton->click();
    BorderWavesView& view = BorderWavesView::instance();
    ASSERT_TRUE(view.hasData());
    ASSERT_EQ(view.result().waves.size(), r.waves.size());
    // Timed here by frame numbers, there by each frame's own time: the same to the last few bits.
    EXPECT_NEAR(view.result().waves.front().velocity, wave.velocity, 1e-9);
    ASSERT_EQ(view.result().events.size(), r.events.size());
    for (size_t i = 0; i < r.events.size(); ++i)
        EXPECT_EQ(view.result().events[i].amplitude, r.events[i].amplitude) << "event " << i;
    // Another trace kind chosen while it is open leaves it on the diameter.
    kinds->setCurrentIndex(1);
    EXPECT_EQ(view.result().events.size(), r.events.size());

    const QString windowDir = dir.filePath(QStringLiteral("window"));
    ASSERT_TRUE(QDir().mkpath(windowDir));
    scripted().saveFiles.push_back(windowDir + QStringLiteral("/tube.csv"));
    App::instance()._FileExportWaves_Action();
    for (const char* table : {"/tube.waves.csv", "/tube.events.csv", "/tube.rhythm.csv"}) {
        const QByteArray batch = fileBytes(out + QLatin1String(table));
        ASSERT_FALSE(batch.isEmpty()) << table;
        EXPECT_EQ(fileBytes(windowDir + QLatin1String(table)), batch) << table;
    }
    view.close();
    bw.close();

    // So is the results table the command wrote beside them, refined edges and all: the
    // window keeps them for its export, the command for the table it was asked for.
    const QString windowTable = windowDir + QStringLiteral("/table.csv");
    scripted().saveFiles.push_back(windowTable);
    App::instance().Invoke(QStringLiteral("FileExportTable"));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    const QByteArray table = fileBytes(out + QStringLiteral("/tube.csv"));
    EXPECT_EQ(fileBytes(windowTable), table);
    const QList<QByteArray> tableLines = table.split('\n');
    ASSERT_GT(tableLines.size(), 2);
    const QList<QByteArray> header = tableLines[0].trimmed().split(',');
    const qsizetype distance = header.indexOf("distance_sub_px");
    ASSERT_GE(distance, 0);
    int refined = 0, rows = 0;
    for (qsizetype i = 1; i < tableLines.size(); ++i) {
        const QList<QByteArray> row = tableLines[i].trimmed().split(',');
        if (row.size() != header.size())
            continue;
        ++rows;
        refined += row[distance].isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(rows, kFrames * 24);
    EXPECT_GT(refined, rows * 9 / 10);

    // What the command's run holds: the refined values beside the whole ones only for a
    // table; without one, the memory of the whole values alone.
    for (const bool withTable : {false, true}) {
        BatchJob::Job job;
        job.setup = saved;
        job.video = clip;
        const QString output =
            dir.filePath(withTable ? QStringLiteral("table/tube.bor") : QStringLiteral("plain/tube.bor"));
        job.outputs = {output};
        ASSERT_TRUE(QDir().mkpath(QFileInfo(output).path()));
        job.results.table = withTable;
        ASSERT_EQ(BatchJob::run(job), 0) << withTable;
        EXPECT_EQ(Init::BorderBuf.bytesHeld(), 24 * Init::BorderBuf.rowBytes()) << withTable;
        EXPECT_EQ(Init::RefinedBorder.bytesHeld(), withTable ? 24 * Init::RefinedBorder.rowBytes() : 0) << withTable;
        // The border file is the same either way, and the command's own.
        EXPECT_EQ(fileBytes(output), fileBytes(out + QStringLiteral("/tube.bor"))) << withTable;
    }

    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}
