#include "dottraces/dotdialog.h"

#include "app/menuitems.h"
#include "app/zoomrules.h"
#include "dottraces/dotwindow.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

DotDialog::DotDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DotDialog"));
    setWindowTitle(QStringLiteral("DotWindow Dialog"));
    setFixedSize(310, 149);
    setModal(true);

    m_label = new QLabel(QStringLiteral("Input text:"), this);
    m_label->setObjectName(QStringLiteral("DialogLabel"));
    m_label->setGeometry(13, 14, 248, 21);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    applyLayoutFont(m_label, QStringLiteral("System"), 12, false, false);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setGeometry(53, 93, 60, 20);
    ok->setDefault(true);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setGeometry(178, 93, 60, 20);
    cancel->setAutoDefault(false);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("EditInputInteger"));
    m_edit->setGeometry(113, 47, 80, 22);
    applyLayoutFont(m_edit, QStringLiteral("System"), 12, false, false);

    connect(ok, &QPushButton::clicked, this, &DotDialog::OkButton_Action);
    connect(cancel, &QPushButton::clicked, this, &DotDialog::CancelButton_Action);
    Event_Open();
}

void DotDialog::Event_Open()
{
    switch (Init::DialogNr) {
    case 2:
        m_label->setText(QStringLiteral("Give new Begin Frame nr"));
        m_edit->setText(Str(Init::DotTraceBeginFrame));
        break;
    case 3:
        m_label->setText(QStringLiteral("Give new Window Frame nr"));
        m_edit->setText(Str(Init::DotTraceWindowFrame));
        break;
    case 4:
        m_label->setText(QStringLiteral("Give new Zoom step (25% = default)"));
        m_edit->setText(Str(Init::ZoomStep * 100.0));
        break;
    case 5:
        m_label->setText(QStringLiteral("Give new size for dots"));
        m_edit->setText(Str(Init::OvalSize));
        break;
    case 15:
        m_label->setText(QStringLiteral("Give your text for the dot trace header"));
        m_edit->setText(DotWindow::instance().UserHeaderString);
        break;
    default:
        return;
    }
    m_edit->setFocus();
    m_edit->selectAll();
}

void DotDialog::OkButton_Action()
{
    accept();
}

void DotDialog::CancelButton_Action()
{
    reject();
}

int DotDialog::Show()
{
    DotDialog dialog(QApplication::activeWindow());
    const int result = services().RunModal(dialog);
    if (result == QDialog::Accepted)
        dialog.StoreValue(dialog.m_edit->text());
    else if (Init::DialogNr == 15)
        DotWindow::instance().UserHeader = false;
    DotWindow::instance().PlotDotTracings();
    return result;
}

void DotDialog::StoreValue(const QString& text)
{
    switch (Init::DialogNr) {
    case 2:
        Init::DotTraceBeginFrame = std::max(Int(Val(text)), 1);
        break;
    case 3:
        Init::DotTraceWindowFrame = std::min(Int(Val(text)), Init::TotalNrFrames);
        break;
    case 4:
        // Every zoom command steps by this; a step of 0 or below would make the zoom 0
        // and the frame views divide by it.
        Init::ZoomStep = ZoomRules::EffectiveStep(Val(text) / 100.0);
        break;
    case 5:
        Init::OvalSize = Int(Val(text));
        MenuItems::DotWindowdotsize()->setText(QStringLiteral("dot size (") + Str(Init::OvalSize) +
                                               QStringLiteral(")"));
        break;
    case 15:
        DotWindow::instance().UserHeaderString = text;
        DotWindow::instance().UserHeader = true;
        break;
    default:
        break;
    }
}
