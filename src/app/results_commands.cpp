#include "app/results_commands.h"

#include "mainwindow/mainwindow.h"
#include "platform/framesource.h"
#include "platform/graphics.h"
#include "platform/services.h"
#include "state/filetypes.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace ResultsCommands {

namespace {

// Caution icon: a refused export or fit.
constexpr int kCaution = 48;

} // namespace

void FrameTimes(MovieReader* movie, int32_t first, int32_t last, double rate, int32_t count,
                std::vector<double>& times, std::vector<ResultsTable::FrameStatus>& status)
{
    times.clear();
    status.clear();
    for (int64_t n = first; n <= last; ++n) {
        const int32_t f = int32_t(n);
        if (!movie) {
            times.push_back(FrameNumberTime(f, rate));
            status.push_back(ResultsTable::FrameStatus::Ok);
            continue;
        }
        times.push_back(FrameSource::OwnTimeOfFrame(*movie, f, rate, count));
        switch (FrameSource::StateOfFrame(*movie, f, rate, count)) {
        case FrameSource::FrameState::Intact: status.push_back(ResultsTable::FrameStatus::Ok); break;
        case FrameSource::FrameState::Damaged: status.push_back(ResultsTable::FrameStatus::Damaged); break;
        case FrameSource::FrameState::Missing: status.push_back(ResultsTable::FrameStatus::Missing); break;
        }
    }
}

RecordingSync::MarkerSignal MarkerSignalOf(MovieReader* movie, int32_t first, int32_t last, double rate,
                                           int32_t count)
{
    RecordingSync::MarkerSignal s;
    s.firstFrame = first;
    std::vector<ResultsTable::FrameStatus> status;
    FrameTimes(movie, first, last, rate, count, s.times, status);
    for (size_t i = 0; i < status.size(); ++i) {
        const int32_t f = first + int32_t(i);
        s.counts.push_back(Init::SyncBuffer(f));
        s.missing.push_back(status[i] == ResultsTable::FrameStatus::Missing);
    }
    return s;
}

ResultsTable::VideoFacts VideoFactsOf(MovieReader* movie, const QString& path, double rate, int32_t count)
{
    ResultsTable::VideoFacts v = ResultsTable::fileFacts(path);
    if (!movie)
        return v;
    v.width = movie->width();
    v.height = movie->height();
    v.frameRate = rate;
    v.frameCount = count;
    v.variableRate = movie->variableFrameRate();
    // Frame numbers of the pictures missing or damaged, as the program numbers its frames.
    for (int32_t n = 1; n <= count; ++n) {
        switch (FrameSource::StateOfFrame(*movie, n, rate, count)) {
        case FrameSource::FrameState::Missing: v.missingFrames.push_back(n); break;
        case FrameSource::FrameState::Damaged: v.damagedFrames.push_back(n); break;
        case FrameSource::FrameState::Intact: break;
        }
    }
    return v;
}

std::optional<RecordingSync::SyncResult> FitStoreToEvents(const QString& eventsPath, const QString& column,
                                                          QString* message)
{
    const std::optional<std::vector<double>> events = RecordingSync::ReadEventTimes(eventsPath, column, message);
    if (!events)
        return std::nullopt;
    const RecordingSync::MarkerSignal signal = MarkerSignalOf(FrameSource::movie(), Init::StartTrackNr,
                                                              Init::StopTrackNr, Init::newFPS, Init::TotalNrFrames);
    RecordingSync::SyncResult result =
        RecordingSync::FitRecording(RecordingSync::FlashOnsets(signal), *events, Init::IFI);
    result.fit.eventsFile = QFileInfo(eventsPath).fileName();
    result.fit.eventsColumn = column;
    return result;
}

