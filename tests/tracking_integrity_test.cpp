// What a researcher's numbers rest on: which picture a frame number is, what a run leaves
// in the buffers, what a click, a repaint or a hover may change, and what the read-outs
// and commands do while a run goes on. Every clip here is made losslessly, so each pixel
// the tests reason about is the pixel that was drawn.
#include "analysis/dots.h"
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/busy.h"
#include "platform/framesource.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/movie.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "support/control_text.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "support/tracking_window_peer.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

constexpr int32_t kStale = 7777;

// Index clips: picture i carries the number i.
constexpr int kIndexFrames = 30;
constexpr int kShortFrames = 12;  // the second clip, at 12.5 frames per second

// The dot clip: dot 0 moves right, dot 1 down, one pixel a picture, on a plain light
// background; dot 1 is missing from pictures 10..12.
constexpr int kW = 320, kH = 240;
constexpr int kDotFrames = 30;
constexpr int kHiddenFirst = 10, kHiddenLast = 12;
const QRgb kLight = qRgb(200, 200, 200);
const QRgb kDark = qRgb(30, 30, 30);

QPoint dotCentre(int dot, int picture)
{
    return dot == 0 ? QPoint(80 + picture, 100) : QPoint(220, 60 + picture);
}

void disc(QImage& img, QPoint c, int radius, QRgb colour)
{
    for (int y = c.y() - radius; y <= c.y() + radius; ++y)
        for (int x = c.x() - radius; x <= c.x() + radius; ++x)
            if ((x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y()) <= radius * radius)
                img.setPixel(x, y, colour);
}

QImage dotPicture(int i)
{
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(kLight);
    disc(img, dotCentre(0, i), 5, kDark);
    if (i < kHiddenFirst || i > kHiddenLast)
        disc(img, dotCentre(1, i), 5, kDark);
    return img;
}

// The band clip: black rows 100..159 on white, except the columns 70..79 (white all the
// way down); pictures 6 and 7 are white all over.
constexpr int kBandFrames = 12;
constexpr int kBandTop = 100, kBandBottom = 160;
constexpr int kGapLeft = 70, kGapRight = 80;
constexpr int kBlankFirst = 6, kBlankLast = 7;

QImage bandPicture(int i)
{
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    if (i >= kBlankFirst && i <= kBlankLast)
        return img;
    for (int y = kBandTop; y < kBandBottom; ++y)
        for (int x = 0; x < kW; ++x)
            if (x < kGapLeft || x >= kGapRight)
                img.setPixel(x, y, qRgb(0, 0, 0));
    return img;
}

