// The frame view on a real clip whose frames carry their index: frame n drawn at the
// zoom and frame origin, its labels, the flips, forward decoding, the zoom buttons, the
// frame counters and the scale bar on the canvas.
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/movie.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "state/init.h"
#include "support/fresh_start.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kW = 160, kH = 120, kFrames = 40;

class OpenedWindow : public TrackingWindow {
public:
    OpenedWindow() { Event_Open(); }
};

// One clip for the whole program: H.264 with a single key frame, where a seek per step
// would show at once, or Motion JPEG where H.264 is not built in.
QString clipPath()
{
    const MovieCodec codec = TestClips::cameraCodec();
    const TestClips::IndexClip kind = {"frames", codec == MovieCodec::H264 ? "mp4" : "avi", codec, 250, -1, false,
                                       kFrames};
    return TestClips::cachedIndexClip(kind, 25.0, kW, kH);
}

class TrackingFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startProgramAfresh();
        MainWindow& main = MainWindow::instance();
        Init::InitTolvane();
        QString error;
        auto reader = MovieReader::open(clipPath(), &error);
        ASSERT_TRUE(reader) << error.toStdString();
        main.CurrMovie = std::move(reader);
        Init::FrameSizeX = kW;
        Init::FrameSizeY = kH;
        Init::SetFrameRate(25.0);
        Init::TotalNrFrames = kFrames;
        Init::MovieDuration = kFrames / 25.0;
        Init::MovieAvailable = true;
        Init::TrackingPicture = QImage(kW, kH, QImage::Format_RGB32);
        w = std::make_unique<OpenedWindow>();
    }
    void TearDown() override
    {
        w.reset();
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
        Init::TrackingPicture = QImage();
        Init::FlippedPict = QImage();
        Init::SaveJPEG = QImage();
        Init::SaveAsJpeg = false;
        Init::FlipPictureHoriz = Init::FlipPictureVert = false;
        Init::FrameOrgX = Init::FrameOrgY = 0;
    }

    void show(int n)
    {
        w->state().CurrFrameNr = n;
        w->UpdateFrame();
    }
    QImage canvas() const { return w->trackingCanvas()->image(); }
    QString label(const char* name) const { return w->get<QLabel>(QLatin1String(name))->text(); }
    MovieReader& movie() const { return *MainWindow::instance().CurrMovie; }

    std::unique_ptr<OpenedWindow> w;
};

TEST_F(TrackingFrameTest, StepsShowEachFrameInOrderWithoutSeeking)
{
    show(1);
    const int64_t seeksAfterFirst = movie().counters().seeks;
    // Frame n is the nth picture: frame 1 the first, the last frame the last.
    for (int n = 1; n <= kFrames; ++n) {
        SCOPED_TRACE(n);
        show(n);
        EXPECT_EQ(canvas().size(), QSize(kW, kH));
        EXPECT_EQ(TestClips::readIndexPattern(canvas()), n - 1);
        EXPECT_EQ(label("FrameNrLabel"), Str(n));
        EXPECT_EQ(label("TimeLabel"), Format((n - 1) * (1.0 / 25.0), QStringLiteral("##.##")));
    }
    EXPECT_EQ(movie().counters().seeks, seeksAfterFirst) << "stepping forward decodes forward";
    // Frame 1 is at 0 s, as in the main window's player.
    show(1);
    EXPECT_EQ(label("TimeLabel"), QStringLiteral("0"));
    show(26);
    EXPECT_EQ(label("TimeLabel"), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(Init::FrameTime, 0.0) << "the frame view does not store the time";
}

TEST_F(TrackingFrameTest, ZoomScalesTheFrameOntoTheCanvas)
{
    Init::Zoom = 1.5;
    w->state().CurrFrameNr = 7;
    w->ZoomTrackingWindow();
    EXPECT_EQ(canvas().size(), QSize(240, 180));
    EXPECT_EQ(TestClips::readIndexPattern(canvas()), 6);
    EXPECT_EQ(label("ZoomText"), QStringLiteral("Zoom: 150%"));
    EXPECT_EQ(label("FrameSizeLabel"), QStringLiteral("Movie Frame size: 160 x 120 (150%)"));
    // Nearest neighbour: every canvas pixel is one of the frame's pixels.
    const QImage pic = Init::TrackingPicture;
    EXPECT_EQ(canvas().pixel(239, 179), pic.pixel(159, 119));
    EXPECT_EQ(canvas().pixel(0, 0), pic.pixel(0, 0));
}

TEST_F(TrackingFrameTest, FrameOriginShiftsTheFrameAndUncoversBackground)
{
    struct Origin { int x, y; };
    for (const Origin o : {Origin{20, 10}, Origin{-40, 20}}) {
        SCOPED_TRACE(::testing::Message() << o.x << "," << o.y);
        Init::FrameOrgX = o.x;
        Init::FrameOrgY = o.y;
        show(9);
        const QImage c = canvas();
        const QImage pic = Init::TrackingPicture;
        ASSERT_EQ(c.size(), QSize(kW, kH)) << "the canvas keeps the zoomed frame size";
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int fx = x - o.x, fy = y - o.y;
                const QRgb expected = fx >= 0 && fx < kW && fy >= 0 && fy < kH ? pic.pixel(fx, fy) : qRgb(255, 255, 255);
                ASSERT_EQ(c.pixel(x, y), expected) << x << "," << y;
            }
    }
}

