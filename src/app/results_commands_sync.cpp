// The File menu's sync to a recording and the camera's record of the open video: the
// settings asked, the fit made on a worker and shown, the record read and told.
#include "app/results_commands.h"

#include "run/camera_store.h"
#include "run/movie_facts.h"
#include "datafiles/longwork.h"
#include "mainwindow/mainwindow.h"
#include "platform/framesource.h"
#include "platform/graphics.h"
#include "platform/services.h"
#include "state/filetypes.h"
#include "state/init.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ResultsCommands {

namespace {

// Caution icon: a refused fit or record.
constexpr int kCaution = 48;

} // namespace

// The marker signal and its camera retiming are made here, before the worker. The reading and the
// fit then run in one runLong job, which hands back its outcome through locals captured by
// reference and read once runLong returns. A fit that was not cancelled is returned even when it
// is refused, so the caller has to check accepted(). A cancelled job returns nullopt and leaves
// *message untouched.
std::optional<RecordingSync::SyncResult> FitStoreToEvents(const QString& eventsPath,
                                                          const RecordingSync::EventsSpec& how, QString* message,
                                                          const RecordingSync::SyncOptions& given)
{
    // The signal spans frames StartTrackNr..StopTrackNr at newFPS. The worker only reads it,
    // through its by-reference capture, and never builds it.
    RecordingSync::MarkerSignal signal = MovieFacts::MarkerSignalOf(FrameSource::movie(), Init::StartTrackNr,
                                                              Init::StopTrackNr, Init::newFPS, Init::TotalNrFrames);
    // On the camera's clock when its record places the frames, as the batch fits.
    CameraStore::Retime(CameraStore::MatchOpenVideo(), Init::StartTrackNr, Init::StopTrackNr, signal.times);
    const double ifi = Init::IFI;
    std::optional<RecordingSync::SyncResult> result;
    QString problem;
    bool cancelled = false;
    // Reading a recording of hours and matching a million events take seconds: on a
    // worker, the first half of the bar the reading, the second the fit.
    DataFiles::runLong(
        QStringLiteral("Syncing to \"%1\"").arg(QFileInfo(eventsPath).fileName()),
        [&](DataFiles::WorkState& work) {
            // The loader reports its progress f as the bar's first half, so f=0.4 shows 20%.
            // Returning false once Cancel sets work.stop asks it to stop reading.
            const auto events = RecordingSync::LoadEvents(eventsPath, how, &problem, [&](double f) {
                work.done = 0.5 * f;
                return !work.stop;
            });
            // There are no events when the file failed, with its reason in problem, or when Cancel
            // stopped the reading. work.stop tells the two apart, so a cancel shows no message.
            if (!events) {
                cancelled = work.stop;
                return;
            }
            // The progress callback is set on a copy, so the caller's options are not changed by
            // this job's callback.
            RecordingSync::SyncOptions options = given;
            options.progress = [&](double f) {
                // The fit fills the bar's second half: its f=0.5 shows 75%.
                work.done = 0.5 + 0.5 * f;
                return !work.stop;
            };
            RecordingSync::SyncResult r =
                RecordingSync::FitToEvents(RecordingSync::FlashOnsets(signal, options.flashTime), *events, ifi, options);
            // A cancelled fit is dropped, so result stays empty and no message is set.
            cancelled = r.cancelled;
            if (!cancelled)
                result = std::move(r);
        });
    // The message is set only when the events could not be read, not when the job was cancelled
    // and not when a fit came back.
    if (!result && !cancelled && message)
        *message = problem;
    return result;
}

