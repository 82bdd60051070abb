// The window and `tolvane track` agree on the sync of one clip to every export: a flash
// clip tracked in the window, fitted there (the function File > Sync to Recording... runs)
// and by the command from the set-up the window saved, to the recording written as each
// lab's software writes it; the same offset, drift and errors to the last bit, or the same
// refusal.
#include "app/results_commands.h"
#include "mainwindow/mainwindow.h"
#include "marker_clips.h"
#include "marker_window_run.h"
#include "recording_exports.h"
#include "state/init.h"
#include "track_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace RecordingExports;

namespace {

constexpr int kFrames = 600;
constexpr double kFps = 25;
constexpr double kA = 7.1253;
constexpr double kB = 1.0 - 120e-6;
constexpr int kLed = 30, kSide = 16;

// Flashes of 3 frames at random intervals; each first lit at the picture given.
std::vector<int> onsets()
{
    std::mt19937 rng(65);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    std::vector<int> o;
    for (double t = 0.9; t < (kFrames - 20) / kFps; t += gap(rng))
        o.push_back(int(std::ceil(t * kFps)));
    return o;
}

bool lit(int picture)
{
    static const std::vector<int> o = onsets();
    for (int s : o)
        if (picture >= s && picture < s + 3)
            return true;
    return false;
}

// The pulses on the recording's clock: each flash halfway between its last dark picture
// and its first lit one.
std::vector<double> pulses()
{
    std::vector<double> p;
    for (int o : onsets())
        p.push_back(kA + kB * (o - 0.5) / kFps);
    return p;
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One export: where it is, how the window reads it, and the same on the command line.
struct Export {
    const char* name;
    QString path;
    RecordingSync::EventsSpec how;
    QStringList options;
    bool refused = false;
};

std::vector<Export> writeExports(const QString& dir)
{
    const std::vector<double> p = pulses();
    Pulses ch;
    ch.rises = p;
    ch.rate = 1000;
    ch.seconds = p.back() + 1;
    std::vector<Export> out;
    const auto add = [&](const char* name, const QString& file, const QByteArray& bytes, const char* column,
                         QStringList options = {}) {
        put(dir + "/" + file, bytes);
        Export e{name, dir + "/" + file, {}, options};
        e.how.column = QString::fromUtf8(column);
        out.push_back(e);
        return &out.back();
    };
    Quirks comments;
    comments.comments = {2000, 9000};
    comments.alone = {5000, 12000};
    add("LabChart with comments", "labchart.txt", labChartBlock(ch, comments), "TTL");
    add("LabChart, the sample times", "labchart_time.txt", labChartBlock(ch, {}), "#1")->refused = true;
    {
        QByteArray atf = "ATF\t1.0\n2\t3\n\"AcquisitionMode=Gap Free\"\n\"Comment=\"\n"
                         "\"Time (s)\"\t\"Trace #1 (mV)\"\t\"Trace #1 (V)\"\n";
        for (size_t i = 0; i < size_t(ch.seconds * ch.rate); ++i) {
            const double t = double(i) / ch.rate;
            atf += QByteArray::number(t, 'f', 4) + "\t-65.0\t" + (ch.high(t) ? "4.98" : "0.02") + '\n';
        }
        add("ATF 1.0", "trace.atf", atf, "Trace #1 (V)");
    }
    Pulses wave = ch;
    add("Spike2 event channel", "spike2_events.txt", spike2Export(Pulses{{0.5}, 1000, 1}, 0, 0, p), "Trigger");
    add("Spike2 waveform", "spike2_wave.txt", spike2Export(wave, 0, 0, {0.5, 1.0}), "TTL");
    {
        std::vector<double> t;
        std::vector<int16_t> states;
        for (double x : p) {
            t.insert(t.end(), {x, x + 0.005});
            states.insert(states.end(), {1, -1});
        }
        const QString folder = dir + "/oe/Record Node 101/experiment1/recording1/events/Acq_Board-100.Rhythm Data/TTL";
        put(folder + "/timestamps.npy", npy("<f8", t));
        put(folder + "/states.npy", npy("<i2", states));
        Export e{"Open Ephys binary folder", folder, {}, {}};
        e.how.column = QStringLiteral("line 1");
        out.push_back(e);
    }
    {
        std::vector<int64_t> samples;
        std::vector<int16_t> states;
        std::vector<uint16_t> recording;
        for (double x : {0.75, 2.0, 3.5, 4.25, 6.0, 7.5})
            samples.push_back(int64_t(x * 30000)), states.push_back(1), recording.push_back(0);
        for (double x : p)
            samples.push_back(int64_t(std::llround(x * 30000))), states.push_back(1), recording.push_back(1);
        Export* e = add("Open Ephys .events, the second recording", "all_channels.events",
                        eventsFile(samples, states, recording), "line 1", {QStringLiteral("--sync-block"), QStringLiteral("2")});
        e->how.block = 2;
    }
    {
        QByteArray csv = "timestamp,channel,state\n";
        for (double x : p)
            csv += QByteArray::number(x, 'f', 6) + ",1,1\n" + QByteArray::number(x + 0.005, 'f', 6) + ",1,0\n";
        Export* e = add("Open Ephys CSV, rises kept", "oe.csv", csv, "timestamp",
                        {QStringLiteral("--sync-filter"), QStringLiteral("state==1")});
        e->how.filter = QStringLiteral("state==1");
    }
    {
        QByteArray latin = "Z\xE4hler;Zeit (\xB5s)\r\n";
        int k = 0;
        for (double x : p)
            latin += QByteArray::number(++k) + ";" + QByteArray::number(x * 1e6, 'f', 1).replace('.', ',') + "\r\n";
        add("Windows-1252 in microseconds", "zeiten.csv", latin, "Zeit (\u00B5s)");
    }
    {
        QByteArray s = "# Sample rate: 30000 Hz\nsample_number,channel,state\n";
        for (double x : p)
            s += QByteArray::number(qlonglong(std::llround(x * 30000))) + ",1,1\n";
        add("sample numbers", "samples.csv", s, "sample_number");
    }
    return out;
}

using TrackProcess::Outcome;
using TrackProcess::track;

class SyncAgree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(MarkerClips::makeMarkerClip(dir->filePath(QStringLiteral("flash.mov")), int(kFps), 1, kFrames, lit,
                                                MarkerClips::Geometry{96, 72, kLed, kSide}));
        // The marker boxed and every frame counted in the window; the run saved as the
        // command's set-up.
        ASSERT_NO_FATAL_FAILURE(
            MarkerWindowRun::countMarker(dir->filePath(QStringLiteral("flash.mov")), kLed, kSide, 8, kFrames));
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        ASSERT_NO_FATAL_FAILURE(MarkerWindowRun::saveMarkerFile(dir->filePath(QStringLiteral("setup/marker.led"))));
        exports = new std::vector<Export>(writeExports(dir->filePath(QStringLiteral("rec"))));
    }
    static void TearDownTestSuite()
    {
        MainWindow::instance().CurrMovie.reset();
        delete exports;
        exports = nullptr;
        delete dir;
        dir = nullptr;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline std::vector<Export>* exports = nullptr;
};

} // namespace