TEST_F(TrackingFrameTest, FlipBoxesMirrorTheFrameShownAndSetTheOrientation)
{
    const QImage original = movie().frame(10);  // frame 11
    ASSERT_FALSE(original.isNull());
    w->state().CurrFrameNr = 11;
    auto* horiz = w->get<QCheckBox>(QStringLiteral("CheckFlipHoriz"));
    auto* vert = w->get<QCheckBox>(QStringLiteral("CheckFlipVert"));

    horiz->setChecked(true);
    EXPECT_EQ(Init::OrientationDir, 1);
    EXPECT_EQ(Init::TrackingPicture, original.mirrored(true, false));
    EXPECT_EQ(Init::FlippedPict, Init::TrackingPicture);
    EXPECT_EQ(TestClips::readIndexPattern(canvas().mirrored(true, false)), 10);

    vert->setChecked(true);
    EXPECT_EQ(Init::OrientationDir, 3);
    EXPECT_EQ(Init::TrackingPicture, original.mirrored(true, true));

    horiz->setChecked(false);
    EXPECT_EQ(Init::OrientationDir, 2);
    EXPECT_EQ(Init::TrackingPicture, original.mirrored(false, true));
    vert->setChecked(false);
    EXPECT_EQ(Init::OrientationDir, 0);
    EXPECT_EQ(Init::TrackingPicture, original);

    // The band types, with the band split at a quarter: only the rows of the band move.
    Init::FlipFrameHeight = 25;  // 30 rows of 120
    struct Band { int type, first, last; };
    for (const Band b : {Band{1, 0, kH - 1}, Band{2, 0, 29}, Band{3, 30, kH - 1}}) {
        SCOPED_TRACE(b.type);
        Init::HorizFlipType = b.type;
        horiz->setChecked(true);
        const QImage shown = Init::TrackingPicture;
        const QImage mirrored = original.mirrored(true, false);
        for (int y = 0; y < kH; ++y) {
            const bool inBand = y >= b.first && y <= b.last;
            const QImage& expected = inBand ? mirrored : original;
            ASSERT_EQ(shown.copy(0, y, kW, 1), expected.copy(0, y, kW, 1)) << "row " << y;
        }
        horiz->setChecked(false);
    }
}

TEST_F(TrackingFrameTest, WithoutAFramePictureOnlyTheMovieMoves)
{
    show(3);
    const QImage before = canvas();
    Init::TrackingPicture = QImage();
    show(17);
    EXPECT_EQ(movie().currentIndex(), 16);
    EXPECT_EQ(canvas(), before);
    EXPECT_EQ(label("FrameNrLabel"), QStringLiteral("3"));
}

TEST_F(TrackingFrameTest, AFrameTheMovieCannotGiveShowsBlackAndTheNextOneShowsAgain)
{
    show(6);
    // The main window's fetch gives no picture without a usable rate.
    Init::newFPS = 0.0;
    show(7);
    EXPECT_FALSE(Init::TrackingPicture.isNull()) << "the frame picture stays for the next frame";
    EXPECT_EQ(canvas().pixel(kW / 2, kH / 2), qRgb(0, 0, 0));
    EXPECT_EQ(canvas().pixel(3, 3), qRgb(0, 0, 0));
    Init::SetFrameRate(25.0);
    show(8);
    EXPECT_EQ(TestClips::readIndexPattern(canvas()), 7);
}

