// The result windows as a researcher meets them on a first day: plots that follow the data
// and the frame range, keys that act on the plot whatever was clicked, border points that
// were not found drawn as gaps, the names of the files as saved or read, the pattern over
// the tracking window's frame, and the map's grey scale and pointer read-out.
#include "analysis/border_traces.h"
#include "analysis/borders.h"
#include "analysis/tracking_state.h"
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/graphics.h"
#include "platform/plottarget.h"
#include "playback/playbackwindow.h"
#include "recorded_scene_fixture.h"
#include "state/init.h"
#include "support/fresh_start.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "run/borders_store.h"
#include "tracking/trackingwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QString text(const Form& w, const char* name)
{
    if (auto* e = w.get<QLineEdit>(QLatin1String(name)))
        return e->text();
    return QString();
}

// What a canvas shows equals what a fresh plot of the store draws.
void expectShowsTheStore(Canvas* canvas, const char* what)
{
    ASSERT_TRUE(canvas);
    const QImage shown = canvas->plotImage().copy();
    canvas->Refresh(true);
    EXPECT_TRUE(shown == canvas->plotImage()) << what << ": the canvas still shows an older plot";
}

// The trace and map windows over the recorded scene, and a folder for files.
class FirstDay : public RecordedScene {
protected:
    void SetUp() override
    {
        RecordedScene::SetUp();
        scripted().reset();
        ASSERT_TRUE(files.isValid());
    }

    // Saves the store's dot or border data as File > Save tracked data does, under `name`.
    QString saveAs(int trackMode, const QString& name)
    {
        Init::TrackMode = trackMode;
        Init::DotType = 1;
        const QString path = files.filePath(name);
        scripted().saveFiles.push_back(path);
        TrackingWindow::instance().SaveTrackedData2();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
        return path;
    }

    QTemporaryDir files;
};

} // namespace

// --- Plots follow the data -----------------------------------------------------------------

TEST_F(FirstDay, OpeningADotFileReplotsTheShownDotWindowAtOnce)
{
    // A file with two dots and no marker signal, saved under a name of the user's own.
    Init::NumberOfDots = 2;
    Init::SyncData = false;
    const QString path = saveAs(1, QStringLiteral("dots.dot"));
    Init::NumberOfDots = 6;
    Init::SyncData = true;

    DotWindow& w = open<DotWindow>(MenuItems::MenuDotWindow());
    const QImage before = w.dotCanvas()->plotImage().copy();
    scripted().openFiles.push_back(path);
    TrackingWindow::instance().OpenDot2();
    ASSERT_FALSE(Init::SyncData);
    ASSERT_EQ(Init::NumberOfDots, 2);
    EXPECT_FALSE(w.dotCanvas()->plotImage() == before);
    expectShowsTheStore(w.dotCanvas(), "dot window");
}

TEST_F(FirstDay, OpeningABorderFileReplotsTheShownBorderWindowOnEitherPage)
{
    Init::NrBorderSteps = 4;
    const QString path = saveAs(2, QStringLiteral("edge.bor"));
    Init::NrBorderSteps = kSteps;

    BorderWindow& w = open<BorderWindow>(MenuItems::MenuBorderWindow());
    auto* tabs = w.get<TabPanel>(QStringLiteral("TabPanel1"));
    for (int page : {0, 1}) {
        SCOPED_TRACE(page == 0 ? "traces" : "map");
        tabs->setValue(page);
        w.NrBorderTraces = kSteps;
        w.borderCanvas()->Refresh();
        scripted().openFiles.push_back(path);
        TrackingWindow::instance().OpenBorder2();
        ASSERT_EQ(Init::NrBorderSteps, 4);
        expectShowsTheStore(w.borderCanvas(), "border window");
    }
}

TEST_F(FirstDay, ReadingAPairListReplotsTheShownDotWindow)
{
    DotWindow& w = open<DotWindow>(MenuItems::MenuDotWindow());
    w.get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(3);  // "Horizontal dist"
    const QString list = files.filePath(QStringLiteral("pairs.txt"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n5\t6\n");
    }
    scripted().openFiles.push_back(list);
    w.ReadDotList();
    ASSERT_EQ(Init::NrDotpairs, 1);
    expectShowsTheStore(w.dotCanvas(), "dot window");
}

// --- A window made before a video takes the frame range ------------------------------------

namespace {

class MadeBeforeTheVideo : public TrackedClip::SceneClipSuite {
protected:
    static constexpr int kFrames = 40;
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clip = dir->filePath(QStringLiteral("band.mp4"));
        QString error;
        ASSERT_TRUE(TestClips::makeClip(clip, TestClips::cameraCodec(), 25.0, kFrames, TrackedClip::bandPicture,
                                        &error))
            << error.toStdString();
    }
    void SetUp() override { startProgramAfresh(); }
    void TearDown() override { startProgramAfresh(); }
};

} // namespace

