// File > Export Table... and File > Sync to Recording... end to end: a clip made here whose
// light marker flashes at random intervals, tracked on the Sync tab, its flashes fitted to a
// recording's events (some extra, one missing) and the table written on the recording's
// clock; a recording that is not this video's is refused. And a dot run's table holds the
// values of the dot file saved from the same run.
#include "app/app.h"
#include "datafiles/trackedfile.h"
#include "datafiles/longwork.h"
#include "mainwindow/filewait.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "run/movie_facts.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

// 30.08 frames a second where the camera says 30: as a file, exactly 752/25.
constexpr int kRateNum = 752, kRateDen = 25;
constexpr double kFps = double(kRateNum) / kRateDen;
constexpr double kA = 12.345;
constexpr double kB = 1.0 + 250e-6;
constexpr int kLedX = 100, kLedY = 40, kLedSide = 20;

// Pictures whose flashes start at random intervals of 0.5 to 3 s and last 5 frames.
struct FlashClip {
    std::vector<int> onsets;   // picture indices of the first lit picture
    int frames = 0;
    bool lit(int picture) const
    {
        for (int o : onsets)
            if (picture >= o && picture < o + 5)
                return true;
        return false;
    }
};

FlashClip schedule()
{
    FlashClip c;
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> gap(0.5, 3.0);
    int n = 15;
    for (int k = 0; k < 60; ++k) {
        c.onsets.push_back(n);
        n += int(std::lround(gap(rng) * kFps));
    }
    c.frames = n + 10;
    return c;
}

// The recording: each flash at its true time (halfway between the last dark picture and
// the first lit one) on the recording's clock, with 1 ms of noise; two extra events at the
// start, one lost in the middle, three extra at the end.
QByteArray recording(const FlashClip& c, unsigned seed, bool foreign)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.001);
    std::uniform_real_distribution<double> gap(0.5, 3.0);
    QByteArray csv = "time_s,channel\r\n";
    std::vector<double> t;
    double first = kA + kB * (c.onsets.front() - 0.5) / kFps;
    t.push_back(first - 2.2);
    t.push_back(first - 0.9);
    double at = first;
    for (size_t k = 0; k < c.onsets.size(); ++k) {
        const double own = kA + kB * (c.onsets[k] - 0.5) / kFps + noise(rng);
        at = foreign ? at + gap(rng) : own;
        if (k != 30 || foreign)
            t.push_back(at);
    }
    for (double d : {0.8, 2.1, 3.3})
        t.push_back(t.back() + d);
    for (double v : t)
        csv += QByteArray::number(v, 'f', 6) + ",3\r\n";
    return csv;
}

std::vector<std::vector<QByteArray>> readCsv(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<std::vector<QByteArray>> rows;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) {
            const QList<QByteArray> cells = line.trimmed().split(',');
            rows.emplace_back(cells.begin(), cells.end());
        }
    return rows;
}

int col(const std::vector<QByteArray>& header, const char* name)
{
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name)
            return int(i);
    ADD_FAILURE() << "no column " << name;
    return 0;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

