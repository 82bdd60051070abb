// One video of `tolvane track`, made through the windows' own steps, so that its rows are
// those the same run in the window saves.
#include "app/batch_job.h"

#include "app/batch_setup.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/framesource.h"
#include "platform/keys.h"
#include "platform/services.h"
#include "platform/singleton.h"
#include "state/filetypes.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

namespace BatchJob {

namespace {

// The job's lines to the process that started it. Written whole, at once: that process
// reads them as they come.
void tell(const QString& line)
{
    const QByteArray bytes = line.simplified().toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The window's dialogs answered without a screen: the save dialog names the output, every
// other dialog is cancelled, and what the program would show in a message box is kept to
// be told.
class JobServices : public Services {
public:
    explicit JobServices(QString output) : m_output(std::move(output)) {}

    void MsgBox(const QString& text, int, const QString&) override { m_messages << text; }
    void Beep() override {}
    QString GetOpenFile(const QString&) override { return QString(); }
    QString GetSaveFile(const QString&, const QString&) override { return m_output; }
    int RunModal(QDialog&) override { return QDialog::Rejected; }
    QString GetExportFile() override { return QString(); }
    bool PageSetup(QPageLayout&) override { return false; }
    std::unique_ptr<QPrinter> OpenPrinterDialog(const QPageLayout&) override { return nullptr; }
    bool ChooseItem(const QString&, const QStringList&, int*) override { return false; }
    void ShowURL(const QString&) override {}
    void PlayNote(int, int, int) override {}
    void Quit(int) override {}

    // The messages since the last call.
    QStringList take() { return std::exchange(m_messages, {}); }

private:
    QString m_output;
    QStringList m_messages;
};

TrackingWindow& tw()
{
    return TrackingWindow::instance();
}

// The tab and pop-up of a mode, switched away and back as a user's choice would, so the
// window hears of the choice whatever was chosen before.
void choose(int tab, const char* popupName, int index)
{
    if (auto* tabs = tw().get<TabPanel>(QStringLiteral("TabPanel1"))) {
        tabs->setValue(tab == 0 ? 1 : 0);
        tabs->setValue(tab);
    }
    if (!popupName)
        return;
    if (auto* popup = tw().get<QComboBox>(QLatin1String(popupName))) {
        popup->setCurrentIndex(index == 0 ? 1 : 0);
        popup->setCurrentIndex(index);
    }
}

void typeInto(const char* field, int32_t value, void (TrackingWindow::*changed)())
{
    if (auto* edit = tw().get<QLineEdit>(QLatin1String(field)))
        edit->setText(QString::number(value));
    (tw().*changed)();
}

void showFrame(int32_t n)
{
    tw().state().CurrFrameNr = n;
    tw().UpdateAndRefreshFrame();
}

// The gestures of a user on the tracking canvas.
void click(Canvas& c, QPoint p)
{
    c.onMouseMove(p.x(), p.y());
    c.onMouseDown(p.x(), p.y());
    c.onMouseUp(p.x(), p.y());
}

void drag(Canvas& c, QPoint from, QPoint to)
{
    c.onMouseMove(from.x(), from.y());
    c.onMouseDown(from.x(), from.y());
    c.onMouseDrag((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    c.onMouseDrag(to.x(), to.y());
    c.onMouseUp(to.x(), to.y());
}

// The view and the calibration of the set-up, as the window had them when it was saved.
void applyView(const BatchSetup::Setup& s)
{
    Init::Zoom = s.zoom;
    Init::FrameOrgX = s.frameOrgX;
    Init::FrameOrgY = s.frameOrgY;
    Init::FlipPictureHoriz = s.orientationDir == 1 || s.orientationDir == 3;
    Init::FlipPictureVert = s.orientationDir == 2 || s.orientationDir == 3;
    Init::OrientationDir = s.orientationDir;
    if (s.hasCalibration) {
        Init::CalibMillimeters = s.calibMillimeters;
        Init::CalibPixels = s.calibPixels;
        Init::OrgXCalib = s.orgXCalib;
        Init::OrgYCalib = s.orgYCalib;
        Init::CalibHorizontal = s.calibHorizontal;
        Init::Calibrated = s.calibPixels != 0 && s.calibMillimeters != 0.0;
    }
}

// The marker rectangle dragged in light-marker mode on the start frame.
void placeMarker(const Area& led, int32_t start)
{
    choose(2, nullptr, 0);
    showFrame(start);
    if (Canvas* c = tw().trackingCanvas())
        drag(*c, QPoint(led.x1, led.y1), QPoint(led.x2, led.y2));
}

// The items of the set-up's own mode placed on the start frame, and the settings a user
// sets around them.
void placeItems(const BatchSetup::Setup& s, int32_t start)
{
    Canvas* c = tw().trackingCanvas();
    if (!c)
        return;
    switch (s.kind) {
    case DataFiles::Kind::Dot:
        choose(0, "PopupMenu1", 0);
        Init::SearchSizeDot = s.searchSizeDot;
        showFrame(start);
        for (const QPoint& p : s.dots)
            click(*c, p);
        break;
    case DataFiles::Kind::Area:
        choose(0, "PopupMenu1", 1);
        Init::CorrShiftSize = s.corrShiftSize;
        showFrame(start);
        // Each area's reference picture is taken from this frame of this video.
        for (const QRect& r : s.areas)
            drag(*c, r.topLeft(), QPoint(r.x() + r.width(), r.y() + r.height()));
        break;
    case DataFiles::Kind::Border:
        choose(1, "PopupBorderType", s.scanBorderType - 1);
        showFrame(start);
        drag(*c, s.selection.topLeft(), s.selection.bottomRight());
        // What the user set after the selection: its steps, threshold and scan.
        Init::NrBorderSteps = s.nrBorderSteps;
        Init::NrScanPixels = s.nrScanPixels;
        tw().state().ThresholdScan = s.thresholdScan;
        tw().state().UpOrDown = s.upOrDown;
        tw().state().LightToDark = s.lightToDark;
        break;
    case DataFiles::Kind::Sync:
        if (s.led)
            placeMarker(*s.led, start);
        break;
    }
}

// The messages of a step, joined for one line.
QString joined(const QStringList& messages)
{
    return messages.join(QLatin1Char(' '));
}

// Frames of first..last the reader found missing.
int missingFrames(int32_t first, int32_t last)
{
    MovieReader* movie = FrameSource::movie();
    if (!movie)
        return 0;
    int missing = 0;
    for (int32_t n = first; n <= last; ++n)
        missing += movie->isMissing(n - 1) ? 1 : 0;
    return missing;
}

// Frames of first..last decoded with damage; -1 while the reader does not tell.
int damagedFrames(int32_t, int32_t)
{
    return -1;
}

// Go! over start..stop; false when the run did not reach the stop frame.
bool go(int32_t stop)
{
    tw().PushGo_Action();
    return Init::NrTrackedFrames == stop;
}

int track(const Job& job, JobServices& services)
{
    auto fail = [](const QString& why) {
        tell(QStringLiteral("error ") + why);
        return 1;
    };

    QString message;
    const std::optional<BatchSetup::Setup> setup = BatchSetup::read(job.setup, &message);
    if (!setup)
        return fail(message);

    MainWindow& main = MainWindow::instance();
    if (!main.OpenVideo(job.video))
        return fail(joined(services.take()));
    for (const QString& note : services.take())
        tell(QStringLiteral("note ") + note);
    if (setup->frameSizeX > 0 && (setup->frameSizeX != Init::FrameSizeX || setup->frameSizeY != Init::FrameSizeY))
        return fail(QStringLiteral("its frames are %1 x %2 pixels, the set-up's %3 x %4")
                        .arg(Init::FrameSizeX)
                        .arg(Init::FrameSizeY)
                        .arg(setup->frameSizeX)
                        .arg(setup->frameSizeY));
    const int32_t start = job.start;
    const int32_t stop = job.stop > 0 ? std::min(job.stop, Init::TotalNrFrames) : Init::TotalNrFrames;
    if (start > Init::TotalNrFrames)
        return fail(QStringLiteral("the start frame %1 lies past its last frame, %2").arg(start).arg(Init::TotalNrFrames));

    // The frame picture Windows > Tracking Window makes, without showing the window.
    Init::TrackingPicture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    applyView(*setup);
    typeInto("EditTrackStartNr", start, &TrackingWindow::EditTrackStartNr_SelChange);
    typeInto("EditTrackStopNr", stop, &TrackingWindow::EditTrackStopNr_SelChange);

    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout,
                     [] { tell(QStringLiteral("progress %1").arg(TrackingWindow::instance().state().CurrFrameNr)); });
    progress.start(250);
    QElapsedTimer clock;
    clock.start();

    // The marker counts a set-up of another kind carries come from a run of their own,
    // before the items' run, as a user gets them.
    if (setup->led && setup->kind != DataFiles::Kind::Sync) {
        placeMarker(*setup->led, start);
        if (!go(stop))
            return fail(QStringLiteral("the marker run stopped at frame %1").arg(Init::NrTrackedFrames));
    }
    placeItems(*setup, start);
    // A click beside any dot finds nothing: the file would then have fewer columns than
    // the set-up, each dot under another number.
    if (setup->kind == DataFiles::Kind::Dot && Init::NumberOfDots != int32_t(setup->dots.size()))
        return fail(QStringLiteral("%1 of the set-up's %2 dots were found on frame %3")
                        .arg(Init::NumberOfDots)
                        .arg(setup->dots.size())
                        .arg(start));
    if (setup->kind == DataFiles::Kind::Area && Init::TotalNrCorrAreas != int32_t(setup->areas.size()))
        return fail(QStringLiteral("%1 of the set-up's %2 areas could be placed on frame %3")
                        .arg(Init::TotalNrCorrAreas)
                        .arg(setup->areas.size())
                        .arg(start));
    if (!tw().state().ReadyGo)
        return fail(QStringLiteral("the set-up's items could not be placed on frame %1").arg(start));
    if (!go(stop))
        return fail(QStringLiteral("the run stopped at frame %1").arg(Init::NrTrackedFrames));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    progress.stop();
    for (const QString& note : services.take())
        tell(QStringLiteral("note ") + note);

    // A stop asked for while the file is written waits for the file to be whole: the
    // output is then either the complete file or none.
    sigset_t stopping, before;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopping, &before);
    tw().SaveTrackedData2();
    const QStringList saveMessages = services.take();
    const bool saved = saveMessages.isEmpty() && QFileInfo(job.output).isFile();
    if (saved)
        tell(QStringLiteral("done %1 %2 %3 %4")
                 .arg(stop - start + 1)
                 .arg(seconds, 0, 'f', 3)
                 .arg(missingFrames(start, stop))
                 .arg(damagedFrames(start, stop)));
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (!saved)
        return fail(saveMessages.isEmpty() ? QStringLiteral("nothing was saved") : joined(saveMessages));
    return 0;
}

} // namespace

int run(int argc, char** argv, const Job& job)
{
    // No display is needed, whatever the session has.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The job's windows are never shown: what Qt warns about the desktop session (no
    // runtime folder, no fonts configured) concerns no output, and would bury the
    // command's own lines, one copy per video.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    Keys::install();
    auto owned = std::make_unique<JobServices>(job.output);
    JobServices& services = *owned;
    installServices(std::move(owned));
    FileTypes::_Initialize();

    const int status = track(job, services);
    // The windows go before the application object they were made in.
    SingleInstances::destroyAll();
    FrameSource::clear();
    return status;
}

} // namespace BatchJob
