// `tolvane track ... --table --sync-events FILE`: the command writes each video's results
// table and JSON beside its data file, with the marker's flashes fitted to the recording;
// a recording that is not the video's fails that video and writes no table.
#include "csv_fields.h"
#include "analysis/marker.h"
#include "mainwindow/mainwindow.h"
#include "marker_clips.h"
#include "marker_window_run.h"
#include "recording_exports.h"
#include "state/init.h"
#include "track_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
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

using TrackProcess::Outcome;
using TrackProcess::track;

class BatchTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(MarkerClips::makeMarkerClip(dir->filePath(QStringLiteral("flash.mov")), kRateNum, kRateDen, frameCount(), lit,
                                                MarkerClips::Geometry{96, 72, kLed, kSide}));
        // The set-up: the marker boxed in the window and saved after a run of a few frames.
        ASSERT_NO_FATAL_FAILURE(
            MarkerWindowRun::countMarker(dir->filePath(QStringLiteral("flash.mov")), kLed, kSide, 8, 5));
        ASSERT_NO_FATAL_FAILURE(MarkerWindowRun::saveMarkerFile(dir->filePath(QStringLiteral("setup/marker.led"))));
        windowThreshold = Init::LedThreshold;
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
    static inline int32_t windowThreshold = -1;  // the threshold the window counted with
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
    const QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
    // The threshold the marker was counted with, as the window's export of the same run
    // tells it: the one the set-up was saved with.
    const QJsonObject setup = root[QStringLiteral("setup")].toObject();
    ASSERT_GE(windowThreshold, 0);
    EXPECT_EQ(setup[QStringLiteral("marker_threshold")].toInt(-1), windowThreshold);
    EXPECT_EQ(setup[QStringLiteral("marker_threshold_scale")].toString(), QString::fromLatin1(Marker::kThresholdScale));
    const QJsonObject sync = root[QStringLiteral("sync")].toObject();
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