TEST_F(MadeBeforeTheVideo, WindowsTakeTheRangeAndABorderRunShowsInTheBorderAndPlayBackWindows)
{
    App::instance();
    MainWindow::instance();
    // Cmd+2 before any video: every secondary window is made, on no frames at all.
    MenuItems::MenuDotWindow()->trigger();
    ASSERT_EQ(Init::BorderTraceWindowFrame, 1);

    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 2));
    TrackingWindow& tracking = TrackingWindow::instance();
    Canvas* frame = tracking.trackingCanvas();
    ASSERT_TRUE(frame->onMouseDown(40, 60));
    frame->onMouseDrag(280, 190);
    frame->onMouseUp(280, 190);
    tracking.get<QPushButton>(QStringLiteral("PushGo"))->click();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);

    EXPECT_EQ(Init::DotTraceWindowFrame, kFrames);
    EXPECT_EQ(text(DotWindow::instance(), "EditPatternStopNr"), QString::number(kFrames));

    MenuItems::MenuBorderWindow()->trigger();
    BorderWindow& border = BorderWindow::instance();
    EXPECT_EQ(Init::BorderTraceBeginFrame, 1);
    EXPECT_EQ(border.BorderTraceEndFrame, kFrames);
    int red = 0, blue = 0;
    const QImage& plot = border.borderCanvas()->plotImage();
    for (int y = 40; y < plot.height() - 40; ++y)
        for (int x = border.OrgX + 1; x < plot.width() - border.EndX; ++x) {
            red += plot.pixel(x, y) == qRgb(255, 0, 0);
            blue += plot.pixel(x, y) == qRgb(0, 0, 255);
        }
    EXPECT_GT(red, kFrames);
    EXPECT_GT(blue, kFrames);

    MenuItems::MenuPlayBackWindow()->trigger();
    PlayBackWindow& playBack = PlayBackWindow::instance();
    EXPECT_EQ(text(playBack, "EditTrackStartNr"), "1");
    EXPECT_EQ(text(playBack, "EditTrackStopNr"), QString::number(kFrames));
    EXPECT_EQ(playBack.StartFrameNr, 1);
    EXPECT_EQ(playBack.StopFrameNr, kFrames);
    // ">" replays that range, to its last frame.
    playBack.get<QPushButton>(QStringLiteral("PushPlay"))->click();
    EXPECT_EQ(playBack.get<QLabel>(QStringLiteral("FrameNrLabel"))->text().trimmed(), QString::number(kFrames));
}

// --- A new video leaves nothing of the old one ---------------------------------------------

