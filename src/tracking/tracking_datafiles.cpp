// The File menu's "Save tracked data", "Open Dot file", "Open Area file" and "Open Border
// file". The files themselves are written and read in src/datafiles; these commands ask
// for the file, show what went wrong, and make the closing steps on the windows.
#include "tracking/trackingwindow.h"

#include "bordertraces/borderwindow.h"
#include "datafiles/trackedfile.h"
#include "mainwindow/mainwindow.h"
#include "platform/services.h"
#include "state/init.h"

namespace {

const QString kTextType = QStringLiteral("text/plain");
// Caution icon: the messages below report a refused save or an unreadable file.
constexpr int kCaution = 48;

QString& fileNameGlobal(DataFiles::Kind kind)
{
    switch (kind) {
    case DataFiles::Kind::Dot:
    case DataFiles::Kind::Area: return Init::DotFileName;
    case DataFiles::Kind::Border: return Init::BorderFileName;
    case DataFiles::Kind::Sync: break;
    }
    return Init::SyncFileName;
}

// The border window plots one trace per step and maps the span of the selection.
void primeBorderWindow(BorderWindow& w)
{
    w.CurrMaxVal = Init::SelBotY;
    w.CurrMinVal = Init::SelTopY;
    w.NrBorderTraces = Init::NrBorderSteps;
}

// Asks for a text file and reads it whole; only a file that reads without fault reaches
// the store. Then the replay controls are enabled. False when cancelled or refused.
bool openTracked(TrackingWindow& window, DataFiles::Kind kind)
{
    const QString path = services().GetOpenFile(kTextType);
    if (path.isEmpty())
        return false;
    QString message;
    const std::optional<DataFiles::TrackedData> data = DataFiles::read(path, kind, &message);
    if (!data) {
        services().MsgBox(message, kCaution);
        return false;
    }
    DataFiles::commit(*data, window);
    if (QWidget* replay = window.control(QStringLiteral("PlacardRePlay")))
        replay->setEnabled(true);
    return true;
}

} // namespace

void TrackingWindow::SaveTrackedData2()
{
    const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType);
    if (!kind)
        return;
    const QString name = DataFiles::proposedName(Init::MovieFileName, *kind);
    fileNameGlobal(*kind) = name;

    // Check before asking where to save, so a refusal costs the user no dialog and
    // leaves every file as it was.
    QString problem;
    const std::optional<DataFiles::TrackedData> data = DataFiles::capture(*kind, *this, &problem);
    if (!data) {
        services().MsgBox(QStringLiteral("The %1 could not be saved: %2. Nothing was written.")
                              .arg(DataFiles::kindName(*kind), problem),
                          kCaution);
        return;
    }

    const QString path = services().GetSaveFile(kTextType, name);
    if (path.isEmpty())
        return;
    QString message;
    if (!DataFiles::save(path, *data, &message)) {
        services().MsgBox(message, kCaution);
        return;
    }
    // A curved border was written with its scan-line count; from now on that is the
    // step count of the data set.
    if (*kind == DataFiles::Kind::Border)
        Init::NrBorderSteps = data->stepCount;
}

void TrackingWindow::OpenDot2()
{
    if (openTracked(*this, DataFiles::Kind::Dot))
        MainWindow::instance().UpdateInfoBar();
}

void TrackingWindow::OpenArea2()
{
    if (openTracked(*this, DataFiles::Kind::Area))
        MainWindow::instance().UpdateInfoBar();
}

void TrackingWindow::OpenBorder2()
{
    if (!openTracked(*this, DataFiles::Kind::Border))
        return;
    primeBorderWindow(BorderWindow::instance());
    MainWindow::instance().UpdateInfoBar();
}
