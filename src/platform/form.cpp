#include "platform/form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>

#include <climits>

namespace {
std::function<void(QMainWindow*)>& menuInstaller()
{
    static std::function<void(QMainWindow*)> f;
    return f;
}

// The font a control was given by its layout; captions are fitted starting from it.
const char* const kLayoutFont = "layoutFont";
// The font last given to the control by the fitting. Compared instead of the control's
// own font, which may take values from its parent: a font that never compared equal
// would be set again at every paint, and every setting asks for another paint.
const char* const kFittedFont = "fittedFont";

// What a caption's font was last fitted for. The fitting is a function of these alone,
// and measuring a caption (a word-wrapped one in full, one that does not fit at every size
// tried) is the costly part of a paint, so a paint that finds them unchanged measures nothing.
const char* const kFittedFor = "fittedFor";

struct FitKey {
    QFont layout;
    QString text;
    QRect room;
    bool wraps = false;
    int lineHeight = 0;
    bool operator==(const FitKey&) const = default;
};

// The layouts were drawn for the old desktop's narrow fonts. Where a caption is wider
// than its control in the fonts here, a narrower face of the same family is taken, then
// a smaller size, but never below this size: a caption that small could not be read.
constexpr int kSmallestPixelSize = 7;


// lineHeight: the height one line of the caption may take.
bool captionFits(const QFont& font, const QString& text, const QRect& room, bool wraps, int lineHeight)
{
    const QFontMetrics fm(font);
    if (!wraps && !text.contains(QLatin1Char('\n')))
        return fm.horizontalAdvance(text) <= room.width() && fm.height() <= lineHeight;
    if (!wraps) {
        // Lines the caption breaks itself: the widest must fit, and all of them together.
        const QRect used = fm.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), 0, text);
        return used.width() <= room.width() && used.height() <= room.height();
    }
    const QRect used = fm.boundingRect(QRect(0, 0, room.width(), INT_MAX), Qt::TextWordWrap, text);
    return used.width() <= room.width() && used.height() <= room.height();
}

// The layout font when the text fits in it; otherwise the largest narrower or smaller
// face of it that does (the smallest one when none does).
QFont fittedFont(const QFont& layout, const std::function<bool(const QFont&)>& fits)
{
    if (fits(layout))
        return layout;
    const int layoutSize = QFontInfo(layout).pixelSize();
    QFont f = layout;
    for (int size = layoutSize; size >= std::min(layoutSize, kSmallestPixelSize); --size) {
        f.setPixelSize(size);
        for (int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
            f.setStretch(stretch);
            if (fits(f))
                return f;
        }
    }
    return f;
}
} // namespace

QRect captionRoom(const QWidget* w, QString* text, bool* wraps)
{
    *wraps = false;
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        *text = l->text();
        *wraps = l->wordWrap();
        return l->contentsRect();
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        *text = b->text();
        QStyle::SubElement room = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(b))
            room = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(b))
            room = QStyle::SE_RadioButtonContents;
        else if (const auto* p = qobject_cast<const QPushButton*>(b); p && p->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
        return b->style()->subElementRect(room, &opt, b);
    }
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.currentText = c->currentText();
        *text = opt.currentText;
        return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    }
    return QRect();
}

void setProgressLater(QProgressBar* bar, int value)
{
    if (bar->value() == value)
        return;
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);   // asks for the bar to be drawn
}

void fitCaptionFont(QWidget* control)
{
    const QVariant layout = control->property(kLayoutFont);
    if (!layout.isValid())
        return;
    QString text;
    bool wraps = false;
    const QRect room = captionRoom(control, &text, &wraps);
    if (room.isNull())
        return;
    // A label's room is its whole control; a button centres its caption over its frame,
    // so the line may reach over the frame.
    const int lineHeight = qobject_cast<QLabel*>(control) ? room.height() : control->height();
    const FitKey key{layout.value<QFont>(), text, room, wraps, lineHeight};
    const QVariant last = control->property(kFittedFor);
    if (last.isValid() && last.value<FitKey>() == key)
        return;
    control->setProperty(kFittedFor, QVariant::fromValue(key));
    const QFont f = fittedFont(key.layout, [&](const QFont& font) {
        return text.isEmpty() || captionFits(font, text, room, wraps, lineHeight);
    });
    if (f == control->property(kFittedFont).value<QFont>())
        return;
    control->setProperty(kFittedFont, f);
    control->setFont(f);
}

