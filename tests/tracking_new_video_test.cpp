// A researcher tracks one video, opens the next and tracks it: nothing of the first may
// show in any window, be tracked on or go into the second one's file.
#include "bordertraces/borderwindow.h"
#include "datafiles/trackedfile.h"
#include "mainwindow/mainwindow.h"
#include "state/init.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kFramesA = 60;
constexpr int kFramesB = 40;

SampleScene::Layout layoutA()
{
    SampleScene::Layout l;
    l.dots = 5;
    return l;
}

// Another size, so that its dots wander on other paths than the first video's.
SampleScene::Layout layoutB()
{
    SampleScene::Layout l;
    l.width = 352;
    l.height = 288;
    l.dots = 2;
    return l;
}

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

QString label(const char* name)
{
    if (auto* l = w().get<QLabel>(QLatin1String(name)))
        return l->text().trimmed();
    if (auto* e = w().get<QLineEdit>(QLatin1String(name)))
        return e->text().trimmed();
    return QStringLiteral("(no control %1)").arg(QLatin1String(name));
}

// Pixels of the overlays' red (crosses, border points) on the tracking canvas, the scale
// bar's corner left out: the scene itself is grey.
int redPixels()
{
    const QImage& img = w().trackingCanvas()->image();
    const QRect scaleBar(0, 0, 100, 40);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == qRgb(255, 0, 0) && !scaleBar.contains(x, y);
    return n;
}

int borderTraceInk()
{
    BorderWindow& b = BorderWindow::instance();
    b.borderCanvas()->Refresh(true);
    const QImage& plot = b.borderCanvas()->plotImage();
    int n = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x)
            n += plot.pixel(x, y) == qRgb(255, 0, 0) || plot.pixel(x, y) == qRgb(0, 0, 255);
    return n;
}

class NewVideo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clipA = dir->filePath(QStringLiteral("monday.mp4"));
        clipB = dir->filePath(QStringLiteral("tuesday.mp4"));
        TrackedClip::makeSceneClip(clipA, layoutA(), kFramesA);
        TrackedClip::makeSceneClip(clipB, layoutB(), kFramesB);
    }
    static void TearDownTestSuite()
    {
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        delete dir;
        dir = nullptr;
    }

    // Video A tracked as a user tracks it: its dots, then the band's edge as a straight
    // border, its file saved; the border window shown.
    static void trackA()
    {
        scripted().reset();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clipA));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layoutA(), 0, QPoint(1, 1)));
        scripted().saveFiles.push_back(dir->filePath(QStringLiteral("monday.dot")));
        w().SaveTrackedData2();
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();

        ASSERT_NO_FATAL_FAILURE(TrackedClip::borderMode(1));
        Canvas* canvas = w().trackingCanvas();
        w().PushButton8_Action();
        canvas->onMouseMove(20, 170);
        ASSERT_TRUE(canvas->onMouseDown(20, 170));
        canvas->onMouseDrag(200, 200);
        canvas->onMouseDrag(300, 235);
        canvas->onMouseUp(300, 235);
        w().PushGo_Action();
        ASSERT_TRUE(Init::BorderDataAvailable);
        BorderWindow::instance().show();
        ASSERT_GT(borderTraceInk(), 100);
        // The frame shown after the run is not the first: the next video must not keep it.
        w().state().CurrFrameNr = 50;
        w().UpdateAndRefreshFrame();
        ASSERT_GT(redPixels(), 0);
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clipA, clipB;
};

} // namespace

TEST_F(NewVideo, NothingOfTheVideoBeforeIsShownTrackedOrSavedWithTheNext)
{
    ASSERT_NO_FATAL_FAILURE(trackA());
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clipB));
    ASSERT_EQ(Init::TotalNrFrames, kFramesB);

    // The tracking window: no cross, no border point, no count of the old items; the frame
    // shown is Start, and the information bar names no file of the old video.
    EXPECT_EQ(label("NrOfDotsLabel"), QStringLiteral("0"));
    EXPECT_EQ(w().state().CurrFrameNr, Init::StartTrackNr);
    EXPECT_EQ(label("FrameNrLabel"), QString::number(Init::StartTrackNr));
    EXPECT_FALSE(label("TrackedFileNameLabel").contains(QStringLiteral("monday"))) << label("TrackedFileNameLabel").toStdString();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::borderMode(1));
    EXPECT_EQ(redPixels(), 0);
    EXPECT_FALSE(w().get<QPushButton>(QStringLiteral("PushGo"))->isEnabled()) << "no border selection on this video yet";
    ASSERT_NO_FATAL_FAILURE(TrackedClip::dotMode(1));
    EXPECT_EQ(redPixels(), 0);
    EXPECT_FALSE(w().get<QPushButton>(QStringLiteral("PushGo"))->isEnabled()) << "no dot on this video yet";
    // The border window: no trace of the old border.
    EXPECT_EQ(borderTraceInk(), 0);

    // The new video's own dots, tracked and saved: the file holds them and nothing else.
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layoutB(), 0, QPoint(1, 1)));
    const QString saved = dir->filePath(QStringLiteral("tuesday.dot"));
    scripted().saveFiles.push_back(saved);
    w().SaveTrackedData2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString problem;
    const auto d = DataFiles::parse(f.readAll(), DataFiles::Kind::Dot, &problem);
    ASSERT_TRUE(d) << problem.toStdString();
    EXPECT_EQ(d->movieFileName, QStringLiteral("tuesday.mp4"));
    EXPECT_EQ(d->itemCount, layoutB().dots);
    EXPECT_EQ(d->totalNrFrames, kFramesB);
    ASSERT_EQ(d->startTrackNr, 1);
    ASSERT_EQ(d->stopTrackNr, kFramesB);
    ASSERT_EQ(int(d->values.size()), kFramesB * 2 * layoutB().dots);
    for (int frame = 1; frame <= kFramesB; ++frame)
        for (int dot = 0; dot < layoutB().dots; ++dot) {
            const QPoint truth = SampleScene::dotCentre(layoutB(), dot, frame - 1);
            const size_t at = size_t((frame - 1) * 2 * layoutB().dots + 2 * dot);
            EXPECT_LE(std::abs(d->values[at] - truth.x()), 1) << "dot " << dot + 1 << " frame " << frame;
            EXPECT_LE(std::abs(d->values[at + 1] - truth.y()), 1) << "dot " << dot + 1 << " frame " << frame;
        }
    EXPECT_EQ(d->markCount, 0);
    // Still no border of the old video anywhere.
    EXPECT_EQ(borderTraceInk(), 0);
}
