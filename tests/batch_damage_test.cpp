// `tolvane track --table` over damaged clips: each video's summary row, the status of each
// frame in its table and the lists of its JSON name the frames the reader tells missing and
// damaged once it has read the clip through, and its row's message and its JSON the checksum
// note the reader gives, at one job and at eight, whatever each frame's state was when the
// run tracked it. The window's run over the same clip names them in its closing message,
// and its Check Video in its list.
#include "app/check_video.h"
#include "batch/batch_command.h"
#include "damaged_reading.h"
#include "datafiles/setupfile.h"
#include "mainwindow/mainwindow.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

const QString kScene = QStringLiteral("testsrc2=size=320x240:rate=25:duration=2.4");

// What the reader tells of a clip read through: the frames (indices) missing and damaged,
// its checksum note, and its note of a file that ends before its header's frames.
struct Told {
    std::set<int> missing, damaged;
    QString checksum, ends;
    int headerFrames = 0;
};

Told readerTells(const QString& path)
{
    const Reading r = readWith(path, 1);
    Told t{r.missing, r.damaged, QString(), QString()};
    QString error;
    const auto movie = MovieReader::open(path, &error);
    EXPECT_TRUE(movie) << error.toStdString();
    if (movie) {
        t.checksum = movie->checksumNote();
        t.ends = movie->endNote();
        t.headerFrames = movie->framesClaimed();
    }
    return t;
}

QString ranges(const std::set<int>& indices)
{
    return BatchCommand::frameRanges(std::vector<int>(indices.begin(), indices.end()));
}

// The JSON's list of frame ranges ([[41, 43], [45, 50]], frames from 1) as indices.
std::set<int> indicesOf(const QJsonValue& list)
{
    std::set<int> out;
    for (const QJsonValue& range : list.toArray())
        for (int f = range.toArray().at(0).toInt(); f <= range.toArray().at(1).toInt(); ++f)
            out.insert(f - 1);
    return out;
}

class BatchDamage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            return;
        dir = new QTemporaryDir;
        const QString open = dir->filePath(QStringLiteral("open.mp4"));
        const QString mkv = dir->filePath(QStringLiteral("clean.mkv"));
        // H.264 with open groups, B-frames and slices, as cameras write it; one packet lost
        // (a P-frame the B-frames shown before it are predicted from): the decoder complains
        // only of a frame decoded after those B-frames came out, which makes them damaged too.
        const QStringList scene{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                QStringLiteral("lavfi"), QStringLiteral("-i"), kScene,
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"),
                                QStringLiteral("libx264"), QStringLiteral("-threads"), QStringLiteral("1"),
                                QStringLiteral("-g"), QStringLiteral("25")};
        if (!runFfmpeg(scene + QStringList{QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-x264-params"),
                                           QStringLiteral("scenecut=0:open-gop=1:slices=8"), open})
            || !runFfmpeg(scene + QStringList{mkv}))
            return;
        const QString lost = dir->filePath(QStringLiteral("lost1.mp4"));
        if (!runFfmpeg({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), open, QStringLiteral("-c"),
                        QStringLiteral("copy"), QStringLiteral("-bsf:v"), QStringLiteral("noise=drop=eq(n\\,40)"), lost})
            || !QFile::copy(lost, dir->filePath(QStringLiteral("lost2.mp4")))
            || !QFile::copy(lost, dir->filePath(QStringLiteral("lost3.mp4"))))
            return;
        // The same clip with its index first, cut short inside its data: the index still
        // lists the frames lost at the end.
        const QString whole = dir->filePath(QStringLiteral("whole.mp4"));
        if (!runFfmpeg({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), open, QStringLiteral("-c"),
                        QStringLiteral("copy"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), whole}))
            return;
        QByteArray cut = TestClips::readAll(whole);
        cut.truncate(cut.size() * 7 / 10);
        if (!TestClips::writeAll(dir->filePath(QStringLiteral("cut.mp4")), cut))
            return;
        // An AVI of B-pictures cut short: its index went with its end, and its pictures keep
        // no times of their own to place the frames its header counts past the cut.
        const QString avi = dir->filePath(QStringLiteral("whole.avi"));
        if (!runFfmpeg(scene + QStringList{QStringLiteral("-bf"), QStringLiteral("3"), avi}))
            return;
        QByteArray ends = TestClips::readAll(avi);
        ends.truncate(ends.size() * 7 / 10);
        if (!TestClips::writeAll(dir->filePath(QStringLiteral("ends.avi")), ends))
            return;
        // A Matroska cluster whose checksum fails while its data are intact: told, no frame
        // blamed. Its CRC-32 element: the ID 0xBF, a size of 4, then the value.
        QByteArray data = TestClips::readAll(mkv);
        const QByteArray cluster("\x1F\x43\xB6\x75", 4);
        const int second = data.indexOf(cluster, data.indexOf(cluster) + 4);
        const int crc = second > 0 ? data.indexOf(QByteArray("\xBF\x84", 2), second) : -1;
        if (crc < 0 || crc > second + 16)
            return;
        data[crc + 3] = static_cast<char>(data[crc + 3] ^ 0x10);
        if (!TestClips::writeAll(dir->filePath(QStringLiteral("checksum.mkv")), data))
            return;
        SetupFile::Setup s;
        s.frameWidth = 320;
        s.frameHeight = 240;
        s.trackMode = 1;
        s.dotType = 2;
        s.start = 1;
        s.stop = 60;
        for (const QPointF& at : {QPointF(40, 40), QPointF(140, 100), QPointF(230, 160)})
            s.areas.push_back({{{at.x(), at.y()}, {at.x() + 40, at.y() + 40}}, 1});
        QString message;
        ready = SetupFile::save(dir->filePath(QStringLiteral("scene.setup.json")), s, &message);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (!ready)
            GTEST_SKIP() << "no ffmpeg command with libx264";
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline bool ready = false;
};

