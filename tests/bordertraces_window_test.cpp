// The border window offscreen, on a synthetic border data set: its opening, the traces and
// the map drawn where the values say, the pointer (which redraws only the cursor), marks,
// keys, the controls, the export and print pictures, and states that must not fault.
#include "bordertraces_fixture.h"

#include "platform/menuitems.h"
#include "platform/numbers.h"
#include "state/records.h"
#include "support/control_text.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace BorderFixture;

namespace {

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kBlack = qRgb(0, 0, 0);

// Three traces in 570 pixels: rows of 190, base lines at 135, 325 and 515.
constexpr int kBase[] = {0, 135, 325, 515};

QString text(const char* name)
{
    return controlText(window(), name);
}

template <typename T>
T* ctl(const char* name)
{
    T* c = window().get<T>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Counts the paints of the canvas while it lives.
class PaintCounter {
public:
    PaintCounter() : m_saved(canvas().onPaint)
    {
        canvas().onPaint = [this](Graphics& g) {
            ++paints;
            m_saved(g);
        };
    }
    ~PaintCounter() { canvas().onPaint = m_saved; }
    int paints = 0;

private:
    std::function<void(Graphics&)> m_saved;
};

// Samples of traces 1..3 (frames 2..720, one per pixel from x 31) drawn in the wrong
// colour or at the wrong place, for values v(n, f) and amplification a.
int misplacedSamples(const QImage& img, const std::function<int32_t(int, int)>& v, double a, int current)
{
    int wrong = 0;
    for (int n = 1; n <= 3; ++n)
        for (int f = 2; f <= 720; ++f) {
            const int y = Int(kBase[n] - (v(n, 1) - v(n, f)) * a);
            if (!isColour(img, 29 + f, y, n == current ? kRed : kBlue))
                ++wrong;
        }
    return wrong;
}

int countColour(const QImage& img, QRect r, QRgb c)
{
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += isColour(img, x, y, c);
    return count;
}

class BorderWindowTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    BorderWindow& w = window();
};

} // namespace

TEST_F(BorderWindowTest, OpensWithItsDefaults)
{
    EXPECT_TRUE(w.isHidden());
    EXPECT_TRUE(w.PlotMarks);
    EXPECT_TRUE(w.PlotTimes);
    EXPECT_FALSE(w.PlotFrameNrs);
    EXPECT_EQ(w.OrgX, 30);
    EXPECT_EQ(w.OrgY, 40);
    EXPECT_EQ(w.EndX, 40);
    EXPECT_EQ(w.EndY, 40);
    EXPECT_EQ(w.TypeBorder, 1);
    EXPECT_EQ(w.CurrTraceNr, 1);
    EXPECT_EQ(w.ZoomX, 1.0);
    EXPECT_EQ(w.ZoomY, 1.0);
    EXPECT_EQ(w.VisibleWidth, 790);
    EXPECT_EQ(w.VisibleHeight, 570);
    EXPECT_EQ(w.FindWin, 30);
    EXPECT_EQ(w.StickMark, 1);
    EXPECT_EQ(w.SkipDist, 0);
    EXPECT_EQ(w.NrBorderTraces, 3);
    EXPECT_EQ(w.CurrMaxVal, 320);
    EXPECT_EQ(w.CurrMinVal, 80);
    EXPECT_EQ(w.B, nullptr);
    EXPECT_EQ(Init::BorderAmplF, 1.0);
    EXPECT_EQ(Init::BorderTraceBeginFrame, 1);
    EXPECT_EQ(Init::BorderTraceWindowFrame, 720);

    EXPECT_EQ(text("PushAmplF"), "AmplF: 1");
    EXPECT_EQ(text("PushZoomX"), "100 %");
    EXPECT_EQ(text("PushZoomY"), "100 %");
    EXPECT_EQ(text("PushWindowMinMax1"), "bracket size (30fr)");
    EXPECT_EQ(text("EditCurrMaxVal"), "320");
    EXPECT_EQ(text("EditCurrMinVal"), "80");
    EXPECT_EQ(text("StaticText9"),
              "Keyboard:\n    'h' -> hide selected trace\n    'd' -> delete mark\n    'k' -> delete all marks\n"
              "             in selected trace");
    EXPECT_EQ(MenuItems::BorderWindowskipframe()->text(), "skip frames (0)");
    EXPECT_EQ(MenuItems::BorderWindowdotsize()->text(), "dot size (3)");
    EXPECT_EQ(w.windowTitle(), "Border Window   (#3)    (clip.mov)   (clip.bor)");
    struct Check { const char* name; bool on; } checks[] = {
        {"CheckPlotHeader", true}, {"CheckPlotMarks", true},      {"CheckPlotTimes", true},
        {"CheckPlotFrames", false}, {"CheckPlotAmplitude", true}, {"CheckDrawBaseline", false},
    };
    for (const Check& c : checks)
        EXPECT_EQ(ctl<QCheckBox>(c.name)->isChecked(), c.on) << c.name;
    EXPECT_FALSE(ctl<QScrollBar>("HScroll")->isEnabled());
    EXPECT_FALSE(ctl<QScrollBar>("VScroll")->isEnabled());
    EXPECT_FALSE(ctl<QPushButton>("PushUnhideAllTraces")->isEnabled());
    EXPECT_TRUE(ctl<QRadioButton>("RadioFindMax11")->isChecked());
    EXPECT_EQ(w.windowPos(&canvas()), QPoint(215, 10));
    EXPECT_EQ(canvas().image().size(), QSize(790, 650));
    EXPECT_EQ(w.windowPos(ctl<QPushButton>("PushWindowMinMax1")), QPoint(38, 683));
    EXPECT_EQ(w.width(), 1090);
    EXPECT_EQ(w.controlNames().size(), 51);
    EXPECT_EQ(w.controlNames().last(), "BorderCanvas");

    // Opened before any video: begin 0, a window of one frame, a grey range of 0..0.
    Init::StartTrackNr = Init::StopTrackNr = 0;
    Init::SelTopY = Init::SelBotY = 0;
    Init::MovieFileName.clear();
    Init::BorderFileName.clear();
    Init::BorderFileNameOnDisk.clear();
    w.Event_Open();
    EXPECT_EQ(Init::BorderTraceBeginFrame, 0);
    EXPECT_EQ(Init::BorderTraceWindowFrame, 1);
    EXPECT_EQ(text("EditCurrMaxVal"), "0");
    EXPECT_EQ(text("EditCurrMinVal"), "0");
    EXPECT_EQ(w.windowTitle(), "Border Window   (#3)    ()   ()");
}

