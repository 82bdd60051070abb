#pragma once
// One video of `tolvane track` run without any window: the video opened once as File >
// Open Video opens it, the set-up placed as the tracking window's File > Open Set-up
// places it, Go! over the range, and the data set taken for "Save
// tracked data". The opening, the gestures, the run, its frames and its steps are the
// window's own (run/video_store.h, run/run_session.h); here is only which of
// them a set-up asks for, so the rows are the window's and nothing needs a display, a
// font or an application object.
#include "analysis/tracking_state.h"
#include "datafiles/trackedfile.h"
#include "platform/movie.h"
#include "run/run_session.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace BatchRun {

class Session {
public:
    // The store with its defaults and the tracking state of a newly opened tracking
    // window, as in a program just started.
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the video as File > Open Video does, with one reader. False with *message
    // (the program's own words) when it cannot be; *notes gets what the program tells on
    // opening (a variable rate, damaged frames, a long video cut).
    bool openVideo(const QString& path, QString* message, QStringList* notes);
    MovieReader* movie() const { return m_movie.get(); }

    // The set-up on this video, as the tracking window's File > Open Set-up places it
    // (TrackingRun::Session::placeSetup), its range replaced by start..stop.
    TrackingRun::SetupPlaced placeSetup(const SetupFile::Setup& s, int32_t start, int32_t stop);

    // Whether Go! would run: something to track was placed.
    bool readyGo() const { return m_st.ReadyGo; }
    // Frames of the last run that had no picture, and that decoded with damage.
    int runMissing() const { return int(m_lastRun.missing.size()); }
    int runDamaged() const { return int(m_lastRun.damaged.size()); }
    const TrackingRun::RunResult& lastRun() const { return m_lastRun; }
    // Dots the last run lost on the way.
    int dotsLost() const;

    // Go! over the range for every kind of `kinds` in one pass; `frame` hears of each
    // frame before it is tracked. Init::NrTrackedFrames tells where it ended.
    void go(const TrackingRun::Kinds& kinds, const std::function<void(int32_t)>& frame);

    // "Save tracked data" of one kind, under the file name the window proposes for it.
    // nullopt with *problem (the window's message).
    std::optional<DataFiles::TrackedData> capture(DataFiles::Kind kind, QString* problem);

    TrackingState& state() { return m_st; }

private:
    std::unique_ptr<MovieReader> m_movie;
    TrackingState m_st;
    TrackingRun::Session m_run{m_st};
    TrackingRun::RunResult m_lastRun;
};

} // namespace BatchRun
