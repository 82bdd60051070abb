// One video of `tolvane track`, on the store and a tracking state of its own, with no
// window made: the video opened as File > Open Video opens it, the set-up placed by the
// tracking window's gestures and tracked by its run session.
#include "batch/batch_run.h"

#include "state/init.h"
#include "run/run_store.h"
#include "run/video_store.h"

#include <QFileInfo>

#include <algorithm>

namespace BatchRun {

namespace {

// Pictures the reader may keep (see openVideo): fewer than a read-ahead needs (the two a
// run keeps behind it, the caller's and one ahead), so that the reader starts no thread
// of its own and a job's threads stay within its share.
constexpr int64_t kCachedPictures = 3;

} // namespace

Session::Session()
{
    // The main window's opening, then the tracking window's.
    Init::InitTolvane();
    TrackingRun::OpeningDefaults(m_st);
}

bool Session::openVideo(const QString& path, QString* message, QStringList* notes)
{
    m_movie = VideoStore::OpenReader(path, message);
    if (!m_movie)
        return false;
    // A run asks for each frame once, in order, after one frame asked twice (the start
    // frame, where the items are placed). A cache of a few pictures serves that, and one
    // too small to read ahead keeps the reader on the caller's thread and off fresh
    // memory for the frames it would decode ahead: with the jobs filling the cores, a
    // video took about a quarter less processor time so, and a job alone no longer.
    m_movie->setCacheLimit(kCachedPictures * int64_t(m_movie->width()) * m_movie->height() * 4);

    VideoStore::Adopt(*m_movie, QFileInfo(path).fileName(), m_st);

    // The tracking window hears of the new video (InitTrackingWindow, ShowOpenedVideo).
    TrackingRun::InitDefaults(m_st);
    m_st.CurrFrameNr = VideoStore::OpenedFrame();
    Init::FrameStep = static_cast<float>(Init::newFPS);

    if (const QString note = m_movie->openingNote(); !note.isEmpty())
        *notes << note;
    return true;
}

TrackingRun::SetupPlaced Session::placeSetup(const SetupFile::Setup& s, int32_t start, int32_t stop)
{
    SetupFile::Setup ranged = s;
    ranged.start = start;
    ranged.stop = stop;
    return m_run.placeSetup(ranged, m_movie.get());
}

void Session::go(const TrackingRun::Kinds& kinds, const std::function<void(int32_t)>& frame)
{
    m_lastRun = TrackingRun::RunResult{};
    if (!m_movie) {
        Init::NrTrackedFrames = 0;
        return;
    }
    TrackingRun::RunHooks hooks;
    hooks.frameStarts = [&frame](int32_t f, int32_t, int32_t) {
        if (frame)
            frame(f);
    };
    // Nobody sees a job's frames: each is made only where its searches read.
    hooks.wantWhole = [](int32_t, int32_t) { return false; };
    hooks.canvasSize = [] { return TrackingRun::CanvasOfFrame(); };
    m_lastRun = m_run.go(m_movie.get(), kinds, hooks);
}

int Session::dotsLost() const
{
    return int(std::count(m_st.DotRun.lost.begin(), m_st.DotRun.lost.end(), true));
}

std::optional<DataFiles::TrackedData> Session::capture(DataFiles::Kind kind, QString* problem)
{
    RunStore::FileNameOf(kind) = DataFiles::proposedName(Init::MovieFileName, kind);
    QString why;
    std::optional<DataFiles::TrackedData> data = DataFiles::capture(kind, m_st, &why);
    if (!data)
        *problem = QStringLiteral("The %1 could not be saved: %2. Nothing was written.").arg(DataFiles::kindName(kind), why);
    return data;
}

} // namespace BatchRun
