// `tolvane track` against the tracking window: a clip tracked in the window and saved,
// then tracked by the command from that saved file, for dots, areas, a straight border
// and the light marker; the rows must be the window's. The same set-up on a clip whose
// scene lies a few pixels off must find the items there. Then the command as a batch
// scheduler runs it: two at once into different folders, bad videos among good ones, a
// stop by signal; and the set-ups and command lines it refuses.
#include "app/batch_command.h"
#include "app/batch_setup.h"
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

namespace {

constexpr int kFrames = 40;
// The second clip: the whole scene a few pixels right and down.
constexpr int kShiftX = 3, kShiftY = 2;

SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.dots = 3;
    return l;
}

QImage shifted(const QImage& picture, int dx, int dy)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, picture.pixel(std::clamp(x - dx, 0, out.width() - 1), std::clamp(y - dy, 0, out.height() - 1)));
    return out;
}

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of a summary: the header's names, then a map per row.
std::vector<std::map<QString, QString>> summaryRows(const QString& path)
{
    const QStringList lines = QString::fromUtf8(fileBytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    std::vector<std::map<QString, QString>> out;
    if (lines.isEmpty())
        return out;
    const QStringList names = lines[0].split(QLatin1Char(','));
    for (int i = 1; i < lines.size(); ++i) {
        // The test's paths hold no comma and no quote.
        const QStringList cells = lines[i].split(QLatin1Char(','));
        std::map<QString, QString> row;
        for (int k = 0; k < names.size(); ++k)
            row[names[k]] = cells.value(k);
        out.push_back(row);
    }
    return out;
}

// A data file from its column-title line on: after "led y2" in a marker file, from
// "FrameNr" in the others.
QStringList fromColumnTitles(const QStringList& lines)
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
std::vector<std::vector<int>> rows(const QStringList& fromTitles, int frames)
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

struct Outcome {
    int exitCode = -1;
    bool crashed = false;
    QString err;
};

QStringList trackArgs(const QString& setup, const QStringList& videos, const QString& out, const QStringList& more = {})
{
    return QStringList{QStringLiteral("track"), setup} + videos + QStringList{QStringLiteral("--out"), out} + more;
}

Outcome track(const QStringList& args, const QStringList& env = {})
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

TEST_F(BatchTrack, DotsAreTheWindowsAndFoundWhereTheyMoved)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(2, -1)));
    const QString setup = saveFromWindow(QStringLiteral("dots"));

    QStringList a, b;
    ASSERT_NO_FATAL_FAILURE(trackBoth(setup, QStringLiteral("dots"), &a, &b));
    const auto ra = rows(a, kFrames), rb = rows(b, kFrames);
    ASSERT_EQ(ra.size(), size_t(kFrames));
    for (int f = 0; f < kFrames; ++f) {
        ASSERT_EQ(rb[f].size(), size_t(2 + 2 * layout().dots));
        for (int d = 0; d < layout().dots; ++d) {
            const QPoint c = SampleScene::dotCentre(layout(), d, f);
            EXPECT_NEAR(rb[f][2 + 2 * d], c.x() + kShiftX, 1) << "dot " << d + 1 << " frame " << f + 1;
            EXPECT_NEAR(rb[f][3 + 2 * d], c.y() + kShiftY, 1) << "dot " << d + 1 << " frame " << f + 1;
        }
    }
}

// A video whose camera dropped pictures 20 to 22: the job carries the values over the
// three missing frames, saves, and its line says how many it went over.
TEST_F(BatchTrack, TellsTheMissingFramesItWentOver)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("dropped"));

    const QString out = dir->filePath(QStringLiteral("dropped-out"));
    QDir().mkpath(out);
    const Outcome r = track(trackArgs(setup, {dropped}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("%1 frames, ").arg(kFrames))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("3 missing, 0 damaged"))) << r.err.toStdString();
    const QStringList lines = fromColumnTitles(fileLines(out + QStringLiteral("/dropped.dot")));
    const auto found = rows(lines, kFrames);
    ASSERT_EQ(found.size(), size_t(kFrames));
    // Frames 21-23 hold frame 20's values; frame 24 is source picture 23 again.
    const auto values = [&](int f) { return std::vector<int>(found[f].begin() + 2, found[f].end()); };
    for (int f = 20; f < 23; ++f)
        EXPECT_EQ(values(f), values(19)) << "frame " << f + 1;
    const QPoint c = SampleScene::dotCentre(layout(), 0, 23);
    EXPECT_NEAR(found[23][2], c.x(), 1);
    EXPECT_NEAR(found[23][3], c.y(), 1);
}

TEST_F(BatchTrack, AreasAreTheWindowsAndFollowTheMovedScene)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(2));
    // None left from another test: each drag makes the next area.
    w().PushDeletAllDots_Action();
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, 0);
        CanvasMouse::drag(w().trackingCanvas(), c.x() - 9, c.y() - 9, c.x() + 9, c.y() + 9);
    }
    ASSERT_EQ(Init::TotalNrCorrAreas, layout().dots);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString setup = saveFromWindow(QStringLiteral("areas"));

    QStringList a, b;
    ASSERT_NO_FATAL_FAILURE(trackBoth(setup, QStringLiteral("areas"), &a, &b));
    // Each area's reference is taken from the moved clip's own first frame, where its dot
    // lies a few pixels off: the area then moves as its dot does.
    const auto rb = rows(b, kFrames);
    for (int f = 0; f < kFrames; ++f)
        for (int d = 0; d < layout().dots; ++d) {
            const QPoint c0 = SampleScene::dotCentre(layout(), d, 0), c = SampleScene::dotCentre(layout(), d, f);
            EXPECT_NEAR(rb[f][2 + 2 * d] - rb[0][2 + 2 * d], c.x() - c0.x(), 1) << "area " << d + 1 << " frame " << f + 1;
            EXPECT_NEAR(rb[f][3 + 2 * d] - rb[0][3 + 2 * d], c.y() - c0.y(), 1) << "area " << d + 1 << " frame " << f + 1;
        }
}

TEST_F(BatchTrack, AStraightBorderIsTheWindowsAndFoundWhereItMoved)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
    CanvasMouse::drag(w().trackingCanvas(), 60, 160, 260, 236);
    ASSERT_GT(Init::NrBorderSteps, 0);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString setup = saveFromWindow(QStringLiteral("border"));

    QStringList a, b;
    ASSERT_NO_FATAL_FAILURE(trackBoth(setup, QStringLiteral("border"), &a, &b));
    const auto ra = rows(a, kFrames), rb = rows(b, kFrames);
    for (int f = 0; f < kFrames; ++f) {
        ASSERT_EQ(rb[f].size(), ra[f].size());
        // Step values come as x, y pairs after the frame number and the marker count.
        for (size_t k = 3; k < ra[f].size(); k += 2)
            EXPECT_NEAR(rb[f][k], ra[f][k] + kShiftY, 1) << "frame " << f + 1 << " value " << k;
        EXPECT_NEAR(ra[f][3], SampleScene::bandTop(layout(), f), 1) << "frame " << f + 1;
    }
}

