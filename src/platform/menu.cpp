/*
 * Builds the program's one set of menus from a constant table and hands out the same menus to
 * every window. The constructor runs build(), which walks kEntries in order. Each row becomes a
 * parentless title menu, a submenu, a separator or a command. Every resulting action is recorded
 * by name in m_byName and by kind in m_kinds, and afterwards the names in kCheckable are made
 * checkable. installOn gives a window its own QMenuBar over those shared title menus; item, kind,
 * autoEnable and isShownOn only read what build() recorded.
 */
#include "platform/menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

using Kind = Menu::Kind;

// One row of the bar layout. The kind picks the branch of build() that reads the row, and a
// non-empty parent must name a title or submenu that appears earlier in kEntries.
struct Entry {
    Kind kind;
    const char* parent;    // title or submenu parent the item is appended to; empty for a title
    // Becomes the action's objectName and its key in m_byName; separators carry names too, so they
    // can be looked up, and a repeated name would replace the earlier entry in the lookup.
    const char* name;
    const char* text;
    const char* shortcut;  // as the layout writes it; empty: none
    // Stored on the action as a dynamic property, not in a member, so Menu::autoEnable can stay
    // static.
    bool autoEnable;
};

// The bar in build order. A submenu parent comes before its own items, since each
// item is appended to a parent that must already exist.
constexpr Entry kEntries[] = {
    {Kind::Title, "", "UntitledMenu4", "File", "", false},
    {Kind::Command, "UntitledMenu4", "FileNew", "New", "Cmd+N", false},
    {Kind::Command, "UntitledMenu4", "FileOpenVideo", "Open Video", "Cmd+V", false},
    {Kind::Command, "UntitledMenu4", "FileCheckVideo", "Check Video...", "", false},
    {Kind::Command, "UntitledMenu4", "FileOpenCalibrationFrame", "Open Calibration", "Cmd+C", false},
    {Kind::Separator, "UntitledMenu4", "UntitledMenu8", "-", "", false},
    {Kind::Command, "UntitledMenu4", "FileOpenDotFile", "Open Dot file", "Cmd+D", false},
    {Kind::Command, "UntitledMenu4", "FileOpenBorderFile", "Open Border file", "Cmd+B", false},
    {Kind::Command, "UntitledMenu4", "FileOpenAreaFile", "Open Area file", "Cmd+A", true},
    {Kind::Command, "UntitledMenu4", "FileOpenMarkerFile", "Open Marker file...", "", false},
    {Kind::Command, "UntitledMenu4", "FileReadDotList", "Read Dot List", "Cmd+L", true},
    {Kind::Command, "UntitledMenu4", "FileReadChainList", "Read Chain List", "", true},
    {Kind::Separator, "UntitledMenu4", "UntitledMenu7", "-", "", false},
    {Kind::Command, "UntitledMenu4", "FileSaveTrackedData", "Save tracked data", "Cmd+S", false},
    {Kind::Command, "UntitledMenu4", "FileSaveSetup", "Save Set-up...", "", false},
    {Kind::Command, "UntitledMenu4", "FileOpenSetup", "Open Set-up...", "", false},
    {Kind::Command, "UntitledMenu4", "FileExportTable", "Export Table...", "", false},
    {Kind::Command, "UntitledMenu4", "FileExportWaves", "Export Waves...", "", false},
    {Kind::Command, "UntitledMenu4", "FileExportNwb", "Export NWB...", "", false},
    {Kind::Command, "UntitledMenu4", "FileSaveReport", "Save Report...", "", false},
    {Kind::Command, "UntitledMenu4", "FileSyncToRecording", "Sync to Recording...", "", false},
    {Kind::Command, "UntitledMenu4", "FileOpenCameraRecord", "Open Camera Record...", "", false},
    {Kind::Command, "UntitledMenu4", "FileSaveasJpeg", "Save as Jpeg", "Cmd+J", false},
    {Kind::Command, "UntitledMenu4", "FileSaveToMacPict", "Save as Picture...", "", false},
    {Kind::Separator, "UntitledMenu4", "UntitledMenu6", "-", "", false},
    {Kind::Command, "UntitledMenu4", "FilePageSetup", "Page Setup...", "Shift+P", false},
    {Kind::Command, "UntitledMenu4", "FilePrint", "Print ...", "Cmd+P", false},
    {Kind::Separator, "UntitledMenu4", "UntitledMenu5", "-", "", false},
    {Kind::Command, "UntitledMenu4", "FileQuit", "Quit", "Cmd+Q", true},

    {Kind::Title, "", "UntitledMenu3", "General", "", false},
    {Kind::Command, "UntitledMenu3", "GeneralZoomstep", "Zoom step", "Cmd+Z", false},
    {Kind::Command, "UntitledMenu3", "GeneralincZoom", "inc Zoom", "", false},
    {Kind::Command, "UntitledMenu3", "GeneraldecZoom", "dec Zoom", "", false},
    {Kind::Command, "UntitledMenu3", "GeneralorgZoom", "org Zoom", "Cmd+=", false},
    {Kind::Command, "UntitledMenu3", "GeneralShowSelectedPicture", "Show selected area", "", false},

    {Kind::Title, "", "MenuItemWindows", "Windows", "", false},
    {Kind::Command, "MenuItemWindows", "MenuMainWindow", "Main Window", "Cmd+0", false},
    {Kind::Command, "MenuItemWindows", "MenuTrackingWindow", "Tracking Window", "Cmd+1", false},
    {Kind::Command, "MenuItemWindows", "MenuDotWindow", "Dot  Window", "Cmd+2", false},
    {Kind::Command, "MenuItemWindows", "MenuBorderWindow", "Border Window", "Cmd+3", false},
    {Kind::Command, "MenuItemWindows", "MenuPlayBackWindow", "Play-Back Window", "Cmd+4", true},

    {Kind::Title, "", "UntitledMenu2", "TrackingWindow", "", false},
    {Kind::Submenu, "UntitledMenu2", "TrackingWindowHorizFlipType", "Horiz Flip Type", "", false},
    {Kind::Command, "TrackingWindowHorizFlipType", "HorizFlipTypefullscreen", "full screen", "", false},
    {Kind::Command, "TrackingWindowHorizFlipType", "HorizFlipTypetophalf", "top half", "", false},
    {Kind::Command, "TrackingWindowHorizFlipType", "HorizFlipTypebotttomhalf", "botttom half", "", false},
    {Kind::Command, "UntitledMenu2", "TrackingWindowheighttobeflipped", "Height to be flipped", "", false},
    {Kind::Command, "UntitledMenu2", "TrackingWindowPlotBorderArrows", "Plot Border Arrows", "", false},
    {Kind::Submenu, "UntitledMenu2", "TrackingWindowDotColor", "Dot color", "", true},
    {Kind::Command, "TrackingWindowDotColor", "DotColorRed", "red", "", true},
    {Kind::Command, "TrackingWindowDotColor", "DotColorGreen", "green", "", true},
    {Kind::Command, "TrackingWindowDotColor", "DotColorWhite", "white", "", true},
    {Kind::Command, "TrackingWindowDotColor", "DotColorBlack", "black", "", true},
    {Kind::Command, "UntitledMenu2", "TrackingWindowDotThickness", "Dot thickness", "", true},
    {Kind::Submenu, "UntitledMenu2", "TrackingWindowBorderColor", "Border color", "", true},
    {Kind::Command, "TrackingWindowBorderColor", "BordercolorRed", "red", "", true},
    {Kind::Command, "TrackingWindowBorderColor", "Bordercolorgreen", "green", "", true},
    {Kind::Command, "TrackingWindowBorderColor", "Bordercolorwhite", "white", "", true},
    {Kind::Command, "TrackingWindowBorderColor", "Bordercolorblack", "black", "", true},
    {Kind::Command, "UntitledMenu2", "TrackingWindowBorderThickness", "Border thickness", "", true},

    {Kind::Title, "", "UntitledMenu1", "Dot Window", "", false},
    {Kind::Command, "UntitledMenu1", "DotWindowBeginFrame", "Begin frame nr", "", false},
    {Kind::Command, "UntitledMenu1", "DotWindowWindowFrame", "Window frame nr", "", false},
    {Kind::Command, "UntitledMenu1", "DotWindowplotdots", "plot dots", "", false},
    {Kind::Command, "UntitledMenu1", "DotWindowdotsize", "dot size", "", false},
    {Kind::Command, "UntitledMenu1", "DotWindowKillAllMarks", "Kill all dot marks", "", false},
    {Kind::Command, "UntitledMenu1", "DotWindowBorderText", "Dot Header Text", "", true},

    {Kind::Title, "", "UntitledMenu0", "BorderWindow", "", false},
    {Kind::Command, "UntitledMenu0", "BorWindowBeginFrame", "Begin frame nr", "", false},
    {Kind::Command, "UntitledMenu0", "BorWindowWindowFrame", "Window frame nr", "", false},
    {Kind::Command, "UntitledMenu0", "BorderWindowskipframe", "skip frames", "", true},
    {Kind::Command, "UntitledMenu0", "BorderWindowplotdots", "plot dots", "", false},
    {Kind::Command, "UntitledMenu0", "BorderWindowdotsize", "dot size", "", false},
    {Kind::Command, "UntitledMenu0", "BorderWindowKillallmarks", "Kill all border marks", "", true},
    {Kind::Command, "UntitledMenu0", "BorderWindowBordertext", "Border text", "", true},

    {Kind::Title, "", "PlayBackWindowMenu", "Play-Back", "", true},

    {Kind::Title, "", "AboutMenu", "Help", "", true},
    {Kind::Command, "AboutMenu", "HelpaboutTolvane", "about Tolvane", "", true},
    {Kind::Command, "AboutMenu", "Helpemailme", "email me", "", true},
    {Kind::Command, "AboutMenu", "HelpBrellix", "Brellix", "", true},
};

