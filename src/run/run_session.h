#pragma once
// One tracking run, with or without a window: the tracking window's Go! and a job of
// `tolvane track` both go through a Session, so the same video and set-up give the same
// rows in both.
//
// The session owns the frame of the run: it fetches frame n of a movie, whole or only
// where the searches of the kinds it is told read, flips it as shown, notes whether it is
// missing or damaged, and makes from it the working picture (the frame as drawn on the
// canvas). Each kind's step hands that picture to the store adapters as an argument; none
// of them reads the picture a window draws. The gestures that place items (a dot, an
// area, a border selection, the marker box, a curve, a whole set-up) are the session's
// too, on the frame it holds, so the canvas, Open Set-up and the batch place alike. What
// only a window does (painting, yielding, progress, cancel, captions, thumbnails, beeps)
// comes in through hooks or is done by the window around the call, so the session needs
// no widget, display or font.
#include "analysis/borders.h"
#include "analysis/dots.h"
#include "analysis/tracking_state.h"
#include "datafiles/setupfile.h"
#include "datafiles/trackedfile.h"
#include "platform/graphics.h"
#include "platform/movie.h"
#include "run/run_steps.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace TrackingRun {

// The kinds of items a run tracks in one pass over the frames.
using Kinds = std::vector<DataFiles::Kind>;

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

// What a window adds to a kind's step.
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
    // the searches of the run's kinds read.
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
    // A frame could not be shown flipped for want of memory: its searches read black.
    bool noMemory = false;
};

// Why a gesture placed nothing.
enum class Placed {
    Yes,
    NotFound,  // a dot click found no dot pixel
    Full,      // the table of dots or areas is full
    NoDrag,    // a press without a drag makes no rectangle
    TooFewNodes,  // a curve needs two nodes
};

// What placing a set-up did.
struct SetupPlaced {
    Kinds kinds;  // the kinds placed, in the order of the files: marker, areas, dots, border
    int32_t dots = 0, areas = 0;  // dots found and areas placed
};

// One owner at a time, and no lock: every member below, `m_st` and the store belong to the
// thread that calls go() until it returns (the window's own thread or its worker; in a
// batch, the first thread of the job's process), and to the window's thread between runs.
// While a run goes on the worker, the window's thread touches none of them: it shows only
// the pictures the run hands over (tracking_handover.cpp).
class Session {
public:
    explicit Session(TrackingState& st) : m_st(st) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- The frame

    // Fetches frame n of `movie`: whole, or (not whole) only where the searches of the
    // steps of `kinds` read, when that is less than the frame (RunRegions). The picture is
    // flipped as shown; a frame that cannot be decoded, and any frame without a movie, is
    // black. The selection copy, when there is one, is renewed from the new frame (the
    // border's selection when the kinds have a border).
    void fetch(MovieReader* movie, int32_t n, bool whole, const Kinds& kinds);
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

    // ---- Gestures, on the frame held (the store's CurrFrameNr), in canvas coordinates

    // A click in dot mode: the dot found in the search square around `at` on the frame as
    // drawn on a canvas of `canvas` size, stored as the next dot.
    Placed placeDot(QPoint at, QSize canvas);
    // The same click while no frame is held yet (a window before its first picture): the
    // dot found in what `shown` shows, its number drawn there.
    Placed placeDot(QPoint at, Graphics& shown);
    // Delete all: the count of the dots (kind Dot) or of the areas and the dots (kind
    // Area) back to none; the values they left in the buffers stay until written over.
    void removeAll(DataFiles::Kind kind);
    // The 'd' key over the dots: the highest-numbered dot drawn in the search square around
    // `at` on the frame held goes, the ones after it move down a number.
    Dots::Deletion removeDot(QPoint at);
    // The 'd' key over the areas: the highest-numbered area drawn under `at` on the frame
    // held goes. The areas under `at`, the last of them the selected one.
    std::vector<int32_t> removeArea(QPoint at);
    // The curve's node edits: a node inserted at `at` (false when none could be), the
    // node under the pointer deleted, locked or unlocked (false when none is), the handle
    // under the pointer dragged to `to`.
    bool insertNode(QPoint at);
    void deleteNode();
    bool lockNode();
    void dragHandle(QPoint to);
    // The release of a drag in area mode: the next area, its reference picture taken from
    // the frame held. A drag back to its start makes an area without size: counted, with
    // no reference picture.
    Placed dragArea(QPoint from, QPoint to);
    // A drag of the straight border's selection: its rectangle and scan steps, the border
    // table started afresh and the selection copy taken from the frame held (an unset
    // threshold becomes 50, as where the histogram is drawn).
    Placed dragSelection(QPoint from, QPoint to);
    // A press in light-marker mode: the box's first corner; its other corner stays where
    // it was until the drag moves it.
    void startMarker(QPoint at);
    // A drag in light-marker mode: the marker box.
    Placed boxMarker(QPoint from, QPoint to);
    // The curve of a set-up's border, its nodes and handles where they were left; refused,
    // changing nothing, with fewer than two nodes.
    Placed placeCurve(const SetupFile::Setup& s, const SetupFile::Border& b);
    // A set-up on the video `movie` as the store opened it (its frame size checked by the
    // caller): its view, flips, scale and range, the items of before removed, then every
    // kind's items placed with the gestures above on the frames they were placed on (the
    // marker box, each area on the frame of its reference picture, the dots and the border
    // on the start frame), with their searches' settings. Leaves the start frame held.
    SetupPlaced placeSetup(const SetupFile::Setup& s, MovieReader* movie);