TEST_F(BatchTrack, TheMarkerIsTheWindowsAndCountedWhereItMoved)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
    ASSERT_EQ(Init::TrackMode, 3);
    // Around the marker with room for a few pixels' move inside the counted margin.
    const QRect m = SampleScene::markerRect(layout());
    CanvasMouse::drag(w().trackingCanvas(), m.left() - 6, m.top() - 5, m.right() + 8, m.bottom() + 8);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString setup = saveFromWindow(QStringLiteral("marker"));

    QStringList a, b;
    ASSERT_NO_FATAL_FAILURE(trackBoth(setup, QStringLiteral("marker"), &a, &b));
    const auto ra = rows(a, kFrames), rb = rows(b, kFrames);
    for (int f = 0; f < kFrames; ++f) {
        const bool lit = SampleScene::markerLit(f);
        EXPECT_EQ(ra[f][1] > m.width() * m.height() / 2, lit) << "frame " << f + 1;
        EXPECT_EQ(rb[f][1] > m.width() * m.height() / 2, lit) << "frame " << f + 1;
    }
}

// A dot file saved after a marker run carries the marker's counts: the command counts the
// marker first too, as the user did, and its rows are again the window's.
TEST_F(BatchTrack, DotsWithMarkerCountsAreTheWindows)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
    ASSERT_EQ(Init::TrackMode, 3);
    const QRect m = SampleScene::markerRect(layout());
    CanvasMouse::drag(w().trackingCanvas(), m.left() - 6, m.top() - 5, m.right() + 8, m.bottom() + 8);
    w().PushGo_Action();
    ASSERT_TRUE(Init::SyncData);
    ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(1));
    w().PushButton8_Action();  // "first"
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(-1, 1)));
    const QString setup = saveFromWindow(QStringLiteral("dots-marker"));
    ASSERT_TRUE(fileLines(setup).contains(QStringLiteral("FrameNr\tLed\tDotX 1\tDotY 1\tDotX 2\tDotY 2\tDotX 3\tDotY 3\t")));

    QStringList a, b;
    ASSERT_NO_FATAL_FAILURE(trackBoth(setup, QStringLiteral("dots-marker"), &a, &b));
    const auto ra = rows(a, kFrames);
    for (int f = 0; f < kFrames; ++f)
        EXPECT_EQ(ra[f][1] > m.width() * m.height() / 2, SampleScene::markerLit(f)) << "frame " << f + 1;
}

// The searches read the frame as drawn on the canvas: zoomed, the marker and the dots are
// counted and found on the zoomed pixels, in the window and in the command alike, at a
// zoom that doubles every pixel and at one that doubles only some.
TEST_F(BatchTrack, AZoomedViewIsTheWindows)
{
    for (const double zoom : {2.0, 1.25}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        const auto at = [zoom](int v) { return Int(v * zoom); };
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        Init::Zoom = zoom;
        w().ZoomTrackingWindow();
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
        ASSERT_EQ(Init::TrackMode, 3);
        const QRect m = SampleScene::markerRect(layout());
        CanvasMouse::drag(w().trackingCanvas(), at(m.left()) - 6, at(m.top()) - 5, at(m.right()) + 8,
                          at(m.bottom()) + 8);
        w().PushGo_Action();
        ASSERT_TRUE(Init::SyncData);
        ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(1));
        w().PushButton8_Action();  // "first"
        // The search square is in canvas pixels: a side zoomed as much follows the dots
        // as far.
        const int32_t searchSize = Init::SearchSizeDot;
        Init::SearchSizeDot = at(searchSize);
        Canvas* canvas = w().trackingCanvas();
        ASSERT_EQ(canvas->image().width(), at(320));
        for (int d = 0; d < layout().dots; ++d) {
            const QPoint c = SampleScene::dotCentre(layout(), d, 0);
            const QPoint p(at(c.x()) + 1, at(c.y()) - 1);
            canvas->onMouseMove(p.x(), p.y());
            canvas->onMouseDown(p.x(), p.y());
            canvas->onMouseUp(p.x(), p.y());
        }
        ASSERT_EQ(Init::NumberOfDots, layout().dots);
        w().PushGo_Action();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        const QString name = QStringLiteral("zoomed-%1").arg(Int(zoom * 100));
        const QString setup = saveFromWindow(name);
        Init::SearchSizeDot = searchSize;
        Init::Zoom = 1;
        w().ZoomTrackingWindow();

        QStringList a, b;
        ASSERT_NO_FATAL_FAILURE(trackBoth(setup, name, &a, &b));
        const auto ra = rows(a, kFrames);
        for (int f = 0; f < kFrames; ++f) {
            EXPECT_EQ(ra[f][1] > at(m.width()) * at(m.height()) / 2, SampleScene::markerLit(f)) << "frame " << f + 1;
            for (int d = 0; d < layout().dots; ++d)
                EXPECT_NEAR(ra[f][2 + 2 * d], SampleScene::dotCentre(layout(), d, f).x(), 1)
                    << "dot " << d + 1 << " frame " << f + 1;
        }
    }
}

// A marker file keeps no zoom: one saved at 125 % holds a rectangle that does not lie on
// the frame as the command draws it, and the set-up is refused rather than counting
// nothing on every frame.
TEST_F(BatchTrack, AMarkerFileFromAnotherZoomIsRefusedByName)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    Init::Zoom = 1.25;
    w().ZoomTrackingWindow();
    w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
    ASSERT_EQ(Init::TrackMode, 3);
    const QRect m = SampleScene::markerRect(layout());
    CanvasMouse::drag(w().trackingCanvas(), Int(m.left() * 1.25) - 2, Int(m.top() * 1.25) - 2,
                      Int(m.right() * 1.25) + 2, Int(m.bottom() * 1.25) + 2);
    w().PushGo_Action();
    const QString setup = saveFromWindow(QStringLiteral("marker-125"));
    Init::Zoom = 1;
    w().ZoomTrackingWindow();
    ASSERT_TRUE(setup.endsWith(QStringLiteral(".led")));

    QString message;
    EXPECT_FALSE(BatchSetup::read(setup, &message).has_value());
    EXPECT_TRUE(message.contains(QStringLiteral("does not lie on its 320 x 240 frame"))) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("marker-125-out"));
    QDir().mkpath(out);
    const Outcome r = track(trackArgs(setup, {clip}, out));
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

