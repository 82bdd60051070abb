// From a recording to its traces: a clip of three dots moving on known paths is tracked,
// the dot file is saved and read back into an empty store, and the dot window shows it:
// each trace where the positions put it, marks set by a click and by "find Max" on the
// trace's highest point, and the pattern over the clip's own frame.
#include "app/app.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kFrames = 60;
constexpr int kDots = 3;
static_assert(kDots == SampleScene::Layout{}.dots, "the scene's own dots");

// The scene's own size: 320 x 240 with three dots.
SampleScene::Layout layout()
{
    return SampleScene::Layout{};
}

class DotTracesFromARun : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite()
    {
        App::instance();
        makeSuiteClip(layout(), kFrames);
    }

    // Opens the clip, clicks the dots on frame 1 and tracks every frame.
    static void trackTheClip()
    {
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        TrackedClip::trackDots(layout(), 1, QPoint(1, -1));
    }
};

} // namespace

TEST_F(DotTracesFromARun, ASavedDotFileIsReadAndPlotted)
{
    ASSERT_NO_FATAL_FAILURE(trackTheClip());
    int32_t tracked[kDots + 1][kFrames + 1][2] = {};
    for (int d = 1; d <= kDots; ++d)
        for (int f = 1; f <= kFrames; ++f) {
            tracked[d][f][0] = Init::BufDotX(d, f);
            tracked[d][f][1] = Init::BufDotY(d, f);
        }
    // The dots do move: a trace of zeros would prove nothing.
    ASSERT_NE(tracked[1][kFrames][0], tracked[1][1][0]);

    const QString file = dir->filePath(QStringLiteral("dots.dot"));
    scripted().saveFiles.push_back(file);
    TrackingWindow::instance().SaveTrackedData2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();

    // An empty store, then the file.
    Init::BufDotX.clearAll();
    Init::BufDotY.clearAll();
    Init::NumberOfDots = 0;
    Init::NrTrackedFrames = 0;
    Init::DotDataAvailable = false;
    scripted().openFiles.push_back(file);
    TrackingWindow::instance().OpenDot2();
    ASSERT_TRUE(Init::DotDataAvailable);
    ASSERT_EQ(Init::NumberOfDots, kDots);
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    for (int d = 1; d <= kDots; ++d)
        for (int f = 1; f <= kFrames; ++f)
            ASSERT_EQ(Init::BufDotX(d, f), tracked[d][f][0]) << d << " " << f;

    // Windows > Dot Window shows the traces of the file.
    MenuItems::MenuDotWindow()->trigger();
    DotWindow& w = DotWindow::instance();
    ASSERT_TRUE(w.isVisible());
    Canvas* canvas = w.dotCanvas();
    const DotTraces::Geometry geo = w.geometry();
    EXPECT_EQ(w.Range, kDots);
    EXPECT_EQ(w.BufSamples, kFrames);
    for (int d = 1; d <= kDots; ++d) {
        const int base = geo.baseY(d);
        for (int s : {2, 20, 40, 58}) {
            const int x = geo.sampleX(s);
            ASSERT_TRUE(geo.insideX(x)) << s;
            const int y = base + tracked[d][s][0] - tracked[d][1][0];
            EXPECT_EQ(canvas->image().pixel(x, y), d == w.CurrTraceNr ? qRgb(255, 0, 0) : qRgb(0, 0, 255))
                << "dot " << d << " sample " << s;
        }
    }

    // A click mark: the pointer's frame and its height above the base line.
    const int x30 = geo.sampleX(30);
    w.CurrTraceNr = 1;
    w.DotCanvas_MouseMove(x30, geo.baseY(1) - 5);
    w.DotCanvas_MouseDown(x30, geo.baseY(1) - 5);
    ASSERT_EQ(Init::NumberOfDotMarks, 1);
    EXPECT_EQ(Init::DotMarksBuf(1, 4), double(Init::CurrFrameNr));
    EXPECT_NEAR(Init::CurrFrameNr, 30, 1);
    EXPECT_EQ(Init::DotMarksBuf(1, 5), 5.0);

    // "find Max": the highest point of the trace within the bracket around the pointer.
    w.get<QRadioButton>(QStringLiteral("RadioFindMax"))->click();
    w.DotCanvas_MouseMove(x30, geo.baseY(1));
    w.DotCanvas_MouseDown(x30, geo.baseY(1));
    const int frame = Init::CurrFrameNr;
    int best = 0, at = -1;
    for (int f = std::max(1, frame - w.FindWin / 2); f <= std::min(kFrames, frame + w.FindWin / 2); ++f) {
        const int v = tracked[1][f][0] - tracked[1][1][0];
        if (at == -1 || v < best) {
            best = v;
            at = f;
        }
    }
    ASSERT_EQ(Init::NumberOfDotMarks, 2);
    EXPECT_EQ(Init::DotMarksBuf(2, 2), 2.0);
    EXPECT_EQ(Init::DotMarksBuf(2, 4), double(at));
    EXPECT_EQ(Init::DotMarksBuf(2, 5), double(-best));
    // Its tick stands on the trace's highest point.
    EXPECT_EQ(canvas->image().pixel(geo.markX(at), geo.baseY(1) + best - 10), qRgb(255, 0, 0));
    w.get<QRadioButton>(QStringLiteral("RadioFindMax1"))->click();

    // The pattern over the clip's own frame: the picture behind, the paths over it.
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    // Opening the play-back window turns the shared background flag on.
    w.get<QCheckBox>(QStringLiteral("CheckPlotCurrentFrame"))->setChecked(false);
    const QImage plain = canvas->image().copy();
    w.get<QCheckBox>(QStringLiteral("CheckPlotCurrentFrame"))->setChecked(true);
    const QImage scene = SampleScene::frame(layout(), 0);
    int near = 0;
    for (int y = 10; y < 230; y += 20)
        for (int x = 10; x < 310; x += 20) {
            const QRgb a = canvas->image().pixel(w.OrgX + x, w.OrgY + y), b = scene.pixel(x, y);
            near += std::abs(qGray(a) - qGray(b)) < 40;
        }
    EXPECT_GT(near, 150);
    EXPECT_NE(canvas->image(), plain);
    const QPoint p = SampleScene::dotCentre(layout(), 0, 20);
    EXPECT_EQ(canvas->image().pixel(w.OrgX + tracked[1][20][0], w.OrgY + tracked[1][20][1]), qRgb(255, 0, 0));
    EXPECT_LE(std::abs(tracked[1][20][0] - p.x()), 2);

    w.get<QCheckBox>(QStringLiteral("CheckPlotCurrentFrame"))->setChecked(false);
    // The flag set elsewhere while the window was hidden: shown again, the box follows it.
    w.hide();
    Init::PlotFrameBackGround = true;
    w.show();
    EXPECT_TRUE(w.get<QCheckBox>(QStringLiteral("CheckPlotCurrentFrame"))->isChecked());
    w.hide();
    w.get<QCheckBox>(QStringLiteral("CheckPlotCurrentFrame"))->setChecked(false);
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    Init::NumberOfDotMarks = 0;
    MenuItems::MenuMainWindow()->trigger();
}