class Integrity : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        auto make = [&](const char* name, double fps, int frames, const TestClips::FrameGenerator& gen) {
            const QString path = dir->filePath(QLatin1String(name));
            QString error;
            EXPECT_TRUE(TestClips::makeLosslessClip(path, fps, frames, gen, &error)) << error.toStdString();
            return path;
        };
        clips["index"] = make("index.mkv", 25.0, kIndexFrames,
                              [](int i) { return TestClips::indexPattern(i, 160, 120); });
        clips["short"] = make("short.mkv", 12.5, kShortFrames,
                              [](int i) { return TestClips::indexPattern(i, 128, 96); });
        clips["dots"] = make("dots.mkv", 25.0, kDotFrames, dotPicture);
        clips["band"] = make("band.mkv", 25.0, kBandFrames, bandPicture);
    }
    static void TearDownTestSuite()
    {
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        scripted().reset();
        // The main window sets the store's defaults when it is made: first, as at start.
        MainWindow::instance();
        App::instance();
        Keys::resetCancel();
        Init::Zoom = 1.0;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        Init::Calibrated = false;
        Init::ShowSelectedPicture = false;
        Init::HorizFlipType = 1;
        Init::FlipPictureHoriz = Init::FlipPictureVert = false;
        Init::SearchSizeDot = 15;
        Init::NrScanPixels = 1;
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::NumberOfDots = 0;
        Init::TotalNrCorrAreas = 0;
        Init::NrTrackedFrames = 0;
        Init::SelLeftX = Init::SelTopY = Init::SelRightX = Init::SelBotY = 0;
        Init::LedArea = std::make_shared<Area>();
        // The window outlives each test: nothing of another test's gestures stays.
        TrackingWindow& t = w();
        t.state().CurrArea = 0;
        t.state().NrCoord = 0;
        t.state().CurrNode = 0;
        t.state().Draghandle = false;
        t.state().Selecting = false;
        t.state().LightToDark = true;
        t.state().ThresholdScan = 50;
        t.state().PositionMark = 0;
        paint = canvas()->onPaint;
    }
    void TearDown() override
    {
        TrackingWindowPeer::watchEveryFrame(nullptr);
        TrackingWindowPeer::onWorkerFrame() = nullptr;
        canvas()->onPaint = paint;
        Keys::resetCancel();
    }

    static TrackingWindow& w() { return TrackingWindow::instance(); }
    static MainWindow& main() { return MainWindow::instance(); }
    static Canvas* canvas() { return w().trackingCanvas(); }
    static QString caption(const char* name) { return controlText(w(), name); }
    static bool goEnabled() { return w().control(QStringLiteral("PushGo"))->isEnabled(); }

    static void open(const char* clip) { TrackedClip::open(clips[clip]); }
    static void click(QPoint p)
    {
        canvas()->onMouseMove(p.x(), p.y());
        ASSERT_TRUE(canvas()->onMouseDown(p.x(), p.y()));
        canvas()->onMouseUp(p.x(), p.y());
    }
    static void drag(QPoint from, QPoint to)
    {
        canvas()->onMouseMove(from.x(), from.y());
        ASSERT_TRUE(canvas()->onMouseDown(from.x(), from.y()));
        canvas()->onMouseDrag((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        canvas()->onMouseDrag(to.x(), to.y());
        canvas()->onMouseUp(to.x(), to.y());
    }
    // Calls `during` once the window has shown frame `at` of the run that Go! starts, the
    // run waiting meanwhile.
    static void goWith(int at, const std::function<void()>& during)
    {
        TrackingWindowPeer::watchEveryFrame([at, during](const RunHandOver& h) {
            if (h.frame == at && Busy::busy())
                during();
        });
        w().PushGo_Action();
        TrackingWindowPeer::watchEveryFrame(nullptr);
    }
    // A two-node curve straight along row y from x1 to x2, its handles on the line.
    static void straightCurve(int x1, int x2, int y)
    {
        TrackingWindow& t = w();
        t.state().NrCoord = 2;
        const int third = (x2 - x1) / 3;
        const int rows[2][7] = {{x1, y, x1 + third, y, x1 - third, y, 1}, {x2, y, x2 + third, y, x2 - third, y, 1}};
        for (int n = 1; n <= 2; ++n)
            for (int c = 1; c <= 7; ++c)
                t.state().Coord.set(n, c, rows[n - 1][c - 1]);
    }
    static void fillBorders(int firstFrame, int lastFrame, int points, int value)
    {
        for (int f = firstFrame; f <= lastFrame; ++f)
            for (int n = 0; n <= points; ++n)
                for (int c = 0; c <= 3; ++c)
                    Init::BorderBuf.set(n, f, c, value + c);
    }

    static QTemporaryDir* dir;
    static std::map<std::string, QString> clips;
    std::function<void(Graphics&)> paint;
};

QTemporaryDir* Integrity::dir = nullptr;
std::map<std::string, QString> Integrity::clips;

} // namespace

// ---------------------------------------------------------------------------------------
// Frame numbers: frame n is the nth picture.

TEST_F(Integrity, TheTrackingWindowShowsTheFirstPictureAsFrameOneAndTheLastAsTheLastFrame)
{
    open("index");
    ASSERT_EQ(Init::TotalNrFrames, kIndexFrames);
    for (int n = 1; n <= kIndexFrames; ++n) {
        SCOPED_TRACE(n);
        if (n > 1)
            w().PushButFrameForward_Action();
        ASSERT_EQ(w().state().CurrFrameNr, n);
        EXPECT_EQ(TestClips::readIndexPattern(canvas()->image()), n - 1);
        EXPECT_EQ(caption("FrameNrLabel"), Str(n));
    }
    // Frame n is at (n - 1) x (1 / rate), so the last of 30 frames at 25 fps at 1.16 s.
    EXPECT_EQ(caption("TimeLabel"), QStringLiteral("1.16"));
    w().PushButton9_Action();  // "last"
    EXPECT_EQ(TestClips::readIndexPattern(Init::TrackingPicture), kIndexFrames - 1);

    // The main window's frame source, which the other windows call, agrees; there is no
    // picture for frame 0 or past the last frame.
    EXPECT_EQ(TestClips::readIndexPattern(main().PictureOfFrame(1)), 0);
    EXPECT_EQ(TestClips::readIndexPattern(main().PictureOfFrame(kIndexFrames)), kIndexFrames - 1);
    EXPECT_TRUE(main().PictureOfFrame(0).isNull());
    EXPECT_TRUE(main().PictureOfFrame(kIndexFrames + 1).isNull());
}

TEST_F(Integrity, ARunTakesPictureNMinusOneForFrameNToTheLastFrame)
{
    open("index");
    TrackedClip::dotMode(1);
    w().state().ReadyGo = true;  // the frames are only shown: there is nothing to track
    std::map<int, int> shown;
    TrackingWindowPeer::watchEveryFrame([&shown](const RunHandOver& h) {
        if (Busy::busy())
            shown[h.frame] = TestClips::readIndexPattern(canvas()->image());
    });
    w().PushGo_Action();
    TrackingWindowPeer::watchEveryFrame(nullptr);
    ASSERT_EQ(Init::NrTrackedFrames, kIndexFrames);
    ASSERT_EQ(int(shown.size()), kIndexFrames);
    for (const auto& [frame, picture] : shown)
        EXPECT_EQ(picture, frame - 1) << "frame " << frame;
}