// Areas drawn on frame 1, tracked, and run again from frame 20: the window keeps the
// reference pictures of frame 1, and so does the command run from 20 on the area file.
TEST_F(BatchTrack, AreasDrawnOnFrameOneAndRunFromTwentyAreTheWindows)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(2));
    // None left from another test: each drag makes the next area.
    w().PushDeletAllDots_Action();
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, 0);
        CanvasMouse::drag(w().trackingCanvas(), c.x() - 9, c.y() - 9, c.x() + 9, c.y() + 9);
    }
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString setup = saveFromWindow(QStringLiteral("areas-20"));
    constexpr int kStart = 20;
    Init::StartTrackNr = kStart;
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);

    const QString out = dir->filePath(QStringLiteral("areas-20-out"));
    QDir().mkpath(out);
    const Outcome r = track(trackArgs(setup, {clip}, out, {QStringLiteral("--start"), QString::number(kStart)}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto found = rows(fromColumnTitles(fileLines(out + QStringLiteral("/scene.are"))), kFrames - kStart + 1);
    ASSERT_EQ(found.size(), size_t(kFrames - kStart + 1));
    for (int f = kStart; f <= kFrames; ++f) {
        const std::vector<int>& row = found[size_t(f - kStart)];
        ASSERT_EQ(row.size(), size_t(2 + 2 * layout().dots));
        EXPECT_EQ(row[0], f);
        for (int d = 1; d <= layout().dots; ++d) {
            EXPECT_EQ(row[size_t(2 * d)], Init::BufDotX(d, f)) << "area " << d << " frame " << f;
            EXPECT_EQ(row[size_t(2 * d + 1)], Init::BufDotY(d, f)) << "area " << d << " frame " << f;
        }
    }
}

// A dot that leaves the scene is lost: the window's closing message and the command's
// line for the video say on which frame, and which dot, rather than "done" alone.
TEST_F(BatchTrack, ADotLostOnTheWayIsNamedInTheWindowAndTheCommand)
{
    // Three still dark dots on plain grey (black would be read as pixels a search took
    // already); dot 3 is gone from picture 10 (frame 11) on, leaving nothing its search
    // could take for it.
    static const QPoint dots[] = {{60, 60}, {160, 120}, {260, 180}};
    const QString vanish = dir->filePath(QStringLiteral("vanish.mp4"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(
        vanish, TestClips::cameraCodec(), 25.0, kFrames,
        [](int i) {
            QImage img = TestClips::solid(320, 240, qRgb(200, 200, 200));
            for (int d = 0; d < (i >= 10 ? 2 : 3); ++d)
                for (int y = -3; y <= 3; ++y)
                    for (int x = -3; x <= 3; ++x)
                        img.setPixel(dots[d].x() + x, dots[d].y() + y, qRgb(50, 50, 50));
            return img;
        },
        &error))
        << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(vanish));
    Canvas* canvas = w().trackingCanvas();
    for (const QPoint& p : dots) {
        canvas->onMouseMove(p.x(), p.y());
        canvas->onMouseDown(p.x(), p.y());
        canvas->onMouseUp(p.x(), p.y());
    }
    ASSERT_EQ(Init::NumberOfDots, 3);
    w().PushGo_Action();
    EXPECT_EQ(w().get<QLabel>(QStringLiteral("MessageText"))->text(),
              QStringLiteral("*** Finished Tracking ***  (lost on frame 11: dot 3)"));
    const QString setup = saveFromWindow(QStringLiteral("vanish"));

    const QString out = dir->filePath(QStringLiteral("vanish-out"));
    QDir().mkpath(out);
    const Outcome r = track(trackArgs(setup, {vanish}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("note  %1: lost on frame 11: dot 3").arg(vanish))) << r.err.toStdString();
    EXPECT_EQ(fromColumnTitles(fileLines(out + QStringLiteral("/vanish.dot"))), fromColumnTitles(fileLines(setup)));
}

// Two commands at once over the same videos into their own folders, as two array tasks
// of a scheduler might run; bad videos among the good ones of the second.
TEST_F(BatchTrack, RunsSideBySideAndGoesOnPastBadVideos)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, 1)));
    const QString setup = saveFromWindow(QStringLiteral("side"));
    const QString missing = dir->filePath(QStringLiteral("missing.mp4"));
    const QString notVideo = dir->filePath(QStringLiteral("notes.mp4"));
    {
        QFile f(notVideo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no video\n");
    }
    // A video of the same size in which no dot is where the set-up has one.
    const QString blank = dir->filePath(QStringLiteral("blank.mp4"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(blank, TestClips::cameraCodec(), 25.0, 5,
                                    [](int) { return TestClips::solid(320, 240, qRgb(230, 230, 230)); }, &error))
        << error.toStdString();
    const QString out1 = dir->filePath(QStringLiteral("side-1")), out2 = dir->filePath(QStringLiteral("side-2"));
    QDir().mkpath(out1);
    QDir().mkpath(out2);

    QProcess first, second;
    first.start(QStringLiteral(TOLVANE_EXE), trackArgs(setup, {clip, moved}, out1, {QStringLiteral("--jobs"), QStringLiteral("2")}));
    second.start(QStringLiteral(TOLVANE_EXE),
                 trackArgs(setup, {clip, missing, notVideo, blank, moved}, out2, {QStringLiteral("--jobs=2")}));
    ASSERT_TRUE(first.waitForFinished(300000));
    ASSERT_TRUE(second.waitForFinished(300000));
    const QString err1 = QString::fromLocal8Bit(first.readAllStandardError());
    const QString err2 = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_EQ(first.exitCode(), 0) << err1.toStdString();
    EXPECT_EQ(second.exitCode(), 1) << err2.toStdString();

    for (const char* name : {"scene.dot", "moved.dot"}) {
        const QStringList a = fileLines(out1 + QLatin1Char('/') + QLatin1String(name));
        EXPECT_FALSE(a.isEmpty()) << name;
        EXPECT_EQ(a, fileLines(out2 + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    EXPECT_EQ(fromColumnTitles(fileLines(out1 + QStringLiteral("/scene.dot"))), fromColumnTitles(fileLines(setup)));
    EXPECT_EQ(QDir(out2).entryList(QDir::Files),
              (QStringList{QStringLiteral("moved.dot"), QStringLiteral("scene.dot"), QStringLiteral("summary.csv")}));

    EXPECT_TRUE(err2.contains(QStringLiteral("error %1: no such file").arg(missing))) << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("error %1: The video \"notes.mp4\" could not be opened").arg(notVideo)))
        << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("done  %1: %2 frames").arg(moved).arg(kFrames))) << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("error %1: 0 of the set-up's 3 dots were found on frame 1").arg(blank)))
        << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("2 of 5 videos tracked, 3 failed"))) << err2.toStdString();
}

// A stop leaves only whole files: a video either has its complete output or none, and
// no temporary file stays behind.
TEST_F(BatchTrack, AStopLeavesNoPartialOutput)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("stop"));
    const QString out = dir->filePath(QStringLiteral("stop-out"));
    QDir().mkpath(out);
    QStringList videos;
    for (int i = 0; i < 6; ++i) {
        const QString copy = dir->filePath(QStringLiteral("copy%1.mp4").arg(i));
        QFile::copy(clip, copy);
        videos << copy;
    }

    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), trackArgs(setup, videos, out, {QStringLiteral("--jobs"), QStringLiteral("2")}));
    ASSERT_TRUE(p.waitForStarted());
    // Stopped once the first video is done, while the others are under way.
    QElapsedTimer waited;
    waited.start();
    while (QDir(out).entryList({QStringLiteral("*.dot")}, QDir::Files).isEmpty() && waited.elapsed() < 240000
           && p.state() == QProcess::Running)
        QThread::msleep(20);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("stopped"))) << err.toStdString();

    // The summary is written as the batch stops: a row per video, ok for each whole output,
    // the others stopped or not started.
    const auto summary = summaryRows(out + QStringLiteral("/summary.csv"));
    EXPECT_EQ(summary.size(), size_t(videos.size()));
    int ok = 0;
    for (const auto& row : summary) {
        const QString status = row.at(QStringLiteral("status"));
        ok += status == QLatin1String("ok");
        EXPECT_TRUE(status == QLatin1String("ok") || status == QLatin1String("stopped") || status == QLatin1String("not started"))
            << status.toStdString();
    }
    EXPECT_EQ(ok, QDir(out).entryList({QStringLiteral("*.dot")}, QDir::Files).size());

    QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
    left.removeOne(QStringLiteral("summary.csv"));
    EXPECT_GE(left.size(), 1);
    EXPECT_LT(left.size(), videos.size()) << "the stop came before the last video";
    for (const QString& name : left) {
        EXPECT_TRUE(name.endsWith(QLatin1String(".dot"))) << name.toStdString();
        EXPECT_EQ(fromColumnTitles(fileLines(out + QLatin1Char('/') + name)), fromColumnTitles(fileLines(setup)))
            << name.toStdString();
    }
}

