// The gestures on the tracking canvas (press, drag, release, keys, hover) in each mode,
// and what the painting puts on the canvas. Driven through the canvas's own hooks, as
// the mouse would.
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "tracking/trackingwindow.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

QRgb grey(int g)
{
    const int v = (g * 255 + 99) / 100;
    return qRgb(v, v, v);
}

class CanvasGestures : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted().reset();
        // Both windows set the store's defaults when they are made: make them first.
        MainWindow::instance();
        TrackingWindow::instance();
        Init::InitTolvane();
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::HistoBuf.clearAll();
        Init::NumberOfDots = 0;
        Init::TotalNrCorrAreas = 0;
        for (int i = 1; i <= 5; ++i) {
            Init::RefCorrPict.set(i, QImage());
            Init::CorrW.set(i, 0);
            Init::CorrH.set(i, 0);
        }
        Init::MovieAvailable = false;
        Init::FrameSizeX = 200;
        Init::FrameSizeY = 150;
        QImage frame(200, 150, QImage::Format_RGB32);
        frame.fill(grey(80));
        for (int y = 40; y <= 46; ++y)
            for (int x = 60; x <= 66; ++x)
                frame.setPixel(x, y, grey(20));
        Init::TrackingPicture = frame;
        Init::Calibrated = false;
        Init::CalibPixels = 0;
        Init::CalibMillimeters = 0;
        Keys::clearHeld();
        Keys::resetCancel();
        TrackingWindow& t = w();
        t.state().CurrFrameNr = 1;
        t.state().CurrArea = 0;
        t.state().SelArea = 0;
        t.state().ShiftFrame = false;
        t.state().ReadyGo = false;
        t.state().Selecting = false;
        t.state().PositionMark = 0;
        t.state().NrCoord = 0;
        t.state().CurrNode = 0;
        t.state().Draghandle = false;
        t.state().InsertNewNode = false;
        t.state().ThresholdScan = 0;
        t.state().SelectedPicture = QImage();
        t.state().FirstClick = std::make_shared<PointClass>();
        t.state().LastClick = std::make_shared<PointClass>();
        t.control(QStringLiteral("PushGo"))->setEnabled(false);
        canvas()->Refresh(true);
        scripted().reset();
    }
    void TearDown() override { Keys::clearHeld(); }

    static TrackingWindow& w() { return TrackingWindow::instance(); }
    static Canvas* canvas() { return w().trackingCanvas(); }
    static QString caption(const char* name)
    {
        if (auto* b = w().get<QPushButton>(QLatin1String(name)))
            return b->text();
        if (auto* l = w().get<QLabel>(QLatin1String(name)))
            return l->text();
        return QString();
    }
    // A press, drags through the given points and a release, as the canvas delivers them.
    static void drag(QPoint from, std::initializer_list<QPoint> through)
    {
        ASSERT_TRUE(canvas()->onMouseDown(from.x(), from.y()));
        QPoint last = from;
        for (QPoint p : through) {
            canvas()->onMouseDrag(p.x(), p.y());
            last = p;
        }
        canvas()->onMouseUp(last.x(), last.y());
    }
    static void press(int x, int y)
    {
        canvas()->onMouseDown(x, y);
        canvas()->onMouseUp(x, y);
    }
    static void key(Qt::Key k)
    {
        Keys::setHeld(k, true);
        w().Event_KeyDown(QString());
        Keys::setHeld(k, false);
    }
};

} // namespace

