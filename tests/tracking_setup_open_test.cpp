// File > Open Set-up...: from the main window before the tracking window was ever shown it
// places every item of the set-up, as it does in a shown window; afterwards every setting
// control of the tracking window shows the value in force; a curve of fewer than two nodes
// is refused and leaves what was placed.
#include "analysis/borders.h"
#include "datafiles/setupfile.h"
#include "mainwindow/mainwindow.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/control_text.h"
#include "support/fresh_start.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kFrames = 30;

SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.dots = 3;
    return l;
}

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

// Dots at their centres on frame `start`, the band's edge, the marker, flipped
// vertically, with a marker threshold and range a new window does not have.
SetupFile::Setup sceneSetup(int start)
{
    SetupFile::Setup s;
    s.frameWidth = layout().width;
    s.frameHeight = layout().height;
    s.start = start;
    s.stop = kFrames - 2;
    s.trackMode = 1;
    s.dotType = 1;
    s.dotSearchSize = 13;
    // Flipped upside down: the set-up's points are frame points, the clicks land where the
    // flipped frame shows them.
    s.orientation = 2;
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, start - 1);
        s.dots.push_back({double(c.x()), double(layout().height - 1 - c.y())});
    }
    SetupFile::Border b;
    b.selection = {{60, 160}, {260, 236}};
    b.steps = 20;
    b.threshold = 50;
    b.scanPixels = 3;
    b.upOrDown = 1;
    b.lightToDark = false;
    s.border = b;
    const QRect m = SampleScene::markerRect(layout());
    s.marker = SetupFile::Marker{{{double(m.left() - 6), double(m.top() - 5)}, {double(m.right() + 8), double(m.bottom() + 8)}}, 55};
    return s;
}

class OpenSetup : public ::testing::Test {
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
    void SetUp() override
    {
        startProgramAfresh();
        ASSERT_TRUE(MainWindow::instance().OpenVideo(clip));
    }

    QString saved(const SetupFile::Setup& s, const QString& name)
    {
        const QString path = dir->filePath(name);
        QString message;
        EXPECT_TRUE(SetupFile::save(path, s, &message)) << message.toStdString();
        return path;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip;
};

TEST_F(OpenSetup, BeforeTheTrackingWindowWasShownEveryItemIsPlaced)
{
    const SetupFile::Setup s = sceneSetup(5);
    scripted().openFiles.push_back(saved(s, QStringLiteral("early.setup.json")));
    ASSERT_TRUE(Init::TrackingPicture.isNull()) << "the tracking window drew no frame yet";
    w().OpenSetup();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(Init::NumberOfDots, layout().dots);
    EXPECT_TRUE(Init::SelRightX > Init::SelLeftX);
    ASSERT_TRUE(Init::LedArea);
    EXPECT_NE(Init::LedArea->x2, Init::LedArea->x1);
    EXPECT_TRUE(w().state().ReadyGo);
    // Each dot where the flipped frame 5 shows it.
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, 4);
        EXPECT_NEAR(Init::BufDotX(d + 1, 5), c.x(), 1) << "dot " << d + 1;
        EXPECT_NEAR(Init::BufDotY(d + 1, 5), layout().height - 1 - c.y(), 1) << "dot " << d + 1;
    }
    const std::string early = SetupFile::toJson(w().CurrentSetup()).toStdString();

    // The same set-up opened again once the window shows a frame places the same items.
    Init::TrackingPicture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    w().UpdateAndRefreshFrame();
    scripted().openFiles.push_back(saved(s, QStringLiteral("shown.setup.json")));
    w().OpenSetup();
    EXPECT_EQ(SetupFile::toJson(w().CurrentSetup()).toStdString(), early);
}

