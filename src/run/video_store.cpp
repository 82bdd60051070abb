#include "run/video_store.h"

#include "platform/filecheck.h"
#include "run/camera_store.h"
#include "run/items_view.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "state/refined.h"

#include <QFileInfo>

#include <algorithm>

namespace VideoStore {

void ForgetVideo(TrackingState& st)
{
    Init::ForgetSyncData();
    Init::ForgetTrackedData();
    CameraStore::Forget();

    // Every item of the video before. A count left standing would be tracked on from the
    // old places, and a new click would only add to them.
    Init::NumberOfDots = 0;
    Init::BufDotX.clearAll();
    Init::BufDotY.clearAll();
    Refined::ForgetDots();
    Refined::ForgetBorders();
    Init::HiddenDots.clearAll();
    Init::NumberHiddenDots = 0;
    Init::TotalNrCorrAreas = 0;
    for (int32_t i = 1; i <= Init::kLastCorrArea; ++i) {
        Init::RefCorrArea.set(i, std::make_shared<Area>());
        Init::TestCorrArea.set(i, std::make_shared<Area>());
        Init::RefCorrPict.set(i, QImage());
        Init::CorrW.set(i, 0);
        Init::CorrH.set(i, 0);
    }
    Init::TestCorrPict = QImage();
    Init::SelLeftX = Init::SelTopY = Init::SelRightX = Init::SelBotY = 0;
    Init::BorderBuf.clearAll();
    ItemsView::ForgetDataViews();
    Init::LedArea = std::make_shared<Area>();
    Init::NrTrackedFrames = 0;

    // Marks on its traces: their rows go with the counts ForgetTrackedData cleared.
    Init::DotMarksBuf.clearAll();
    Init::BorderMarksBuf.clearAll();

    // Its data files: the information bar names none of them, and a save proposes a name
    // made from the new video's.
    Init::TrackedFileName.clear();
    Init::DotFileName.clear();
    Init::BorderFileName.clear();
    Init::SyncFileName.clear();

    // The tracking state's side of the same items.
    st.CurrArea = 0;
    st.SelArea = 0;
    st.AreaRefFrame.fill(0);
    st.NrCoord = 0;
    st.Coord.clearAll();
    st.CurrNode = 0;
    st.CurrHandle = 0;
    st.Draghandle = false;
    st.HandleNr = 0;
    st.CurveGeometry.reset();
    st.Selecting = false;
    st.SelW = st.SelH = 0;
    st.StartLedClick = false;
    st.PositionMark = st.MarkerTracking ? 1 : 0;
    st.MarkX = st.MarkY = st.Mark2X = st.Mark2Y = 0;
    st.DotRun = {};
    st.RunFirstFrame = 0;
    st.ReadyGo = false;
}


namespace {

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

std::unique_ptr<MovieReader> OpenReader(const QString& path, QString* message,
                                        const std::function<bool(double done)>& progress)
{
    const QString name = QFileInfo(path).fileName();
    // The video library would wait forever on a pipe and read a device without end.
    if (const QString why = FileCheck::whyNotAFile(path); !why.isEmpty()) {
        *message = notOpened(name) + QStringLiteral("\n\n") + asSentence(why);
        return nullptr;
    }
    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error, progress);
    if (!movie || !(movie->frameRate() > 0) || movie->frameCount() < 1) {
        *message = notOpened(name) + (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error);
        return nullptr;
    }
    if (const QString why = Init::WhyFramesDoNotFit(movie->frameCount(), {}, Init::MemoryAvailable()); !why.isEmpty()) {
        *message = notOpened(name) + QStringLiteral("\n\n") + asSentence(why);
        return nullptr;
    }
    return movie;
}

std::unique_ptr<MovieReader> OpenAnother(const MovieReader& movie, QString* message)
{
    QString error;
    std::unique_ptr<MovieReader> another = movie.openAnother(&error);
    if (!another)
        *message = notOpened(QFileInfo(movie.filePath()).fileName())
                   + (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error);
    return another;
}

void Adopt(const MovieReader& movie, const QString& name, TrackingState& st)
{
    const bool replacing = Init::MovieAvailable;
    // Data the store holds now are noted afresh in the view they are made or read in.
    ItemsView::ForgetDataViews();
    // Nothing of the video before is drawn over this one's frames, tracked on from its
    // places, plotted at its rate or saved in its files.
    if (replacing)
        ForgetVideo(st);
    Init::MovieFileName = name;
    Init::FrameSizeX = movie.width();
    Init::FrameSizeY = movie.height();
    // The frame count and rate are the stream's own: no time-scale guessing.
    Init::TotalNrFrames = movie.frameCount();
    Init::SetFrameRate(movie.frameRate());
    Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
    // Tables of the video before go with it; data read before any video was open wait
    // for theirs, over at least this one's frames.
    if (replacing)
        Init::SizeFrameTables(Init::TotalNrFrames);
    else
        Init::FitFrameTablesToFirstVideo(Init::TotalNrFrames);
    Init::MovieAvailable = true;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = Init::TotalNrFrames;
    Init::CalibFrameSizeX = Init::FrameSizeX;
    Init::CalibFrameSizeY = Init::FrameSizeY;
}

int32_t OpenedFrame()
{
    return std::clamp(Init::StartTrackNr, 1, std::max(Init::TotalNrFrames, 1));
}

} // namespace VideoStore