// A video opened in place of the one tracked: the shown dot and border windows plot none
// of the old traces at the new rate, the play-back window draws none of the old dots,
// areas or borders over the new frames, and no title names the old files. Data read
// before any video was open stay for the video opened next.
TEST_F(FirstDay, ANewVideoClearsTheOldVideosDataFromEveryShownWindow)
{
    DotWindow& dots = open<DotWindow>(MenuItems::MenuDotWindow());
    BorderWindow& border = open<BorderWindow>(MenuItems::MenuBorderWindow());
    PlayBackWindow& playBack = open<PlayBackWindow>(MenuItems::MenuPlayBackWindow());
    // All three on the screen at once.
    dots.show();
    border.show();
    Init::DotFileNameOnDisk = QStringLiteral("monday.dot");
    Init::BorderFileNameOnDisk = QStringLiteral("monday.bor");
    const auto traceInk = [](Canvas* canvas) {
        int ink = 0;
        const QImage& plot = canvas->plotImage();
        for (int y = 0; y < plot.height(); ++y)
            for (int x = 0; x < plot.width(); ++x)
                ink += plot.pixel(x, y) == qRgb(255, 0, 0) || plot.pixel(x, y) == qRgb(0, 0, 255);
        return ink;
    };
    // What the play-back's overlay boxes change on its canvas: nothing when it draws none.
    const auto overlayShown = [&playBack] {
        const char* boxes[] = {"CheckDisplaySelectedArea", "CheckDisplayArrows", "CheckPlotDotNumbers",
                               "CheckPlotDots", "CheckDisplayBorderDots"};
        const QImage with = playBack.playBackCanvas()->image().copy();
        for (const char* box : boxes)
            playBack.get<QCheckBox>(QLatin1String(box))->setChecked(false);
        playBack.UpdatePlayBackFrame();
        const QImage without = playBack.playBackCanvas()->image().copy();
        for (const char* box : boxes)
            playBack.get<QCheckBox>(QLatin1String(box))->setChecked(true);
        playBack.UpdatePlayBackFrame();
        return with != without;
    };
    dots.dotCanvas()->Refresh(true);
    border.borderCanvas()->Refresh(true);
    ASSERT_GT(traceInk(dots.dotCanvas()), 500);
    ASSERT_GT(traceInk(border.borderCanvas()), 500);
    ASSERT_TRUE(overlayShown());

    QString error;
    const QString other = files.filePath(QStringLiteral("tuesday.avi"));
    ASSERT_TRUE(TestClips::makeClip(other, MovieCodec::MotionJpeg, 30.0, 40,
                                    [](int k) { return TestClips::indexPattern(k, 320, 240); }, &error))
        << error.toStdString();
    ASSERT_TRUE(dots.isVisible() && border.isVisible() && playBack.isVisible());
    ASSERT_TRUE(MainWindow::instance().OpenVideo(other));
    EXPECT_EQ(traceInk(dots.dotCanvas()), 0);
    EXPECT_EQ(traceInk(border.borderCanvas()), 0);
    EXPECT_FALSE(overlayShown());
    for (Form* w : std::initializer_list<Form*>{&dots, &border})
        EXPECT_FALSE(w->windowTitle().contains(QStringLiteral("monday"))) << w->windowTitle().toStdString();
    EXPECT_EQ(Init::NumberOfDotMarks, 0);
    EXPECT_EQ(Init::NumberOfBorderMarks, 0);
    // The play-back's step is a second of the new video, and its counters name the frame
    // it shows.
    EXPECT_EQ(text(playBack, "StepLabel"), QStringLiteral("30"));
    for (int k = 0; k < 3; ++k)
        playBack.get<QPushButton>(QStringLiteral("PushButFrameForward"))->click();
    const int shown = TestClips::readIndexPattern(Init::PlayBackPicture) + 1;
    EXPECT_GT(shown, 1);
    EXPECT_EQ(playBack.get<QLabel>(QStringLiteral("StaticFrameCounter"))->text(),
              QStringLiteral(" Frame = %1").arg(shown));
    EXPECT_EQ(playBack.get<QLabel>(QStringLiteral("FrameNrLabel"))->text().trimmed(), QString::number(shown));

    // Data read with no video open (as a data file is), then its video opened: they stay.
    startProgramAfresh();
    App::instance();
    MainWindow::instance();
    fillStore();
    Init::MovieAvailable = false;
    ASSERT_TRUE(MainWindow::instance().OpenVideo(clip()));
    EXPECT_TRUE(Init::DotDataAvailable);
    EXPECT_TRUE(Init::BorderDataAvailable);
    EXPECT_TRUE(Init::SyncData);
    EXPECT_EQ(Init::NumberOfBorderMarks, 2);
}

// --- Keys act on the plot, whatever was clicked ---------------------------------------------

TEST_F(FirstDay, NoButtonBoxOrPopUpOfTheTraceWindowsTakesTheFocus)
{
    for (Form* w : std::initializer_list<Form*>{&DotWindow::instance(), &BorderWindow::instance()}) {
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QScrollBar*>(c) ||
                qobject_cast<QTabBar*>(c)) {
                EXPECT_EQ(c->focusPolicy(), Qt::NoFocus) << w->windowTitle().toStdString() << ": "
                                                         << c->objectName().toStdString();
            }
        }
    }
}

