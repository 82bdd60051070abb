// The File menu's "Save tracked data", "Open Dot file", "Open Area file" and "Open Border
// file", and the window's operations no menu reaches yet: the binary files and the plain
// text exports. The files themselves are written and read in src/datafiles; these
// operations ask for the file, show what went wrong, and make the closing steps on the
// windows.
#include "tracking/trackingwindow.h"

#include "bordertraces/borderwindow.h"
#include "datafiles/binaryfile.h"
#include "datafiles/textexport.h"
#include "datafiles/trackedfile.h"
#include "datafiles/unsaved.h"
#include "tracking/unsaved_prompt.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/filetypes.h"
#include "state/init.h"
#include "run/items_view.h"
#include "run/run_store.h"
#include "run/video_store.h"
#include "state/store_events.h"

#include <QFileInfo>

#include <functional>

namespace {

const QString kTextType = QStringLiteral("text/plain");
// Caution icon: the messages below report a refused save or an unreadable file.
constexpr int kCaution = 48;

// The kind a dialog offers, so that it shows only files of that kind under our name for it.
QString dialogKind(DataFiles::Kind kind, bool binary = false)
{
    switch (kind) {
    case DataFiles::Kind::Dot: return binary ? FileTypes::BinaryDotFile : FileTypes::DotFile;
    case DataFiles::Kind::Area: return binary ? FileTypes::BinaryAreaFile : FileTypes::AreaFile;
    case DataFiles::Kind::Border: return binary ? FileTypes::BinaryBorderFile : FileTypes::BorderFile;
    case DataFiles::Kind::Sync: break;
    }
    return FileTypes::SyncFile;
}

// The name the windows show for the data of `kind`: the file as last saved or read. A
// sync file's name is shown nowhere.
void noteFileOnDisk(DataFiles::Kind kind, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    switch (kind) {
    case DataFiles::Kind::Dot:
    case DataFiles::Kind::Area: Init::DotFileNameOnDisk = name; break;
    case DataFiles::Kind::Border: Init::BorderFileNameOnDisk = name; break;
    case DataFiles::Kind::Sync: return;
    }
    Init::TrackedFileName = name;
}

// The file that holds the data of `kind` as the store holds them now, for the exports that
// name it (the waves' JSON) while the data stay unchanged.
void noteFileHolding(DataFiles::Kind kind, const QString& path)
{
    if (kind == DataFiles::Kind::Sync)
        return;
    Unsaved::noteFile(kind == DataFiles::Kind::Border ? Unsaved::Part::Borders : Unsaved::Part::Dots,
                      QFileInfo(path).fileName());
}

// The border window plots one trace per step and maps the span of the selection.
void primeBorderWindow(BorderWindow& w)
{
    w.CurrMaxVal = Init::SelBotY;
    w.CurrMinVal = Init::SelTopY;
    w.NrBorderTraces = Init::NrBorderSteps;
}

// A binary file holds no selection: the border window learns only the step count.
template <typename W>
void primeBorderTraceCount(W& w)
{
    if constexpr (requires { w.NrBorderTraces = int32_t(); })
        w.NrBorderTraces = Init::NrBorderSteps;
}

// The step button shows the count of the border just read: scan lines for a curve,
// border steps otherwise.
void showBorderSteps(TrackingWindow& window)
{
    window.setCaption(QStringLiteral("PushNrBorderSteps"),
                      Init::ScanBorderType == 3 ? QStringLiteral("Nr Handles: ") + Str(window.state().HandleNr)
                                                : QStringLiteral("Nr Border Steps: ") + Str(Init::NrBorderSteps));
}

void enableReplay(TrackingWindow& window)
{
    if (QWidget* replay = window.control(QStringLiteral("PlacardRePlay")))
        replay->setEnabled(true);
}

// What a data set of `kind` replaces in the store: the data of its kind with their marks,
// and the marker counts when it brings counts.
Unsaved::Parts partsReplaced(DataFiles::Kind kind, bool markerCounts)
{
    Unsaved::Parts parts;
    switch (kind) {
    case DataFiles::Kind::Dot:
    case DataFiles::Kind::Area: parts.dots = true; break;
    case DataFiles::Kind::Border: parts.borders = true; break;
    case DataFiles::Kind::Sync: parts.marker = true; break;
    }
    parts.marker = parts.marker || markerCounts;
    return parts;
}

// The table a kind's positions are held in.
ItemsView::Data dataOf(DataFiles::Kind kind)
{
    return kind == DataFiles::Kind::Border ? ItemsView::Data::Borders : ItemsView::Data::Dots;
}

// A file's positions are canvas pixels of the view it brings, now in force.
void dataReadHere(DataFiles::Kind kind)
{
    if (kind != DataFiles::Kind::Sync)
        ItemsView::DataMadeHere(dataOf(kind));
}

// Asks for a text file and reads it whole; only a file that reads without fault reaches
// the store, and only once what it replaces is saved or let go. Then the replay controls
// are enabled. False when cancelled or refused.
bool openTracked(TrackingWindow& window, DataFiles::Kind kind)
{
    const QString path = services().GetOpenFile(dialogKind(kind));
    if (path.isEmpty())
        return false;
    QString message;
    const std::optional<DataFiles::TrackedData> data = DataFiles::read(path, kind, &message);
    if (!data) {
        services().MsgBox(message, kCaution);
        return false;
    }
    const Unsaved::Parts replaced = partsReplaced(kind, data->syncData || kind == DataFiles::Kind::Sync);
    if (!UnsavedPrompt::Ask(replaced, QStringLiteral("reading \"%1\"").arg(QFileInfo(path).fileName())))
        return false;
    DataFiles::commit(*data, window.state());
    dataReadHere(kind);
    noteFileOnDisk(kind, path);
    // What the file brought is kept in it.
    Unsaved::markSaved(replaced);
    noteFileHolding(kind, path);
    // The file brings its range, view and settings: the controls show them.
    window.ShowSettingsInForce();
    enableReplay(window);
    // Data of a video of another length were read over the open video's frames.
    if (!message.isEmpty())
        services().MsgBox(message);
    return true;
}

// The binary counterpart of openTracked, for dot and border files.
bool openBinary(TrackingWindow& window, DataFiles::Kind kind)
{
    const QString path = services().GetOpenFile(dialogKind(kind, true));
    if (path.isEmpty())
        return false;
    QString message;
    const std::optional<DataFiles::BinaryData> data = DataFiles::readBinary(path, kind, &message);
    if (!data) {
        services().MsgBox(message, kCaution);
        return false;
    }
    const Unsaved::Parts replaced = partsReplaced(kind, false);
    if (!UnsavedPrompt::Ask(replaced, QStringLiteral("reading \"%1\"").arg(QFileInfo(path).fileName())))
        return false;
    DataFiles::commitBinary(*data, QFileInfo(path).fileName(), window.state());
    dataReadHere(kind);
    noteFileOnDisk(kind, path);
    Unsaved::markSaved(replaced);
    noteFileHolding(kind, path);
    window.ShowSettingsInForce();
    enableReplay(window);
    if (!message.isEmpty())
        services().MsgBox(message);
    return true;
}

// Asks where to write a plain text export and writes it; the check comes first, so a
// refusal costs the user no dialog. Nothing is written when the dialog is cancelled.
void saveExport(const QString& proposedName, const QString& problem,
                const std::function<bool(const QString&, QString*)>& save)
{
    if (!problem.isEmpty()) {
        services().MsgBox(QStringLiteral("The text export could not be saved: %1. Nothing was written.").arg(problem),
                          kCaution);
        return;
    }
    const QString path = services().GetSaveFile(kTextType, proposedName);
    if (path.isEmpty())
        return;
    QString message;
    if (!save(path, &message))
        services().MsgBox(message, kCaution);
}

} // namespace

