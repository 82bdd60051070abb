// Borders end to end on clips made here: a dark band whose two edges move up and down is
// selected with a drag and tracked with two straight borders, and a dark ring that moves
// is marked with curved-border nodes and handles and tracked with Go!. Every stored
// point must lie on the true edge of its frame.
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/plottarget.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kFrames = 100;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int32_t kUntouched = 7777;

// The band: black rows top..bottom-1 of clip picture i.
using TrackedClip::bandBottom;
using TrackedClip::bandPicture;
using TrackedClip::bandTop;

// The ring: black where a pixel centre lies between the radii around a centre that moves
// up and down. Pictures 40..45 show no ring at all.
constexpr double kInner = 130, kOuter = 170, kCurve = 150;
constexpr int kBlankFirst = 40, kBlankLast = 45;

QPointF RingCentre(int i)
{
    return QPointF(160, 300 + 6 * std::sin(2 * M_PI * i / 30.0));
}

QImage RingPicture(int i)
{
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    if (i >= kBlankFirst && i <= kBlankLast)
        return img;
    const QPointF c = RingCentre(i);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d = std::hypot(x + 0.5 - c.x(), y + 0.5 - c.y());
            if (d >= kInner && d < kOuter)
                img.setPixel(x, y, qRgb(0, 0, 0));
        }
    return img;
}

class BordersEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        const MovieCodec codec = TestClips::cameraCodec();
        QString error;
        bandClip = dir->filePath(QStringLiteral("band.mp4"));
        ASSERT_TRUE(TestClips::makeClip(bandClip, codec, 25.0, kFrames, bandPicture, &error)) << error.toStdString();
        ringClip = dir->filePath(QStringLiteral("ring.mp4"));
        ASSERT_TRUE(TestClips::makeClip(ringClip, codec, 25.0, kFrames, RingPicture, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        delete dir;
        dir = nullptr;
    }

    void Open(const QString& clip, int borderType)
    {
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, borderType));
        ASSERT_EQ(Init::TotalNrFrames, kFrames);
        for (int f = 0; f <= kFrames + 1; ++f)
            for (int n = 0; n <= 60; ++n)
                for (int c = 0; c <= 3; ++c)
                    Init::BorderBuf.set(n, f, c, kUntouched);
    }

    static TrackingWindow& w() { return TrackingWindow::instance(); }
    static Canvas* canvas() { return w().trackingCanvas(); }
    static QPushButton* button(const char* name) { return w().get<QPushButton>(QLatin1String(name)); }

    static void Go()
    {
        QPushButton* go = button("PushGo");
        ASSERT_TRUE(go);
        ASSERT_TRUE(go->isEnabled());
        go->click();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        EXPECT_TRUE(Init::BorderDataAvailable);
    }

    static QTemporaryDir* dir;
    static QString bandClip, ringClip;
};

QTemporaryDir* BordersEndToEnd::dir = nullptr;
QString BordersEndToEnd::bandClip;
QString BordersEndToEnd::ringClip;

} // namespace

TEST_F(BordersEndToEnd, TwoStraightBordersFollowBothEdgesOfTheBand)
{
    ASSERT_NO_FATAL_FAILURE(Open(bandClip, 2));
    // Drag the selection over the band: one column per 10 pixels of drag.
    canvas()->onMouseMove(40, 60);
    ASSERT_TRUE(canvas()->onMouseDown(40, 60));
    canvas()->onMouseDrag(200, 120);
    canvas()->onMouseDrag(280, 190);
    canvas()->onMouseUp(280, 190);
    ASSERT_EQ(Init::NrBorderSteps, 24);
    ASSERT_EQ(w().state().ThresholdScan, 50);
    // Both halves scan from the selection's edges towards the middle, light to dark.
    ASSERT_EQ(w().state().UpOrDown, 2);
    ASSERT_TRUE(w().state().LightToDark);

    Go();
    for (int f = 1; f <= kFrames; ++f) {
        const int i = f - 1;  // frame n shows picture n - 1
        for (int n = 1; n <= 24; ++n) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " point " << n);
            // Columns x = 1, 11, ... of the 241-pixel selection: 241 / 24 = 10.04.
            EXPECT_EQ(Init::BorderBuf(n, f, 0), 40 + 1 + 10 * (n - 1));
            const int upper = Init::BorderBuf(n, f, 1), lower = Init::BorderBuf(n, f, 2);
            EXPECT_LE(std::abs(upper - bandTop(i)), 1);          // first dark row from above
            EXPECT_LE(std::abs(lower - bandBottom(i)), 1);       // last dark row, bottom - 1
            EXPECT_LE(std::abs((lower - upper) - (bandBottom(i) - bandTop(i))), 2);
        }
        // Nothing beyond the 24 columns.
        EXPECT_EQ(Init::BorderBuf(25, f, 0), kUntouched);
    }
    EXPECT_EQ(Init::BorderBuf(1, 0, 0), kUntouched);
    EXPECT_EQ(Init::BorderBuf(1, kFrames + 1, 0), kUntouched);
}