TEST_F(BorderWindowTest, TracesLieWhereTheValuesSay)
{
    canvas().Refresh();
    EXPECT_EQ(w.windowTitle(), "Border Window  (#3)      (clip.mov)   (clip.bor)");
    EXPECT_EQ(w.BorderTraceEndFrame, kLastPlotted);
    EXPECT_EQ(w.StartTrace, 1);
    EXPECT_EQ(w.StopTrace, 3);
    EXPECT_EQ(w.B, nullptr);
    const QImage& img = canvas().plotImage();
    EXPECT_EQ(misplacedSamples(img, Upper, 1.0, 1), 0);
    // Every trace starts at the left margin on its base line.
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(isColour(img, 30, kBase[n], n == 1 ? kRed : kBlue)) << n;

    // The lower border, the diameter, and the amplification doubled by "A".
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(1);
    EXPECT_EQ(misplacedSamples(canvas().plotImage(), Lower, 1.0, 1), 0);
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(2);
    auto diameter = [](int n, int f) { return std::abs(Upper(n, f) - Lower(n, f)); };
    EXPECT_EQ(misplacedSamples(canvas().plotImage(), diameter, 1.0, 1), 0);
    ctl<QPushButton>("PushIncAmplf")->click();
    EXPECT_EQ(misplacedSamples(canvas().plotImage(), diameter, 2.0, 1), 0);

    // A hidden trace leaves nothing in its row; the next one becomes current (red).
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(0);
    ctl<QPushButton>("PushDecAmplf")->click();
    ctl<QPushButton>("PushHideTrace")->click();
    EXPECT_TRUE(w.HiddenBorders(1));
    EXPECT_EQ(w.CurrTraceNr, 2);
    const QRect row1(31, 60, 719, 150);
    EXPECT_EQ(countColour(canvas().plotImage(), row1, kRed) + countColour(canvas().plotImage(), row1, kBlue), 0);
    EXPECT_TRUE(isColour(canvas().plotImage(), 31, Int(kBase[2] + Upper(2, 2) - Upper(2, 1)), kRed));

    // A curved border's lower trace reads side B.
    reset(3, 3);
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(1);
    EXPECT_EQ(misplacedSamples(canvas().plotImage(), Lower, 1.0, 1), 0);
}

TEST_F(BorderWindowTest, HeaderReferenceLineAndMarkerRow)
{
    const QRect header(30, 2, 150, 14);
    canvas().Refresh();
    EXPECT_GT(countColour(canvas().plotImage(), header, kBlack), 0);
    ctl<QCheckBox>("CheckPlotHeader")->setChecked(false);
    EXPECT_FALSE(Init::PlotBorderHeader);
    EXPECT_EQ(countColour(canvas().plotImage(), header, kBlack), 0);

    // Three seconds at 25 fps is frame 76 (frame 1 at 0 s): offset 75 from frame 1, at x 105.
    w.BorderReferenceTime = 3;
    canvas().Refresh();
    EXPECT_TRUE(isColour(canvas().plotImage(), 105, 25, qRgb(100, 100, 100)));
    EXPECT_TRUE(isColour(canvas().plotImage(), 105, 629, qRgb(100, 100, 100)));
    EXPECT_FALSE(isColour(canvas().plotImage(), 104, 25, qRgb(100, 100, 100)));

    // The marker count rises by 100 at frame 50: 2 pixels above the bottom of the marker
    // row's band (3 above the first row) from x 79.
    Init::SyncData = true;
    for (int f = 50; f <= kFrames; ++f)
        Init::SyncBuffer.set(f, 100);
    canvas().Refresh();
    EXPECT_TRUE(isColour(canvas().plotImage(), 60, 37, kBlack));
    EXPECT_TRUE(isColour(canvas().plotImage(), 90, 35, kBlack));
    EXPECT_FALSE(isColour(canvas().plotImage(), 90, 37, kBlack));
    EXPECT_FALSE(isColour(canvas().plotImage(), 60, 40, kBlack));

    // With a marker signal alone, the rows are drawn from what the table holds.
    Init::BorderDataAvailable = false;
    clearBorders(3, kFrames);
    canvas().Refresh();
    EXPECT_TRUE(isColour(canvas().plotImage(), 400, kBase[1], kRed));
    EXPECT_TRUE(isColour(canvas().plotImage(), 400, kBase[3], kBlue));
    // With neither, nothing at all.
    Init::SyncData = false;
    canvas().Refresh();
    EXPECT_EQ(countColour(canvas().plotImage(), QRect(0, 0, 790, 650), qRgb(255, 255, 255)), 790 * 650);
}

