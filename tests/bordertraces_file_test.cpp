// From a clip to the border window: a band whose two edges move is tracked with two
// straight borders, saved as a border file and read back, and the border window then
// draws every trace sample and every map cell where the file's values say. A curved data
// set with marks goes the same way through a file.
#include "bordertraces_fixture.h"

#include "platform/movie.h"
#include "platform/numbers.h"
#include "state/records.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

using namespace BorderFixture;

namespace {

constexpr int kClipFrames = 100;
TrackingWindow& tracking()
{
    return TrackingWindow::instance();
}

// Every sample of traces 1..steps (frames 2..end) whose pixel is not the trace's colour.
int misplacedSamples(int steps, int end, double amplF)
{
    BorderWindow& w = window();
    BorderTraces::Geometry g;
    g.orgX = w.OrgX;
    g.orgY = w.OrgY;
    g.canvasSizeX = w.CanvasSizeX;
    g.traceScaleX = w.TraceScaleX;
    g.traceScaleY = w.TraceScaleY;
    g.begin = Init::BorderTraceBeginFrame;
    const QImage& img = canvas().plotImage();
    // The time axis keeps its band (its line 30 pixels above the bottom, its seconds above
    // that): a swing into it is cut off, not drawn.
    const int axisBand = img.height() - 30 - 5 - 16;
    int wrong = 0;
    for (int n = 1; n <= steps; ++n) {
        const int base = w.CalcBaseY(n);
        const int32_t v0 = w.TraceValue(n, g.begin);
        int32_t lastX = g.orgX;
        for (int f = g.begin + 1; f <= end; ++f) {
            const int x = g.XOfFrame(f);
            if (!g.InsideX(x) || x <= lastX)
                continue;
            lastX = x;
            const int y = Int(base - (v0 - w.TraceValue(n, f)) * amplF);
            if (y >= axisBand)
                continue;
            if (!isColour(img, x, y, n == w.CurrTraceNr ? qRgb(255, 0, 0) : qRgb(0, 0, 255)))
                ++wrong;
        }
    }
    return wrong;
}

// Every map cell whose middle pixel is not the grey of its value in the window's range.
int wrongCells(int steps, int end)
{
    BorderWindow& w = window();
    const BorderTraces::MapLayout l = BorderTraces::CalcMapLayout(
        790, 650, BorderTraces::Margins{}, Init::BorderTraceBeginFrame, end, steps);
    const BorderTraces::GreyRange range{w.CurrMaxVal, w.CurrMinVal};
    int wrong = 0;
    for (int n = 1; n <= steps; ++n)
        for (int k = 0; k < l.cells; ++k) {
            const int x = Int(l.orgX + (k + 0.5) * l.cw), y = Int(l.orgY + l.lead + (n - 0.5) * l.rh);
            const int grey = BorderTraces::GreyOf(w.TraceValue(n, Init::BorderTraceBeginFrame + k), range, w.InvertTones);
            wrong += (canvas().plotImage().pixel(x, y) & 0xffffff) != (qRgb(grey, grey, grey) & 0xffffff);
        }
    return wrong;
}

} // namespace

TEST(BorderFile, ATrackedBandIsDrawnFromItsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.filePath(QStringLiteral("band.mp4"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(clip, TestClips::cameraCodec(), 25.0, kClipFrames, TrackedClip::bandPicture, &error))
        << error.toStdString();

    reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 2));
    TrackingWindow& t = tracking();
    Canvas* frame = t.trackingCanvas();
    ASSERT_TRUE(frame->onMouseDown(40, 60));
    frame->onMouseDrag(280, 190);
    frame->onMouseUp(280, 190);
    ASSERT_EQ(Init::NrBorderSteps, 24);
    t.get<QPushButton>(QStringLiteral("PushGo"))->click();
    ASSERT_EQ(Init::NrTrackedFrames, kClipFrames);
    ASSERT_TRUE(Init::BorderDataAvailable);
    EXPECT_EQ(window().NrBorderTraces, 24);

    // Saved, wiped, read back: the window takes the step count and the selection's span.
    std::vector<int32_t> tracked;
    for (int n = 1; n <= 24; ++n)
        for (int f = 1; f <= kClipFrames; ++f)
            for (int k = 0; k <= 2; ++k)
                tracked.push_back(Init::BorderBuf(n, f, k));
    const QString file = dir.filePath(QStringLiteral("band.bor"));
    scripted().saveFiles.push_back(file);
    t.SaveTrackedData2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    clearBorders(30, kClipFrames);
    Init::BorderDataAvailable = false;
    window().NrBorderTraces = 0;
    window().CurrMaxVal = window().CurrMinVal = 0;
    scripted().openFiles.push_back(file);
    t.OpenBorder2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    ASSERT_TRUE(Init::BorderDataAvailable);
    size_t i = 0;
    for (int n = 1; n <= 24; ++n)
        for (int f = 1; f <= kClipFrames; ++f)
            for (int k = 0; k <= 2; ++k)
                ASSERT_EQ(Init::BorderBuf(n, f, k), tracked[i++]) << n << " " << f << " " << k;
    BorderWindow& w = window();
    EXPECT_EQ(w.NrBorderTraces, 24);
    EXPECT_EQ(w.CurrMaxVal, 190);
    EXPECT_EQ(w.CurrMinVal, 60);

    // The traces of the whole clip: upper and lower borders at half amplification, so the
    // rows (23.75 pixels apart) do not cross.
    Init::BorderTraceBeginFrame = 1;
    Init::BorderTraceWindowFrame = kClipFrames;
    Init::BorderAmplF = 0.5;
    Init::BorderPlotMode = 1;
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    w.PlotBorderCanvas();
    EXPECT_EQ(w.BorderTraceEndFrame, kClipFrames);
    EXPECT_EQ(misplacedSamples(24, kClipFrames, 0.5), 0);
    // The band's upper edge moves by up to 24 pixels, and so does each trace.
    int lowest = 9999, highest = -9999;
    for (int f = 1; f <= kClipFrames; ++f) {
        lowest = std::min(lowest, w.TraceValue(5, f));
        highest = std::max(highest, w.TraceValue(5, f));
    }
    EXPECT_NEAR(highest - lowest, 24, 2);
    w.get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(1);
    EXPECT_EQ(misplacedSamples(24, kClipFrames, 0.5), 0);

    // The map: the lower border over the selection's lower half, then the upper over its upper.
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    EXPECT_EQ(w.CurrMaxVal, 190);
    EXPECT_EQ(w.CurrMinVal, 125);
    EXPECT_EQ(wrongCells(24, kClipFrames), 0);
    w.get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(0);
    EXPECT_EQ(w.CurrMaxVal, 125);
    EXPECT_EQ(w.CurrMinVal, 60);
    EXPECT_EQ(wrongCells(24, kClipFrames), 0);
    // The band's edge shows: a frame where it is high differs from one where it is low.
    EXPECT_NE(BorderTraces::GreyOf(w.TraceValue(1, 7), {125, 60}, false),
              BorderTraces::GreyOf(w.TraceValue(1, 19), {125, 60}, false));

    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