void setNameCaption(QLabel* label, const QString& name)
{
    if (!label)
        return;
    const QVariant layout = label->property(kLayoutFont);
    const QFont font = layout.isValid() ? layout.value<QFont>() : label->font();
    const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideMiddle, label->contentsRect().width());
    label->setToolTip(shown == name ? QString() : name);
    label->setText(shown);
}

void applyLayoutFont(QWidget* w, const QString& family, int size, bool bold, bool italic)
{
    QFont f = w->font();
    if (!family.isEmpty() && family != QLatin1String("System"))
        f.setFamily(family);
    if (size > 0)
        f.setPixelSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    w->setFont(f);
}

TabPanel::TabPanel(const QStringList& pages, QWidget* parent) : QWidget(parent), m_bar(new QTabBar(this))
{
    for (const QString& p : pages) {
        m_bar->addTab(p);
        auto* page = new QWidget(this);
        page->lower();
        m_pages.push_back(page);
    }
    m_bar->raise();
    // Every page's tab stays in view: the font is fitted instead of scrolling the tabs.
    m_bar->setUsesScrollButtons(false);
    m_bar->setElideMode(Qt::ElideNone);
    connect(m_bar, &QTabBar::currentChanged, this, [this](int v) {
        for (int i = 0; i < pageCount(); ++i)
            m_pages[i]->setVisible(i == v);
        emit changed(v);
    });
    for (int i = 0; i < pageCount(); ++i)
        m_pages[i]->setVisible(i == 0);
}

int TabPanel::value() const
{
    return m_bar->currentIndex();
}

void TabPanel::setValue(int v)
{
    if (v < 0 || v >= pageCount())
        return;
    if (v == m_bar->currentIndex()) {
        // Still tell the owner: the old desktop raised Change on every assignment.
        emit changed(v);
        return;
    }
    m_bar->setCurrentIndex(v);
}

QWidget* TabPanel::page(int oneBased) const
{
    if (oneBased < 1 || oneBased > pageCount())
        return nullptr;
    return m_pages[oneBased - 1];
}

void TabPanel::fitTabs()
{
    const QFont f = fittedFont(font(), [this](const QFont& font) {
        m_bar->setFont(font);
        return m_bar->sizeHint().width() <= width();
    });
    m_bar->setFont(f);
}

void TabPanel::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange)
        fitTabs();
    QWidget::changeEvent(e);
}

void TabPanel::resizeEvent(QResizeEvent*)
{
    fitTabs();
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
    for (QWidget* p : m_pages)
        p->setGeometry(0, 0, width(), height());
}

LineControl::LineControl(QWidget* parent, int ax1, int ay1, int ax2, int ay2, int width, Color c)
    : QWidget(parent), lineWidth(width), color(c)
{
    const int lx = std::min(ax1, ax2), ly = std::min(ay1, ay2);
    setGeometry(lx, ly, std::abs(ax2 - ax1) + width, std::abs(ay2 - ay1) + width);
    p1 = QPoint(ax1 - lx, ay1 - ly);
    p2 = QPoint(ax2 - lx, ay2 - ly);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(color.qcolor(), lineWidth));
    p.drawLine(p1, p2);
}

RectControl::RectControl(QWidget* parent, bool r, bool f, Color c)
    : QWidget(parent), rounded(r), filled(f), fillColor(c)
{
}

void RectControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    if (filled)
        p.setBrush(fillColor.qcolor());
    if (rounded)
        p.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 8, 8);
    else
        p.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

Form::Form(const QString& title, int width, int height, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(title);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setAutoFillBackground(true);
    setCentralWidget(m_content);
    if (menuInstaller())
        menuInstaller()(this);
    setContentSize(width, height);
}

void Form::setMenuBarInstaller(std::function<void(QMainWindow*)> installer)
{
    menuInstaller() = std::move(installer);
}

void Form::setContentSize(int w, int h)
{
    m_content->setMinimumSize(0, 0);
    const int menuH = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    const auto* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    resize(w, h + menuH + (bar ? bar->sizeHint().height() : 0));
}