// What the command refuses before it tracks anything: exit status 2 and one line saying why.
TEST_F(BatchTrack, RefusesBadLinesAndSetupsAtOnce)
{
    const QString out = dir->filePath(QStringLiteral("refused"));
    QDir().mkpath(out);
    auto write = [&](const QString& name, const DataFiles::TrackedData& d) {
        const QString path = dir->filePath(name);
        QString message;
        EXPECT_TRUE(DataFiles::save(path, d, &message)) << message.toStdString();
        return path;
    };
    DataFiles::TrackedData curved;
    curved.kind = DataFiles::Kind::Border;
    curved.format = 1;
    curved.fps = 25;
    curved.zoom = 1;
    curved.startTrackNr = curved.stopTrackNr = 1;
    curved.borderType = 1;
    curved.scanBorderType = 3;
    curved.stepCount = 2;
    curved.syncCounts = {0};
    curved.values = {10, 20, 10, 30, 15, 20, 15, 30};
    DataFiles::TrackedData noDots;
    noDots.kind = DataFiles::Kind::Dot;
    noDots.format = 1;
    noDots.fps = 25;
    noDots.zoom = 1;
    noDots.startTrackNr = noDots.stopTrackNr = 1;
    noDots.syncCounts = {0};
    DataFiles::TrackedData oneDot = noDots;
    oneDot.itemCount = 1;
    oneDot.values = {50, 60};
    const QString keep = write(QStringLiteral("keep.dot"), oneDot);
    DataFiles::TrackedData lostDot = noDots;
    lostDot.itemCount = 2;
    lostDot.values = {50, 60, 0, 0};

    // A marker file saved before the marker was counted: no rectangle after the reserved lines.
    const QString uncounted = dir->filePath(QStringLiteral("uncounted.led"));
    {
        QFile f(uncounted);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SyncFileFormat\t1\nMovieFilename\tscene.mp4\nSyncFilename\tscene.led\nTotalNrFrames\t40\nFPS\t25\n"
                "FrameSizeX\t320\nFrameSizeY\t240\nOrientationDir\t0\nNrTrackedFrames\t0\nStartTrackNr\t1\n"
                "StopTrackNr\t1\nempty\nempty\nempty \nempty \nempty \nempty \nempty \nempty \nempty \nempty \n"
                " \t\n1\t0\nSync Marks\n0\ndel?\tmrkType\ttrace nr\tframe\tampl px\n");
    }

    struct Case {
        QStringList args;
        const char* says;
        const char* alsoSays = "tolvane track: ";
    } cases[] = {
        {{QStringLiteral("track"), QStringLiteral("x.dot"), clip, QStringLiteral("--jobs"), QStringLiteral("0")},
         "--jobs needs a whole number from 1 up", "usage: tolvane track SETUP VIDEO..."},
        {trackArgs(write(QStringLiteral("curved.bor"), curved), {clip}, out), "a border file keeps no curve nodes"},
        {trackArgs(write(QStringLiteral("none.dot"), noDots), {clip}, out), "it holds no dots"},
        {trackArgs(write(QStringLiteral("lost.dot"), lostDot), {clip}, out),
         "dot 2 has no position in its first tracked frame (1)"},
        {trackArgs(keep, {clip}, keep + QStringLiteral("/out")), "is not a folder"},
        {trackArgs(dir->filePath(QStringLiteral("lost.dot")), {clip}, out), "dot 2 has no position"},
        {trackArgs(dir->filePath(QStringLiteral("none.txt")), {clip}, out), "a set-up is a .setup.json, .dot, .are, .bor or .led file"},
        {trackArgs(uncounted, {clip}, out), "it holds no marker rectangle"},
        {trackArgs(keep, {clip, dir->filePath(QStringLiteral("sub/SCENE.avi"))}, out),
         "sub/SCENE.avi would both be written as SCENE.dot"},
        {trackArgs(keep, {dir->filePath(QStringLiteral("keep.mp4"))}, dir->path()), "would replace the input"},
    };
    for (const Case& c : cases) {
        const Outcome r = track(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.says << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.alsoSays))) << c.alsoSays << "\n" << r.err.toStdString();
    }
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

TEST(BatchTrackLine, BadLinesSayWhatIsWrong)
{
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "a set-up and at least one video are needed"},
        {{QStringLiteral("a.dot")}, "at least one video is needed"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--jobs"), QStringLiteral("0")},
         "--jobs needs a whole number from 1 up, not \"0\""},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--start=x")}, "--start needs a whole number"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--start=5"), QStringLiteral("--stop=4")},
         "--stop 4 lies before --start 5"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--fast")}, "unknown option --fast"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--out")}, "--out needs a value"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--out=")}, "--out needs a folder"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(BatchCommand::parse(c.args, &error)) << c.says;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.says << " / " << error.toStdString();
    }
    QString error;
    const auto o = BatchCommand::parse({QStringLiteral("--jobs=3"), QStringLiteral("s.bor"), QStringLiteral("v1.mp4"),
                                        QStringLiteral("--out"), QStringLiteral("o"), QStringLiteral("v2.mp4"),
                                        QStringLiteral("--start"), QStringLiteral("7")},
                                       &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->setup, QStringLiteral("s.bor"));
    EXPECT_EQ(o->videos, (QStringList{QStringLiteral("v1.mp4"), QStringLiteral("v2.mp4")}));
    EXPECT_EQ(o->out, QStringLiteral("o"));
    EXPECT_EQ(o->start, 7);
    EXPECT_EQ(o->stop, 0);
    EXPECT_EQ(o->jobs, 3);
}

TEST(BatchTrackLine, OutputNamesThatWouldMeetAreRefusedByName)
{
    EXPECT_EQ(BatchCommand::outputPath(QStringLiteral("out"), QStringLiteral("/data/day1/rat.3.mp4"), QStringLiteral(".dot")),
              QStringLiteral("out/rat.3.dot"));
    EXPECT_TRUE(BatchCommand::collidingOutputs({QStringLiteral("a/x.mp4"), QStringLiteral("b/y.mp4")}, QStringLiteral(".dot"))
                    .isEmpty());
    const QString clash =
        BatchCommand::collidingOutputs({QStringLiteral("a/x.mp4"), QStringLiteral("b/y.mp4"), QStringLiteral("c/X.avi")},
                                       QStringLiteral(".dot"));
    EXPECT_TRUE(clash.contains(QStringLiteral("a/x.mp4 and c/X.avi"))) << clash.toStdString();

    // A file whose name begins with '-' is still a file after "--".
    QString error;
    const auto o = BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("--"), QStringLiteral("-v.mp4"),
                                        QStringLiteral("-")},
                                       &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->videos, (QStringList{QStringLiteral("-v.mp4"), QStringLiteral("-")}));
}

TEST(BatchTrackLine, HelpPrintsTheUsage)
{
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("track"), QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput())
                    .startsWith(QStringLiteral("usage: tolvane track SETUP VIDEO... [--out DIR] [--start N] [--stop N] [--jobs N]")));
}

} // namespace

namespace {

} // namespace