TEST(BorderFile, CurvedTracesAndTheirMarksComeBackFromAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    reset(40, 3);
    TrackingWindow& t = tracking();
    Init::TrackMode = 2;
    Init::BorderType = 1;
    Init::NrTrackedFrames = 300;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 300;
    t.state().HandleNr = 40;
    // Marks on traces 2 and 7, one of them deleted.
    int32_t count = 0;
    BorderTraces::AppendMark(Init::BorderMarksBuf, count, MarkRow::ByClick, 2, 150, 9, 1);
    BorderTraces::AppendMark(Init::BorderMarksBuf, count, MarkRow::Maximum, 7, 60, 4, 1);
    BorderTraces::AppendMark(Init::BorderMarksBuf, count, MarkRow::ByClick, 7, 90, 0, 1);
    Init::BorderMarksBuf.set(3, MarkRow::State, -1.0);
    Init::NumberOfBorderMarks = count;

    const QString file = dir.filePath(QStringLiteral("curve.bor"));
    scripted().saveFiles.push_back(file);
    t.SaveTrackedData2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    clearBorders(60, kFrames);
    clearMarks();
    Init::NrBorderSteps = 1;
    scripted().openFiles.push_back(file);
    t.OpenBorder2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    BorderWindow& w = window();
    ASSERT_EQ(w.NrBorderTraces, 40);
    ASSERT_EQ(Init::NumberOfBorderMarks, 3);
    EXPECT_EQ(Init::BorderBuf(7, 100, 3), Lower(7, 100));

    Init::BorderTraceBeginFrame = 1;
    Init::BorderTraceWindowFrame = 299;
    Init::BorderAmplF = 0.2;
    w.CurrTraceNr = 7;
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    w.get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(1);
    EXPECT_EQ(misplacedSamples(40, 300, 0.2), 0);
    // The maximum mark of trace 7 (kind 2) at frame 60, drawn red 4 pixels up with its oval;
    // the deleted one at frame 90 is not drawn. Marks are kept per trace kind: shown on
    // the upper border only.
    w.get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(0);
    BorderTraces::Geometry g;
    g.orgX = w.OrgX;
    g.canvasSizeX = w.CanvasSizeX;
    g.traceScaleX = w.TraceScaleX;
    g.begin = 1;
    const int x60 = g.XOfFrame(60), x90 = g.XOfFrame(90), y = w.CalcBaseY(7) - 4;
    EXPECT_TRUE(isColour(canvas().plotImage(), x60, y - 9, qRgb(255, 0, 0)));
    EXPECT_TRUE(isColour(canvas().plotImage(), x60 - 2, y - 9, qRgb(255, 0, 0)));  // the oval
    EXPECT_FALSE(isColour(canvas().plotImage(), x90, w.CalcBaseY(7) - 9, qRgb(255, 0, 0)));

    // The curved map spans the data's own extremes.
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    int32_t most = -9999, least = 9999;
    for (int n = 1; n <= 40; ++n)
        for (int f = 1; f <= 300; ++f) {
            most = std::max(most, Upper(n, f));
            least = std::min(least, Upper(n, f));
        }
    EXPECT_EQ(w.CurrMaxVal, most);
    EXPECT_EQ(w.CurrMinVal, least);
    // The marks stand over the map where they stand over the traces.
    EXPECT_TRUE(isColour(canvas().plotImage(), x60, y - 9, qRgb(255, 0, 0)));
    // With their ticks and labels off, every cell shows its grey.
    for (const char* box : {"CheckPlotMarks", "CheckPlotTimes", "CheckPlotAmplitude"})
        w.get<QCheckBox>(QString::fromLatin1(box))->setChecked(false);
    EXPECT_EQ(wrongCells(40, 300), 0);
}
