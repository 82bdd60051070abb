// The tracking window after the view changes under what was placed and tracked (zoom, the
// frame's origin, a flip of the whole frame or of a band): a click finds a mark where it is
// drawn, an area searches the frame pixels it was dragged over, data of an earlier run are
// brought into the view of the next one, and a flipped band takes what lies in it along.
#include "analysis/borders.h"
#include "app/app.h"
#include "datafiles/not_found.h"
#include "datafiles/trackedfile.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "run/items_view.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/sample_scene.h"
#include "support/view_cases.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 8;
constexpr int kShown = 6;  // the frame looked at

SampleScene::Layout layout()
{
    return SampleScene::Layout{};
}

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

using View = ViewCase;
constexpr const auto& kViews = kViewCases;

// Frame position p of one axis (a pixel's corner, or any point between) on the canvas.
double onCanvas(double p, double zoom, int origin, bool mirror, int size)
{
    return (mirror ? size - p : p) * zoom + origin;
}

// The canvas point over the frame point p (fractions kept), and back.
QPointF onCanvas(QPointF p, const View& v)
{
    return QPointF(onCanvas(p.x(), v.zoom, v.orgX, v.mirrorX, Init::FrameSizeX),
                   onCanvas(p.y(), v.zoom, v.orgY, v.mirrorY, Init::FrameSizeY));
}

QPointF onFrame(QPointF c, const View& v)
{
    const double x = (c.x() - v.orgX) / v.zoom, y = (c.y() - v.orgY) / v.zoom;
    return QPointF(v.mirrorX ? Init::FrameSizeX - x : x, v.mirrorY ? Init::FrameSizeY - y : y);
}

// The view set as the zoom buttons, the hand and the flip boxes set it.
void setView(const View& v)
{
    {
        ItemsView::Changing changing;
        Init::Zoom = v.zoom;
        Init::FrameOrgX = v.orgX;
        Init::FrameOrgY = v.orgY;
    }
    auto* flipH = w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"));
    auto* flipV = w().get<QCheckBox>(QStringLiteral("CheckFlipVert"));
    ASSERT_TRUE(flipH && flipV);
    flipH->setChecked(v.mirrorX);
    flipV->setChecked(v.mirrorY);
    ASSERT_EQ(Init::FlipPictureHoriz, v.mirrorX);
    ASSERT_EQ(Init::FlipPictureVert, v.mirrorY);
}

void backToUnzoomed()
{
    ASSERT_NO_FATAL_FAILURE(setView(View{1.0, 0, 0, false, false}));
    if (Init::HorizFlipType != 1)
        App::instance().Invoke(QStringLiteral("HorizFlipTypefullscreen"));
}

// The tracking window on frame f in the view now.
void show(int f)
{
    w().state().CurrFrameNr = f;
    w().UpdateFrame();
    w().trackingCanvas()->Refresh();
}

void setRange(int first, int last)
{
    w().get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QString::number(first));
    w().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QString::number(last));
    ASSERT_EQ(Init::StartTrackNr, first);
    ASSERT_EQ(Init::StopTrackNr, last);
}

// The box dragged around dot 0 on frame 1, at zoom 1.
QRect areaBox()
{
    const QPoint c = SampleScene::dotCentre(layout(), 0, 0);
    return QRect(c - QPoint(12, 11), c + QPoint(12, 11));
}

// An area dragged over dot 0 on frame 1, at zoom 1.
void placeArea(const QString& clip)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    Init::TotalNrCorrAreas = 0;
    w().state().CurrArea = 0;
    w().InitTrackingWindow();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(2));
    const QRect b = areaBox();
    CanvasMouse::drag(w().trackingCanvas(), b.left(), b.top(), b.right(), b.bottom());
    ASSERT_EQ(Init::TotalNrCorrAreas, 1);
}

// Area 1's middle in frame f, in frame pixels, read through the view its data are in.
QPointF areaMiddle(int f, const View& v)
{
    const QPointF c(Init::BufDotX(1, f) + Init::CorrW(1) / 2.0, Init::BufDotY(1, f) + Init::CorrH(1) / 2.0);
    return onFrame(c, v);
}

