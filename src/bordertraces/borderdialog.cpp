#include "bordertraces/borderdialog.h"

#include "platform/menuitems.h"
#include "bordertraces/borderwindow.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"

#include <QApplication>
#include <QLineEdit>
#include <algorithm>

namespace {

const ValueDialogLayout& borderDialogLayout()
{
    static const ValueDialogLayout l{
        .name = QStringLiteral("BorderDialog"),
        .title = QStringLiteral("Border Window Dialog"),
        .size = {318, 133},
        .label = {12, 14, 286, 21},
        .edit = {118, 38, 80, 22},
        .ok = {55, 82, 60, 20},
        .cancel = {192, 82, 60, 20},
        .editName = QStringLiteral("EditInputInteger"),
        .okName = QStringLiteral("PushOk"),
        .cancelName = QStringLiteral("PushCancel"),
        .labelFont = {ValueDialogFont::Kind::Layout, 12},
    };
    return l;
}

} // namespace

BorderDialog::BorderDialog(QWidget* parent) : ValueInputDialog(borderDialogLayout(), parent)
{
    Event_Open();
}

void BorderDialog::Event_Open()
{
    switch (Init::BorderDialogNr) {
    case 1:
        showValue(QStringLiteral("Give new Begin Frame nr"), Str(Init::BorderTraceBeginFrame));
        break;
    case 2:
        showValue(QStringLiteral("Give new Window Frame nr"), Str(Init::BorderTraceWindowFrame));
        break;
    case 3:
        showValue(QStringLiteral("Give new size for dots"), Str(Init::OvalSize));
        break;
    case 4:
        showValue(QStringLiteral("Give your text for the border header"), BorderWindow::instance().UserHeaderString);
        break;
    case 15:
        showValue(QStringLiteral("Give new value for skipping frames"), Str(BorderWindow::instance().SkipDist));
        break;
    default:
        break;
    }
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
        dialog.StoreValue(dialog.EditInput->text());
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
