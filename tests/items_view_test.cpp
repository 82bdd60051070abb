// Items placed on the canvas stay on the frame pixels they were placed on whatever the view
// does after: a border selected at zoom 1 and then zoomed in and out tracks the same edge,
// to the byte, as the run never zoomed; zoomed and run there, `tolvane track` on the set-up
// saved then gives the window's file; the set-up keeps the frame coordinates placed; a
// marker box follows a flip of the frame, a selection a shift of it.
#include "app/app.h"
#include "batch_track_fixture.h"

#include <QCheckBox>

#include <functional>

using namespace BatchTrackFixture;

namespace {

// The band's upper edge, as a user drags over it at zoom 1.
constexpr int kLeft = 60, kTop = 160, kRight = 260, kBottom = 236;

void zoom(const char* command)
{
    App::instance().Invoke(QString::fromLatin1(command));
}

QByteArray bytes(const QString& path)
{
    return fileBytes(path);
}

SetupFile::Setup currentSetup()
{
    return w().CurrentSetup();
}

} // namespace

TEST_F(BatchTrack, ABorderPlacedThenZoomedTracksTheEdgeItWasPlacedOn)
{
    // The run never zoomed.
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
    CanvasMouse::drag(w().trackingCanvas(), kLeft, kTop, kRight, kBottom);
    ASSERT_GT(Init::NrBorderSteps, 0);
    const SetupFile::Setup placed = currentSetup();
    ASSERT_TRUE(placed.border);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QByteArray unzoomed = bytes(saveFromWindow(QStringLiteral("zoom-never")));
    const auto band = rows(fromColumnTitles(QString::fromUtf8(unzoomed).split(QLatin1Char('\n'))), kFrames);
    ASSERT_EQ(band.size(), size_t(kFrames));
    for (int f = 0; f < kFrames; ++f)
        EXPECT_NEAR(band[f][3], SampleScene::bandTop(layout(), f), 1) << "frame " << f + 1;

    // Placed the same, then zoomed in and out through levels whose canvas pixels are no
    // frame pixels (0.75: 60 -> 45, 161 -> 120.75), back to 1.
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
    CanvasMouse::drag(w().trackingCanvas(), kLeft, kTop, kRight, kBottom);
    for (const char* step : {"GeneralincZoom", "GeneralincZoom", "GeneraldecZoom", "GeneraldecZoom", "GeneraldecZoom",
                             "GeneraldecZoom", "GeneralincZoom", "GeneralincZoom"}) {
        zoom(step);
        SCOPED_TRACE(::testing::Message() << step << " to " << Init::Zoom);
        // On the canvas, where the frame pixels placed on lie now.
        EXPECT_EQ(Init::SelLeftX, Int(std::round(kLeft * Init::Zoom)));
        EXPECT_EQ(Init::SelBotY, Int(std::round(kBottom * Init::Zoom)));
        // In the set-up, the frame coordinates placed, whatever the zoom.
        const SetupFile::Setup s = currentSetup();
        ASSERT_TRUE(s.border);
        EXPECT_EQ(s.border->selection, placed.border->selection);
    }
    ASSERT_EQ(Init::Zoom, 1.0);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    EXPECT_EQ(bytes(saveFromWindow(QStringLiteral("zoom-back"))), unzoomed);

    // Zoomed in and run there: the edge is found where the zoomed frame shows it, and the
    // set-up saved then gives `tolvane track` the window's file.
    zoom("GeneralincZoom");
    zoom("GeneralincZoom");
    ASSERT_EQ(Init::Zoom, 1.5);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString zoomedFile = saveFromWindow(QStringLiteral("zoom-in"));
    const auto zoomed = rows(fromColumnTitles(fileLines(zoomedFile)), kFrames);
    ASSERT_EQ(zoomed.size(), size_t(kFrames));
    for (int f = 0; f < kFrames; ++f)
        EXPECT_NEAR(zoomed[f][3], SampleScene::bandTop(layout(), f) * 1.5, 2) << "frame " << f + 1;
    const SetupFile::Setup s = currentSetup();
    EXPECT_EQ(s.zoom, 1.5);
    ASSERT_TRUE(s.border);
    EXPECT_EQ(s.border->selection, placed.border->selection);
    const QString setupPath = dir->filePath(QStringLiteral("zoom-in/scene.setup.json"));
    QString message;
    ASSERT_TRUE(SetupFile::save(setupPath, s, &message)) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("zoom-in-track"));
    QDir().mkpath(out);
    const Outcome r = track(trackArgs(setupPath, {clip}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fromColumnTitles(fileLines(out + QStringLiteral("/scene.bor"))), fromColumnTitles(fileLines(zoomedFile)));
    zoom("GeneralorgZoom");
}

// A marker boxed, then the frame flipped upside down: the box follows the pixels it held,
// and every frame's count is the unflipped run's.
TEST_F(BatchTrack, AMarkerBoxFollowsAFlipOfTheFrame)
{
    const QRect m = SampleScene::markerRect(layout());
    const QRect box(QPoint(m.left() - 6, m.top() - 5), QPoint(m.right() + 8, m.bottom() + 8));
    auto boxMarker = [&] {
        ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
        ASSERT_EQ(Init::TrackMode, 3);
        CanvasMouse::drag(w().trackingCanvas(), box.left(), box.top(), box.right(), box.bottom());
    };
    ASSERT_NO_FATAL_FAILURE(boxMarker());
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const auto upright = rows(fromColumnTitles(fileLines(saveFromWindow(QStringLiteral("flip-never")))), kFrames);

    ASSERT_NO_FATAL_FAILURE(boxMarker());
    const int top = Init::LedArea->y1, bottom = Init::LedArea->y2;
    auto* flip = w().get<QCheckBox>(QStringLiteral("CheckFlipVert"));
    ASSERT_TRUE(flip);
    flip->setChecked(true);
    ASSERT_TRUE(Init::FlipPictureVert);
    EXPECT_EQ(Init::LedArea->y1, layout().height - 1 - bottom);
    EXPECT_EQ(Init::LedArea->y2, layout().height - 1 - top);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const auto flipped = rows(fromColumnTitles(fileLines(saveFromWindow(QStringLiteral("flip-vert")))), kFrames);
    ASSERT_EQ(flipped.size(), upright.size());
    for (size_t f = 0; f < upright.size(); ++f)
        EXPECT_EQ(flipped[f][1], upright[f][1]) << "frame " << f + 1;
    flip->setChecked(false);
    // Back upright, the box is where it was drawn.
    EXPECT_EQ(Init::LedArea->y1, top);
    EXPECT_EQ(Init::LedArea->y2, bottom);
}