class ViewChanges : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(makeSuiteClip(layout(), kFrames)); }
    void SetUp() override { scripted().reset(); }
    void TearDown() override
    {
        if (TrackingWindow::exists())
            backToUnzoomed();
        setRange(1, kFrames);
    }
};

} // namespace

// A dot and an area tracked at zoom 1, then looked at in another view: the pointer over
// the mark as drawn now selects and deletes it (the stored numbers, read as if in the view
// now, lie elsewhere).
TEST_F(ViewChanges, AClickFindsAMarkWhereItIsDrawn)
{
    for (const View& v : kViews) {
        SCOPED_TRACE(::testing::Message() << v);
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, -1)));
        const QPoint second(Init::BufDotX(2, kShown), Init::BufDotY(2, kShown));
        const QPoint third(Init::BufDotX(3, kShown), Init::BufDotY(3, kShown));
        ASSERT_NO_FATAL_FAILURE(setView(v));
        show(kShown);
        // The middle of the dot's frame pixel.
        const QPointF drawn = onCanvas(QPointF(second) + QPointF(0.5, 0.5), v);
        w().state().Cx = int(std::floor(drawn.x()));
        w().state().Cy = int(std::floor(drawn.y()));
        w().DeleteDot();
        EXPECT_EQ(Init::NumberOfDots, 2);
        EXPECT_EQ(QPoint(Init::BufDotX(2, kShown), Init::BufDotY(2, kShown)), third) << "dot 2 is not the one deleted";
        ASSERT_NO_FATAL_FAILURE(backToUnzoomed());

        ASSERT_NO_FATAL_FAILURE(placeArea(clip));
        w().PushGo_Action();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        const QPointF middle = areaMiddle(kShown, View{1.0, 0, 0, false, false});
        ASSERT_NO_FATAL_FAILURE(setView(v));
        show(kShown);
        const QPointF over = onCanvas(middle, v);
        const int x = int(std::floor(over.x())), y = int(std::floor(over.y()));
        w().state().SelArea = 0;
        w().trackingCanvas()->onMouseMove(x, y);
        EXPECT_EQ(w().state().SelArea, 1) << "the pointer over the area does not pick it";
        w().state().Cx = x;
        w().state().Cy = y;
        w().DeleteArea();
        EXPECT_EQ(Init::TotalNrCorrAreas, 0) << "the area under the pointer is not deleted";
        ASSERT_NO_FATAL_FAILURE(backToUnzoomed());
    }
}

// An area dragged at zoom 1, then zoomed, shifted or flipped before Go!: the set-up names
// the frame pixels dragged over, and the run follows the same place on the frame as the
// run that never changed the view (within the new view's pixels).
TEST_F(ViewChanges, AnAreaSearchesTheFramePixelsItWasDraggedOver)
{
    const View unchanged{1.0, 0, 0, false, false};
    ASSERT_NO_FATAL_FAILURE(placeArea(clip));
    const SetupFile::Setup placed = w().CurrentSetup();
    ASSERT_EQ(placed.areas.size(), 1u);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    std::vector<QPointF> asPlaced;
    for (int f = 1; f <= kFrames; ++f)
        asPlaced.push_back(areaMiddle(f, unchanged));
    // The run itself follows the dot.
    for (int f = 1; f <= kFrames; ++f) {
        const QPointF moved = asPlaced[size_t(f - 1)] - asPlaced[0];
        const QPoint dot = SampleScene::dotCentre(layout(), 0, f - 1) - SampleScene::dotCentre(layout(), 0, 0);
        ASSERT_LE(std::abs(moved.x() - dot.x()) + std::abs(moved.y() - dot.y()), 1.0) << "frame " << f;
    }

    for (const View& v : kViews) {
        SCOPED_TRACE(::testing::Message() << v);
        ASSERT_NO_FATAL_FAILURE(placeArea(clip));
        ASSERT_NO_FATAL_FAILURE(setView(v));
        if (!v.mirrorX && !v.mirrorY) {
            // Unmirrored, the set-up's coordinates are the frame's.
            const SetupFile::Setup s = w().CurrentSetup();
            ASSERT_EQ(s.areas.size(), 1u);
            EXPECT_NEAR(s.areas[0].box.from.x, placed.areas[0].box.from.x, 0.5 / v.zoom + 1e-9);
            EXPECT_NEAR(s.areas[0].box.from.y, placed.areas[0].box.from.y, 0.5 / v.zoom + 1e-9);
            EXPECT_NEAR(s.areas[0].box.to.x, placed.areas[0].box.to.x, 0.5 / v.zoom + 1e-9);
            EXPECT_NEAR(s.areas[0].box.to.y, placed.areas[0].box.to.y, 0.5 / v.zoom + 1e-9);
        }
        w().PushGo_Action();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        for (int f = 1; f <= kFrames; ++f) {
            const QPointF there = areaMiddle(f, v), before = asPlaced[size_t(f - 1)];
            EXPECT_NEAR(there.x(), before.x(), 1.0) << "frame " << f;
            EXPECT_NEAR(there.y(), before.y(), 1.0) << "frame " << f;
        }
        ASSERT_NO_FATAL_FAILURE(backToUnzoomed());
    }
}

