// Short clips of one recording, named as one recording group in a batch list, share the
// recording's drift: every clip's table runs on the drift fitted to all their flashes and
// on its own offset, the same bytes whatever the number of jobs; a group that cannot be
// fitted refuses each of its clips with the reason, and a list whose groups cannot be
// fitted is refused before any tracking.
#include "analysis/recording_sync.h"
#include "csv_fields.h"
#include "marker_clips.h"
#include "track_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

constexpr int kFps = 25;
constexpr int kFrames = 300;               // 12 s a clip
constexpr double kB = 1.0 + 400e-6;        // the camera's clock against the recording's
const double kStarts[] = {20.0, 95.0, 170.0, 260.0};  // each clip's time 0 on the recording's clock
constexpr int kClips = 4;

// The recording's pulses: at random intervals through the session.
const std::vector<double>& pulses()
{
    static const std::vector<double> p = [] {
        std::mt19937 rng(6502);
        std::uniform_real_distribution<double> gap(0.3, 0.9);
        std::vector<double> t;
        for (double x = 2.0; x < 290.0; x += gap(rng))
            t.push_back(x);
        return t;
    }();
    return p;
}

// Whether picture n of clip c shows the marker lit: from the first picture at or after a
// pulse (at random phase to the frames) for three pictures.
bool lit(int clip, int n)
{
    for (double p : pulses()) {
        const double v = (p - kStarts[clip]) / kB;
        const int first = int(std::ceil(v * kFps));
        if (v > 0 && n >= first && n < first + 3)
            return true;
    }
    return false;
}

// The events as a lab's export lists them, each with a millisecond's jitter.
QByteArray eventsText()
{
    std::mt19937 rng(7);
    std::normal_distribution<double> jitter(0.0, 0.001);
    QByteArray text = "Time\n";
    for (double p : pulses())
        text += QByteArray::number(p + jitter(rng), 'f', 6) + '\n';
    return text;
}

QString clipName(int c)
{
    return QStringLiteral("clip%1.mov").arg(c + 1);
}

