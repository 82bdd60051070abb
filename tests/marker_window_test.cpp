// The light marker on the tracking window, end to end: a clip whose bright square is lit
// on known frames, the marker rectangle dragged on the canvas, Go!, and the counts of
// every frame, at zoom 1 and 2; a rectangle dragged backwards counts nothing.
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kFrames = 30;
constexpr int kLastRunFrame = kFrames - 1;
// The marker: a 20 x 20 square at (150, 100) of the frame.
constexpr int kLedX = 150, kLedY = 100, kLedSide = 20;

bool litOn(int n)
{
    return n % 4 == 1 || n == 6 || n == 7 || n == 22;
}

QImage frameOf(int n)
{
    QImage frame(320, 240, QImage::Format_RGB32);
    frame.fill(qRgb(50, 50, 60));
    // Bright things elsewhere in the picture, never inside the marker rectangle.
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 300; ++x)
            frame.setPixel(x, y, qRgb(255, 255, 255));
    const QRgb led = litOn(n) ? qRgb(255, 250, 240) : qRgb(120, 110, 100);
    for (int y = kLedY; y < kLedY + kLedSide; ++y)
        for (int x = kLedX; x < kLedX + kLedSide; ++x)
            frame.setPixel(x, y, led);
    return frame;
}

void drag(Canvas* c, int x1, int y1, int x2, int y2)
{
    CanvasMouse::drag(c, x1, y1, x2, y2, 3);
}

class MarkerWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        QString error;
        ASSERT_TRUE(TestClips::makeLosslessClip(dir->filePath(QStringLiteral("led.mkv")), 25.0, kFrames, frameOf, &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::open(dir->filePath(QStringLiteral("led.mkv"))));
        // The "Sync" tab: light-marker mode.
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
        ASSERT_EQ(Init::TrackMode, 3);
        for (int f = 0; f <= Init::LastFrame(); ++f)
            Init::SyncBuffer.set(f, -1);
        Init::SyncData = false;
    }

    static TrackingWindow& w() { return TrackingWindow::instance(); }

    void run()
    {
        w().get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("1"));
        w().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QString::number(kLastRunFrame));
        ASSERT_TRUE(w().get<QPushButton>(QStringLiteral("PushGo"))->isEnabled());
        w().get<QPushButton>(QStringLiteral("PushGo"))->click();
        ASSERT_EQ(Init::NrTrackedFrames, kLastRunFrame);
    }

    static QTemporaryDir* dir;
};

QTemporaryDir* MarkerWindow::dir = nullptr;

} // namespace

TEST_F(MarkerWindow, CountsTheLitPixelsOfEveryFrame)
{
    Canvas* canvas = w().trackingCanvas();
    drag(canvas, 140, 90, 180, 130);
    EXPECT_EQ(Init::LedArea->x1, 140);
    EXPECT_EQ(Init::LedArea->y2, 130);
    run();
    EXPECT_TRUE(Init::SyncData);
    for (int f = 1; f <= kLastRunFrame; ++f)
        EXPECT_EQ(Init::SyncBuffer(f), litOn(f - 1) ? kLedSide * kLedSide : 0) << "frame " << f;  // picture f - 1
    EXPECT_EQ(Init::SyncBuffer(0), -1) << "frames outside the run are left alone";
    EXPECT_EQ(Init::SyncBuffer(kFrames), -1);

    // The rectangle is drawn over the frame: black on its edge, grey one pixel outside.
    const QImage& shown = canvas->image();
    EXPECT_EQ(shown.pixel(140, 90), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(179, 129), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(139, 89), qRgb(180, 180, 180));
    EXPECT_EQ(shown.pixel(180, 130), qRgb(180, 180, 180));
}

TEST_F(MarkerWindow, CountsInCanvasPixelsAtZoomTwo)
{
    // "+" four times: 1.0 + 4 x 0.25.
    for (int k = 0; k < 4; ++k)
        w().get<QPushButton>(QStringLiteral("PushButtonInc"))->click();
    ASSERT_DOUBLE_EQ(Init::Zoom, 2.0);
    drag(w().trackingCanvas(), 2 * kLedX - 20, 2 * kLedY - 20, 2 * (kLedX + kLedSide) + 20,
         2 * (kLedY + kLedSide) + 20);
    run();
    for (int f = 1; f <= kLastRunFrame; ++f)
        EXPECT_EQ(Init::SyncBuffer(f), litOn(f - 1) ? 4 * kLedSide * kLedSide : 0) << "frame " << f;
    w().get<QPushButton>(QStringLiteral("PushButtonControl"))->click();
    ASSERT_DOUBLE_EQ(Init::Zoom, 1.0);
}

TEST_F(MarkerWindow, RectangleDraggedBackwardsCountsNothing)
{
    drag(w().trackingCanvas(), 180, 130, 140, 90);
    run();
    EXPECT_TRUE(Init::SyncData);
    for (int f = 1; f <= kLastRunFrame; ++f)
        EXPECT_EQ(Init::SyncBuffer(f), 0) << "frame " << f;
}
