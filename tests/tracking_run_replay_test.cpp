// The tracking run's frame loop, the single steps, jumps and replays of the tracking
// window, without a video: what frames they go through, where they stop, what they beep
// and what they leave on the controls.
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/tracking_window_peer.h"
#include "tracking/trackingwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class TrackingRunTest : public ::testing::Test {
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
        Init::NumberOfDots = 0;
        Init::MovieAvailable = false;
        Init::TrackingPicture = QImage();
        Init::FrameSizeX = Init::FrameSizeY = 0;
        Init::TotalNrFrames = 100;
        Init::StartTrackNr = 1;
        Init::StopTrackNr = 100;
        Init::TrackMode = 4;  // the marker: frames are only shown
        Init::DotDataAvailable = Init::BorderDataAvailable = Init::SyncData = false;
        Keys::resetCancel();
        w().state().CurrFrameNr = 1;
        w().state().ReadyGo = true;
        w().state().PlayFrameStep = 5;
        w().control(QStringLiteral("PlacardRePlay"))->setEnabled(false);
        w().setCaption(QStringLiteral("PushGo"), QStringLiteral("Go!"));
        w().setCaption(QStringLiteral("StaticFrameCounter"), QStringLiteral(" "));
        // Every repaint of the frame canvas reports the frame it shows.
        Canvas* c = w().trackingCanvas();
        originalPaint = c->onPaint;
        c->onPaint = [this](Graphics& g) {
            originalPaint(g);
            painted.push_back(w().state().CurrFrameNr);
            if (onPaint)
                onPaint();
        };
        scripted().reset();
    }
    void TearDown() override
    {
        TrackingWindowPeer::watchEveryFrame(nullptr);
        w().trackingCanvas()->onPaint = originalPaint;
        Keys::resetCancel();
    }

    static TrackingWindow& w() { return TrackingWindow::instance(); }
    static QString caption(const char* name)
    {
        if (auto* b = w().get<QPushButton>(QLatin1String(name)))
            return b->text();
        if (auto* l = w().get<QLabel>(QLatin1String(name)))
            return l->text();
        return QString();
    }
    static QProgressBar* bar() { return w().get<QProgressBar>(QStringLiteral("ProgressBar1")); }

    std::function<void(Graphics&)> originalPaint;
    std::vector<int32_t> painted;
    std::function<void()> onPaint;
};

struct StepCase {
    const char* name;
    void (TrackingWindow::*button)();
    int32_t from;
    float frameStep;
    int32_t to;
    int beeps;
};

class SingleStep : public TrackingRunTest, public ::testing::WithParamInterface<StepCase> {};

} // namespace

TEST_P(SingleStep, StaysWithinTheVideoOnItsSideWithABeep)
{
    const StepCase c = GetParam();
    Init::FrameStep = c.frameStep;
    w().state().CurrFrameNr = c.from;
    (w().*c.button)();
    EXPECT_EQ(w().state().CurrFrameNr, c.to);
    EXPECT_EQ(scripted().beeps, c.beeps);
    // Drawn once; the run's caption and the replay counter stay as they were.
    EXPECT_EQ(painted, std::vector<int32_t>{c.to});
    EXPECT_EQ(caption("PushGo"), QStringLiteral("Go!"));
    EXPECT_EQ(caption("StaticFrameCounter"), QStringLiteral(" "));
}