TEST_F(CanvasGestures, ClickFindsADotAndTheKeyDeletesIt)
{
    Init::TrackMode = 1;
    Init::DotType = 1;
    canvas()->onMouseMove(64, 44);
    EXPECT_EQ(w().state().Cx, 64);
    press(64, 44);
    ASSERT_EQ(Init::NumberOfDots, 1);
    EXPECT_EQ(Init::BufDotX(1, 1), 63);
    EXPECT_EQ(Init::BufDotY(1, 1), 43);
    EXPECT_EQ(caption("NrOfDotsLabel"), QStringLiteral("1"));
    // A dot to track makes Go! ready, without any drag.
    EXPECT_TRUE(w().state().ReadyGo);
    EXPECT_TRUE(w().control(QStringLiteral("PushGo"))->isEnabled());

    // The repaint draws the cross where the dot is stored.
    canvas()->Refresh(true);
    EXPECT_EQ(canvas()->image().pixel(63 - 7, 43), qRgb(255, 0, 0));

    // 'd' over it: one beep, the dot is gone.
    canvas()->onMouseMove(65, 45);
    key(Qt::Key_D);
    EXPECT_EQ(Init::NumberOfDots, 0);
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(caption("NrOfDotsLabel"), QStringLiteral("0"));
}

TEST_F(CanvasGestures, AnyDragOutsideShiftModeEnablesGo)
{
    for (int mode : {1, 4}) {
        SetUp();
        Init::TrackMode = mode;
        Init::DotType = 1;
        drag({10, 10}, {{12, 12}});
        EXPECT_TRUE(w().state().ReadyGo) << mode;
        EXPECT_TRUE(w().control(QStringLiteral("PushGo"))->isEnabled()) << mode;
    }
}

TEST_F(CanvasGestures, ShiftDragMovesTheFrameAndPlacesNothing)
{
    Init::TrackMode = 1;
    Init::DotType = 2;
    w().state().ShiftFrame = true;
    Init::FrameOrgX = 0;
    Init::FrameOrgY = 0;
    canvas()->onMouseMove(50, 40);  // the anchor: pointer minus origin
    drag({50, 40}, {{60, 35}, {70, 45}});
    EXPECT_EQ(Init::FrameOrgX, 20);
    EXPECT_EQ(Init::FrameOrgY, 5);
    EXPECT_EQ(Init::TotalNrCorrAreas, 0);
    EXPECT_FALSE(w().state().ReadyGo);
    // The frame is drawn at the new origin: its dark block moved with the pointer.
    EXPECT_EQ(canvas()->image().pixel(80, 45), grey(20));
    w().state().ShiftFrame = false;
    Init::FrameOrgX = 0;
    Init::FrameOrgY = 0;
}

TEST_F(CanvasGestures, AreasAreRegisteredUpToFive)
{
    Init::TrackMode = 1;
    Init::DotType = 2;
    // Dragged from bottom right to top left: stored by its top-left corner.
    drag({90, 70}, {{50, 60}, {40, 30}});
    ASSERT_EQ(Init::TotalNrCorrAreas, 1);
    EXPECT_EQ(w().state().CurrArea, 1);
    EXPECT_EQ(Init::BufDotX(1, 1), 40);
    EXPECT_EQ(Init::BufDotY(1, 1), 30);
    EXPECT_EQ(Init::CorrW(1), 50);
    EXPECT_EQ(Init::CorrH(1), 40);
    EXPECT_EQ(Init::RefCorrPict(1).size(), QSize(50, 40));
    EXPECT_EQ(caption("NrOfDotsLabel"), QStringLiteral("1"));
    // Its picture is the frame under it: the dark block at frame (60, 40).
    EXPECT_EQ(Init::RefCorrPict(1).pixel(20, 10), grey(20));

    // A press without movement makes no area, wherever the last drag ended.
    press(100, 100);
    EXPECT_EQ(Init::TotalNrCorrAreas, 1);
    // A drag that comes back to its start makes an area without size: it gets no
    // template but is counted.
    drag({40, 30}, {{45, 35}, {40, 30}});
    EXPECT_EQ(Init::TotalNrCorrAreas, 2);
    EXPECT_EQ(Init::CorrW(2), 0);
    EXPECT_TRUE(Init::RefCorrPict(2).isNull());

    for (int i = 3; i <= 5; ++i)
        drag({10 * i, 10}, {{10 * i + 8, 18}});
    EXPECT_EQ(Init::TotalNrCorrAreas, 5);
    EXPECT_TRUE(scripted().messages.isEmpty());

    drag({120, 100}, {{140, 120}});
    EXPECT_EQ(Init::TotalNrCorrAreas, 5);
    EXPECT_EQ(w().state().CurrArea, 5);
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(scripted().messages, QStringList{QStringLiteral("Warning! Max nr of Areas = 5")});
}

