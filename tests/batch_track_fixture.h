#pragma once
// What the programs of `tolvane track` tests share: the clips (the scene, the scene a few
// pixels off, the scene with dropped pictures), the window's saved set-ups, the command
// started as a process, and the readers of its files and summary.
#include "csv_fields.h"
#include "batch/batch_command.h"
#include "batch/batch_setup.h"
#include "datafiles/setupfile.h"
#include "datafiles/trackedfile.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "borders_test_shapes.h"
#include "support/canvas_mouse.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QDir>
#include <QLabel>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <QDateTime>

#include <csignal>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace BatchTrackFixture {

constexpr int kFrames = 40;
// The second clip: the whole scene a few pixels right and down.
constexpr int kShiftX = 3, kShiftY = 2;

inline SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.dots = 3;
    return l;
}

inline QImage shifted(const QImage& picture, int dx, int dy)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, picture.pixel(std::clamp(x - dx, 0, out.width() - 1), std::clamp(y - dy, 0, out.height() - 1)));
    return out;
}

inline TrackingWindow& w()
{
    return TrackingWindow::instance();
}

inline QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of a summary: the header's names, then a map per row.
inline std::vector<std::map<QString, QString>> summaryRows(const QString& path)
{
    const QStringList lines = QString::fromUtf8(fileBytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    std::vector<std::map<QString, QString>> out;
    if (lines.isEmpty())
        return out;
    const QStringList names = lines[0].split(QLatin1Char(','));
    for (int i = 1; i < lines.size(); ++i) {
        // Fields in quotes (a message with a comma); the test's paths hold no line break.
        const QStringList cells = csvFields(lines[i]);
        std::map<QString, QString> row;
        for (int k = 0; k < names.size(); ++k)
            row[names[k]] = cells.value(k);
        out.push_back(row);
    }
    return out;
}

// A data file from its column-title line on: after "led y2" in a marker file, from
// "FrameNr" in the others.
inline QStringList fromColumnTitles(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("FrameNr\t")))
            return lines.mid(i);
        if (lines[i].startsWith(QLatin1String("led y2\t")) && lines.value(0).startsWith(QLatin1String("SyncFileFormat")))
            return lines.mid(i + 1);
    }
    return {};
}

// The data rows: the frame number, then the values, of each row.
inline std::vector<std::vector<int>> rows(const QStringList& fromTitles, int frames)
{
    std::vector<std::vector<int>> out;
    for (int i = 1; i <= frames && i < fromTitles.size(); ++i) {
        std::vector<int> r;
        for (const QString& f : fromTitles[i].split(QLatin1Char('\t'), Qt::SkipEmptyParts))
            r.push_back(f.trimmed().toInt());
        out.push_back(r);
    }
    return out;
}

// The set-up with only the items whose data file ends in `ext` (".dot", ".are" or
// ".bor"); the marker stays, as its counts go into every data file.
inline SetupFile::Setup onlyKindOf(const SetupFile::Setup& setup, const QString& ext)
{
    SetupFile::Setup single = setup;
    if (ext != QLatin1String(".dot"))
        single.dots.clear();
    if (ext != QLatin1String(".are"))
        single.areas.clear();
    if (ext != QLatin1String(".bor"))
        single.border.reset();
    return single;
}

struct Outcome {
    int exitCode = -1;
    bool crashed = false;
    QString err;
};

inline QStringList trackArgs(const QString& setup, const QStringList& videos, const QString& out, const QStringList& more = {})
{
    return QStringList{QStringLiteral("track"), setup} + videos + QStringList{QStringLiteral("--out"), out} + more;
}

inline Outcome track(const QStringList& args, const QStringList& env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(TOLVANE_EXE), args);
    Outcome r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish");
        return r;
    }
    r.exitCode = p.exitCode();
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

class BatchTrack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clip = dir->filePath(QStringLiteral("scene.mp4"));
        moved = dir->filePath(QStringLiteral("moved.mp4"));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::makeSceneClip(clip, layout(), kFrames));
        QString error;
        ASSERT_TRUE(TestClips::makeClip(
            moved, TestClips::cameraCodec(), 25.0, kFrames,
            [](int i) { return shifted(SampleScene::frame(layout(), i), kShiftX, kShiftY); }, &error))
            << error.toStdString();
        // The camera dropped pictures 20 to 22: frames 21-23 are missing.
        dropped = dir->filePath(QStringLiteral("dropped.mp4"));
        MovieWriter::Options options;
        options.frameTime = [](int i) { return (i < 20 ? i : i + 3) / 25.0; };
        ASSERT_TRUE(TestClips::makeClip(
            dropped, TestClips::cameraCodec(), 25.0, kFrames - 3,
            [](int i) { return SampleScene::frame(layout(), i < 20 ? i : i + 3); }, &error, options))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        delete dir;
        dir = nullptr;
    }

    void SetUp() override { scripted().reset(); }

    // Saves the window's data set of its mode as "Save tracked data" does, into a folder of
    // the test's own; the path.
    QString saveFromWindow(const QString& name)
    {
        QDir(dir->path()).mkpath(name);
        const QString path = dir->filePath(name + QStringLiteral("/scene") + extension());
        scripted().saveFiles.push_back(path);
        w().SaveTrackedData2();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(QFile::exists(path));
        return path;
    }

    QString extension() const
    {
        return DataFiles::extension(*DataFiles::kindForMode(Init::TrackMode, Init::DotType));
    }

    // Tracks the clip and the moved clip with the command from the set-up; checks that the
    // clip's rows are the window's. The rows of both, from their column titles on.
    void trackBoth(const QString& setup, const QString& name, QStringList* fromClip, QStringList* fromMoved)
    {
        const QString out = dir->filePath(name + QStringLiteral("-out"));
        QDir().mkpath(out);
        const Outcome r = track(trackArgs(setup, {clip, moved}, out));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString ext = QFileInfo(setup).suffix();
        const QStringList window = fromColumnTitles(fileLines(setup));
        *fromClip = fromColumnTitles(fileLines(out + QStringLiteral("/scene.") + ext));
        *fromMoved = fromColumnTitles(fileLines(out + QStringLiteral("/moved.") + ext));
        ASSERT_FALSE(window.isEmpty());
        EXPECT_EQ(*fromClip, window);
        ASSERT_EQ(fromMoved->size(), window.size());
        EXPECT_TRUE(r.err.contains(QStringLiteral("done  ") + clip)) << r.err.toStdString();
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip, moved, dropped;
};


// A set-up file of the scene as a user places it at zoom 1: the dots clicked at their
// centres, the marker boxed with a margin, the band's upper edge selected.
inline SetupFile::Setup sceneSetup(bool dots, bool border, bool marker)
{
    SetupFile::Setup s;
    s.frameWidth = layout().width;
    s.frameHeight = layout().height;
    s.start = 1;
    s.stop = kFrames;
    if (dots)
        for (int d = 0; d < layout().dots; ++d) {
            const QPoint c = SampleScene::dotCentre(layout(), d, 0);
            s.dots.push_back({double(c.x()), double(c.y())});
        }
    if (border) {
        SetupFile::Border b;
        b.selection = {{60, 160}, {260, 236}};
        b.steps = 20;
        b.threshold = 50;
        s.border = b;
    }
    if (marker) {
        const QRect m = SampleScene::markerRect(layout());
        s.marker = SetupFile::Marker{{{double(m.left() - 6), double(m.top() - 5)}, {double(m.right() + 8), double(m.bottom() + 8)}}, 90};
    }
    return s;
}


} // namespace BatchTrackFixture

using namespace BatchTrackFixture;