// Only these items ever show a check mark (window switching, radio groups, toggles).
// The others stay plain: a checkable item would show an empty box in some styles.
constexpr const char* kCheckable[] = {
    "MenuMainWindow", "MenuTrackingWindow", "MenuDotWindow", "MenuBorderWindow", "MenuPlayBackWindow",
    "HorizFlipTypefullscreen", "HorizFlipTypetophalf", "HorizFlipTypebotttomhalf",
    "DotColorRed", "DotColorGreen", "DotColorWhite", "DotColorBlack",
    "BordercolorRed", "Bordercolorgreen", "Bordercolorwhite", "Bordercolorblack",
    "GeneralShowSelectedPicture", "TrackingWindowPlotBorderArrows", "DotWindowplotdots", "BorderWindowplotdots",
};

// Dynamic property that build() writes on every action; an action that build() never touched has
// no such property and reads false.
const char* const kAutoEnableProperty = "autoEnable";

} // namespace

// The whole bar exists once the constructor returns, so every accessor sees the complete table
// from the first use on.
Menu::Menu()
{
    build();
}

// Actions made by addAction and addSeparator, and submenus made by addMenu, are owned by the menu
// that made them. Deleting the title menus therefore frees every entry.
Menu::~Menu()
{
    // The menus have no parent (every window's bar shows them); their submenus go with them.
    qDeleteAll(m_titles);
}

