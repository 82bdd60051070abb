/*
 * Edits one whole-number tracking setting chosen by Init::TrackDialogNr. findCase maps that number
 * to a prompt, a setting and an allowed range. Event_Open shows the current value, and
 * OkButton_Action checks the typed value before storing it and updating the caption or menu text
 * that shows it. Show runs the dialog modally and applies OK or Cancel only after it has closed.
 */
#include "tracking/trackdialog.h"

#include "bordertraces/borderwindow.h"
#include "datafiles/setting_ranges.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "run/items_view.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Caution icon: the message reports a value refused.
constexpr int kCaution = 48;

// One editable setting: its case number, its prompt and a pointer to the Init value that the
// dialog both shows and writes.
struct Case {
    int32_t nr;
    const char* prompt;
    int32_t* setting;
    // The values a set-up file keeps of the setting; null: any (the line thicknesses, which
    // no file keeps).
    const SettingRanges::Range* range = nullptr;
};

// The settings the dialog edits, by case number.
const Case* findCase(int32_t nr)
{
    // The table is static, so the returned pointer stays valid after the call. Case numbers are
    // unique, so the first match is the only one; numbers outside 2..8 find nothing.
    static const Case cases[] = {
        {2, "Give dot search size", &Init::SearchSizeDot, &SettingRanges::kDotSearchSize},
        {3, "Give new nr of Border Steps", &Init::NrBorderSteps, &SettingRanges::kBorderSteps},
        {4, "Give new procentual height of frame to be flipped", &Init::FlipFrameHeight, &SettingRanges::kFlipBandPercent},
        {5, "Give nr of pixels to scan", &Init::NrScanPixels, &SettingRanges::kScanPixels},
        {6, "Give new dot line thickness", &Init::TrackingDotThickness},
        {7, "Give new range of correlation", &Init::CorrShiftSize, &SettingRanges::kAreaSearchRange},
        {8, "Give new border line thickness", &Init::TrackingBorderThickness},
    };
    for (const Case& c : cases)
        if (c.nr == nr)
            return &c;
    // When nothing is found, Event_Open shows nothing and OkButton_Action only redraws the window.
    return nullptr;
}

const ValueDialogLayout& trackDialogLayout()
{
    // The layout is static, so the reference it returns stays valid for every dialog built from
    // it.
    static const ValueDialogLayout l{
        .name = QStringLiteral("TrackDialog"),
        .title = QStringLiteral("Track Window Dialog"),
        .size = {445, 141},
        .minimumSize = {64, 64},
        .label = {10, 1, 425, 28},
        .edit = {167, 48, 80, 22},
        .ok = {122, 100, 60, 20},
        .cancel = {254, 100, 60, 20},
        .labelFont = {ValueDialogFont::Kind::PixelSize, 12},
        .editFont = {ValueDialogFont::Kind::PixelSize, 12},
        .buttonFont = {ValueDialogFont::Kind::PixelSize, 12},
    };
    return l;
}

} // namespace

TrackDialog::TrackDialog(QWidget* parent) : ValueInputDialog(trackDialogLayout(), parent)
{
    Event_Open();
}

int TrackDialog::Show()
{
    TrackDialog dialog;
    // OK or Cancel is applied here, once RunModal has returned, on the dialog that has just
    // closed.
    const int result = services().RunModal(dialog);
    if (result == QDialog::Accepted)
        dialog.OkButton_Action();
    else
        dialog.CancelButton_Action();
    return result;
}

void TrackDialog::Event_Open()
{
    const Case* c = findCase(Init::TrackDialogNr);
    if (!c)
        return;
    showValue(QString::fromLatin1(c->prompt), Str(*c->setting));
}

void TrackDialog::HighLightText(QLineEdit* field)
{
    selectWholeText(field);
}

void TrackDialog::OkButton_Action()
{
    TrackingWindow& window = TrackingWindow::instance();
    if (const Case* c = findCase(Init::TrackDialogNr)) {
        // The text is parsed as a double so that a huge entry fails the fabs(typed) < 2e9 test
        // before Int converts it. Cases without a range skip the whole test and take Int(typed) as
        // it comes.
        const double typed = Val(EditInput->text());
        // A value out of range is refused, naming the range: the setting keeps its value
        // (a cut value would track something other than what was typed).
        if (c->range && !(std::fabs(typed) < 2e9 && c->range->holds(Int(typed)))) {
            services().MsgBox(QStringLiteral("%1 was not taken: %2.").arg(EditInput->text().trimmed(), c->range->rule()),
                              kCaution);
            // Returning here also skips RefreshWindow, so a refused value leaves the window as it
            // was.
            return;
        }
        const int32_t n = Int(typed);
        {
            // The flipped band's height moves what lies in the band with it.
            std::optional<ItemsView::Changing> changing;
            // For case 4 the Changing object is created here and ends with this block, just after
            // the assignment, so it brackets only the store.
            if (c->nr == 4)
                changing.emplace();
            *c->setting = n;
        }
        // Case 4 has no caption or menu text to update, so it falls through to default.
        switch (c->nr) {
        case 2:
            window.setCaption(QStringLiteral("PushSearchSize"), QStringLiteral("Search size: ") + Str(n));
            break;
        case 3:
            // The border window plots one trace per border step.
            BorderWindow::instance().NrBorderTraces = n;
            window.setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: ") + Str(n));
            break;
        case 5:
            window.setCaption(QStringLiteral("PushNrScanDots"), QStringLiteral("Nr scan pixels: ") + Str(n));
            break;
        case 6:
            window.RefreshWindow();
            TrackingWindow::SetMenuItemText(QStringLiteral("TrackingWindowDotThickness"),
                                            QStringLiteral("Dot thickness (") + Str(n) + QStringLiteral(")"));
            break;
        case 7:
            // Case 7 writes to the same PushSearchSize button as case 2; only the caption text
            // tells which setting it now shows.
            window.setCaption(QStringLiteral("PushSearchSize"), QStringLiteral("Search range: ") + Str(n));
            break;
        case 8:
            window.RefreshWindow();
            TrackingWindow::SetMenuItemText(QStringLiteral("TrackingWindowBorderThickness"),
                                            QStringLiteral("Border thickness (") + Str(n) + QStringLiteral(")"));
            break;
        default:
            break;
        }
    }
    window.RefreshWindow();
}