// The frame shifted with the hand: the selection moves with it, the set-up's frame
// coordinates stay, and the edge is found under it.
TEST_F(BatchTrack, ASelectionFollowsAShiftOfTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
    CanvasMouse::drag(w().trackingCanvas(), kLeft, kTop, kRight, kBottom);
    const SetupFile::Setup placed = currentSetup();
    ASSERT_TRUE(placed.border);
    auto* shift = w().get<QCheckBox>(QStringLiteral("CheckShiftMode"));
    ASSERT_TRUE(shift);
    shift->setChecked(true);
    CanvasMouse::drag(w().trackingCanvas(), 100, 100, 111, 93);
    shift->setChecked(false);
    const int dx = Init::FrameOrgX, dy = Init::FrameOrgY;
    ASSERT_TRUE(dx != 0 || dy != 0);
    EXPECT_EQ(Init::SelLeftX, kLeft + dx);
    EXPECT_EQ(Init::SelTopY, kTop + dy);
    EXPECT_EQ(Init::SelRightX, kRight + dx);
    EXPECT_EQ(Init::SelBotY, kBottom + dy);
    const SetupFile::Setup s = currentSetup();
    ASSERT_TRUE(s.border);
    EXPECT_EQ(s.border->selection, placed.border->selection);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const auto band = rows(fromColumnTitles(fileLines(saveFromWindow(QStringLiteral("shifted")))), kFrames);
    ASSERT_EQ(band.size(), size_t(kFrames));
    for (int f = 0; f < kFrames; ++f)
        EXPECT_NEAR(band[f][3], SampleScene::bandTop(layout(), f) + dy, 1) << "frame " << f + 1;
    Init::FrameOrgX = Init::FrameOrgY = 0;
}

// Tracked, then zoomed or shifted before saving: the file is the one the run made, its
// header naming the view its positions are in (a header of the view in force would have
// the positions, and the selection that tells a border point found from not found, read
// in a view they were never in).
TEST_F(BatchTrack, DataTrackedThenViewedOtherwiseSaveAsTheirRunMadeThem)
{
    auto shiftBy = [](int dx, int dy) {
        auto* shift = w().get<QCheckBox>(QStringLiteral("CheckShiftMode"));
        ASSERT_TRUE(shift);
        shift->setChecked(true);
        CanvasMouse::drag(w().trackingCanvas(), 100, 100, 100 + dx, 100 + dy);
        shift->setChecked(false);
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"zoomed in", [] { zoom("GeneralincZoom"); zoom("GeneralincZoom"); zoom("GeneralincZoom"); zoom("GeneralincZoom"); }},
        {"shifted", [&] { shiftBy(17, -9); }},
        {"zoomed out", [] { zoom("GeneraldecZoom"); zoom("GeneraldecZoom"); }},
        // A file names the orientation its positions were tracked in, as its zoom.
        {"flipped", [] { w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->setChecked(true); }},
        {"mirrored", [] { w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"))->setChecked(true); }},
    };
    const struct {
        const char* kind;
        std::function<void()> track;
    } kinds[] = {
        {"border",
         [&] {
             ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
             CanvasMouse::drag(w().trackingCanvas(), kLeft, kTop, kRight, kBottom);
             w().PushGo_Action();
         }},
        {"dots", [&] { ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip)); TrackedClip::trackDots(layout(), 0, QPoint(1, -1)); }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        ASSERT_NO_FATAL_FAILURE(k.track());
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        const QByteArray asRun = bytes(saveFromWindow(QStringLiteral("%1-as-run").arg(QLatin1String(k.kind))));
        ASSERT_FALSE(asRun.isEmpty());
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            ASSERT_NO_FATAL_FAILURE(c.change());
            const double zoomNow = Init::Zoom;
            const int orgX = Init::FrameOrgX, orgY = Init::FrameOrgY;
            const bool flipH = Init::FlipPictureHoriz, flipV = Init::FlipPictureVert;
            const int orientation = Init::OrientationDir;
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(k.kind), QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
            EXPECT_EQ(bytes(saveFromWindow(name)), asRun);
            // Saving leaves the view and the items where the user has them.
            EXPECT_EQ(Init::Zoom, zoomNow);
            EXPECT_EQ(Init::FrameOrgX, orgX);
            EXPECT_EQ(Init::FrameOrgY, orgY);
            EXPECT_EQ(Init::FlipPictureHoriz, flipH);
            EXPECT_EQ(Init::FlipPictureVert, flipV);
            EXPECT_EQ(Init::OrientationDir, orientation);
        }
        zoom("GeneralorgZoom");
        Init::FrameOrgX = Init::FrameOrgY = 0;
        w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->setChecked(false);
        w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"))->setChecked(false);
    }
}
