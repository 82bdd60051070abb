// The display, settings, File and Help commands of the menu bar, and every item chosen
// once with no video and no data.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "platform/menu.h"
#include "platform/menuitems.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "support/scripted_services.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include <functional>

namespace {

// App stays alive across cases, while each SetUp empties the scripted services and resets the
// program's state, so cases start from the same defaults.
class AppCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted().reset();
        App::instance();
        Init::InitTolvane();
    }
    // The action is found by its object name and triggered as a menu click would.
    static void choose(const char* item) { MenuItems::Item(QString::fromLatin1(item))->trigger(); }
};

// A modal answer that notes the dialog's prompt and the value it offers, then answers.
std::function<int(QDialog&)> noteDialog(QString* prompt, QString* value, std::function<int(QDialog&)> then)
{
    // Pointers and `then` are captured by value. Prompt and value are left untouched when the
    // dialog has no such label or line edit.
    return [=](QDialog& d) {
        if (auto* l = d.findChild<QLabel*>(QStringLiteral("DialogLabel")))
            *prompt = l->text();
        if (auto* e = d.findChild<QLineEdit*>()) {
            *value = e->text();
            // The value is offered fully selected, so typing replaces it.
            EXPECT_EQ(e->selectedText(), e->text()) << prompt->toStdString();
        }
        return then(d);
    };
}

} // namespace

// The default step is 0.25: inc adds it, dec subtracts it, org goes back to 1.0.
TEST_F(AppCommands, ZoomMovesInStepsWithinItsBounds)
{
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.0);
    choose("GeneralincZoom");
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.25);
    choose("GeneralincZoom");
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.5);
    choose("GeneralorgZoom");
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.0);

    // Four steps down from 1.0 would reach 0: the factor stops at one step.
    const double down[] = {0.75, 0.5, 0.25, 0.25, 0.25};
    for (double expected : down) {
        choose("GeneraldecZoom");
        EXPECT_DOUBLE_EQ(Init::Zoom, expected);
    }
    // Forty steps would reach well past 8; the factor stops at 8.0.
    for (int i = 0; i < 40; ++i)
        choose("GeneralincZoom");
    EXPECT_DOUBLE_EQ(Init::Zoom, 8.0);
    choose("GeneralorgZoom");
    EXPECT_DOUBLE_EQ(Init::Zoom, 1.0);
}

TEST_F(AppCommands, ZoomSurvivesABadStepOrFactor)
{
    // Trace of the third case: a step of 10 is cut to 4, so 1.0 + 4.0 = 5.0. In the last case, 3.0
    // - 4.0 would go below zero and the factor stays at 3.0.
    const struct {
        double zoom, step;
        const char* item;
        double expected;
    } cases[] = {
        {1.0, 0.0, "GeneraldecZoom", 0.99},    // a step of 0 counts as 1 %
        {1.0, -0.5, "GeneraldecZoom", 0.99},   // so does a negative one
        {1.0, 10.0, "GeneralincZoom", 5.0},    // a step above 400 % counts as 400 %
        {0.0, 0.25, "GeneralincZoom", 0.25},   // a factor never set moves into range
        {-3.0, 0.25, "GeneraldecZoom", 0.25},
        {20.0, 0.25, "GeneralincZoom", 8.0},   // e.g. read from a file
        {std::nan(""), 0.25, "GeneraldecZoom", 0.75},
        {2.0, std::nan(""), "GeneraldecZoom", 1.75},
        {3.0, 4.0, "GeneraldecZoom", 3.0},     // "dec" never enlarges
    };
    // Zoom and step are written directly, not through the dialog, so the commands must cope with
    // values the dialog itself never stores.
    for (const auto& c : cases) {
        Init::Zoom = c.zoom;
        Init::ZoomStep = c.step;
        choose(c.item);
        EXPECT_DOUBLE_EQ(Init::Zoom, c.expected) << c.item << " from " << c.zoom << " by " << c.step;
        EXPECT_GT(Init::Zoom, 0.0);
    }
}