// Every output is checked before any video is tracked: through links (of the folder and
// of the file), hard links, names taken by a folder or a pipe, a folder that cannot be
// written or made. The set-up is left as it was.
TEST_F(BatchTrack, OutputsAreCheckedBeforeAnyVideoIsTracked)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("guarded"));
    const QByteArray before = fileBytes(setup);
    ASSERT_FALSE(before.isEmpty());
    const QString base = dir->filePath(QStringLiteral("guarded-out"));
    auto folder = [&](const QString& name) {
        const QString path = base + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    };
    // The clip is scene.mp4: its output is scene.dot, the set-up's own name.
    const QString throughLink = base + QStringLiteral("/to-setup");
    QDir().mkpath(base);
    ASSERT_TRUE(QFile::link(QFileInfo(setup).absolutePath(), throughLink));
    const QString linked = folder(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(setup, linked + QStringLiteral("/scene.dot")));
    const QString hard = folder(QStringLiteral("hard"));
    ASSERT_EQ(::link(QFile::encodeName(setup).constData(), QFile::encodeName(hard + QStringLiteral("/scene.dot")).constData()), 0);
    const QString taken = folder(QStringLiteral("taken"));
    QDir().mkpath(taken + QStringLiteral("/scene.dot"));
    const QString piped = folder(QStringLiteral("piped"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + QStringLiteral("/scene.dot")).constData(), 0600), 0);
    const QString summaryTaken = folder(QStringLiteral("summary-taken"));
    QDir().mkpath(summaryTaken + QStringLiteral("/summary.csv"));
    // Permissions do not hold back the superuser; a folder of the kernel's does.
    QString locked = folder(QStringLiteral("locked"));
    if (::geteuid() == 0)
        locked = QStringLiteral("/proc/self");
    else
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));

    const struct {
        QString out;
        const char* says;
    } cases[] = {
        {throughLink, "would replace the input"},
        {linked, "is a link to"},
        {hard, "would replace the input"},
        {taken, "it is a folder"},
        {piped, "it is a named pipe"},
        {summaryTaken, "summary.csv\" cannot be written: it is a folder"},
        {locked, "nothing can be written in"},
        {setup + QStringLiteral("/results"), "is not a folder"},
    };
    for (const auto& c : cases) {
        QElapsedTimer took;
        took.start();
        const Outcome r = track(trackArgs(setup, {clip}, c.out));
        EXPECT_EQ(r.exitCode, 2) << c.out.toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.says << "\n" << r.err.toStdString();
        // Refused before the video was opened: no line of a job.
        EXPECT_FALSE(r.err.contains(QStringLiteral("done  "))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("error "))) << r.err.toStdString();
        EXPECT_EQ(fileBytes(setup), before) << c.out.toStdString();
    }
    QFile::setPermissions(dir->filePath(QStringLiteral("guarded-out/locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A folder that does not exist yet is made, as the README's first example expects.
    const QString fresh = base + QStringLiteral("/new/results");
    const Outcome r = track(trackArgs(setup, {clip}, fresh));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fromColumnTitles(fileLines(fresh + QStringLiteral("/scene.dot"))), fromColumnTitles(fileLines(setup)));
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/summary.csv")).isFile());
}

// The summary names each video's outcome; --fail-on-damage fails a video that went over
// missing frames, and --skip-existing leaves what a first batch finished.
TEST_F(BatchTrack, TheSummaryTellsEveryVideoAndDamageCanFail)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("summary"));
    const QString absent = dir->filePath(QStringLiteral("absent.mp4"));
    const QString out = dir->filePath(QStringLiteral("summary-out"));

    Outcome r = track(trackArgs(setup, {clip, dropped, absent}, out, {QStringLiteral("--fail-on-damage")}));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][QStringLiteral("video")], clip);
    EXPECT_EQ(rows[0][QStringLiteral("setup")], setup);
    EXPECT_EQ(rows[0][QStringLiteral("status")], QStringLiteral("ok"));
    EXPECT_EQ(rows[0][QStringLiteral("frames")], QString::number(kFrames));
    EXPECT_EQ(rows[0][QStringLiteral("missing_frames")], QString());
    EXPECT_EQ(rows[0][QStringLiteral("outputs")], QStringLiteral("scene.dot"));
    EXPECT_FALSE(rows[0][QStringLiteral("frames_per_s")].isEmpty());
    EXPECT_EQ(rows[1][QStringLiteral("status")], QStringLiteral("failed"));
    EXPECT_EQ(rows[1][QStringLiteral("missing_frames")], QStringLiteral("21-23"));
    EXPECT_EQ(rows[1][QStringLiteral("damaged_frames")], QString());
    EXPECT_EQ(rows[1][QStringLiteral("lost_items")], QStringLiteral("0"));
    EXPECT_TRUE(rows[1][QStringLiteral("message")].contains(QStringLiteral("--fail-on-damage")));
    // The output of a video with damage is written all the same.
    EXPECT_EQ(rows[1][QStringLiteral("outputs")], QStringLiteral("dropped.dot"));
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/dropped.dot")).isFile());
    EXPECT_EQ(rows[2][QStringLiteral("status")], QStringLiteral("failed"));
    EXPECT_EQ(rows[2][QStringLiteral("message")], QStringLiteral("no such file"));

    // Without the option the video with holes counts as tracked, and says so.
    const QString out2 = dir->filePath(QStringLiteral("summary-out2"));
    r = track(trackArgs(setup, {clip, dropped}, out2));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    rows = summaryRows(out2 + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][QStringLiteral("status")], QStringLiteral("damaged"));

    // Again with --skip-existing: nothing is tracked again, nothing is rewritten.
    const QDateTime written = QFileInfo(out2 + QStringLiteral("/scene.dot")).lastModified();
    QThread::msleep(20);
    r = track(trackArgs(setup, {clip, dropped}, out2, {QStringLiteral("--skip-existing")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("skip  %1: its outputs exist").arg(clip))) << r.err.toStdString();
    EXPECT_EQ(QFileInfo(out2 + QStringLiteral("/scene.dot")).lastModified(), written);
    rows = summaryRows(out2 + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][QStringLiteral("status")], QStringLiteral("skipped"));
    EXPECT_EQ(rows[1][QStringLiteral("status")], QStringLiteral("skipped"));
}