TEST_F(BordersEndToEnd, TheTestButtonScansTheFrameShownAndTheTogglesRelabel)
{
    ASSERT_NO_FATAL_FAILURE(Open(bandClip, 1));
    ASSERT_TRUE(canvas()->onMouseDown(50, 40));
    canvas()->onMouseDrag(150, 200);
    canvas()->onMouseUp(150, 200);
    ASSERT_EQ(Init::NrBorderSteps, 10);
    EXPECT_TRUE(w().state().Selecting);

    // One border, scanned up -> down, light to dark: the band's upper edge.
    Init::BorderDataAvailable = false;
    button("PushButtonTestBorder")->click();
    EXPECT_FALSE(w().state().Selecting);
    EXPECT_FALSE(Init::BorderDataAvailable);
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(Init::BorderBuf(n, 1, 0), 50 + 1 + 10 * (n - 1));
        EXPECT_LE(std::abs(Init::BorderBuf(n, 1, 1) - bandTop(0)), 1);
    }

    // Dark to light and upwards: from the bottom up the scan passes through the band and
    // finds where it leaves it at the top, the white row above the band.
    Init::NrTrackedFrames = 1;  // the toggles prefill the frames tracked so far
    button("PushLightToDark")->click();
    EXPECT_EQ(button("PushLightToDark")->text(), QStringLiteral("scan dark -> light"));
    EXPECT_TRUE(w().state().Selecting);
    button("PushUporDown")->click();
    EXPECT_EQ(button("PushUporDown")->text(), QStringLiteral("scan down -> up"));
    // The toggles prefilled components 1 and 2 with 0 (dark to light, one border).
    EXPECT_EQ(Init::BorderBuf(3, 1, 1), 0);
    button("PushButtonTestBorder")->click();
    for (int n = 1; n <= 10; ++n)
        EXPECT_LE(std::abs(Init::BorderBuf(n, 1, 1) - (bandTop(0) - 1)), 1) << n;
}