TEST_F(BatchDamage, SummaryTableAndJsonTellTheReadersFramesAtAnyJobCount)
{
    const QStringList names{QStringLiteral("lost1"), QStringLiteral("lost2"), QStringLiteral("lost3"),
                            QStringLiteral("checksum"), QStringLiteral("clean"), QStringLiteral("cut"),
                            QStringLiteral("ends")};
    std::map<QString, QString> video;
    std::map<QString, Told> truth;
    for (const QString& n : names) {
        const bool mp4 = n.startsWith(QLatin1String("lost")) || n == QLatin1String("cut");
        video[n] = dir->filePath(n + (mp4 ? QStringLiteral(".mp4")
                                          : n == QLatin1String("ends") ? QStringLiteral(".avi") : QStringLiteral(".mkv")));
        // The copies of one clip hold the same bytes.
        truth[n] = n.startsWith(QLatin1String("lost")) && n != names[0] ? truth[names[0]] : readerTells(video[n]);
    }
    // What the clips hold: damage told after a frame that came out first, and a checksum
    // that failed without damage.
    ASSERT_TRUE(truth[QStringLiteral("lost1")].damaged.count(40)) << ranges(truth[QStringLiteral("lost1")].damaged).toStdString();
    ASSERT_FALSE(truth[QStringLiteral("checksum")].checksum.isEmpty());
    ASSERT_TRUE(truth[QStringLiteral("clean")].damaged.empty());
    // The frames past the cut, up to the last of the 60 the run goes to, are missing.
    ASSERT_TRUE(truth[QStringLiteral("cut")].missing.count(59)) << ranges(truth[QStringLiteral("cut")].missing).toStdString();
    // The AVI cut short reads whole up to its end, which its opening tells.
    ASSERT_FALSE(truth[QStringLiteral("ends")].ends.isEmpty());
    ASSERT_EQ(truth[QStringLiteral("ends")].headerFrames, 60);

    for (int jobs : {1, 8}) {
        SCOPED_TRACE(jobs);
        const QString out = dir->filePath(QStringLiteral("out%1").arg(jobs));
        QStringList args{QStringLiteral("track"), dir->filePath(QStringLiteral("scene.setup.json"))};
        for (const QString& n : names)
            args << video[n];
        args << QStringLiteral("--out") << out << QStringLiteral("--table") << QStringLiteral("--jobs")
             << QString::number(jobs);
        QProcess p;
        p.start(QStringLiteral(TOLVANE_EXE), args);
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        ASSERT_EQ(p.exitCode(), 0) << err.toStdString();

        const QStringList lines = QString::fromUtf8(TestClips::readAll(out + QStringLiteral("/summary.csv")))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), names.size() + 1);
        const QStringList header = lines[0].split(QLatin1Char(','));
        for (int row = 1; row < lines.size(); ++row) {
            // The test's paths hold no comma and no quote.
            const QStringList cells = lines[row].split(QLatin1Char(','));
            const QString n = QFileInfo(cells[0]).completeBaseName();
            SCOPED_TRACE(n.toStdString());
            ASSERT_TRUE(truth.count(n));
            const Told& t = truth[n];
            auto cell = [&](const char* name) { return cells.value(header.indexOf(QLatin1String(name))); };
            // Frames lost past the end of a file are lost frames, placed or not.
            EXPECT_EQ(cell("status").toStdString(),
                      t.missing.empty() && t.damaged.empty() && t.ends.isEmpty() ? "ok" : "damaged");
            EXPECT_EQ(cell("missing_frames").toStdString(), ranges(t.missing).toStdString());
            EXPECT_EQ(cell("damaged_frames").toStdString(), ranges(t.damaged).toStdString());
            // A checksum that failed, and a file that ends before its header's frames, are told
            // in the row's message (these hold no comma).
            // (The note names its file in quotes, which the CSV doubles inside a quoted cell.)
            QString message = cell("message");
            if (message.startsWith(QLatin1Char('"')) && message.endsWith(QLatin1Char('"')))
                message = message.mid(1, message.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            EXPECT_EQ(message.toStdString(), (t.checksum + t.ends).toStdString());

            const QJsonObject json = QJsonDocument::fromJson(TestClips::readAll(out + QLatin1Char('/') + n + QStringLiteral(".json"))).object();
            EXPECT_EQ(indicesOf(json.value(QLatin1String("missing_frames"))), t.missing);
            EXPECT_EQ(indicesOf(json.value(QLatin1String("damaged_frames"))), t.damaged);
            EXPECT_EQ(json.value(QLatin1String("checksum_note")).toString().toStdString(), t.checksum.toStdString());
            EXPECT_EQ(json.value(QLatin1String("video")).toObject().value(QLatin1String("header_frame_count")).toInt(),
                      t.headerFrames);
            if (!t.ends.isEmpty()) {
                EXPECT_TRUE(err.contains(t.ends)) << err.toStdString();
            }
            if (!t.checksum.isEmpty()) {
                EXPECT_TRUE(err.contains(video[n] + QStringLiteral(": ") + t.checksum)) << err.toStdString();
            }

            // Each frame's rows carry its state.
            const QStringList table = QString::fromUtf8(TestClips::readAll(out + QLatin1Char('/') + n + QStringLiteral(".csv")))
                                          .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            ASSERT_GT(table.size(), 1);
            const int status = table[0].split(QLatin1Char(',')).indexOf(QLatin1String("status"));
            std::set<int> missing, damaged;
            for (int i = 1; i < table.size(); ++i) {
                const QStringList r = table[i].split(QLatin1Char(','));
                const int k = r[0].toInt() - 1;
                if (r[status] == QLatin1String("missing"))
                    missing.insert(k);
                else if (r[status] == QLatin1String("damaged"))
                    damaged.insert(k);
                else
                    EXPECT_EQ(r[status].toStdString(), "ok") << "frame " << k + 1;
            }
            EXPECT_EQ(missing, t.missing);
            EXPECT_EQ(damaged, t.damaged);
        }
    }
}

