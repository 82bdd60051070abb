#pragma once
// The one menu bar of the program. Its menus and actions exist once; every window gets
// its own QMenuBar widget that shows those same menus, so a check mark or a text set on
// an item is seen in every window at once.
//
// Items are identified by their name (the action's objectName), never by their text:
// texts repeat ("red", "plot dots", "dot size"...), names do not.
#include "platform/singleton.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QHash>

class QAction;
class QMainWindow;
class QMenu;

// Menu::instance() builds the bar on the first call; every later call returns the same bar.
class Menu : public QObject, public SingleInstance<Menu, OnFirstUse::Construct> {
    Q_OBJECT
    friend SingleInstance<Menu, OnFirstUse::Construct>;

public:
    ~Menu() override;

    enum class Kind { Title, Command, Separator, Submenu };

    // The eight menus in the order of the bar (their menuAction() carries the title name).
    const QList<QMenu*>& titles() const { return m_titles; }
    // The item of that exact name at any depth (titles, separators and submenu parents
    // included); nullptr when the bar has no such item.
    QAction* item(const QString& name) const;
    // Every item below the titles, in the order they were built.
    const QList<QAction*>& items() const { return m_items; }
    // Every menu, titles and submenus.
    const QList<QMenu*>& menus() const { return m_menus; }

    Kind kind(const QAction* a) const;
    // Whether the platform enables the item by itself when its menu opens.
    static bool autoEnable(const QAction* a);

    // Gives the window a menu bar widget that shows the shared menus.
    void installOn(QMainWindow* window);
    // Whether the window's menu bar shows these menus.
    bool isShownOn(const QMainWindow* window) const;

    // "Cmd+V" -> Ctrl+V (Qt shows Ctrl as Cmd on macOS), "Shift+P" -> Shift+P.
    static QString portableShortcut(const QString& layoutShortcut);

private:
    Menu();
    void build();

    QList<QMenu*> m_titles;
    QList<QMenu*> m_menus;
    QList<QAction*> m_items;
    QHash<QString, QAction*> m_byName;
    QHash<const QAction*, Kind> m_kinds;
};
