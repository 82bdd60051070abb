// The tracking value dialog: each case's prompt and selected value, what OK stores and
// relabels, what Cancel leaves, and the buttons that open it.
#include "bordertraces/borderwindow.h"
#include "platform/menuitems.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "tracking/trackdialog.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace {

struct DialogCase {
    int32_t nr;
    const char* prompt;
    int32_t* setting;
    const char* control;    // button whose caption shows the value; "" none
    const char* menuItem;   // menu item whose text shows it; "" none
    const char* shown;      // caption or menu text after OK with "17"
};

const DialogCase kCases[] = {
    {2, "Give dot search size", &Init::SearchSizeDot, "PushSearchSize", "", "Search size: 17"},
    {3, "Give new nr of Border Steps", &Init::NrBorderSteps, "PushNrBorderSteps", "", "Nr Border Steps: 17"},
    {4, "Give new procentual height of frame to be flipped", &Init::FlipFrameHeight, "", "", ""},
    {5, "Give nr of pixels to scan", &Init::NrScanPixels, "PushNrScanDots", "", "Nr scan pixels: 17"},
    {6, "Give new dot line thickness", &Init::TrackingDotThickness, "", "TrackingWindowDotThickness", "Dot thickness (17)"},
    {7, "Give new range of correlation", &Init::CorrShiftSize, "PushSearchSize", "", "Search range: 17"},
    {8, "Give new border line thickness", &Init::TrackingBorderThickness, "", "TrackingWindowBorderThickness", "Border thickness (17)"},
};

// The border window's trace count.
void expectBorderTraces(int32_t steps)
{
    EXPECT_EQ(BorderWindow::instance().NrBorderTraces, steps);
}

void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << "case " << c.nr;
}

class TrackDialogTest : public ::testing::TestWithParam<DialogCase> {
protected:
    void SetUp() override
    {
        scripted().reset();
        Init::InitTolvane();
        window = &TrackingWindow::instance();
        window->InitTrackingWindow();
    }

    QString caption(const char* name) const { return window->get<QPushButton>(QLatin1String(name))->text(); }
    static QString menuText(const char* name) { return MenuItems::Item(QLatin1String(name))->text(); }

    TrackingWindow* window = nullptr;
};

TEST_P(TrackDialogTest, OpensWithPromptAndSelectedValueAndOkStoresAndRelabels)
{
    const DialogCase c = GetParam();
    *c.setting = 12;
    Init::TrackDialogNr = c.nr;
    QString prompt, value, selected, title;
    scripted().modalAnswers.push_back(inspectDialog(
        [&](QDialog& d) {
            title = d.windowTitle();
            prompt = d.findChild<QLabel*>(QStringLiteral("DialogLabel"))->text();
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("EditInput"));
            value = edit->text();
            selected = edit->selectedText();
        },
        typeAndAccept(QStringLiteral("17"))));

    EXPECT_EQ(TrackDialog::Show(), int(QDialog::Accepted));
    EXPECT_EQ(title, QStringLiteral("Track Window Dialog"));
    EXPECT_EQ(prompt, QLatin1String(c.prompt));
    EXPECT_EQ(value, QStringLiteral("12"));
    EXPECT_EQ(selected, QStringLiteral("12")) << "typing replaces the old value";
    EXPECT_EQ(*c.setting, 17);
    if (*c.control) {
        EXPECT_EQ(caption(c.control), QLatin1String(c.shown));
    }
    if (*c.menuItem) {
        EXPECT_EQ(menuText(c.menuItem), QLatin1String(c.shown));
    }
}

