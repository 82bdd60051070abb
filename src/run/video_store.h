#pragma once
// Opening a video into the store, the same for File > Open Video and a job of
// `tolvane track`: the file checked and its reader opened, then the store's fields of the
// video written. Needs no window: what a window shows of the new video it does after.
//
// What a video opened in place of another does to the store and the tracking state: the
// old video's items, buffers, marks and file names go, so that nothing of one video is
// drawn over another's frames, tracked on from its places or saved in its files.
#include "analysis/tracking_state.h"
#include "platform/movie.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace VideoStore {

// Clears every item placed on the video before (dots, areas with their reference
// pictures, the border selection and the curve, the marker box and the distance marks),
// the buffers its runs and files filled (dots, borders, marker counts), the marks set on
// its traces and the hidden-trace flags, and the names of its data files. What belongs to
// the set-up rather than to a video stays: the modes, the search sizes and thresholds,
// the scale, the zoom and flips, and the pair and chain lists (they name dot numbers).
void ForgetVideo(TrackingState& st);

// A reader of the video at `path`, or nullptr with *message (the program's own words) when
// it is not a file the video library may read, cannot be opened, has no frame rate or no
// frame, or has more frames than the memory can hold tables for.
// With `progress`, it is told how much of the file the opening has read (MovieReader::open),
// and the opening stops when it returns false. Safe on a thread other than the window's:
// it reads the store's limits only.
std::unique_ptr<MovieReader> OpenReader(const QString& path, QString* message,
                                        const std::function<bool(double done)>& progress = {});
// A second reader of the video `movie` was opened from (MovieReader::openAnother: its
// packet index shared, not read again), or nullptr with *message in the same words.
std::unique_ptr<MovieReader> OpenAnother(const MovieReader& movie, QString* message);

// The store takes `movie` (named `name`) as the open video: its name, frame size, count,
// rate and duration, the range over all of it and the calibration frame, with the frame
// tables sized to its frames (a video opened in place of another gives the old tables'
// memory back; data read before any video was open keep theirs). Data of the video open
// before are forgotten with ForgetVideo(st), so none of it is drawn over this one or saved
// with it.
void Adopt(const MovieReader& movie, const QString& name, TrackingState& st);

// The frame a video just opened shows, where items are placed: the start frame, within
// the video. A frame number of the video before would put them on a frame the run does
// not start from.
int32_t OpenedFrame();

} // namespace VideoStore