// The same recording as Open Ephys writes it: a binary event folder of NumPy arrays, the
// times in seconds and each edge's state (+1 the rise of TTL line 1, -1 its fall), with
// another line's pulses between. `track` reads line 1's rises and times every row by them.
TEST_F(BatchTable, AnOpenEphysFolderTimesTheTable)
{
    const QString folder = dir->filePath(QStringLiteral("oe/events/Rhythm_FPGA-100.0/TTL_1"));
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<double> times;
    std::vector<int16_t> states;
    std::mt19937 rng(6);
    std::normal_distribution<double> noise(0.0, 0.001);
    int k = 0;
    for (int o : onsets()) {
        const double t = kA + kB * (o - 0.5) / kFps + noise(rng);
        times.insert(times.end(), {t, t + 0.02});
        states.insert(states.end(), {int16_t(1), int16_t(-1)});
        if (++k % 7 == 0) {
            times.insert(times.end(), {t + 0.3, t + 0.31});
            states.insert(states.end(), {int16_t(3), int16_t(-3)});
        }
    }
    for (const auto& [name, bytes] : {std::pair{"timestamps.npy", RecordingExports::npy("<f8", times)},
                                      std::pair{"states.npy", RecordingExports::npy("<i2", states)}}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString out = dir->filePath(QStringLiteral("out-oe"));
    QDir().mkpath(out);
    const Outcome r = track({dir->filePath(QStringLiteral("setup/marker.led")), dir->filePath(QStringLiteral("flash.mov")),
                             QStringLiteral("--out"), out, QStringLiteral("--sync-events"), folder, QStringLiteral("--sync-column=line 1")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile json(out + QStringLiteral("/flash.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject sync = QJsonDocument::fromJson(json.readAll()).object()[QStringLiteral("sync")].toObject();
    EXPECT_GE(sync[QStringLiteral("matched")].toInt(), 59);
    EXPECT_TRUE(sync[QStringLiteral("events_file")].toString().contains(QStringLiteral("TTL_1")))
        << QJsonDocument(sync).toJson().toStdString();
    QFile csv(out + QStringLiteral("/flash.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), frameCount() + 1);
    EXPECT_EQ(lines[0].trimmed(), "frame,time_s,time_rec_s,status,count,lit");
    for (int n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> c = lines[n].trimmed().split(',');
        ASSERT_EQ(c.size(), 6);
        // The recording's own clock, to a few milliseconds (the events' jitter is 1 ms).
        EXPECT_NEAR(c[2].toDouble(), kA + kB * c[1].toDouble(), 0.003) << n;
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

namespace {

// The summary's rows by their columns (the test's paths hold no line break).
std::vector<std::map<QString, QString>> summary(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    std::vector<std::map<QString, QString>> rows;
    const QStringList names = lines.value(0).split(QLatin1Char(','));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = csvFields(lines[i]);
        std::map<QString, QString> row;
        for (qsizetype k = 0; k < names.size(); ++k)
            row[names[k]] = cells.value(k);
        rows.push_back(row);
    }
    return rows;
}

QJsonObject syncOf(const QString& json)
{
    QFile f(json);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("sync")].toObject();
}

} // namespace

// A list gives each video its own recording (an empty cell: the line's); the summary gets
// each video's events file and fit, the same bytes at one job or eight, and none for a
// video whose fit was refused. A row's events file that cannot be read stops the batch
// before any tracking.
TEST_F(BatchTable, AListNamesEachVideosRecordingAndTheSummaryCarriesItsFit)
{
    const QString folder = dir->filePath(QStringLiteral("list"));
    QDir().mkpath(folder);
    for (const char* copy : {"a.mov", "b.mov", "c.mov"})
        ASSERT_TRUE(QFile::copy(dir->filePath(QStringLiteral("flash.mov")), folder + QLatin1Char('/') + QLatin1String(copy)));
    const QString setup = dir->filePath(QStringLiteral("setup/marker.led"));
    const QString list = folder + QStringLiteral("/jobs.csv");
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("video,setup,sync_events,sync_column\na.mov,%1,../rec.txt,Stim\nb.mov,%1,,\nc.mov,%1,../other.txt,\n")
                    .arg(setup)
                    .toUtf8());
    }
    QFile rec(dir->filePath(QStringLiteral("rec.txt")));
    ASSERT_TRUE(rec.open(QIODevice::ReadOnly));
    const QString recSha = QString::fromLatin1(QCryptographicHash::hash(rec.readAll(), QCryptographicHash::Sha256).toHex());

    const QStringList syncColumns = {QStringLiteral("sync_events"),    QStringLiteral("sync_events_sha256"),
                                     QStringLiteral("sync_offset_s"),  QStringLiteral("sync_offset_se_s"),
                                     QStringLiteral("sync_drift_ppm"), QStringLiteral("sync_drift_se_ppm"),
                                     QStringLiteral("sync_matched"),   QStringLiteral("sync_left_out")};
    QStringList first;
    QByteArray firstTables;
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        const QString out = folder + QStringLiteral("/out") + QLatin1String(jobs);
        const Outcome r = track({QStringLiteral("--list"), list, QStringLiteral("--out"), out, QStringLiteral("--jobs"),
                                 QLatin1String(jobs), QStringLiteral("--sync-events"), dir->filePath(QStringLiteral("rec.txt")),
                                 QStringLiteral("--sync-column"), QStringLiteral("stim")});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        const auto rows = summary(out + QStringLiteral("/summary.csv"));
        ASSERT_EQ(rows.size(), 3u);
        QStringList cells;
        for (const auto& row : rows)
            for (const QString& c : syncColumns) {
                ASSERT_TRUE(row.count(c)) << c.toStdString();
                cells << row.at(c);
            }
        // The tables on the recording's clock too, byte for byte.
        QByteArray table;
        for (const char* name : {"/a.csv", "/b.csv"}) {
            QFile f(out + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
            table += f.readAll();
        }
        if (first.isEmpty()) {
            first = cells;
            firstTables = table;
        }
        EXPECT_EQ(cells, first);
        EXPECT_EQ(table, firstTables);

        for (int v = 0; v < 2; ++v) {
            const auto& row = rows[size_t(v)];
            EXPECT_EQ(row.at(QStringLiteral("status")), QStringLiteral("ok"));
            EXPECT_EQ(row.at(QStringLiteral("sync_events_sha256")), recSha);
            const QJsonObject sync = syncOf(out + (v == 0 ? QStringLiteral("/a.json") : QStringLiteral("/b.json")));
            // The summary's figures are the JSON's, to the last bit.
            EXPECT_EQ(row.at(QStringLiteral("sync_offset_s")).toDouble(), sync[QStringLiteral("offset_s")].toDouble());
            EXPECT_NEAR(row.at(QStringLiteral("sync_offset_s")).toDouble(), kA, 0.001);
            EXPECT_NEAR(row.at(QStringLiteral("sync_drift_ppm")).toDouble(), 250.0, 20.0);
            EXPECT_GT(row.at(QStringLiteral("sync_drift_se_ppm")).toDouble(), 0.0);
            EXPECT_EQ(row.at(QStringLiteral("sync_matched")), QStringLiteral("59"));
            EXPECT_EQ(row.at(QStringLiteral("sync_left_out")), QString::number(sync[QStringLiteral("left_out")].toInt()));
        }
        EXPECT_EQ(rows[0].at(QStringLiteral("sync_events")), folder + QStringLiteral("/../rec.txt"));
        EXPECT_EQ(rows[1].at(QStringLiteral("sync_events")), dir->filePath(QStringLiteral("rec.txt")));
        // Another recording: refused, its fit not told.
        EXPECT_EQ(rows[2].at(QStringLiteral("status")), QStringLiteral("failed"));
        EXPECT_EQ(rows[2].at(QStringLiteral("sync_events")), folder + QStringLiteral("/../other.txt"));
        EXPECT_TRUE(rows[2].at(QStringLiteral("sync_offset_s")).isEmpty());
        EXPECT_TRUE(rows[2].at(QStringLiteral("sync_matched")).isEmpty());
    }

    // A row's events file that is not there stops the batch before any video is tracked.
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("video,setup,sync_events\na.mov,%1,../rec.txt\nb.mov,%1,absent.txt\n").arg(setup).toUtf8());
    }
    const QString out = folder + QStringLiteral("/absent-out");
    const Outcome r = track({QStringLiteral("--list"), list, QStringLiteral("--out"), out, QStringLiteral("--sync-column=stim")});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("absent.txt"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("done  "))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/a.led")));
}

// The options of a channel and of the start reach the fit: falling edges come a pulse width
// after the rising ones, the threshold and the shortest pulse keep the triggers and
// glitches out, and a start far from the truth leaves no alignment to accept.
TEST_F(BatchTable, TheChannelsAndTheStartsOptionsReachTheFit)
{
    // 1 kHz: a 50 ms pulse of 5 V at each flash, a 100 ms trigger of 3 V after every
    // seventh and a 2 ms glitch of 5 V after every tenth.
    struct Pulse {
        double at, width, level;
    };
    std::vector<Pulse> pulses;
    const std::vector<int> o = onsets();
    for (size_t k = 0; k < o.size(); ++k) {
        const double at = kA + kB * (o[k] - 0.5) / kFps;
        pulses.push_back({at, 0.050, 5.0});
        if (k % 7 == 0)
            pulses.push_back({at + 0.2, 0.100, 3.0});
        if (k % 10 == 0)
            pulses.push_back({at + 0.4, 0.002, 5.0});
    }
    QByteArray text = "Interval=\t1 ms\nTime\tTTL\n";
    size_t p = 0;
    for (int n = int((pulses.front().at - 3.0) * 1000); n <= int((pulses.back().at + 3.0) * 1000); ++n) {
        const double t = n / 1000.0;
        while (p < pulses.size() && pulses[p].at + pulses[p].width <= t)
            ++p;
        text += QByteArray::number(t, 'f', 3) + '\t'
            + QByteArray::number(p < pulses.size() && pulses[p].at <= t ? pulses[p].level : 0.0, 'f', 1) + '\n';
    }
    const QString ttl = dir->filePath(QStringLiteral("ttl.txt"));
    {
        QFile f(ttl);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QStringList common = {dir->filePath(QStringLiteral("setup/marker.led")), dir->filePath(QStringLiteral("flash.mov")),
                                QStringLiteral("--sync-events"), ttl, QStringLiteral("--sync-column"), QStringLiteral("TTL")};
    const QString out = dir->filePath(QStringLiteral("ttl-out"));
    Outcome r = track(common + QStringList{QStringLiteral("--out"), out, QStringLiteral("--sync-falling"),
                                           QStringLiteral("--sync-threshold"), QStringLiteral("4"),
                                           QStringLiteral("--sync-min-pulse=0.01"), QStringLiteral("--sync-start=12.3")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject sync = syncOf(out + QStringLiteral("/flash.json"));
    EXPECT_NEAR(sync[QStringLiteral("offset_s")].toDouble(), kA + 0.050, 0.002);
    EXPECT_EQ(sync[QStringLiteral("matched")].toInt(), int(o.size()));
    EXPECT_EQ(sync[QStringLiteral("unmatched_events")].toInt(), 0);

    const QString far = dir->filePath(QStringLiteral("ttl-far"));
    r = track(common + QStringList{QStringLiteral("--out"), far, QStringLiteral("--sync-start=40")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("refused"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(far + QStringLiteral("/flash.json")));
}

// A resume keeps a synced table only when the events file (by its bytes) and the sync's
// options are those it was made with: another recording, or the same file edited, is
// fitted again, and the summary names the file beside its own fit. The fit of a kept video
// comes from its record.
TEST_F(BatchTable, AResumeKeepsATableOnlyForTheRecordingItWasFittedTo)
{
    const QString out = dir->filePath(QStringLiteral("resume-out"));
    const QString events = dir->filePath(QStringLiteral("resume-rec.txt"));
    ASSERT_TRUE(QFile::copy(dir->filePath(QStringLiteral("rec.txt")), events));
    const auto run = [&](const QString& column) {
        return track({dir->filePath(QStringLiteral("setup/marker.led")), dir->filePath(QStringLiteral("flash.mov")),
                      QStringLiteral("--out"), out, QStringLiteral("--sync-events"), events,
                      QStringLiteral("--sync-column=") + column, QStringLiteral("--skip-existing")});
    };
    Outcome r = run(QStringLiteral("stim"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto made = summary(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(made.size(), 1u);
    r = run(QStringLiteral("stim"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto rows = summary(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(rows[0].at(QStringLiteral("sync_offset_s")), made[0].at(QStringLiteral("sync_offset_s")));
    EXPECT_EQ(rows[0].at(QStringLiteral("sync_events_sha256")), made[0].at(QStringLiteral("sync_events_sha256")));

    // The same file, one event a microsecond later: another recording.
    {
        QFile f(events);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype last = bytes.lastIndexOf('\t');
        ASSERT_GT(last, 0);
        const double t = bytes.mid(last + 1).trimmed().toDouble() + 1e-6;
        bytes = bytes.left(last + 1) + QByteArray::number(t, 'f', 6) + "\n";
        f.resize(0);
        f.seek(0);
        f.write(bytes);
    }
    r = run(QStringLiteral("stim"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("its outputs were synced to another events file"))) << r.err.toStdString();
    rows = summary(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("ok"));
    EXPECT_NE(rows[0].at(QStringLiteral("sync_events_sha256")), made[0].at(QStringLiteral("sync_events_sha256")));
    QFile json(out + QStringLiteral("/flash.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_TRUE(json.readAll().contains(rows[0].at(QStringLiteral("sync_events_sha256")).toUtf8()));

    // Another option of the sync: fitted again.
    r = run(QStringLiteral("Stim"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("its outputs were made with other options of the sync (--sync-column)")))
        << r.err.toStdString();
}