TEST_F(BorderWindowTest, PointerMovesRedrawOnlyTheCursor)
{
    canvas().Refresh();
    const QImage plot = canvas().plotImage().copy();
    PaintCounter counter;

    // Frame 101 and 12 pixels above trace 1's base line.
    w.BorderCanvas_MouseMove(130, 123);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(canvas().plotImage(), plot);
    EXPECT_TRUE(isColour(canvas().image(), 130, 118, kBlack));   // the cross
    EXPECT_TRUE(isColour(canvas().image(), 127, 123, kBlack));
    EXPECT_EQ(Init::CurrFrameNr, 101);
    EXPECT_DOUBLE_EQ(w.TraceAmpl, 12.0);
    EXPECT_EQ(text("MFrameLabel"), "101");
    EXPECT_EQ(text("MTimeLabel"), "4");  // frame 1 at 0 s
    EXPECT_EQ(text("MTraceNrLabel"), "1");
    EXPECT_EQ(text("MAmplLabel"), "12 px");

    // The next move takes the cross away from the last place.
    w.BorderCanvas_MouseMove(300, 400);
    EXPECT_EQ(canvas().image().pixel(130, 118), plot.pixel(130, 118));
    EXPECT_EQ(text("MAmplLabel"), "-265 px");
    // Outside the plot area nothing changes.
    for (QPoint p : {QPoint(30, 100), QPoint(100, 10), QPoint(760, 100), QPoint(100, 640)}) {
        w.BorderCanvas_MouseMove(p.x(), p.y());
        EXPECT_EQ(w.MouseX, 300);
        EXPECT_EQ(text("MFrameLabel"), "271");
    }
    EXPECT_EQ(counter.paints, 0);

    // The pointer gone from the plot: the read-outs name its first frame again, as the
    // dot window's do, not the last one pointed at.
    {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&canvas(), &leave);
        EXPECT_EQ(text("MFrameLabel"), Str(std::max(Init::BorderTraceBeginFrame, 1)));
        EXPECT_EQ(text("MAmplLabel"), " ");
        w.BorderCanvas_MouseMove(300, 400);
        EXPECT_EQ(text("MFrameLabel"), "271");
    }

    // Calibrated, 20 pixels a millimetre; the time of frame 50, (50 - 1) / rate, follows
    // the video's rate.
    Init::Calibrated = true;
    Init::CalibPixels = 200;
    Init::CalibMillimeters = 10.0;
    w.BorderCanvas_MouseMove(79, 123);
    EXPECT_EQ(text("MAmplLabel"), "0.6 mm");
    EXPECT_EQ(text("MTimeLabel"), "1.96");
    Init::SetFrameRate(600.0);
    w.BorderCanvas_MouseMove(79, 123);
    EXPECT_EQ(text("MTimeLabel"), "0.08166667");

    // With "find Max" the bracket (30 frames, 30 pixels) is drawn with its legs down.
    ctl<QRadioButton>("RadioFindMax2")->click();
    w.BorderCanvas_MouseMove(300, 200);
    EXPECT_TRUE(isColour(canvas().image(), 285, 205, kBlack));
    EXPECT_TRUE(isColour(canvas().image(), 315, 205, kBlack));
    EXPECT_EQ(counter.paints, 0);

    // Auto-trace: within one row no replot; into another row one, with the new current trace.
    ctl<QCheckBox>("CheckAutoTrace")->setChecked(true);
    const int before = counter.paints;
    w.BorderCanvas_MouseMove(300, 140);
    w.BorderCanvas_MouseMove(310, 150);
    EXPECT_EQ(counter.paints, before);
    w.BorderCanvas_MouseMove(310, 330);
    EXPECT_EQ(w.CurrTraceNr, 2);
    EXPECT_EQ(counter.paints, before + 1);
    EXPECT_EQ(text("MTraceNrLabel"), "2");
    w.BorderCanvas_MouseMove(310, 30);   // above the first row
    EXPECT_EQ(w.CurrTraceNr, 1);
    Init::SyncData = true;
    w.BorderCanvas_MouseMove(310, 31);
    EXPECT_EQ(w.CurrTraceNr, 0);
    EXPECT_EQ(text("MTraceNrLabel"), "S");
    w.BorderCanvas_MouseMove(310, 639);  // below the last row
    EXPECT_EQ(w.CurrTraceNr, 3);

    // Auto-trace off: a current trace beyond a shrunk count is cut at the next move.
    ctl<QCheckBox>("CheckAutoTrace")->setChecked(false);
    w.NrBorderTraces = 2;
    w.BorderCanvas_MouseMove(310, 330);
    EXPECT_EQ(w.CurrTraceNr, 2);
}

TEST_F(BorderWindowTest, OnTheMapPageAPointerMoveRedrawsNoMapAndChangesNothing)
{
    ctl<TabPanel>("TabPanel1")->setValue(1);
    ASSERT_EQ(Init::BorderPlotMode, 2);
    const QImage before = canvas().image().copy();
    PaintCounter counter;
    Init::CurrFrameNr = 7;
    ctl<QLabel>("MFrameLabel")->setText(QStringLiteral("7"));
    for (int i = 0; i < 20; ++i)
        w.BorderCanvas_MouseMove(100 + 10 * i, 100 + 5 * i);
    EXPECT_EQ(counter.paints, 0);
    // Only the read-out goes over the kept map.
    EXPECT_EQ(canvas().plotImage(), before);
    EXPECT_EQ(Init::CurrFrameNr, 7);
    EXPECT_EQ(text("MFrameLabel"), "7");
    // Nor does a press set a mark there.
    EXPECT_FALSE(w.BorderCanvas_MouseDown(300, 300));
    EXPECT_EQ(Init::NumberOfBorderMarks, 0);
}