class ResultsExport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        App::instance();
        dir = new QTemporaryDir;
        clip = schedule();
        QString error;
        ASSERT_TRUE(TestClips::makeClip(dir->filePath(QStringLiteral("flash.mov")), MovieCodec::MotionJpeg, kRateNum,
                                        kRateDen, clip.frames,
                                        [](int i) {
                                            QImage img(160, 120, QImage::Format_RGB32);
                                            img.fill(qRgb(40, 40, 50));
                                            const QRgb led = clip.lit(i) ? qRgb(255, 255, 255) : qRgb(70, 60, 60);
                                            for (int y = kLedY; y < kLedY + kLedSide; ++y)
                                                for (int x = kLedX; x < kLedX + kLedSide; ++x)
                                                    img.setPixel(x, y, led);
                                            return img;
                                        },
                                        &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        MainWindow::instance().CurrMovie.reset();
        delete dir;
        dir = nullptr;
    }

    // The flash clip opened, the marker boxed on the Sync tab and every frame counted.
    static void trackTheMarker()
    {
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::open(dir->filePath(QStringLiteral("flash.mov"))));
        ASSERT_DOUBLE_EQ(Init::newFPS, kFps);
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
        ASSERT_EQ(Init::TrackMode, 3);
        CanvasMouse::drag(w().trackingCanvas(), kLedX - 10, kLedY - 10, kLedX + kLedSide + 10, kLedY + kLedSide + 10,
                          3);
        w().get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("1"));
        w().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QString::number(clip.frames));
        w().get<QPushButton>(QStringLiteral("PushGo"))->click();
        ASSERT_EQ(Init::NrTrackedFrames, clip.frames);
        ASSERT_TRUE(Init::SyncData);
    }

    // The sync's settings typed into their fields (by object name) and accepted.
    static std::function<int(QDialog&)> settings(std::map<QString, QString> fields = {})
    {
        return [fields](QDialog& d) {
            if (d.objectName() != QLatin1String("SyncSettings")) {
                ADD_FAILURE() << "the sync's settings were not asked for";
                return int(QDialog::Rejected);
            }
            for (const auto& [name, text] : fields) {
                QLineEdit* edit = d.findChild<QLineEdit*>(name);
                EXPECT_TRUE(edit && edit->isEnabled()) << name.toStdString();
                if (edit)
                    edit->setText(text);
            }
            return int(QDialog::Accepted);
        };
    }

    // File > Sync to Recording... with the events of `name`, column 0; the dialog's texts.
    static QStringList sync(const QString& name, bool keep, std::map<QString, QString> fields = {},
                            std::vector<int> choices = {0})
    {
        QStringList shown;
        scripted().openFiles.push_back(dir->filePath(name));
        for (int c : choices)
            scripted().choices.push_back(c);
        scripted().modalAnswers.push_back(settings(std::move(fields)));
        scripted().modalAnswers.push_back([&shown, keep](QDialog& d) {
            for (QLabel* l : d.findChildren<QLabel*>())
                shown << l->objectName() + QStringLiteral(": ") + l->text();
            QPushButton* b = d.findChild<QPushButton*>(QStringLiteral("SyncKeep"));
            return keep && b ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        App::instance().Invoke(QStringLiteral("FileSyncToRecording"));
        return shown;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline FlashClip clip;
};

} // namespace

TEST_F(ResultsExport, TheMarkerIsSyncedToTheRecordingAndTheTableRunsOnItsClock)
{
    ASSERT_NO_FATAL_FAILURE(trackTheMarker());
    write(dir->filePath(QStringLiteral("rec.csv")), recording(clip, 7, false));
    const QStringList shown = sync(QStringLiteral("rec.csv"), true);
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    ASSERT_TRUE(Init::SyncFit.valid) << shown.join('\n').toStdString();
    EXPECT_NEAR(Init::SyncFit.offset, kA, 0.001);
    EXPECT_NEAR(Init::SyncFit.driftPpm(), 250.0, 20.0);
    EXPECT_LT(Init::SyncFit.rmsSeconds, 0.002);
    EXPECT_EQ(Init::SyncFit.matched, 59);
    EXPECT_EQ(Init::SyncFit.unmatchedFlashes, 1);
    EXPECT_EQ(Init::SyncFit.unmatchedEvents, 5);
    EXPECT_EQ(Init::SyncFit.eventsFile, QStringLiteral("rec.csv"));
    EXPECT_EQ(Init::SyncFit.eventsColumn, QStringLiteral("time_s"));
    EXPECT_TRUE(shown.join('\n').contains(QStringLiteral("ppm"))) << shown.join('\n').toStdString();

    // The table: every row on the recording's clock.
    const QString table = dir->filePath(QStringLiteral("flash.csv"));
    scripted().saveFiles.push_back(table);
    App::instance().Invoke(QStringLiteral("FileExportTable"));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    const auto rows = readCsv(table);
    ASSERT_EQ(rows.size(), size_t(clip.frames) + 1);
    EXPECT_EQ(rows[0], (std::vector<QByteArray>{"frame", "time_s", "time_rec_s", "status", "count", "lit"}));
    const int t = col(rows[0], "time_s"), rec = col(rows[0], "time_rec_s"), lit = col(rows[0], "lit");
    for (size_t r = 1; r < rows.size(); ++r) {
        const int n = rows[r][0].toInt();
        EXPECT_NEAR(rows[r][t].toDouble(), (n - 1) / kFps, 1e-6) << n;
        EXPECT_NEAR(rows[r][rec].toDouble(), Init::SyncFit.offset + Init::SyncFit.slope * rows[r][t].toDouble(),
                    1.5e-6)
            << n;
        EXPECT_EQ(rows[r][lit], clip.lit(n - 1) ? "1" : "0") << n;
    }
    QFile json(dir->filePath(QStringLiteral("flash.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject j = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(j["video"].toObject()["file"].toString(), QStringLiteral("flash.mov"));
    EXPECT_EQ(j["video"].toObject()["sha256"].toString().size(), 64);
    EXPECT_NEAR(j["sync"].toObject()["offset_s"].toDouble(), Init::SyncFit.offset, 1e-12);

    // The sync file keeps the fit in its reserved lines.
    const QString led = dir->filePath(QStringLiteral("flash.led"));
    scripted().saveFiles.push_back(led);
    App::instance().Invoke(QStringLiteral("FileSaveTrackedData"));
    QFile ledFile(led);
    ASSERT_TRUE(ledFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = ledFile.readAll().split('\n');
    ASSERT_GT(lines.size(), 25);
    EXPECT_EQ(lines[11], "empty");
    EXPECT_TRUE(lines[13].startsWith("SyncRecOffset s\t12.34")) << lines[13].toStdString();
    EXPECT_TRUE(lines[20].startsWith("empty ")) << lines[20].toStdString();
    EXPECT_TRUE(lines[21].startsWith("led x1\t")) << lines[21].toStdString();

    // Another recording's events: refused with the reason, and the fit kept stays.
    const RecordingFit kept = Init::SyncFit;
    write(dir->filePath(QStringLiteral("other.csv")), recording(clip, 99, true));
    const QStringList refused = sync(QStringLiteral("other.csv"), true);
    EXPECT_TRUE(refused.join('\n').contains(QStringLiteral("SyncRefusal"))) << refused.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(Init::SyncFit.offset, kept.offset);
    EXPECT_EQ(Init::SyncFit.eventsFile, QStringLiteral("rec.csv"));

    // A new video forgets the fit with the counts.
    ASSERT_TRUE(MainWindow::instance().OpenVideo(dir->filePath(QStringLiteral("flash.mov"))));
    EXPECT_FALSE(Init::SyncFit.valid);
}

// A TTL channel sampled at 1 kHz: a 50 ms pulse of 5 V at each flash, a 2 ms glitch of 5 V
// after every tenth and a 100 ms stimulus trigger of 3 V after every seventh.
QByteArray ttlChannel(const FlashClip& c)
{
    struct Pulse {
        double at, width, level;
    };
    std::vector<Pulse> pulses;
    for (size_t k = 0; k < c.onsets.size(); ++k) {
        const double at = kA + kB * (c.onsets[k] - 0.5) / kFps;
        pulses.push_back({at, 0.050, 5.0});
        if (k % 7 == 0)
            pulses.push_back({at + 0.2, 0.100, 3.0});
        if (k % 10 == 0)
            pulses.push_back({at + 0.4, 0.002, 5.0});
    }
    QByteArray text = "Interval=\t1 ms\nTime\tTTL\n";
    const int first = int((pulses.front().at - 3.0) * 1000), last = int((pulses.back().at + 3.0) * 1000);
    size_t p = 0;
    for (int n = first; n <= last; ++n) {
        const double t = n / 1000.0;
        while (p < pulses.size() && pulses[p].at + pulses[p].width <= t)
            ++p;
        const double v = p < pulses.size() && pulses[p].at <= t ? pulses[p].level : 0.0;
        text += QByteArray::number(t, 'f', 3) + '\t' + QByteArray::number(v, 'f', 1) + '\n';
    }
    return text;
}

// The settings asked before the fit reach it: a start time far from the truth leaves no
// alignment to accept, a channel's threshold and shortest pulse keep the triggers and
// glitches out, and its falling edges come a pulse width after the rising ones.
TEST_F(ResultsExport, TheSyncsSettingsReachTheFit)
{
    ASSERT_NO_FATAL_FAILURE(trackTheMarker());
    write(dir->filePath(QStringLiteral("starts.csv")), recording(clip, 7, false));
    Init::SyncFit = RecordingFit{};
    QStringList shown = sync(QStringLiteral("starts.csv"), true, {{QStringLiteral("SyncStartEdit"), QStringLiteral("40")}});
    EXPECT_TRUE(shown.join('\n').contains(QStringLiteral("SyncRefusal"))) << shown.join('\n').toStdString();
    EXPECT_FALSE(Init::SyncFit.valid);
    shown = sync(QStringLiteral("starts.csv"), true, {{QStringLiteral("SyncStartEdit"), QString::number(kA, 'f', 3)}});
    ASSERT_TRUE(Init::SyncFit.valid) << shown.join('\n').toStdString();
    EXPECT_NEAR(Init::SyncFit.offset, kA, 0.001);

    // A field that holds no number is said, and nothing is fitted.
    scripted().openFiles.push_back(dir->filePath(QStringLiteral("starts.csv")));
    scripted().choices.push_back(0);
    scripted().modalAnswers.push_back(settings({{QStringLiteral("SyncStartEdit"), QStringLiteral("12,3")}}));
    App::instance().Invoke(QStringLiteral("FileSyncToRecording"));
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages.front().contains(QStringLiteral("no number"))) << scripted().messages.front().toStdString();
    scripted().messages.clear();

    // The channel: its column (the second), then its edges, then the settings.
    write(dir->filePath(QStringLiteral("ttl.txt")), ttlChannel(clip));
    Init::SyncFit = RecordingFit{};
    shown = sync(QStringLiteral("ttl.txt"), true, {}, {1, 0});
    ASSERT_TRUE(Init::SyncFit.valid) << shown.join('\n').toStdString();
    EXPECT_NEAR(Init::SyncFit.offset, kA, 0.002);
    EXPECT_GT(Init::SyncFit.unmatchedEvents, 10);
    shown = sync(QStringLiteral("ttl.txt"), true,
                 {{QStringLiteral("SyncThresholdEdit"), QStringLiteral("4")}, {QStringLiteral("SyncMinPulseEdit"), QStringLiteral("0.01")}},
                 {1, 1});
    ASSERT_TRUE(Init::SyncFit.valid) << shown.join('\n').toStdString();
    EXPECT_NEAR(Init::SyncFit.offset, kA + 0.050, 0.002);
    EXPECT_EQ(Init::SyncFit.matched, int(clip.onsets.size()));
    EXPECT_EQ(Init::SyncFit.unmatchedEvents, 0);
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
}

// The window's own rate and filter of rows reach the fit: a list of both edges in sample
// numbers at 30 kHz (each flash's rise, state 1, and its fall 50 ms later, state 0), read
// with "Samples a second" and "Rows kept", fits as the plain list of times does.
TEST_F(ResultsExport, TheSyncsRateAndRowFilterReachTheFit)
{
    ASSERT_NO_FATAL_FAILURE(trackTheMarker());
    QByteArray csv = "sample_number,state\n";
    for (const QByteArray& line : recording(clip, 7, false).split('\n').mid(1)) {
        if (line.trimmed().isEmpty())
            continue;
        const double t = line.split(',').front().toDouble();
        csv += QByteArray::number(std::llround(t * 30000)) + ",1\n" + QByteArray::number(std::llround((t + 0.05) * 30000))
               + ",0\n";
    }
    write(dir->filePath(QStringLiteral("edges.csv")), csv);
    Init::SyncFit = RecordingFit{};
    QStringList shown = sync(QStringLiteral("edges.csv"), true,
                             {{QStringLiteral("SyncRateEdit"), QStringLiteral("30000")},
                              {QStringLiteral("SyncFilterEdit"), QStringLiteral("state==1")}});
    ASSERT_TRUE(Init::SyncFit.valid) << shown.join('\n').toStdString();
    EXPECT_NEAR(Init::SyncFit.offset, kA, 0.001);
    EXPECT_NEAR(Init::SyncFit.driftPpm(), 250.0, 20.0);
    EXPECT_EQ(Init::SyncFit.matched, 59);
    EXPECT_TRUE(shown.join('\n').contains(QStringLiteral("left out by the filter state==1"))) << shown.join('\n').toStdString();

    // No rate: refused, never read as seconds; a rate that is no number is said. Neither
    // reaches the fit's dialog.
    Init::SyncFit = RecordingFit{};
    for (const auto& [field, says] : std::vector<std::pair<std::map<QString, QString>, const char*>>{
             {{{QStringLiteral("SyncFilterEdit"), QStringLiteral("state==1")}}, "Samples a second in Sync Settings"},
             {{{QStringLiteral("SyncRateEdit"), QStringLiteral("-5")}}, "the samples a second are no number"}}) {
        scripted().messages.clear();
        scripted().openFiles.push_back(dir->filePath(QStringLiteral("edges.csv")));
        scripted().choices.push_back(0);
        scripted().modalAnswers.push_back(settings(field));
        App::instance().Invoke(QStringLiteral("FileSyncToRecording"));
        ASSERT_EQ(scripted().messages.size(), 1) << says;
        EXPECT_TRUE(scripted().messages.front().contains(QString::fromLatin1(says))) << scripted().messages.front().toStdString();
    }
    scripted().messages.clear();
    EXPECT_FALSE(Init::SyncFit.valid);
}

TEST_F(ResultsExport, SyncWithoutMarkerCountsSaysSo)
{
    scripted().reset();
    Init::SyncData = false;
    App::instance().Invoke(QStringLiteral("FileSyncToRecording"));
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages.front().contains(QStringLiteral("no marker counts")));
}

namespace {

class DotRunTable : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite()
    {
        App::instance();
        makeSuiteClip(SampleScene::Layout{}, 40);
    }
};

} // namespace

TEST_F(DotRunTable, TheTableOfADotRunHoldsTheDotFilesValues)
{
    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    TrackedClip::trackDots(SampleScene::Layout{}, 1, QPoint(1, -1));
    const QString dot = dir->filePath(QStringLiteral("run.dot"));
    const QString table = dir->filePath(QStringLiteral("run.csv"));
    scripted().saveFiles.push_back(dot);
    App::instance().Invoke(QStringLiteral("FileSaveTrackedData"));
    scripted().saveFiles.push_back(table);
    App::instance().Invoke(QStringLiteral("FileExportTable"));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();

    QString message;
    const auto data = DataFiles::read(dot, DataFiles::Kind::Dot, &message);
    ASSERT_TRUE(data.has_value()) << message.toStdString();
    const auto rows = readCsv(table);
    const int dots = data->itemCount;
    ASSERT_GT(dots, 0);
    ASSERT_EQ(rows.size(), size_t(data->frameCount()) * size_t(dots) + 1);
    const int x = col(rows[0], "x_px"), y = col(rows[0], "y_px"), d = col(rows[0], "dot");
    int compared = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
        const int f = rows[r][0].toInt(), i = rows[r][d].toInt();
        const size_t at = size_t(f - data->startTrackNr) * size_t(2 * dots) + size_t(2 * (i - 1));
        const int32_t fx = data->values[at], fy = data->values[at + 1];
        EXPECT_EQ(rows[r][x], fx || fy ? QByteArray::number(fx) : QByteArray()) << f << " " << i;
        EXPECT_EQ(rows[r][y], fx || fy ? QByteArray::number(fy) : QByteArray()) << f << " " << i;
        EXPECT_EQ(rows[r][col(rows[0], "status")], "ok");
        EXPECT_NEAR(rows[r][1].toDouble(), (f - 1) / 25.0, 1e-6);
        compared += fx || fy ? 1 : 0;
    }
    EXPECT_GT(compared, (int(rows.size()) - 1) / 2);
}

// Export Table runs beside the window (its event loop goes on while the video is hashed and
// the rows written), and the video is hashed once while it stays as it was: a second export
// takes the hash made for the first, a video changed since is hashed again.
TEST_F(DotRunTable, ExportRunsBesideTheWindowAndHashesTheVideoOncePerChange)
{
    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    TrackedClip::trackDots(SampleScene::Layout{}, 1, QPoint(1, -1));
    FileWait::install();
    QFile video(clip);
    ASSERT_TRUE(video.open(QIODevice::ReadOnly));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(video.readAll(), QCryptographicHash::Sha256).toHex());
    video.close();
    const auto exportTo = [&](const QString& name) {
        scripted().saveFiles.push_back(dir->filePath(name + QStringLiteral(".csv")));
        App::instance().Invoke(QStringLiteral("FileExportTable"));
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
        QFile json(dir->filePath(name + QStringLiteral(".json")));
        EXPECT_TRUE(json.open(QIODevice::ReadOnly)) << name.toStdString();
        return QJsonDocument::fromJson(json.readAll()).object()["video"].toObject()["sha256"].toString();
    };
    bool ranMeanwhile = false, exporting = true;
    QTimer::singleShot(0, [&] { ranMeanwhile = exporting; });
    EXPECT_EQ(exportTo(QStringLiteral("first")), sha);
    exporting = false;
    EXPECT_TRUE(ranMeanwhile);
    const int64_t hashed = MovieFacts::FilesHashed();
    EXPECT_EQ(exportTo(QStringLiteral("second")), sha);
    EXPECT_EQ(MovieFacts::FilesHashed(), hashed);
    // Touched on the disk, its time of change then set back as a copy that keeps it would
    // (size and time as before): hashed again all the same.
    QFile changed(clip);
    const QDateTime before = QFileInfo(clip).lastModified();
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    ASSERT_TRUE(changed.setFileTime(before.addSecs(-3600), QFileDevice::FileModificationTime));
    ASSERT_TRUE(changed.setFileTime(before, QFileDevice::FileModificationTime));
    changed.close();
    ASSERT_EQ(QFileInfo(clip).lastModified(), before);
    EXPECT_EQ(exportTo(QStringLiteral("third")), sha);
    EXPECT_EQ(MovieFacts::FilesHashed(), hashed + 1);
    DataFiles::setWaiter({});
}

