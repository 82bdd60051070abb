/*
 * Builds the modal about dialog: a fixed-size white box with three centred labels (name, version
 * line, contact block) and a default OK button that accepts it. Show makes one on the stack,
 * parented to the active window, and runs it through the services' modal runner, so every showing
 * builds a fresh box that is destroyed when Show returns.
 */
#include "app/aboutbox.h"

#include "datafiles/results_table.h"
#include "platform/color.h"
#include "platform/form.h"
#include "platform/services.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace {
// The label is a child of the dialog, so Qt deletes it with the box; its text colour goes through
// the palette's WindowText role.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                  const QString& font, int size, Color colour)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    applyLayoutFont(l, font, size, false, false);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour.qcolor());
    l->setPalette(pal);
    return l;
}
} // namespace

QString AboutBox::ContactText()
{
    // Neutral until the maker's real address is known; the same as the Help menu's.
    return QStringLiteral("Brellix\n\nmovement measurement in video\n\nwww.example.org\nauthor@example.org");
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Tolvane"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Fixed, because every child is placed by absolute geometry and would not move if the box were
    // resized.
    setFixedSize(255, 339);
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("PushButton1"));
    ok->setGeometry(101, 298, 60, 20);
    // As the default button, OK is also triggered by Return, which accepts the box.
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &AboutBox::PushButton1_Action);

    makeLabel(this, "StaticText1", ContactText(), QRect(10, 120, 240, 158), QStringLiteral("Geneva"), 10,
              RGB(0, 0, 0))
        ->setWordWrap(true);
    makeLabel(this, "StaticText2", QStringLiteral("Tolvane "), QRect(10, 14, 240, 33), QStringLiteral("Times"), 18,
              RGB(237, 24, 30));
    makeLabel(this, "StaticText3", QStringLiteral("v ") + ResultsTable::programVersion() + QStringLiteral("\n\nMarch 2010"), QRect(10, 52, 240, 42),
              QStringLiteral("System"), 12, RGB(0, 0, 0));
}

void AboutBox::PushButton1_Action()
{
    accept();
}

int AboutBox::Show()
{
    AboutBox box(QApplication::activeWindow());
    return services().RunModal(box);
}