TEST_F(AppCommands, RadioGroupsKeepOneMarkEach)
{
    // Each group pairs its items with a check of the global that the nth item sets; the flip type
    // is numbered from 1.
    const struct {
        std::vector<const char*> items;
        std::function<bool(int index)> globalIs;
    } groups[] = {
        {{"HorizFlipTypefullscreen", "HorizFlipTypetophalf", "HorizFlipTypebotttomhalf"},
         [](int i) { return Init::HorizFlipType == i + 1; }},
        {{"DotColorRed", "DotColorGreen", "DotColorWhite", "DotColorBlack"},
         [](int i) {
             const Color c[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 255, 255), RGB(0, 0, 0)};
             return Init::DotMarkerColor == c[i];
         }},
        {{"BordercolorRed", "Bordercolorgreen", "Bordercolorwhite", "Bordercolorblack"},
         [](int i) {
             const Color c[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 255, 255), RGB(0, 0, 0)};
             return Init::BorderMarkerColor == c[i];
         }},
    };
    // Every order of choosing, including the item already marked.
    const int order[] = {2, 0, 0, 1, 3, 2, 1};
    for (const auto& g : groups) {
        for (int pick : order) {
            const int n = static_cast<int>(g.items.size());
            if (pick >= n)
                continue;
            SCOPED_TRACE(g.items[pick]);
            // The other groups' marks are taken before each choice, but compared only while the
            // border colour group is chosen.
            const bool otherGroupBefore = MenuItems::DotColorRed()->isChecked();
            const bool flipBefore = MenuItems::HorizFlipTypefullscreen()->isChecked();
            choose(g.items[pick]);
            EXPECT_TRUE(g.globalIs(pick));
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(MenuItems::Item(g.items[i])->isChecked(), i == pick) << g.items[i];
            // The groups are independent.
            if (QString(g.items[0]) == "BordercolorRed") {
                EXPECT_EQ(MenuItems::DotColorRed()->isChecked(), otherGroupBefore);
                EXPECT_EQ(MenuItems::HorizFlipTypefullscreen()->isChecked(), flipBefore);
            }
        }
    }
}

TEST_F(AppCommands, TogglesTwiceRestoreFlagAndMark)
{
    const struct {
        const char* item;
        // The flag each item flips; two choices must bring both the flag and the menu mark back.
        bool* flag;
    } toggles[] = {{"GeneralShowSelectedPicture", &Init::ShowSelectedPicture},
                   {"TrackingWindowPlotBorderArrows", &Init::PlotBorderArrows},
                   {"DotWindowplotdots", &Init::PlotOval},
                   {"BorderWindowplotdots", &Init::PlotBorderOval}};
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.item);
        const bool start = *t.flag;
        choose(t.item);
        EXPECT_EQ(*t.flag, !start);
        EXPECT_EQ(MenuItems::Item(t.item)->isChecked(), !start);
        choose(t.item);
        EXPECT_EQ(*t.flag, start);
        EXPECT_EQ(MenuItems::Item(t.item)->isChecked(), start);
    }
}