TEST_F(BorderWindowTest, MarksAreSetFoundAndDeleted)
{
    canvas().Refresh();
    w.BorderCanvas_MouseMove(130, 123);
    // A press anywhere in y marks the current trace at the frame under x, 12 pixels up.
    EXPECT_FALSE(w.BorderCanvas_MouseDown(130, 600));
    ASSERT_EQ(Init::NumberOfBorderMarks, 1);
    const double row1[] = {1, 1, 1, 101, 12, 1};
    for (int c = 1; c <= 6; ++c)
        EXPECT_EQ(Init::BorderMarksBuf(1, c), row1[c - 1]) << "column " << c;
    // Drawn red at its amplitude: the tick from y 113 to 133; on the base line when stuck.
    EXPECT_TRUE(isColour(canvas().plotImage(), 130, 114, kRed));
    ctl<QCheckBox>("CheckStickToBaseLine")->setChecked(true);
    EXPECT_EQ(w.StickMark, 2);
    EXPECT_TRUE(isColour(canvas().plotImage(), 130, 133, kRed));
    // Not while another trace kind is shown.
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(2);
    EXPECT_FALSE(isColour(canvas().plotImage(), 130, 133, kRed));
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(0);

    // "find Max" marks the highest point (the smallest value) within 15 frames of the press.
    auto extreme = [](bool highest, int from, int to) {
        int best = from;
        for (int f = from; f <= to; ++f)
            if (highest ? Upper(1, f) < Upper(1, best) : Upper(1, f) > Upper(1, best))
                best = f;
        return best;
    };
    ctl<QRadioButton>("RadioFindMax2")->click();
    w.BorderCanvas_MouseDown(230, 50);  // frame 201: bracket 186..216
    ASSERT_EQ(Init::NumberOfBorderMarks, 2);
    int f = extreme(true, 186, 216);
    EXPECT_EQ(Init::BorderMarksBuf(2, MarkRow::Kind), 2.0);
    EXPECT_EQ(Init::BorderMarksBuf(2, MarkRow::Frame), f);
    EXPECT_EQ(Init::BorderMarksBuf(2, MarkRow::Amplitude), Upper(1, 186) - Upper(1, f));
    ctl<QRadioButton>("RadioFindMin1")->click();
    w.BorderCanvas_MouseDown(230, 50);
    f = extreme(false, 186, 216);
    EXPECT_EQ(Init::BorderMarksBuf(3, MarkRow::Kind), 3.0);
    EXPECT_EQ(Init::BorderMarksBuf(3, MarkRow::Frame), f);
    EXPECT_EQ(Init::BorderMarksBuf(3, MarkRow::Amplitude), Upper(1, 186) - Upper(1, f));
    // Presses at or left of the margin set none.
    ctl<QRadioButton>("RadioFindMax11")->click();
    w.BorderCanvas_MouseDown(30, 200);
    EXPECT_EQ(Init::NumberOfBorderMarks, 3);

    // D deletes the marks of the current trace within 4 frames of the pointer's frame.
    w.BorderCanvas_MouseMove(230, 123);  // frame 201
    Init::BorderMarksBuf.set(3, MarkRow::Frame, 205.0);
    Init::BorderMarksBuf.set(2, MarkRow::Frame, 196.0);
    Keys::setHeld(Qt::Key_D, true);
    w.Event_KeyDown(QStringLiteral("d"));
    Keys::setHeld(Qt::Key_D, false);
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(Init::BorderMarksBuf(3, MarkRow::State), -1.0);
    EXPECT_EQ(Init::BorderMarksBuf(2, MarkRow::State), 1.0);
    EXPECT_EQ(Init::NumberOfBorderMarks, 3);

    // K deletes every mark of the current trace (the deleted one beeps again); the rest stay.
    w.CurrTraceNr = 2;
    w.BorderCanvas_MouseDown(300, 300);
    w.CurrTraceNr = 1;
    scripted().beeps = 0;
    Keys::setHeld(Qt::Key_K, true);
    w.Event_KeyDown(QStringLiteral("k"));
    Keys::setHeld(Qt::Key_K, false);
    EXPECT_EQ(scripted().beeps, 3);
    EXPECT_EQ(Init::BorderMarksBuf(4, MarkRow::State), 1.0);
    EXPECT_FALSE(isColour(canvas().plotImage(), 130, 133, kRed));

    // "Kill all border marks": a beep per row, the count back to 0, the next mark in row 1.
    scripted().beeps = 0;
    w.KillAllBorderMarks();
    EXPECT_EQ(scripted().beeps, 4);
    EXPECT_EQ(Init::NumberOfBorderMarks, 0);
    w.BorderCanvas_MouseDown(300, 300);
    EXPECT_EQ(Init::NumberOfBorderMarks, 1);
    EXPECT_EQ(Init::BorderMarksBuf(1, MarkRow::State), 1.0);

    // A full table refuses with a beep and writes nothing.
    Init::NumberOfBorderMarks = 2500;
    Init::BorderMarksBuf.set(2500, MarkRow::Frame, 77.0);
    scripted().beeps = 0;
    w.BorderCanvas_MouseDown(300, 300);
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(Init::NumberOfBorderMarks, 2500);
    EXPECT_EQ(Init::BorderMarksBuf(2500, MarkRow::Frame), 77.0);
}