// A run sets its captions only for the frames the window draws: whatever turn of the event
// loop comes during the run sees the labels of the frame the canvas shows, and a run that
// ends, or is stopped, on a frame it did not draw still names that frame.
TEST_F(Integrity, ARunsLabelsNameTheFrameEveryTurnOfTheEventLoopSeesAndTheFrameItEndsOn)
{
    open("index");
    TrackedClip::dotMode(1);
    w().state().ReadyGo = true;  // the frames are only shown: there is nothing to track
    // Every frame drawn: each turn of the event loop sees the labels of the last one shown.
    std::atomic<int> lastShown{0};
    std::vector<std::pair<int, QString>> seen;
    std::set<int> framesSeen;  // the event thread's
    std::atomic<int> seenUpTo{0};
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!Busy::busy() || lastShown == 0)
            return;
        seen.push_back({lastShown, caption("FrameNrLabel")});
        framesSeen.insert(lastShown);
        seenUpTo = lastShown.load();
    });
    TrackingWindowPeer::watchEveryFrame([&lastShown](const RunHandOver& h) { lastShown = h.frame; });
    // The run waits after frames 5 and 17 until a turn of the event loop has come, as a
    // slow frame does.
    constexpr int kSlow[] = {5, 17};
    TrackingWindowPeer::onWorkerFrame() = [&](int32_t f) {
        if (std::find(std::begin(kSlow), std::end(kSlow), f) != std::end(kSlow))
            while (seenUpTo < f && !Keys::UserCancelled())
                std::this_thread::yield();
    };
    turn.start();
    w().PushGo_Action();
    turn.stop();
    TrackingWindowPeer::watchEveryFrame(nullptr);
    ASSERT_EQ(Init::NrTrackedFrames, kIndexFrames);
    EXPECT_EQ(lastShown, kIndexFrames);
    for (int slow : kSlow)
        EXPECT_TRUE(framesSeen.count(slow)) << "no turn of the event loop at frame " << slow;
    for (const auto& [frame, label] : seen)
        EXPECT_EQ(label, Str(frame));
    EXPECT_EQ(caption("FrameNrLabel"), Str(kIndexFrames));

    // Hidden and unwatched, the window draws no frame of the run: it names the frame the
    // run ends on, and the one it is stopped on, between two drawings.
    w().state().CurrFrameNr = 3;
    w().UpdateAndRefreshFrame();
    ASSERT_EQ(caption("FrameNrLabel"), QStringLiteral("3"));
    TrackingWindowPeer::onWorkerFrame() = nullptr;
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kIndexFrames);
    EXPECT_EQ(caption("FrameNrLabel"), Str(kIndexFrames));
    TrackingWindowPeer::onWorkerFrame() = [](int32_t f) {
        if (f == 9)
            Keys::requestCancel();
    };
    w().PushGo_Action();
    TrackingWindowPeer::onWorkerFrame() = nullptr;
    EXPECT_EQ(Init::NrTrackedFrames, 9);
    EXPECT_EQ(w().state().CurrFrameNr, 9);
    EXPECT_EQ(caption("FrameNrLabel"), QStringLiteral("9"));
    EXPECT_EQ(caption("TimeLabel"), QStringLiteral("0.32"));  // (9 - 1) / 25 s
}

TEST_F(Integrity, TheFrameSourceSkipsPicturesAtALowerProgramRateAndNeverRepeatsTheLast)
{
    QString error;
    auto movie = MovieReader::open(clips["index"], &error);
    ASSERT_TRUE(movie) << error.toStdString();
    struct Case {
        int frame;
        double rate;
        int count;
        int picture;  // -1: no picture
    };
    const Case cases[] = {
        {1, 25.0, kIndexFrames, 0},
        {2, 25.0, kIndexFrames, 1},
        {kIndexFrames, 25.0, kIndexFrames, kIndexFrames - 1},
        {0, 25.0, kIndexFrames, -1},
        {-3, 25.0, kIndexFrames, -1},
        {kIndexFrames + 1, 25.0, kIndexFrames + 5, -1},  // a count beyond the movie
        {1, 12.5, 15, 0},                                // every second picture
        {2, 12.5, 15, 2},
        {15, 12.5, 15, 28},
        {16, 12.5, 20, -1},  // its time lies past the last picture
        {3, 0.0, kIndexFrames, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " at " << c.rate << " of " << c.count);
        const QImage p = FrameSource::PictureOfFrame(*movie, c.frame, c.rate, c.count);
        if (c.picture < 0) {
            EXPECT_TRUE(p.isNull());
        } else {
            EXPECT_EQ(TestClips::readIndexPattern(p), c.picture);
        }
    }
}