TEST_F(CanvasGestures, HoverHighlightsTheHighestAreaStrictlyInside)
{
    Init::TrackMode = 1;
    Init::DotType = 2;
    drag({20, 20}, {{80, 80}});
    drag({40, 40}, {{100, 100}});
    canvas()->onMouseMove(50, 50);
    EXPECT_EQ(w().state().SelArea, 2);
    canvas()->onMouseMove(30, 30);
    EXPECT_EQ(w().state().SelArea, 1);
    canvas()->onMouseMove(20, 50);  // on area 1's edge
    EXPECT_EQ(w().state().SelArea, 0);
}

TEST_F(CanvasGestures, StraightBorderDragCountsOneStepPerTenPixels)
{
    Init::TrackMode = 2;
    Init::BorderType = 1;
    Init::ScanBorderType = 1;
    drag({20, 30}, {{200, 60}, {320, 80}});
    EXPECT_EQ(Init::SelLeftX, 20);
    EXPECT_EQ(Init::SelTopY, 30);
    EXPECT_EQ(Init::SelRightX, 320);
    EXPECT_EQ(Init::SelBotY, 80);
    EXPECT_EQ(Init::NrBorderSteps, 30);
    EXPECT_EQ(caption("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: 30"));
    EXPECT_TRUE(w().state().Selecting);
    EXPECT_TRUE(w().state().ReadyGo);
    // The release made the selection picture and its histogram.
    EXPECT_EQ(w().state().SelectedPicture.size(), QSize(301, 51));
    EXPECT_EQ(w().state().ThresholdScan, 50);

    // The border buffer holds steps up to 720: a wider selection counts no more.
    drag({0, 30}, {{9000, 60}});
    EXPECT_EQ(Init::NrBorderSteps, 720);

    // 'd' in a straight-border mode only beeps.
    key(Qt::Key_D);
    EXPECT_EQ(scripted().beeps, 1);
}

TEST_F(CanvasGestures, CurvedBorderPressInsertsANodeOnlyOnEmptyCanvas)
{
    Init::TrackMode = 2;
    Init::BorderType = 1;
    Init::ScanBorderType = 3;
    w().state().InsertNewNode = true;
    canvas()->onMouseMove(60, 60);
    press(60, 60);
    EXPECT_EQ(w().state().NrCoord, 1);
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(w().state().CurrNode, 0);

    // The pointer over that node grabs it; a press there inserts nothing and a drag
    // moves it.
    canvas()->onMouseMove(62, 61);
    EXPECT_EQ(w().state().CurrNode, 1);
    EXPECT_EQ(w().state().CurrHandle, 1);
    drag({62, 61}, {{82, 71}});
    EXPECT_EQ(w().state().NrCoord, 1);
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(w().state().Coord(1, 1), 80);
    EXPECT_EQ(w().state().Coord(1, 2), 70);
    EXPECT_EQ(w().state().CurrNode, 0);
    EXPECT_FALSE(w().state().Draghandle);

    // 'a' adds a node at the pointer in any mode, 'l' beeps and locks.
    Init::TrackMode = 4;
    canvas()->onMouseMove(150, 120);
    key(Qt::Key_A);
    EXPECT_EQ(w().state().NrCoord, 2);
    key(Qt::Key_L);
    EXPECT_EQ(scripted().beeps, 3);
}