// ReadSyncSettings finds each edit and the check box by object name, so the names here and there
// must match. The threshold and shortest-pulse fields are enabled only for a channel, and the row
// filter only otherwise. ReadSyncSettings reads a disabled field as empty.
void BuildSyncSettingsDialog(QDialog& dialog, bool channel)
{
    dialog.setObjectName(QStringLiteral("SyncSettings"));
    dialog.setWindowTitle(QStringLiteral("Sync Settings"));
    auto* form = new QFormLayout(&dialog);
    // Each edit is parented to the dialog and added as one labelled row. Its placeholder says what
    // an empty field means.
    const auto field = [&](const char* name, const QString& caption, const QString& hint) {
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName(QLatin1String(name));
        edit->setPlaceholderText(hint);
        form->addRow(caption, edit);
        return edit;
    };
    field("SyncStartEdit", QStringLiteral("Recording time at the video's start (s):"), QStringLiteral("unknown"));
    // Unchecked, a flash starts at the midpoint of its last dark frame and its first lit one.
    auto* locked = new QCheckBox(QStringLiteral("Flashes start with the frames (the camera's strobe drives the light)"),
                                 &dialog);
    locked->setObjectName(QStringLiteral("SyncFrameLockedCheck"));
    form->addRow(QString(), locked);
    field("SyncBlockEdit", QStringLiteral("Block of a file of several (1 the first):"), QStringLiteral("the whole file"));
    // The counterpart of --sync-rate: a column of sample numbers, or a channel whose file
    // tells no sampling interval.
    field("SyncRateEdit", QStringLiteral("Samples a second (Hz):"), QStringLiteral("as the file tells"));
    QLineEdit* filter =
        field("SyncFilterEdit", QStringLiteral("Rows kept (as state==1):"), QStringLiteral("every row"));
    QLineEdit* threshold =
        field("SyncThresholdEdit", QStringLiteral("Threshold of the channel:"), QStringLiteral("midpoint of its levels"));
    QLineEdit* minPulse = field("SyncMinPulseEdit", QStringLiteral("Shortest pulse (s):"), QStringLiteral("any"));
    // A column of times has no levels and no pulses.
    threshold->setEnabled(channel);
    minPulse->setEnabled(channel);
    // A channel's edges need no filter of rows.
    filter->setEnabled(!channel);
    // OK accepts and Cancel rejects; the caller knows which only from RunModal's result.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
}