TEST_P(TrackDialogTest, CancelStoresAndRelabelsNothing)
{
    const DialogCase c = GetParam();
    *c.setting = 12;
    Init::TrackDialogNr = c.nr;
    const QString before = *c.control ? caption(c.control) : QString();
    const QString menuBefore = *c.menuItem ? menuText(c.menuItem) : QString();
    scripted().modalAnswers.push_back([](QDialog& d) {
        d.findChild<QLineEdit*>()->setText(QStringLiteral("99"));
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(TrackDialog::Show(), int(QDialog::Rejected));
    EXPECT_EQ(*c.setting, 12);
    if (*c.control) {
        EXPECT_EQ(caption(c.control), before);
    }
    if (*c.menuItem) {
        EXPECT_EQ(menuText(c.menuItem), menuBefore);
    }
}

// A number in the setting's range is stored as typed; one out of it is refused naming the
// range, and the setting keeps its value (the line thicknesses, which no set-up keeps, take
// any number).
TEST_P(TrackDialogTest, ANumberInRangeIsStoredAsTypedAndOneOutsideRefused)
{
    const DialogCase c = GetParam();
    Init::TrackDialogNr = c.nr;
    const bool ranged = c.nr != 6 && c.nr != 8;
    for (const auto& [typed, stored] : {std::pair{"12.7", 12}, std::pair{"-3", ranged ? 12 : -3}, std::pair{"0", 0},
                                        std::pair{"abc", 0}, std::pair{"3000000", ranged ? 0 : 3000000}}) {
        SCOPED_TRACE(typed);
        scripted().messages.clear();
        scripted().modalAnswers.push_back(typeAndAccept(QLatin1String(typed)));
        TrackDialog::Show();
        EXPECT_EQ(*c.setting, stored);
        const bool refused = ranged && (QLatin1String(typed) == QLatin1String("-3") || QLatin1String(typed) == QLatin1String("3000000"));
        ASSERT_EQ(scripted().messages.size(), refused ? 1 : 0);
        if (refused) {
            EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral(" must be from 0 to ")))
                << scripted().messages[0].toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackDialogTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DialogCase>& info) {
                             return "case" + std::to_string(info.param.nr);
                         });

class TrackDialogOpeners : public TrackDialogTest {};

TEST_F(TrackDialogOpeners, ButtonsOpenTheirCases)
{
    struct Opener { const char* button; int32_t dotType; int32_t nr; };
    for (const Opener o : {Opener{"PushSearchSize", 1, 2}, Opener{"PushSearchSize", 2, 7},
                           Opener{"PushNrBorderSteps", 1, 3}, Opener{"PushNrScanDots", 1, 5}}) {
        SCOPED_TRACE(o.button);
        Init::DotType = o.dotType;
        Init::TrackDialogNr = 0;
        scripted().modalAnswers.push_back(cancelDialog());
        window->get<QPushButton>(QLatin1String(o.button))->click();
        EXPECT_EQ(Init::TrackDialogNr, o.nr);
        EXPECT_TRUE(scripted().modalAnswers.empty()) << "the dialog was shown";
    }
}

TEST_F(TrackDialogOpeners, BorderStepsBeyondTheBufferAreRefused)
{
    Init::TrackDialogNr = 3;
    scripted().modalAnswers.push_back(typeAndAccept(QStringLiteral("44")));
    TrackDialog::Show();
    EXPECT_EQ(Init::NrBorderSteps, 44);
    expectBorderTraces(44);

    // The border buffer holds scan steps 0..720: more is refused, naming the range, and
    // nothing changes.
    scripted().modalAnswers.push_back(typeAndAccept(QStringLiteral("5000")));
    TrackDialog::Show();
    EXPECT_EQ(Init::NrBorderSteps, 44);
    expectBorderTraces(44);
    EXPECT_EQ(caption("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: 44"));
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_EQ(scripted().messages[0],
              QStringLiteral("5000 was not taken: the number of border steps must be from 0 to 720."));
    // 720 itself is taken.
    scripted().modalAnswers.push_back(typeAndAccept(QStringLiteral("720")));
    TrackDialog::Show();
    EXPECT_EQ(Init::NrBorderSteps, Init::kLastBorderStep);
}

TEST_F(TrackDialogOpeners, OkRedrawsTheTrackingWindow)
{
    Canvas* canvas = window->trackingCanvas();
    canvas->image().setPixel(0, 0, qRgb(1, 2, 3));
    Init::TrackDialogNr = 4;
    scripted().modalAnswers.push_back(typeAndAccept(QStringLiteral("50")));
    TrackDialog::Show();
    EXPECT_NE(canvas->image().pixel(0, 0), qRgb(1, 2, 3));

    canvas->image().setPixel(0, 0, qRgb(1, 2, 3));
    scripted().modalAnswers.push_back(cancelDialog());
    TrackDialog::Show();
    EXPECT_EQ(canvas->image().pixel(0, 0), qRgb(1, 2, 3)) << "Cancel redraws nothing";
}

TEST_F(TrackDialogOpeners, UnknownCaseShowsTheLayoutPromptAndStoresNothing)
{
    Init::TrackDialogNr = 1;
    QString prompt;
    scripted().modalAnswers.push_back(inspectDialog(
        [&](QDialog& d) { prompt = d.findChild<QLabel*>(QStringLiteral("DialogLabel"))->text(); },
        typeAndAccept(QStringLiteral("5"))));
    const int32_t before = Init::SearchSizeDot;
    TrackDialog::Show();
    EXPECT_EQ(prompt, QStringLiteral("Input text:"));
    EXPECT_EQ(Init::SearchSizeDot, before);
}

} // namespace
