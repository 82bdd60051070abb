// The menu bar as the user sees it: eight menus, every item's name, text (typos kept),
// shortcut and submenu, the binding of the commands by name without regard to case, and
// the enabling that leaves every item usable.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/form.h"
#include "platform/menu.h"
#include "platform/menuitems.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/fresh_start.h"
#include "support/scripted_services.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

// One expected menu entry. The name field is the object name that Menu::instance().item and
// parentName look up, and the text "-" marks a separator row, whose text is not compared.
struct Row {
    const char* menu;   // title name
    const char* parent; // submenu parent, or the title for a plain item
    const char* name;
    const char* text;
    // Compared with QAction::shortcut; rows for items without a shortcut use None.
    QKeySequence shortcut;
    // Compared with Menu::autoEnable(a) for the same action, so a row's flag must agree with how
    // the menu registered that item.
    bool autoEnable;
};

// A default-constructed QKeySequence is empty, so it equals the shortcut of an action that was
// never given one.
const QKeySequence None;
// Qt::CTRL is the key Qt maps to Command on macOS and to Control elsewhere, so Cmd | Qt::Key_N is
// the platform's usual command-N.
constexpr auto Cmd = Qt::CTRL;

// The bar as it must be, item by item in menu order.
const std::vector<Row>& expectedItems()
{
    // Built once on first call. The order must match collect's walk: a submenu's items follow
    // their parent row directly, as the three flip types follow TrackingWindowHorizFlipType. The
    // table holds 72 rows: File 28, General 5, Windows 5, TrackingWindow 18, Dot Window 6,
    // BorderWindow 7, Help 3, and none for Play-Back. Those 72 items plus the 8 titles give the 80
    // names counted below. Taking away 4 separators and 3 submenu parents leaves the 65 commands.
    static const std::vector<Row> rows = {
        {"UntitledMenu4", "UntitledMenu4", "FileNew", "New", QKeySequence(Cmd | Qt::Key_N), false},
        {"UntitledMenu4", "UntitledMenu4", "FileOpenVideo", "Open Video", QKeySequence(Cmd | Qt::Key_V), false},
        {"UntitledMenu4", "UntitledMenu4", "FileCheckVideo", "Check Video...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileOpenCalibrationFrame", "Open Calibration", QKeySequence(Cmd | Qt::Key_C), false},
        {"UntitledMenu4", "UntitledMenu4", "UntitledMenu8", "-", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileOpenDotFile", "Open Dot file", QKeySequence(Cmd | Qt::Key_D), false},
        {"UntitledMenu4", "UntitledMenu4", "FileOpenBorderFile", "Open Border file", QKeySequence(Cmd | Qt::Key_B), false},
        {"UntitledMenu4", "UntitledMenu4", "FileOpenAreaFile", "Open Area file", QKeySequence(Cmd | Qt::Key_A), true},
        {"UntitledMenu4", "UntitledMenu4", "FileOpenMarkerFile", "Open Marker file...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileReadDotList", "Read Dot List", QKeySequence(Cmd | Qt::Key_L), true},
        {"UntitledMenu4", "UntitledMenu4", "FileReadChainList", "Read Chain List", None, true},
        {"UntitledMenu4", "UntitledMenu4", "UntitledMenu7", "-", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileSaveTrackedData", "Save tracked data", QKeySequence(Cmd | Qt::Key_S), false},
        {"UntitledMenu4", "UntitledMenu4", "FileSaveSetup", "Save Set-up...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileOpenSetup", "Open Set-up...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileExportTable", "Export Table...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileExportWaves", "Export Waves...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileExportNwb", "Export NWB...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileSaveReport", "Save Report...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileSyncToRecording", "Sync to Recording...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileOpenCameraRecord", "Open Camera Record...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileSaveasJpeg", "Save as Jpeg", QKeySequence(Cmd | Qt::Key_J), false},
        {"UntitledMenu4", "UntitledMenu4", "FileSaveToMacPict", "Save as Picture...", None, false},
        {"UntitledMenu4", "UntitledMenu4", "UntitledMenu6", "-", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FilePageSetup", "Page Setup...", QKeySequence(Qt::SHIFT | Qt::Key_P), false},
        {"UntitledMenu4", "UntitledMenu4", "FilePrint", "Print ...", QKeySequence(Cmd | Qt::Key_P), false},
        {"UntitledMenu4", "UntitledMenu4", "UntitledMenu5", "-", None, false},
        {"UntitledMenu4", "UntitledMenu4", "FileQuit", "Quit", QKeySequence(Cmd | Qt::Key_Q), true},

        {"UntitledMenu3", "UntitledMenu3", "GeneralZoomstep", "Zoom step", QKeySequence(Cmd | Qt::Key_Z), false},
        {"UntitledMenu3", "UntitledMenu3", "GeneralincZoom", "inc Zoom", None, false},
        {"UntitledMenu3", "UntitledMenu3", "GeneraldecZoom", "dec Zoom", None, false},
        {"UntitledMenu3", "UntitledMenu3", "GeneralorgZoom", "org Zoom", QKeySequence(Cmd | Qt::Key_Equal), false},
        {"UntitledMenu3", "UntitledMenu3", "GeneralShowSelectedPicture", "Show selected area", None, false},

        {"MenuItemWindows", "MenuItemWindows", "MenuMainWindow", "Main Window", QKeySequence(Cmd | Qt::Key_0), false},
        {"MenuItemWindows", "MenuItemWindows", "MenuTrackingWindow", "Tracking Window", QKeySequence(Cmd | Qt::Key_1), false},
        {"MenuItemWindows", "MenuItemWindows", "MenuDotWindow", "Dot  Window", QKeySequence(Cmd | Qt::Key_2), false},
        {"MenuItemWindows", "MenuItemWindows", "MenuBorderWindow", "Border Window", QKeySequence(Cmd | Qt::Key_3), false},
        {"MenuItemWindows", "MenuItemWindows", "MenuPlayBackWindow", "Play-Back Window", QKeySequence(Cmd | Qt::Key_4), true},

        {"UntitledMenu2", "UntitledMenu2", "TrackingWindowHorizFlipType", "Horiz Flip Type", None, false},
        {"UntitledMenu2", "TrackingWindowHorizFlipType", "HorizFlipTypefullscreen", "full screen", None, false},
        {"UntitledMenu2", "TrackingWindowHorizFlipType", "HorizFlipTypetophalf", "top half", None, false},
        {"UntitledMenu2", "TrackingWindowHorizFlipType", "HorizFlipTypebotttomhalf", "botttom half", None, false},
        {"UntitledMenu2", "UntitledMenu2", "TrackingWindowheighttobeflipped", "Height to be flipped", None, false},
        {"UntitledMenu2", "UntitledMenu2", "TrackingWindowPlotBorderArrows", "Plot Border Arrows", None, false},
        {"UntitledMenu2", "UntitledMenu2", "TrackingWindowDotColor", "Dot color", None, true},
        {"UntitledMenu2", "TrackingWindowDotColor", "DotColorRed", "red", None, true},
        {"UntitledMenu2", "TrackingWindowDotColor", "DotColorGreen", "green", None, true},
        {"UntitledMenu2", "TrackingWindowDotColor", "DotColorWhite", "white", None, true},
        {"UntitledMenu2", "TrackingWindowDotColor", "DotColorBlack", "black", None, true},
        {"UntitledMenu2", "UntitledMenu2", "TrackingWindowDotThickness", "Dot thickness", None, true},
        {"UntitledMenu2", "UntitledMenu2", "TrackingWindowBorderColor", "Border color", None, true},
        {"UntitledMenu2", "TrackingWindowBorderColor", "BordercolorRed", "red", None, true},
        {"UntitledMenu2", "TrackingWindowBorderColor", "Bordercolorgreen", "green", None, true},
        {"UntitledMenu2", "TrackingWindowBorderColor", "Bordercolorwhite", "white", None, true},
        {"UntitledMenu2", "TrackingWindowBorderColor", "Bordercolorblack", "black", None, true},
        {"UntitledMenu2", "UntitledMenu2", "TrackingWindowBorderThickness", "Border thickness", None, true},

        {"UntitledMenu1", "UntitledMenu1", "DotWindowBeginFrame", "Begin frame nr", None, false},
        {"UntitledMenu1", "UntitledMenu1", "DotWindowWindowFrame", "Window frame nr", None, false},
        {"UntitledMenu1", "UntitledMenu1", "DotWindowplotdots", "plot dots", None, false},
        {"UntitledMenu1", "UntitledMenu1", "DotWindowdotsize", "dot size", None, false},
        {"UntitledMenu1", "UntitledMenu1", "DotWindowKillAllMarks", "Kill all dot marks", None, false},
        {"UntitledMenu1", "UntitledMenu1", "DotWindowBorderText", "Dot Header Text", None, true},

        {"UntitledMenu0", "UntitledMenu0", "BorWindowBeginFrame", "Begin frame nr", None, false},
        {"UntitledMenu0", "UntitledMenu0", "BorWindowWindowFrame", "Window frame nr", None, false},
        {"UntitledMenu0", "UntitledMenu0", "BorderWindowskipframe", "skip frames", None, true},
        {"UntitledMenu0", "UntitledMenu0", "BorderWindowplotdots", "plot dots", None, false},
        {"UntitledMenu0", "UntitledMenu0", "BorderWindowdotsize", "dot size", None, false},
        {"UntitledMenu0", "UntitledMenu0", "BorderWindowKillallmarks", "Kill all border marks", None, true},
        {"UntitledMenu0", "UntitledMenu0", "BorderWindowBordertext", "Border text", None, true},

        {"AboutMenu", "AboutMenu", "HelpaboutTolvane", "about Tolvane", None, true},
        {"AboutMenu", "AboutMenu", "Helpemailme", "email me", None, true},
        {"AboutMenu", "AboutMenu", "HelpBrellix", "Brellix", None, true},
    };
    // Returns a reference to the static vector, so no caller copies the table.
    return rows;
}

// The only rows whose action carries a submenu. EveryItemMatchesTheTable expects a->menu() to be
// non-null exactly for these three, and EveryCommandItemHasExactlyOneBinding excludes them from
// the commands.
const QStringList kSubmenuParents = {"TrackingWindowHorizFlipType", "TrackingWindowDotColor",
                                     "TrackingWindowBorderColor"};

// The commands that a name binds, in the order they are registered.
const QStringList kBindings = {
    "MenuMainWindow", "MenuTrackingWindow", "MenuDotWindow", "BorderWindow", "BorderWindowdotsize",
    "BorderWindowplotdots", "BorWindowWindowFrame", "BorWindowBeginFrame", "DotWindowKillAllMarks",
    "DotWindowdotsize", "DotWindowplotdots", "DotWindowWindowFrame", "DotWindowBeginFrame", "FileSaveTrackedData",
    "FileSaveSetup", "FileOpenSetup", "FileExportTable", "FileExportNwb", "FileExportWaves", "FileSaveReport",
    "FileSyncToRecording",
    "FileOpenCameraRecord", "FileSaveToMacPict", "TrackingWindowheighttobeflipped", "TrackingWindowPlotBorderArrows", "Markercolorred",
    "Markercolorwhite", "TrackingWindowDotThickness", "FileOpenAreaFile", "FileOpenDotFile", "bordercolorred",
    "DotColorWhite", "bordercolorwhite", "DotColorGreen", "DotColorBlack", "FilePageSetup", "FilePrint",
    "FileOpenBorderFile", "FileOpenVideo", "FileCheckVideo", "FileReadDotList", "FileSaveasJpeg", "GeneraldecZoom", "GeneralincZoom",
    "GeneralorgZoom", "GeneralZoomstep", "HorizFlipTypebotttomhalf", "HorizFlipTypefullscreen",
    "HorizFlipTypetophalf", "GeneralShowSelectedPicture", "MenuBorderWindow", "HelpBrellix", "Helpemailme",
    "HelpaboutTolvane", "FileReadChainList", "FileOpenCalibrationFrame", "DotColorRed",
    "TrackingWindowBorderThickness", "Markercolorgreen", "BorderColorBlack", "Bordercolorgreen", "FileQuit",
    "BorderWindowBordertext", "DotWindowBorderText", "MenuPlayBackWindow", "BorderWindowskipframe",
    "BorderWindowKillallmarks", "Untitled", "FileNew", "FileOpenMarkerFile"};

// The items of a menu in order, descending into submenus right after their parent.
void collect(QMenu* menu, QList<QAction*>* out)
{
    // Each action is appended before its submenu is walked, so a parent always comes before its
    // children. Separators are appended like any other action. An empty menu such as Play-Back
    // adds nothing.
    for (QAction* a : menu->actions()) {
        out->append(a);
        if (a->menu())
            collect(a->menu(), out);
    }
}

// Linear search for the menu that directly holds the action. The table expects submenu names such
// as TrackingWindowDotColor here, so the test relies on menus() listing submenus as well as
// titles. It also relies on each menu's object name equaling the name of its parent row.
QString parentName(QAction* a)
{
    for (QMenu* m : Menu::instance().menus())
        if (m->actions().contains(a))
            return m->objectName();
    // Reached when no menu holds the action; the empty name matches no row's parent, so the
    // comparison fails.
    return QString();
}

} // namespace

// Runs after a restart, so only the bar's starting state is seen: no item carries a check mark,
// whether or not it is checkable.
TEST(AppMenu, FreshBarHasNoCheckMark)
{
    startProgramAfresh();
    for (QAction* a : Menu::instance().items())
        EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
}

TEST(AppMenu, EightMenusInOrderWithTheirTexts)
{
    // Titles are held as QMenu pointers; each title's name lives on its menuAction, not on the
    // QMenu.
    const QList<QMenu*>& titles = Menu::instance().titles();
    const QStringList names = {"UntitledMenu4", "UntitledMenu3", "MenuItemWindows", "UntitledMenu2",
                               "UntitledMenu1", "UntitledMenu0", "PlayBackWindowMenu", "AboutMenu"};
    const QStringList texts = {"File",       "General",     "Windows",   "TrackingWindow",
                               "Dot Window", "BorderWindow", "Play-Back", "Help"};
    // ASSERT rather than EXPECT, so a short list stops the test before the loop indexes up to 7.
    ASSERT_EQ(titles.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(titles[i]->menuAction()->objectName(), names[i]);
        EXPECT_EQ(titles[i]->title(), texts[i]);
        // item() finds titles too, returning the same menuAction for a title's name.
        EXPECT_EQ(Menu::instance().item(names[i]), titles[i]->menuAction());
    }
    // Index 6 is the Play-Back title, the only title without items.
    EXPECT_TRUE(titles[6]->actions().isEmpty()) << "Play-Back opens with no items";
}

TEST(AppMenu, EveryItemMatchesTheTable)
{
    // Flattening every title in bar order gives the 72 actions that are compared row by row with
    // the table.
    QList<QAction*> actual;
    for (QMenu* m : Menu::instance().titles())
        collect(m, &actual);
    const auto& rows = expectedItems();
    // The sizes must match before rows are compared by index; otherwise one missing item would
    // shift every comparison after it.
    ASSERT_EQ(actual.size(), static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        QAction* a = actual[static_cast<qsizetype>(i)];
        // Labels every failure in this iteration with the row's name, since the same text, such as
        // "red" or "plot dots", appears in several rows.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(a->objectName(), r.name);
        if (QString(r.text) == "-") {
            EXPECT_TRUE(a->isSeparator());
        } else {
            EXPECT_FALSE(a->isSeparator());
            // The dot and border windows show their dot size in these items once opened.
            const QString name = QString::fromLatin1(r.name);
            // Once the dot or border window has opened, these items carry a suffix. "dot size (3)"
            // passes this check, while "dot sizes" fails because the suffix must begin with " (".
            if (name == QLatin1String("DotWindowdotsize") || name == QLatin1String("BorderWindowdotsize"))
                EXPECT_TRUE(a->text() == r.text || a->text().startsWith(QString(r.text) + QLatin1String(" ("))) << a->text().toStdString();
            else
                EXPECT_EQ(a->text(), r.text);
        }
        EXPECT_EQ(a->shortcut(), r.shortcut);
        EXPECT_EQ(Menu::autoEnable(a), r.autoEnable);
        // Plain items give their title's name, and submenu items give their parent row's name,
        // such as TrackingWindowBorderColor for Bordercolorgreen.
        EXPECT_EQ(parentName(a), r.parent);
        EXPECT_EQ(a->menu() != nullptr, kSubmenuParents.contains(r.name));
        // Found by its name wherever it lies.
        EXPECT_EQ(Menu::instance().item(r.name), a);
    }
    // items() must hold exactly what the flattened walk found, separators and submenu parents
    // included.
    EXPECT_EQ(Menu::instance().items().size(), actual.size());
}

TEST(AppMenu, NamesAreUniqueWhileTextsRepeat)
{
    QStringList names;
    for (QMenu* m : Menu::instance().titles())
        names << m->menuAction()->objectName();
    for (QAction* a : Menu::instance().items())
        names << a->objectName();
    // 8 titles plus 72 items give 80 names; a set of 80 shows none of them repeats.
    EXPECT_EQ(names.size(), 80);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 80);
    // "BorderWindow" is only the text of the sixth title.
    EXPECT_EQ(Menu::instance().item("BorderWindow"), nullptr);
    EXPECT_EQ(MenuItems::DotColorRed()->text(), MenuItems::BordercolorRed()->text());
    // Both items read "red" but are distinct actions, so triggering one cannot mark the other.
    EXPECT_NE(MenuItems::DotColorRed(), MenuItems::BordercolorRed());
}

TEST(AppMenu, GettersFindItemsInSubmenusAndReturnTheSameObject)
{
    EXPECT_EQ(MenuItems::HorizFlipTypetophalf()->text(), "top half");
    EXPECT_EQ(MenuItems::DotColorGreen()->text(), "green");
    EXPECT_EQ(MenuItems::Bordercolorwhite()->text(), "white");
    // The getter returns the live action in the bar, so a text set through one pointer shows
    // through the next call.
    QAction* a = MenuItems::TrackingWindowDotThickness();
    const QString before = a->text();
    a->setText("Dot thickness (7)");
    EXPECT_EQ(MenuItems::TrackingWindowDotThickness()->text(), "Dot thickness (7)");
    // Restores the text, because the tests share one menu bar and later ones expect "Dot
    // thickness".
    a->setText(before);
    // An unknown name yields nullptr instead of failing.
    EXPECT_EQ(MenuItems::Item("NoSuchItem"), nullptr);
    // Every call to Menu::instance returns one shared object, which is why changes made here
    // persist into later tests.
    EXPECT_EQ(&Menu::instance(), &Menu::instance());
}

TEST(AppMenu, BindingsAreRegisteredAsWritten)
{
    // The comparison is order-sensitive and includes the names that match no item, so reordering
    // the registrations changes the result.
    EXPECT_EQ(App::instance().BoundNames(), kBindings);
}

TEST(AppMenu, EveryCommandItemHasExactlyOneBinding)
{
    App& app = App::instance();
    int commands = 0;
    for (QAction* a : Menu::instance().items()) {
        // Only actions that are neither separators nor submenu parents can run a command.
        const bool command = !a->isSeparator() && !a->menu();
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_EQ(app.IsBound(a->objectName()), command);
        int matches = 0;
        for (const QString& b : kBindings)
            matches += b.compare(a->objectName(), Qt::CaseInsensitive) == 0;
        EXPECT_EQ(matches, command ? 1 : 0);
        commands += command;
    }
    // 72 items minus 4 separators and 3 submenu parents.
    EXPECT_EQ(commands, 65);
    // Five bindings name no item, so they can never run from the menu.
    for (const char* orphan : {"BorderWindow", "Markercolorred", "Markercolorwhite", "Markercolorgreen", "Untitled"})
        EXPECT_EQ(Menu::instance().item(orphan), nullptr) << orphan;
}

TEST(AppMenu, NamesMatchWithoutRegardToCase)
{
    App& app = App::instance();
    // Runs the store's start-up setup, so the border colour and ShowSelectedPicture start from
    // known values before the handlers change them.
    Init::InitTolvane();
    // The items are spelled differently from the handlers they reach.
    const struct {
        const char* item;
        Color colour;
    } cases[] = {{"BordercolorRed", RGB(255, 0, 0)},
                 {"Bordercolorwhite", RGB(255, 255, 255)},
                 {"Bordercolorblack", RGB(0, 0, 0)},
                 {"Bordercolorgreen", RGB(0, 255, 0)}};
    for (const auto& c : cases) {
        // A value none of the four expected colours has, so a trigger that never reached its
        // handler leaves it in place and the check fails.
        Init::BorderMarkerColor = RGB(1, 2, 3);
        MenuItems::Item(c.item)->trigger();
        EXPECT_EQ(Init::BorderMarkerColor, c.colour) << c.item;
        // Triggering a colour must also mark that colour's item.
        EXPECT_TRUE(MenuItems::Item(c.item)->isChecked()) << c.item;
    }
    Init::ShowSelectedPicture = false;
    // Invoke looks the name up case-insensitively and toggles the flag. The first call turns false
    // into true, and the all-lower-case second call turns it back to false.
    EXPECT_TRUE(app.Invoke("GENERALSHOWSELECTEDPICTURE"));
    EXPECT_TRUE(Init::ShowSelectedPicture);
    EXPECT_TRUE(app.Invoke("generalshowselectedpicture"));
    EXPECT_FALSE(Init::ShowSelectedPicture);
    // Invoke returns false for any name without a binding, so titles and submenu parents run
    // nothing.
    EXPECT_FALSE(app.Invoke("UntitledMenu2")) << "a title runs nothing";
    EXPECT_FALSE(app.Invoke("TrackingWindowDotColor")) << "a submenu parent runs nothing";
}

TEST(AppMenu, EveryItemIsEnabledWhenAMenuOpens)
{
    App::instance();
    // Disabling every item first means any item found enabled afterwards was enabled by the menus'
    // aboutToShow handling.
    for (QAction* a : Menu::instance().items())
        a->setEnabled(false);
    // Emitted for submenus too, as menus() includes them, so items inside submenus are covered as
    // well.
    for (QMenu* m : Menu::instance().menus())
        emit m->aboutToShow();
    for (QAction* a : Menu::instance().items()) {
        // Separators are skipped; their enabled state is not checked.
        if (!a->isSeparator()) {
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        }
    }
}

TEST(AppMenu, EveryWindowShowsTheSameMenus)
{
    // Creates the shell before the form, so this case is the window made after it; the other two
    // instances cover windows made when first requested.
    App::instance();
    // A window made before or after the shell: it gets the bar either way.
    Form form("a window", 200, 100);
    App::instance();
    // The bar of each window is compared with the titles' menuActions in order, so every window
    // must show the same eight titles.
    QList<QMainWindow*> windows = {&form, &MainWindow::instance(), &DotWindow::instance()};
    for (QMainWindow* w : windows) {
        auto* bar = qobject_cast<QMenuBar*>(w->menuWidget());
        ASSERT_NE(bar, nullptr) << w->windowTitle().toStdString();
        QList<QAction*> expected;
        for (QMenu* m : Menu::instance().titles())
            expected << m->menuAction();
        EXPECT_EQ(bar->actions(), expected) << w->windowTitle().toStdString();
    }
    // A mark set once shows in every window's bar, since the actions are shared.
    MenuItems::DotColorGreen()->setChecked(true);
    for (QMainWindow* w : windows) {
        auto* bar = qobject_cast<QMenuBar*>(w->menuWidget());
        // Index 3 is the TrackingWindow title. In its menu, index 3 is TrackingWindowDotColor,
        // after the flip type, height and arrows items. In that submenu, index 1 is green, since
        // red is at 0.
        QMenu* tracking = bar->actions()[3]->menu();
        QMenu* dotColour = tracking->actions()[3]->menu();
        EXPECT_TRUE(dotColour->actions()[1]->isChecked());
    }
    // Cleared so later tests, such as StoreCheckMarksReachTheMenu, do not start with green marked.
    MenuItems::DotColorGreen()->setChecked(false);
}

TEST(AppMenu, StoreCheckMarksReachTheMenu)
{
    App::instance();
    // Every checkable item is cleared, so any mark seen below can only have come from the store
    // setup.
    for (QAction* a : Menu::instance().items())
        if (a->isCheckable())
            a->setChecked(false);
    Init::InitTolvane();
    EXPECT_TRUE(MenuItems::DotColorRed()->isChecked());
    EXPECT_TRUE(MenuItems::BordercolorRed()->isChecked());
    // Their flags start true, but the store does not mark them.
    EXPECT_FALSE(MenuItems::MenuMainWindow()->isChecked());
    EXPECT_FALSE(MenuItems::TrackingWindowPlotBorderArrows()->isChecked());
}

// From a fresh start, where no window exists yet, the first Windows command makes them
// all; the test leaves the program as fresh for the tests after it.
TEST(AppMenu, FirstWindowsCommandMakesEveryWindowTheChosenOneShown)
{
    // Earlier tests, such as EveryWindowShowsTheSameMenus, make the main and dot windows, which
    // then live on. A restart is needed so that the no-window state checked below holds.
    startProgramAfresh();
    App::instance();
    Init::InitTolvane();
    // Reads the five Windows items in bar order: main, tracking, dot, border, play-back.
    const auto checks = [] {
        return std::vector<bool>{MenuItems::MenuMainWindow()->isChecked(), MenuItems::MenuTrackingWindow()->isChecked(),
                                 MenuItems::MenuDotWindow()->isChecked(), MenuItems::MenuBorderWindow()->isChecked(),
                                 MenuItems::MenuPlayBackWindow()->isChecked()};
    };
    EXPECT_FALSE(TrackingWindow::exists());
    EXPECT_FALSE(DotWindow::exists());
    EXPECT_FALSE(BorderWindow::exists());
    EXPECT_FALSE(PlayBackWindow::exists());
    EXPECT_EQ(checks(), std::vector<bool>(5, false));

    // The first Windows command of the process; it makes all the windows, but shows only the dot
    // window.
    MenuItems::MenuDotWindow()->trigger();

    EXPECT_TRUE(MainWindow::exists());
    EXPECT_TRUE(TrackingWindow::exists());
    EXPECT_TRUE(DotWindow::exists());
    EXPECT_TRUE(BorderWindow::exists());
    EXPECT_TRUE(PlayBackWindow::exists());
    EXPECT_FALSE(DotWindow::instance().isHidden());
    // The dot window's Top() reads 40 after this first command.
    EXPECT_EQ(DotWindow::instance().Top(), 40);
    EXPECT_TRUE(TrackingWindow::instance().isHidden());
    EXPECT_TRUE(BorderWindow::instance().isHidden());
    EXPECT_TRUE(PlayBackWindow::instance().isHidden());
    EXPECT_TRUE(Init::DotWindowVisible);
    // Only the main and dot items are marked, matching the two windows that are not hidden.
    EXPECT_EQ(checks(), (std::vector<bool>{true, false, true, false, false}));
    // Restarts again, so tests that follow in this process find no window made.
    startProgramAfresh();
}