TEST_F(BorderWindowTest, KeysStepHideAndDelete)
{
    auto held = [](int key, const char* typed, bool shift = false) {
        Keys::setHeld(key, true);
        if (shift) {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("\t"));
            QApplication::sendEvent(&canvas(), &e);
        } else {
            window().Event_KeyDown(QString::fromLatin1(typed));
        }
        Keys::setHeld(key, false);
    };
    w.NrBorderTraces = 5;
    Init::NrBorderSteps = 5;
    w.Event_KeyDown(QStringLiteral("\t"));
    EXPECT_EQ(w.CurrTraceNr, 2);
    held(Qt::Key_Down, "");
    EXPECT_EQ(w.CurrTraceNr, 3);
    held(Qt::Key_Up, "");
    EXPECT_EQ(w.CurrTraceNr, 2);
    held(Qt::Key_Shift, "", true);  // Shift-Tab
    EXPECT_EQ(w.CurrTraceNr, 1);
    held(Qt::Key_Shift, "", true);
    EXPECT_EQ(w.CurrTraceNr, 5);  // round from the first to the last
    // Up and down together: back, then forward.
    Keys::setHeld(Qt::Key_Up, true);
    Keys::setHeld(Qt::Key_Down, true);
    w.Event_KeyDown(QString());
    Keys::clearHeld();
    EXPECT_EQ(w.CurrTraceNr, 5);

    // Real key presses on the canvas: Tab steps the trace instead of the focus.
    QTest::keyClick(&canvas(), Qt::Key_Tab);
    EXPECT_EQ(w.CurrTraceNr, 1);
    QTest::keyClick(&canvas(), Qt::Key_Down);
    EXPECT_EQ(w.CurrTraceNr, 2);

    // H hides the current trace and steps on; held with Tab it steps once more.
    held(Qt::Key_H, "h");
    EXPECT_TRUE(w.HiddenBorders(2));
    EXPECT_EQ(w.CurrTraceNr, 3);
    EXPECT_TRUE(ctl<QPushButton>("PushUnhideAllTraces")->isEnabled());
    held(Qt::Key_H, "\t");
    EXPECT_TRUE(w.HiddenBorders(3));
    EXPECT_EQ(w.CurrTraceNr, 5);
    // Stepping skips hidden traces; hiding the last wraps to the first.
    held(Qt::Key_Up, "");
    EXPECT_EQ(w.CurrTraceNr, 4);
    held(Qt::Key_Up, "");
    EXPECT_EQ(w.CurrTraceNr, 1);
    w.CurrTraceNr = 5;
    held(Qt::Key_H, "h");
    EXPECT_EQ(w.CurrTraceNr, 1);
    // With every trace hidden the selection stays where it is.
    held(Qt::Key_H, "h");
    held(Qt::Key_H, "h");
    EXPECT_EQ(w.CurrTraceNr, 4);
    held(Qt::Key_H, "h");
    EXPECT_EQ(w.CurrTraceNr, 4);
    held(Qt::Key_Down, "");
    EXPECT_EQ(w.CurrTraceNr, 4);

    // "unhide all traces" clears 1..720 but not the marker row's flag, and disables itself.
    w.HiddenBorders.set(0, true);
    w.HiddenBorders.set(700, true);
    ctl<QPushButton>("PushUnhideAllTraces")->click();
    for (int n = 1; n <= 5; ++n)
        EXPECT_FALSE(w.HiddenBorders(n)) << n;
    EXPECT_FALSE(w.HiddenBorders(700));
    EXPECT_TRUE(w.HiddenBorders(0));
    EXPECT_FALSE(ctl<QPushButton>("PushUnhideAllTraces")->isEnabled());

    // D held while another key goes down deletes too.
    canvas().Refresh();
    w.BorderCanvas_MouseMove(130, 123);
    w.CurrTraceNr = 4;
    w.BorderCanvas_MouseDown(130, 123);
    scripted().beeps = 0;
    Keys::setHeld(Qt::Key_D, true);
    QTest::keyClick(&canvas(), Qt::Key_X);
    Keys::clearHeld();
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(Init::BorderMarksBuf(1, MarkRow::State), -1.0);
}

