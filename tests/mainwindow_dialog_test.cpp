// The main window's value dialog behind the "Set" and "..." buttons: prompt and value of
// each case, what OK stores and updates, Cancel, and the limits on rate and frame count.
#include "mainwindow_fixture.h"

#include "mainwindow/maindialog.h"
#include "tracking/trackingwindow.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Fixture for the value dialog. Every test starts at 12 seconds and 300 frames, at the 25 frames
// per second the open handler leaves, with tracking from frame 5 to 300. A change of rate or count
// can then be traced against those figures.
class MainDialogTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Init::MovieDuration = 12.0;
        Init::TotalNrFrames = 300;
        // A start of 5 lets the tests see that the start is kept while the end of the range
        // follows a new count.
        Init::StartTrackNr = 5;
        Init::StopTrackNr = 300;
    }

    // Presses the button; the dialog gets `text` typed in and OK (or Cancel when null).
    static void answer(const char* button, const QString& text)
    {
        // The answer is queued before the click because the dialog is modal and runs inside
        // click(). An empty queue afterwards proves the button opened the dialog and used up the
        // scripted answer.
        scripted().modalAnswers.push_back(text.isNull() ? cancelDialog() : typeAndAccept(text));
        main().get<QPushButton>(QLatin1String(button))->click();
        EXPECT_TRUE(scripted().modalAnswers.empty());
    }
    static QString stopField()
    {
        // The tracking window's stop field is expected to follow StopTrackNr after every change of
        // rate or count.
        return TrackingWindow::instance().get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->text();
    }
};

} // namespace