// Dots and a border tracked over every frame at zoom 1, then tracked again over the last
// frames in another view: the frames before, which the second run did not touch, are read
// in the view in force and still name the dots' and the edge's frame pixels; a point not
// found stays not found.
TEST_F(ViewChanges, FramesOfAnEarlierRunAreBroughtIntoTheViewOfTheNext)
{
    constexpr int kFrom = 5;
    for (const View& v : kViews) {
        SCOPED_TRACE(::testing::Message() << v);
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, -1)));
        std::vector<std::vector<QPoint>> atOne(kFrames + 1);
        for (int f = 1; f <= kFrames; ++f)
            for (int d = 1; d <= layout().dots; ++d)
                atOne[size_t(f)].push_back(QPoint(Init::BufDotX(d, f), Init::BufDotY(d, f)));
        ASSERT_NO_FATAL_FAILURE(setView(v));
        ASSERT_NO_FATAL_FAILURE(setRange(kFrom, kFrames));
        show(kFrom);
        w().PushGo_Action();
        // (The frames tracked again are the new view's search: a zoomed search square
        // takes less of the dot, its centre may move a pixel or two.)
        for (int f = 1; f < kFrom; ++f)
            for (int d = 1; d <= layout().dots; ++d) {
                // A dot's stored position is its canvas point over the zoom.
                const QPointF stored(Init::BufDotX(d, f) * v.zoom, Init::BufDotY(d, f) * v.zoom);
                const QPointF frame = onFrame(stored, v) - QPointF(v.mirrorX ? 1 : 0, v.mirrorY ? 1 : 0);
                const QPoint before = atOne[size_t(f)][size_t(d - 1)];
                EXPECT_NEAR(frame.x(), before.x(), 1.0) << "dot " << d << " frame " << f;
                EXPECT_NEAR(frame.y(), before.y(), 1.0) << "dot " << d << " frame " << f;
            }
        ASSERT_NO_FATAL_FAILURE(backToUnzoomed());
        ASSERT_NO_FATAL_FAILURE(setRange(1, kFrames));
    }

    for (const View& v : kViews) {
        SCOPED_TRACE(::testing::Message() << "border, " << v);
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
        const int top = SampleScene::bandTop(layout(), 0) - 25, bottom = SampleScene::bandTop(layout(), 0) + 20;
        CanvasMouse::drag(w().trackingCanvas(), 40, top, 280, bottom);
        ASSERT_GT(Init::NrBorderSteps, 2);
        w().PushGo_Action();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        // Column 2 of frame 2 found nothing.
        Init::BorderBuf.set(2, 2, 1, Borders::NotFoundY(Init::SelTopY));
        const int steps = Init::NrBorderSteps;
        std::vector<std::vector<QPoint>> atOne(kFrames + 1);
        for (int f = 1; f <= kFrames; ++f)
            for (int n = 1; n <= steps; ++n)
                atOne[size_t(f)].push_back(QPoint(Init::BorderBuf(n, f, 0), Init::BorderBuf(n, f, 1)));
        ASSERT_NO_FATAL_FAILURE(setView(v));
        ASSERT_NO_FATAL_FAILURE(setRange(kFrom, kFrames));
        show(kFrom);
        w().PushGo_Action();
        ASSERT_EQ(Init::NrBorderSteps, steps);
        EXPECT_TRUE(Borders::PointNotFound(Init::BorderBuf(2, 2, 1), Init::SelTopY)) << "a point not found became a value";
        for (int f = 1; f < kFrom; ++f)
            for (int n = 1; n <= steps; ++n) {
                if (f == 2 && n == 2)
                    continue;
                const QPointF frame = onFrame(QPointF(Init::BorderBuf(n, f, 0), Init::BorderBuf(n, f, 1)), v)
                                      - QPointF(v.mirrorX ? 1 : 0, v.mirrorY ? 1 : 0);
                const QPoint before = atOne[size_t(f)][size_t(n - 1)];
                EXPECT_NEAR(frame.x(), before.x(), 1.0) << "line " << n << " frame " << f;
                EXPECT_NEAR(frame.y(), before.y(), 1.0) << "line " << n << " frame " << f;
            }
        ASSERT_NO_FATAL_FAILURE(backToUnzoomed());
        ASSERT_NO_FATAL_FAILURE(setRange(1, kFrames));
    }
}

