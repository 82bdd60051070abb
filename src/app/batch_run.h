#pragma once
// One video of `tolvane track` run without any window: the video opened once, the
// set-up's items placed on the start frame as a user's gestures on the tracking canvas
// place them, Go! over the range, and the data set taken for "Save tracked data".
//
// Each step does what the tracking window's does to the shared store and the tracking
// state, through the same analyses and store adapters, on the same pictures: the frame
// as fetched and flipped, and the frame as drawn on the canvas where the window's
// searches read that. What the window only shows (captions, overlays, the histogram
// drawing, thumbnails) is left out, so the rows are the window's and nothing needs a
// display, a font or an application object.
#include "analysis/tracking_state.h"
#include "app/batch_setup.h"
#include "datafiles/trackedfile.h"
#include "platform/movie.h"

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
    // Whether Go! would run: something to track was placed.
    bool readyGo() const { return m_st.ReadyGo; }
    // Frames of the last run that had no picture, and that decoded with damage.
    int runMissing() const { return m_runMissing; }
    int runDamaged() const { return m_runDamaged; }

    // Go! over the range in the current mode; `frame` hears of each frame before it is
    // tracked. Init::NrTrackedFrames tells where it ended.
    void go(const std::function<void(int32_t)>& frame);

    // "Save tracked data": the data set of the current mode, under the file name the
    // window proposes for it. nullopt with *problem (the window's message).
    std::optional<DataFiles::TrackedData> capture(QString* problem);

    TrackingState& state() { return m_st; }

private:
    // The tracking window's UpdateFrame for frame n: fetched, flipped, its state noted.
    // Within a run (`searchesOnly`), the frame is made only where its searches read.
    void showFrame(int32_t n, bool searchesOnly = false);
    QImage fetchFrame(int32_t n, bool searchesOnly);
    // The canvas the frame is drawn on: the frame size at the zoom.
    int canvasWidth() const;
    int canvasHeight() const;
    // The frame as drawn on the canvas, for the searches that read it (made once per
    // frame; at zoom 1 without an origin, the frame itself).
    const QImage& framePicture();
    void drag(QPoint from, QPoint to);
    void placeDots(const std::vector<QPoint>& clicks);
    void registerArea();
    void trackFrame(int32_t f, int32_t first);

    std::unique_ptr<MovieReader> m_movie;
    TrackingState m_st;
    bool m_frameMissing = false;
    bool m_frameDamaged = false;
    int m_runMissing = 0;
    int m_runDamaged = 0;
    bool m_framePictureMade = false;
    QImage m_regionPicture;   // the frame of a run, made where its searches read
};

} // namespace BatchRun