void TrackingWindow::SaveTrackedData2()
{
    if (const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType))
        SaveTrackedKind(*kind);
}

bool TrackingWindow::SaveTrackedKind(DataFiles::Kind kind)
{
    const QString name = DataFiles::proposedName(Init::MovieFileName, kind);
    RunStore::FileNameOf(kind) = name;

    // Check before asking where to save, so a refusal costs the user no dialog and
    // leaves every file as it was.
    QString problem;
    std::optional<DataFiles::TrackedData> data;
    {
        const ItemsView::InDataView asMade(dataOf(kind));
        data = DataFiles::capture(kind, m_state, &problem);
    }
    if (!data) {
        services().MsgBox(QStringLiteral("The %1 could not be saved: %2. Nothing was written.")
                              .arg(DataFiles::kindName(kind), problem),
                          kCaution);
        return false;
    }

    const QString path = services().GetSaveFile(dialogKind(kind), name);
    if (path.isEmpty())
        return false;
    // The file records the name it is saved under, whatever was proposed.
    data->dataFileName = QFileInfo(path).fileName();
    QString message;
    if (!DataFiles::save(path, *data, &message)) {
        services().MsgBox(message, kCaution);
        return false;
    }
    RunStore::FileNameOf(kind) = data->dataFileName;
    noteFileOnDisk(kind, path);
    // A curved border was written with its scan-line count; from now on that is the
    // step count of the data set.
    if (kind == DataFiles::Kind::Border)
        Init::NrBorderSteps = data->stepCount;
    // The marker counts ride in every kind's file; their marks only in a marker file.
    Unsaved::markSaved(partsReplaced(kind, kind == DataFiles::Kind::Sync
                                               || (data->syncData && Init::NumberOfSyncMarks == 0)));
    noteFileHolding(kind, path);
    emit StoreEvents::instance().infoChanged();
    return true;
}