TEST_F(FirstDay, TabAndArrowsAfterAClickOnAControlStepTheTrace)
{
    struct Case {
        QAction* command;
        const char* box;
    };
    for (const Case& c : {Case{MenuItems::MenuBorderWindow(), "CheckPlotMarks"},
                          Case{MenuItems::MenuDotWindow(), "CheckPlotTimes"}}) {
        c.command->trigger();
        Form* w = DotWindow::instance().isVisible() ? static_cast<Form*>(&DotWindow::instance())
                                                    : static_cast<Form*>(&BorderWindow::instance());
        SCOPED_TRACE(w->windowTitle().toStdString());
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        auto current = [w] {
            if (auto* b = qobject_cast<BorderWindow*>(w))
                return b->CurrTraceNr;
            return static_cast<DotWindow*>(w)->CurrTraceNr;
        };
        auto* popup = w->get<QComboBox>(QStringLiteral("PopupTracingMode"));
        const int kind = popup->currentIndex();
        const int before = current();

        QCheckBox* box = w->get<QCheckBox>(QLatin1String(c.box));
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(box, Qt::LeftButton);
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        QTest::keyClick(focus, Qt::Key_Tab);
        EXPECT_EQ(current(), before + 1);
        focus = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        QTest::keyClick(focus, Qt::Key_Down);
        EXPECT_EQ(current(), before + 2);
        focus = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(current(), before + 1);
        EXPECT_EQ(popup->currentIndex(), kind);
    }
}

// --- A border point not found is a gap --------------------------------------------------

TEST(NotFoundBorderPoints, AreGapsInValuesTracesRangesAndTheMap)
{
    using namespace BorderTraces;
    // A straight scan's miss: five pixels above a selection whose top is at 170.
    const int32_t missed = Borders::NotFoundY(170);
    ASSERT_EQ(missed, 165);
    // Sides A and B of a curved border: y -1 on a side means not found there. A straight
    // border misses at `missed` on its own plane; its -1 is a value like any other.
    struct Row {
        int scan;
        int32_t k1, k2, k3;
        int kind;
        int32_t v;
    } rows[] = {
        {Curved, 120, 7, 180, UpperBorder, 120},        {Curved, -1, 7, 180, UpperBorder, kGap},
        {Curved, 120, 7, -1, UpperBorder, 120},         {Curved, 120, 7, -1, LowerBorder, kGap},
        {Curved, -1, 7, 180, LowerBorder, 180},         {Curved, -1, 7, 180, Diameter, kGap},
        {Curved, 120, 7, -1, Diameter, kGap},           {Curved, 120, 7, 180, Diameter, 60},
        {Curved, missed, 7, 180, UpperBorder, missed},  {OneStraight, missed, 0, 0, UpperBorder, kGap},
        {OneStraight, 200, 0, 0, UpperBorder, 200},     {TwoStraight, missed, 220, 0, UpperBorder, kGap},
        {TwoStraight, missed, 220, 0, LowerBorder, 220}, {TwoStraight, 200, missed, 0, LowerBorder, kGap},
        {TwoStraight, 200, missed, 0, Diameter, kGap},  {TwoStraight, 200, 220, 0, Diameter, 20},
        {TwoStraight, -1, 220, 0, UpperBorder, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TraceValue(r.k1, r.k2, r.k3, r.scan, r.kind, missed), r.v)
            << r.scan << " " << r.k1 << " " << r.k2 << " " << r.k3 << " " << r.kind;

    // The same trace of either kind: frames 1..20 at 190 + f, frames 6..8 missed.
    struct Kind {
        int scan;
        int32_t lost;
    } kinds[] = {{Curved, -1}, {OneStraight, missed}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(testing::Message() << "scan kind " << k.scan);
        Table3<int32_t> buf(720, 9002, 3);
        for (int f = 1; f <= 20; ++f) {
            buf.set(1, f, 1, f >= 6 && f <= 8 ? k.lost : 190 + f);
            buf.set(1, f, 3, 300);
        }
        const Extremes e = CalcMaxMin(buf, k.scan, UpperBorder, 1, 1, 20, missed);
        EXPECT_EQ(e.min, 191);
        EXPECT_EQ(e.max, 210);
        GreyRange range{210, 191};
        if (k.scan == Curved) {
            ASSERT_TRUE(AutomaticRange(Curved, UpperBorder, 0, 0, e, &range));
            EXPECT_EQ(range.min, 191);
        }

        const QImage map = RenderMap(buf, k.scan, UpperBorder, 1, 1, 20, range, false, missed);
        // Frame 7: a colour of its own, neither end of the grey scale.
        EXPECT_EQ(map.pixel(6, 0), kMapGapColour);
        EXPECT_EQ(map.pixel(0, 0), qRgb(0, 0, 0));
        EXPECT_EQ(map.pixel(19, 0), qRgb(255, 255, 255));

        // One frame per pixel from frame 1: the trace breaks over the gap and rises again
        // from where it left off, never to the height of the miss.
        Geometry g;
        g.orgX = 30;
        g.traceScaleX = 1.0;
        g.begin = 1;
        g.canvasSizeX = 720;
        std::vector<int32_t> values;
        Values(buf, k.scan, UpperBorder, 1, 1, 20, missed, values);
        const std::vector<Polyline> lines = TracePoints(g, values, 200, 1.0, 0);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].front(), QPoint(30, 200));
        EXPECT_EQ(lines[0].back(), QPoint(34, 204));   // frame 5
        EXPECT_EQ(lines[1].front(), QPoint(38, 208));  // frame 9
        for (const Polyline& l : lines)
            for (const QPoint& p : l)
                EXPECT_LE(std::abs(p.y() - 200), 20);

        // The maximum search passes the gap over.
        const Extreme top =
            FindMax([&](int32_t f) { return Value(buf, k.scan, UpperBorder, 1, f, missed); }, 7, 4, 20);
        EXPECT_EQ(top.frame, 5);

        // Missed at the first frame: the first found frame is the trace's reference.
        buf.set(1, 1, 1, k.lost);
        Values(buf, k.scan, UpperBorder, 1, 1, 20, missed, values);
        const std::vector<Polyline> late = TracePoints(g, values, 200, 1.0, 0);
        ASSERT_FALSE(late.empty());
        EXPECT_EQ(late[0].front(), QPoint(31, 200));  // frame 2
    }
}