TEST_F(AppCommands, DialogOpenersStoreTheirCaseNumbers)
{
    const struct {
        const char* item;
        int32_t* global;
        int32_t number;
        const char* prompt;
    } openers[] = {
        {"GeneralZoomstep", &Init::DialogNr, 4, "Give new Zoom step (25% = default)"},
        {"DotWindowBeginFrame", &Init::DialogNr, 2, "Give new Begin Frame nr"},
        {"DotWindowWindowFrame", &Init::DialogNr, 3, "Give new Window Frame nr"},
        {"DotWindowdotsize", &Init::DialogNr, 5, "Give new size for dots"},
        {"DotWindowBorderText", &Init::DialogNr, 15, "Give your text for the dot trace header"},
        {"BorWindowBeginFrame", &Init::BorderDialogNr, 1, "Give new Begin Frame nr"},
        {"BorWindowWindowFrame", &Init::BorderDialogNr, 2, "Give new Window Frame nr"},
        {"BorderWindowdotsize", &Init::BorderDialogNr, 3, "Give new size for dots"},
        {"BorderWindowBordertext", &Init::BorderDialogNr, 4, "Give your text for the border header"},
        {"BorderWindowskipframe", &Init::BorderDialogNr, 15, "Give new value for skipping frames"},
        {"TrackingWindowheighttobeflipped", &Init::TrackDialogNr, 4,
         "Give new procentual height of frame to be flipped"},
        {"TrackingWindowDotThickness", &Init::TrackDialogNr, 6, "Give new dot line thickness"},
        {"TrackingWindowBorderThickness", &Init::TrackDialogNr, 8, "Give new border line thickness"},
    };
    // The opener stores a case number that tells the shared dialog what its OK means. The global
    // is zeroed first so a stale number cannot pass, and Cancel changes nothing else.
    for (const auto& o : openers) {
        SCOPED_TRACE(o.item);
        *o.global = 0;
        QString prompt, value;
        scripted().modalAnswers.push_back(noteDialog(&prompt, &value, cancelDialog()));
        choose(o.item);
        EXPECT_EQ(*o.global, o.number);
        EXPECT_EQ(prompt, o.prompt);
        EXPECT_TRUE(scripted().modalAnswers.empty()) << "the dialog was shown";
    }
}

TEST_F(AppCommands, ZoomStepDialogShowsPercentAndKeepsTheStepUsable)
{
    QString prompt, value;
    // The step of 0.25 is offered as "25" percent, and the typed "10" is stored as 0.1.
    scripted().modalAnswers.push_back(noteDialog(&prompt, &value, typeAndAccept("10")));
    choose("GeneralZoomstep");
    EXPECT_EQ(value, "25");
    EXPECT_DOUBLE_EQ(Init::ZoomStep, 0.1);

    // A step of 0 would freeze the zoom at 0 after one "dec Zoom".
    scripted().modalAnswers.push_back(typeAndAccept("0"));
    choose("GeneralZoomstep");
    // A typed 0 is kept as the least step, 1 %.
    EXPECT_DOUBLE_EQ(Init::ZoomStep, 0.01);
}

// Both dot-size items set the same Init::OvalSize, but only the chosen item's text takes the "(n)"
// suffix.
TEST_F(AppCommands, DotSizeDialogsRetitleOnlyTheirOwnItem)
{
    MenuItems::DotWindowdotsize()->setText("dot size");
    MenuItems::BorderWindowdotsize()->setText("dot size");
    scripted().modalAnswers.push_back(typeAndAccept("5"));
    choose("DotWindowdotsize");
    EXPECT_EQ(Init::OvalSize, 5);
    EXPECT_EQ(MenuItems::DotWindowdotsize()->text(), "dot size (5)");
    EXPECT_EQ(MenuItems::BorderWindowdotsize()->text(), "dot size");

    scripted().modalAnswers.push_back(typeAndAccept("7"));
    choose("BorderWindowdotsize");
    EXPECT_EQ(Init::OvalSize, 7);
    EXPECT_EQ(MenuItems::BorderWindowdotsize()->text(), "dot size (7)");
    EXPECT_EQ(MenuItems::DotWindowdotsize()->text(), "dot size (5)");

    scripted().modalAnswers.push_back(typeAndAccept("3"));
    // Skip frames sets the border window's SkipDist and retitles its own item.
    choose("BorderWindowskipframe");
    EXPECT_EQ(BorderWindow::instance().SkipDist, 3);
    EXPECT_EQ(MenuItems::BorderWindowskipframe()->text(), "skip frames (3)");
}

