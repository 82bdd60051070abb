#include "support/tracked_clip.h"

#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <cmath>

namespace TrackedClip {

namespace {

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

void choose(int tab, const char* popupName, int index)
{
    auto* tabs = w().get<TabPanel>(QStringLiteral("TabPanel1"));
    ASSERT_TRUE(tabs);
    tabs->setValue(tab == 0 ? 1 : 0);
    tabs->setValue(tab);
    auto* popup = w().get<QComboBox>(QLatin1String(popupName));
    ASSERT_TRUE(popup);
    popup->setCurrentIndex(index == 0 ? 1 : 0);
    popup->setCurrentIndex(index);
}

} // namespace

void makeSceneClip(const QString& path, const SampleScene::Layout& layout, int frames)
{
    QString error;
    ASSERT_TRUE(TestClips::makeClip(path, TestClips::cameraCodec(), 25.0, frames,
                                    [layout](int i) { return SampleScene::frame(layout, i); }, &error))
        << error.toStdString();
}

int bandTop(int picture)
{
    return int(std::lround(90 + 12 * std::sin(2 * M_PI * picture / 25.0)));
}

int bandBottom(int picture)
{
    return int(std::lround(150 + 10 * std::sin(2 * M_PI * picture / 40.0 + 1.0)));
}

QImage bandPicture(int picture)
{
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    for (int y = bandTop(picture); y < bandBottom(picture); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(0, 0, 0));
    return img;
}

void open(const QString& clip)
{
    ASSERT_TRUE(MainWindow::instance().OpenVideo(clip));
    Init::Zoom = 1.0;
    Init::FrameOrgX = Init::FrameOrgY = 0;
    Init::TrackingPicture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    Keys::resetCancel();
    w().PushButton8_Action();  // "first"
    ASSERT_EQ(w().state().CurrFrameNr, 1);
}

void dotMode(int dotType)
{
    ASSERT_NO_FATAL_FAILURE(choose(0, "PopupMenu1", dotType - 1));
    ASSERT_EQ(Init::TrackMode, 1);
    ASSERT_EQ(Init::DotType, dotType);
}

void borderMode(int borderType)
{
    ASSERT_NO_FATAL_FAILURE(choose(1, "PopupBorderType", borderType - 1));
    ASSERT_EQ(Init::TrackMode, 2);
    ASSERT_EQ(Init::ScanBorderType, borderType);
}

void openForDots(const QString& clip)
{
    ASSERT_NO_FATAL_FAILURE(open(clip));
    Init::BufDotX.clearAll();
    Init::BufDotY.clearAll();
    Init::NumberOfDots = 0;
    Init::SearchSizeDot = 15;
    w().InitTrackingWindow();
    ASSERT_NO_FATAL_FAILURE(dotMode(1));
    ASSERT_EQ(w().state().CurrFrameNr, 1);
}

void openForBorders(const QString& clip, int borderType)
{
    ASSERT_NO_FATAL_FAILURE(open(clip));
    w().state().NrCoord = 0;
    w().state().LightToDark = true;
    w().InitTrackingWindow();
    ASSERT_NO_FATAL_FAILURE(borderMode(borderType));
    ASSERT_EQ(w().state().CurrFrameNr, 1);
}

void clickDots(const SampleScene::Layout& layout, int picture, QPoint offset)
{
    Canvas* canvas = w().trackingCanvas();
    for (int d = 0; d < layout.dots; ++d) {
        const QPoint p = SampleScene::dotCentre(layout, d, picture) + offset;
        canvas->onMouseMove(p.x(), p.y());
        ASSERT_TRUE(canvas->onMouseDown(p.x(), p.y())) << "dot " << d;
        if (d == layout.dots - 1)
            canvas->onMouseDrag(p.x() + 1, p.y());
        canvas->onMouseUp(p.x(), p.y());
    }
}

void trackDots(const SampleScene::Layout& layout, int picture, QPoint offset)
{
    ASSERT_NO_FATAL_FAILURE(clickDots(layout, picture, offset));
    ASSERT_EQ(Init::NumberOfDots, layout.dots);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, Init::TotalNrFrames);
}

void SceneClipSuite::makeSuiteClip(const SampleScene::Layout& layout, int frames)
{
    dir = new QTemporaryDir;
    ASSERT_TRUE(dir->isValid());
    clip = dir->filePath(QStringLiteral("scene.mp4"));
    makeSceneClip(clip, layout, frames);
}

void SceneClipSuite::TearDownTestSuite()
{
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
    delete dir;
    dir = nullptr;
    clip.clear();
}

} // namespace TrackedClip
