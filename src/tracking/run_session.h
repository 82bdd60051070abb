#pragma once
// One tracking run, with or without a window: the tracking window's Go! and a job of
// `tolvane track` both go through a Session, so the same video and set-up give the same
// rows in both.
//
// The session owns the frame of the run: it fetches frame n of a movie, whole or only
// where the frame's searches read, flips it as shown, notes whether it is missing or
// damaged, and makes from it the working picture (the frame as drawn on the canvas). Each
// mode's step hands that picture to the store adapters as an argument; none of them
// reads the picture a window draws. What only a window does (painting, yielding,
// progress, cancel, captions, thumbnails) comes in through hooks, so the session needs no
// widget, display or font.
#include "analysis/borders.h"
#include "analysis/tracking_state.h"
#include "platform/graphics.h"
#include "platform/movie.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace TrackingRun {

// The store and `st` as a newly opened tracking window sets them (its open handler and
// its initialisation); the window then only shows them in its controls.
void OpeningDefaults(TrackingState& st);
// What the tracking window sets anew of `st` when it is initialised again: a new video,
// another frame count, another frame size.
void InitDefaults(TrackingState& st);

// The last frame a run may process: the video's last frame within the buffers, or the
// buffers' last one without a video (the run then only steps through the range).
int32_t LastRunFrame();

// How the frames of a run were taken: whole, or only where its searches read.
struct RunFrames {
    int whole = 0;
    int regions = 0;
};

// What a window adds to a mode's step.
struct StepHooks {
    // Areas: before area i is searched, and after, with whether it was.
    std::function<void(int32_t)> areaStarts;
    std::function<void(int32_t, bool)> areaDone;
    // Straight borders: before the columns are scanned (the window sets its pen).
    std::function<void()> bordersStart;
    // A curved border is scanned as drawn on this surface, with these hooks; without a
    // surface no curve is scanned.
    Graphics* curveSurface = nullptr;
    Borders::ScanHooks curveHooks;
};

// What a window adds to a run.
struct RunHooks {
    // Asked before every frame; true stops the run there.
    std::function<bool()> cancelled;
    // Frame f of first..last is about to be fetched (progress).
    std::function<void(int32_t f, int32_t first, int32_t last)> frameStarts;
    // Whether frame f (of ..last) is fetched whole, for being shown; otherwise only where
    // its searches read.
    std::function<bool(int32_t f, int32_t last)> wantWhole;
    // Frame f was fetched (the window shows it, as far as it draws during a run).
    std::function<void(int32_t f)> frameFetched;
    // Frame f was tracked (painting, yielding).
    std::function<void(int32_t f)> frameDone;
    StepHooks step;
    // The size of the canvas the frame is drawn on (the working picture's).
    std::function<QSize()> canvasSize;
};

// How a run went.
struct RunResult {
    bool ran = false;        // something was ready to track
    bool cancelled = false;  // stopped by the cancel gesture before its last frame
    std::vector<int> missing, damaged;  // indices (frame number less one) it went over
    // The dots it lost, by the frame it lost them on: those its start frame does not
    // show, and those a later frame's search no longer found.
    struct Lost {
        int32_t frame = 0;
        std::vector<int32_t> dots;
    };
    std::vector<Lost> lost;
};

class Session {
public:
    explicit Session(TrackingState& st) : m_st(st) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- The frame

    // Fetches frame n of `movie`: whole, or (not whole) only where the searches of its
    // step read, when that is less than the frame (RunRegions). The picture is flipped as
    // shown; a frame that cannot be decoded, and any frame without a movie, is black. The
    // selection copy, when there is one, is renewed from the new frame.
    void fetch(MovieReader* movie, int32_t n, bool whole);
    // A frame fetched in part is fetched again whole, for whatever shows it now.
    void takeWhole(MovieReader* movie);
    // Lets go of the picture kept for frames fetched in part (after a run).
    void releaseRegions();
    // Forgets the frame: the next check sees a frame to fetch.
    void forget();
    // Takes `picture` as frame n, as it is, without a movie (a frame put in place by
    // hand: the picture a window was given to show when no video is open).
    void adopt(const QImage& picture, int32_t n);

    int32_t frameNr() const { return m_frameNr; }
    const QImage& picture() const { return m_picture; }
    bool partial() const { return m_partial; }
    bool missing() const { return m_missing; }
    bool damaged() const { return m_damaged; }
    // The last fetch renewed the selection copy from the frame.
    bool selectionRenewed() const { return m_selectionRenewed; }
    const MovieReader* movie() const { return m_movie; }
    // Whether the picture held is frame n of `movie` as the store now names and shows it:
    // the same rate and count (a data file read may bring others) and the same flips.
    bool holds(const MovieReader* movie, int32_t n) const;
    // The frame as drawn on a canvas of `canvas` size at the store's zoom and frame origin,
    // made once per frame (at zoom 1 without an origin, the frame itself).
    const QImage& workingPicture(QSize canvas);

    // ---- The steps of the modes, on the frame fetched

    void trackDots(QSize canvas);
    void trackAreas(const StepHooks& hooks);
    void scanBorders(const StepHooks& hooks);
    void scanLed(QSize canvas);
    // Frame f of a run that began at `first`: the step of the store's mode, or, for a
    // missing frame after the first, the values of the frame before carried over it.
    void step(int32_t f, int32_t first, QSize canvas, const StepHooks& hooks);

    // ---- The run

    // Go! over StartTrackNr..StopTrackNr (the stop read anew before every frame) in the
    // store's mode; Init::NrTrackedFrames tells where it ended. Without a movie the frames
    // are not fetched.
    RunResult go(MovieReader* movie, const RunHooks& hooks);
    const RunFrames& runFrames() const { return m_runFrames; }

private:
    QImage fetchPicture(MovieReader& movie, int32_t n, bool whole);
    std::vector<int32_t> dotsLostOn(int32_t f, QSize canvas);

    TrackingState& m_st;
    MovieReader* m_movie = nullptr;
    int32_t m_frameNr = 0;
    double m_rate = 0;
    int32_t m_count = 0;
    bool m_flipH = false, m_flipV = false;
    QImage m_picture;
    QImage m_regionPicture;  // the reader writes a partial frame into this one
    bool m_partial = false;
    bool m_missing = false;
    bool m_damaged = false;
    bool m_workingMade = false;
    bool m_selectionRenewed = false;
    bool m_inRun = false;
    RunFrames m_runFrames;
};

// "lost on frame 1: dots 4, 5; on frame 9: dot 2"; empty when no dot was lost.
QString LostNote(const std::vector<RunResult::Lost>& lost);

} // namespace TrackingRun