void BuildSyncDialog(QDialog& dialog, const RecordingSync::SyncResult& result)
{
    dialog.setObjectName(QStringLiteral("SyncDialog"));
    dialog.setWindowTitle(QStringLiteral("Sync to Recording"));
    auto* layout = new QVBoxLayout(&dialog);
    const auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, &dialog);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        layout->addWidget(l);
        return l;
    };
    const RecordingFit& f = result.fit;
    const QStringList lines = RecordingSync::DescribeFit(f).split(QLatin1Char('\n'));
    if (!result.accepted())
        label("SyncRefusal", QStringLiteral("The fit is refused: ") + result.refusal);
    if (!result.pairs.empty()) {
        label("SyncOffset", lines.value(0));
        label("SyncDrift", lines.value(1));
        label("SyncMatched", lines.value(2));
        label("SyncResiduals", lines.value(3));
        QImage plot(360, 140, QImage::Format_RGB32);
        Graphics g(&plot);
        RecordingSync::PlotResiduals(g, result);
        QLabel* p = label("SyncResidualPlot", QString());
        p->setPixmap(QPixmap::fromImage(plot));
    }
    auto* buttons = new QDialogButtonBox(&dialog);
    if (result.accepted()) {
        QPushButton* keep = buttons->addButton(QStringLiteral("Keep"), QDialogButtonBox::AcceptRole);
        keep->setObjectName(QStringLiteral("SyncKeep"));
        keep->setDefault(true);
    }
    QPushButton* cancel = buttons->addButton(result.accepted() ? QStringLiteral("Cancel") : QStringLiteral("Close"),
                                             QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("SyncCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

void ExportTable()
{
    if (MainWindow::RefusedWhileBusy())
        return;
    const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType);
    if (!kind) {
        services().MsgBox(QStringLiteral("The table could not be exported: the tracking window's mode has no "
                                         "results to export."),
                          kCaution);
        return;
    }
    // Checked before asking where to save, so a refusal costs the user no dialog.
    QString problem;
    const std::optional<DataFiles::TrackedData> data =
        DataFiles::capture(*kind, TrackingWindow::instance().state(), &problem);
    if (!data) {
        services().MsgBox(QStringLiteral("The table could not be exported: %1. Nothing was written.").arg(problem),
                          kCaution);
        return;
    }
    MovieReader* movie = FrameSource::movie();
    ResultsTable::Input in;
    in.data = &*data;
    FrameTimes(movie, data->startTrackNr, data->stopTrackNr, Init::newFPS, Init::TotalNrFrames, in.times, in.status);
    in.fit = Init::SyncFit;
    if (const QString why = ResultsTable::check(in); !why.isEmpty()) {
        services().MsgBox(QStringLiteral("The table could not be exported: %1. Nothing was written.").arg(why),
                          kCaution);
        return;
    }
    const QString base = QFileInfo(DataFiles::proposedName(Init::MovieFileName, *kind)).completeBaseName();
    const QString path = services().GetSaveFile(FileTypes::ResultsTable, base + QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    ResultsTable::Extras extras;
    extras.programVersion = ResultsTable::programVersion();
    extras.exportTime = QDateTime::currentDateTimeUtc();
    if (*kind == DataFiles::Kind::Sync)
        extras.ledThreshold = Init::LedThreshold;
    const ResultsTable::VideoFacts video =
        VideoFactsOf(movie, movie ? movie->filePath() : QString(), Init::newFPS, Init::TotalNrFrames);
    QString message;
    if (!ResultsTable::save(path, in, video, extras, &message))
        services().MsgBox(message, kCaution);
}

void SyncToRecording()
{
    if (MainWindow::RefusedWhileBusy())
        return;
    if (!FrameSource::movie() || !Init::SyncData) {
        services().MsgBox(QStringLiteral("There are no marker counts to sync: open the video, track its light "
                                         "marker, then sync to the recording."),
                          kCaution);
        return;
    }
    const QString path = services().GetOpenFile(FileTypes::EventsFile);
    if (path.isEmpty())
        return;
    QString column;
    const QStringList columns = RecordingSync::ReadEventColumns(path);
    if (!columns.isEmpty()) {
        int chosen = -1;
        if (!services().ChooseItem(QStringLiteral("Column of the event times"), columns, &chosen) || chosen < 0
            || chosen >= columns.size())
            return;
        column = columns[chosen];
    }
    QString message;
    const std::optional<RecordingSync::SyncResult> result = FitStoreToEvents(path, column, &message);
    if (!result) {
        services().MsgBox(message, kCaution);
        return;
    }
    QDialog dialog(&MainWindow::instance());
    BuildSyncDialog(dialog, *result);
    if (services().RunModal(dialog) == QDialog::Accepted && result->accepted())
        Init::SyncFit = result->fit;
}

} // namespace ResultsCommands