// A clip damaged as a disk or a transfer damages one: two frames' chunks lost from a Motion
// JPEG AVI, and one frame's Huffman table hit. The summary names those frames.
TEST_F(BatchTrack, TheSummaryNamesTheFramesOfADamagedClip)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("damaged"));
    const QString avi = dir->filePath(QStringLiteral("damaged.avi"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(avi, MovieCodec::MotionJpeg, 25.0, kFrames,
                                    [](int i) { return SampleScene::frame(layout(), i); }, &error))
        << error.toStdString();
    QByteArray data = fileBytes(avi);
    const qsizetype movi = data.indexOf("movi");
    std::vector<qsizetype> chunks, jpegs;
    for (qsizetype i = data.indexOf("00dc", movi); i >= 0 && i < data.indexOf("idx1", movi); i = data.indexOf("00dc", i + 1))
        chunks.push_back(i);
    for (qsizetype i = data.indexOf(QByteArray("\xFF\xD8\xFF", 3), movi); i >= 0; i = data.indexOf(QByteArray("\xFF\xD8\xFF", 3), i + 1))
        jpegs.push_back(i);
    ASSERT_EQ(chunks.size(), size_t(kFrames));
    ASSERT_EQ(jpegs.size(), size_t(kFrames));
    const qsizetype dht = data.indexOf(QByteArray("\xFF\xC4", 2), jpegs[30]);
    data[dht + 8] = char(data[dht + 8] ^ 0x01);  // picture index 30: frame 31
    for (int k : {20, 21})                         // frames 21 and 22
        for (qsizetype i = chunks[size_t(k)]; i < chunks[size_t(k)] + 48; ++i)
            data[i] = 0;
    {
        QFile f(avi);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    const QString out = dir->filePath(QStringLiteral("damaged-out"));
    const Outcome r = track(trackArgs(setup, {avi}, out, {QStringLiteral("--fail-on-damage")}));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 1u);
    const QString missing = rows[0].at(QStringLiteral("missing_frames")), damaged = rows[0].at(QStringLiteral("damaged_frames"));
    // Frame 31 decodes with damage or not at all, as the decoder finds it.
    EXPECT_TRUE((missing == QStringLiteral("21-22") && damaged == QStringLiteral("31"))
                || (missing == QStringLiteral("21-22 31") && damaged.isEmpty()))
        << "missing " << missing.toStdString() << ", damaged " << damaged.toStdString();
    EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/damaged.dot")).isFile());
}

namespace {

// A set-up file of the scene as a user places it at zoom 1: the dots clicked at their
// centres, the marker boxed with a margin, the band's upper edge selected.
SetupFile::Setup sceneSetup(bool dots, bool border, bool marker)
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

qint64 packetsDecoded(const QString& err)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("count .*: (\\d+) packets decoded")).match(err);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

// A set-up file with dots, a border and the marker tracks all three from one decoding of
// each frame, and writes the three files that three runs of one kind each (with the marker,
// as a user counts it first) write.
TEST_F(BatchTrack, ASetupFileTracksEveryKindInOnePass)
{
    const QString folder = dir->filePath(QStringLiteral("setups"));
    QDir().mkpath(folder);
    auto setupFile = [&](const QString& name, const SetupFile::Setup& s) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".setup.json");
        QString message;
        EXPECT_TRUE(SetupFile::save(path, s, &message)) << message.toStdString();
        return path;
    };
    const QStringList counts{QStringLiteral("TOLVANE_TRACK_COUNTS=1")};
    const QString all = dir->filePath(QStringLiteral("kinds-all"));
    const Outcome r = track(trackArgs(setupFile(QStringLiteral("all"), sceneSetup(true, true, true)), {clip}, all), counts);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("scene.dot, ") + QDir::toNativeSeparators(all + QStringLiteral("/scene.bor"))))
        << r.err.toStdString();
    // Each frame decoded once (the reader decodes a few frames more around the start).
    const qint64 once = packetsDecoded(r.err);
    EXPECT_GE(once, kFrames) << r.err.toStdString();
    EXPECT_LT(once, kFrames + 8) << r.err.toStdString();

    const struct {
        const char* name;
        SetupFile::Setup setup;
        const char* output;
    } singles[] = {
        {"dots", sceneSetup(true, false, true), "scene.dot"},
        {"border", sceneSetup(false, true, true), "scene.bor"},
        {"marker", sceneSetup(false, false, true), "scene.led"},
    };
    for (const auto& single : singles) {
        const QString out = dir->filePath(QStringLiteral("kinds-") + QLatin1String(single.name));
        const Outcome one = track(trackArgs(setupFile(QLatin1String(single.name), single.setup), {clip}, out));
        ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
        const QByteArray expected = fileBytes(out + QLatin1Char('/') + QLatin1String(single.output));
        EXPECT_FALSE(expected.isEmpty()) << single.name;
        EXPECT_EQ(fileBytes(all + QLatin1Char('/') + QLatin1String(single.output)), expected) << single.name;
    }
    // The rows are the scene's: the dots where they are drawn, the band's edge, the marker.
    const auto dots = rows(fromColumnTitles(fileLines(all + QStringLiteral("/scene.dot"))), kFrames);
    const auto band = rows(fromColumnTitles(fileLines(all + QStringLiteral("/scene.bor"))), kFrames);
    const auto led = rows(fromColumnTitles(fileLines(all + QStringLiteral("/scene.led"))), kFrames);
    ASSERT_EQ(dots.size(), size_t(kFrames));
    ASSERT_EQ(band.size(), size_t(kFrames));
    ASSERT_EQ(led.size(), size_t(kFrames));
    const QRect m = SampleScene::markerRect(layout());
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_NEAR(dots[f][2], SampleScene::dotCentre(layout(), 0, f).x(), 1) << "frame " << f + 1;
        EXPECT_NEAR(band[f][3], SampleScene::bandTop(layout(), f), 1) << "frame " << f + 1;
        EXPECT_EQ(led[f][1] > m.width() * m.height() / 2, SampleScene::markerLit(f)) << "frame " << f + 1;
        EXPECT_EQ(dots[f][1], led[f][1]) << "the dot file carries the marker's counts, frame " << f + 1;
    }

    // A set-up made on frames of another size is refused, naming both.
    SetupFile::Setup wide = sceneSetup(true, false, false);
    wide.frameWidth = 640;
    const Outcome refused = track(trackArgs(setupFile(QStringLiteral("wide"), wide), {clip}, dir->filePath(QStringLiteral("kinds-wide"))));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("its frames are 320 x 240 pixels, the set-up's 640 x 240"))) << refused.err.toStdString();
}

// With --table, a set-up of several kinds gets a table of each kind, named by its data
// file (two tables named scene.csv would meet); a set-up of one kind keeps scene.csv.
TEST_F(BatchTrack, EachKindOfASetupGetsATableOfItsOwn)
{
    const QString folder = dir->filePath(QStringLiteral("table-setups"));
    QDir().mkpath(folder);
    const QString setup = folder + QStringLiteral("/all.setup.json");
    QString message;
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, true, true), &message)) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("tables-all"));
    const Outcome r = track(trackArgs(setup, {clip}, out, {QStringLiteral("--table")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* ext : {"dot", "bor", "led"}) {
        const QString base = out + QStringLiteral("/scene.") + QLatin1String(ext);
        EXPECT_TRUE(QFileInfo::exists(base)) << ext;
        EXPECT_TRUE(fileBytes(base + QStringLiteral(".csv")).startsWith("frame,time_s,status,")) << ext;
        EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral(".json"))) << ext;
    }
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/scene.csv")));

    const QString one = folder + QStringLiteral("/dots.setup.json");
    ASSERT_TRUE(SetupFile::save(one, sceneSetup(true, false, false), &message)) << message.toStdString();
    const QString single = dir->filePath(QStringLiteral("tables-dots"));
    const Outcome d = track(trackArgs(one, {clip}, single, {QStringLiteral("--table")}));
    ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
    EXPECT_TRUE(fileBytes(single + QStringLiteral("/scene.csv")).startsWith("frame,time_s,status,dot,"));
    EXPECT_TRUE(QFileInfo::exists(single + QStringLiteral("/scene.json")));
}