TEST_F(FirstDay, ACurvedBorderWithPointsNotFoundDrawsNoSpikeAndItsMapRangeIgnoresThem)
{
    // The band's edge as side A of a curve, side B below it; every fifth point of frames
    // 60..69 not found on side A.
    Init::ScanBorderType = 3;
    for (int n = 1; n <= kSteps; ++n)
        for (int f = 1; f <= kFrames; ++f) {
            Init::BorderBuf.set(n, f, 2, Init::BorderBuf(n, f, 0));
            Init::BorderBuf.set(n, f, 3, Init::BorderBuf(n, f, 1) + 40);
            if (f >= 60 && f < 70 && n % 5 == 0)
                Init::BorderBuf.set(n, f, 1, -1);
        }
    BorderWindow& w = open<BorderWindow>(MenuItems::MenuBorderWindow());
    auto* tabs = w.get<TabPanel>(QStringLiteral("TabPanel1"));
    tabs->setValue(0);
    w.borderCanvas()->Refresh();
    // Every trace pixel lies near its own row: the edge moves by a few pixels only.
    const QImage& plot = w.borderCanvas()->plotImage();
    int far = 0;
    for (int y = 0; y < plot.height() - 40; ++y)
        for (int x = w.OrgX + 1; x < plot.width() - w.EndX; ++x) {
            const QRgb c = plot.pixel(x, y);
            if (c != qRgb(255, 0, 0) && c != qRgb(0, 0, 255))
                continue;
            int nearest = INT_MAX;
            for (int n = 1; n <= kSteps; ++n)
                nearest = std::min(nearest, std::abs(y - w.CalcBaseY(n)));
            far += nearest > 30;
        }
    EXPECT_EQ(far, 0);

    tabs->setValue(1);
    w.borderCanvas()->Refresh();
    int lowest = INT_MAX;
    for (int f = 1; f <= w.BorderTraceEndFrame; ++f)
        lowest = std::min(lowest, int(SampleScene::bandTop(scene(), f - 1)));
    EXPECT_EQ(w.CurrMinVal, lowest);
    EXPECT_EQ(text(w, "EditCurrMinVal"), QString::number(lowest));
}