INSTANTIATE_TEST_SUITE_P(
    TrackingRun, SingleStep,
    ::testing::Values(StepCase{"backAtFirst", &TrackingWindow::PushButFrameBackward_Action, 1, 25, 1, 1},
                      StepCase{"back", &TrackingWindow::PushButFrameBackward_Action, 5, 25, 4, 0},
                      StepCase{"forwardAtLast", &TrackingWindow::PushButFrameForward_Action, 100, 25, 100, 1},
                      StepCase{"forward", &TrackingWindow::PushButFrameForward_Action, 99, 25, 100, 0},
                      StepCase{"stepBackPastFirst", &TrackingWindow::PushButton2_Action, 10, 25, 1, 1},
                      StepCase{"stepForward", &TrackingWindow::PushButton1_Action, 1, 25, 26, 0},
                      StepCase{"stepForwardPastLast", &TrackingWindow::PushButton1_Action, 90, 25, 100, 1},
                      StepCase{"fractionalStep", &TrackingWindow::PushButton1_Action, 10, 2.5f, 12, 0},
                      StepCase{"first", &TrackingWindow::PushButton8_Action, 50, 25, 1, 0},
                      StepCase{"last", &TrackingWindow::PushButton9_Action, 50, 25, 100, 0},
                      // A step the other way is not this button's bound, but the frame
                      // still stays inside the buffers.
                      StepCase{"negativeStepForward", &TrackingWindow::PushButton1_Action, 3, -25, 0, 0}),
    [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

// ">|" and "|<" are the replay's: they go to the ends of Start..Stop, so that a following
// ">" or "<" replays the range and nothing outside it.
TEST_F(TrackingRunTest, JumpsGoToTheRangesEnds)
{
    Init::StartTrackNr = 20;
    Init::StopTrackNr = 30;
    w().state().CurrFrameNr = 25;
    w().PushtoEnd_Action();
    EXPECT_EQ(w().state().CurrFrameNr, 30);
    EXPECT_EQ(caption("StaticFrameCounter"), QStringLiteral(" Frame = 30"));
    w().PushtoBeg_Action();
    EXPECT_EQ(w().state().CurrFrameNr, 20);
    EXPECT_EQ(caption("StaticFrameCounter"), QStringLiteral(" Frame = 20"));
    EXPECT_EQ(caption("PushGo"), QStringLiteral("Go!"));
    EXPECT_EQ(painted, (std::vector<int32_t>{30, 20}));
    EXPECT_EQ(scripted().beeps, 0);

    // A replay from a frame outside the range starts at its near end.
    painted.clear();
    w().state().CurrFrameNr = 5;
    w().PushPlay_Action();
    EXPECT_EQ(painted.front(), 20);
    EXPECT_EQ(painted.back(), 30);
    EXPECT_EQ(painted.size(), 11u);
    painted.clear();
    w().state().CurrFrameNr = 90;
    w().PushPlayBack_Action();
    EXPECT_EQ(painted.front(), 30);
    EXPECT_EQ(painted.back(), 20);
}

TEST_F(TrackingRunTest, ReplaysEndOnTheLastFrameTheyShow)
{
    Init::StopTrackNr = 3;
    w().state().CurrFrameNr = 1;
    w().PushPlay_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{1, 2, 3}));
    // The frame named is the frame shown: never one past the stop frame.
    EXPECT_EQ(w().state().CurrFrameNr, 3);
    EXPECT_EQ(caption("PushGo"), QStringLiteral("Go!"));
    EXPECT_EQ(caption("StaticFrameCounter"), QStringLiteral(" Frame = 3"));

    // On the stop frame, ">" shows it once more.
    painted.clear();
    w().setCaption(QStringLiteral("PushGo"), QStringLiteral("x"));
    w().PushPlay_Action();
    EXPECT_EQ(painted, std::vector<int32_t>{3});
    EXPECT_EQ(caption("PushGo"), QStringLiteral("Go!"));

    // Backwards from where the last replay left off, down to the start frame.
    painted.clear();
    Init::StartTrackNr = 2;
    w().PushPlayBack_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(w().state().CurrFrameNr, 2);

    // The fast replays end on the range's end when the step does not divide the range.
    painted.clear();
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 12;
    w().state().CurrFrameNr = 1;
    w().PushPlayFast_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{1, 6, 11, 12}));
    EXPECT_EQ(w().state().CurrFrameNr, 12);

    painted.clear();
    w().PushPlayBackFast_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{12, 7, 2, 1}));
    EXPECT_EQ(w().state().CurrFrameNr, 1);
    EXPECT_EQ(scripted().beeps, 0);

    // The step's sign is the button's: ">>" with -4 still runs to the stop frame.
    painted.clear();
    w().state().PlayFrameStep = -4;
    Init::StopTrackNr = 11;
    w().state().CurrFrameNr = 2;
    w().PushPlayFast_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{2, 6, 10, 11}));
    EXPECT_EQ(w().state().CurrFrameNr, 11);
}