TEST_F(Integrity, FrameprobeCountsFramesFromOneAsTheProgramDoes)
{
    const QString probe = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../frameprobe"));
    ASSERT_TRUE(QFileInfo::exists(probe)) << "build the frameprobe target: " << probe.toStdString();
    QTemporaryDir out;
    auto run = [&](const QStringList& frames, QString* output) {
        QProcess p;
        p.start(probe, QStringList{clips["index"]} + frames + QStringList{QStringLiteral("--out"), out.path()});
        EXPECT_TRUE(p.waitForFinished(60000));
        *output = QString::fromLocal8Bit(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString text;
    ASSERT_EQ(run({QStringLiteral("1"), QString::number(kIndexFrames)}, &text), 0) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("frame 1 at 0.000000000 s -> index 0: ok md5 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("frame %1 at 1.160000000 s -> index %2:").arg(kIndexFrames).arg(kIndexFrames - 1)))
        << text.toStdString();
    EXPECT_EQ(TestClips::readIndexPattern(QImage(out.filePath(QStringLiteral("frame_00001.png")))), 0);
    EXPECT_EQ(TestClips::readIndexPattern(QImage(out.filePath(QStringLiteral("frame_%1.png").arg(kIndexFrames, 5, 10, QLatin1Char('0'))))),
              kIndexFrames - 1);

    // Frame 0 is no frame number; a frame past the last has no picture.
    EXPECT_EQ(run({QStringLiteral("0")}, &text), 2);
    EXPECT_EQ(run({QString::number(kIndexFrames + 1)}, &text), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("past the last frame"))) << text.toStdString();
}

// ---------------------------------------------------------------------------------------
// A run leaves nothing of an earlier run in the frames it processes.

TEST_F(Integrity, ARunOverStaleBuffersStoresNotFoundForADotHiddenInSomeFrames)
{
    open("dots");
    TrackedClip::dotMode(1);
    // An earlier run's positions everywhere, the frame before the start included.
    for (int f = 0; f <= kDotFrames + 1; ++f)
        for (int d = 1; d <= 2; ++d) {
            Init::BufDotX.set(d, f, 5 + d);
            Init::BufDotY.set(d, f, 5);
        }
    for (int d = 0; d < 2; ++d)
        click(dotCentre(d, 0) + QPoint(1, -1));
    ASSERT_EQ(Init::NumberOfDots, 2);
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kDotFrames);
    for (int f = 1; f <= kDotFrames; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const int picture = f - 1;
        EXPECT_EQ(QPoint(Init::BufDotX(1, f), Init::BufDotY(1, f)), dotCentre(0, picture));
        // Dot 2 is lost in the first picture without it and not searched again: not
        // found from there on, as in a fresh buffer, never the earlier run's position.
        const QPoint second(Init::BufDotX(2, f), Init::BufDotY(2, f));
        if (picture < kHiddenFirst) {
            EXPECT_EQ(second, dotCentre(1, picture));
        } else {
            EXPECT_EQ(second, QPoint(0, 0));
        }
    }
    // Frames outside the run keep what they held.
    EXPECT_EQ(Init::BufDotX(2, kDotFrames + 1), 7);
}

TEST_F(Integrity, ARunStoresNotFoundForCurvedLinesWithoutACrossing)
{
    open("band");
    TrackedClip::borderMode(3);
    straightCurve(150, 300, 130);
    Init::NrBorderSteps = 10;
    w().state().UpOrDown = 1;         // from the curve outwards
    w().state().LightToDark = false;  // out of the dark band
    fillBorders(1, kBandFrames, 20, kStale);
    w().state().ReadyGo = true;  // as after any drag
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kBandFrames);
    const int lines = w().state().HandleNr;
    ASSERT_GE(lines, 8);
    for (int f = 1; f <= kBandFrames; ++f) {
        const bool blank = f - 1 >= kBlankFirst && f - 1 <= kBlankLast;
        for (int n = 1; n <= lines; ++n) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " line " << n);
            // Side A looks down, side B up; the stored values are the marks' corners.
            if (blank) {
                EXPECT_EQ(Init::BorderBuf(n, f, 1), -1);
                EXPECT_EQ(Init::BorderBuf(n, f, 3), -1);
                EXPECT_NE(Init::BorderBuf(n, f, 0), kStale);
                EXPECT_NE(Init::BorderBuf(n, f, 2), kStale + 2);
            } else {
                EXPECT_EQ(Init::BorderBuf(n, f, 1) + 2, kBandBottom - 1);
                EXPECT_EQ(Init::BorderBuf(n, f, 3) + 2, kBandTop);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Straight borders.

TEST_F(Integrity, AClickInStraightModeKeepsTheTrackedValuesAndTheSelection)
{
    open("band");
    TrackedClip::borderMode(1);
    Init::TopY = 0;  // the histogram box, whose height the prefill writes
    Init::BotY = 55;
    drag(QPoint(40, 60), QPoint(280, 200));
    ASSERT_EQ(Init::NrBorderSteps, 24);
    // Tracked values of frames 0..10, as a run or a file leaves them.
    Init::NrTrackedFrames = 10;
    for (int f = 0; f <= 10; ++f)
        for (int n = 1; n <= 24; ++n) {
            Init::BorderBuf.set(n, f, 0, 103);
            Init::BorderBuf.set(n, f, 1, 77);
        }
    click(QPoint(103, 15));
    for (int f = 0; f <= 10; ++f)
        EXPECT_EQ(Init::BorderBuf(5, f, 1), 77) << f;
    EXPECT_EQ(QRect(QPoint(Init::SelLeftX, Init::SelTopY), QPoint(Init::SelRightX, Init::SelBotY)),
              QRect(QPoint(40, 60), QPoint(280, 200)));
    EXPECT_EQ(Init::NrBorderSteps, 24);

    // A new selection starts the table afresh: light to dark, one border, fills
    // Init::BotY - Init::TopY.
    drag(QPoint(50, 70), QPoint(250, 190));
    EXPECT_EQ(Init::BorderBuf(5, 3, 1), 55);
    EXPECT_EQ(Init::BorderBuf(5, 3, 0), 103);
}

TEST_F(Integrity, ASelectionDraggedLeftAndUpIsPutInOrder)
{
    open("band");
    TrackedClip::borderMode(1);
    fillBorders(1, 1, 40, kStale);
    drag(QPoint(280, 200), QPoint(40, 60));
    EXPECT_EQ(QRect(QPoint(Init::SelLeftX, Init::SelTopY), QPoint(Init::SelRightX, Init::SelBotY)),
              QRect(QPoint(40, 60), QPoint(280, 200)));
    EXPECT_EQ(Init::NrBorderSteps, 24);
    EXPECT_EQ(caption("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: 24"));
    w().PushButtonTestBorder_Action();
    // One point per column of the 241-pixel selection, on the band's upper edge (the gap
    // columns find none), and nothing beyond them.
    for (int n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        const int x = Init::BorderBuf(n, 1, 0);
        EXPECT_EQ(x, 40 + 1 + 10 * (n - 1));
        const bool gap = x >= kGapLeft && x < kGapRight;
        EXPECT_EQ(Init::BorderBuf(n, 1, 1), gap ? 60 - 5 : kBandTop);
    }
    EXPECT_EQ(Init::BorderBuf(25, 1, 0), kStale);
}

TEST_F(Integrity, TheTestScanOfTwoBordersStoresExactlyWhatARunStores)
{
    open("band");
    TrackedClip::borderMode(2);
    drag(QPoint(50, 60), QPoint(249, 200));  // a copy 200 pixels wide
    Init::NrBorderSteps = 20;                // as the value dialog sets it: a step of 10.0
    w().state().UpOrDown = 2;
    w().PushButtonTestBorder_Action();
    std::vector<std::array<int, 3>> tested;
    for (int n = 1; n <= 20; ++n) {
        tested.push_back({Init::BorderBuf(n, 1, 0), Init::BorderBuf(n, 1, 1), Init::BorderBuf(n, 1, 2)});
        // The lower half, which writes x last, scans the same columns as the upper.
        EXPECT_EQ(Init::BorderBuf(n, 1, 0), 50 + 1 + 10 * (n - 1)) << n;
    }
    fillBorders(1, 1, 20, kStale);
    Init::StartTrackNr = Init::StopTrackNr = 1;
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, 1);
    for (int n = 1; n <= 20; ++n) {
        const std::array<int, 3> run{Init::BorderBuf(n, 1, 0), Init::BorderBuf(n, 1, 1), Init::BorderBuf(n, 1, 2)};
        EXPECT_EQ(run, tested[n - 1]) << n;
    }
}

TEST_F(Integrity, AColumnWithoutACrossingKeepsItsNumberInTheStartFrame)
{
    open("band");
    TrackedClip::borderMode(1);
    // Columns x = 51, 61, 71, 81, ...: the third lies in the gap.
    drag(QPoint(50, 60), QPoint(150, 200));
    ASSERT_EQ(Init::NrBorderSteps, 10);
    fillBorders(1, 2, 12, kStale);
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 2;
    w().PushGo_Action();
    for (int f = 1; f <= 2; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        for (int n = 1; n <= 10; ++n) {
            EXPECT_EQ(Init::BorderBuf(n, f, 0), 50 + 1 + 10 * (n - 1)) << n;
            EXPECT_EQ(Init::BorderBuf(n, f, 1), n == 3 ? 60 - 5 : kBandTop) << n;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Curved borders: only a run, or an edit of the curve, stores.

TEST_F(Integrity, RepaintingHoveringSteppingAndReplayingKeepCurvedData)
{
    open("band");
    TrackedClip::borderMode(3);
    straightCurve(150, 300, 130);
    Init::NrBorderSteps = 10;
    w().state().LightToDark = false;  // out of the dark band
    w().state().ReadyGo = true;       // as after any drag: the painting draws the curve
    fillBorders(1, kBandFrames, 20, kStale);

    w().RefreshWindow();
    canvas()->onMouseMove(200, 120);
    canvas()->onMouseMove(10, 10);
    w().PushButFrameForward_Action();
    w().PushButFrameBackward_Action();
    Init::StopTrackNr = 5;
    w().PushPlay_Action();
    w().PushtoBeg_Action();
    for (int f = 1; f <= kBandFrames; ++f)
        for (int n = 0; n <= 20; ++n)
            for (int c = 0; c <= 3; ++c)
                ASSERT_EQ(Init::BorderBuf(n, f, c), kStale + c) << "frame " << f << " line " << n << " part " << c;

    // Moving a node is an edit: it scans the frame shown, and only that frame.
    ASSERT_EQ(w().state().CurrFrameNr, 1);
    canvas()->onMouseMove(300, 130);
    ASSERT_EQ(w().state().CurrNode, 2);
    ASSERT_TRUE(canvas()->onMouseDown(300, 130));
    canvas()->onMouseDrag(302, 130);
    canvas()->onMouseUp(302, 130);
    EXPECT_EQ(Init::BorderBuf(1, 1, 3) + 2, kBandTop);
    EXPECT_EQ(Init::BorderBuf(1, 2, 3), kStale + 3);
}

TEST_F(Integrity, ShowSelectedAreaDoesNotRedrawTheCurveInsideItsOwnDrawing)
{
    open("band");
    TrackedClip::borderMode(3);
    straightCurve(150, 300, 130);
    Init::NrBorderSteps = 31;
    w().state().ReadyGo = true;
    w().PlotBezierMain();
    const int lines = w().state().HandleNr;
    ASSERT_GT(lines, 20);

    Init::ShowSelectedPicture = true;
    w().state().InsertNewNode = false;
    click(QPoint(20, 20));  // a press on empty canvas redraws the curve at its release
    EXPECT_EQ(w().state().HandleNr, lines);
}

// ---------------------------------------------------------------------------------------
// The click search reads the frame, not the drawings over it.

TEST_F(Integrity, AClickBesideTheDrawnSearchBoxFindsWhatTheBareFrameGives)
{
    // Grey 60 all over; a 3 x 3 core of grey 20 at (100, 50) and a 2-pixel tail of grey 34
    // to its right, which only a threshold above 34 takes in.
    QImage frame(200, 100, QImage::Format_RGB32);
    frame.fill(qRgb(153, 153, 153));
    for (int y = 49; y <= 51; ++y) {
        for (int x = 99; x <= 101; ++x)
            frame.setPixel(x, y, qRgb(51, 51, 51));
        for (int x = 102; x <= 103; ++x)
            frame.setPixel(x, y, qRgb(88, 88, 88));
    }
    Init::MovieAvailable = false;
    Init::FrameSizeX = 200;
    Init::FrameSizeY = 100;
    Init::TrackingPicture = frame;
    TrackedClip::dotMode(1);
    w().state().CurrFrameNr = 3;

    QImage bare = frame;
    Graphics bg(&bare);
    const Dots::Search expected = Dots::SearchAtClick(bg, 100, 50, 7);
    ASSERT_TRUE(expected.found);
    ASSERT_EQ(expected.threshold, 30);
    ASSERT_EQ(expected.x, 100);

    // The hover repaint draws the search box around the pointer in the last pen, red.
    w().RefreshWindow();
    canvas()->onMouseMove(100, 50);
    QImage drawn = canvas()->image();
    ASSERT_EQ(drawn.pixel(93, 50), qRgb(255, 0, 0));
    Graphics dg(&drawn);
    ASSERT_NE(Dots::SearchAtClick(dg, 100, 50, 7).x, expected.x) << "the box would move the dot";

    ASSERT_TRUE(canvas()->onMouseDown(100, 50));
    canvas()->onMouseUp(100, 50);
    ASSERT_EQ(Init::NumberOfDots, 1);
    EXPECT_EQ(Init::BufDotX(1, 3), expected.x);
    EXPECT_EQ(Init::BufDotY(1, 3), expected.y);
    Init::TrackingPicture = QImage();
}

// ---------------------------------------------------------------------------------------
// Read-outs in millimetres are frame distances.

TEST_F(Integrity, MillimetreReadOutsAtZoomTwoEqualThoseAtZoomOne)
{
    Init::FrameSizeX = 320;
    Init::FrameSizeY = 240;
    Init::TrackingPicture = QImage(320, 240, QImage::Format_RGB32);
    Init::TrackingPicture.fill(qRgb(255, 255, 255));
    Init::CalibPixels = 50;
    Init::CalibMillimeters = 10.0;  // 5 frame pixels per millimetre
    Init::Calibrated = true;
    TrackedClip::dotMode(1);
    w().RefreshWindow();

    struct View {
        double zoom;
        int orgX, orgY;
    };
    auto readOuts = [](const View& v, QPoint framePoint) {
        Init::Zoom = v.zoom;
        Init::FrameOrgX = v.orgX;
        Init::FrameOrgY = v.orgY;
        const QPoint c(Int(framePoint.x() * v.zoom) + v.orgX, Int(framePoint.y() * v.zoom) + v.orgY);
        canvas()->onMouseMove(c.x(), c.y());
        return caption("XScaledLabel") + QLatin1Char('|') + caption("YScaledLabel");
    };
    const QString atOne = readOuts({1.0, 0, 0}, QPoint(100, 60));
    EXPECT_EQ(atOne, QStringLiteral("(20 mm)|(12 mm)"));
    EXPECT_EQ(readOuts({2.0, 0, 0}, QPoint(100, 60)), atOne);
    EXPECT_EQ(readOuts({2.0, 30, -10}, QPoint(100, 60)), atOne);

    // The distance marker: marks 3 and 4 frame pixels apart measure 1 mm at any zoom.
    auto distance = [&](double zoom) {
        Init::Zoom = zoom;
        Init::FrameOrgX = Init::FrameOrgY = 0;
        auto* marker = w().get<QCheckBox>(QStringLiteral("CheckMarker"));
        marker->setChecked(false);
        marker->setChecked(true);
        const QPoint first(Int(100 * zoom), Int(100 * zoom));
        canvas()->onMouseMove(first.x(), first.y());
        canvas()->onMouseDown(first.x(), first.y());
        canvas()->onMouseUp(first.x(), first.y());
        canvas()->onMouseMove(Int(103 * zoom), Int(96 * zoom));
        const QString text = caption("XScaledLabel") + caption("YScaledLabel") + caption("DistLabel");
        marker->setChecked(false);
        return text;
    };
    const QString delta = QString(QChar(0x394));
    EXPECT_EQ(distance(1.0),
              QStringLiteral("(") + delta + QStringLiteral(" +0.6 mm)(") + delta + QStringLiteral(" -0.8 mm)(Dist: 1 mm)"));
    EXPECT_EQ(distance(2.0), distance(1.0));
    Init::Zoom = 1.0;
    Init::FrameOrgX = Init::FrameOrgY = 0;
    Init::Calibrated = false;
    Init::TrackingPicture = QImage();
}

// ---------------------------------------------------------------------------------------
// Commands while a run goes on.

TEST_F(Integrity, OpenVideoAndTheOtherChangingCommandsAreRefusedDuringARun)
{
    open("dots");
    TrackedClip::dotMode(1);
    for (int d = 0; d < 2; ++d)
        click(dotCentre(d, 0) + QPoint(1, -1));
    ASSERT_TRUE(goEnabled());
    const QString name = Init::MovieFileName;
    scripted().beeps = 0;
    bool opened = true;
    goWith(4, [&] {
        // No dialog is scripted: one that opened would fail the test.
        MenuItems::Item(QStringLiteral("FileOpenVideo"))->trigger();
        opened = main().OpenVideo(clips["index"]);
        MenuItems::Item(QStringLiteral("FileOpenDotFile"))->trigger();
        MenuItems::Item(QStringLiteral("FileOpenBorderFile"))->trigger();
        MenuItems::Item(QStringLiteral("FileOpenAreaFile"))->trigger();
        main().PushFPS_Action();
        main().PushTotalNrFrames_Action();
    });
    EXPECT_FALSE(opened);
    EXPECT_EQ(scripted().beeps, 7);
    EXPECT_EQ(Init::MovieFileName, name);
    EXPECT_EQ(Init::TotalNrFrames, kDotFrames);
    EXPECT_DOUBLE_EQ(Init::newFPS, 25.0);
    ASSERT_EQ(Init::NrTrackedFrames, kDotFrames);
    // Every frame was taken from the one video.
    for (int f = 1; f <= kHiddenFirst; ++f)
        for (int d = 0; d < 2; ++d)
            EXPECT_EQ(QPoint(Init::BufDotX(d + 1, f), Init::BufDotY(d + 1, f)), dotCentre(d, f - 1)) << f;
    // Dot 2 hides from picture 10 on: the run says where it lost it.
    EXPECT_EQ(caption("MessageText"), QStringLiteral("*** Finished Tracking ***  (lost on frame 11: dot 2)  (20 of 60 points were not found)"));

    // After the run the same command works again.
    scripted().openFiles.push_back(QString());
    MenuItems::Item(QStringLiteral("FileOpenVideo"))->trigger();
    EXPECT_EQ(scripted().openFilters.size(), 1);
}

TEST_F(Integrity, QuitStopsTheRunFirstAndAStoppedRunSaysWhere)
{
    open("dots");
    TrackedClip::dotMode(1);
    click(dotCentre(0, 0));
    goWith(4, [] { MenuItems::Item(QStringLiteral("FileQuit"))->trigger(); });
    EXPECT_EQ(scripted().quitCode, 0);
    EXPECT_EQ(Init::NrTrackedFrames, 4);
    EXPECT_EQ(Init::BufDotX(1, 5), 0);
    EXPECT_EQ(caption("MessageText"), QStringLiteral("*** Tracking stopped at frame 4 ***"));
    EXPECT_FALSE(Busy::busy());
}

// ---------------------------------------------------------------------------------------
// Opening a video brings the tracking window along.

TEST_F(Integrity, OpeningAVideoBringsTheTrackingWindowToIt)
{
    open("index");
    w().PushButton9_Action();  // "last"
    ASSERT_EQ(w().state().CurrFrameNr, kIndexFrames);
    Init::HorizFlipType = 2;
    ASSERT_TRUE(main().OpenVideo(clips["short"]));
    // The new video's start frame, where its items are placed and its run starts.
    EXPECT_EQ(Init::StartTrackNr, 1);
    EXPECT_EQ(w().state().CurrFrameNr, 1);
    EXPECT_EQ(caption("FrameNrLabel"), Str(1));
    EXPECT_EQ(caption("StepLabel"), QStringLiteral("12.5"));
    EXPECT_FLOAT_EQ(Init::FrameStep, 12.5f);
    EXPECT_EQ(TestClips::readIndexPattern(canvas()->image()), 0);
    EXPECT_EQ(canvas()->image().size(), QSize(128, 96));
    EXPECT_FALSE(MenuItems::HorizFlipTypefullscreen()->isChecked());
    EXPECT_TRUE(MenuItems::HorizFlipTypetophalf()->isChecked());
    EXPECT_FALSE(MenuItems::HorizFlipTypebotttomhalf()->isChecked());
}

// ---------------------------------------------------------------------------------------
// Go! and areas.

TEST_F(Integrity, GoIsReadyAsSoonAsTheModeHasSomethingToTrack)
{
    open("dots");
    w().state().ReadyGo = false;
    w().control(QStringLiteral("PushGo"))->setEnabled(false);
    TrackedClip::dotMode(1);
    EXPECT_FALSE(goEnabled());
    click(QPoint(5, 5));  // nothing dark there: no dot
    EXPECT_FALSE(goEnabled());
    click(dotCentre(0, 0));
    ASSERT_EQ(Init::NumberOfDots, 1);
    EXPECT_TRUE(goEnabled());
    EXPECT_TRUE(w().state().ReadyGo);

    // Two clicked nodes make a curve. (No dot is left: the way to the border tab passes
    // the dot mode, where one would make Go! ready.)
    Init::NumberOfDots = 0;
    w().state().ReadyGo = false;
    w().control(QStringLiteral("PushGo"))->setEnabled(false);
    TrackedClip::borderMode(3);
    ASSERT_TRUE(w().state().InsertNewNode);
    click(QPoint(100, 130));
    EXPECT_FALSE(goEnabled());
    click(QPoint(250, 130));
    ASSERT_EQ(w().state().NrCoord, 2);
    EXPECT_TRUE(goEnabled());
}

TEST_F(Integrity, AClickWithoutADragAddsNoArea)
{
    open("dots");
    TrackedClip::dotMode(2);
    drag(QPoint(30, 30), QPoint(60, 50));
    ASSERT_EQ(Init::TotalNrCorrAreas, 1);
    click(QPoint(150, 150));
    EXPECT_EQ(Init::TotalNrCorrAreas, 1);
    drag(QPoint(150, 150), QPoint(120, 130));
    ASSERT_EQ(Init::TotalNrCorrAreas, 2);
    EXPECT_EQ(Init::CorrW(2), 30);
    EXPECT_EQ(Init::CorrH(2), 20);
}

// ---------------------------------------------------------------------------------------
// The border window's fields are set, not probed for.

TEST_F(Integrity, ABorderRunTellsTheBorderWindowItsTraceCount)
{
    open("band");
    TrackedClip::borderMode(1);
    drag(QPoint(40, 60), QPoint(200, 200));
    BorderWindow::instance().NrBorderTraces = -1;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 2;
    w().PushGo_Action();
    EXPECT_EQ(BorderWindow::instance().NrBorderTraces, 16);
}
