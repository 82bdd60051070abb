#pragma once
// The figures of a video's report, drawn with the trace and map windows' own drawing
// functions (dot_traces.h, border_traces.h) onto a Graphics without any widget: the
// picture is drawn as pixels (the PNG thumbnail) and, through Graphics::setVector, as
// vectors into an SVG. Each figure draws only what its data hold: a point not found is
// never drawn as a value (the dot traces leave such frames out, the map shows them in its
// gap colour).
#include "datafiles/trackedfile.h"
#include "platform/graphics.h"
#include "state/records.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace ReportFigures {

struct Figure {
    QString name;     // the file name's part: "traces", "borders", "map", "marker", "frames"
    QString title;    // the caption on the page
    int width = 0, height = 0;
    std::function<void(Graphics&)> draw;
};

// A wave's front as its events' onsets: (line 1.., onset frame) in order of line.
struct WaveFront {
    int number = 0;
    std::vector<std::pair<int32_t, int32_t>> onsets;
};

// Frames the camera took and lost before the file was encoded: `count` of them between
// the file's frame `after` and the next.
struct LostRun {
    int32_t after = 0;
    int64_t count = 0;
};

// The frames of the run and those it went over, frame numbers from 1.
struct FrameTimeline {
    int32_t first = 0, last = 0;
    double fps = 0;
    std::vector<int32_t> missing, damaged;
    std::vector<LostRun> lost;
};

// An accepted fit's residual per matched flash, in the units the table's JSON lists them
// (sync.residuals, sync.residual_bound_ms), so that a page made from the JSON and one made
// from the fit in memory draw the same numbers.
struct SyncResiduals {
    struct Flash {
        double timeS = 0;       // the flash's onset on the video's clock
        double residualMs = 0;
        bool leftOut = false;
    };
    std::vector<Flash> flashes;
    double boundMs = 0;         // the fit's residual bound; 0 when it told none
    double frameInterval = 0;   // the video's, seconds
};
// The residuals of a fit, as the JSON writes them.
SyncResiduals residualsOf(const RecordingFit& fit);

// The figures of the data sets of one video, in the report's order: the dot (or area)
// traces, the border's traces and D-map with the wave fronts, the marker band with the
// flashes' onsets, the sync's residuals, the frames' timeline.
std::vector<Figure> figuresOf(const std::vector<const DataFiles::TrackedData*>& data,
                              const std::vector<WaveFront>& fronts, const FrameTimeline& frames,
                              const SyncResiduals& sync = {});

// The frames the marker's flashes start at (their first lit frame), as the sync takes
// them from the counts, frames `missing` passed over.
std::vector<int32_t> flashFrames(const DataFiles::TrackedData& d, const std::vector<int32_t>& missing);

// The figure as an SVG (the same bytes for the same figure) and as a picture of its size.
QByteArray svgOf(const Figure& f);
QImage pictureOf(const Figure& f);
// A small picture for the index: the figure scaled to `width` pixels wide.
QImage thumbnailOf(const Figure& f, int width);
QByteArray pngOf(const QImage& picture);

// Frame numbers from the summary's runs ("21-23 31"); empty for a text that is no such list.
std::vector<int32_t> framesOfRanges(const QString& ranges);

} // namespace ReportFigures
