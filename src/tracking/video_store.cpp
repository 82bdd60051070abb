#include "tracking/video_store.h"

#include "platform/filecheck.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/init.h"

#include <QFileInfo>

#include <algorithm>

namespace VideoStore {

namespace {

constexpr int32_t kMaxFrames = 9000;

// "it is a named pipe" -> "It is a named pipe."
QString asSentence(const QString& why)
{
    return why.left(1).toUpper() + why.mid(1) + QLatin1Char('.');
}

QString notOpened(const QString& name)
{
    return QStringLiteral("The video \"") + name + QStringLiteral("\" could not be opened.");
}

} // namespace

std::unique_ptr<MovieReader> OpenReader(const QString& path, QString* message)
{
    const QString name = QFileInfo(path).fileName();
    // The video library would wait forever on a pipe and read a device without end.
    if (const QString why = FileCheck::whyNotAFile(path); !why.isEmpty()) {
        *message = notOpened(name) + QStringLiteral("\n\n") + asSentence(why);
        return nullptr;
    }
    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
    if (!movie || !(movie->frameRate() > 0) || movie->frameCount() < 1) {
        *message = notOpened(name) + (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error);
        return nullptr;
    }
    return movie;
}

int32_t LimitFrameCount(int32_t frames, double fps, QString* note)
{
    if (frames > kMaxFrames) {
        *note = QStringLiteral("Tolvane can only analyze videos with a maximum of 9000 frames. At an FPS of ") + Str(fps)
            + QStringLiteral(", the total duration is limited to ") + Str(9000.0 / fps) + QStringLiteral(" sec.")
            + QStringLiteral("\n\n") + QStringLiteral("The videolength has now been limited to 6 minutes (=9000 frames).");
        return kMaxFrames;
    }
    return std::max(frames, 1);
}

void Adopt(const MovieReader& movie, const QString& name, QString* note)
{
    const bool replacing = Init::MovieAvailable;
    Init::MovieFileName = name;
    Init::FrameSizeX = movie.width();
    Init::FrameSizeY = movie.height();
    // The frame count and rate are the stream's own: no time-scale guessing.
    Init::TotalNrFrames = movie.frameCount();
    Init::SetFrameRate(movie.frameRate());
    Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
    // The cut keeps the full duration: only the frames past the limit are out of reach.
    Init::TotalNrFrames = LimitFrameCount(Init::TotalNrFrames, Init::newFPS, note);
    Init::MovieAvailable = true;
    // Marker counts, tracked data and marks of the video before would otherwise be drawn
    // over this one's frames, plotted at its rate and go into its files.
    if (replacing) {
        Init::ForgetSyncData();
        Init::ForgetTrackedData();
    }
    Init::StartTrackNr = 1;
    Init::StopTrackNr = Init::TotalNrFrames;
    Init::CalibFrameSizeX = Init::FrameSizeX;
    Init::CalibFrameSizeY = Init::FrameSizeY;
}

} // namespace VideoStore