TEST_F(FirstDay, AStraightBorderWithColumnsMissedDrawsNoSpikeAndItsMapRangeIgnoresThem)
{
    // The band's edge as the recorded scene stores it, then every third column of frames
    // 60..69 missed, as the column scan stores a miss: above the selection.
    Init::BorderAmplF = 2.0;
    BorderWindow& w = open<BorderWindow>(MenuItems::MenuBorderWindow());
    auto* tabs = w.get<TabPanel>(QStringLiteral("TabPanel1"));
    tabs->setValue(0);
    w.borderCanvas()->Refresh(true);
    const QImage whole = w.borderCanvas()->plotImage().copy();
    for (int n = 1; n <= kSteps; n += 3)
        for (int f = 60; f < 70; ++f)
            Init::BorderBuf.set(n, f, 1, Init::SelTopY - 5);
    w.borderCanvas()->Refresh(true);

    // The misses only take pieces out of the traces: no trace pixel where the whole
    // traces have none, and some of theirs gone.
    const QImage& plot = w.borderCanvas()->plotImage();
    auto isTrace = [](QRgb c) { return c == qRgb(255, 0, 0) || c == qRgb(0, 0, 255); };
    int added = 0, gone = 0;
    for (int y = 0; y < plot.height() - 40; ++y)
        for (int x = w.OrgX + 1; x < plot.width() - w.EndX; ++x) {
            added += isTrace(plot.pixel(x, y)) && !isTrace(whole.pixel(x, y));
            gone += !isTrace(plot.pixel(x, y)) && isTrace(whole.pixel(x, y));
        }
    EXPECT_EQ(added, 0);
    EXPECT_GT(gone, 0);

    // The map's range is the selection's; the data's extremes shown beside it are those
    // of the points found.
    tabs->setValue(1);
    w.borderCanvas()->Refresh(true);
    int lowest = INT_MAX;
    for (int f = 1; f <= w.BorderTraceEndFrame; ++f)
        lowest = std::min(lowest, int(SampleScene::bandTop(scene(), f - 1)));
    EXPECT_EQ(w.BuffMinVal, lowest);
    EXPECT_EQ(w.CurrMinVal, Init::SelTopY);
    EXPECT_EQ(w.CurrMaxVal, Init::SelBotY);
}

TEST(NotFoundBorderPoints, TheTrackingOverlayDrawsACurvedMissNowhereAndAStraightMissBlue)
{
    startProgramAfresh();
    Init::SelLeftX = 100;
    Init::SelTopY = 50;
    Init::SelRightX = 400;
    Init::SelBotY = 250;
    Init::NrBorderSteps = 3;
    Init::NrScanPixels = 1;
    Init::TrackingBorderThickness = 5;
    Init::BorderMarkerColor = RGB(255, 0, 0);
    TrackingState st;
    st.Selecting = false;
    st.CurrFrameNr = 3;
    // Point 2 missed on side A (curved) or in its column (straight); points 1 and 3 found.
    for (int n = 1; n <= 3; ++n) {
        Init::BorderBuf.set(n, 3, 0, 100 * n);
        Init::BorderBuf.set(n, 3, 1, 120);
        Init::BorderBuf.set(n, 3, 2, 100 * n);
        Init::BorderBuf.set(n, 3, 3, 200);
    }
    struct Case {
        int type;
        int32_t missedY;
        QRgb drawn;  // at the miss's place
    } cases[] = {{3, -1, qRgb(255, 255, 255)}, {1, 45, qRgb(0, 0, 255)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        Init::ScanBorderType = c.type;
        Init::BorderBuf.set(2, 3, 1, c.missedY);
        QImage img(500, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        Graphics g;
        g.setTarget(&img);
        BordersStore::PlotScanBorder(st, g);
        // Nothing lines the top of the frame; the straight miss is blue above the selection.
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixel(x, 0), qRgb(255, 255, 255)) << x;
        EXPECT_EQ(img.pixel(202, std::max(c.missedY, 0) + 2), c.drawn);
        EXPECT_EQ(img.pixel(102, 122), qRgb(255, 0, 0));
        EXPECT_EQ(img.pixel(302, 122), qRgb(255, 0, 0));
    }
    startProgramAfresh();
}

// --- Names as saved or read -------------------------------------------------------------

TEST_F(FirstDay, TitlesAndPrintHeadersNameTheFileAsSavedOrRead)
{
    const QString dots = saveAs(1, QStringLiteral("my dots.dot"));
    DotWindow& dotWindow = open<DotWindow>(MenuItems::MenuDotWindow());
    EXPECT_TRUE(dotWindow.windowTitle().endsWith(QStringLiteral("(my dots.dot)")))
        << dotWindow.windowTitle().toStdString();

    // A file renamed after saving is named as read, not as it names itself inside.
    const QString saved = saveAs(2, QStringLiteral("edge.bor"));
    const QString renamed = files.filePath(QStringLiteral("renamed.bor"));
    ASSERT_TRUE(QFile::rename(saved, renamed));
    scripted().openFiles.push_back(renamed);
    TrackingWindow::instance().OpenBorder2();
    ASSERT_TRUE(scripted().messages.isEmpty());
    BorderWindow& border = open<BorderWindow>(MenuItems::MenuBorderWindow());
    EXPECT_TRUE(border.windowTitle().endsWith(QStringLiteral("(renamed.bor)"))) << border.windowTitle().toStdString();
    border.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    border.PlotPicture(PlotTarget::Kind::Page);
    EXPECT_TRUE(border.HeaderString.contains(QStringLiteral("renamed.bor"))) << border.HeaderString.toStdString();
    EXPECT_FALSE(border.HeaderString.contains(QStringLiteral("wandering dots.bor")));
}

// --- The pattern over the tracking window's frame ----------------------------------------

namespace {

class PatternFrame : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clip = dir->filePath(QStringLiteral("numbers.mkv"));
        QString error;
        ASSERT_TRUE(TestClips::makeLosslessClip(
            clip, 25.0, 12, [](int i) { return TestClips::indexPattern(i, 160, 120); }, &error))
            << error.toStdString();
    }
    void SetUp() override { startProgramAfresh(); }
    void TearDown() override { startProgramAfresh(); }
};

} // namespace