TEST_F(OpenSetup, EveryControlShowsTheValueInForce)
{
    const SetupFile::Setup s = sceneSetup(4);
    // The main window names the zoom before, and the border tab is in front.
    Init::Zoom = 0.75;
    MainWindow::instance().UpdateInfoBar();
    ASSERT_TRUE(controlText(MainWindow::instance(), "FrameSizeLabel").endsWith(QStringLiteral("(75%)")));
    w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    scripted().openFiles.push_back(saved(s, QStringLiteral("controls.setup.json")));
    w().OpenSetup();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Init::Zoom, s.zoom);
    EXPECT_TRUE(controlText(MainWindow::instance(), "FrameSizeLabel")
                    .endsWith(QStringLiteral("(") + Str(Init::Zoom * 100.0) + QStringLiteral("%)")))
        << controlText(MainWindow::instance(), "FrameSizeLabel").toStdString();
    EXPECT_EQ(w().get<TabPanel>(QStringLiteral("TabPanel1"))->value(), Init::TrackMode - 1);
    EXPECT_EQ(controlText(w(), "TrackModeText"), QStringLiteral("Dot Tracking"));

    EXPECT_EQ(Init::FlipPictureVert, true);
    EXPECT_EQ(Init::LedThreshold, 55);
    EXPECT_EQ(Init::StartTrackNr, 4);
    EXPECT_EQ(Init::StopTrackNr, kFrames - 2);
    EXPECT_EQ(w().state().CurrFrameNr, 4);
    EXPECT_EQ(w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->isChecked(), Init::FlipPictureVert);
    EXPECT_EQ(w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"))->isChecked(), Init::FlipPictureHoriz);
    EXPECT_EQ(controlText(w(), "EditLEDtreshold"), Str(Init::LedThreshold));
    EXPECT_EQ(controlText(w(), "EditTrackStartNr"), Str(Init::StartTrackNr));
    EXPECT_EQ(controlText(w(), "EditTrackStopNr"), Str(Init::StopTrackNr));
    EXPECT_EQ(controlText(w(), "FrameNrLabel").trimmed(), Str(w().state().CurrFrameNr));
    EXPECT_EQ(controlText(w(), "StaticFrameCounter"), QStringLiteral(" Frame = ") + Str(w().state().CurrFrameNr));
    EXPECT_EQ(controlText(w(), "PushSearchSize"), QStringLiteral("Search size: ") + Str(Init::SearchSizeDot));
    EXPECT_EQ(controlText(w(), "NrOfDotsLabel"), Str(Init::NumberOfDots));
    EXPECT_EQ(controlText(w(), "PushNrBorderSteps"), QStringLiteral("Nr Border Steps: ") + Str(Init::NrBorderSteps));
    EXPECT_EQ(controlText(w(), "PushNrScanDots"), QStringLiteral("Nr scan pixels: ") + Str(Init::NrScanPixels));
    EXPECT_EQ(controlText(w(), "PushUporDown"), QStringLiteral("scan down -> up"));
    EXPECT_EQ(w().get<QComboBox>(QStringLiteral("PopupMenu1"))->currentIndex(), Init::DotType - 1);
    EXPECT_EQ(w().get<QComboBox>(QStringLiteral("PopupBorderType"))->currentIndex(), Init::ScanBorderType - 1);


    // The play-back window names the data files it replays.
    Init::DotDataAvailable = true;
    Init::DotFileNameOnDisk = QStringLiteral("before.dot");
    PlayBackWindow::instance().FollowData();
    EXPECT_EQ(controlText(PlayBackWindow::instance(), "TrackedDotFileNameLabel"), QStringLiteral("before.dot"));

    // A new video brings its own range; the controls show that, and the flips in force.
    ASSERT_TRUE(MainWindow::instance().OpenVideo(clip));
    // Its data files are none yet: the play-back window, following the data as the
    // program has it do on every change of them, names no file of the video before.
    PlayBackWindow::instance().FollowData();
    EXPECT_EQ(controlText(PlayBackWindow::instance(), "TrackedDotFileNameLabel"), QStringLiteral("DotFileName:"));
    EXPECT_EQ(controlText(w(), "EditTrackStartNr"), Str(Init::StartTrackNr));
    EXPECT_EQ(controlText(w(), "EditTrackStopNr"), Str(Init::StopTrackNr));
    EXPECT_EQ(w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->isChecked(), Init::FlipPictureVert);
    EXPECT_EQ(controlText(w(), "EditLEDtreshold"), Str(Init::LedThreshold));
    EXPECT_EQ(controlText(w(), "StaticFrameCounter"), QStringLiteral(" Frame = ") + Str(w().state().CurrFrameNr));
}