TEST_F(AppCommands, FrameRangeDialogsClampAsTheyShould)
{
    // The cases run in order on shared globals: 300 frames, and a dot begin frame of 1 when the
    // window frames are typed.
    Init::TotalNrFrames = 300;
    Init::DotTraceBeginFrame = 1;
    const struct {
        const char* item;
        const char* typed;
        int32_t* global;
        int32_t expected;
    } cases[] = {
        // The dot plot that follows OK cuts a window that passes the last frame to end there.
        {"DotWindowWindowFrame", "400", &Init::DotTraceWindowFrame, 299},
        {"DotWindowWindowFrame", "", &Init::DotTraceWindowFrame, 0},
        {"DotWindowBeginFrame", "0", &Init::DotTraceBeginFrame, 1},
        {"DotWindowBeginFrame", "-5", &Init::DotTraceBeginFrame, 1},
        {"DotWindowBeginFrame", "500", &Init::DotTraceBeginFrame, 500},
        {"BorWindowBeginFrame", "-5", &Init::BorderTraceBeginFrame, 1},
        {"BorWindowWindowFrame", "301", &Init::BorderTraceWindowFrame, 300},
        {"BorWindowWindowFrame", "300", &Init::BorderTraceWindowFrame, 300},
    };
    for (const auto& c : cases) {
        scripted().modalAnswers.push_back(typeAndAccept(c.typed));
        choose(c.item);
        EXPECT_EQ(*c.global, c.expected) << c.item << " typed " << c.typed;
    }
}

TEST_F(AppCommands, HeaderTextCancelSwitchesTheHeaderOffAndKeepsTheText)
{
    // OK stores the text and switches the dot trace header on.
    scripted().modalAnswers.push_back(typeAndAccept("my header"));
    choose("DotWindowBorderText");
    EXPECT_TRUE(DotWindow::instance().UserHeader);
    EXPECT_EQ(DotWindow::instance().UserHeaderString, "my header");

    QString prompt, value;
    // Cancel offers the kept text, switches the header off and leaves the text.
    scripted().modalAnswers.push_back(noteDialog(&prompt, &value, cancelDialog()));
    choose("DotWindowBorderText");
    EXPECT_EQ(value, "my header");
    EXPECT_FALSE(DotWindow::instance().UserHeader);
    EXPECT_EQ(DotWindow::instance().UserHeaderString, "my header");

    scripted().modalAnswers.push_back(typeAndAccept("border header"));
    choose("BorderWindowBordertext");
    EXPECT_TRUE(BorderWindow::instance().UserHeader);
    scripted().modalAnswers.push_back(cancelDialog());
    choose("BorderWindowBordertext");
    EXPECT_FALSE(BorderWindow::instance().UserHeader);
    EXPECT_EQ(BorderWindow::instance().UserHeaderString, "border header");

    // Cancel in any other case leaves the header alone.
    scripted().modalAnswers.push_back(typeAndAccept("again"));
    choose("BorderWindowBordertext");
    scripted().modalAnswers.push_back(cancelDialog());
    choose("BorWindowBeginFrame");
    EXPECT_TRUE(BorderWindow::instance().UserHeader);
}