TEST_F(BorderWindowTest, ControlsSetTheirFieldsAndCaptions)
{
    auto* hscroll = ctl<QScrollBar>("HScroll");
    // "+" from 100 %: 200 %, the bar enabled with the hidden width as its room.
    ctl<QPushButton>("PushHZoomPlus")->click();
    EXPECT_EQ(w.ZoomX, 2.0);
    EXPECT_EQ(text("PushZoomX"), "200%");
    EXPECT_TRUE(hscroll->isEnabled());
    EXPECT_EQ(hscroll->maximum(), 790);
    hscroll->setValue(300);
    EXPECT_EQ(w.OffsetX, 300);
    ctl<QPushButton>("PushHZoomPlus")->click();
    EXPECT_EQ(w.OffsetX, 300);
    EXPECT_EQ(hscroll->maximum(), 3 * 790);
    // "-" back down: below 100 % the bar is disabled and the offset 0.
    ctl<QPushButton>("PushHZoomMin")->click();
    ctl<QPushButton>("PushHZoomMin")->click();
    ctl<QPushButton>("PushHZoomMin")->click();
    EXPECT_EQ(w.ZoomX, 0.5);
    EXPECT_EQ(text("PushZoomX"), "50%");
    EXPECT_FALSE(hscroll->isEnabled());
    EXPECT_EQ(w.OffsetX, 0);
    ctl<QPushButton>("PushHZoomMin")->click();
    EXPECT_EQ(text("PushZoomX"), "25%");

    ctl<QPushButton>("PushVZoomPlus")->click();
    EXPECT_EQ(w.ZoomY, 2.0);
    EXPECT_EQ(text("PushZoomY"), "200%");
    EXPECT_EQ(ctl<QScrollBar>("VScroll")->maximum(), 570);
    ctl<QScrollBar>("VScroll")->setValue(100);
    EXPECT_EQ(w.OffsetY, 100);
    ctl<QPushButton>("PushVZoomMin")->click();
    EXPECT_EQ(w.OffsetY, 0);

    // "A" twice from 1 gives 4 ("Amplf" with a small f); "a" halves.
    ctl<QPushButton>("PushIncAmplf")->click();
    ctl<QPushButton>("PushIncAmplf")->click();
    EXPECT_EQ(Init::BorderAmplF, 4.0);
    EXPECT_EQ(text("PushAmplF"), "Amplf: 4");
    ctl<QPushButton>("PushDecAmplf")->click();
    EXPECT_EQ(text("PushAmplF"), "Amplf: 2");

    // Radio buttons set the search mode and draw nothing.
    PaintCounter counter;
    ctl<QRadioButton>("RadioFindMax2")->click();
    EXPECT_TRUE(w.FindMax);
    EXPECT_FALSE(w.FindMin);
    ctl<QRadioButton>("RadioFindMin1")->click();
    EXPECT_FALSE(w.FindMax);
    EXPECT_TRUE(w.FindMin);
    ctl<QRadioButton>("RadioFindMax11")->click();
    EXPECT_FALSE(w.FindMax);
    EXPECT_FALSE(w.FindMin);
    EXPECT_EQ(counter.paints, 0);

    // Check boxes copy their state.
    struct Box { const char* name; std::function<bool()> flag; } boxes[] = {
        {"CheckPlotMarks", [this] { return w.PlotMarks; }},
        {"CheckPlotTimes", [this] { return w.PlotTimes; }},
        {"CheckPlotFrames", [this] { return w.PlotFrameNrs; }},
        {"CheckDrawBaseline", [this] { return w.DrawBaseLine; }},
        {"CheckAutoTrace", [this] { return w.AutoTrace; }},
        {"CheckPlotAmplitude", [] { return Init::PlotAmplitude; }},
        {"CheckPlotHeader", [] { return Init::PlotBorderHeader; }},
    };
    for (const Box& b : boxes) {
        auto* box = ctl<QCheckBox>(b.name);
        box->setChecked(!box->isChecked());
        EXPECT_EQ(b.flag(), box->isChecked()) << b.name;
        box->setChecked(!box->isChecked());
        EXPECT_EQ(b.flag(), box->isChecked()) << b.name;
    }
    EXPECT_GE(counter.paints, 14);

    // With one border the trace kind cannot be chosen, and the header reads "Border".
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(2);
    EXPECT_EQ(w.TypeBorder, 3);
    Init::ScanBorderType = 1;
    canvas().Refresh();
    EXPECT_FALSE(ctl<QComboBox>("PopupTracingMode")->isEnabled());

    // The map page hides the view controls and the read-outs; the traces page shows them.
    const char* viewControls[] = {"PushZoomX", "PushHZoomMin", "PushHZoomPlus", "HScroll", "PushZoomY", "PushVZoomMin",
                                  "PushVZoomPlus", "VScroll", "PushIncAmplf", "PushDecAmplf", "RoundRectangle1"};
    ctl<TabPanel>("TabPanel1")->setValue(1);
    EXPECT_EQ(Init::BorderPlotMode, 2);
    for (const char* name : viewControls)
        EXPECT_TRUE(w.control(QString::fromLatin1(name))->isHidden()) << name;
    ctl<TabPanel>("TabPanel1")->setValue(0);
    EXPECT_EQ(Init::BorderPlotMode, 1);
    for (const char* name : viewControls)
        EXPECT_FALSE(w.control(QString::fromLatin1(name))->isHidden()) << name;
    // Any other mode only sets the title.
    Init::BorderPlotMode = 3;
    w.setWindowTitle(QString());
    w.PlotBorderCanvas();
    EXPECT_EQ(w.windowTitle(), "Border Window  (#3)      (clip.mov)   (clip.bor)");
}

TEST_F(BorderWindowTest, MapCellsShowTheirGrey)
{
    // Frames 1..241: cells 3 pixels wide; three rows of 176.67 from y 80.
    Init::BorderTraceWindowFrame = 240;
    ctl<TabPanel>("TabPanel1")->setValue(1);
    const QImage& img = canvas().plotImage();
    const BorderTraces::MapLayout l = BorderTraces::CalcMapLayout(790, 650, BorderTraces::Margins{}, 1, 241, 3);
    auto wrongCells = [&](const std::function<int32_t(int, int)>& v, BorderTraces::GreyRange r, bool invert) {
        int wrong = 0;
        for (int n = 1; n <= 3; ++n)
            for (int k = 0; k < 241; ++k) {
                const int x = Int(l.orgX + (k + 0.5) * l.cw), y = Int(l.orgY + l.lead + (n - 0.5) * l.rh);
                const int g = BorderTraces::GreyOf(v(n, 1 + k), r, invert);
                if ((canvas().plotImage().pixel(x, y) & 0xffffff) != (qRgb(g, g, g) & 0xffffff))
                    ++wrong;
            }
        return wrong;
    };
    // Two straight borders, the upper one: the upper half of the selection, 80..200.
    EXPECT_EQ(w.CurrMaxVal, 200);
    EXPECT_EQ(w.CurrMinVal, 80);
    EXPECT_EQ(text("EditCurrMaxVal"), "200");
    EXPECT_EQ(text("EditCurrMinVal"), "80");
    EXPECT_EQ(wrongCells(Upper, {200, 80}, false), 0);
    int32_t most = -9999, least = 9999;
    for (int n = 1; n <= 3; ++n)
        for (int f = 1; f <= 241; ++f) {
            most = std::max(most, Upper(n, f));
            least = std::min(least, Upper(n, f));
        }
    EXPECT_EQ(text("StaticMaxVal"), "Buff Max Val = " + Str(most));
    EXPECT_EQ(text("StaticMinVal"), "Buff Min Val = " + Str(least));
    EXPECT_EQ(w.HeaderString, "Upper Border");
    EXPECT_EQ(img.pixel(20, 300) & 0xffffff, qRgb(250, 250, 250) & 0xffffff);

    // Inverted; the lower border over the lower half; the diameter over 0..240.
    ctl<QPushButton>("PushInvertGrey")->click();
    EXPECT_EQ(wrongCells(Upper, {200, 80}, true), 0);
    ctl<QPushButton>("PushInvertGrey")->click();
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(1);
    EXPECT_EQ(wrongCells(Lower, {320, 200}, false), 0);
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(2);
    auto diameter = [](int n, int f) { return std::abs(Upper(n, f) - Lower(n, f)); };
    EXPECT_EQ(wrongCells(diameter, {240, 0}, false), 0);

    // A typed range holds from then on, also for another trace kind.
    auto* edit = ctl<QLineEdit>("EditCurrMaxVal");
    edit->setText(QStringLiteral("150"));
    emit edit->editingFinished();
    EXPECT_TRUE(w.ValuesChanged);
    EXPECT_EQ(w.CurrMaxVal, 150);
    EXPECT_EQ(wrongCells(diameter, {150, 0}, false), 0);
    ctl<QComboBox>("PopupTracingMode")->setCurrentIndex(0);
    EXPECT_EQ(wrongCells(Upper, {150, 0}, false), 0);
    // Equal or crossed ends draw without fault.
    edit->setText(QStringLiteral("0"));
    emit edit->editingFinished();
    EXPECT_EQ(wrongCells(Upper, {0, 0}, false), 0);
    edit->setText(QStringLiteral("-50"));
    emit edit->editingFinished();
    EXPECT_EQ(wrongCells(Upper, {-50, 0}, false), 0);

    // A curved border maps the data's own extremes.
    reset(3, 3);
    Init::BorderTraceWindowFrame = 240;
    ctl<TabPanel>("TabPanel1")->setValue(1);
    EXPECT_EQ(w.CurrMaxVal, most);
    EXPECT_EQ(w.CurrMinVal, least);
    EXPECT_EQ(wrongCells(Upper, {most, least}, false), 0);

    // No traces: nothing scanned, no rows.
    w.NrBorderTraces = 0;
    w.PlotBorderCanvas();
    EXPECT_EQ(text("StaticMaxVal"), "Buff Max Val = -9999");
    EXPECT_EQ(text("StaticMinVal"), "Buff Min Val = 9999");
    // No border data: nothing drawn at all.
    Init::BorderDataAvailable = false;
    w.PlotBorderCanvas();
    EXPECT_EQ(countColour(canvas().plotImage(), QRect(0, 0, 790, 650), qRgb(255, 255, 255)), 790 * 650);
}