void TrackingWindow::OpenDot2()
{
    if (!openTracked(*this, DataFiles::Kind::Dot))
        return;
    emit StoreEvents::instance().infoChanged();
    emit StoreEvents::instance().dataChanged();
}

void TrackingWindow::OpenArea2()
{
    if (!openTracked(*this, DataFiles::Kind::Area))
        return;
    emit StoreEvents::instance().infoChanged();
    emit StoreEvents::instance().dataChanged();
}

void TrackingWindow::StartAnew()
{
    VideoStore::ForgetVideo(m_state);
    InitTrackingWindow();
    if (Init::MovieAvailable)
        ShowOpenedVideo();
    if (QWidget* replay = control(QStringLiteral("PlacardRePlay")))
        replay->setEnabled(false);
    emit StoreEvents::instance().infoChanged();
    emit StoreEvents::instance().dataChanged();
}

void TrackingWindow::OpenMarker2()
{
    if (!openTracked(*this, DataFiles::Kind::Sync))
        return;
    emit StoreEvents::instance().infoChanged();
    emit StoreEvents::instance().dataChanged();
}

void TrackingWindow::OpenBorder2()
{
    if (!openTracked(*this, DataFiles::Kind::Border))
        return;
    primeBorderWindow(BorderWindow::instance());
    showBorderSteps(*this);
    emit StoreEvents::instance().infoChanged();
    emit StoreEvents::instance().dataChanged();
}

// ---------------------------------------------------------------------------------------
// Binary files

void TrackingWindow::SaveTrackedData()
{
    setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::NumberOfDots));
    const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType);
    if (!kind || *kind == DataFiles::Kind::Sync)
        return;
    const QString name = DataFiles::proposedName(Init::MovieFileName, *kind);

    QString problem;
    if (!DataFiles::binaryBytes(*kind, m_state, &problem)) {
        services().MsgBox(QStringLiteral("The binary %1 could not be saved: %2. Nothing was written.")
                              .arg(DataFiles::kindName(*kind), problem),
                          kCaution);
        return;
    }
    const QString path = services().GetSaveFile(dialogKind(*kind, true), name);
    // Unlike the text files' command, a cancelled dialog leaves the file name as it was.
    if (path.isEmpty())
        return;
    // The file records the name it is saved under, whatever was proposed.
    RunStore::FileNameOf(*kind) = QFileInfo(path).fileName();
    QString message;
    if (!DataFiles::saveBinary(path, *kind, m_state, &message)) {
        services().MsgBox(message, kCaution);
        return;
    }
    noteFileOnDisk(*kind, path);
    Unsaved::markSaved(partsReplaced(*kind, false));
    noteFileHolding(*kind, path);
    emit StoreEvents::instance().infoChanged();
}

void TrackingWindow::OpenDot()
{
    if (!openBinary(*this, DataFiles::Kind::Dot))
        return;
    emit StoreEvents::instance().infoChanged();
    emit StoreEvents::instance().dataChanged();
}

void TrackingWindow::OpenBorder()
{
    if (!openBinary(*this, DataFiles::Kind::Border))
        return;
    primeBorderTraceCount(BorderWindow::instance());
    showBorderSteps(*this);
    emit StoreEvents::instance().infoChanged();
    emit StoreEvents::instance().dataChanged();
}

// ---------------------------------------------------------------------------------------
// Plain text exports

void TrackingWindow::SaveAsText()
{
    TrackingWindow& window = TrackingWindow::instance();
    if (Init::TrackMode == 1)
        window.SaveDotsAsText();
    else if (Init::TrackMode == 2)
        window.SaveBorderAsText();
}

void TrackingWindow::SaveDotsAsText()
{
    saveExport(DataFiles::textExportName(Init::DotFileName, DataFiles::Kind::Dot), DataFiles::checkDotTextExport(),
               [](const QString& path, QString* message) { return DataFiles::saveDotTextExport(path, message); });
}

void TrackingWindow::SaveBorderAsText()
{
    saveExport(DataFiles::textExportName(Init::BorderFileName, DataFiles::Kind::Border),
               DataFiles::checkBorderTextExport(), [this](const QString& path, QString* message) {
                   return DataFiles::saveBorderTextExport(path, m_state, message);
               });
}

void TrackingWindow::testSave()
{
    saveExport(QStringLiteral("TestSave.txt"), QString(), [this](const QString& path, QString* message) {
        return DataFiles::saveTestSave(path, m_state.LightToDark, message);
    });
}