// The top half flipped left-right: the marker box, which lies in it, goes with its pixels
// and counts what the unflipped run counted; a selection below the band stays where it is.
TEST_F(ViewChanges, AFlippedBandTakesWhatLiesInItAlong)
{
    const QRect m = SampleScene::markerRect(layout());
    ASSERT_LT(m.bottom(), layout().height / 2) << "the marker lies in the top half";
    const QRect box(QPoint(m.left() - 6, m.top() - 5), QPoint(m.right() + 8, m.bottom() + 8));
    auto boxMarker = [&] {
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
        const int top = SampleScene::bandTop(layout(), 0) - 25, bottom = SampleScene::bandTop(layout(), 0) + 20;
        ASSERT_GT(top, layout().height / 2) << "the selection lies in the bottom half";
        CanvasMouse::drag(w().trackingCanvas(), 40, top, 280, bottom);
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
        ASSERT_EQ(Init::TrackMode, 3);
        CanvasMouse::drag(w().trackingCanvas(), box.left(), box.top(), box.right(), box.bottom());
    };
    auto counts = [] {
        std::vector<int> c;
        for (int f = 1; f <= kFrames; ++f)
            c.push_back(Init::SyncBuffer(f));
        return c;
    };
    ASSERT_NO_FATAL_FAILURE(boxMarker());
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const std::vector<int> upright = counts();

    ASSERT_NO_FATAL_FAILURE(boxMarker());
    const Area led = *Init::LedArea;
    const int selLeft = Init::SelLeftX, selRight = Init::SelRightX, selTop = Init::SelTopY;
    App::instance().Invoke(QStringLiteral("HorizFlipTypetophalf"));
    ASSERT_EQ(Init::FlipFrameHeight, 50);
    auto* flip = w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"));
    flip->setChecked(true);
    const int W = layout().width;
    EXPECT_EQ(std::min(Init::LedArea->x1, Init::LedArea->x2), W - 1 - std::max(led.x1, led.x2));
    EXPECT_EQ(std::max(Init::LedArea->x1, Init::LedArea->x2), W - 1 - std::min(led.x1, led.x2));
    EXPECT_EQ(Init::LedArea->y1, led.y1);
    EXPECT_EQ(Init::SelLeftX, selLeft);
    EXPECT_EQ(Init::SelRightX, selRight);
    EXPECT_EQ(Init::SelTopY, selTop);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    EXPECT_EQ(counts(), upright);

    // The band grown to the whole frame takes the selection too; back to the top half it
    // returns.
    scripted().modalAnswers.push_back([](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("EditInput"))->setText(QStringLiteral("100"));
        return int(QDialog::Accepted);
    });
    App::instance().Invoke(QStringLiteral("TrackingWindowheighttobeflipped"));
    ASSERT_EQ(Init::FlipFrameHeight, 100);
    EXPECT_EQ(Init::SelLeftX, W - 1 - selRight);
    EXPECT_EQ(Init::SelRightX, W - 1 - selLeft);
    // Flipped back, everything is where it was placed.
    flip->setChecked(false);
    EXPECT_EQ(Init::SelLeftX, selLeft);
    EXPECT_EQ(Init::SelRightX, selRight);
    EXPECT_EQ(Init::LedArea->x1, led.x1);
    EXPECT_EQ(Init::LedArea->x2, led.x2);
    Init::FlipFrameHeight = 50;
}

