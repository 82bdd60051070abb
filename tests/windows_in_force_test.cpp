// Every display that names a value in force read back after each kind of change a user
// makes (a data file read, a set-up opened, a new video, the mode changed): the tracking
// window's histogram threshold, tab and mode caption, the main window's zoom and the
// play-back window's data file names, each against what the store holds or the file
// brought.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/numbers.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/control_text.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 8;
// Thresholds in the border file and before reading it differ, so a read that left the threshold
// alone would still draw the line at 69 and fail the histogram check.
constexpr int kFileThreshold = 50;   // the border file's
constexpr int kOtherThreshold = 69;  // what the window held before reading it

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

BorderWindow& map()
{
    return BorderWindow::instance();
}

// The histogram's threshold as drawn: its white line stands at x = 2 x threshold.
std::optional<int> thresholdDrawn()
{
    // The line is looked for on the row six pixels above the image's bottom, left to right; the
    // first pure white pixel wins, so white at x = 100 reads back as threshold 50.
    const QImage& img = w().histoCanvas()->image();
    const int row = img.height() - 6;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, row) == qRgb(255, 255, 255))
            return x / 2;
    // No white pixel in that row gives no threshold, which the histogram check prints as "none".
    return std::nullopt;
}

// Each display pairs a name for the failure message with a check that is re-run after every
// change.
struct Display {
    const char* name;
    // Empty when the display shows the value in force (or has none to show in this state).
    std::function<std::string()> wrong;
};

// Builds the failure text only when the check fails, e.g. shows "2 Dot Tracking", in force "1 Dot
// Tracking"; an empty string means the display is right.
std::string unless(bool ok, const QString& shown, const QString& inForce)
{
    return ok ? std::string() : "shows \"" + shown.toStdString() + "\", in force \"" + inForce.toStdString() + "\"";
}

const std::vector<Display>& displays()
{
    // Built once, but each lambda reads the windows and the store when called, so every call sees
    // the current state.
    static const std::vector<Display> all = {
        {"the histogram's threshold",
         [] {
             // Only border tracking with ScanBorderType 1 and a set h draws a threshold line; in
             // any other state there is nothing to compare.
             if (Init::TrackMode != 2 || Init::ScanBorderType != 1 || !w().state().h)
                 return std::string();
             const std::optional<int> t = thresholdDrawn();
             // Comparing the optional with the int fails when no line was found, since nullopt
             // equals no threshold.
             return unless(t == w().state().ThresholdScan, t ? Str(*t) : QStringLiteral("none"),
                           Str(w().state().ThresholdScan));
         }},
        {"the tracking window's tab and mode",
         [] {
             const QString mode = Init::TrackMode == 1   ? QStringLiteral("Dot Tracking")
                                  : Init::TrackMode == 2 ? QStringLiteral("Border Tracking")
                                                         : QStringLiteral("Sync Tracking");
             // The tab panel counts from 0 and TrackMode from 1, so the +1 lines tab 0 up with dot
             // tracking.
             const int tab = w().get<TabPanel>(QStringLiteral("TabPanel1"))->value() + 1;
             const QString shown = Str(tab) + QStringLiteral(" ") + controlText(w(), "TrackModeText");
             return unless(tab == Init::TrackMode && controlText(w(), "TrackModeText") == mode, shown,
                           Str(Init::TrackMode) + QStringLiteral(" ") + mode);
         }},
        {"the main window's zoom",
         [] {
             const QString label = controlText(MainWindow::instance(), "FrameSizeLabel");
             // The zoom label must end in the zoom as a percentage in parentheses, from Str of
             // Zoom × 100; Zoom 0.75 gives Str(75.0).
             const QString zoom = QStringLiteral("(") + Str(Init::Zoom * 100.0) + QStringLiteral("%)");
             return unless(label.endsWith(zoom), label, zoom);
         }},
        {"the play-back window's data files",
         [] {
             PlayBackWindow& p = PlayBackWindow::instance();
             const QString dots = controlText(p, "TrackedDotFileNameLabel");
             const QString borders = controlText(p, "TrackedBorderFileNameLabel");
             // Without dot data the label must show its placeholder, not the name of a file read
             // earlier.
             const QString dotsInForce = Init::DotDataAvailable ? Init::DotFileNameOnDisk : QStringLiteral("DotFileName:");
             const QString bordersInForce =
                 Init::BorderDataAvailable ? Init::BorderFileNameOnDisk : QStringLiteral("BorFileName:");
             return unless(dots == dotsInForce && borders == bordersInForce, dots + QStringLiteral(" / ") + borders,
                           dotsInForce + QStringLiteral(" / ") + bordersInForce);
         }},
        {"the map's range and read-out",
         [] {
             const QString max = controlText(map(), "StaticMaxVal"), min = controlText(map(), "StaticMinVal");
             const QString readOut = map().MapReadOut();
             // With border data the range labels must name the buffer's bounds; without it they
             // keep their placeholders and the read-out stays empty.
             if (Init::BorderDataAvailable) {
                 const QString inForce = QStringLiteral("Buff Max Val = ") + Str(map().BuffMaxVal)
                                         + QStringLiteral(" / Buff Min Val = ") + Str(map().BuffMinVal);
                 return unless(max + QStringLiteral(" / ") + min == inForce, max + QStringLiteral(" / ") + min,
                               inForce);
             }
             return unless(max == QStringLiteral("Max value:") && min == QStringLiteral("Min value:")
                               && readOut.isEmpty(),
                           max + QStringLiteral(" / ") + min + QStringLiteral(" / ") + readOut,
                           QStringLiteral("Max value: / Min value: / (no read-out)"));
         }},
    };
    return all;
}

