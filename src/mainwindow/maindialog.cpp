#include "mainwindow/maindialog.h"

#include "mainwindow/mainwindow.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const ValueDialogLayout& mainDialogLayout()
{
    using Part = ValueDialogLayout::Part;
    using Font = ValueDialogFont;
    static const ValueDialogLayout l{
        .name = QStringLiteral("MainDialog"),
        .title = QStringLiteral("Main Window Dialog"),
        .size = {338, 151},
        .minimumSize = {64, 64},
        .order = {Part::Edit, Part::Ok, Part::Cancel, Part::Label},
        .label = {0, 9, 335, 28},
        .edit = {109, 49, 80, 22},
        .ok = {64, 101, 60, 20},
        .cancel = {196, 101, 60, 20},
        .labelFont = {Font::Kind::Layout, 12},
        .editFont = {Font::Kind::Layout, 12},
    };
    return l;
}

} // namespace

MainDialog::MainDialog(QWidget* parent) : ValueInputDialog(mainDialogLayout(), parent)
{
    Event_Open();
}

void MainDialog::Event_Open()
{
    QString prompt;
    QString value;
    switch (Init::MainDialogNr) {
    case 1:
        prompt = QStringLiteral("Give the calibration size in mm");
        value = Str(Init::CalibMillimeters);
        break;
    case 2:
        prompt = QStringLiteral("Give the calibration size in pixels");
        value = Str(Init::CalibPixels);
        break;
    case 3:
        prompt = QStringLiteral("Give the x-coordinate of the calibration symbol");
        value = Str(Init::OrgXCalib);
        break;
    case 4:
        prompt = QStringLiteral("Give the y-coordinate of the calibration symbol");
        value = Str(Init::OrgYCalib);
        break;
    case 5:
        prompt = QStringLiteral("Give new Frames per second (FPS) value");
        value = Str(Init::newFPS);
        break;
    case 7:
        prompt = QStringLiteral("Give new total nr of frames");
        value = Str(Init::TotalNrFrames);
        break;
    default:
        // Only the six buttons open this dialog; any other number leaves the layout text.
        return;
    }
    showValue(prompt, value);
}

void MainDialog::HighLighttext(QLineEdit* field)
{
    selectWholeText(field);
}

void MainDialog::OkButton_Action()
{
    accept();
}

void MainDialog::CancelButton_Action()
{
    reject();
}

namespace {

QPushButton* button(const char* name)
{
    return MainWindow::instance().get<QPushButton>(QLatin1String(name));
}

void setCaption(const char* name, const QString& caption)
{
    if (QPushButton* b = button(name)) {
        b->setText(caption);
        b->update();
    }
}

void setDurationText()
{
    if (auto* l = MainWindow::instance().get<QLabel>(QStringLiteral("StaticTextDuration")))
        l->setText(Format(Init::MovieDuration, QStringLiteral("####.##")));
}

} // namespace

void MainDialog::StoreValue()
{
    const QString text = EditInput->text();
    MainWindow& main = MainWindow::instance();
    switch (Init::MainDialogNr) {
    case 1:
        Init::CalibMillimeters = Val(text);
        setCaption("PushCalibMM", Str(Init::CalibMillimeters));
        MainWindow::UpdateCalibrated();
        break;
    case 2:
        Init::CalibPixels = Int(Val(text));
        setCaption("PushCalibPixels", Str(Init::CalibPixels));
        MainWindow::UpdateCalibrated();
        break;
    case 3:
        Init::OrgXCalib = Int(Val(text));
        setCaption("PushXCalib", Str(Init::OrgXCalib));
        break;
    case 4:
        Init::OrgYCalib = Int(Val(text));
        setCaption("PushYCalib", Str(Init::OrgYCalib));
        break;
    case 5: {
        if (MainWindow::RefusedWhileBusy())
            break;
        // Every frame time divides by the rate: a rate of 0 or below is refused whole.
        if (!Init::SetFrameRate(Val(text))) {
            services().Beep();
            services().MsgBox(QStringLiteral("The frame rate must be a number greater than 0. It stays at ")
                                  + Str(Init::newFPS) + QStringLiteral(" frames per second."),
                              48);
            break;
        }
        setCaption("PushFPS", Str(Init::newFPS));
        const int32_t n = MainWindow::LimitFrameCount(Int(Init::MovieDuration * Init::newFPS));
        Init::TotalNrFrames = n;
        Init::StopTrackNr = n;
        main.UpdateInfoBar();
        setDurationText();
        setCaption("PushTotalNrFrames", Str(Init::TotalNrFrames));
        TrackingWindow::instance().InitTrackingWindow();
        break;
    }
    case 7: {
        if (MainWindow::RefusedWhileBusy())
            break;
        const int32_t n = MainWindow::LimitFrameCount(Int(Val(text)));
        Init::TotalNrFrames = n;
        setCaption("PushTotalNrFrames", Str(Init::TotalNrFrames));
        if (Init::newFPS > 0)
            Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
        Init::StopTrackNr = Init::TotalNrFrames;
        main.UpdateInfoBar();
        setDurationText();
        setCaption("PushFPS", Str(Init::newFPS));
        TrackingWindow::instance().InitTrackingWindow();
        break;
    }
    default:
        break;
    }
    main.UpdateInfoBar();
}
