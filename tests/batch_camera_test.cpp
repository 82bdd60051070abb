// `tolvane track ... --camera-record FILE` / `--strobe-events FILE`: a clip whose camera lost
// frames before they were encoded (the file restamped by index, so it holds no trace of
// them), with the camera's own record and its exposure pulses on a recording's channel.
// The table names every lost frame at its place, times each kept frame on the camera's
// clock (or the recording's, by its pulse), and the verdict follows the share lost; a clip
// with no loss tells nothing.
#include "datafiles/setupfile.h"
#include "marker_clips.h"
#include "support/test_clips.h"
#include "track_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

constexpr int kTaken = 300;            // frames the camera took
constexpr double kPeriod = 1.0 / 30;   // its interval on its own clock
constexpr double kRecOffset = 4.2, kRecSlope = 1.0 + 50e-6;   // the recording's clock against the camera's

// Camera frames (1-based) lost before encoding: after frames 100 and 203 of the camera.
const std::set<int> kLost{101, 102, 205};

// The camera's time of its frame c: its interval with a little jitter, read to 0.1 ms.
double cameraTime(int c)
{
    static const std::vector<double> t = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> jitter(-0.0004, 0.0004);
        std::vector<double> v;
        for (int k = 0; k < kTaken; ++k)
            v.push_back(std::round((1000.0 + k * kPeriod + jitter(rng)) * 1e4) / 1e4);
        return v;
    }();
    return t[size_t(c - 1)];
}

bool lit(int c)
{
    return c % 37 < 3;
}

using TrackProcess::Outcome;
using TrackProcess::track;

std::vector<QList<QByteArray>> readTable(const QString& path)
{
    QFile f(path);
    std::vector<QList<QByteArray>> rows;
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            rows.push_back(line.trimmed().split(','));
    return rows;
}

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class BatchCamera : public ::testing::Test {
protected:
    // Two clips of the same camera: one that lost kLost, one that lost nothing; each with its
    // record (NAME.camera.csv, found by its name) and the recording's pulses.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        for (const bool lossy : {true, false}) {
            std::vector<int> kept;
            for (int c = 1; c <= kTaken; ++c)
                if (!lossy || !kLost.count(c))
                    kept.push_back(c);
            const QString name = lossy ? QStringLiteral("lossy") : QStringLiteral("whole");
            ASSERT_TRUE(MarkerClips::makeMarkerClip(dir->filePath(name + QStringLiteral(".mov")), 30, 1,
                                                    int(kept.size()), [kept](int i) { return lit(kept[size_t(i)]); }));
            // The Miniscope's way: frame numbers from 0, milliseconds.
            QByteArray rec = "Frame Number,Time Stamp (ms),Buffer Index\r\n";
            for (int c : kept)
                rec += QByteArray::number(c - 1) + "," + QByteArray::number(cameraTime(c) * 1000, 'f', 1) + ",0\r\n";
            ASSERT_NO_FATAL_FAILURE(write(dir->filePath(name + QStringLiteral(".camera.csv")), rec));
        }
        // The recording: a TTL channel at 5 kHz with a 2 ms pulse for every exposure.
        QByteArray pulses = "Interval=\t0.0002 s\nTime\tcam\n";
        int c = 1;
        const double first = kRecOffset + kRecSlope * cameraTime(1) - 0.05;
        const double last = kRecOffset + kRecSlope * cameraTime(kTaken) + 0.05;
        for (int64_t k = int64_t(std::ceil(first / 0.0002)); k * 0.0002 <= last; ++k) {
            const double t = k * 0.0002;
            while (c < kTaken && t > kRecOffset + kRecSlope * cameraTime(c) + 0.002)
                ++c;
            const double rise = kRecOffset + kRecSlope * cameraTime(c);
            const bool high = t >= rise && t < rise + 0.002;
            pulses += QByteArray::number(t, 'f', 4) + "\t" + (high ? "5" : "0") + "\n";
        }
        ASSERT_NO_FATAL_FAILURE(write(dir->filePath(QStringLiteral("pulses.txt")), pulses));
        MarkerClips::markerSetup(dir->filePath(QStringLiteral("marker.setup.json")), kTaken);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString path(const char* name) { return dir->filePath(QLatin1String(name)); }

    static inline QTemporaryDir* dir = nullptr;
};

} // namespace

