// The NWB file's session start where the metadata leave it out: the video's creation time
// (FFmpeg's creation_time tag, as a camera or `ffmpeg -metadata creation_time=...` writes
// it), its time zone stated; a video that tells none is refused before anything is
// tracked. And a build asked to stop makes nothing and leaves what was there as it was.
#include "datafiles/setupfile.h"
#include "datafiles/trackedfile.h"
#include "nwb/nwb_export.h"
#include "nwb_support.h"
#include "track_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A clip of 20 frames of FFmpeg's test picture, 64 x 48, with the tag when given.
bool makeClip(const QString& path, const QString& creationTime, QString* why)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48:rate=25"),
                     QStringLiteral("-frames:v"), QStringLiteral("20"), QStringLiteral("-c:v"), QStringLiteral("mjpeg")};
    if (!creationTime.isEmpty())
        args << QStringLiteral("-metadata") << QStringLiteral("creation_time=") + creationTime;
    args << path;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

QString markerSetup(const QString& path)
{
    SetupFile::Setup s;
    s.frameWidth = 64;
    s.frameHeight = 48;
    s.trackMode = 3;
    s.marker = SetupFile::Marker{{{10.0, 10.0}, {30.0, 30.0}}, 50};
    s.start = 1;
    s.stop = 20;
    QString message;
    EXPECT_TRUE(SetupFile::save(path, s, &message)) << message.toStdString();
    return path;
}

using TrackProcess::Outcome;
using TrackProcess::track;

// The file's session_start_time and timestamps_reference_time, read with h5py.
QStringList startsOf(const QString& nwb)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(NwbSupport::python(),
            {QStringLiteral("-c"),
             QStringLiteral("import h5py, sys\n"
                            "f = h5py.File(sys.argv[1], 'r')\n"
                            "for k in ('session_start_time', 'timestamps_reference_time'):\n"
                            "    v = f[k][()]\n"
                            "    print(v.decode() if isinstance(v, bytes) else v)\n"),
             nwb});
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Metadata complete but for the session's start.
QByteArray metadataWithoutStart()
{
    return R"({"session_description": "x", "experimenter": "Doe, Jane",
        "subject": {"subject_id": "m1", "species": "Mus musculus", "sex": "F", "age": "P90D"}})";
}

} // namespace

TEST(NwbStart, TheCreationTagReadsAsAStartWithItsZone)
{
    const struct {
        const char* tag;
        const char* start;   // empty: refused
        const char* told;
    } cases[] = {
        {"2026-03-01T08:30:00.000000Z", "2026-03-01T08:30:00+00:00", ""},
        {"2026-03-01T08:30:00.250000Z", "2026-03-01T08:30:00.25+00:00", ""},
        {"2026-03-01 08:30:00.123456Z", "2026-03-01T08:30:00.123456+00:00", ""},
        {"2026-03-01T09:30:00+01:00", "2026-03-01T09:30:00+01:00", ""},
        {"2026-03-01T09:30:00-0500", "2026-03-01T09:30:00-05:00", ""},
        // A local time of no stated place, a date alone, no date, an impossible day.
        {"2026-03-01T09:30:00", "", "no date and time with its time zone"},
        {"2026-03-01", "", "no date and time with its time zone"},
        {"yesterday", "", "no date and time with its time zone"},
        {"2026-02-30T09:30:00Z", "", "no date and time with its time zone"},
        {"", "", "tells no creation time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        QString why;
        const QString start = NwbExport::sessionStartOf(QLatin1String(c.tag), QStringLiteral("/a/b/clip.mov"), &why);
        EXPECT_EQ(start.toStdString(), c.start);
        if (*c.start) {
            EXPECT_TRUE(NwbExport::check({QStringLiteral("i"), QStringLiteral("x"), start, QStringLiteral("m"),
                                          QStringLiteral("Mus musculus"), QStringLiteral("F"), QStringLiteral("P1D"),
                                          QString(), {QStringLiteral("Doe, Jane")}})
                            .isEmpty());
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.told))) << why.toStdString();
            EXPECT_TRUE(why.contains(QStringLiteral("\"clip.mov\""))) << why.toStdString();
        }
    }
}