// The window's set-up (File > Save Set-up...) of areas whose reference pictures come from
// frame 20, a curved border and the marker, at zoom 200 % with the marker's threshold 120,
// gives, through the command,
// the files the window saved; File > Open Set-up... re-creates it in the window.
TEST_F(BatchTrack, AWindowsSetUpGivesTheWindowsFiles)
{
    // What this test changes of the window is put back for the others, however it ends.
    struct Restore {
        ~Restore()
        {
            Init::LedThreshold = 90;
            Init::Zoom = 1;
            TrackingWindow::instance().ZoomTrackingWindow();
            Init::TotalNrCorrAreas = 0;
            TrackingWindow::instance().state().CurrArea = 0;
        }
    } restore;
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    // Nothing of the other tests' items: no areas, no dots, no border.
    Init::TotalNrCorrAreas = 0;
    w().state().CurrArea = 0;
    Init::NumberOfDots = 0;
    Init::SelLeftX = Init::SelRightX = Init::SelTopY = Init::SelBotY = 0;
    w().state().NrCoord = 0;
    constexpr int kZoom = 2;
    Init::Zoom = kZoom;
    w().ZoomTrackingWindow();
    w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
    ASSERT_EQ(Init::TrackMode, 3);
    Init::LedThreshold = 120;
    const QRect m = SampleScene::markerRect(layout());
    CanvasMouse::drag(w().trackingCanvas(), kZoom * m.left() - 6, kZoom * m.top() - 5, kZoom * m.right() + 8,
                      kZoom * m.bottom() + 8);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString led = saveFromWindow(QStringLiteral("window-marker"));

    ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(2));
    w().state().CurrFrameNr = 20;
    w().UpdateAndRefreshFrame();
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, 19) * kZoom;
        CanvasMouse::drag(w().trackingCanvas(), c.x() - 18, c.y() - 18, c.x() + 18, c.y() + 18);
    }
    ASSERT_EQ(Init::TotalNrCorrAreas, layout().dots);
    w().PushButton8_Action();  // "first"
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString areas = saveFromWindow(QStringLiteral("window-areas"));

    // A curved border along the band's upper edge, on the zoomed canvas.
    ASSERT_NO_FATAL_FAILURE(TrackedClip::borderMode(3));
    const int top = SampleScene::bandTop(layout(), 0);
    BorderShapes::StraightChain(w().state(), {QPoint(20, top) * kZoom, QPoint(120, top + 3) * kZoom,
                                              QPoint(220, top - 2) * kZoom, QPoint(300, top) * kZoom});
    w().state().ThresholdScan = 50;
    Init::NrBorderSteps = 30;
    w().UpdateGoButton();
    ASSERT_TRUE(w().state().ReadyGo);
    w().PushButton8_Action();  // "first"
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString border = saveFromWindow(QStringLiteral("window-border"));

    const QString setupPath = dir->filePath(QStringLiteral("window-areas/scene.setup.json"));
    scripted().saveFiles.push_back(setupPath);
    w().SaveSetup();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    QString message;
    const std::optional<SetupFile::Setup> saved = SetupFile::read(setupPath, &message);
    ASSERT_TRUE(saved) << message.toStdString();
    EXPECT_EQ(saved->zoom, kZoom);
    ASSERT_TRUE(saved->marker);
    EXPECT_EQ(saved->marker->threshold, 120);
    ASSERT_EQ(saved->areas.size(), size_t(layout().dots));
    for (const SetupFile::Area& a : saved->areas)
        EXPECT_EQ(a.referenceFrame, 20);
    EXPECT_TRUE(saved->dots.empty());

    const QString out = dir->filePath(QStringLiteral("window-setup-out"));
    const Outcome r = track(trackArgs(setupPath, {clip}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fromColumnTitles(fileLines(out + QStringLiteral("/scene.are"))), fromColumnTitles(fileLines(areas)));
    EXPECT_EQ(fromColumnTitles(fileLines(out + QStringLiteral("/scene.led"))), fromColumnTitles(fileLines(led)));
    EXPECT_EQ(fromColumnTitles(fileLines(out + QStringLiteral("/scene.bor"))), fromColumnTitles(fileLines(border)));
    EXPECT_FALSE(fromColumnTitles(fileLines(border)).isEmpty());
    // The curve was scanned: on frame 1 its lines find the band's edge.
    const auto curveRows = rows(fromColumnTitles(fileLines(border)), 1);
    ASSERT_EQ(curveRows.size(), 1u);
    EXPECT_GE(std::count_if(curveRows[0].begin() + 2, curveRows[0].end(),
                            [&](int v) { return std::abs(v - kZoom * SampleScene::bandTop(layout(), 0)) <= 2; }),
              3);
    ASSERT_TRUE(saved->border);
    EXPECT_EQ(saved->border->scanType, 3);
    EXPECT_EQ(saved->border->nodes.size(), 4u);
    EXPECT_FALSE(fromColumnTitles(fileLines(areas)).isEmpty());

    // Opened again in a window that was set up anew, it is the same set-up.
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    scripted().openFiles.push_back(setupPath);
    w().OpenSetup();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(SetupFile::toJson(w().CurrentSetup()).toStdString(), SetupFile::toJson(*saved).toStdString());

    // On a video of another size it is refused, naming both sizes, and nothing changes.
    SetupFile::Setup wide = *saved;
    wide.frameWidth = 640;
    wide.frameHeight = 480;
    const QString widePath = dir->filePath(QStringLiteral("window-areas/wide.setup.json"));
    ASSERT_TRUE(SetupFile::save(widePath, wide, &message)) << message.toStdString();
    scripted().openFiles.push_back(widePath);
    w().OpenSetup();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral("640 x 480")) && scripted().messages[0].contains(QStringLiteral("320 x 240")))
        << scripted().messages[0].toStdString();
    EXPECT_EQ(SetupFile::toJson(w().CurrentSetup()).toStdString(), SetupFile::toJson(*saved).toStdString());
}