TEST_F(BatchCamera, EveryLostFrameIsNamedAndEachKeptFrameIsOnTheCamerasClock)
{
    const QString out = path("out");
    const Outcome r = track({path("marker.setup.json"), path("lossy.mov"), QStringLiteral("--out"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("3 frames lost"))) << r.err.toStdString();
    const auto rows = readTable(out + QStringLiteral("/lossy.csv"));
    ASSERT_EQ(rows.size(), size_t(1 + kTaken));
    EXPECT_EQ(rows[0], (QList<QByteArray>{"frame", "camera_frame", "time_s", "status", "count", "lit"}));
    int32_t frame = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const QList<QByteArray>& row = rows[i];
        const int c = row[1].toInt();
        ASSERT_EQ(c, int(i)) << "every camera frame, in order";
        const double t = row[2].toDouble();
        if (kLost.count(c)) {
            EXPECT_EQ(row[3], "lost") << c;
            EXPECT_TRUE(row[0].isEmpty() && row[4].isEmpty() && row[5].isEmpty()) << c;
            continue;
        }
        ++frame;
        EXPECT_EQ(row[0].toInt(), frame) << "the file's own numbering";
        EXPECT_EQ(row[3], "ok");
        EXPECT_NEAR(t, cameraTime(c) - cameraTime(1), 0.001) << c;
        EXPECT_EQ(row[5], lit(c) ? "1" : "0") << c;
    }
    const QJsonObject cam = readJson(out + QStringLiteral("/lossy.json"))[QStringLiteral("camera")].toObject();
    EXPECT_EQ(cam[QStringLiteral("frames_expected")].toInt(), kTaken);
    EXPECT_EQ(cam[QStringLiteral("frames_in_file")].toInt(), kTaken - 3);
    EXPECT_EQ(cam[QStringLiteral("frames_lost")].toInt(), 3);
    EXPECT_EQ(cam[QStringLiteral("verdict")].toString(), QStringLiteral("fail"));
    EXPECT_EQ(cam[QStringLiteral("lost_runs")].toArray().size(), 2);
    // The summary carries the match.
    QFile summary(out + QStringLiteral("/summary.csv"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = summary.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].trimmed().endsWith(
        "camera_source,frames_expected,frames_in_file,frames_lost,lost_share_percent,largest_gap_s,camera_verdict"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].trimmed().endsWith(",lossy.camera.csv,300,297,3,1,0.1,fail") ||
                lines[1].contains(",lossy.camera.csv,300,297,3,1,"))
        << lines[1].toStdString();
    // Loose thresholds pass it; --fail-on-damage fails a video whose verdict is fail.
    const Outcome loose = track({path("marker.setup.json"), path("lossy.mov"), QStringLiteral("--out"), path("out-loose"),
                                 QStringLiteral("--camera-warn=2"), QStringLiteral("--camera-fail=5")});
    ASSERT_EQ(loose.exitCode, 0) << loose.err.toStdString();
    EXPECT_EQ(readJson(path("out-loose/lossy.json"))[QStringLiteral("camera")].toObject()[QStringLiteral("verdict")].toString(),
              QStringLiteral("pass"));
    const Outcome strict = track({path("marker.setup.json"), path("lossy.mov"), QStringLiteral("--out"), path("out-strict"),
                                  QStringLiteral("--fail-on-damage")});
    EXPECT_EQ(strict.exitCode, 1) << strict.err.toStdString();
}

