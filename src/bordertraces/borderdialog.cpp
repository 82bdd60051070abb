/*
 * Value dialog of the border traces window. The case number in Init::BorderDialogNr picks both the
 * prompt and current value shown (Event_Open, run from the constructor) and where the typed value
 * goes (StoreValue), so the two switches must list the same cases. Show builds the dialog over the
 * active window, runs it modally through services(), stores the value on accept and replots the
 * border window either way. Stored values also update the captions of the window's buttons or menu
 * items that show them.
 */
#include "bordertraces/borderdialog.h"

#include "platform/menuitems.h"
#include "bordertraces/borderwindow.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {

// Built once, on the first call, in a function-local static and shared by every dialog. The
// positions and sizes are in pixels.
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

// Does nothing when the window has no push button of that name.
void setButtonText(BorderWindow& window, const char* name, const QString& text)
{
    if (auto* b = window.get<QPushButton>(QString::fromLatin1(name)))
        b->setText(text);
}

} // namespace

// The prompt comes from BorderDialogNr as it stands at construction, so callers set the number
// before Show.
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
    case 6:
        showValue(QStringLiteral("Give new Amplification factor:"), Str(Init::BorderAmplF));
        break;
    case 9:
        // The zoom is kept as a factor and shown as a percentage: ZoomX 1.5 shows as 150.
        showValue(QStringLiteral("Give new horizontal Zoom"), Str(BorderWindow::instance().ZoomX * 100.0));
        break;
    case 10:
        showValue(QStringLiteral("Give new vertical Zoom"), Str(BorderWindow::instance().ZoomY * 100.0));
        break;
    case 11:
        showValue(QStringLiteral("Give Reference time (in sec)"), Str(BorderWindow::instance().BorderReferenceTime));
        break;
    case 13:
        showValue(QStringLiteral("Give a new amplification of Led display"), Str(Init::LedAmplf));
        break;
    case 14:
        showValue(QStringLiteral("Give a new bracket size (in frames)"), Str(BorderWindow::instance().FindWin));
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

// A fresh dialog on the stack for each call. Its text is read before it goes out of scope at
// return.
int BorderDialog::Show()
{
    BorderDialog dialog(QApplication::activeWindow());
    const int result = services().RunModal(dialog);
    if (result == QDialog::Accepted)
        dialog.StoreValue(dialog.EditInput->text());
    else if (Init::BorderDialogNr == 4)
        BorderWindow::instance().UserHeader = false;
    // Replots even after a cancel, so a header just turned off disappears.
    BorderWindow::instance().PlotBorderCanvas();
    return result;
}

void BorderDialog::StoreValue(const QString& text)
{
    BorderWindow& window = BorderWindow::instance();
    switch (Init::BorderDialogNr) {
    case 1:
        // Raised to at least 1: "0" or "-5" stores 1. There is no upper bound.
        Init::BorderTraceBeginFrame = std::max(Int(Val(text)), 1);
        break;
    case 2:
        // Capped at the video's frame count but with no lower bound: 5000 with 3000 frames stores
        // 3000.
        Init::BorderTraceWindowFrame = std::min(Int(Val(text)), Init::TotalNrFrames);
        break;
    case 3:
        // Stored unbounded; the menu item's text follows when the item exists.
        Init::OvalSize = Int(Val(text));
        if (QAction* item = MenuItems::BorderWindowdotsize())
            item->setText(QStringLiteral("dot size (") + Str(Init::OvalSize) + QStringLiteral(")"));
        break;
    case 4:
        window.UserHeaderString = text;
        // The header is switched on even when the text is empty.
        window.UserHeader = true;
        break;
    case 6:
        Init::BorderAmplF = Val(text);
        setButtonText(window, "PushAmplF", QStringLiteral("AmplF: ") + Str(Init::BorderAmplF));
        break;
    case 9:
        // The zooms leave the scroll bars and offsets alone; the next "+" or "-" sets them.
        window.ZoomX = Val(text) / 100.0;
        setButtonText(window, "PushZoomX", Format(window.ZoomX, QStringLiteral("###%")));
        break;
    case 10:
        window.ZoomY = Val(text) / 100.0;
        setButtonText(window, "PushZoomY", Format(window.ZoomY, QStringLiteral("###%")));
        break;
    case 11:
        // Passed through Int before storing.
        window.BorderReferenceTime = Int(Val(text));
        break;
    case 13:
        Init::LedAmplf = Val(text);
        break;
    case 14:
        // The bracket width in frames that the max and min searches use.
        window.FindWin = Int(Val(text));
        setButtonText(window, "PushWindowMinMax1", QStringLiteral("bracket size (") + Str(window.FindWin) +
                                                       QStringLiteral(" fr)"));
        break;
    case 15:
        window.SkipDist = Int(Val(text));
        if (QAction* item = MenuItems::BorderWindowskipframe())
            item->setText(QStringLiteral("skip frames (") + Str(window.SkipDist) + QStringLiteral(")"));
        break;
    default:
        break;
    }
}