void expectEveryDisplayInForce(const char* after)
{
    // Queued events are handled first so updates posted by the change reach the labels before they
    // are read.
    QCoreApplication::processEvents();
    for (const Display& d : displays()) {
        const std::string wrong = d.wrong();
        EXPECT_EQ(wrong, "") << d.name << " after " << after;
    }
}

class DisplaysInForce : public TrackedClip::SceneClipSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(makeSuiteClip(SampleScene::Layout{}, kFrames));
        SampleScene::Layout other;
        other.width = 352;
        other.height = 288;
        // The second clip has a different frame size, so opening it is a change the zoom and data
        // displays must follow.
        otherClip = dir->filePath(QStringLiteral("other.mp4"));
        TrackedClip::makeSceneClip(otherClip, other, kFrames);
    }
    void SetUp() override
    {
        scripted().reset();
        // Makes sure the application and its menus exist before each test reaches for a window.
        App::instance();
    }
    void TearDown() override
    {
        // Windows the test showed are hidden so the next test starts without them.
        BorderWindow::instance().hide();
        PlayBackWindow::instance().hide();
    }
    static QString path(const char* name) { return dir->filePath(QLatin1String(name)); }
    // Set once in SetUpTestSuite and read from the change lambdas, which capture nothing.
    static inline QString otherClip;
};

} // namespace

TEST_F(DisplaysInForce, EachDisplayShowsTheValueInForceAfterEachKindOfChange)
{
    // Files of this video: its dots, its border at the file's threshold, a set-up at 100 %.
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(SampleScene::Layout{}, 0, QPoint(1, -1)));
    scripted().saveFiles.push_back(path("scene.dot"));
    w().SaveTrackedData2();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::borderMode(1));
    const int top = SampleScene::bandTop(SampleScene::Layout{}, 0);
    CanvasMouse::drag(w().trackingCanvas(), 40, top - 25, 280, top + 20);
    // The threshold is set before Go so the saved border file carries 50, which reading it back
    // must restore over 69.
    w().state().ThresholdScan = kFileThreshold;
    w().PushGo_Action();
    // A run over the whole clip must track every one of its 8 frames, or the border file would
    // hold less.
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    scripted().saveFiles.push_back(path("scene.bor"));
    w().SaveTrackedData2();
    scripted().saveFiles.push_back(path("scene.setup.json"));
    ASSERT_TRUE(w().SaveSetup());
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();

    w().show();
    PlayBackWindow::instance().show();
    BorderWindow::instance().show();
    // The border window's second tab is selected so its range labels and read-out are on show.
    BorderWindow::instance().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    expectEveryDisplayInForce("a run");

    struct Change {
        const char* name;
        // Runs before the change to put a different value on show, so a display that ignores the
        // change is caught.
        std::function<void()> before;  // what the window shows before: other than what comes
        std::function<void()> make;
        std::function<void()> check;   // beyond the displays: what the change brought
    };
    // The changes run in order, each on the state the one before left, so reordering them changes
    // what every check starts from.
    const Change changes[] = {
        {"Open Border file", [] {
             w().state().ThresholdScan = kOtherThreshold;
             w().DrawHistogram();
             w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
         },
         [] {
             // The scripted dialog answers with the queued path instead of asking.
             scripted().openFiles.push_back(path("scene.bor"));
             w().OpenBorder2();
         },
         [] {
             EXPECT_EQ(w().state().ThresholdScan, kFileThreshold);
             EXPECT_EQ(Init::BorderFileNameOnDisk, QStringLiteral("scene.bor"));
         }},
        {"Open Dot file", [] { w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1); },
         [] {
             scripted().openFiles.push_back(path("scene.dot"));
             w().OpenDot2();
         },
         [] { EXPECT_EQ(Init::TrackMode, 1); }},
        {"Open Set-up", [] {
             Init::Zoom = 0.75;
             MainWindow::instance().UpdateInfoBar();
         },
         [] {
             scripted().openFiles.push_back(path("scene.setup.json"));
             w().OpenSetup();
         },
         [] { EXPECT_EQ(Init::Zoom, 1.0); }},
        {"the border tab", nullptr, [] { w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1); },
         [] { EXPECT_EQ(Init::TrackMode, 2); }},
        {"the marker tab", nullptr, [] { w().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2); },
         [] { EXPECT_EQ(Init::TrackMode, 3); }},
        {"a new video", nullptr, [] { ASSERT_TRUE(MainWindow::instance().OpenVideo(otherClip)); },
         [] {
             EXPECT_FALSE(Init::BorderDataAvailable);
             EXPECT_FALSE(Init::DotDataAvailable);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before();
        c.make();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
        // Messages are cleared so one change's message fails only that change, not every later
        // one.
        scripted().messages.clear();
        c.check();
        expectEveryDisplayInForce(c.name);
    }
}