// The set-up's mode is the one in force and shown, whatever tab and pop-up were in front:
// its tab, its pop-up's choice, and every caption and control that choice shows.
TEST_F(OpenSetup, TheSetUpsModeIsShownWhateverWasInFront)
{
    const auto shown = [](const char* name) { return w().control(QLatin1String(name))->isVisibleTo(&w()); };
    // Areas, opened over a curved border's tab.
    {
        SetupFile::Setup s = sceneSetup(1);
        s.dots.clear();
        s.dotType = 2;
        s.areaSearchRange = 7;
        for (int d = 0; d < layout().dots; ++d) {
            const QPoint c = SampleScene::dotCentre(layout(), d, 0);
            const double y = layout().height - 1 - c.y();
            s.areas.push_back({{{double(c.x() - 9), y - 9}, {double(c.x() + 9), y + 9}}, 1});
        }
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
        w().get<QComboBox>(QStringLiteral("PopupBorderType"))->setCurrentIndex(2);
        scripted().openFiles.push_back(saved(s, QStringLiteral("areas.setup.json")));
        w().OpenSetup();
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(Init::TrackMode, 1);
        EXPECT_EQ(Init::DotType, 2);
        EXPECT_EQ(w().get<TabPanel>(QStringLiteral("TabPanel1"))->value(), 0);
        EXPECT_EQ(w().get<QComboBox>(QStringLiteral("PopupMenu1"))->currentIndex(), 1);
        EXPECT_EQ(controlText(w(), "TrackModeText"), QStringLiteral("Dot Tracking"));
        EXPECT_EQ(controlText(w(), "PushDeletAllDots"), QStringLiteral("Delete all areas"));
        EXPECT_EQ(controlText(w(), "StaticText15"), QStringLiteral("Nr of Areas:"));
        EXPECT_EQ(controlText(w(), "PushSearchSize"), QStringLiteral("Search range: ") + Str(Init::CorrShiftSize));
        EXPECT_EQ(controlText(w(), "NrOfDotsLabel"), Str(layout().dots));
        EXPECT_TRUE(w().state().ReadyGo);
    }
    // A curve, opened over the areas' tab: scanned as the set-up says, nodes inserted.
    {
        SetupFile::Setup s = sceneSetup(1);
        s.trackMode = 2;
        SetupFile::Border& b = *s.border;
        b.scanType = 3;
        b.upOrDown = 2;
        b.curveSteps = 12;
        for (const double x : {40.0, 160.0, 280.0})
            b.nodes.push_back({{x, 60}, {x + 20, 60}, {x - 20, 60}});
        // Two straight borders chosen before: no node insertion.
        w().get<QComboBox>(QStringLiteral("PopupBorderType"))->setCurrentIndex(1);
        ASSERT_FALSE(w().state().InsertNewNode);
        w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
        w().get<QComboBox>(QStringLiteral("PopupMenu1"))->setCurrentIndex(1);
        scripted().openFiles.push_back(saved(s, QStringLiteral("curve.setup.json")));
        w().OpenSetup();
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(Init::TrackMode, 2);
        EXPECT_EQ(Init::ScanBorderType, 3);
        EXPECT_EQ(w().get<TabPanel>(QStringLiteral("TabPanel1"))->value(), 1);
        EXPECT_EQ(w().get<QComboBox>(QStringLiteral("PopupBorderType"))->currentIndex(), 2);
        EXPECT_EQ(controlText(w(), "TrackModeText"), QStringLiteral("Border Tracking"));
        EXPECT_EQ(w().state().UpOrDown, 2);
        EXPECT_EQ(controlText(w(), "PushUporDown"), Borders::UpOrDownCaption(3, 2));
        EXPECT_EQ(controlText(w(), "PushNrBorderSteps"), QStringLiteral("Nr Handles: ") + Str(w().state().HandleNr));
        EXPECT_TRUE(w().state().InsertNewNode);
        EXPECT_TRUE(shown("CheckInsertNewNode"));
        EXPECT_TRUE(w().get<QCheckBox>(QStringLiteral("CheckInsertNewNode"))->isChecked());
        EXPECT_TRUE(shown("EditHandleLength"));
        EXPECT_FALSE(shown("PushButtonTestBorder"));
        EXPECT_EQ(w().state().NrCoord, 3);
        EXPECT_TRUE(w().state().ReadyGo);
    }
}

TEST_F(OpenSetup, ACurveOfOneNodeIsRefusedAndNothingIsErased)
{
    scripted().openFiles.push_back(saved(sceneSetup(1), QStringLiteral("first.setup.json")));
    w().OpenSetup();
    ASSERT_EQ(Init::NumberOfDots, layout().dots);
    const std::string before = SetupFile::toJson(w().CurrentSetup()).toStdString();

    SetupFile::Setup curve = sceneSetup(1);
    curve.border->scanType = 3;
    curve.border->nodes.push_back({{20, 100}, {40, 100}, {0, 100}});
    scripted().openFiles.push_back(saved(curve, QStringLiteral("curve.setup.json")));
    w().OpenSetup();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral("fewer than two nodes"))) << scripted().messages[0].toStdString();
    EXPECT_EQ(Init::NumberOfDots, layout().dots);
    EXPECT_EQ(SetupFile::toJson(w().CurrentSetup()).toStdString(), before);
}

} // namespace