// Start and Stop set for a replay do not narrow the table without the user's word: it
// covers every frame tracked, as the command's does, unless the user takes the fields'
// range when asked; a name typed without ".csv" gets it.
TEST_F(DotRunTable, TheTableCoversEveryFrameTrackedUnlessNarrowed)
{
    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    TrackedClip::trackDots(SampleScene::Layout{}, 1, QPoint(1, -1));
    const int dots = Init::NumberOfDots;
    ASSERT_GT(dots, 0);
    const int tracked = Init::StopTrackNr - Init::StartTrackNr + 1;
    ASSERT_EQ(tracked, 40);
    TrackingWindow::instance().get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("10"));
    TrackingWindow::instance().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QStringLiteral("20"));
    ASSERT_EQ(Init::StartTrackNr, 10);

    const struct {
        const char* typed;
        int choice;
        int first, frames;
    } cases[] = {{"whole", 0, 1, 40}, {"narrowed.csv", 1, 10, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        scripted().choices.push_back(c.choice);
        scripted().saveFiles.push_back(dir->filePath(QLatin1String(c.typed)));
        App::instance().Invoke(QStringLiteral("FileExportTable"));
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
        EXPECT_TRUE(scripted().choices.empty());
        const QString name = QString::fromLatin1(c.typed).endsWith(QLatin1String(".csv"))
                                 ? QString::fromLatin1(c.typed)
                                 : QString::fromLatin1(c.typed) + QStringLiteral(".csv");
        EXPECT_FALSE(QFile::exists(dir->filePath(QStringLiteral("whole"))));
        const auto rows = readCsv(dir->filePath(name));
        ASSERT_EQ(rows.size(), size_t(c.frames) * size_t(dots) + 1);
        EXPECT_EQ(rows[1][0].toInt(), c.first);
        EXPECT_EQ(rows.back()[0].toInt(), c.first + c.frames - 1);
    }
    // Fields that show the tracked range ask nothing.
    TrackingWindow::instance().get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("1"));
    TrackingWindow::instance().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QStringLiteral("40"));
    scripted().saveFiles.push_back(dir->filePath(QStringLiteral("again.csv")));
    App::instance().Invoke(QStringLiteral("FileExportTable"));
    EXPECT_EQ(readCsv(dir->filePath(QStringLiteral("again.csv"))).size(), size_t(40 * dots) + 1);
}
