// The displacement map after the view changes under a tracked border (zoom, the frame's
// origin, a mirror of the whole frame): the pointer's read-out and the range captions name
// the values the store holds, a point not found stays "not found", both before the data
// are brought into the new view and after a run in it has brought them.
#include "analysis/borders.h"
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "platform/canvas.h"
#include "platform/numbers.h"
#include "run/items_view.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/control_text.h"
#include "support/sample_scene.h"
#include "support/view_cases.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

constexpr int kFrames = 8;
constexpr int kFrom = 5;       // the second run tracks frames kFrom..kFrames
constexpr int kGapLine = 2;    // this line of frame kGapFrame found nothing
constexpr int kGapFrame = 2;

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

BorderWindow& map()
{
    return BorderWindow::instance();
}

using View = ViewCase;
constexpr const auto& kViews = kViewCases;

// The view set as the zoom buttons, the hand and the flip boxes set it.
void setView(const View& v)
{
    {
        ItemsView::Changing changing;
        Init::Zoom = v.zoom;
        Init::FrameOrgX = v.orgX;
        Init::FrameOrgY = v.orgY;
    }
    w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"))->setChecked(v.mirrorX);
    w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->setChecked(v.mirrorY);
    ASSERT_EQ(Init::FlipPictureHoriz, v.mirrorX);
    ASSERT_EQ(Init::FlipPictureVert, v.mirrorY);
}

void setRange(int first, int last)
{
    w().get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QString::number(first));
    w().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QString::number(last));
    ASSERT_EQ(Init::StartTrackNr, first);
    ASSERT_EQ(Init::StopTrackNr, last);
}

// What the store holds for line n of frame f of one straight border, the edge's row, or
// nothing where the scan found nothing: the row it stores then lies 5 above the
// selection's top as the data's view had it.
std::optional<int> stored(int n, int f, int selTopOfData)
{
    const int y = Init::BorderBuf(n, f, 1);
    if (Borders::PointNotFound(y, selTopOfData))
        return std::nullopt;
    return y;
}

QString expectedReadOut(int n, int f, int selTopOfData)
{
    const std::optional<int> v = stored(n, f, selTopOfData);
    return QStringLiteral("Frame ") + Str(f) + QStringLiteral("   Time ") + Format((f - 1) / 25.0, QStringLiteral("0.00"))
        + QStringLiteral(" s   Line ") + Str(n) + QStringLiteral("   Value ")
        + (v ? Str(*v) : QStringLiteral("not found"));
}

// The pointer over the map's cell of line n in frame f: its read-out.
QString hover(int n, int f)
{
    const BorderTraces::MapLayout& l = map().mapLayout();
    const int k = f - Init::BorderTraceBeginFrame;
    for (int y = l.top; y < l.top + l.height; ++y)
        for (int x = l.left; x < l.left + l.width; ++x) {
            int ck = -1, row = -1;
            if (l.CellAt(x, y, &ck, &row) && ck == k && row == n) {
                map().BorderCanvas_MouseMove(x, y);
                return map().MapReadOut();
            }
        }
    ADD_FAILURE() << "no cell of line " << n << " frame " << f << " on the map";
    return QString();
}

// Every cell's read-out and the range captions against the store.
void expectMapTellsTheStore(int selTopOfData)
{
    const int lines = std::min(map().NrBorderTraces, Init::NrBorderSteps);
    ASSERT_GT(lines, kGapLine);
    int most = INT_MIN, least = INT_MAX;
    const int first = Init::BorderTraceBeginFrame, last = first + map().mapLayout().cells - 1;
    ASSERT_GE(first, 1);
    ASSERT_LE(last, kFrames);
    for (int f = first; f <= last; ++f)
        for (int n = 1; n <= lines; ++n) {
            EXPECT_EQ(hover(n, f), expectedReadOut(n, f, selTopOfData)) << "line " << n << " frame " << f;
            if (const std::optional<int> v = stored(n, f, selTopOfData)) {
                most = std::max(most, *v);
                least = std::min(least, *v);
            }
        }
    if (first <= kGapFrame && kGapFrame <= last) {
        EXPECT_TRUE(hover(kGapLine, kGapFrame).endsWith(QLatin1String("Value not found")))
            << "a point not found reads as a value";
    }
    // The captions cover the traces shown; the values of the lines shown lie within them.
    const int max = controlText(map(), "StaticMaxVal").mid(15).toInt();
    const int min = controlText(map(), "StaticMinVal").mid(15).toInt();
    EXPECT_GE(max, most);
    EXPECT_LE(min, least);
    EXPECT_LT(max - min, 200) << "the range takes in a not-found mark or a value of another view";
}

class MapUnderAViewChange : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(makeSuiteClip(SampleScene::Layout{}, kFrames)); }
    void SetUp() override
    {
        scripted().reset();
        // The windows hear of new data through the program's events.
        App::instance();
    }
    void TearDown() override
    {
        map().hide();
        setView(View{1.0, 0, 0, false, false});
        setRange(1, kFrames);
    }
};

} // namespace

TEST_F(MapUnderAViewChange, TheReadOutNamesTheStoresValuesBeforeAndAfterTheDataAreBrought)
{
    for (const View& v : kViews) {
        SCOPED_TRACE(::testing::Message() << v);
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
        const int top = SampleScene::bandTop(SampleScene::Layout{}, 0);
        CanvasMouse::drag(w().trackingCanvas(), 40, top - 25, 280, top + 20);
        ASSERT_GT(Init::NrBorderSteps, kGapLine);
        w().PushGo_Action();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        const int selTopAtRun = Init::SelTopY;
        Init::BorderBuf.set(kGapLine, kGapFrame, 1, Borders::NotFoundY(selTopAtRun));

        map().show();
        map().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
        ASSERT_EQ(Init::BorderPlotMode, 2);
        map().FollowData();
        ASSERT_NO_FATAL_FAILURE(expectMapTellsTheStore(selTopAtRun));

        // The view changes; the data stay in the view they were made in until a run.
        ASSERT_NO_FATAL_FAILURE(setView(v));
        map().borderCanvas()->Refresh();
        ASSERT_NO_FATAL_FAILURE(expectMapTellsTheStore(selTopAtRun));

        // A run in the new view brings the frames before into it: the map follows.
        ASSERT_NO_FATAL_FAILURE(setRange(kFrom, kFrames));
        w().PushGo_Action();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        ASSERT_NO_FATAL_FAILURE(expectMapTellsTheStore(Init::SelTopY));
        // The map took the run's range; the frames before are shown again as a user types
        // the begin frame and the window.
        Init::BorderTraceBeginFrame = 1;
        Init::BorderTraceWindowFrame = kFrames;
        map().PlotBorderCanvas();
        ASSERT_NO_FATAL_FAILURE(expectMapTellsTheStore(Init::SelTopY));
        map().hide();
        ASSERT_NO_FATAL_FAILURE(setView(View{1.0, 0, 0, false, false}));
        ASSERT_NO_FATAL_FAILURE(setRange(1, kFrames));
    }
}
