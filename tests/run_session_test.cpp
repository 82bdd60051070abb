// The tracking run session on its own, with no window made and no process started: a
// set-up placed by its gestures and tracked over several kinds in one pass gives each kind
// the bytes a run of that kind alone gives, areas included, whether its frames are taken
// whole or only where the searches read, its border straight or curved; a run stops for
// every kind at a cancel; the dots a start frame does not show are told; a curve of fewer
// than two nodes is refused without touching what is placed.
#include "datafiles/setupfile.h"
#include "datafiles/trackedfile.h"
#include "platform/movie.h"
#include "state/calibration.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/test_clips.h"
#include "run/run_session.h"
#include "run/video_store.h"

#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

constexpr int kFrames = 30;
using Kind = DataFiles::Kind;

SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.dots = 3;
    return l;
}

// A set-up of the scene as a user places it at zoom 1: the dots clicked at their centres
// (or, with `areas`, boxed as areas on frame 10), the band's upper edge selected, the
// marker boxed with a margin.
SetupFile::Setup sceneSetup(bool dots, bool areas, bool border, bool marker, bool curve = false)
{
    SetupFile::Setup s;
    s.frameWidth = layout().width;
    s.frameHeight = layout().height;
    s.start = 1;
    s.stop = kFrames;
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, dots ? 0 : 9);
        if (dots)
            s.dots.push_back({double(c.x()), double(c.y())});
        if (areas)
            s.areas.push_back({{{double(c.x() - 9), double(c.y() - 9)}, {double(c.x() + 9), double(c.y() + 9)}}, 10});
    }
    if (border) {
        SetupFile::Border b;
        b.selection = {{60, 160}, {260, 236}};
        b.steps = 20;
        b.threshold = 50;
        if (curve) {
            // A curve of three nodes inside the band, its scan lines across the band's edge.
            b.scanType = 3;
            b.curveSteps = 20;
            b.handleLength = 30;
            const double y = SampleScene::bandTop(layout(), 0) + 8;
            for (const double x : {40.0, 160.0, 280.0})
                b.nodes.push_back({{x, y}, {x + 20, y}, {x - 20, y}});
        }
        s.border = b;
    }
    if (marker) {
        const QRect m = SampleScene::markerRect(layout());
        s.marker = SetupFile::Marker{
            {{double(m.left() - 6), double(m.top() - 5)}, {double(m.right() + 8), double(m.bottom() + 8)}}, 90};
    }
    return s;
}

