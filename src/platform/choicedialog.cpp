/*
 * Builds a modal prompt with one push button per choice, each closing the dialog with its choice's
 * code through done(). keyPressEvent gives the same codes for the choices' keys, bare or with Alt,
 * and Return picks the first choice.
 */
#include "platform/choicedialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ChoiceDialog::ChoiceDialog(const QString& objectName, const QString& title, const QString& text,
                           std::vector<Choice> choices, QWidget* parent)
    : QDialog(parent), m_choices(std::move(choices))
{
    setObjectName(objectName);
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("Prompt"));
    label->setWordWrap(true);
    label->setMinimumWidth(360);
    layout->addWidget(label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (size_t i = 0; i < m_choices.size(); ++i) {
        const Choice& c = m_choices[i];
        auto* b = new QPushButton(c.text, this);
        b->setObjectName(c.name);
        // Auto-default is off on the other buttons, so focusing one of them does not take Return
        // away from the first.
        b->setDefault(i == 0);
        b->setAutoDefault(i == 0);
        const int code = c.code;
        // The code is captured by value, so the slot does not read m_choices when clicked.
        connect(b, &QPushButton::clicked, this, [this, code] { done(code); });
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
}

QString ChoiceDialog::text() const
{
    const auto* label = findChild<QLabel*>(QStringLiteral("Prompt"));
    return label ? label->text() : QString();
}

void ChoiceDialog::keyPressEvent(QKeyEvent* e)
{
    // A message box answers its buttons' letters without Alt as well: the answer must not
    // depend on whether the button's shortcut reached a window that is not active yet.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier);
    // Masking the keypad flag lets keypad Enter match; Shift or Ctrl with a letter falls through
    // to QDialog.
    if (mods == Qt::NoModifier) {
        for (const Choice& c : m_choices) {
            if (e->key() == c.key) {
                done(c.code);
                return;
            }
        }
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !m_choices.empty()) {
            done(m_choices.front().code);
            return;
        }
    }
    // Esc rejects (0).
    QDialog::keyPressEvent(e);
}