// A list gives each video its own set-up and range; its rows are those of plain runs.
TEST_F(BatchTrack, AListGivesEachVideoItsSetupAndRange)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString dots = saveFromWindow(QStringLiteral("list-dots"));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
    CanvasMouse::drag(w().trackingCanvas(), 60, 160, 260, 236);
    w().PushGo_Action();
    const QString border = saveFromWindow(QStringLiteral("list-border"));

    // Paths in the list are taken from its folder.
    const QString listFolder = dir->filePath(QStringLiteral("list-dir"));
    QDir().mkpath(listFolder);
    QFile::copy(moved, listFolder + QStringLiteral("/moved.mp4"));
    const QString list = listFolder + QStringLiteral("/jobs.csv");
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("video,setup,start,stop\r\n\"%1\",%2,,\nmoved.mp4,%3,5,30\n").arg(clip, dots, border).toUtf8());
    }
    const QString out = dir->filePath(QStringLiteral("list-out"));
    Outcome r = track({QStringLiteral("track"), QStringLiteral("--list"), list, QStringLiteral("--out"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QString plain = dir->filePath(QStringLiteral("list-plain"));
    r = track(trackArgs(dots, {clip}, plain));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = track(trackArgs(border, {moved}, plain, {QStringLiteral("--start=5"), QStringLiteral("--stop=30")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* name : {"scene.dot", "moved.bor"}) {
        const QByteArray a = fileBytes(out + QLatin1Char('/') + QLatin1String(name));
        EXPECT_FALSE(a.isEmpty()) << name;
        EXPECT_EQ(a, fileBytes(plain + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    EXPECT_EQ(summaryRows(out + QStringLiteral("/summary.csv")).at(1).at(QStringLiteral("frames")), QStringLiteral("26"));
}

TEST(BatchTrackLine, ProgramsAnswerHelpAndRefuseOptionsAsNames)
{
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(QStringLiteral("usage: tolvane")));

    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("track"), QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString usage = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (const char* status : {"  0 ", "  1 ", "  2 ", "  130 ", "  143 "})
        EXPECT_TRUE(usage.contains(QLatin1String(status))) << status;

    QTemporaryDir here;
    for (const char* arg : {"--help", "-h"}) {
        p.setWorkingDirectory(here.path());
        p.start(QStringLiteral(MAKESAMPLE_EXE), {QLatin1String(arg)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << arg;
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(QStringLiteral("usage: makesample")));
    }
    p.start(QStringLiteral(MAKESAMPLE_EXE), {QStringLiteral("--out")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(BatchTrackLine, OptionsAndListsAreReadAsMeant)
{
    QString error;
    // "--out DIR" after "--" is refused, not tracked as a video named "--out".
    EXPECT_FALSE(BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("--"), QStringLiteral("v.mp4"),
                                      QStringLiteral("--out"), QStringLiteral("results")},
                                     &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"--out\" comes after \"--\""))) << error.toStdString();
    EXPECT_FALSE(BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("--"), QStringLiteral("--jobs=2")}, &error));
    EXPECT_FALSE(BatchCommand::parse({QStringLiteral("--list"), QStringLiteral("j.csv"), QStringLiteral("v.mp4")}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("with --list"))) << error.toStdString();

    auto o = BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("v.mp4"), QStringLiteral("--skip-existing"),
                                  QStringLiteral("--fail-on-damage"), QStringLiteral("--threads"), QStringLiteral("2")},
                                 &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_TRUE(o->skipExisting);
    EXPECT_TRUE(o->failOnDamage);
    EXPECT_EQ(o->threads, 2);
    o = BatchCommand::parse({QStringLiteral("--list=j.csv"), QStringLiteral("--stop"), QStringLiteral("9")}, &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->list, QStringLiteral("j.csv"));

    const auto list = BatchCommand::parseList(
        "\xEF\xBB\xBFvideo,setup,start,stop\r\na.mp4,s.dot,,\r\n\r\n\"/v/b,1.mp4\",\"/s/x \"\"y\"\".are\",3,9\r\n",
        QStringLiteral("/lists"), 2, 0, &error);
    ASSERT_TRUE(list) << error.toStdString();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].video, QStringLiteral("/lists/a.mp4"));
    EXPECT_EQ((*list)[0].setup, QStringLiteral("/lists/s.dot"));
    EXPECT_EQ((*list)[0].start, 2);
    EXPECT_EQ((*list)[0].stop, 0);
    EXPECT_EQ((*list)[1].video, QStringLiteral("/v/b,1.mp4"));
    EXPECT_EQ((*list)[1].setup, QStringLiteral("/s/x \"y\".are"));
    EXPECT_EQ((*list)[1].start, 3);
    EXPECT_EQ((*list)[1].stop, 9);

    const struct {
        const char* csv;
        const char* says;
    } bad[] = {
        {"", "the list is empty"},
        {"video,setup\n", "names no video"},
        {"file,setup\na,b\n", "line 1: the first row must name the columns"},
        {"video,setup\na.mp4\n", "line 2: 1 fields where the header names 2"},
        {"video,setup,start,stop\na,b,0,\n", "line 2: the start needs a whole number"},
        {"video,setup,start,stop\na,b,9,3\n", "line 2: the stop 3 lies before the start 9"},
        {"video,setup\n\"a,b\n", "line 2: a quote is not closed"},
        {"video,setup\n,b\n", "line 2: a video and a set-up are needed"},
    };
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(BatchCommand::parseList(c.csv, QString(), 1, 0, &error)) << c.csv;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.says << " / " << error.toStdString();
    }
}

TEST(BatchTrackLine, NoJobTakesMoreThreadsThanItsShare)
{
    // As on a whole machine of eight cores, and never more than the share.
    EXPECT_EQ(BatchCommand::splitThreads(8).decoder, 6);
    EXPECT_EQ(BatchCommand::splitThreads(8).conversion, 2);
    for (int share = 1; share <= 64; ++share) {
        const BatchCommand::ThreadSplit s = BatchCommand::splitThreads(share);
        EXPECT_GE(s.decoder, 1);
        EXPECT_GE(s.conversion, 1);
        EXPECT_LE(s.decoder + s.conversion, std::max(2, share)) << share;
        if (share > 1) {
            EXPECT_LE(s.decoder + s.conversion, share) << share;
        }
    }
    BatchCommand::Options o;
    // One process per video, as GNU parallel starts them: one thread each with --threads 1.
    o.jobs = 1;
    o.threads = 1;
    EXPECT_EQ(BatchCommand::jobThreads(o, 8, 1), 1);
    // The defaults: as many jobs as cores, the cores shared between them.
    o = BatchCommand::Options();
    EXPECT_EQ(BatchCommand::jobsAtOnce(o, 8), 8);
    EXPECT_EQ(BatchCommand::jobThreads(o, 8, 100), 1);
    EXPECT_EQ(BatchCommand::jobThreads(o, 8, 2), 4);
    o.jobs = 2;
    EXPECT_EQ(BatchCommand::jobThreads(o, 8, 100), 4);
    o = BatchCommand::Options();
    o.threads = 4;
    EXPECT_EQ(BatchCommand::jobsAtOnce(o, 8), 2);

    // Slurm's allocation holds where the mask is whole.
    const int cores = BatchCommand::coresAvailable();
    qputenv("SLURM_CPUS_PER_TASK", "1");
    EXPECT_EQ(BatchCommand::coresAvailable(), 1);
    qputenv("SLURM_CPUS_PER_TASK", "4096");
    EXPECT_EQ(BatchCommand::coresAvailable(), cores);
    qunsetenv("SLURM_CPUS_PER_TASK");
}

TEST(BatchTrackLine, TheSummaryIsPlainCsv)
{
    EXPECT_EQ(BatchCommand::frameRanges({}), QString());
    EXPECT_EQ(BatchCommand::frameRanges({6}), QStringLiteral("7"));
    EXPECT_EQ(BatchCommand::frameRanges({20, 21, 22, 30, 32, 33}), QStringLiteral("21-23 31 33-34"));

    BatchCommand::SummaryRow a;
    a.video = QStringLiteral("day 1/rat,1.mp4");
    a.setup = QStringLiteral("s.dot");
    a.status = QStringLiteral("ok");
    a.frames = 250;
    a.seconds = 2.0;
    a.missing = QStringLiteral("31-38 40");
    a.lostItems = 1;
    a.outputs = {QStringLiteral("/out/rat,1.dot")};
    BatchCommand::SummaryRow b;
    b.video = QStringLiteral("x.mp4");
    b.setup = QStringLiteral("s.dot");
    b.status = QStringLiteral("failed");
    b.message = QStringLiteral("The video \"x.mp4\" could not be opened.");
    EXPECT_EQ(BatchCommand::summaryCsv({a, b}),
              QByteArray("video,setup,status,frames,frames_per_s,missing_frames,damaged_frames,lost_items,outputs,seconds,"
                         "message\r\n"
                         "\"day 1/rat,1.mp4\",s.dot,ok,250,125.00,31-38 40,,1,\"rat,1.dot\",2.000,\r\n"
                         "x.mp4,s.dot,failed,,,,,,,,\"The video \"\"x.mp4\"\" could not be opened.\"\r\n"));
}
