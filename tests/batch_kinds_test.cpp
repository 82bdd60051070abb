// `tolvane track` against the tracking window, one kind of item at a time: a clip tracked in
// the window and saved, then tracked by the command from that saved file, for dots, areas, a
// straight border and the light marker; the rows must be the window's. The same set-up on a
// clip whose scene lies a few pixels off must find the items there.
#include "batch_track_fixture.h"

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

// A dot file keeps the marker threshold it was counted with: the command counts with it,
// not with a new window's, so a threshold of the user's own gives the window's rows too
// (at 30 the dark marker and the texture around it count, where the default counts none).
TEST_F(BatchTrack, ADataFilesMarkerThresholdIsTheWindows)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    const int32_t before = Init::LedThreshold;
    Init::LedThreshold = 30;
    w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
    const QRect m = SampleScene::markerRect(layout());
    CanvasMouse::drag(w().trackingCanvas(), m.left() - 6, m.top() - 5, m.right() + 8, m.bottom() + 8);
    w().PushGo_Action();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(1));
    w().PushButton8_Action();  // "first"
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(-1, 1)));
    const QString setup = saveFromWindow(QStringLiteral("dots-threshold"));
    Init::LedThreshold = before;
    ASSERT_TRUE(fileLines(setup).contains(QStringLiteral("LedThreshold\t30")));

    const QString out = dir->filePath(QStringLiteral("dots-threshold-out"));
    const Outcome r = track(trackArgs(setup, {clip}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("marker threshold"))) << r.err.toStdString();
    const QStringList window = fromColumnTitles(fileLines(setup));
    EXPECT_EQ(fromColumnTitles(fileLines(out + QStringLiteral("/scene.dot"))), window);
    const auto counts = rows(window, kFrames);
    int darkCounted = 0;
    for (int f = 0; f < kFrames; ++f)
        darkCounted += !SampleScene::markerLit(f) && counts[size_t(f)][1] > 0 ? 1 : 0;
    EXPECT_GT(darkCounted, 0);

    // A file of an earlier version keeps no threshold: a new window's is taken, and told;
    // one outside the grey scale is refused before anything is tracked.
    const QByteArray bytes = fileBytes(setup);
    ASSERT_TRUE(bytes.contains("LedThreshold\t30\n"));
    const struct {
        QByteArray line;
        int status;
        const char* says;
    } cases[] = {
        {"empty\n", 0, "note  the data file keeps no marker threshold (it was saved by an earlier version)"},
        {"LedThreshold\t200\n", 2, "200 is outside it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const QString edited = dir->filePath(QStringLiteral("dots-threshold-edited/scene.dot"));
        QDir().mkpath(QFileInfo(edited).path());
        QFile f(edited);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(bytes).replace("LedThreshold\t30\n", c.line));
        f.close();
        const QString editedOut = dir->filePath(QStringLiteral("dots-threshold-edited-out"));
        const Outcome e = track(trackArgs(edited, {clip}, editedOut));
        EXPECT_EQ(e.exitCode, c.status) << e.err.toStdString();
        EXPECT_TRUE(e.err.contains(QLatin1String(c.says))) << e.err.toStdString();
        if (c.status == 0) {
            const auto taken = rows(fromColumnTitles(fileLines(editedOut + QStringLiteral("/scene.dot"))), kFrames);
            ASSERT_EQ(taken.size(), size_t(kFrames));
            for (int f = 0; f < kFrames; ++f)
                EXPECT_EQ(taken[size_t(f)][1] > 0, SampleScene::markerLit(f)) << "frame " << f + 1;
        }
    }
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
              QStringLiteral("*** Finished Tracking ***  (lost on frame 11: dot 3)  (30 of 120 points were not found)"));
    const QString setup = saveFromWindow(QStringLiteral("vanish"));

    const QString out = dir->filePath(QStringLiteral("vanish-out"));
    QDir().mkpath(out);
    const Outcome r = track(trackArgs(setup, {vanish}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("note  %1: lost on frame 11: dot 3").arg(vanish))) << r.err.toStdString();
    EXPECT_EQ(fromColumnTitles(fileLines(out + QStringLiteral("/vanish.dot"))), fromColumnTitles(fileLines(setup)));
}

// A border placed where there is no edge (as one left off its edge by a zoom would be)
// finds nothing: its file holds the not-found code on every point, which reads as rows.
// The window says so at once, and the command neither calls the run ok nor exits 0; the
// table's cells are empty and its JSON counts them, as the summary does.
TEST_F(BatchTrack, ABorderThatFindsNothingIsToldAndNotOk)
{
    const QString blank = dir->filePath(QStringLiteral("blank.mp4"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(
        blank, TestClips::cameraCodec(), 25.0, kFrames, [](int) { return TestClips::solid(320, 240, qRgb(200, 200, 200)); },
        &error))
        << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(blank, 1));
    CanvasMouse::drag(w().trackingCanvas(), 60, 100, 260, 180);
    const int32_t lines = Init::NrBorderSteps;
    ASSERT_GT(lines, 0);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString points = QString::number(int64_t(lines) * kFrames);
    const QString told = QStringLiteral("no point was found in any of the %1 frames (%2 points)").arg(kFrames).arg(points);
    EXPECT_TRUE(w().get<QLabel>(QStringLiteral("MessageText"))->text().contains(told))
        << w().get<QLabel>(QStringLiteral("MessageText"))->text().toStdString();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral("found nothing in any frame")))
        << scripted().messages[0].toStdString();
    scripted().messages.clear();
    const QString setup = saveFromWindow(QStringLiteral("blank"));

    const QString out = dir->filePath(QStringLiteral("blank-out"));
    QDir().mkpath(out);
    const Outcome r = track(trackArgs(setup, {blank}, out, {QStringLiteral("--table")}));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(told)) << r.err.toStdString();
    const auto summary = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].at(QStringLiteral("status")), QStringLiteral("nothing found"));
    EXPECT_EQ(summary[0].at(QStringLiteral("not_found_points")), points);
    // The file keeps its format: the code five pixels above the selection, and in the start
    // frame no point at all.
    const auto data = rows(fromColumnTitles(fileLines(out + QStringLiteral("/blank.bor"))), kFrames);
    ASSERT_EQ(int(data.size()), kFrames);
    EXPECT_EQ(data[1][3], Init::SelTopY - 5);
    const QStringList table = QString::fromUtf8(fileBytes(out + QStringLiteral("/blank.csv"))).split(QStringLiteral("\r\n"));
    ASSERT_GT(table.size(), lines * kFrames);
    for (int i = 1; i <= lines * kFrames; ++i)
        EXPECT_TRUE(table[i].endsWith(QStringLiteral(",,,,"))) << table[i].toStdString();
    const QByteArray json = fileBytes(out + QStringLiteral("/blank.json"));
    EXPECT_TRUE(json.contains(QStringLiteral("\"points\": %1").arg(points).toUtf8())) << json.toStdString();
}