TEST_F(BatchCamera, PulsesTimeEachFrameOnTheRecordingsClock)
{
    const QString out = path("out-strobe");
    const Outcome r = track({path("marker.setup.json"), path("lossy.mov"), QStringLiteral("--out"), out,
                             QStringLiteral("--strobe-events"), path("pulses.txt"), QStringLiteral("--strobe-column=cam")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto rows = readTable(out + QStringLiteral("/lossy.csv"));
    ASSERT_EQ(rows.size(), size_t(1 + kTaken));
    EXPECT_EQ(rows[0], (QList<QByteArray>{"frame", "camera_frame", "time_s", "time_rec_s", "status", "count", "lit"}));
    for (size_t i = 1; i < rows.size(); ++i) {
        const int c = rows[i][1].toInt();
        EXPECT_EQ(rows[i][4] == "lost", kLost.count(c) == 1) << c;
        if (rows[i][4] != "lost") {
            EXPECT_NEAR(rows[i][3].toDouble(), kRecOffset + kRecSlope * cameraTime(c), 0.001) << c;
        }
    }
    const QJsonObject cam = readJson(out + QStringLiteral("/lossy.json"))[QStringLiteral("camera")].toObject();
    EXPECT_EQ(cam[QStringLiteral("clock")].toString(), QStringLiteral("recording"));
    EXPECT_EQ(cam[QStringLiteral("frames_lost")].toInt(), 3);

    // Pulses without the record: the count is told, the places are not, and the video fails
    // rather than place its frames wrongly.
    QDir().mkpath(path("bare"));
    ASSERT_TRUE(QFile::copy(path("lossy.mov"), path("bare/lossy.mov")));
    const Outcome bare = track({path("marker.setup.json"), path("bare/lossy.mov"), QStringLiteral("--out"),
                                path("out-bare"), QStringLiteral("--strobe-events"), path("pulses.txt"),
                                QStringLiteral("--strobe-column=cam")});
    EXPECT_EQ(bare.exitCode, 1) << bare.err.toStdString();
    EXPECT_TRUE(bare.err.contains(QStringLiteral("300 frames (by its pulses) and the file holds 297")))
        << bare.err.toStdString();
}

TEST_F(BatchCamera, AClipWithNoLossTellsNothing)
{
    const QString out = path("out-whole");
    const Outcome r = track({path("marker.setup.json"), path("whole.mov"), QStringLiteral("--out"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("lost"))) << r.err.toStdString();
    const auto rows = readTable(out + QStringLiteral("/whole.csv"));
    ASSERT_EQ(rows.size(), size_t(1 + kTaken));
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][3], "ok");
        EXPECT_NEAR(rows[i][2].toDouble(), cameraTime(int(i)) - cameraTime(1), 0.001);
    }
    const QJsonObject cam = readJson(out + QStringLiteral("/whole.json"))[QStringLiteral("camera")].toObject();
    EXPECT_EQ(cam[QStringLiteral("frames_lost")].toInt(), 0);
    EXPECT_EQ(cam[QStringLiteral("verdict")].toString(), QStringLiteral("pass"));
    EXPECT_TRUE(cam[QStringLiteral("lost_runs")].toArray().isEmpty());
}

TEST_F(BatchCamera, ABadRecordStopsTheBatchBeforeAnyTracking)
{
    write(path("bad.csv"), "frame,time (ms)\n1,0\n2,40\n2,80\n");
    const QString out = path("out-bad");
    const Outcome r = track({path("marker.setup.json"), path("lossy.mov"), QStringLiteral("--out"), out,
                             QStringLiteral("--camera-record"), path("bad.csv")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("bad.csv")) && r.err.contains(QStringLiteral("repeats at line 4")))
        << r.err.toStdString();
    EXPECT_FALSE(QDir(out).exists());
    const Outcome unit = track({path("marker.setup.json"), path("lossy.mov"), QStringLiteral("--out"), out,
                                QStringLiteral("--camera-time-unit=minutes")});
    EXPECT_EQ(unit.exitCode, 2);
    EXPECT_TRUE(unit.err.contains(QStringLiteral("--camera-time-unit"))) << unit.err.toStdString();
}