QJsonObject syncOf(const QString& json)
{
    QFile f(json);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("sync")].toObject();
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The summary's rows by video, each a map of column to cell.
std::vector<std::map<QString, QString>> summaryRows(const QString& path)
{
    const QStringList lines = QString::fromUtf8(bytesOf(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    std::vector<std::map<QString, QString>> rows;
    if (lines.isEmpty())
        return rows;
    const QStringList head = csvFields(lines[0]);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = csvFields(lines[i]);
        std::map<QString, QString> row;
        for (qsizetype k = 0; k < head.size(); ++k)
            row[head[k]] = f.value(k);
        rows.push_back(row);
    }
    return rows;
}

using TrackProcess::Outcome;
using TrackProcess::track;

class SyncGroupBatch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        for (int c = 0; c < kClips; ++c)
            ASSERT_TRUE(MarkerClips::makeMarkerClip(dir->filePath(clipName(c)), kFps, 1, kFrames,
                                                    [c](int n) { return lit(c, n); }));
        // A clip of this camera in which the marker never lit.
        ASSERT_TRUE(MarkerClips::makeMarkerClip(dir->filePath(QStringLiteral("dark.mov")), kFps, 1, 40,
                                                [](int) { return false; }));
        MarkerClips::markerSetup(dir->filePath(QStringLiteral("marker.setup.json")), kFrames);
        QFile f(dir->filePath(QStringLiteral("session.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(eventsText());
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // A list of the clips given, each with its group (empty: none).
    static QString list(const QString& name, const std::vector<std::pair<QString, QString>>& clips)
    {
        QByteArray text = "video,setup,recording_group\n";
        for (const auto& [video, group] : clips)
            text += video.toUtf8() + ",marker.setup.json," + group.toUtf8() + '\n';
        const QString path = dir->filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    static Outcome run(const QString& listPath, const QString& out, int jobs)
    {
        return track({QStringLiteral("--list"), listPath, QStringLiteral("--out"), out, QStringLiteral("--jobs"),
                      QString::number(jobs), QStringLiteral("--sync-events"), dir->filePath(QStringLiteral("session.txt")),
                      QStringLiteral("--sync-column=Time")});
    }

    static inline QTemporaryDir* dir = nullptr;
};

// Each clip alone, as its own fit would take it: the marker's counts as the run counts them.
RecordingSync::SyncResult fitAlone(int c, const RecordingSync::Events& events)
{
    RecordingSync::MarkerSignal s;
    for (int n = 0; n < kFrames; ++n) {
        s.counts.push_back(lit(c, n) ? 100 : 0);
        s.times.push_back(double(n) / kFps);
    }
    return RecordingSync::FitToEvents(RecordingSync::FlashOnsets(s), events, 1.0 / kFps);
}

} // namespace

TEST_F(SyncGroupBatch, ClipsOfOneRecordingShareItsDriftAtAnyNumberOfJobs)
{
    std::vector<std::pair<QString, QString>> clips;
    for (int c = 0; c < kClips; ++c)
        clips.emplace_back(clipName(c), QStringLiteral("session"));
    const QString listPath = list(QStringLiteral("group.csv"), clips);
    std::map<int, std::map<QString, QByteArray>> tables;   // by jobs, each clip's table
    for (int jobs : {1, 3}) {
        SCOPED_TRACE("--jobs " + std::to_string(jobs));
        const QString out = dir->filePath(QStringLiteral("out%1").arg(jobs));
        const Outcome r = run(listPath, out, jobs);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("recording group \"session\": one drift fitted to the flashes of")))
            << r.err.toStdString();
        double slope = 0;
        for (int c = 0; c < kClips; ++c) {
            const QString base = out + QLatin1Char('/') + QFileInfo(clipName(c)).completeBaseName();
            tables[jobs][clipName(c)] = bytesOf(base + QStringLiteral(".csv"));
            const QJsonObject sync = syncOf(base + QStringLiteral(".json"));
            ASSERT_FALSE(sync.isEmpty()) << "clip " << c;
            EXPECT_EQ(sync[QStringLiteral("recording_group")].toString(), QStringLiteral("session"));
            EXPECT_GE(sync[QStringLiteral("recording_group_clips")].toInt(), 2);
            // One drift for every clip, the truth within three of its errors.
            if (c == 0)
                slope = sync[QStringLiteral("slope")].toDouble();
            EXPECT_EQ(sync[QStringLiteral("slope")].toDouble(), slope);
            const double slopeSe = sync[QStringLiteral("slope_se")].toDouble();
            EXPECT_LE(std::fabs(slope - kB), 3 * slopeSe) << (slope - 1) * 1e6 << " +- " << slopeSe * 1e6 << " ppm";
            // Each clip's offset from its own flashes.
            const double a = sync[QStringLiteral("offset_s")].toDouble();
            const double aSe = sync[QStringLiteral("offset_se_s")].toDouble();
            EXPECT_LE(std::fabs(a - kStarts[c]), 3 * aSe) << "clip " << c << ": " << a << " +- " << aSe;
            // The table's recording times are the group's line.
            const QStringList rows = QString::fromUtf8(tables[jobs][clipName(c)]).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            ASSERT_GT(rows.size(), 100);
            const QStringList head = csvFields(rows[0]);
            const qsizetype ts = head.indexOf(QStringLiteral("time_s")), tr = head.indexOf(QStringLiteral("time_rec_s"));
            ASSERT_GE(tr, 0) << rows[0].toStdString();
            const QStringList row = csvFields(rows[100]);
            // (written to the microsecond)
            EXPECT_NEAR(row[tr].toDouble(), a + slope * row[ts].toDouble(), 0.6e-6);
        }
        const auto summary = summaryRows(out + QStringLiteral("/summary.csv"));
        ASSERT_EQ(summary.size(), size_t(kClips));
        for (const auto& row : summary) {
            EXPECT_EQ(row.at(QStringLiteral("status")), QStringLiteral("ok"));
            EXPECT_EQ(row.at(QStringLiteral("recording_group")), QStringLiteral("session"));
            EXPECT_EQ(row.at(QStringLiteral("sync_drift_ppm")), summary[0].at(QStringLiteral("sync_drift_ppm")));
        }
    }
    for (int c = 0; c < kClips; ++c)
        EXPECT_EQ(tables[1][clipName(c)], tables[3][clipName(c)]) << "clip " << c;

    // Alone, each clip knows the drift about half as well as the four together, or is
    // refused: its own fit may be hundreds of ppm off.
    QString problem;
    const std::shared_ptr<const RecordingSync::Events> events =
        RecordingSync::LoadEvents(dir->filePath(QStringLiteral("session.txt")), {QStringLiteral("Time")}, &problem);
    ASSERT_TRUE(events) << problem.toStdString();
    const QJsonObject group = syncOf(dir->filePath(QStringLiteral("out1/clip1.json")));
    const double groupSe = group[QStringLiteral("slope_se")].toDouble();
    ASSERT_GT(groupSe, 0);
    for (int c = 0; c < kClips; ++c) {
        const RecordingSync::SyncResult alone = fitAlone(c, *events);
        std::printf("clip %d alone: %s\n", c + 1,
                    alone.accepted() ? qPrintable(QString::number((alone.fit.slope - kB) * 1e6, 'f', 0) + " +- "
                                                  + QString::number(alone.fit.slopeSe * 1e6, 'f', 0) + " ppm off")
                                     : qPrintable(alone.refusal));
        if (alone.accepted()) {
            EXPECT_GT(alone.fit.slopeSe, 1.7 * groupSe) << "clip " << c;
        }
    }
    std::printf("the group: %.0f +- %.0f ppm off\n", (group[QStringLiteral("slope")].toDouble() - kB) * 1e6, groupSe * 1e6);
}

TEST_F(SyncGroupBatch, AGroupThatCannotBeFittedRefusesEachOfItsClips)
{
    // The dark clip has no flash: alone it is refused, and one clip left is no group.
    const QString listPath = list(QStringLiteral("refused.csv"), {{clipName(0), QStringLiteral("pair")},
                                                                  {QStringLiteral("dark.mov"), QStringLiteral("pair")}});
    const QString out = dir->filePath(QStringLiteral("refused"));
    const Outcome r = run(listPath, out, 2);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const auto summary = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(summary.size(), 2u);
    for (const auto& row : summary) {
        EXPECT_EQ(row.at(QStringLiteral("status")), QStringLiteral("failed"));
        EXPECT_TRUE(row.at(QStringLiteral("message")).contains(QStringLiteral("its recording group \"pair\" is refused: Only 1 of the 2 clips")))
            << row.at(QStringLiteral("message")).toStdString();
        EXPECT_TRUE(row.at(QStringLiteral("sync_drift_ppm")).isEmpty());
    }
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/clip1.csv")));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/dark.csv")));
}