TEST_F(MainDialogTest, EachButtonShowsItsPromptAndValueSelected)
{
    Init::CalibMillimeters = 12.5;
    Init::CalibPixels = 240;
    Init::OrgXCalib = 33;
    Init::OrgYCalib = 44;
    // Asserted so that the PushFPS case below reads 29.97 rather than the opened default of 25.
    ASSERT_TRUE(Init::SetFrameRate(29.97));
    struct Case {
        const char* button;
        int nr;
        const char* prompt;
        const char* value;
    };
    // Each dialog is cancelled after inspection, so the loop leaves the store as set above. The
    // dialog number is the only thing that tells the six cases apart inside the dialog.
    const Case cases[] = {
        {"PushCalibMM", 1, "Give the calibration size in mm", "12.5"},
        {"PushCalibPixels", 2, "Give the calibration size in pixels", "240"},
        {"PushXCalib", 3, "Give the x-coordinate of the calibration symbol", "33"},
        {"PushYCalib", 4, "Give the y-coordinate of the calibration symbol", "44"},
        {"PushFPS", 5, "Give new Frames per second (FPS) value", "29.97"},
        {"PushTotalNrFrames", 7, "Give new total nr of frames", "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // seen proves the inspector ran. Without it, a button that opened no dialog would skip
        // every check inside the lambda unnoticed.
        bool seen = false;
        scripted().modalAnswers.push_back(inspectDialog(
            [&](QDialog& d) {
                seen = true;
                EXPECT_EQ(Init::MainDialogNr, c.nr);
                EXPECT_EQ(d.windowTitle(), QStringLiteral("Main Window Dialog"));
                EXPECT_TRUE(d.isModal());
                auto* label = d.findChild<QLabel*>(QStringLiteral("DialogLabel"));
                auto* edit = d.findChild<QLineEdit*>(QStringLiteral("EditInput"));
                ASSERT_NE(label, nullptr);
                ASSERT_NE(edit, nullptr);
                EXPECT_EQ(label->text(), QLatin1String(c.prompt));
                EXPECT_EQ(edit->text(), QLatin1String(c.value));
                // The whole current value comes up selected, so typing replaces it instead of
                // appending to it.
                EXPECT_EQ(edit->selectedText(), QLatin1String(c.value));
                EXPECT_TRUE(d.findChild<QPushButton*>(QStringLiteral("OkButton"))->isDefault());
            },
            cancelDialog()));
        main().get<QPushButton>(QLatin1String(c.button))->click();
        EXPECT_TRUE(seen);
    }
}

TEST_F(MainDialogTest, CancelStoresNothing)
{
    Init::CalibMillimeters = 10.0;
    Init::CalibPixels = 100;
    Init::Calibrated = true;
    // The captions are read before the six cancels so they can be compared after them.
    const QStringList captions = {text("PushCalibMM"), text("PushFPS"), text("MovieFPS"), text("PushTotalNrFrames")};
    for (const char* b : {"PushCalibMM", "PushCalibPixels", "PushXCalib", "PushYCalib", "PushFPS", "PushTotalNrFrames"})
        answer(b, QString());
    EXPECT_DOUBLE_EQ(Init::CalibMillimeters, 10.0);
    EXPECT_EQ(Init::CalibPixels, 100);
    EXPECT_TRUE(Init::Calibrated);
    // 20 is the origin the open handler gives, since neither SetUp sets it.
    EXPECT_EQ(Init::OrgXCalib, 20);
    EXPECT_EQ(Init::OrgYCalib, 20);
    // 25 is the opened default rate, while 300 frames and 12.0 seconds come from the fixture's
    // SetUp.
    EXPECT_DOUBLE_EQ(Init::newFPS, 25.0);
    EXPECT_EQ(Init::TotalNrFrames, 300);
    EXPECT_EQ(Init::StopTrackNr, 300);
    EXPECT_DOUBLE_EQ(Init::MovieDuration, 12.0);
    EXPECT_EQ((QStringList{text("PushCalibMM"), text("PushFPS"), text("MovieFPS"), text("PushTotalNrFrames")}),
              captions);
}

TEST_F(MainDialogTest, ScaleBarButtonsRedrawTheCanvasAfterEitherAnswer)
{
    QImage pic(200, 100, QImage::Format_RGB32);
    pic.fill(Qt::white);
    main().CalibPicture = pic;
    Init::CalibFrameSizeX = 200;
    Init::CalibFrameSizeY = 100;
    // Value 1 selects the calibration page, so the calibration canvas is the view being drawn.
    main().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);

    // A black dot on the white picture. Cancel must still repaint the canvas, which turns the dot
    // white again.
    canvas()->graphics().SetPixel(150, 80, RGB(0, 0, 0));
    answer("PushXCalib", QString());
    EXPECT_EQ(canvas()->image().pixel(150, 80), qRgb(255, 255, 255));

    // 60.9 is stored as 60, with the fraction dropped rather than rounded, and the caption shows
    // the stored value.
    answer("PushXCalib", QStringLiteral("60.9"));
    answer("PushYCalib", QStringLiteral("70"));
    EXPECT_EQ(Init::OrgXCalib, 60);
    EXPECT_EQ(Init::OrgYCalib, 70);
    EXPECT_EQ(text("PushXCalib"), QStringLiteral("60"));
    EXPECT_EQ(text("PushYCalib"), QStringLiteral("70"));
    // The bar moved to its new origin.
    EXPECT_EQ(canvas()->image().pixel(90, 70), qRgb(255, 0, 0));
    // This pixel lies near the default origin (20, 20) where the bar was drawn before the move.
    EXPECT_NE(canvas()->image().pixel(40, 20), qRgb(255, 0, 0));
}

TEST_F(MainDialogTest, CalibratedOnlyWithBothValuesPositive)
{
    struct Step {
        const char* button;
        const char* typed;
        const char* caption;
        bool calibrated;
    };
    // Calibrated holds only while both millimetres and pixels are above zero. The caption shows
    // the number read from the typed text: "2.5mm" gives 2.5 and "abc" gives 0.
    const Step steps[] = {
        {"PushCalibMM", "25", "25", false},        // no pixels yet
        {"PushCalibPixels", "200", "200", true},
        {"PushCalibPixels", "-40", "-40", false},  // a negative length is no scale
        {"PushCalibPixels", "80", "80", true},
        {"PushCalibMM", "0", "0", false},
        {"PushCalibMM", "2.5mm", "2.5", true},
        {"PushCalibMM", "abc", "0", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.button) + " " + s.typed);
        answer(s.button, QLatin1String(s.typed));
        EXPECT_EQ(text(s.button), QLatin1String(s.caption));
        EXPECT_EQ(Init::Calibrated, s.calibrated);
    }
    // The last step left millimetres at 0 from "abc", and pixels at 80 from the fourth step.
    EXPECT_DOUBLE_EQ(Init::CalibMillimeters, 0.0);
    EXPECT_EQ(Init::CalibPixels, 80);
}

