#include "dottraces/dotdialog.h"

#include "platform/menuitems.h"
#include "state/zoomrules.h"
#include "dottraces/dotwindow.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {

const ValueDialogLayout& dotDialogLayout()
{
    using Part = ValueDialogLayout::Part;
    static const ValueDialogLayout l{
        .name = QStringLiteral("DotDialog"),
        .title = QStringLiteral("DotWindow Dialog"),
        .size = {310, 149},
        .fixedSize = true,
        .order = {Part::Label, Part::Ok, Part::Cancel, Part::Edit},
        .label = {13, 14, 248, 21},
        .edit = {113, 47, 80, 22},
        .ok = {53, 93, 60, 20},
        .cancel = {178, 93, 60, 20},
        .editName = QStringLiteral("EditInputInteger"),
        .labelFont = {ValueDialogFont::Kind::Layout, 12},
        .editFont = {ValueDialogFont::Kind::Layout, 12},
    };
    return l;
}

void setButtonText(const QString& name, const QString& text)
{
    if (auto* b = DotWindow::instance().get<QPushButton>(name))
        b->setText(text);
}

} // namespace

DotDialog::DotDialog(QWidget* parent) : ValueInputDialog(dotDialogLayout(), parent)
{
    Event_Open();
}

void DotDialog::Event_Open()
{
    switch (Init::DialogNr) {
    case 2:
        showValue(QStringLiteral("Give new Begin Frame nr"), Str(Init::DotTraceBeginFrame));
        break;
    case 3:
        showValue(QStringLiteral("Give new Window Frame nr"), Str(Init::DotTraceWindowFrame));
        break;
    case 4:
        showValue(QStringLiteral("Give new Zoom step (25% = default)"), Str(Init::ZoomStep * 100.0));
        break;
    case 5:
        showValue(QStringLiteral("Give new size for dots"), Str(Init::OvalSize));
        break;
    case 6:
        showValue(QStringLiteral("Give nr amplification level"), Str(Init::DotAmplf));
        break;
    case 9:
        showValue(QStringLiteral("Give new horizontal Zoom"), Str(DotWindow::instance().DotZoomX * 100));
        break;
    case 10:
        showValue(QStringLiteral("Give new vertical Zoom"), Str(DotWindow::instance().DotZoomY * 100));
        break;
    case 11:
        showValue(QStringLiteral("Give Reference time (in sec)"), Str(DotWindow::instance().DotReferenceTime));
        break;
    case 13:
        showValue(QStringLiteral("Give a new amplification of Led display"), Str(Init::LedAmplf));
        break;
    case 14:
        showValue(QStringLiteral("Give a new bracket size (in frames)"), Str(DotWindow::instance().FindWin));
        break;
    case 15:
        showValue(QStringLiteral("Give your text for the dot trace header"), DotWindow::instance().UserHeaderString);
        break;
    default:
        break;
    }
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
        dialog.StoreValue(dialog.EditInput->text());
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
        // The plot starts elsewhere: the read-outs name its new first frame.
        DotWindow::instance().ShowReadOutAtRest();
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
    case 6:
        Init::DotAmplf = Val(text);
        setButtonText(QStringLiteral("PushAmplf"), QStringLiteral("Amplification: ") + Str(Init::DotAmplf));
        break;
    case 9: {
        // The zooms alone: the scroll bars and offsets stay as they are.
        DotWindow& w = DotWindow::instance();
        w.DotZoomX = Val(text) / 100.0;
        setButtonText(QStringLiteral("PushZoomX"), Format(w.DotZoomX, QStringLiteral("###%")));
        break;
    }
    case 10: {
        DotWindow& w = DotWindow::instance();
        w.DotZoomY = Val(text) / 100.0;
        setButtonText(QStringLiteral("PushZoomY"), Format(w.DotZoomY, QStringLiteral("###%")));
        break;
    }
    case 11:
        DotWindow::instance().DotReferenceTime = Val(text);
        break;
    case 13:
        Init::LedAmplf = Val(text);
        break;
    case 14: {
        DotWindow& w = DotWindow::instance();
        w.FindWin = Int(Val(text));
        setButtonText(QStringLiteral("PushWindowMinMax"), QStringLiteral("bracket size (") + Str(w.FindWin) +
                                                              QStringLiteral("fr)"));
        break;
    }
    case 15:
        DotWindow::instance().UserHeaderString = text;
        DotWindow::instance().UserHeader = true;
        break;
    default:
        break;
    }
}
