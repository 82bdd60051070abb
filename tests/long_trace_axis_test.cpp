// The time axis of the trace windows on a long recording: narrowed through "Window frame
// nr" down to a few frames and moved through "Begin frame nr" past frame 9,000 and past
// 65,535 (where a 16-bit frame number would wrap), the plot spans exactly those frames,
// its ticks stand on round times within them, and the pointer's read-out names every
// frame of the span, each at its own time.
#include "analysis/dot_traces.h"
#include "bordertraces/borderdialog.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotdialog.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "support/control_text.h"
#include "support/scripted_services.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace {

constexpr int32_t kFrames = 100000;
constexpr double kRate = 30.0;
constexpr int32_t kDots = 2;
constexpr int32_t kSteps = 3;

// Types `value` into the value dialog that opens next, found by its controls' names, and
// presses OK; *prompt gets what it asked.
void answer(const QString& value, QString* prompt)
{
    scripted().modalAnswers.push_back([value, prompt](QDialog& d) {
        auto* label = d.findChild<QLabel*>(QStringLiteral("DialogLabel"));
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("EditInputInteger"));
        EXPECT_TRUE(label && edit);
        if (!label || !edit)
            return int(QDialog::Rejected);
        *prompt = label->text();
        edit->setText(value);
        return int(QDialog::Accepted);
    });
}

// A recording of 100,000 frames at 30 fps, two dots and three border scan lines tracked
// over all of them.
class LongTraceAxis : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        MainWindow::instance();
        Init::InitTolvane();
        Init::SizeFrameTables(kFrames);
        Init::TotalNrFrames = kFrames;
        Init::SetFrameRate(kRate);
        Init::StartTrackNr = 1;
        Init::StopTrackNr = kFrames;
        Init::NrTrackedFrames = kFrames;
        for (int32_t f = 1; f <= kFrames; ++f) {
            for (int32_t d = 1; d <= kDots; ++d) {
                Init::BufDotX.set(d, f, 100 * d + f % 17);
                Init::BufDotY.set(d, f, 50 * d + f % 11);
            }
            for (int32_t n = 1; n <= kSteps; ++n) {
                Init::BorderBuf.set(n, f, 0, 20 * n);
                Init::BorderBuf.set(n, f, 1, 100 + n + f % 13);
                Init::BorderBuf.set(n, f, 2, 300 - n - f % 7);
            }
        }
        Init::NumberOfDots = kDots;
        Init::DotDataAvailable = true;
        Init::NrBorderSteps = kSteps;
        Init::ScanBorderType = 2;
        Init::SelTopY = 80;
        Init::SelBotY = 320;
        Init::BorderDataAvailable = true;
        Init::SyncData = false;
    }
    static void TearDownTestSuite()
    {
        Init::DotDataAvailable = Init::BorderDataAvailable = false;
        Init::SizeFrameTables(Init::kLastFrameAtStart - Init::kSpareFrames);
    }
    void SetUp() override { scripted().reset(); }
};

struct Span {
    const char* name;
    int32_t begin, window;
};
// Past 9,000 frames, past 65,535, a single frame's step, and up to the last frame.
const Span kSpans[] = {
    {"ten frames past 9000", 9001, 10},
    {"five frames across 65535", 65533, 5},
    {"one step past 65536", 65536, 1},
    {"the last frames", 99990, 10},
    {"700 frames past 65535", 70000, 700},
};

// The frames the read-out names as the pointer crosses the canvas from left to right at
// height y, in the order it names them; each time with the frame it names.
template <typename Move>
std::vector<int32_t> framesAcross(const Form& window, int width, int y, Move move)
{
    std::vector<int32_t> frames;
    // A move outside the plot leaves the read-out as it was: it starts empty.
    window.get<QLabel>(QStringLiteral("MFrameLabel"))->clear();
    for (int x = 0; x < width; ++x) {
        move(x, y);
        const QString read = controlText(window, "MFrameLabel");
        if (read.isEmpty())
            continue;
        const int32_t f = read.toInt();
        if (frames.empty() || frames.back() != f) {
            frames.push_back(f);
            EXPECT_EQ(controlText(window, "MTimeLabel"), Str(FrameNumberTime(f, kRate))) << "frame " << f;
        }
    }
    return frames;
}

