#include "bordertraces/borderdialog.h"

#include "app/menuitems.h"
#include "bordertraces/borderwindow.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

BorderDialog::BorderDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BorderDialog"));
    setWindowTitle(QStringLiteral("Border Window Dialog"));
    resize(318, 133);
    setModal(true);

    m_label = new QLabel(QStringLiteral("Input text:"), this);
    m_label->setObjectName(QStringLiteral("DialogLabel"));
    m_label->setGeometry(12, 14, 286, 21);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    applyLayoutFont(m_label, QStringLiteral("System"), 12, false, false);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("EditInputInteger"));
    m_edit->setGeometry(118, 38, 80, 22);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("PushOk"));
    ok->setGeometry(55, 82, 60, 20);
    ok->setDefault(true);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("PushCancel"));
    cancel->setGeometry(192, 82, 60, 20);
    cancel->setAutoDefault(false);

    connect(ok, &QPushButton::clicked, this, &BorderDialog::PushOk_Action);
    connect(cancel, &QPushButton::clicked, this, &BorderDialog::PushCancel_Action);
    Event_Open();
}

void BorderDialog::Event_Open()
{
    switch (Init::BorderDialogNr) {
    case 1:
        m_label->setText(QStringLiteral("Give new Begin Frame nr"));
        m_edit->setText(Str(Init::BorderTraceBeginFrame));
        break;
    case 2:
        m_label->setText(QStringLiteral("Give new Window Frame nr"));
        m_edit->setText(Str(Init::BorderTraceWindowFrame));
        break;
    case 3:
        m_label->setText(QStringLiteral("Give new size for dots"));
        m_edit->setText(Str(Init::OvalSize));
        break;
    case 4:
        m_label->setText(QStringLiteral("Give your text for the border header"));
        m_edit->setText(BorderWindow::instance().UserHeaderString);
        break;
    case 15:
        m_label->setText(QStringLiteral("Give new value for skipping frames"));
        m_edit->setText(Str(BorderWindow::instance().SkipDist));
        break;
    default:
        return;
    }
    m_edit->setFocus();
    m_edit->selectAll();
}

void BorderDialog::PushOk_Action()
{
    accept();
}

void BorderDialog::PushCancel_Action()
{
    reject();
}

int BorderDialog::Show()
{
    BorderDialog dialog(QApplication::activeWindow());
    const int result = services().RunModal(dialog);
    if (result == QDialog::Accepted)
        dialog.StoreValue(dialog.m_edit->text());
    else if (Init::BorderDialogNr == 4)
        BorderWindow::instance().UserHeader = false;
    BorderWindow::instance().PlotBorderCanvas();
    return result;
}

void BorderDialog::StoreValue(const QString& text)
{
    switch (Init::BorderDialogNr) {
    case 1:
        Init::BorderTraceBeginFrame = std::max(Int(Val(text)), 1);
        break;
    case 2:
        Init::BorderTraceWindowFrame = std::min(Int(Val(text)), Init::TotalNrFrames);
        break;
    case 3:
        Init::OvalSize = Int(Val(text));
        MenuItems::BorderWindowdotsize()->setText(QStringLiteral("dot size (") + Str(Init::OvalSize) +
                                                  QStringLiteral(")"));
        break;
    case 4:
        BorderWindow::instance().UserHeaderString = text;
        BorderWindow::instance().UserHeader = true;
        break;
    case 15:
        BorderWindow::instance().SkipDist = Int(Val(text));
        MenuItems::BorderWindowskipframe()->setText(QStringLiteral("skip frames (") +
                                                    Str(BorderWindow::instance().SkipDist) + QStringLiteral(")"));
        break;
    default:
        break;
    }
}