TEST_F(SyncGroupBatch, ListsWhoseGroupsCannotBeFittedAreRefusedBeforeAnyTracking)
{
    {
        QFile f(dir->filePath(QStringLiteral("other.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text = "Time\n";
        for (int k = 0; k < 40; ++k)
            text += QByteArray::number(3.0 + 1.1 * k + 0.3 * (k % 3)) + '\n';
        f.write(text);
    }
    struct Case {
        const char* name;
        QByteArray list;
        const char* told;
    };
    const Case cases[] = {
        {"one clip", "video,setup,recording_group\nclip1.mov,marker.setup.json,alone\nclip2.mov,marker.setup.json,\n",
         "the recording group \"alone\" has one clip"},
        {"two recordings",
         "video,setup,recording_group,sync_events\nclip1.mov,marker.setup.json,g,\nclip2.mov,marker.setup.json,g,other.txt\n",
         "are synced to different events"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir->filePath(QStringLiteral("bad.csv"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.list);
        f.close();
        const QString out = dir->filePath(QStringLiteral("bad"));
        const Outcome r = run(path, out, 1);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.told))) << r.err.toStdString();
        EXPECT_FALSE(QDir(out).exists());
    }
}

// The drift of a group comes from all its clips: a resume that tracks one clip again
// tracks the whole group again, and keeps a group only when it keeps every clip.
TEST_F(SyncGroupBatch, AResumeKeepsOrTracksAGroupWhole)
{
    const QString listPath = list(QStringLiteral("resume.csv"), {{clipName(0), QStringLiteral("pair")},
                                                                 {clipName(1), QStringLiteral("pair")},
                                                                 {clipName(2), QString()}});
    const QString out = dir->filePath(QStringLiteral("resume"));
    const auto resume = [&] {
        return track({QStringLiteral("--list"), listPath, QStringLiteral("--out"), out, QStringLiteral("--skip-existing"),
                      QStringLiteral("--sync-events"), dir->filePath(QStringLiteral("session.txt")),
                      QStringLiteral("--sync-column=Time")});
    };
    Outcome r = resume();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray made = bytesOf(out + QStringLiteral("/clip2.csv"));
    r = resume();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const auto& row : summaryRows(out + QStringLiteral("/summary.csv")))
        EXPECT_EQ(row.at(QStringLiteral("status")), QStringLiteral("skipped")) << row.at(QStringLiteral("video")).toStdString();

    // The first clip's table gone: both clips of the group are tracked again, the clip
    // fitted alone is kept.
    ASSERT_TRUE(QFile::remove(out + QStringLiteral("/clip1.csv")));
    r = resume();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("ok"));
    EXPECT_EQ(rows[1].at(QStringLiteral("status")), QStringLiteral("ok"));
    EXPECT_TRUE(rows[1].at(QStringLiteral("message")).contains(QStringLiteral("another clip of its recording group \"pair\" is tracked again")))
        << rows[1].at(QStringLiteral("message")).toStdString();
    EXPECT_EQ(rows[2].at(QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(rows[2].at(QStringLiteral("recording_group")), QString());
    EXPECT_EQ(bytesOf(out + QStringLiteral("/clip2.csv")), made);
}
