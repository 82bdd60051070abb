// `tolvane track` with a set-up file (NAME.setup.json): every kind it holds tracked in one
// pass, and a set-up the window saved giving the window's files.
#include "batch_track_fixture.h"
#include "support/control_text.h"

#include <QLineEdit>

// A set-up file with dots, a border and the marker tracks all three in one pass, and writes
// the three files that three runs of one kind each (with the marker, as a user counts it
// first) write.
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
    const QString all = dir->filePath(QStringLiteral("kinds-all"));
    const Outcome r = track(trackArgs(setupFile(QStringLiteral("all"), sceneSetup(true, true, true)), {clip}, all));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("scene.dot, ") + QDir::toNativeSeparators(all + QStringLiteral("/scene.bor"))))
        << r.err.toStdString();
    // That each frame is decoded once for all kinds, the run session's test counts.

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

// The window's set-up (File > Save Set-up...) of areas whose reference pictures come from
// frame 20, a curved border and the marker, at zoom 200 % with the marker's threshold 60,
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
            TrackingWindow::instance().state().LengthHandleCurvedBorder = 50;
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
    Init::LedThreshold = 60;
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
    // Scan lines shorter than a fresh window's, as typed: the set-up keeps them.
    w().get<QLineEdit>(QStringLiteral("EditHandleLength"))->setText(QStringLiteral("35"));
    ASSERT_EQ(w().state().LengthHandleCurvedBorder, 35);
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
    EXPECT_EQ(saved->marker->threshold, 60);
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
    EXPECT_EQ(saved->border->handleLength, 35);
    EXPECT_FALSE(fromColumnTitles(fileLines(areas)).isEmpty());

    // Opened again in a window that was set up anew, it is the same set-up.
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    scripted().openFiles.push_back(setupPath);
    w().OpenSetup();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(SetupFile::toJson(w().CurrentSetup()).toStdString(), SetupFile::toJson(*saved).toStdString());
    EXPECT_EQ(controlText(w(), "EditHandleLength"), QStringLiteral("35"));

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