TEST_F(BorderWindowTest, ExportedAndPrintedPicturesAreWhatTheCanvasShows)
{
    Init::SyncData = true;
    for (int f = 100; f <= kFrames; ++f)
        Init::SyncBuffer.set(f, 300);
    canvas().Refresh();
    w.BorderCanvas_MouseMove(130, 123);
    w.BorderCanvas_MouseDown(130, 123);
    ASSERT_TRUE(w.HasPlot());

    // The picture is the plot without the cursor; B is cleared after it.
    QImage picture = w.PlotPicture(PlotTarget::Kind::Picture);
    EXPECT_EQ(picture, canvas().plotImage());
    EXPECT_NE(picture, canvas().image());
    EXPECT_EQ(w.B, nullptr);
    // On paper the file names and the date stand on the header's line; the rest is the same.
    QImage page = w.PlotPicture(PlotTarget::Kind::Page);
    EXPECT_EQ(page.copy(0, 20, 790, 630), canvas().plotImage().copy(0, 20, 790, 630));
    EXPECT_GT(countColour(page, QRect(180, 2, 300, 14), kBlack), 0);
    EXPECT_EQ(countColour(picture, QRect(180, 2, 300, 14), kBlack), 0);

    // The map page likewise.
    ctl<TabPanel>("TabPanel1")->setValue(1);
    EXPECT_EQ(w.PlotPicture(PlotTarget::Kind::Picture), canvas().plotImage());
    page = w.PlotPicture(PlotTarget::Kind::Page);
    EXPECT_EQ(w.HeaderString.left(8), "clip.mov");
    EXPECT_TRUE(w.HeaderString.contains("clip.bor          Print date: "));

    // Nothing to draw on either page without data.
    Init::BorderDataAvailable = false;
    EXPECT_FALSE(w.HasPlot());
    ctl<TabPanel>("TabPanel1")->setValue(0);
    EXPECT_TRUE(w.HasPlot());  // the marker signal alone
    Init::SyncData = false;
    EXPECT_FALSE(w.HasPlot());
}

