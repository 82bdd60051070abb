#include "mainwindow/recovery_prompt.h"

#include "datafiles/setupfile.h"
#include "datafiles/unsaved.h"
#include "mainwindow/mainwindow.h"
#include "platform/choicedialog.h"
#include "platform/services.h"
#include "run/items_view.h"
#include "state/init.h"
#include "state/store_events.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <memory>

namespace RecoveryPrompt {

namespace {

// Caution icon: the kept work could not be restored.
constexpr int kCaution = 48;

// The border file first: the kinds' files all carry the marker counts, and the marker
// file, last, brings the marks set on them as well.
int order(DataFiles::Kind k)
{
    switch (k) {
    case DataFiles::Kind::Border: return 0;
    case DataFiles::Kind::Dot:
    case DataFiles::Kind::Area: return 1;
    case DataFiles::Kind::Sync: return 2;
    }
    return 3;
}

} // namespace

void Start(const QString& folder)
{
    if (!Recovery::begin(folder))
        return;
    // A generation names the view its data were made in. The store is the event thread's:
    // during a run, whose thread takes generations too, the data's view is the one in force.
    Recovery::setDataViewHook([](DataFiles::Kind kind) -> std::shared_ptr<void> {
        if (kind == DataFiles::Kind::Sync || QThread::currentThread() != QCoreApplication::instance()->thread())
            return nullptr;
        return std::make_shared<ItemsView::InDataView>(kind == DataFiles::Kind::Border ? ItemsView::Data::Borders
                                                                                      : ItemsView::Data::Dots);
    });
    Unsaved::setWhenAllKept([] { Recovery::clear(); });
    QString where;
    const std::optional<Recovery::Manifest> left = Recovery::leftOver(&where);
    if (!left)
        return;
    ChoiceDialog offer(QStringLiteral("RecoveryOffer"), QStringLiteral("Restore work"),
                       Recovery::describe(*left)
                           + QStringLiteral("\n\nRestore it? Discard removes it; Later keeps it for the next start "
                                            "(this session's work is not kept meanwhile)."),
                       {{QStringLiteral("PushRestore"), QStringLiteral("&Restore"), Qt::Key_R, Restore},
                        {QStringLiteral("PushDiscard"), QStringLiteral("&Discard"), Qt::Key_D, Discard},
                        {QStringLiteral("PushLater"), QStringLiteral("&Later"), Qt::Key_L, Later}});
    switch (services().RunModal(offer)) {
    case Restore:
        RestoreFrom(where);
        break;
    case Discard: Recovery::clear(); break;
    default:
        // Kept as it is: this session writes nothing over it.
        Unsaved::setWhenAllKept(nullptr);
        Recovery::end();
        break;
    }
}

bool RestoreFrom(const QString& generationFolder)
{
    QString problem;
    std::optional<Recovery::Restored> kept = Recovery::read(generationFolder, &problem);
    const QString failed = QStringLiteral("The kept work could not be restored: %1. It stays in \"%2\".");
    if (!kept) {
        services().MsgBox(failed.arg(problem, QDir::toNativeSeparators(generationFolder)), kCaution);
        return false;
    }
    const Recovery::Manifest& m = kept->manifest;
    if (!m.videoPath.isEmpty()) {
        if (!QFileInfo(m.videoPath).isFile()) {
            services().MsgBox(failed.arg(QStringLiteral("its video \"%1\" is not there").arg(m.videoPath),
                                         QDir::toNativeSeparators(generationFolder)),
                              kCaution);
            return false;
        }
        if (!MainWindow::instance().OpenVideo(m.videoPath))
            return false;
    }
    TrackingWindow& w = TrackingWindow::instance();
    if (!kept->setup.isEmpty()) {
        if (const std::optional<SetupFile::Setup> s = SetupFile::parse(kept->setup, &problem))
            w.PlaceSetup(*s, QStringLiteral("kept with the work"));
    }
    std::stable_sort(kept->data.begin(), kept->data.end(),
                     [](const DataFiles::TrackedData& a, const DataFiles::TrackedData& b) {
                         return order(a.kind) < order(b.kind);
                     });
    for (const DataFiles::TrackedData& d : kept->data) {
        {
            // The view the data bring comes in force, their flips with it; the items placed
            // by the set-up stay on the frame pixels they were placed on.
            ItemsView::Changing changing;
            DataFiles::commit(d, w.state());
            if (d.kind != DataFiles::Kind::Sync) {
                Init::FlipPictureHoriz = d.orientationDir == 1 || d.orientationDir == 3;
                Init::FlipPictureVert = d.orientationDir == 2 || d.orientationDir == 3;
            }
        }
        // Its positions are canvas pixels of the view it brings, now in force.
        if (d.kind == DataFiles::Kind::Dot || d.kind == DataFiles::Kind::Area)
            ItemsView::DataMadeHere(ItemsView::Data::Dots);
        else if (d.kind == DataFiles::Kind::Border)
            ItemsView::DataMadeHere(ItemsView::Data::Borders);
    }
    // The mode the work was done in, whichever file came last.
    if (m.trackMode >= 1)
        Init::TrackMode = m.trackMode;
    if (m.dotType >= 1)
        Init::DotType = m.dotType;
    w.ShowSettingsInForce();
    w.UpdateGoButton();
    w.TrackingCanvasRefresh();
    emit StoreEvents::instance().infoChanged();
    emit StoreEvents::instance().dataChanged();
    return true;
}

void Finish()
{
    Recovery::clear(true);
    Recovery::end();
}

} // namespace RecoveryPrompt