TEST_F(MainDialogTest, NewFrameRateKeepsTheDurationAndRecountsFrames)
{
    // The 12-second duration is kept, so 12 × 30 = 360 frames. The end of the range moves from 300
    // to 360 while the start stays at 5.
    answer("PushFPS", QStringLiteral("30"));
    EXPECT_DOUBLE_EQ(Init::newFPS, 30.0);
    EXPECT_DOUBLE_EQ(Init::IFI, 1.0 / 30.0);
    EXPECT_EQ(Init::TotalNrFrames, 360);
    EXPECT_EQ(Init::StopTrackNr, 360);
    EXPECT_EQ(Init::StartTrackNr, 5);
    EXPECT_DOUBLE_EQ(Init::MovieDuration, 12.0);
    EXPECT_EQ(text("PushFPS"), QStringLiteral("30"));
    EXPECT_EQ(text("PushTotalNrFrames"), QStringLiteral("360"));
    EXPECT_EQ(text("StaticTextDuration"), QStringLiteral("12"));
    EXPECT_EQ(text("MovieFPS"), QStringLiteral("Movie FPS: 30"));
    EXPECT_EQ(text("TotalNrFramesText"), QStringLiteral("Total Nr Frames: 360"));
    EXPECT_EQ(stopField(), QStringLiteral("360"));
    // An accepted rate brings up no message.
    EXPECT_TRUE(scripted().messages.isEmpty());
}

TEST_F(MainDialogTest, FrameRateMustStayAboveZero)
{
    // Each refusal beeps once, shows one message, and leaves the rate, the interval (1/25 = 0.04)
    // and the count untouched. The reset before each case makes the beep and message counts per
    // case.
    for (const char* typed : {"0", "-25", "abc", ""}) {
        SCOPED_TRACE(typed);
        scripted().reset();
        answer("PushFPS", QLatin1String(typed));
        EXPECT_DOUBLE_EQ(Init::newFPS, 25.0);
        EXPECT_DOUBLE_EQ(Init::IFI, 0.04);
        EXPECT_EQ(Init::TotalNrFrames, 300);
        EXPECT_EQ(text("PushFPS"), QStringLiteral("25"));
        EXPECT_EQ(scripted().beeps, 1);
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_EQ(scripted().messages[0],
                  QStringLiteral("The frame rate must be a number greater than 0. It stays at 25 frames per second."));
    }
}

TEST_F(MainDialogTest, NewFrameCountKeepsTheRateAndSetsTheDuration)
{
    // With the rate kept at 25, 100 frames last 100 / 25 = 4 seconds, shown as "4" and "4.00 sec".
    answer("PushTotalNrFrames", QStringLiteral("100"));
    EXPECT_EQ(Init::TotalNrFrames, 100);
    EXPECT_EQ(Init::StopTrackNr, 100);
    EXPECT_EQ(Init::StartTrackNr, 5);
    EXPECT_DOUBLE_EQ(Init::MovieDuration, 4.0);
    EXPECT_DOUBLE_EQ(Init::newFPS, 25.0);
    EXPECT_EQ(text("PushTotalNrFrames"), QStringLiteral("100"));
    EXPECT_EQ(text("StaticTextDuration"), QStringLiteral("4"));
    EXPECT_EQ(text("PushFPS"), QStringLiteral("25"));
    EXPECT_EQ(text("MovieDurText"), QStringLiteral("Movie Duration: 4.00 sec"));
    EXPECT_EQ(stopField(), QStringLiteral("100"));

    // OK on the value as shown stores it again and still resets the end of the range.
    Init::StopTrackNr = 50;
    // Accepting without typing leaves the shown "100" as the answer.
    scripted().modalAnswers.push_back([](QDialog&) { return int(QDialog::Accepted); });
    // Called directly because answer() always types a text before accepting.
    main().PushTotalNrFrames_Action();
    EXPECT_EQ(Init::TotalNrFrames, 100);
    EXPECT_EQ(Init::StopTrackNr, 100);
}