TEST_F(AppCommands, KillAllMarksBeepsOncePerMarkAndEmptiesTheCount)
{
    // Three dot marks are set in column 1; killing sets each counted row to -1 and beeps once for
    // each. Row 4, never counted, stays 0.
    Init::DotMarksBuf.clearAll();
    Init::BorderMarksBuf.clearAll();
    Init::NumberOfDotMarks = 3;
    for (int i = 1; i <= 3; ++i)
        Init::DotMarksBuf.set(i, 1, 1.0);
    choose("DotWindowKillAllMarks");
    EXPECT_EQ(scripted().beeps, 3);
    EXPECT_EQ(Init::NumberOfDotMarks, 0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_DOUBLE_EQ(Init::DotMarksBuf(i, 1), -1.0);
    EXPECT_DOUBLE_EQ(Init::DotMarksBuf(4, 1), 0.0);

    // A count beyond the table (a damaged file) stops at the table's end.
    scripted().reset();
    // A count far beyond the table stops at its 2500 rows: 2500 beeps, the last row killed.
    Init::NumberOfBorderMarks = 1'000'000;
    choose("BorderWindowKillallmarks");
    EXPECT_EQ(scripted().beeps, 2500);
    EXPECT_EQ(Init::NumberOfBorderMarks, 0);
    EXPECT_DOUBLE_EQ(Init::BorderMarksBuf(2500, 1), -1.0);

    // Nothing to kill: no beep.
    scripted().reset();
    // The count is now 0, so no row is touched and there is no beep.
    choose("BorderWindowKillallmarks");
    EXPECT_EQ(scripted().beeps, 0);
}

TEST_F(AppCommands, QuitExitsWithZeroWithoutAsking)
{
    // Quit is recorded in quitCode by the scripted services, with code 0 and no question.
    choose("FileQuit");
    EXPECT_EQ(scripted().quitCode, 0);
    EXPECT_TRUE(scripted().messages.isEmpty());
}

TEST_F(AppCommands, PictureCommandsOfTheMainWindowAloneSayWhyAndOpenNoDialog)
{
    // The suite's cases share one program: whatever window an earlier one showed goes.
    App::instance().DisableAllWindows();
    for (const char* item : {"FileSaveToMacPict", "FileSaveasJpeg", "FilePrint"}) {
        SCOPED_TRACE(item);
        scripted().reset();
        choose(item);
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_TRUE(scripted().messages[0].contains(QLatin1String("show"))) << scripted().messages[0].toStdString();
        // Neither the export nor the printer dialog is counted as opened, and neither flag is left
        // raised.
        EXPECT_EQ(scripted().exportDialogs, 0);
        EXPECT_EQ(scripted().printerDialogs, 0);
        EXPECT_TRUE(scripted().saveFilters.isEmpty());
        EXPECT_FALSE(Init::SaveAsJpeg);
        EXPECT_FALSE(Init::Print);
    }
}

TEST_F(AppCommands, HelpOpensMailAndMakerPage)
{
    choose("Helpemailme");
    choose("HelpBrellix");
    // Mail first, then the maker's page, in the order chosen.
    ASSERT_EQ(scripted().urls.size(), 2);
    EXPECT_TRUE(scripted().urls[0].startsWith("mailto:"));
    EXPECT_TRUE(scripted().urls[1].startsWith("https://"));
}

// With no video and no data, every item of every menu can be chosen: nothing crashes and
// nothing waits for the user (every dialog is answered with Cancel).
TEST_F(AppCommands, EveryItemOnceWithNoVideoAndNoData)
{
    // No video, no frame size and no tracked data, as right after start.
    Init::MovieAvailable = false;
    Init::FrameSizeX = 0;
    Init::FrameSizeY = 0;
    Init::DotDataAvailable = false;
    Init::BorderDataAvailable = false;
    auto& s = scripted();
    // A hundred of each kind of answer, more than the items use, so every dialog, file chooser and
    // choice an item opens finds one: empty paths, Cancel, and -1.
    for (int i = 0; i < 100; ++i) {
        s.openFiles.push_back(QString());
        s.saveFiles.push_back(QString());
        s.modalAnswers.push_back(cancelDialog());
        s.exportFiles.push_back(QString());
        s.pageSetupAnswers.push_back(false);
        s.printerFiles.push_back(QString());
        s.choices.push_back(-1);
    }
    int chosen = 0;
    for (QAction* a : Menu::instance().items()) {
        // Separators and entries that open a submenu are skipped; only leaf items are triggered
        // and counted.
        if (a->isSeparator() || a->menu())
            continue;
        SCOPED_TRACE(a->objectName().toStdString());
        a->trigger();
        // An item may not disable itself by being chosen with nothing loaded.
        EXPECT_TRUE(a->isEnabled());
        ++chosen;
    }
    // Exactly 65 leaf items in all menus; a new or removed item changes this count.
    EXPECT_EQ(chosen, 65);
    // FileQuit is among the items, so the quit code is recorded as 0.
    EXPECT_EQ(s.quitCode, 0);
    EXPECT_FALSE(Init::SaveAsJpeg);
    EXPECT_FALSE(Init::Print);
}