TEST_F(SyncAgree, TheWindowAndTheCommandGiveOneFitOrOneRefusalForEveryExport)
{
    ASSERT_TRUE(exports);
    int k = 0;
    for (const Export& e : *exports) {
        SCOPED_TRACE(e.name);
        QString message;
        const auto window = ResultsCommands::FitStoreToEvents(e.path, e.how, &message);
        ASSERT_TRUE(window) << message.toStdString();

        const QString out = dir->filePath(QStringLiteral("out%1").arg(++k));
        QDir().mkpath(out);
        const Outcome r = track(QStringList{dir->filePath(QStringLiteral("setup/marker.led")),
                                            dir->filePath(QStringLiteral("flash.mov")), QStringLiteral("--out"), out,
                                            QStringLiteral("--sync-events"), e.path, QStringLiteral("--sync-column"),
                                            e.how.column}
                                + e.options);
        if (e.refused) {
            EXPECT_FALSE(window->accepted());
            EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
            // The command tells the window's reason word for word.
            EXPECT_TRUE(r.err.contains(window->refusal)) << "window: " << window->refusal.toStdString()
                                                         << "\ncommand: " << r.err.toStdString();
            continue;
        }
        ASSERT_TRUE(window->accepted()) << window->refusal.toStdString();
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QFile json(out + QStringLiteral("/flash.json"));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        const QJsonObject sync = QJsonDocument::fromJson(json.readAll()).object()[QStringLiteral("sync")].toObject();
        const RecordingFit& f = window->fit;
        EXPECT_EQ(sync[QStringLiteral("offset_s")].toDouble(), f.offset);
        EXPECT_EQ(sync[QStringLiteral("slope")].toDouble(), f.slope);
        EXPECT_EQ(sync[QStringLiteral("offset_se_s")].toDouble(), f.offsetSe);
        EXPECT_EQ(sync[QStringLiteral("slope_se")].toDouble(), f.slopeSe);
        EXPECT_EQ(sync[QStringLiteral("matched")].toInt(), f.matched);
        // And both right: the clock the recording was written on.
        EXPECT_LE(std::fabs(f.offset - kA), 3 * f.offsetSe) << f.offset << " +- " << f.offsetSe;
        EXPECT_LE(std::fabs(f.slope - kB), 3 * f.slopeSe) << f.driftPpm() << " +- " << f.driftSePpm();
    }
}