// Only a leading "Cmd+" is rewritten. For example, "Cmd+N" becomes "Ctrl+N" and "Cmd+=" becomes
// "Ctrl+=", while "Shift+P" and "" come back unchanged.
QString Menu::portableShortcut(const QString& layoutShortcut)
{
    QString s = layoutShortcut;
    // Replacing the first three characters ("Cmd") with "Ctrl" keeps the "+" and everything after
    // it.
    if (s.startsWith(QLatin1String("Cmd+")))
        s.replace(0, 3, QStringLiteral("Ctrl"));
    return s;
}

// menusByName lives only during the build and maps title and submenu names to their QMenu. It is
// how each later row finds its parent, so parents must come first in the table.
void Menu::build()
{
    QHash<QString, QMenu*> menusByName;
    for (const Entry& e : kEntries) {
        const QString name = QString::fromLatin1(e.name);
        const QString text = QString::fromLatin1(e.text);
        QAction* a = nullptr;
        switch (e.kind) {
        case Kind::Title: {
            // Parentless on purpose: the same menu is shown by the bar of every window.
            auto* m = new QMenu(text);
            m->setObjectName(name);
            m_titles << m;
            m_menus << m;
            menusByName.insert(name, m);
            a = m->menuAction();
            break;
        }
        case Kind::Submenu: {
            // The parent is looked up by name among the menus built so far, which is why kEntries
            // lists a submenu parent before its children.
            QMenu* parent = menusByName.value(QString::fromLatin1(e.parent));
            // addMenu creates the submenu inside its parent, so it is owned by the parent and also
            // appears as an entry of it.
            QMenu* m = parent->addMenu(text);
            m->setObjectName(name);
            m_menus << m;
            menusByName.insert(name, m);
            a = m->menuAction();
            break;
        }
        case Kind::Separator:
            // Separators are actions too; they get a name, a kind and the autoEnable property
            // below like any other row.
            a = menusByName.value(QString::fromLatin1(e.parent))->addSeparator();
            break;
        case Kind::Command: {
            a = menusByName.value(QString::fromLatin1(e.parent))->addAction(text);
            // An empty shortcut string starts with the terminating zero, so the test skips rows
            // without a shortcut. PortableText parses the converted text with Qt's English key
            // names, for example "Ctrl+N".
            if (*e.shortcut)
                a->setShortcut(QKeySequence(portableShortcut(QString::fromLatin1(e.shortcut)),
                                            QKeySequence::PortableText));
            // Keep every item where the bar puts it; only Quit goes where the platform
            // wants its quit item.
            a->setMenuRole(name == QLatin1String("FileQuit") ? QAction::QuitRole : QAction::NoRole);
            break;
        }
        }
        // Set after the switch for every kind. For titles and submenus this names the menuAction,
        // so item("TrackingWindowDotColor") returns the submenu's own entry.
        a->setObjectName(name);
        a->setProperty(kAutoEnableProperty, e.autoEnable);
        // Titles are left out, so items() holds commands, separators and submenu parents only.
        if (e.kind != Kind::Title)
            m_items << a;
        // Later rows with an already used name replace the earlier action in both hashes.
        m_kinds.insert(a, e.kind);
        m_byName.insert(name, a);
    }
    // Runs only after every row exists. Each name in kCheckable must be a row of kEntries, since
    // the looked-up action is used directly.
    for (const char* name : kCheckable)
        m_byName.value(QString::fromLatin1(name))->setCheckable(true);
}