TEST_F(PatternFrame, ThePatternTabDrawsTheFrameTheTrackingWindowShows)
{
    App::instance();
    MainWindow::instance();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    TrackingWindow& tracking = TrackingWindow::instance();
    tracking.state().CurrFrameNr = 9;
    tracking.UpdateFrame();
    // One dot, far right of the frame, so its path covers none of it.
    for (int f = 1; f <= 12; ++f) {
        Init::BufDotX.set(1, f, 600);
        Init::BufDotY.set(1, f, 500);
    }
    Init::NumberOfDots = 1;
    Init::DotDataAvailable = true;

    MenuItems::MenuDotWindow()->trigger();
    DotWindow& w = DotWindow::instance();
    w.get<QLineEdit>(QStringLiteral("EditPatternStartNr"))->setText(QStringLiteral("3"));
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    w.get<QCheckBox>(QStringLiteral("CheckPlotCurrentFrame"))->setChecked(true);
    ASSERT_TRUE(Init::PlotFrameBackGround);
    const QImage drawn = w.dotCanvas()->plotImage().copy(w.OrgX, w.OrgY, 160, 120);
    EXPECT_EQ(TestClips::readIndexPattern(drawn), 8);  // frame 9 is picture 8
}

// --- The map's grey scale and pointer read-out -------------------------------------------