TEST_F(CanvasGestures, MarkerPressesCycleAndTheHoverMeasures)
{
    Init::TrackMode = 4;
    w().state().PositionMark = 1;
    press(100, 100);
    EXPECT_EQ(w().state().PositionMark, 2);
    EXPECT_EQ(w().state().MarkX, 100);
    EXPECT_EQ(w().state().MarkY, 100);
    canvas()->onMouseMove(103, 96);
    const QString delta = QString(QChar(0x0394));
    EXPECT_EQ(caption("XScaledLabel"), QStringLiteral("(") + delta + QStringLiteral(" +3 pxl)"));
    EXPECT_EQ(caption("YScaledLabel"), QStringLiteral("(") + delta + QStringLiteral(" -4 pxl)"));
    EXPECT_EQ(caption("DistLabel"), QStringLiteral("(Dist: 5 pxl)"));
    // The painting draws the first mark and the rubber line to the pointer.
    EXPECT_EQ(canvas()->image().pixel(92, 100), qRgb(255, 0, 0));

    press(103, 96);
    EXPECT_EQ(w().state().PositionMark, 3);
    EXPECT_EQ(w().state().Mark2X, 103);
    // With both marks set the measurement stays while the pointer moves on.
    canvas()->onMouseMove(10, 10);
    EXPECT_EQ(caption("DistLabel"), QStringLiteral("(Dist: 5 pxl)"));

    press(50, 50);
    EXPECT_EQ(w().state().PositionMark, 1);
    canvas()->onMouseMove(11, 11);
    EXPECT_EQ(caption("DistLabel"), QString());

    // Calibrated at 5 pixels per millimetre: x 100 is 20 mm, whatever the zoom.
    Init::Calibrated = true;
    Init::CalibPixels = 50;
    Init::CalibMillimeters = 10;
    canvas()->onMouseMove(100, 35);
    EXPECT_EQ(caption("XScaledLabel"), QStringLiteral("(20 mm)"));
    EXPECT_EQ(caption("YScaledLabel"), QStringLiteral("(7 mm)"));
    EXPECT_EQ(caption("XcoordLabel"), QStringLiteral("100"));
}

TEST_F(CanvasGestures, HoverShowsThePixelUnderThePointer)
{
    Init::TrackMode = 1;
    Init::DotType = 1;
    canvas()->Refresh(true);  // sets the drawing target the read-out uses
    canvas()->onMouseMove(62, 42);
    EXPECT_EQ(caption("HSVlabel"), QStringLiteral("0.200"));
    auto* swatch = w().get<Canvas>(QStringLiteral("Pixelcolor"));
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->image().pixel(3, 3), grey(20));
    // In dot mode the histogram follows the pointer: S + 1 pixels a side.
    EXPECT_EQ(w().state().SelW, 16);
    EXPECT_EQ(Init::LeftX, 62 - 7);
}

TEST_F(CanvasGestures, GesturesAreIgnoredWhileAReplayLoops)
{
    Init::TrackMode = 1;
    Init::DotType = 1;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 2;
    Init::TotalNrFrames = 2;
    w().control(QStringLiteral("PlacardRePlay"))->setEnabled(true);
    auto original = canvas()->onPaint;
    bool tried = false;
    canvas()->onPaint = [&](Graphics& g) {
        original(g);
        if (!tried) {
            tried = true;
            canvas()->onMouseDown(64, 44);
            canvas()->onMouseDrag(66, 46);
            key(Qt::Key_A);
        }
    };
    w().PushPlay_Action();
    canvas()->onPaint = original;
    EXPECT_TRUE(tried);
    EXPECT_EQ(Init::NumberOfDots, 0);
    EXPECT_EQ(w().state().NrCoord, 0);
    EXPECT_FALSE(w().state().ReadyGo);
}