// The window's run over the clip with the lost packet, with the same set-up: its closing
// message names the frames the reader tells once it has read the clip through, and so does
// Check Video afterwards.
TEST_F(BatchDamage, TheWindowsRunAndCheckVideoTellTheReadersFrames)
{
    const QString clip = dir->filePath(QStringLiteral("lost1.mp4"));
    const Told t = readerTells(clip);
    ASSERT_FALSE(t.damaged.empty());
    const std::vector<int> missing(t.missing.begin(), t.missing.end()), damaged(t.damaged.begin(), t.damaged.end());

    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    TrackingWindow& w = TrackingWindow::instance();
    scripted().messages.clear();
    scripted().openFiles.push_back(dir->filePath(QStringLiteral("scene.setup.json")));
    w.OpenSetup();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    w.PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, 60);
    const QString closing = w.get<QLabel>(QStringLiteral("MessageText"))->text();
    EXPECT_TRUE(closing.contains(QLatin1Char('(') + FrameDamageList(missing, damaged) + QLatin1Char(':')))
        << closing.toStdString() << " / " << FrameDamageList(missing, damaged).toStdString();

    scripted().messages.clear();
    CheckVideo::Run();
    ASSERT_EQ(scripted().messages.size(), 1);
    const QString told = scripted().messages[0];
    EXPECT_TRUE(told.contains(FrameRanges(missing, 600) + QStringLiteral(" missing ("))) << told.toStdString();
    EXPECT_TRUE(told.contains(QLatin1Char('\n') + FrameRanges(damaged, 600) + QStringLiteral(" damaged ("))) << told.toStdString();
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

} // namespace