QAction* Menu::item(const QString& name) const
{
    return m_byName.value(name, nullptr);
}

// A null action, or one not built here, reads as Command, the default passed to value().
Menu::Kind Menu::kind(const QAction* a) const
{
    return m_kinds.value(a, Kind::Command);
}

// A null action gives false; otherwise the result is the flag from the action's table row.
bool Menu::autoEnable(const QAction* a)
{
    return a && a->property(kAutoEnableProperty).toBool();
}

// Only the first title's menuAction is checked. A null window, a menu widget that is not a
// QMenuBar, or a bar holding other menus all give false.
bool Menu::isShownOn(const QMainWindow* window) const
{
    const auto* bar = window ? qobject_cast<const QMenuBar*>(window->menuWidget()) : nullptr;
    return bar && !m_titles.isEmpty() && bar->actions().contains(m_titles.first()->menuAction());
}

// Each call creates a fresh QMenuBar owned by the window and puts the same title menus into it.
// Two windows therefore share check marks and texts but not bar widgets.
void Menu::installOn(QMainWindow* window)
{
    if (!window)
        return;
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("MenuBar"));
    // Adding a menu to a bar adds the menu's action, so one QMenu can be listed by many bars at
    // once.
    for (QMenu* m : m_titles)
        bar->addMenu(m);
    window->setMenuBar(bar);
}