// `tolvane track --nwb` without a session start: each video's own creation time, read
// from a clip ffmpeg tagged; a start given wins over it; a clip with none stops the batch
// before anything is tracked.
TEST(NwbStart, TheBatchTakesEachVideosCreationTime)
{
    NWB_SKIP_WITHOUT_H5PY();
    QTemporaryDir dir;
    QString why;
    const QString tagged = dir.filePath(QStringLiteral("tagged.mov"));
    const QString other = dir.filePath(QStringLiteral("other.mov"));
    const QString untagged = dir.filePath(QStringLiteral("untagged.mov"));
    // A QuickTime file keeps whole seconds.
    ASSERT_TRUE(makeClip(tagged, QStringLiteral("2026-03-01T08:30:00Z"), &why)) << why.toStdString();
    ASSERT_TRUE(makeClip(other, QStringLiteral("2026-03-02T07:00:00Z"), &why)) << why.toStdString();
    ASSERT_TRUE(makeClip(untagged, QString(), &why)) << why.toStdString();
    const QString setup = markerSetup(dir.filePath(QStringLiteral("m.setup.json")));
    const QString meta = NwbSupport::writeMetadata(dir.filePath(QStringLiteral("meta.json")), metadataWithoutStart());
    const QStringList nwb{QStringLiteral("--nwb"), QStringLiteral("--nwb-metadata"), meta};

    const QString out = dir.filePath(QStringLiteral("out"));
    Outcome r = track(QStringList{setup, tagged, other, QStringLiteral("--out"), out} + nwb);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(startsOf(out + QStringLiteral("/tagged.nwb")),
              (QStringList{QStringLiteral("2026-03-01T08:30:00+00:00"), QStringLiteral("2026-03-01T08:30:00+00:00")}));
    EXPECT_EQ(startsOf(out + QStringLiteral("/other.nwb")).value(0), QStringLiteral("2026-03-02T07:00:00+00:00"));

    const QString given = dir.filePath(QStringLiteral("given"));
    r = track(QStringList{setup, tagged, QStringLiteral("--out"), given, QStringLiteral("--session-start"),
                          QStringLiteral("2026-03-01T10:00:00+01:00")}
              + nwb);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(startsOf(given + QStringLiteral("/tagged.nwb")).value(0), QStringLiteral("2026-03-01T10:00:00+01:00"));

    const QString refused = dir.filePath(QStringLiteral("refused"));
    r = track(QStringList{setup, tagged, untagged, QStringLiteral("--out"), refused} + nwb);
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("\"untagged.mov\" tells no creation time"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(refused)) << "nothing tracked, no folder made";
}

// A save stopped on the way tells nothing and leaves the file that was there as it was, and
// no temporary beside it. Its progress only grows.
TEST(NwbStart, AStoppedExportLeavesNoFileAndWhatWasThereIntact)
{
    QTemporaryDir dir;
    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Sync;
    d.fps = 25;
    d.startTrackNr = 1;
    d.stopTrackNr = 20;
    d.totalNrFrames = 20;
    d.nrTrackedFrames = 20;
    d.frameSizeX = 64;
    d.frameSizeY = 48;
    d.syncData = true;
    d.ledThreshold = 50;
    for (int f = 0; f < 20; ++f)
        d.syncCounts.push_back(f % 7 < 2 ? 90 : 10);
    NwbExport::Input in;
    in.table.data = &d;
    for (int f = 0; f < 20; ++f)
        in.table.times.push_back(f / 25.0);
    ResultsTable::VideoFacts video;
    video.fileName = QStringLiteral("clip.mov");
    video.frameRate = 25;
    video.frameCount = 20;
    video.width = 64;
    video.height = 48;
    in.video = &video;
    in.videoPath = dir.filePath(QStringLiteral("clip.mov"));
    in.videoTimes = in.table.times;
    in.meta = {QStringLiteral("id"), QStringLiteral("x"), QStringLiteral("2026-03-01T08:30:00+00:00"),
               QStringLiteral("m1"), QStringLiteral("Mus musculus"), QStringLiteral("F"), QStringLiteral("P90D"),
               QString(), {QStringLiteral("Doe, Jane")}};
    in.programVersion = QStringLiteral("test");
    in.createdUtc = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

    // Whole: the progress grows, and the file is made.
    std::vector<double> seen;
    in.progress = [&](double done) {
        seen.push_back(done);
        return true;
    };
    QString message;
    const QString whole = dir.filePath(QStringLiteral("whole.nwb"));
    ASSERT_TRUE(NwbExport::save(whole, in, &message)) << message.toStdString();
    ASSERT_GT(QFileInfo(whole).size(), 0);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    ASSERT_TRUE(QFile::remove(whole));

    const QString path = dir.filePath(QStringLiteral("clip.nwb"));
    {
        QFile before(path);
        ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        before.write("the file that was there");
    }
    for (const double stopAt : {0.0, 0.3, 0.5, 0.85, 0.9}) {
        SCOPED_TRACE(stopAt);
        in.progress = [stopAt](double done) { return done < stopAt; };
        message = QStringLiteral("untouched");
        EXPECT_FALSE(NwbExport::save(path, in, &message));
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), QByteArray("the file that was there"));
        // The temporaries are hidden files: they are looked for too.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("clip.nwb")}));
    }
}