    // ---- The steps of the kinds, on the frame fetched

    void trackDots(QSize canvas);
    void trackAreas(const StepHooks& hooks);
    void scanBorders(const StepHooks& hooks);
    void scanLed(QSize canvas);
    // Frame f of a run that began at `first`: the step of `kind`, or, for a missing frame
    // after the first, the values of the frame before carried over it.
    void step(DataFiles::Kind kind, int32_t f, int32_t first, QSize canvas, const StepHooks& hooks);

    // ---- The run

    // Go! over StartTrackNr..StopTrackNr (the stop read anew before every frame) for every
    // kind of `kinds`, each frame fetched once for all of them; Init::NrTrackedFrames
    // tells where it ended. Without a movie the frames are not fetched. The searches take
    // the set-up's values as they stand at the call (RunSteps), to the run's end; a value
    // changed in the store meanwhile is put back when it ends, so that the run's files
    // record what its data were made with.
    RunResult go(MovieReader* movie, const Kinds& kinds, const RunHooks& hooks);
    const RunFrames& runFrames() const { return m_runFrames; }
    // The values the searches take: those fixed when the run going on began, and outside a
    // run the store's as they are now.
    const RunSteps::Steps& taken();

private:
    QImage fetchPicture(MovieReader& movie, int32_t n, bool whole, const Kinds& kinds);
    std::vector<int32_t> dotsLostOn(int32_t f, QSize canvas);
    // The frame n fetched whole, outside a run (placing a set-up).
    void show(MovieReader* movie, int32_t n, const Kinds& kinds);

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
    bool m_noMemory = false;  // a flip of this run failed for want of memory
    bool m_workingMade = false;
    struct WorkingView {
        QSize canvas;
        double zoom = 0;
        int32_t orgX = 0, orgY = 0;
        bool operator==(const WorkingView&) const = default;
    };
    WorkingView m_workingView;
    bool m_selectionRenewed = false;
    bool m_inRun = false;
    RunSteps::Steps m_steps;  // while m_inRun, as the run began
    RunFrames m_runFrames;
    // A curve is scanned on a surface; a run with no window's canvas scans on this one,
    // which the scan draws nothing on.
    QImage m_curveImage{1, 1, QImage::Format_RGB32};
    Graphics m_curveSurface{&m_curveImage};
};

// The straight border's selection spanning a drag from `from` to `to`, and its scan steps:
// what the canvas shows while the drag goes on, and what its release keeps.
void SpanSelection(TrackingState& st, QPoint from, QPoint to);

// Why a set-up cannot be placed (a curve of fewer than two nodes); empty when it can.
QString WhyNotPlaceable(const SetupFile::Setup& s);

// The canvas a frame is drawn on without a window: the frame size at the store's zoom.
QSize CanvasOfFrame();

// "lost on frame 1: dots 4, 5; on frame 9: dot 2"; empty when no dot was lost.
QString LostNote(const std::vector<RunResult::Lost>& lost);

} // namespace TrackingRun