TEST_F(TrackingRunTest, ReplayNeverShowsAFrameOutsideTheVideo)
{
    // A stop frame typed past the video's end: the replay ends on its last frame.
    Init::StopTrackNr = 2000000000;
    w().state().PlayFrameStep = 40;
    w().state().CurrFrameNr = 1;
    w().PushPlayFast_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{1, 41, 81, 100}));
    EXPECT_EQ(w().state().CurrFrameNr, 100);

    // Steps that would overflow the frame number go straight to the range's end.
    painted.clear();
    w().state().PlayFrameStep = 2147483647;
    w().state().CurrFrameNr = 5;
    w().PushPlayFast_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{5, 100}));
    w().state().PlayFrameStep = -2147483647 - 1;
    w().state().CurrFrameNr = 5;
    Init::StartTrackNr = 3;
    painted.clear();
    w().PushPlayBackFast_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{5, 3}));
}

TEST_F(TrackingRunTest, CancelStopsAReplayOnTheFrameJustShown)
{
    onPaint = [this] {
        if (w().state().CurrFrameNr == 7)
            Keys::requestCancel();
    };
    w().PushPlay_Action();
    EXPECT_EQ(w().state().CurrFrameNr, 7);
    EXPECT_EQ(painted.back(), 7);
    EXPECT_EQ(caption("PushGo"), QStringLiteral("Go!"));

    // A step of 0 shows the same frame until the gesture.
    painted.clear();
    Keys::resetCancel();
    w().state().PlayFrameStep = 0;
    w().state().CurrFrameNr = 3;
    onPaint = [this] {
        if (painted.size() == 5)
            Keys::requestCancel();
    };
    w().PushPlayFast_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{3, 3, 3, 3, 3}));
}

TEST_F(TrackingRunTest, SecondStartWhileLoopingIsIgnored)
{
    Init::StopTrackNr = 4;
    bool nested = false;
    onPaint = [&] {
        if (nested)
            return;
        nested = true;
        // Buttons pressed while the replay yields.
        w().PushPlay_Action();
        w().PushGo_Action();
        w().PushButFrameForward_Action();
        w().PushtoEnd_Action();
        nested = false;
    };
    w().PushPlay_Action();
    EXPECT_EQ(painted, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Init::NrTrackedFrames, 0);
}

TEST_F(TrackingRunTest, RunShowsEachFrameWithItsProgress)
{
    Init::StopTrackNr = 101;
    std::vector<int> progress(102, -1);
    TrackingWindowPeer::watchEveryFrame([&](const RunHandOver& h) {
        if (bar()->isVisible() || !bar()->isHidden())
            progress[std::clamp(h.frame, 0, 101)] = bar()->value();
    });
    w().PushGo_Action();
    EXPECT_EQ(progress[1], 0);
    EXPECT_EQ(progress[51], 50);
    EXPECT_EQ(progress[101], 100);
    EXPECT_EQ(Init::NrTrackedFrames, 101);
    EXPECT_EQ(w().state().CurrFrameNr, 101);
    EXPECT_EQ(scripted().notes, 2);  // the note and its end
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(caption("PushGo"), QStringLiteral("Go!"));
    EXPECT_EQ(caption("MessageText"), QStringLiteral("*** Finished Tracking ***"));
    EXPECT_TRUE(w().control(QStringLiteral("PlacardRePlay"))->isEnabled());
    // The marker mode changes no data flag.
    EXPECT_FALSE(Init::DotDataAvailable);
    EXPECT_FALSE(Init::BorderDataAvailable);
    EXPECT_FALSE(Init::SyncData);

    progress.assign(102, -1);
    Init::StartTrackNr = 40;
    Init::StopTrackNr = 60;
    w().PushGo_Action();
    EXPECT_EQ(progress[39], -1);
    EXPECT_EQ(progress[40], 0);
    EXPECT_EQ(progress[50], 50);
    EXPECT_EQ(progress[60], 100);
    EXPECT_EQ(progress[61], -1);
    TrackingWindowPeer::watchEveryFrame(nullptr);
}