void Form::showStatus(const QString& text)
{
    if (!findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QSize content = m_content->size();
        QStatusBar* bar = statusBar();
        bar->setSizeGripEnabled(false);
        const int menuH = menuWidget() ? menuWidget()->sizeHint().height() : 0;
        resize(content.width(), content.height() + menuH + bar->sizeHint().height());
    }
    statusBar()->showMessage(text, 10000);
}

QString Form::statusText() const
{
    const auto* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    return bar ? bar->currentMessage() : QString();
}

void Form::setBackColor(Color c)
{
    QPalette pal = m_content->palette();
    pal.setColor(QPalette::Window, c.qcolor());
    m_content->setPalette(pal);
}

void Form::setTop(int top)
{
    move(x(), top);
}

void Form::setLeft(int left)
{
    move(left, y());
}

int Form::Top() const
{
    return y();
}

int Form::Left() const
{
    return x();
}

const Form::Entry* Form::find(const QString& name, int index) const
{
    for (const Entry& e : m_controls)
        if (e.index == index && e.name == name)
            return &e;
    return nullptr;
}

QWidget* Form::control(const QString& name, int index) const
{
    const Entry* e = find(name, index);
    return e ? e->widget : nullptr;
}

void Form::missingControl(const QString& name, int index, const char* kind) const
{
    const QString control = index ? QStringLiteral("%1(%2)").arg(name).arg(index) : name;
    const QWidget* found = this->control(name, index);
    qFatal("%s: no %s named %s to bind an event to%s", qPrintable(windowTitle()), kind, qPrintable(control),
           found ? qPrintable(QStringLiteral(" (it is a %1)").arg(QLatin1String(found->metaObject()->className())))
                 : "");
}

void Form::controlsTakeNoFocus()
{
    for (QWidget* w : m_content->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
            qobject_cast<QTabBar*>(w))
            w->setFocusPolicy(Qt::NoFocus);
    }
}

QStringList Form::controlNames() const
{
    QStringList out;
    for (const Entry& e : m_controls)
        out << (e.index ? QStringLiteral("%1(%2)").arg(e.name).arg(e.index) : e.name);
    return out;
}

void Form::keyPressEvent(QKeyEvent* e)
{
    // Return and Enter press the window's default button, wherever the focus is, as long
    // as the button can be seen and pressed.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        for (const Entry& c : m_controls) {
            auto* b = qobject_cast<QPushButton*>(c.widget);
            if (b && b->isDefault() && b->isVisibleTo(this) && b->isEnabled()) {
                b->click();
                return;
            }
        }
    }
    QMainWindow::keyPressEvent(e);
}

bool Form::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Paint && watched->isWidgetType())
        fitCaptionFont(static_cast<QWidget*>(watched));
    return QMainWindow::eventFilter(watched, e);
}

QPoint Form::windowPos(const QWidget* w) const
{
    return w->mapTo(m_content, QPoint(0, 0));
}

QWidget* Form::containerWidget(const ControlSpec& s, QPoint* origin) const
{
    *origin = QPoint(0, 0);
    if (s.container.isEmpty())
        return m_content;
    const Entry* c = find(s.container, 0);
    if (!c)
        return m_content;
    QWidget* parent = c->widget;
    if (auto* tp = qobject_cast<TabPanel*>(parent)) {
        if (QWidget* pg = tp->page(s.page > 0 ? s.page : 1))
            parent = pg;
    }
    *origin = c->origin;
    return parent;
}

