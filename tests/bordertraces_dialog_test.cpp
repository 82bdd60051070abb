// The border window's value dialog: each case's prompt and current value (wholly
// selected), what OK stores with its clamp and caption, Cancel, the cases without an
// entry, and the window's buttons that open it. OK and Cancel both redraw the window.
#include "bordertraces_fixture.h"

#include "platform/menuitems.h"
#include "bordertraces/borderdialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <functional>

using namespace BorderFixture;

namespace {

struct Seen {
    QString prompt, value, selected;
};

// Answers the next dialog: notes what it shows, then types `typed` and presses OK (or
// Cancel when cancel is set).
void answer(Seen* seen, const QString& typed, bool cancel = false)
{
    scripted().modalAnswers.push_back([=](QDialog& d) {
        auto* label = d.findChild<QLabel*>(QStringLiteral("DialogLabel"));
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("EditInputInteger"));
        EXPECT_TRUE(label && edit);
        if (label && edit) {
            seen->prompt = label->text();
            seen->value = edit->text();
            seen->selected = edit->selectedText();
            edit->setText(typed);
        }
        return int(cancel ? QDialog::Rejected : QDialog::Accepted);
    });
}

QString caption(const char* name)
{
    auto* b = window().get<QPushButton>(QString::fromLatin1(name));
    return b ? b->text() : QString();
}

class BorderDialogTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    BorderWindow& w = window();
};

} // namespace