// Any count from 1 up: the frame tables grow to hold it, and a count whose tables this
// computer could not give keeps the count there was, saying why.
TEST_F(MainDialogTest, FrameCountTakesAnyLengthTheTablesCanHold)
{
    struct Case {
        const char* button;
        const char* typed;
        double duration;  // before
        int frames;
    };
    // Counts below 1 become 1. The two PushFPS rows keep their set duration, so 420 s × 25 = 10500
    // and 360 s × 25 = 9000 frames. No row may beep or show a message.
    const Case cases[] = {
        {"PushTotalNrFrames", "9000", 0, 9000},
        {"PushTotalNrFrames", "9001", 0, 9001},
        {"PushTotalNrFrames", "216000", 0, 216000},
        {"PushTotalNrFrames", "0", 0, 1},
        {"PushTotalNrFrames", "-7", 0, 1},
        {"PushFPS", "25", 420.0, 10500},  // at the kept duration
        {"PushFPS", "25", 360.0, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.typed);
        scripted().reset();
        // A zero duration marks the rows that run at whatever duration the previous row left.
        if (c.duration > 0)
            Init::MovieDuration = c.duration;
        answer(c.button, QLatin1String(c.typed));
        EXPECT_EQ(Init::TotalNrFrames, c.frames);
        EXPECT_EQ(Init::StopTrackNr, c.frames);
        EXPECT_EQ(text("PushTotalNrFrames"), QString::number(c.frames));
        // LastFrame at or above the count means the frame tables reach every frame.
        EXPECT_GE(Init::LastFrame(), c.frames);
        EXPECT_EQ(scripted().beeps, 0);
        EXPECT_EQ(scripted().messages, QStringList{});
    }

    // The most frames there are numbers for: refused with the figure wherever their
    // tables would not fit.
    scripted().reset();
    // "1e12" is beyond any frame number, so it is taken as kLastFrameNumber. Whether that fits
    // depends on this machine's memory, so both outcomes are checked.
    answer("PushTotalNrFrames", QStringLiteral("1e12"));
    const QString why = Init::WhyFramesDoNotFit(Init::kLastFrameNumber, {}, Init::MemoryAvailable());
    if (why.isEmpty()) {
        EXPECT_EQ(Init::TotalNrFrames, Init::kLastFrameNumber);
    } else {
        // 9000 is the count the last row of the loop left, kept when the new one is refused.
        EXPECT_EQ(Init::TotalNrFrames, 9000);
        EXPECT_EQ(scripted().beeps, 1);
        // The shown message is the reason with its first letter raised and a full stop added.
        EXPECT_EQ(scripted().messages, QStringList{why.left(1).toUpper() + why.mid(1) + QLatin1Char('.')});
        EXPECT_TRUE(why.startsWith(QStringLiteral("this video has 2147483645 frames; tracking 1 item over them needs 34 GB")))
            << why.toStdString();
    }
}

TEST_F(MainDialogTest, ReturnPressesTheDefaultButtonWhileItIsShown)
{
    // Shown so that key presses reach the focused widget.
    main().show();
    main().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    // The key goes to whatever has the focus, here the zoom button beside the label.
    QWidget* focus = main().control(QStringLiteral("PushButtonInc"));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* typed;
        double fps;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier, "30", 30.0}, {Qt::Key_Enter, Qt::KeypadModifier, "12.5", 12.5}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.typed);
        bool asked = false;
        scripted().modalAnswers.push_back(inspectDialog(
            [&](QDialog&) {
                asked = true;
                EXPECT_EQ(Init::MainDialogNr, 5);
            },
            typeAndAccept(QLatin1String(k.typed))));
        QTest::keyClick(focus, k.key, k.mods);
        EXPECT_TRUE(asked);
        EXPECT_DOUBLE_EQ(Init::newFPS, k.fps);
        EXPECT_EQ(text("PushFPS"), QLatin1String(k.typed));
    }

    // On the calibration page "Set" is out of sight: Return asks nothing (an unscripted
    // dialog would fail the test), and neither does Return with a modifier.
    QTest::keyClick(focus, Qt::Key_Return, Qt::ShiftModifier);
    main().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(Init::newFPS, 12.5);
    // Hidden again because later tests share the same window.
    main().hide();
}