TEST_F(TrackingRunTest, RunWithoutFramesStillCloses)
{
    // Nothing dragged yet: no frame and no note.
    w().state().ReadyGo = false;
    w().state().CurrFrameNr = 9;
    w().PushGo_Action();
    EXPECT_EQ(Init::NrTrackedFrames, 0);
    EXPECT_EQ(w().state().CurrFrameNr, 9);
    EXPECT_EQ(scripted().notes, 0);
    EXPECT_EQ(caption("MessageText"), QStringLiteral("*** Finished Tracking ***"));
    EXPECT_TRUE(w().control(QStringLiteral("PlacardRePlay"))->isEnabled());

    // Start after stop: no frame, but the note.
    w().control(QStringLiteral("PlacardRePlay"))->setEnabled(false);
    w().state().ReadyGo = true;
    Init::StartTrackNr = 5;
    Init::StopTrackNr = 4;
    w().PushGo_Action();
    EXPECT_EQ(Init::NrTrackedFrames, 0);
    EXPECT_EQ(w().state().CurrFrameNr, 9);
    EXPECT_EQ(scripted().notes, 2);
    EXPECT_TRUE(w().control(QStringLiteral("PlacardRePlay"))->isEnabled());
}

TEST_F(TrackingRunTest, CancelEndsTheRunBeforeTheNextFrame)
{
    Init::TrackMode = 1;
    Init::DotType = 1;
    QString messageDuringRun;
    TrackingWindowPeer::watchEveryFrame([&](const RunHandOver& h) {
        if (h.frame == 1)
            messageDuringRun = caption("MessageText");
        if (h.frame == 7)
            Keys::requestCancel();
    });
    w().PushGo_Action();
    TrackingWindowPeer::watchEveryFrame(nullptr);
    EXPECT_EQ(Init::NrTrackedFrames, 7);
    EXPECT_EQ(w().state().CurrFrameNr, 7);
    EXPECT_EQ(scripted().notes, 2);
    // The curved-border hint shows during every run, in every mode.
    EXPECT_EQ(messageDuringRun,
              QStringLiteral("Curved Border Tracking  (click mouse to insert a new node, press 'd' to delete a node)"));
    // A stopped run does not claim to be finished.
    EXPECT_EQ(caption("MessageText"), QStringLiteral("*** Tracking stopped at frame 7 ***"));
    EXPECT_TRUE(Init::DotDataAvailable);

    // The next press starts afresh.
    Keys::requestCancel();
    onPaint = nullptr;
    Init::StopTrackNr = 3;
    w().PushGo_Action();
    EXPECT_EQ(Init::NrTrackedFrames, 3);
    EXPECT_EQ(caption("MessageText"), QStringLiteral("*** Finished Tracking ***"));
}

TEST_F(TrackingRunTest, RunRangeIsClampedToTheVideo)
{
    // A video of 30 frames whose pictures cannot be had: the frames are still stepped.
    Init::MovieAvailable = true;
    Init::TotalNrFrames = 30;
    Init::StartTrackNr = -5;
    Init::StopTrackNr = 20000;
    w().PushGo_Action();
    EXPECT_EQ(painted.front(), 1);
    EXPECT_EQ(Init::NrTrackedFrames, 30);
    EXPECT_EQ(w().state().CurrFrameNr, 30);

    // Border mode with a border type the run does not scan: the data flag all the same.
    Init::TrackMode = 2;
    Init::BorderType = 2;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 2;
    w().PushGo_Action();
    EXPECT_TRUE(Init::BorderDataAvailable);
    Init::MovieAvailable = false;
}