TEST_F(BorderDialogTest, EveryCaseShowsItsValueAndStoresWhatIsTyped)
{
    struct Case {
        int nr;
        const char* prompt;
        const char* shown;
        const char* typed;
        std::function<void()> check;
    } cases[] = {
        {1, "Give new Begin Frame nr", "1", "-5", [] { EXPECT_EQ(Init::BorderTraceBeginFrame, 1); }},
        {1, "Give new Begin Frame nr", "1", "900", [] { EXPECT_EQ(Init::BorderTraceBeginFrame, 900); }},
        // Cut to the video's 800 frames, then by the replot to what lies after begin 1.
        {2, "Give new Window Frame nr", "720", "5000", [] { EXPECT_EQ(Init::BorderTraceWindowFrame, kFrames - 1); }},
        {2, "Give new Window Frame nr", "720", "50.9", [] { EXPECT_EQ(Init::BorderTraceWindowFrame, 50); }},
        {3, "Give new size for dots", "3", "5",
         [] {
             EXPECT_EQ(Init::OvalSize, 5);
             EXPECT_EQ(MenuItems::BorderWindowdotsize()->text(), "dot size (5)");
         }},
        {4, "Give your text for the border header", "", "",
         [this] {
             EXPECT_TRUE(w.UserHeader);
             EXPECT_EQ(w.UserHeaderString, "");
         }},
        {6, "Give new Amplification factor:", "1", "2.5",
         [] {
             EXPECT_EQ(Init::BorderAmplF, 2.5);
             EXPECT_EQ(caption("PushAmplF"), "AmplF: 2.5");
         }},
        {6, "Give new Amplification factor:", "1", "-3", [] { EXPECT_EQ(Init::BorderAmplF, -3.0); }},
        {9, "Give new horizontal Zoom", "100", "150",
         [this] {
             EXPECT_EQ(w.ZoomX, 1.5);
             EXPECT_EQ(caption("PushZoomX"), "150%");
             // The scroll bar and offset wait for the next "+" or "-".
             EXPECT_FALSE(w.get<QScrollBar>(QStringLiteral("HScroll"))->isEnabled());
             EXPECT_EQ(w.OffsetX, 0);
         }},
        {10, "Give new vertical Zoom", "100", "0",
         [this] {
             EXPECT_EQ(w.ZoomY, 0.0);
             EXPECT_EQ(caption("PushZoomY"), "0%");
         }},
        {11, "Give Reference time (in sec)", "0", "3.7", [this] { EXPECT_EQ(w.BorderReferenceTime, 3); }},
        {13, "Give a new amplification of Led display", "0.02", "0.5", [] { EXPECT_EQ(Init::LedAmplf, 0.5); }},
        {14, "Give a new bracket size (in frames)", "30", "40",
         [this] {
             EXPECT_EQ(w.FindWin, 40);
             EXPECT_EQ(caption("PushWindowMinMax1"), "bracket size (40 fr)");
         }},
        {15, "Give new value for skipping frames", "0", "4",
         [this] {
             EXPECT_EQ(w.SkipDist, 4);
             EXPECT_EQ(MenuItems::BorderWindowskipframe()->text(), "skip frames (4)");
         }},
        // Numbers without a case: the default prompt, an empty field, nothing stored.
        {5, "Input text:", "", "77", [] { EXPECT_EQ(Init::OvalSize, 3); }},
        {0, "Input text:", "", "77", [] { EXPECT_EQ(Init::BorderTraceBeginFrame, 1); }},
        {12, "Input text:", "", "77", [this] { EXPECT_EQ(w.FindWin, 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.nr << " typed " << c.typed);
        reset();
        Seen seen;
        answer(&seen, QString::fromLatin1(c.typed));
        Init::BorderDialogNr = c.nr;
        EXPECT_EQ(BorderDialog::Show(), int(QDialog::Accepted));
        EXPECT_EQ(seen.prompt, c.prompt);
        EXPECT_EQ(seen.value, c.shown);
        EXPECT_EQ(seen.selected, c.shown);
        c.check();
        EXPECT_EQ(Init::BorderDialogNr, c.nr);
        EXPECT_TRUE(scripted().modalAnswers.empty());
    }
}

TEST_F(BorderDialogTest, ValuesShownAreTheCurrentOnes)
{
    Seen seen;
    w.ZoomX = 1.5;
    w.UserHeaderString = QStringLiteral("kept");
    w.UserHeader = false;
    struct Case { int nr; const char* shown; } cases[] = {{9, "150"}, {4, "kept"}};
    for (const Case& c : cases) {
        answer(&seen, QString(), true);
        Init::BorderDialogNr = c.nr;
        BorderDialog::Show();
        EXPECT_EQ(seen.value, c.shown);
    }
}

TEST_F(BorderDialogTest, OkAndCancelRedrawAndCancelOnlyTurnsTheHeaderOff)
{
    // The traces are redrawn after OK with the new value, and after Cancel.
    canvas().Refresh();
    Seen seen;
    answer(&seen, QStringLiteral("3"));
    Init::BorderDialogNr = 6;
    BorderDialog::Show();
    const int y = 135 + 3 * (Upper(1, 2) - Upper(1, 1));
    EXPECT_TRUE(isColour(canvas().plotImage(), 31, y, qRgb(255, 0, 0)));

    Init::BorderAmplF = 1.0;
    answer(&seen, QStringLiteral("8"), true);
    Init::BorderDialogNr = 6;
    EXPECT_EQ(BorderDialog::Show(), int(QDialog::Rejected));
    EXPECT_EQ(Init::BorderAmplF, 1.0);
    EXPECT_TRUE(isColour(canvas().plotImage(), 31, 135 + Upper(1, 2) - Upper(1, 1), qRgb(255, 0, 0)));

    // Header text: OK turns the user header on; Cancel turns it off and keeps the text.
    answer(&seen, QStringLiteral("my header"));
    Init::BorderDialogNr = 4;
    BorderDialog::Show();
    EXPECT_TRUE(w.UserHeader);
    answer(&seen, QStringLiteral("other"), true);
    BorderDialog::Show();
    EXPECT_FALSE(w.UserHeader);
    EXPECT_EQ(w.UserHeaderString, "my header");
    // Cancel of another case leaves the header as it was.
    w.UserHeader = true;
    answer(&seen, QStringLiteral("9"), true);
    Init::BorderDialogNr = 14;
    BorderDialog::Show();
    EXPECT_TRUE(w.UserHeader);
    EXPECT_EQ(w.FindWin, 30);

    // On the map page the map is what is redrawn.
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    answer(&seen, QStringLiteral("10"));
    Init::BorderDialogNr = 1;
    BorderDialog::Show();
    EXPECT_EQ(Init::BorderTraceBeginFrame, 10);
    EXPECT_EQ(w.get<QLabel>(QStringLiteral("StaticMaxVal"))->text().left(15), "Buff Max Val = ");
}

TEST_F(BorderDialogTest, TheWindowsButtonsOpenTheirCases)
{
    struct Opener { const char* button; int nr; } openers[] = {
        {"PushAmplF", 6}, {"PushZoomX", 9}, {"PushZoomY", 10}, {"PushRef", 11}, {"PushButton4", 13},
        {"PushWindowMinMax1", 14},
    };
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.button);
        Init::BorderDialogNr = 0;
        Seen seen;
        answer(&seen, QString(), true);
        w.get<QPushButton>(QString::fromLatin1(o.button))->click();
        EXPECT_EQ(Init::BorderDialogNr, o.nr);
        EXPECT_NE(seen.prompt, "Input text:");
        EXPECT_TRUE(scripted().modalAnswers.empty());
    }
}