// Dots tracked at zoom 1, then the frame shifted (and zoomed) so that one dot lies on the
// canvas's first column or just left of it before a run over the last frames: the frames
// before, which that run does not track, keep a position for every dot on the frame pixel
// it named (a position never becomes "no position" through a view change); in the frames
// the run tracks, the dot left of the canvas is not found, stored so and counted, never a
// number of the earlier run.
TEST_F(ViewChanges, ADotShiftedToTheCanvasEdgeKeepsItsPositionAndOffTheCanvasIsNotFound)
{
    constexpr int kFrom = 5;
    struct Case {
        const char* name;
        double zoom;
        int leftOf;  // the dot's canvas column in the new view, frame kFrom - 1
    };
    const Case cases[] = {
        {"on the first column at zoom 1", 1.0, 0},
        {"on the first column at zoom 2", 2.0, 0},
        {"on the second column at zoom 2", 2.0, 1},
        {"one column left of the canvas at zoom 2", 2.0, -1},
        {"far left of the canvas at zoom 1.5", 1.5, -40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, -1)));
        const int dots = Init::NumberOfDots;
        std::vector<std::vector<QPoint>> atOne(kFrames + 1);
        for (int f = 1; f <= kFrames; ++f)
            for (int d = 1; d <= dots; ++d)
                atOne[size_t(f)].push_back(QPoint(Init::BufDotX(d, f), Init::BufDotY(d, f)));
        // The leftmost dot of frame kFrom - 1 goes to column c.leftOf.
        int edge = 1;
        for (int d = 2; d <= dots; ++d)
            if (Init::BufDotX(d, kFrom - 1) < Init::BufDotX(edge, kFrom - 1))
                edge = d;
        const int x = Init::BufDotX(edge, kFrom - 1);
        ASSERT_GT(x, 0);
        const View v{c.zoom, c.leftOf - int(std::floor(x * c.zoom)), 0, false, false};
        ASSERT_NO_FATAL_FAILURE(setView(v));
        ASSERT_NO_FATAL_FAILURE(setRange(kFrom, kFrames));
        show(kFrom);
        w().PushGo_Action();

        for (int f = 1; f < kFrom; ++f)
            for (int d = 1; d <= dots; ++d) {
                SCOPED_TRACE(::testing::Message() << "dot " << d << " frame " << f);
                ASSERT_NE(Init::BufDotX(d, f), 0) << "a position became \"no position\"";
                const QPointF frame = onFrame(QPointF(Init::BufDotX(d, f) * v.zoom, Init::BufDotY(d, f) * v.zoom), v);
                const QPoint before = atOne[size_t(f)][size_t(d - 1)];
                EXPECT_NEAR(frame.x(), before.x(), 1.0);
                EXPECT_NEAR(frame.y(), before.y(), 1.0);
            }
        // (A dot on the first column may move off the canvas in the frames tracked: it is
        // found or not there as the search decides.)
        if (c.leftOf < 0) {
            for (int f = kFrom; f <= kFrames; ++f)
                EXPECT_EQ(QPoint(Init::BufDotX(edge, f), Init::BufDotY(edge, f)), QPoint(0, 0))
                    << "frame " << f << ": a dot off the canvas holds a number";
            QString problem;
            const std::optional<DataFiles::TrackedData> data =
                DataFiles::capture(DataFiles::Kind::Dot, w().state(), &problem);
            ASSERT_TRUE(data) << problem.toStdString();
            EXPECT_GE(DataFiles::countNotFound(*data).points, kFrames - kFrom + 1) << "not counted as not found";
        }
        ASSERT_NO_FATAL_FAILURE(backToUnzoomed());
        ASSERT_NO_FATAL_FAILURE(setRange(1, kFrames));
    }
}