class RunSession : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clip = dir->filePath(QStringLiteral("scene.mp4"));
        QString error;
        ASSERT_TRUE(TestClips::makeClip(
            clip, TestClips::cameraCodec(), 25.0, kFrames, [](int i) { return SampleScene::frame(layout(), i); },
            &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // A fresh store and tracking state, the clip opened into it as a job of the command
    // opens it.
    void SetUp() override
    {
        Init::ResetToZero();
        Init::InitTolvane();
        m_state = std::make_unique<TrackingState>();
        TrackingRun::OpeningDefaults(*m_state);
        QString message;
        m_movie = VideoStore::OpenReader(clip, &message);
        ASSERT_TRUE(m_movie) << message.toStdString();
        // As a job of the command keeps it: a few pictures, no reading far ahead.
        m_movie->setCacheLimit(4 * int64_t(m_movie->width()) * m_movie->height() * 4);
        VideoStore::Adopt(*m_movie, QStringLiteral("scene.mp4"), *m_state);
        TrackingRun::InitDefaults(*m_state);
        m_session = std::make_unique<TrackingRun::Session>(*m_state);
    }
    void TearDown() override
    {
        m_session.reset();
        m_movie.reset();
    }

    // The file "Save tracked data" writes of `kind` after the run, as bytes.
    QByteArray fileOf(Kind kind)
    {
        QString why;
        const std::optional<DataFiles::TrackedData> data = DataFiles::capture(kind, *m_state, &why);
        EXPECT_TRUE(data) << why.toStdString();
        if (!data)
            return {};
        QByteArray bytes;
        QTextStream out(&bytes);
        DataFiles::write(out, *data);
        out.flush();
        return bytes;
    }

    // Places the set-up (again: a run changes no item), runs it over `kinds` (those placed
    // when empty), frames whole or in regions, and gives each kind's file.
    std::map<Kind, QByteArray> run(const SetupFile::Setup& s, TrackingRun::Kinds kinds, bool whole,
                                   TrackingRun::RunResult* result = nullptr)
    {
        const TrackingRun::SetupPlaced placed = m_session->placeSetup(s, m_movie.get());
        if (kinds.empty())
            kinds = placed.kinds;
        TrackingRun::RunHooks hooks;
        hooks.wantWhole = [whole](int32_t, int32_t) { return whole; };
        const int64_t decoded = m_movie->counters().packetsDecoded;
        const TrackingRun::RunResult r = m_session->go(m_movie.get(), kinds, hooks);
        m_decodedInRun = m_movie->counters().packetsDecoded - decoded;
        EXPECT_TRUE(r.ran);
        EXPECT_EQ(Init::NrTrackedFrames, s.stop);
        if (result)
            *result = r;
        std::map<Kind, QByteArray> files;
        for (Kind k : kinds)
            files[k] = fileOf(k);
        return files;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip;
    std::unique_ptr<TrackingState> m_state;
    std::unique_ptr<MovieReader> m_movie;
    std::unique_ptr<TrackingRun::Session> m_session;
    int64_t m_decodedInRun = 0;  // packets the last run decoded
};

struct Together {
    const char* name;
    bool dots, areas;
    bool curve = false;
};

class RunSessionKinds : public RunSession, public ::testing::WithParamInterface<Together> {};

TEST_P(RunSessionKinds, OnePassGivesEachKindTheBytesOfItsOwnRun)
{
    const Together t = GetParam();
    const SetupFile::Setup setup = sceneSetup(t.dots, t.areas, true, true, t.curve);
    const std::map<Kind, QByteArray> together = run(setup, {}, false);
    ASSERT_EQ(together.size(), 3u);
    // Each frame decoded once for every kind, not once per kind (the start frame, and
    // any read ahead, were decoded when the items were placed).
    EXPECT_LE(m_decodedInRun, kFrames);
    EXPECT_GT(m_decodedInRun, kFrames / 2);
    const TrackingRun::RunFrames taken = m_session->runFrames();
    // Only where the searches of the three kinds read: no frame of the run was made whole.
    EXPECT_EQ(taken.whole, 0);
    EXPECT_EQ(taken.regions, kFrames);

    for (const auto& [kind, bytes] : together) {
        SCOPED_TRACE(DataFiles::kindName(kind).toStdString());
        EXPECT_FALSE(bytes.isEmpty());
        // The kind alone, in a store of its own, with frames taken whole and in regions;
        // after a run of the marker, as a user counts it first for the counts the other
        // kinds' files carry.
        for (bool whole : {false, true}) {
            TearDown();
            SetUp();
            if (kind != Kind::Sync)
                run(setup, {Kind::Sync}, whole);
            const std::map<Kind, QByteArray> alone = run(setup, {kind}, whole);
            EXPECT_EQ(alone.at(kind).toStdString(), bytes.toStdString()) << (whole ? "whole frames" : "regions");
        }
    }
    // The items were found where the scene moves them: the run's rows are not all the same.
    const QList<QByteArray> lines = together.begin()->second.split('\n');
    EXPECT_GT(lines.size(), kFrames);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RunSessionKinds,
                         ::testing::Values(Together{"DotsBorderMarker", true, false},
                                           Together{"AreasBorderMarker", false, true},
                                           Together{"DotsCurveMarker", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunSession, ACancelStopsEveryKindOnTheSameFrame)
{
    const SetupFile::Setup setup = sceneSetup(false, true, true, true);
    // What a whole run leaves on frames 12 and 13.
    run(setup, {}, false);
    const auto values = [](int f) {
        return std::vector<int64_t>{Init::BufDotX(1, f), Init::BufDotY(3, f), Init::BorderBuf(5, f, 0),
                                    Init::BorderBuf(15, f, 0), Init::SyncBuffer(f)};
    };
    const std::vector<int64_t> twelve = values(12);
    ASSERT_NE(values(13), std::vector<int64_t>(5, 0));
    TearDown();
    SetUp();

    const TrackingRun::SetupPlaced placed = m_session->placeSetup(setup, m_movie.get());
    ASSERT_EQ(placed.kinds.size(), 3u);
    ASSERT_EQ(placed.areas, layout().dots);
    int asked = 0;
    TrackingRun::RunHooks hooks;
    hooks.cancelled = [&asked] { return ++asked > 12; };
    const TrackingRun::RunResult r = m_session->go(m_movie.get(), placed.kinds, hooks);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(Init::NrTrackedFrames, 12);
    // Frame 12 holds each kind's values, frame 13 none of them.
    EXPECT_EQ(values(12), twelve);
    EXPECT_EQ(values(13), std::vector<int64_t>(5, 0));
}

// Every area's last trial is drawn into the one shared test picture. A window takes each
// as it comes (its thumbnails); a run without one leaves there what it always did, the
// last trial of the last area measured in the last frame, though it draws no other.
TEST_F(RunSession, AnAreasRunLeavesTheLastMeasuredAreasTrialWithOrWithoutThumbnails)
{
    const SetupFile::Setup setup = sceneSetup(false, true, false, false);
    const auto runWith = [&](std::vector<QImage>* thumbnails) {
        TearDown();
        SetUp();
        const TrackingRun::SetupPlaced placed = m_session->placeSetup(setup, m_movie.get());
        EXPECT_EQ(placed.areas, 3);
        // The last area cannot be measured: its picture is not of its rectangle's size.
        Init::RefCorrPict.set(3, TestClips::solid(5, 5, qRgb(10, 20, 30)));
        Init::TestCorrPict = QImage();
        TrackingRun::RunHooks hooks;
        if (thumbnails)
            hooks.step.areaDone = [thumbnails](int32_t, bool tracked) {
                if (tracked)
                    thumbnails->push_back(Init::TestCorrPict.copy());
            };
        EXPECT_TRUE(m_session->go(m_movie.get(), placed.kinds, hooks).ran);
        return Init::TestCorrPict;
    };
    std::vector<QImage> thumbnails;
    const QImage withWindow = runWith(&thumbnails);
    const QImage alone = runWith(nullptr);
    ASSERT_FALSE(alone.isNull());
    EXPECT_EQ(alone, withWindow);
    // Areas 1 and 2 of every frame, each with a picture of its own.
    ASSERT_EQ(thumbnails.size(), size_t(2 * kFrames));
    EXPECT_EQ(alone, thumbnails.back());
    EXPECT_EQ(alone.size(), QSize(18, 18));
}

TEST_F(RunSession, ADotLostInAPassOfSeveralKindsIsToldAsInItsOwnRun)
{
    // Three still dark dots on grey; dot 3 is gone from picture 10 (frame 11) on.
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
    SetupFile::Setup setup = sceneSetup(false, false, false, true);
    for (const QPoint& p : dots)
        setup.dots.push_back({double(p.x()), double(p.y())});

    const auto lostOf = [&](const TrackingRun::Kinds& kinds) {
        TearDown();
        SetUp();
        QString message;
        m_movie = VideoStore::OpenReader(vanish, &message);
        EXPECT_TRUE(m_movie) << message.toStdString();
        TrackingRun::RunResult result;
        if (m_movie)
            run(setup, kinds, false, &result);
        return TrackingRun::LostNote(result.lost);
    };
    EXPECT_EQ(lostOf({Kind::Dot}), QStringLiteral("lost on frame 11: dot 3"));
    EXPECT_EQ(lostOf({Kind::Sync, Kind::Dot}), QStringLiteral("lost on frame 11: dot 3"));
}

// The set-up in force at Go! is the run's to its end: what changes the store's values
// while it goes on (a control, a hook) changes no search, and what the files record of
// the set-up, written from the store, is what the run took. Each value changed on the
// way would give other rows, had the searches read it from the store at each frame.
TEST_F(RunSession, ASetUpChangedDuringARunChangesNoSearchAndTheFilesRecordWhatRan)
{
    for (const bool curve : {false, true}) {
        SCOPED_TRACE(curve ? "areas, curve, marker" : "dots, straight border, marker");
        const SetupFile::Setup setup = sceneSetup(!curve, curve, true, true, curve);
        TearDown();
        SetUp();
        const std::map<Kind, QByteArray> plain = run(setup, {}, false);
        ASSERT_EQ(plain.size(), 3u);

        TearDown();
        SetUp();
        const TrackingRun::SetupPlaced placed = m_session->placeSetup(setup, m_movie.get());
        const int32_t searchSize = Init::SearchSizeDot, steps = Init::NrBorderSteps, pixels = Init::NrScanPixels;
        const int32_t threshold = Init::LedThreshold, selLeft = Init::SelLeftX;
        const Area box = *Init::LedArea;
        TrackingRun::RunHooks hooks;
        hooks.frameDone = [curve](int32_t f) {
            if (f != 10)
                return;
            Init::SearchSizeDot = 5;
            Init::FlipPictureVert = true;
            Init::Zoom = 2.0;
            Init::FrameOrgX = 40;
            Init::NrBorderSteps = 7;
            Init::NrScanPixels = 9;
            Init::SelLeftX += 40;
            Init::ScanBorderType = curve ? 1 : 3;
            Init::LedThreshold = 250;
            Init::LedArea = std::make_shared<Area>(Area{0, 20, 0, 20});
        };
        const TrackingRun::RunResult r = m_session->go(m_movie.get(), placed.kinds, hooks);
        ASSERT_TRUE(r.ran);
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        // The store holds the set-up the run took, as its files say.
        EXPECT_EQ(Init::SearchSizeDot, searchSize);
        EXPECT_EQ(Init::Zoom, 1.0);
        EXPECT_FALSE(Init::FlipPictureVert);
        EXPECT_EQ(Init::FrameOrgX, 0);
        EXPECT_EQ(Init::NrBorderSteps, steps);
        EXPECT_EQ(Init::NrScanPixels, pixels);
        EXPECT_EQ(Init::SelLeftX, selLeft);
        EXPECT_EQ(Init::ScanBorderType, curve ? 3 : 1);
        EXPECT_EQ(Init::LedThreshold, threshold);
        EXPECT_TRUE(Init::LedArea->x1 == box.x1 && Init::LedArea->x2 == box.x2 && Init::LedArea->y1 == box.y1
                    && Init::LedArea->y2 == box.y2);
        for (Kind k : placed.kinds)
            EXPECT_EQ(fileOf(k).toStdString(), plain.at(k).toStdString()) << DataFiles::kindName(k).toStdString();
    }
}

TEST_F(RunSession, ACurveOfOneNodeIsRefusedAndLeavesWhatIsPlaced)
{
    const SetupFile::Setup setup = sceneSetup(true, false, false, true);
    m_session->placeSetup(setup, m_movie.get());
    const int32_t dots = Init::NumberOfDots;
    ASSERT_EQ(dots, layout().dots);
    SetupFile::Setup curve = setup;
    SetupFile::Border b;
    b.scanType = 3;
    b.nodes.push_back({{20, 100}, {40, 100}, {0, 100}});
    curve.border = b;
    EXPECT_FALSE(TrackingRun::WhyNotPlaceable(curve).isEmpty());
    EXPECT_EQ(m_session->placeCurve(curve, b), TrackingRun::Placed::TooFewNodes);
    EXPECT_EQ(m_state->NrCoord, 0);
    EXPECT_EQ(Init::NumberOfDots, dots);
    EXPECT_TRUE(TrackingRun::WhyNotPlaceable(setup).isEmpty());
}

} // namespace

namespace {

// A set-up's scale gives the program one only for a length above zero: a zero or negative
// length or millimetre value would give every position in millimetres a wrong or
// mirrored number. The same rule holds for a data file read and the main window.
TEST_F(RunSession, ASetUpsScaleHoldsOnlyAboveZero)
{
    struct Case {
        int32_t pixels;
        double millimeters;
        bool calibrated;
    };
    for (const Case& c : {Case{100, 10.0, true}, Case{0, 10.0, false}, Case{100, 0.0, false}, Case{-100, 10.0, false},
                          Case{100, -10.0, false}, Case{-100, -10.0, false}}) {
        SetupFile::Setup setup = sceneSetup(true, false, false, false);
        setup.calibPixels = c.pixels;
        setup.calibMillimeters = c.millimeters;
        Init::Calibrated = !c.calibrated;
        m_session->placeSetup(setup, m_movie.get());
        EXPECT_EQ(Init::Calibrated, c.calibrated) << c.pixels << " px, " << c.millimeters << " mm";
        EXPECT_EQ(Init::CalibrationHolds(c.pixels, c.millimeters), c.calibrated);
    }
}

// A video just opened shows its start frame, within the video, where the window and a job
// of the command place a set-up's items.
TEST_F(RunSession, AVideoJustOpenedShowsItsStartFrame)
{
    for (const auto& [start, shown] : std::vector<std::pair<int32_t, int32_t>>{{7, 7}, {0, 1}, {kFrames + 5, kFrames}}) {
        Init::StartTrackNr = start;
        EXPECT_EQ(VideoStore::OpenedFrame(), shown) << start;
    }
}

} // namespace