TEST_F(FirstDay, TheMapShowsItsGreyScaleAndReadsOutTheCellUnderThePointer)
{
    BorderWindow& w = open<BorderWindow>(MenuItems::MenuBorderWindow());
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    Canvas* canvas = w.borderCanvas();
    canvas->Refresh();
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "inverted" : "plain");
        w.InvertTones = invert;
        canvas->Refresh();
        const BorderTraces::MapLegend legend = BorderTraces::CalcMapLegend(
            canvas->image().width(), BorderTraces::GreyRange{w.CurrMaxVal, w.CurrMinVal}, invert);
        const QImage& plot = canvas->plotImage();
        const int y = legend.y + legend.height / 2;
        const int first = qRed(plot.pixel(legend.x + 1, y)), last = qRed(plot.pixel(legend.x + legend.width - 2, y));
        EXPECT_EQ(first, invert ? 255 : 0);
        EXPECT_EQ(last, invert ? 0 : 255);
        for (int x = legend.x + 2; x < legend.x + legend.width - 1; ++x) {
            const int step = qRed(plot.pixel(x, y)) - qRed(plot.pixel(x - 1, y));
            EXPECT_TRUE(invert ? step <= 0 : step >= 0) << x;
        }
        // Both values are drawn, beside the bar and inside the canvas.
        auto darkIn = [&plot](int x0, int x1) {
            int dark = 0;
            for (int x = std::max(x0, 0); x < std::min(x1, plot.width()); ++x)
                for (int yy = 0; yy < 20; ++yy)
                    dark += qRed(plot.pixel(x, yy)) < 128;
            return dark;
        };
        EXPECT_GT(darkIn(legend.x - 40, legend.x - 1), 0);
        EXPECT_GT(darkIn(legend.x + legend.width + 1, plot.width()), 0);
        EXPECT_EQ(darkIn(plot.width() - 2, plot.width()), 0);
    }
    w.InvertTones = false;
    canvas->Refresh();
    // Beside the grey scale, the colour of the cells not found, named: a swatch in that
    // colour, no grey, and "not found".
    {
        QStringList texts;
        Graphics::setTextObserver([&texts](const QString& text, const QRect&) { texts << text; });
        canvas->Refresh();
        Graphics::setTextObserver({});
        EXPECT_TRUE(texts.contains(QStringLiteral("not found"))) << texts.join(QStringLiteral(", ")).toStdString();
        const BorderTraces::MapLegend legend = BorderTraces::CalcMapLegend(
            canvas->image().width(), BorderTraces::GreyRange{w.CurrMaxVal, w.CurrMinVal}, false);
        const QImage& plot = canvas->plotImage();
        int swatch = 0;
        for (int y = legend.y; y < legend.y + legend.height; ++y)
            for (int x = 0; x < legend.x; ++x)
                swatch += plot.pixel(x, y) == BorderTraces::kMapGapColour;
        EXPECT_GE(swatch, 30);
        EXPECT_NE(qRed(BorderTraces::kMapGapColour), qBlue(BorderTraces::kMapGapColour));
    }

    // A pointer move over a cell draws its read-out beside the pointer over the kept map,
    // which is not drawn again.
    const QImage map = canvas->plotImage().copy();
    const int x = 200, y = 300;
    canvas->onMouseMove(x, y);
    EXPECT_TRUE(canvas->plotImage() == map);
    const QImage& shown = canvas->image();
    int changedRight = 0, changedElsewhere = 0;
    for (int yy = 0; yy < shown.height(); ++yy)
        for (int xx = 0; xx < shown.width(); ++xx)
            if (shown.pixel(xx, yy) != map.pixel(xx, yy))
                (xx > x && yy < y ? changedRight : changedElsewhere)++;
    EXPECT_GT(changedRight, 100);
    EXPECT_EQ(changedElsewhere, 0);
    // Off the map the read-out goes.
    canvas->onMouseMove(5, 5);
    EXPECT_TRUE(canvas->image() == map);
}

TEST(MapReadOut, TheCellReadOutIsTheCellDrawnUnderThePointer)
{
    using namespace BorderTraces;
    // Cells of several sizes, wider and narrower than a pixel: a picture with a colour per
    // cell, drawn as the map is, shows under every pixel the cell CellAt names.
    struct Case {
        int32_t begin, end, rows;
    } cases[] = {{1, 101, 53}, {1, 9000, 720}, {20, 25, 3}, {5, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.begin << ".." << c.end << " x " << c.rows);
        const MapLayout l = CalcMapLayout(790, 650, Margins{}, c.begin, c.end, c.rows);
        QImage cells(l.cells, l.rows, QImage::Format_RGB32);
        for (int r = 0; r < l.rows; ++r)
            for (int k = 0; k < l.cells; ++k)
                cells.setPixel(k, r, qRgb(k % 256, k / 256, r % 256));
        QImage canvas(790, 650, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        Graphics g(&canvas);
        g.DrawPicture(cells, l.left, l.top, l.width, l.height, 0, 0, l.cells, l.rows);
        int wrong = 0, inside = 0;
        for (int y = 0; y < 650; y += 3)
            for (int x = 0; x < 790; x += 3) {
                int32_t k = -1, row = -1;
                if (!l.CellAt(x, y, &k, &row))
                    continue;
                ++inside;
                wrong += canvas.pixel(x, y) != cells.pixel(k, row - 1);
            }
        EXPECT_GT(inside, 1000);
        EXPECT_EQ(wrong, 0);
        int32_t k = 0, row = 0;
        EXPECT_FALSE(l.CellAt(l.left - 1, l.top, &k, &row));
        EXPECT_FALSE(l.CellAt(l.left, l.top + l.height, &k, &row));
        ASSERT_TRUE(l.CellAt(l.left + l.width - 1, l.top + l.height - 1, &k, &row));
        // The last pixel shows one of the last cells (the last, when a cell is wider than one).
        EXPECT_LE(k, l.cells - 1);
        EXPECT_GE(k, l.cells - 1 - l.cells / l.width);
        EXPECT_EQ(row, l.rows);
    }
}