// Every gesture that places or edits an item leaves the items as the run session's own
// function for it does, the one Open Set-up and the batch place with where they place alike:
// the window adds only beeps, captions and drawing.
TEST_F(CanvasGestures, EachEditLeavesTheItemsAsTheSessionsFunctionDoes)
{
    // The items placed: counts, positions, areas, the curve's nodes and handles.
    const auto items = [] {
        std::vector<int64_t> v{Init::NumberOfDots, Init::TotalNrCorrAreas, w().state().CurrArea,
                               w().state().SelArea, w().state().NrCoord, w().state().Draghandle};
        for (int n = 1; n <= 5; ++n) {
            for (int f = 0; f <= 2; ++f) {
                v.push_back(Init::BufDotX(n, f));
                v.push_back(Init::BufDotY(n, f));
            }
            v.push_back(Init::CorrW(n));
            v.push_back(Init::CorrH(n));
            v.push_back(Init::RefCorrPict(n).isNull());
        }
        for (int n = 1; n <= 4; ++n)
            for (int k = 1; k <= w().state().Coord.upper(2); ++k)
                v.push_back(w().state().Coord(n, k));
        return v;
    };
    const auto dots = [] {
        Init::TrackMode = 1;
        Init::DotType = 1;
        press(64, 44);
        press(63, 43);
        ASSERT_EQ(Init::NumberOfDots, 2);
    };
    const auto areas = [] {
        Init::TrackMode = 1;
        Init::DotType = 2;
        drag({20, 20}, {{80, 80}});
        drag({40, 40}, {{100, 100}});
        canvas()->onMouseMove(50, 50);
        ASSERT_EQ(Init::TotalNrCorrAreas, 2);
    };
    // Two nodes, the pointer over the first one's node.
    const auto curve = [] {
        Init::TrackMode = 2;
        Init::BorderType = 1;
        Init::ScanBorderType = 3;
        w().state().InsertNewNode = true;
        press(60, 60);
        press(150, 120);
        w().state().InsertNewNode = false;
        canvas()->onMouseMove(62, 61);
        ASSERT_EQ(w().state().NrCoord, 2);
        ASSERT_EQ(w().state().CurrNode, 1);
    };
    const auto pointer = [] { return QPoint(w().state().Cx, w().state().Cy); };
    struct Case {
        const char* name;
        std::function<void()> setUp, gesture, session;
    };
    const std::vector<Case> cases = {
        {"Delete all dots", dots, [] { w().get<QPushButton>(QStringLiteral("PushDeletAllDots"))->click(); },
         [] { w().run().removeAll(DataFiles::Kind::Dot); }},
        {"Delete all areas", areas, [] { w().get<QPushButton>(QStringLiteral("PushDeletAllDots"))->click(); },
         [] { w().run().removeAll(DataFiles::Kind::Area); }},
        {"'d' over a dot", dots, [] { key(Qt::Key_D); }, [&] { w().run().removeDot(pointer()); }},
        {"'d' over two areas", areas, [] { key(Qt::Key_D); }, [&] { w().run().removeArea(pointer()); }},
        {"'a' adds a node", curve, [] { key(Qt::Key_A); }, [&] { w().run().insertNode(pointer()); }},
        {"'d' deletes the node", curve, [] { key(Qt::Key_D); }, [] { w().run().deleteNode(); }},
        {"'l' locks the node", curve, [] { key(Qt::Key_L); }, [] { w().run().lockNode(); }},
        {"a node dragged",
         curve,
         [] {
             ASSERT_TRUE(canvas()->onMouseDown(62, 61));
             canvas()->onMouseDrag(82, 71);
         },
         [] { w().run().dragHandle(QPoint(82, 71)); }},
        // Before the first picture the click searches what the canvas shows.
        {"a click before the first picture",
         [] {
             Init::TrackMode = 1;
             Init::DotType = 1;
             Init::TrackingPicture = QImage();
             w().run().adopt(QImage(), 1);
             w().state().Cx = 64;
             w().state().Cy = 44;
         },
         [] { press(64, 44); }, [&] { w().run().placeDot(pointer(), canvas()->graphics()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(c.setUp());
        const std::vector<int64_t> before = items();
        ASSERT_NO_FATAL_FAILURE(c.gesture());
        const std::vector<int64_t> byGesture = items();
        EXPECT_NE(byGesture, before);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(c.setUp());
        c.session();
        EXPECT_EQ(items(), byGesture);
    }
    SetUp();
}