// options must not be null, since it is dereferenced at once. The fields are read in order: start,
// threshold, block, shortest pulse, rate. The first bad one returns its reason, leaving the
// earlier fields already written into how and options and the later ones as they were.
QString ReadSyncSettings(const QDialog& dialog, RecordingSync::EventsSpec& how, RecordingSync::SyncOptions* options)
{
    std::optional<double>* videoStartsAt = &options->videoStartsAt;
    const QCheckBox* locked = dialog.findChild<QCheckBox*>(QStringLiteral("SyncFrameLockedCheck"));
    options->flashTime = locked && locked->isChecked() ? RecordingSync::FlashTime::FirstLitFrame
                                                        : RecordingSync::FlashTime::Midpoint;
    // Empty: untold; else a number with "." for decimals, as the program writes them.
    const auto value = [&](const char* name, std::optional<double>* out) {
        const QLineEdit* edit = dialog.findChild<QLineEdit*>(QLatin1String(name));
        const QString text = edit && edit->isEnabled() ? edit->text().trimmed() : QString();
        out->reset();
        if (text.isEmpty())
            return true;
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (ok && std::isfinite(v))
            *out = v;
        return out->has_value();
    };
    if (!value("SyncStartEdit", videoStartsAt))
        return QStringLiteral("the recording time at the video's start is no number");
    if (!value("SyncThresholdEdit", &how.threshold))
        return QStringLiteral("the threshold is no number");
    std::optional<double> block;
    // An empty block falls back to 1, which passes every test. Text such as "0", "2.5" or
    // "2000000" is refused, while "3" passes.
    if (!value("SyncBlockEdit", &block) || block.value_or(1) < 1 || block.value_or(1) != std::floor(block.value_or(1))
        || block.value_or(1) > 1e6)
        return QStringLiteral("the block is no whole number from 1 up");
    // An empty block is stored as 0, the whole file. The bound of 1e6 keeps the value within int.
    how.block = int(block.value_or(0));
    std::optional<double> minPulse;
    if (!value("SyncMinPulseEdit", &minPulse) || minPulse.value_or(0) < 0)
        return QStringLiteral("the shortest pulse is no number of seconds from 0 up");
    // An empty shortest pulse becomes 0. A negative one was refused above.
    how.minPulse = minPulse.value_or(0);
    std::optional<double> rate;
    // A rate of 0 or below, or one above 1e9, is refused. An empty rate stays 0, which the field's
    // hint calls "as the file tells".
    if (!value("SyncRateEdit", &rate) || !(rate.value_or(1) > 0) || rate.value_or(1) > 1e9)
        return QStringLiteral("the samples a second are no number above 0");
    how.sampleRate = rate.value_or(0);
    const QLineEdit* filter = dialog.findChild<QLineEdit*>(QStringLiteral("SyncFilterEdit"));
    // The filter text is passed on unparsed. For a channel the field is disabled and gives an
    // empty filter.
    how.filter = filter && filter->isEnabled() ? filter->text().trimmed() : QString();
    return QString();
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
    // The labels take DescribeFit's lines by position, from offset to pieces. lines.value gives an
    // empty text for any line past the end, so a short description leaves blank labels rather than
    // failing.
    const QStringList lines = RecordingSync::DescribeFit(f).split(QLatin1Char('\n'));
    // The refusal and the notes are shown whether or not there are pairs. The figures and the plot
    // need at least one matched pair.
    if (!result.accepted())
        label("SyncRefusal", QStringLiteral("The fit is refused: ") + result.refusal);
    if (!result.notes.isEmpty())
        label("SyncNotes", result.notes.join(QLatin1Char('\n')));
    if (!result.pairs.empty()) {
        label("SyncOffset", lines.value(0));
        label("SyncDrift", lines.value(1));
        label("SyncMatched", lines.value(2));
        label("SyncResiduals", lines.value(3));
        if (lines.size() > 4)
            label("SyncPieces", lines.value(4));
        // The residuals are drawn into a 360x140 image through Graphics and shown as the label's
        // pixmap.
        QImage plot(360, 140, QImage::Format_RGB32);
        Graphics g(&plot);
        RecordingSync::PlotResiduals(g, result);
        QLabel* p = label("SyncResidualPlot", QString());
        p->setPixmap(QPixmap::fromImage(plot));
    }
    auto* buttons = new QDialogButtonBox(&dialog);
    // Only an accepted fit gets Keep, so a refused one can only be closed. The reject button's
    // text changes to match.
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

void SyncToRecording()
{
    // The steps run in order: refuse while busy, pick the file, choose its column and edge, read
    // the settings, fit, show the fit. Init::SyncFit is replaced only at the end.
    if (MainWindow::RefusedWhileBusy())
        return;
    // Both an open movie and Init::SyncData are needed before any file is asked for.
    if (!FrameSource::movie() || !Init::SyncData) {
        services().MsgBox(QStringLiteral("There are no marker counts to sync: open the video, track its light "
                                         "marker, then sync to the recording."),
                          kCaution);
        return;
    }
    const QString path = services().GetOpenFile(FileTypes::EventsFile);
    if (path.isEmpty())
        return;
    QString message;
    const std::optional<RecordingSync::EventsFileInfo> info = RecordingSync::InspectEvents(path, &message);
    if (!info) {
        services().MsgBox(message, kCaution);
        return;
    }
    RecordingSync::EventsSpec how;
    // Whether the column may be read as a channel, whose level and pulses can be set.
    bool channel = false;
    // A file with no columns leaves how at its defaults and channel false, so the settings dialog
    // shows only the fields for times.
    if (!info->columns.empty()) {
        // The columns the file has, each with what it holds and its first values; the one
        // that looks like times (or a TTL channel) offered first.
        QStringList items;
        for (const RecordingSync::EventsColumn& c : info->columns) {
            QString what;
            switch (c.kind) {
            case RecordingSync::EventsColumn::Kind::Times: what = QStringLiteral("times"); break;
            case RecordingSync::EventsColumn::Kind::TimeAxis: what = QStringLiteral("sample times"); break;
            case RecordingSync::EventsColumn::Kind::Channel:
                what = c.twoLevels ? QStringLiteral("TTL channel") : QStringLiteral("channel");
                break;
            case RecordingSync::EventsColumn::Kind::Other: what = QStringLiteral("other"); break;
            }
            // Each column by its position too: two of one name are both shown, each its own.
            items << QStringLiteral("#%1 %2 (%3: %4%5)")
                         .arg(items.size() + 1)
                         .arg(c.name, what, c.preview.join(QStringLiteral(", ")),
                              c.preview.size() >= 6 ? QStringLiteral(", ...") : QString());
        }
        // The file's preselected column is the starting choice. A cancel or an out-of-range index
        // ends the command.
        int chosen = info->preselected;
        if (!services().ChooseItem(QStringLiteral("Column of the event times"), items, &chosen) || chosen < 0
            || chosen >= int(info->columns.size()))
            return;
        const RecordingSync::EventsColumn& c = info->columns[size_t(chosen)];
        // A name two columns share is no choice: the column by its position then.
        const auto named = std::count_if(info->columns.begin(), info->columns.end(), [&](const auto& other) {
            return other.name.trimmed().compare(c.name.trimmed(), Qt::CaseInsensitive) == 0;
        });
        how.column = named > 1 ? QStringLiteral("#%1").arg(chosen + 1) : c.name;
        // Kind Other also counts as a channel here, which enables the threshold and pulse fields.
        // Only kind Channel sets how.kind and asks for an edge.
        channel = c.kind != RecordingSync::EventsColumn::Kind::Times && c.kind != RecordingSync::EventsColumn::Kind::TimeAxis;
        if (c.kind == RecordingSync::EventsColumn::Kind::Channel) {
            how.kind = RecordingSync::EventsSpec::Kind::Channel;
            int edge = 0;
            if (!services().ChooseItem(QStringLiteral("Edges of the channel's pulses"),
                                       {QStringLiteral("Rising edges"), QStringLiteral("Falling edges")}, &edge))
                return;
            // Index 0 is rising edges. Cancelling this choice ends the command.
            how.risingEdge = edge == 0;
        }
    }
    RecordingSync::SyncOptions options;
    {
        QDialog settings(&MainWindow::instance());
        BuildSyncSettingsDialog(settings, channel);
        if (services().RunModal(settings) != QDialog::Accepted)
            return;
        if (const QString why = ReadSyncSettings(settings, how, &options); !why.isEmpty()) {
            services().MsgBox(QStringLiteral("The sync could not be made: %1.").arg(why), kCaution);
            return;
        }
    }
    const std::optional<RecordingSync::SyncResult> result = FitStoreToEvents(path, how, &message, options);
    if (!result) {
        if (!message.isEmpty())
            services().MsgBox(message, kCaution);
        return;
    }
    QDialog dialog(&MainWindow::instance());
    BuildSyncDialog(dialog, *result);
    // Init::SyncFit changes only when Keep was pressed and the fit is accepted. Close, Cancel or a
    // refused fit leave the earlier fit in place.
    if (services().RunModal(dialog) == QDialog::Accepted && result->accepted())
        Init::SyncFit = result->fit;
}

// The record is loaded with default options. On failure nothing changes: neither the camera store
// nor the sync fit.
void OpenCameraRecord()
{
    if (MainWindow::RefusedWhileBusy())
        return;
    const QString path = services().GetOpenFile(FileTypes::EventsFile);
    if (path.isEmpty())
        return;
    QString problem;
    auto record = CameraRecord::Load(path, {}, &problem);
    if (!record) {
        services().MsgBox(problem + QStringLiteral(" Nothing was changed."), kCaution);
        return;
    }
    // The new record replaces the held one, and the open video is then matched against it.
    CameraStore::Set(std::move(record));
    // A fit made on the file's own times no longer holds on the camera's.
    Init::SyncFit = {};
    const std::optional<CameraRecord::Match> m = CameraStore::MatchOpenVideo();
    // With no match, the text after the colon is empty. The other icon value is used only for a
    // Pass verdict, and the caution icon otherwise.
    services().MsgBox(QStringLiteral("Camera record \"%1\": %2.")
                          .arg(QFileInfo(path).fileName(), m ? CameraRecord::Describe(*m) : QString()),
                      m && m->verdict == CameraRecord::Verdict::Pass ? 64 : kCaution);
}

} // namespace ResultsCommands
