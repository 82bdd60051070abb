// `tolvane track` against the tracking window: a clip tracked in the window and saved,
// then tracked by the command from that saved file, for dots, areas, a straight border
// and the light marker; the rows must be the window's. The same set-up on a clip whose
// scene lies a few pixels off must find the items there. Then the command as a batch
// scheduler runs it: two at once into different folders, bad videos among good ones, a
// stop by signal; and the set-ups and command lines it refuses.
#include "app/batch_command.h"
#include "app/batch_setup.h"
#include "datafiles/trackedfile.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "state/init.h"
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
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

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

Outcome track(const QStringList& args)
{
    QProcess p;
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
    static inline QString clip, moved;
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

    const QString dropped = dir->filePath(QStringLiteral("dropped.mp4"));
    MovieWriter::Options options;
    options.frameTime = [](int i) { return (i < 20 ? i : i + 3) / 25.0; };
    QString error;
    ASSERT_TRUE(TestClips::makeClip(
        dropped, TestClips::cameraCodec(), 25.0, kFrames - 3,
        [](int i) { return SampleScene::frame(layout(), i < 20 ? i : i + 3); }, &error, options))
        << error.toStdString();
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
    EXPECT_EQ(QDir(out2).entryList(QDir::Files), (QStringList{QStringLiteral("moved.dot"), QStringLiteral("scene.dot")}));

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

    const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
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
        {trackArgs(dir->filePath(QStringLiteral("lost.dot")), {clip}, dir->filePath(QStringLiteral("nowhere"))),
         "no such folder"},
        {trackArgs(dir->filePath(QStringLiteral("lost.dot")), {clip}, out), "dot 2 has no position"},
        {trackArgs(dir->filePath(QStringLiteral("none.txt")), {clip}, out), "a set-up is a .dot, .are, .bor or .led file"},
        {trackArgs(uncounted, {clip}, out), "it holds no marker rectangle"},
        {trackArgs(keep, {clip, dir->filePath(QStringLiteral("sub/SCENE.avi"))}, out),
         "sub/SCENE.avi would both be written as SCENE.dot"},
        {trackArgs(keep, {dir->filePath(QStringLiteral("keep.mp4"))}, dir->path()), "would replace"},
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

    // A file whose name looks like an option is still a file after "--".
    QString error;
    const auto o = BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("--"), QStringLiteral("--jobs"),
                                        QStringLiteral("-v.mp4")},
                                       &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->videos, (QStringList{QStringLiteral("--jobs"), QStringLiteral("-v.mp4")}));
    EXPECT_EQ(o->jobs, 0);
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