TEST_F(TrackingFrameTest, WithoutAMovieOnlyTheInformationBarIsWritten)
{
    show(3);
    const QImage before = canvas();
    Init::MovieAvailable = false;
    Init::MovieFileName = QStringLiteral("clip.mp4");
    show(8);
    EXPECT_EQ(canvas(), before);
    EXPECT_EQ(label("MovieFileNameLabel"), QStringLiteral("clip.mp4"));
    EXPECT_EQ(label("MovieFPS"), QStringLiteral("Movie FPS: 25"));
    EXPECT_EQ(label("MovieDurText"), QStringLiteral("Movie Duration: 1.60 sec"));
    EXPECT_EQ(label("TotalNrFramesText"), QStringLiteral("Total Nr Frames: 40"));
    Init::MovieFileName.clear();
}

TEST_F(TrackingFrameTest, SelectionSizesFollowTheModeAndTheCopyIsRenewed)
{
    Init::TrackMode = 1;
    Init::LeftX = 5, Init::TopY = 6, Init::RightX = 25, Init::BotY = 16;
    Init::SelLeftX = 10, Init::SelTopY = 10, Init::SelRightX = 50, Init::SelBotY = 40;
    w->state().SelectedPicture = QImage();
    show(4);
    EXPECT_EQ(w->state().SelW, 20);
    EXPECT_EQ(w->state().SelH, 10);
    EXPECT_TRUE(w->state().SelectedPicture.isNull()) << "no copy is made before a first selection";

    Init::TrackMode = 2;
    w->state().SelectedPicture = QImage(1, 1, QImage::Format_RGB32);
    show(5);
    EXPECT_FALSE(w->state().SelectedPicture.isNull());
    EXPECT_EQ(w->state().SelectedPicture.size(), QSize(w->state().SelW, w->state().SelH));
    EXPECT_GT(w->state().SelW, 1);
}

TEST_F(TrackingFrameTest, ZoomButtonsStayWithinTheirBounds)
{
    auto press = [&](const char* name, int times) {
        for (int i = 0; i < times; ++i)
            w->get<QPushButton>(QLatin1String(name))->click();
    };
    press("PushButtonDec", 6);
    EXPECT_DOUBLE_EQ(Init::Zoom, 0.25) << "one step above 0 at least";
    EXPECT_EQ(label("ZoomText"), QStringLiteral("Zoom: 25%"));
    press("PushButtonInc", 40);
    EXPECT_DOUBLE_EQ(Init::Zoom, 8.0);
    press("PushButtonControl", 1);
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.0);
    EXPECT_EQ(label("ZoomText"), QStringLiteral("Zoom: 100%"));
    EXPECT_EQ(label("FrameSizeLabel"), QStringLiteral("Movie Frame size: 160 x 120 (100%)"));
    press("PushButtonInc", 1);
    EXPECT_EQ(label("ZoomText"), QStringLiteral("Zoom: 125%"));
}

TEST_F(TrackingFrameTest, FrameCountersShowTheFrameAndStoreItsTime)
{
    w->state().CurrFrameNr = 250;
    w->DisplayFrameCounters();
    EXPECT_EQ(label("StaticFrameCounter"), QStringLiteral(" Frame = 250"));
    EXPECT_DOUBLE_EQ(Init::FrameTime, 9.96);
    EXPECT_EQ(label("FrameNrLabel"), QStringLiteral("250"));
    EXPECT_EQ(label("TimeLabel"), QStringLiteral("9.96"));
}

TEST_F(TrackingFrameTest, ScaleBarLeavesTheCalibrationAloneAndGoesToTheExportPicture)
{
    show(2);
    Init::Calibrated = false;
    Init::CalibPixels = 0;
    w->trackingCanvas()->image().fill(qRgb(255, 255, 255));
    w->DrawCalibScale();
    EXPECT_EQ(Init::CalibPixels, 0) << "the 50-pixel bar is no measurement";
    EXPECT_EQ(canvas().pixel(45, 20), qRgb(255, 0, 0));

    w->trackingCanvas()->image().fill(qRgb(255, 255, 255));
    QImage picture = PlotTarget::whitePicture(kW, kH);
    {
        const PlotTarget::Redirect toPicture(picture, PlotTarget::Kind::Picture);
        w->DrawCalibScale();
    }
    EXPECT_EQ(picture.pixel(45, 20), qRgb(255, 0, 0));
    EXPECT_EQ(canvas().pixel(45, 20), qRgb(255, 255, 255));

    // The store's export flags choose nothing: without a redirect the bar goes to the
    // canvas, whatever they say.
    Init::SaveAsJpeg = true;
    Init::SaveJPEG = PlotTarget::whitePicture(kW, kH);
    w->DrawCalibScale();
    EXPECT_EQ(canvas().pixel(45, 20), qRgb(255, 0, 0));
    EXPECT_EQ(Init::SaveJPEG.pixel(45, 20), qRgb(255, 255, 255));
}

} // namespace