TEST_F(BordersEndToEnd, CurvedBordersFollowBothEdgesOfAMovingRing)
{
    ASSERT_NO_FATAL_FAILURE(Open(ringClip, 3));
    Init::NrBorderSteps = 30;
    ASSERT_EQ(w().state().UpOrDown, 1);  // in -> out for a curved border
    // Five nodes on the middle of the ring, over the top from left to right.
    const std::vector<double> angles = {215, 242.5, 270, 297.5, 325};
    const QPointF c0 = RingCentre(0);  // frame 1
    std::vector<QPoint> nodes;
    for (double a : angles)
        nodes.push_back((c0 + kCurve * QPointF(std::cos(a * M_PI / 180), std::sin(a * M_PI / 180))).toPoint());

    auto* insert = w().get<QCheckBox>(QStringLiteral("CheckInsertNewNode"));
    ASSERT_TRUE(insert);
    // Choosing curved borders ticks " insert new node?".
    ASSERT_TRUE(insert->isChecked());
    ASSERT_TRUE(w().state().InsertNewNode);
    for (const QPoint& p : nodes) {
        canvas()->onMouseMove(p.x(), p.y());
        ASSERT_EQ(w().state().CurrNode, 0);
        ASSERT_TRUE(canvas()->onMouseDown(p.x(), p.y()));
        canvas()->onMouseUp(p.x(), p.y());
    }
    insert->setChecked(false);
    ASSERT_FALSE(w().state().InsertNewNode);
    ASSERT_EQ(w().state().NrCoord, 5);
    EXPECT_EQ(scripted().beeps, 5);

    // Drag each node's first handle onto the tangent; the second follows opposite.
    const double phi = (angles[1] - angles[0]) * M_PI / 180;
    const double k = 4.0 / 3.0 * std::tan(phi / 4) * kCurve;
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(testing::Message() << "node " << n);
        const QPoint handle(w().state().Coord(n, 3), w().state().Coord(n, 4));
        canvas()->onMouseMove(handle.x(), handle.y());
        ASSERT_EQ(w().state().CurrNode, n);
        ASSERT_EQ(w().state().CurrHandle, 3);
        const double a = angles[n - 1] * M_PI / 180;
        const QPoint target = (QPointF(nodes[n - 1]) + k * QPointF(-std::sin(a), std::cos(a))).toPoint();
        ASSERT_TRUE(canvas()->onMouseDown(handle.x(), handle.y()));
        canvas()->onMouseDrag(target.x(), target.y());
        canvas()->onMouseUp(target.x(), target.y());
        EXPECT_EQ(w().state().Coord(n, 3), target.x());
        EXPECT_EQ(w().state().Coord(n, 5), 2 * nodes[n - 1].x() - target.x());
        EXPECT_EQ(w().state().CurrNode, 0);
    }
    ASSERT_EQ(w().state().NrCoord, 5);
    ASSERT_TRUE(w().state().ReadyGo);

    // Inside the ring the darkness falls at both edges: dark to light.
    button("PushLightToDark")->click();
    ASSERT_FALSE(w().state().LightToDark);
    EXPECT_EQ(button("PushLightToDark")->text(), QStringLiteral("scan dark -> light"));

    Go();
    const int lines = w().state().HandleNr;
    ASSERT_GE(lines, 25);
    ASSERT_LE(lines, 35);
    for (int f = 1; f <= kFrames; ++f) {
        const int i = f - 1;
        const bool blank = i >= kBlankFirst && i <= kBlankLast;
        const QPointF c = RingCentre(i);
        for (int n = 1; n <= lines; ++n) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " line " << n);
            if (blank) {
                // Nothing found: stored as not found, never a crossing of another line or
                // frame nor what the buffer held.
                EXPECT_EQ(Init::BorderBuf(n, f, 1), -1);
                EXPECT_EQ(Init::BorderBuf(n, f, 3), -1);
                EXPECT_NE(Init::BorderBuf(n, f, 0), kUntouched);
                EXPECT_NE(Init::BorderBuf(n, f, 2), kUntouched);
                continue;
            }
            // The stored values are the top-left corners of 5 x 5 marks; the points are
            // pixels, measured from their centres as the ring was drawn.
            const QPointF a(Init::BorderBuf(n, f, 0) + 2.5, Init::BorderBuf(n, f, 1) + 2.5);
            const QPointF b(Init::BorderBuf(n, f, 2) + 2.5, Init::BorderBuf(n, f, 3) + 2.5);
            EXPECT_NEAR(std::hypot(a.x() - c.x(), a.y() - c.y()), kInner, 2.0);
            EXPECT_NEAR(std::hypot(b.x() - c.x(), b.y() - c.y()), kOuter, 2.0);
        }
        // No line beyond the curve's own. (Frame 1 also holds the scans of the node edits
        // made on it, with the curve as it stood then.)
        if (f > 1) {
            EXPECT_EQ(Init::BorderBuf(lines + 1, f, 0), kUntouched) << "frame " << f;
        }
    }
}

TEST_F(BordersEndToEnd, APressInCurvedModeKeepsTheTrackedCurve)
{
    ASSERT_NO_FATAL_FAILURE(Open(ringClip, 3));
    Init::NrTrackedFrames = 10;
    Init::NrBorderSteps = 30;
    Init::TopY = 0;
    Init::BotY = 55;
    for (int f = 0; f <= 10; ++f)
        for (int c = 0; c <= 3; ++c)
            Init::BorderBuf.set(3, f, c, 100 + c);
    ASSERT_TRUE(canvas()->onMouseDown(10, 10));
    canvas()->onMouseUp(10, 10);
    button("PushUporDown")->click();
    EXPECT_EQ(button("PushUporDown")->text(), QStringLiteral("scan out -> in"));
    // Repaints draw the curve's scan but store nothing, the frame shown included.
    for (int f = 0; f <= 10; ++f)
        for (int c = 0; c <= 3; ++c)
            EXPECT_EQ(Init::BorderBuf(3, f, c), 100 + c) << "frame " << f << " component " << c;
}

TEST_F(BordersEndToEnd, AnExportDrawsTheSelectionIntoThePictureAndLeavesTheCanvasTheTarget)
{
    ASSERT_NO_FATAL_FAILURE(Open(bandClip, 1));
    ASSERT_TRUE(canvas()->onMouseDown(50, 40));
    canvas()->onMouseDrag(150, 200);
    canvas()->onMouseUp(150, 200);
    QImage picture = PlotTarget::whitePicture(Init::FrameSizeX, Init::FrameSizeY);
    w().state().Selecting = true;
    {
        const PlotTarget::Redirect toPicture(picture, PlotTarget::Kind::Picture);
        w().PlotSelectedArea();
        w().PlotScanBorder();
    }
    // The black frame of the selection and a start mark went into the picture...
    EXPECT_EQ(picture.pixel(50, 120), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(52, 42), qRgb(255, 0, 0));
    // ...and what is drawn afterwards goes to the canvas again.
    canvas()->image().fill(qRgb(255, 255, 255));
    w().PlotSelectedArea();
    EXPECT_EQ(canvas()->image().pixel(50, 120), qRgb(0, 0, 0));
}
