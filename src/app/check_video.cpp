#include "app/check_video.h"

#include "platform/busy.h"
#include "platform/framesource.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/movie_header.h"
#include "platform/services.h"
#include "platform/worker.h"
#include "run/camera_store.h"
#include "state/init.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressDialog>

#include <atomic>
#include <cstdlib>
#include <optional>

namespace CheckVideo {

namespace {

// The most the message's lists take.
constexpr int kListWidth = 600;

// What the file's header claims of its frames, where that is not what the file holds: a
// header's count (or its duration at its rate) is an estimate that programs that plan by
// it (the batch's room check) take with care. Empty when they agree, to within a frame of
// a duration's rounding.
QString headerDisagrees(const QString& path, int count)
{
    QString why;
    const std::optional<MovieHeader> h = readMovieHeader(path, &why);
    if (!h || h->frames <= 0 || std::llabs(h->frames - int64_t(count)) <= 1)
        return QString();
    return QStringLiteral("Its header claims %1 frames; the file holds %2.").arg(h->frames).arg(count);
}

} // namespace

void Run()
{
    MovieReader* movie = FrameSource::movie();
    Busy::Guard busy;
    if (!movie || !Init::MovieAvailable || !busy.acquired()) {
        services().Beep();
        return;
    }
    const int count = movie->frameCount();
    QProgressDialog progress(QStringLiteral("Checking every frame of \"%1\"...").arg(Init::MovieFileName),
                             QStringLiteral("Cancel"), 0, count);
    progress.setObjectName(QStringLiteral("CheckVideoProgress"));
    progress.setWindowTitle(QStringLiteral("Check Video"));
    progress.setMinimumDuration(0);
    progress.setValue(0);
    Keys::resetCancel();

    std::atomic<int> reached{0};
    std::atomic<bool> stop{false};
    bool whole = false;
    // The window stays responsive while the worker decodes: it only shows how far it got.
    Worker::RunBeside(
        [&] {
            whole = movie->checkWhole([&](int k) {
                reached.store(k, std::memory_order_relaxed);
                return !stop.load(std::memory_order_relaxed);
            });
        },
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
            if (progress.wasCanceled() || Keys::UserCancelled())
                stop.store(true);
            progress.setValue(reached.load(std::memory_order_relaxed));
        });
    progress.reset();
    if (!whole) {
        services().MsgBox(QStringLiteral("Check Video was cancelled at frame %1 of %2.")
                              .arg(reached.load() + 1)
                              .arg(count),
                          48);
        return;
    }
    // What the camera's record says of the frames the file never held.
    const std::optional<CameraRecord::Match> match = CameraStore::MatchOpenVideo();
    const QString camera = match ? QStringLiteral("Camera record \"%1\": %2.").arg(match->sourceFile, CameraRecord::Describe(*match))
                                 : QString();
    const bool cameraQuiet = !match || match->verdict == CameraRecord::Verdict::Pass;
    const std::vector<int> missing = movie->missingFrames();
    const std::vector<int> damaged = movie->damagedFrames();
    const QString checksum = movie->checksumNote();
    const QString name = QFileInfo(Init::MovieFileName).fileName();
    const QString header = headerDisagrees(movie->filePath(), count);
    if (missing.empty() && damaged.empty()) {
        QString text = QStringLiteral("All %1 frames of \"%2\" decode intact.").arg(count).arg(name);
        if (!checksum.isEmpty())
            text += QLatin1Char('\n') + checksum.at(0).toUpper() + checksum.mid(1) + QLatin1Char('.');
        if (!camera.isEmpty())
            text += QLatin1Char('\n') + camera;
        if (!header.isEmpty())
            text += QLatin1Char('\n') + header;
        // A checksum that failed, frames the camera lost, or a header that claims other
        // frames, are worth a caution even where every frame decodes.
        services().MsgBox(text, checksum.isEmpty() && cameraQuiet && header.isEmpty() ? 64 : 48);
        return;
    }
    QStringList lines;
    lines << QStringLiteral("Of the %1 frames of \"%2\":").arg(count).arg(name);
    if (!missing.empty())
        lines << QStringLiteral("%1 missing (%2 in all): shown black; a run carries the values of the frame "
                                "before over them.")
                     .arg(FrameRanges(missing, kListWidth))
                     .arg(missing.size());
    if (!damaged.empty())
        lines << QStringLiteral("%1 damaged (%2 in all): shown as decoded; values tracked in them may be wrong.")
                     .arg(FrameRanges(damaged, kListWidth))
                     .arg(damaged.size());
    if (!checksum.isEmpty())
        lines << checksum.at(0).toUpper() + checksum.mid(1) + QLatin1Char('.');
    if (!camera.isEmpty())
        lines << camera;
    if (!header.isEmpty())
        lines << header;
    lines << QStringLiteral("Tables exported from now on list them.");
    services().MsgBox(lines.join(QLatin1Char('\n')), 48);
}

} // namespace CheckVideo
