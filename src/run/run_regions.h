#pragma once
// Which pixels of the next frame a tracking run reads, so that a frame the run does not
// show is made only there (FrameSource::RegionsOfFrame). Worked out from the store and
// the window's state before the frame is fetched: the positions of the frame before, the
// search sizes, the scan lines, the marker rectangle, the areas' search ranges and the
// selection copy the fetch renews. Needs no shown window.
#include "analysis/tracking_state.h"
#include "datafiles/trackedfile.h"
#include "run/run_steps.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>
#include <vector>

namespace RunRegions {

// Whether the searches read the frame pixel for pixel where the frame has them: drawn
// unzoomed at the canvas origin, unflipped, and the picture `picture` in size is the
// frame the store names. Only then are their canvas squares rectangles of the frame.
bool FrameAsDrawn(QSize picture, const RunSteps::Steps& taken);

// Whether the searches of `kinds` read the frame's own pixels however the frame is drawn on
// the canvas (the areas' block matching and the marker's count do, at any zoom and
// origin), and the picture `picture` in size is the frame the store names, unflipped:
// then their rectangles can be told in frame pixels though the frame is not drawn as it is.
bool ReadsTheFrame(QSize picture, const std::vector<DataFiles::Kind>& kinds, const RunSteps::Steps& taken);

// The rectangles of frame st.CurrFrameNr (frame pixels, clipped to a frame of size
// `picture`, empty ones left out) that the steps of a run of `kinds` read: each kind's
// search and the selection copy that a fetch renews when there is one (the border's
// selection when the kinds have a border, else the dots' and areas').
// They may overlap and may be a little larger than what is read. None when the frame
// must be taken whole: it is not read as drawn (FrameAsDrawn) nor by a mode that reads the
// frame itself (ReadsTheFrame), or the rectangles cover as
// many pixels as the frame has (told by the 8 x 8 cells they reach into). `held` is the frame the run holds so far (a curve's scan
// lines are laid out on a frame of its size). The view, sizes and selection are those the
// run took; without them, the store's now.
std::optional<std::vector<QRect>> OfFrame(TrackingState& st, QSize picture, const QImage& held,
                                          const std::vector<DataFiles::Kind>& kinds, const RunSteps::Steps& taken);
std::optional<std::vector<QRect>> OfFrame(TrackingState& st, QSize picture, const QImage& held,
                                          const std::vector<DataFiles::Kind>& kinds);

} // namespace RunRegions