TEST_F(BorderWindowTest, BadSettingsDrawWithoutFault)
{
    struct Case {
        const char* what;
        std::function<void(BorderWindow&)> apply;
    } cases[] = {
        {"no traces", [](BorderWindow& b) { b.NrBorderTraces = 0; }},
        {"negative traces", [](BorderWindow& b) { b.NrBorderTraces = -5; }},
        {"beyond the table", [](BorderWindow& b) { b.NrBorderTraces = 1000; Init::NrBorderSteps = 1000; }},
        {"zoom 0", [](BorderWindow& b) { b.ZoomX = 0; b.ZoomY = 0; }},
        {"negative zoom", [](BorderWindow& b) { b.ZoomX = -2; b.ZoomY = -1; }},
        {"amplification 0", [](BorderWindow&) { Init::BorderAmplF = 0; }},
        {"huge amplification", [](BorderWindow&) { Init::BorderAmplF = 1e300; Init::LedAmplf = 1e300; Init::SyncData = true; }},
        {"window 0", [](BorderWindow&) { Init::BorderTraceWindowFrame = 0; }},
        {"begin at the end", [](BorderWindow&) { Init::BorderTraceBeginFrame = kFrames; }},
        {"begin beyond the table", [](BorderWindow&) { Init::BorderTraceBeginFrame = 20000; }},
        {"negative begin", [](BorderWindow&) { Init::BorderTraceBeginFrame = -2000000000; }},
        {"huge bracket", [](BorderWindow& b) { b.FindWin = 2000000000; b.FindMax = true; }},
        {"negative bracket", [](BorderWindow& b) { b.FindWin = -50; b.FindMin = true; }},
        {"huge offsets", [](BorderWindow& b) { b.OffsetX = 2000000000; b.OffsetY = -2000000000; }},
        {"huge skip", [](BorderWindow& b) { b.SkipDist = 2000000000; }},
        {"huge calibration", [](BorderWindow&) { Init::Calibrated = true; Init::CalibPixels = 2000000000; Init::CalibMillimeters = 1e-300; }},
        {"huge reference time", [](BorderWindow& b) { b.BorderReferenceTime = 2000000000; }},
        {"equal grey ends", [](BorderWindow& b) { b.ValuesChanged = true; b.CurrMaxVal = b.CurrMinVal = 5; }},
        {"no frames", [](BorderWindow&) { Init::TotalNrFrames = 0; }},
        {"dots of size 0", [](BorderWindow&) { Init::PlotBorderOval = true; Init::OvalSize = 0; }},
        {"negative dots", [](BorderWindow&) { Init::PlotBorderOval = true; Init::OvalSize = -7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        Init::NumberOfBorderMarks = 3;
        for (int m = 1; m <= 3; ++m) {
            Init::BorderMarksBuf.set(m, MarkRow::State, 1.0);
            Init::BorderMarksBuf.set(m, MarkRow::Kind, double(m));
            Init::BorderMarksBuf.set(m, MarkRow::Trace, 1.0);
            Init::BorderMarksBuf.set(m, MarkRow::Frame, 50.0 * m);
            Init::BorderMarksBuf.set(m, MarkRow::BorderKind, 1.0);
        }
        c.apply(w);
        for (int page : {0, 1}) {
            ctl<TabPanel>("TabPanel1")->setValue(page);
            w.PlotBorderCanvas();
            w.PlotPicture(PlotTarget::Kind::Page);
        }
        ctl<TabPanel>("TabPanel1")->setValue(0);
        for (int i = 0; i < 5; ++i)
            w.BorderCanvas_MouseMove(40 + 150 * i, 20 + 120 * i);
        w.BorderCanvas_MouseDown(400, 300);
        w.SelTrace(1);
        w.SelTrace(-1);
        w.DeleteBorderMark();
        EXPECT_LE(Init::NumberOfBorderMarks, 2500);
    }
}

TEST_F(BorderWindowTest, CurvedDataOf720TracesOver9000Frames)
{
    constexpr int kTraces = 720, kLong = 9000;
    Init::TotalNrFrames = kLong;
    Init::StopTrackNr = kLong;
    Init::ScanBorderType = 3;
    Init::NrBorderSteps = kTraces;
    for (int n = 1; n <= kTraces; ++n)
        for (int f = 1; f <= kLong; ++f) {
            Init::BorderBuf.set(n, f, 1, 100 + (n + f) % 50);
            Init::BorderBuf.set(n, f, 3, 300 + n % 7);
        }
    w.Event_Open();
    EXPECT_EQ(w.NrBorderTraces, kTraces);
    canvas().Refresh();
    EXPECT_EQ(w.StopTrace, kTraces);
    // Rows of 570 / 720 pixels: trace 720's base line, near the bottom of the plot.
    EXPECT_EQ(w.CalcBaseY(kTraces), 609);
    const QImage& traces = canvas().plotImage();
    EXPECT_GT(countColour(traces, QRect(31, w.CalcBaseY(kTraces) - 60, 719, 60), kBlue), 1000);
    w.BorderCanvas_MouseMove(400, 300);
    EXPECT_EQ(w.B, nullptr);

    ctl<TabPanel>("TabPanel1")->setValue(1);
    EXPECT_EQ(w.CurrMaxVal, 149);
    EXPECT_EQ(w.CurrMinVal, 100);
    const BorderTraces::MapLayout l =
        BorderTraces::CalcMapLayout(790, 650, BorderTraces::Margins{}, 1, kLong, kTraces);
    EXPECT_EQ(l.top, 40);
    EXPECT_EQ(l.height, 530);
    // More frames than pixel columns: each pixel shows, of the frames its column covers,
    // the value farthest from the middle of the range (here a whole tooth of the saw, so
    // its lowest, 100, on a tie with its highest, 149, gives way to the highest).
    int wrong = 0;
    for (int x = l.left + 1; x < l.left + l.width; x += 37)
        for (int y = l.top; y < l.top + l.height; y += 23) {
            const int c = x - l.left;
            const int n = 1 + int((y - l.top + 0.5) * l.rows / l.height);
            int lo = INT_MAX, hi = INT_MIN;
            for (int64_t k = BorderTraces::MapColumnStart(c, l.cells, l.width);
                 k < BorderTraces::MapColumnStart(c + 1, l.cells, l.width); ++k) {
                lo = std::min(lo, int(100 + (n + 1 + k) % 50));
                hi = std::max(hi, int(100 + (n + 1 + k) % 50));
            }
            const int v = 249 - 2 * lo > 2 * hi - 249 ? lo : hi;
            const int g = BorderTraces::GreyOf(v, {149, 100}, false);
            wrong += (canvas().plotImage().pixel(x, y) & 0xffffff) != (qRgb(g, g, g) & 0xffffff);
        }
    EXPECT_EQ(wrong, 0);
    // The read-out names a frame of the column under the pointer, and its own value.
    for (int x = l.left + 1; x < l.left + l.width; x += 53) {
        int k = 0, row = 0;
        ASSERT_TRUE(l.CellAt(x, l.top + 5, &k, &row));
        EXPECT_GE(k, BorderTraces::MapColumnStart(x - l.left, l.cells, l.width));
        EXPECT_LT(k, BorderTraces::MapColumnStart(x - l.left + 1, l.cells, l.width));
    }
    clearBorders(kTraces, kLong);
}