namespace {

// The widget of the control `s`, made in `parent`, whose top left lies at `origin` in the
// window; not yet named, placed or shown.
QWidget* newControl(const ControlSpec& s, QWidget* parent, QPoint origin)
{
    QWidget* w = nullptr;
    const Qt::Alignment al = s.align == Align::Centre ? Qt::AlignHCenter
                             : s.align == Align::Right ? Qt::AlignRight
                                                       : Qt::AlignLeft;
    switch (s.kind) {
    case ControlKind::StaticText: {
        auto* l = new QLabel(s.text, parent);
        l->setAlignment(al | Qt::AlignTop);
        l->setWordWrap(s.multiline);
        if (s.hasTextColor) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, s.textColor.qcolor());
            l->setPalette(pal);
        }
        w = l;
        break;
    }
    case ControlKind::PushButton: {
        auto* b = new QPushButton(s.text, parent);
        b->setDefault(s.defaultButton);
        b->setAutoDefault(false);
        w = b;
        break;
    }
    case ControlKind::Placard: {
        auto* f = new QFrame(parent);
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Raised);
        w = f;
        break;
    }
    case ControlKind::GroupBox:
        w = new QGroupBox(s.text, parent);
        break;
    case ControlKind::Canvas:
    case ControlKind::Custom:
        w = s.factory ? s.factory(parent) : new QWidget(parent);
        if (w->parentWidget() != parent)
            w->setParent(parent);
        break;
    case ControlKind::CheckBox:
        w = new QCheckBox(s.text, parent);
        break;
    case ControlKind::RadioButton: {
        auto* r = new QRadioButton(s.text, parent);
        r->setAutoExclusive(true);
        w = r;
        break;
    }
    case ControlKind::EditField:
        if (s.multiline) {
            auto* t = new QTextEdit(parent);
            t->setPlainText(s.text);
            w = t;
        } else {
            auto* e = new QLineEdit(s.text, parent);
            e->setAlignment(al);
            w = e;
        }
        break;
    case ControlKind::PopupMenu: {
        auto* c = new QComboBox(parent);
        if (!s.text.isEmpty())
            c->addItems(s.text.split('\r'));
        w = c;
        break;
    }
    case ControlKind::TabPanel:
        w = new TabPanel(s.text.split('\r'), parent);
        break;
    case ControlKind::ListBox:
        w = new QListWidget(parent);
        break;
    case ControlKind::ProgressBar:
        w = new QProgressBar(parent);
        break;
    case ControlKind::ScrollBar:
        w = new QScrollBar(s.vertical ? Qt::Vertical : Qt::Horizontal, parent);
        break;
    case ControlKind::Line:
        w = new LineControl(parent, s.x1 - origin.x(), s.y1 - origin.y(), s.x2 - origin.x(), s.y2 - origin.y(),
                            s.lineWidth, s.lineColor);
        break;
    case ControlKind::Separator: {
        auto* f = new QFrame(parent);
        f->setFrameShape(s.vertical ? QFrame::VLine : QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        w = f;
        break;
    }
    case ControlKind::Rectangle:
    case ControlKind::RoundRectangle:
        w = new RectControl(parent, s.kind == ControlKind::RoundRectangle, s.hasFill, s.fill);
        break;
    case ControlKind::Timer:
    case ControlKind::NotePlayer: {
        // Not drawn: a hidden holder keeps the name reachable like any control.
        w = new QWidget(parent);
        if (s.kind == ControlKind::Timer) {
            auto* t = new QTimer(w);
            t->setObjectName(QStringLiteral("timer"));
        }
        w->hide();
        break;
    }
    }
    return w;
}

} // namespace

void Form::buildControls(const std::vector<ControlSpec>& specs)
{
    for (const ControlSpec& s : specs) {
        QPoint origin;
        QWidget* parent = containerWidget(s, &origin);
        QWidget* w = newControl(s, parent, origin);
        w->setObjectName(s.name);
        if (s.index)
            w->setProperty("index", s.index);
        if (s.kind != ControlKind::Line)
            w->setGeometry(s.left - origin.x(), s.top - origin.y(), std::max(s.width, 0), std::max(s.height, 0));
        if (s.kind != ControlKind::Line && s.kind != ControlKind::Canvas && s.kind != ControlKind::Custom)
            applyLayoutFont(w, s.font, s.textSize, s.bold, s.italic);
        // Captions change after the layout: each is fitted as it is about to be drawn.
        if (s.kind == ControlKind::StaticText || s.kind == ControlKind::PushButton || s.kind == ControlKind::CheckBox
            || s.kind == ControlKind::RadioButton || s.kind == ControlKind::PopupMenu) {
            w->setProperty(kLayoutFont, w->font());
            w->setProperty(kFittedFont, w->font());
            w->installEventFilter(this);
        }
        w->setEnabled(s.enabled);
        if (s.kind == ControlKind::Timer || s.kind == ControlKind::NotePlayer)
            w->setVisible(false);
        else
            w->setVisible(s.visible);
        QPoint myOrigin(s.left, s.top);
        if (s.kind == ControlKind::Line)
            myOrigin = QPoint(std::min(s.x1, s.x2), std::min(s.y1, s.y2));
        m_controls.push_back({s.name, s.index, w, myOrigin});
    }
}
