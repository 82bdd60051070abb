#pragma once
// One video of `tolvane track` run without any window: the video opened once, the
// set-up's items placed on the start frame as a user's gestures on the tracking canvas
// place them, Go! over the range, and the data set taken for "Save tracked data".
//
// The run itself, its frames and its steps are the tracking window's own tracking run
// session (tracking/run_session.h); here are only what the window's gestures do to the
// store and the tracking state, on the frame the session fetched. What the window only
// shows (captions, overlays, the histogram drawing, thumbnails) is left out, so the rows
// are the window's and nothing needs a display, a font or an application object.
#include "analysis/tracking_state.h"
#include "app/batch_setup.h"
#include "datafiles/trackedfile.h"
#include "platform/movie.h"
#include "tracking/run_session.h"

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

    // The view and calibration the set-up was saved with, and the range typed in.
    void applyView(const BatchSetup::Setup& s);
    void setRange(int32_t start, int32_t stop);

    // The marker rectangle dragged in light-marker mode on the start frame.
    void placeMarker(const Area& led, int32_t start);
    // The items of the set-up's own mode placed on the start frame, and the settings a
    // user sets around them.
    void placeItems(const BatchSetup::Setup& s, int32_t start);
    // A set-up file on this video, as the tracking window's File > Open Set-up re-creates
    // it: view, flips, scale and range, then each kind's items by the gestures that place
    // them (the marker box, each area on the frame of its reference picture, the dots,
    // the border selection), with their searches' settings. The kinds placed, as files.
    std::vector<DataFiles::Kind> placeSetup(const SetupFile::Setup& s, int32_t start);
    // Go! over the range for every kind placed, each frame fetched once for all of them.
    void goAll(const std::vector<DataFiles::Kind>& kinds, const std::function<void(int32_t)>& frame);
    // The data set of one kind, as "Save tracked data" in its mode writes it.
    std::optional<DataFiles::TrackedData> captureKind(DataFiles::Kind kind, QString* problem);

    // Whether Go! would run: something to track was placed.
    bool readyGo() const { return m_st.ReadyGo; }
    // Frames of the last run that had no picture, and that decoded with damage.
    int runMissing() const { return int(m_lastRun.missing.size()); }
    int runDamaged() const { return int(m_lastRun.damaged.size()); }
    const TrackingRun::RunResult& lastRun() const { return m_lastRun; }
    const std::vector<int>& runMissingFrames() const { return m_lastRun.missing; }
    const std::vector<int>& runDamagedFrames() const { return m_lastRun.damaged; }
    // Dots the last run lost on the way.
    int dotsLost() const;
    // What the last run has to tell about its start frame: the dots lost there (empty
    // when none were).
    QString lostNote() const;

    // Go! over the range in the current mode; `frame` hears of each frame before it is
    // tracked. Init::NrTrackedFrames tells where it ended.
    void go(const std::function<void(int32_t)>& frame);

    // "Save tracked data": the data set of the current mode, under the file name the
    // window proposes for it. nullopt with *problem (the window's message).
    std::optional<DataFiles::TrackedData> capture(QString* problem);

    TrackingState& state() { return m_st; }

private:
    // The tracking window's UpdateFrame for frame n outside a run: fetched whole.
    void showFrame(int32_t n);
    // The canvas the frame is drawn on: the frame size at the zoom.
    QSize canvasSize() const;
    void drag(QPoint from, QPoint to);
    void placeDots(const std::vector<QPoint>& clicks);
    void registerArea();
    QPoint canvasPoint(const SetupFile::Setup& s, SetupFile::Point p) const;
    static void setMode(DataFiles::Kind kind);
    static void setView(double zoom, int32_t orgX, int32_t orgY, int32_t orientation);

    std::unique_ptr<MovieReader> m_movie;
    TrackingState m_st;
    TrackingRun::Session m_run{m_st};
    TrackingRun::RunResult m_lastRun;
};

} // namespace BatchRun
