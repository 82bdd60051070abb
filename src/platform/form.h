#pragma once
// Windows built from a table of controls. Every control gets its name as objectName
// (members of a control array also carry their index 1..n as the property "index"), is
// placed in window coordinates even when it lies on a placard or a tab-panel page, and
// is found again by name. Containers carry their visibility to what lies on them.
#include "platform/color.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QTabBar;

enum class ControlKind {
    StaticText, PushButton, Placard, Canvas, CheckBox, EditField, PopupMenu, TabPanel, ListBox,
    ProgressBar, RadioButton, Line, Separator, Rectangle, RoundRectangle, GroupBox, ScrollBar,
    Timer, NotePlayer, Custom
};

enum class Align { Left, Centre, Right };

struct ControlSpec {
    ControlKind kind = ControlKind::StaticText;
    QString name;
    int index = 0;          // member of a control array: 1..n; 0 for a single control
    QString container;      // placard, tab panel, group box or static text it lies on; empty: window
    int page = 0;           // page of a tab panel, from 1
    int left = 0, top = 0, width = 0, height = 0;
    QString text;           // caption or initial text; tab panel: page names joined by "\r"; popup: rows joined by "\r"
    QString font;           // "System", "Geneva"...; empty: default
    int textSize = 0;       // 0: default size
    bool bold = false;
    bool italic = false;
    bool hasTextColor = false;
    Color textColor;
    Align align = Align::Left;
    bool visible = true;
    bool enabled = true;
    bool multiline = false;
    bool defaultButton = false;
    bool cancelButton = false;
    bool vertical = false;  // scroll bar, separator
    bool hasFill = false;   // rectangles
    Color fill;
    // Line: end points in window coordinates
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int lineWidth = 1;
    Color lineColor;
    // Custom kinds (the movie player, canvas subclasses): makes the widget.
    std::function<QWidget*(QWidget* parent)> factory;
};

// A tab panel whose pages are plain widgets covering the panel, so controls on a page
// keep window coordinates. value() counts from 0.
class TabPanel : public QWidget {
    Q_OBJECT
public:
    TabPanel(const QStringList& pages, QWidget* parent);
    int value() const;
    void setValue(int v);
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    QWidget* page(int oneBased) const;
    QTabBar* tabBar() const { return m_bar; }
signals:
    void changed(int value);
protected:
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
private:
    void fitTabs();
    QTabBar* m_bar;
    std::vector<QWidget*> m_pages;
};

// A line control drawn between two points.
class LineControl : public QWidget {
    Q_OBJECT
public:
    LineControl(QWidget* parent, int x1, int y1, int x2, int y2, int width, Color c);
    QPoint p1, p2;  // in own coordinates
    int lineWidth;
    Color color;
protected:
    void paintEvent(QPaintEvent*) override;
};

// A plain or rounded rectangle control.
class RectControl : public QWidget {
    Q_OBJECT
public:
    RectControl(QWidget* parent, bool rounded, bool filled, Color fill);
    bool rounded, filled;
    Color fillColor;
protected:
    void paintEvent(QPaintEvent*) override;
};

class Form : public QMainWindow {
    Q_OBJECT
public:
    Form(const QString& title, int width, int height, QWidget* parent = nullptr);

    // Builds the controls in table order.
    void buildControls(const std::vector<ControlSpec>& specs);

    QWidget* control(const QString& name, int index = 0) const;
    template <typename T>
    T* get(const QString& name, int index = 0) const { return qobject_cast<T*>(control(name, index)); }
    // For binding events: the control must exist and be a T. A name that a table misspells
    // would otherwise leave a button that silently does nothing, so it stops the program
    // at once, naming the window and the control.
    template <typename T>
    T* require(const QString& name, int index = 0) const
    {
        T* c = get<T>(name, index);
        if (!c)
            missingControl(name, index, T::staticMetaObject.className());
        return c;
    }
    // Names in creation order; array members appear as "Name(i)".
    QStringList controlNames() const;
    QWidget* content() const { return m_content; }

    void setBackColor(Color c);
    // Window placement of the content area's top-left corner, as the layouts give it.
    void setTop(int top);
    void setLeft(int left);
    int Top() const;
    int Left() const;
    void setContentSize(int w, int h);
    // Shows `text` for a while in the window's status bar, below its content: news that
    // needs no answer (a picture was saved). The first one adds the bar and makes the
    // window taller by its height, so the content keeps its size.
    void showStatus(const QString& text);
    // The text the status bar shows now; empty without one.
    QString statusText() const;

    // The shell installs the one menu bar on every window through this hook.
    static void setMenuBarInstaller(std::function<void(QMainWindow*)> installer);

    // Buttons, boxes, pop-ups, scroll bars and tab bars take no keyboard focus, so keys
    // reach whatever does (a canvas, an edit field) whichever of them was clicked last.
    void controlsTakeNoFocus();

    // Test and layout support: the window position of a control.
    QPoint windowPos(const QWidget* w) const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    struct Entry { QString name; int index; QWidget* widget; QPoint origin; };
    std::vector<Entry> m_controls;
    QWidget* m_content;

private:
    [[noreturn]] void missingControl(const QString& name, int index, const char* kind) const;
    QWidget* containerWidget(const ControlSpec& s, QPoint* origin) const;
    const Entry* find(const QString& name, int index) const;
};

// Applies a layout font ("System", "Geneva", size, bold) to a widget.
void applyLayoutFont(QWidget* w, const QString& family, int size, bool bold, bool italic);

// Where a control draws its caption, as its style lays it out, with the caption in
// *text and whether the control wraps it; a null rect when the control has no caption.
QRect captionRoom(const QWidget* w, QString* text, bool* wraps);

// Gives a control of a layout the font its caption fits in: the layout's font, or a
// narrower or smaller face of it. Forms run it before every paint of a caption control,
// so a caption written later fits too; it does nothing for other widgets.
void fitCaptionFont(QWidget* control);

// Shows a file name in a label of a layout at the layout's font: a name too long for the
// label loses characters from its middle ("2026-03-14_cohor…_trial07_cam2.mp4"), so both
// its start and its end, where names of trials differ, stay; the whole name is its tool
// tip. A font small enough for the whole name would be too small to read.
void setNameCaption(QLabel* label, const QString& name);

// Moves a progress bar to `value`, drawn when its window is next drawn. QProgressBar draws
// itself, and flushes the window, the moment its value moves: up to a hundred times a
// run, which took a fast tracking run's main thread longer than its searches.
void setProgressLater(QProgressBar* bar, int value);