// In order, none left out, from `first` to `last`. At about a pixel a frame (`edge` 1)
// the columns at the plot's ends may name the frame beside the end instead.
void expectEveryFrameOnce(const std::vector<int32_t>& frames, int32_t first, int32_t last, int32_t edge)
{
    ASSERT_FALSE(frames.empty());
    EXPECT_LE(std::abs(frames.front() - first), edge) << frames.front();
    EXPECT_LE(std::abs(frames.back() - last), edge) << frames.back();
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], frames[i - 1] + 1) << "after frame " << frames[i - 1];
}

} // namespace

TEST_F(LongTraceAxis, TheDotTracesSpanTheFramesTheDialogsGive)
{
    DotWindow& w = DotWindow::instance();
    Init::DotPlotMode = 1;
    for (const Span& s : kSpans) {
        SCOPED_TRACE(s.name);
        // The begin first: a window is cut to the frames after the begin it meets.
        QString prompt;
        answer(QString::number(s.begin), &prompt);
        Init::DialogNr = 2;
        DotDialog::Show();
        EXPECT_EQ(prompt, QStringLiteral("Give new Begin Frame nr"));
        answer(QString::number(s.window), &prompt);
        Init::DialogNr = 3;
        DotDialog::Show();
        EXPECT_EQ(prompt, QStringLiteral("Give new Window Frame nr"));
        ASSERT_TRUE(scripted().modalAnswers.empty());

        const int32_t last = s.begin + s.window;
        EXPECT_EQ(Init::DotTraceBeginFrame, s.begin);
        EXPECT_EQ(Init::DotTraceEndFrame, last);
        // The ticks: on round times, every one within the plotted frames.
        const DotTraces::TimeAxis axis =
            DotTraces::CalcTimeAxis(w.geometry(), s.begin, last, Init::DotTraceWindowFrame, DotWindow::kCanvasH, kRate);
        ASSERT_FALSE(axis.ticks.empty());
        for (const DotTraces::AxisTick& t : axis.ticks) {
            EXPECT_GE(t.frame, s.begin);
            EXPECT_LE(t.frame, last);
            const double steps = t.seconds / axis.stepSeconds;
            EXPECT_NEAR(steps, std::round(steps), 1e-3) << t.seconds;
            EXPECT_EQ(t.frame, int32_t(std::floor(t.seconds * kRate + 1e-6)) + 1);
        }
        // A few frames get a tick of a fraction of a second each.
        if (s.window <= 10) {
            EXPECT_LT(axis.stepSeconds, 1.0 / kRate);
        }
        // The read-out names every frame the rows draw, from the left edge to the right:
        // the window's frames from the begin (the axis runs on to where the next would be).
        const std::vector<int32_t> frames =
            framesAcross(w, DotWindow::kCanvasW, 300, [&w](int x, int y) { w.DotCanvas_MouseMove(x, y); });
        expectEveryFrameOnce(frames, s.begin, last - 1, s.window > 100 ? 1 : 0);
    }
}

TEST_F(LongTraceAxis, TheBorderTracesSpanTheFramesTheDialogsGive)
{
    BorderWindow& w = BorderWindow::instance();
    Init::BorderPlotMode = 1;
    w.Event_Open();
    for (const Span& s : kSpans) {
        SCOPED_TRACE(s.name);
        QString prompt;
        answer(QString::number(s.begin), &prompt);
        Init::BorderDialogNr = 1;
        BorderDialog::Show();
        EXPECT_EQ(prompt, QStringLiteral("Give new Begin Frame nr"));
        answer(QString::number(s.window), &prompt);
        Init::BorderDialogNr = 2;
        BorderDialog::Show();
        EXPECT_EQ(prompt, QStringLiteral("Give new Window Frame nr"));
        ASSERT_TRUE(scripted().modalAnswers.empty());

        EXPECT_EQ(Init::BorderTraceBeginFrame, s.begin);
        EXPECT_EQ(Init::BorderTraceWindowFrame, s.window);
        // The border traces draw the begin and the window's frames after it.
        const std::vector<int32_t> frames = framesAcross(w, w.borderCanvas()->width(), 200,
                                                         [&w](int x, int y) { w.BorderCanvas_MouseMove(x, y); });
        expectEveryFrameOnce(frames, s.begin, s.begin + s.window, s.window > 100 ? 1 : 0);
    }
}
