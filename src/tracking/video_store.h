#pragma once
// Opening a video into the store, the same for File > Open Video and a job of
// `tolvane track`: the file checked and its reader opened, then the store's fields of the
// video written. Needs no window: what a window shows of the new video it does after.
#include "platform/movie.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace VideoStore {

// A reader of the video at `path`, or nullptr with *message (the program's own words) when
// it is not a file the video library may read, cannot be opened, or has no frame rate or
// no frame.
std::unique_ptr<MovieReader> OpenReader(const QString& path, QString* message);

// The frame count a video of `frames` frames at `fps` keeps, and in *note (when it is cut)
// what the program tells about the cut.
int32_t LimitFrameCount(int32_t frames, double fps, QString* note);

// The store takes `movie` (named `name`) as the open video: its name, frame size, count
// (cut as LimitFrameCount cuts it, *note then told), rate and duration, the range over all
// of it and the calibration frame. Data of the video open before (marker counts, tracked
// data, marks) are forgotten, so none of it is drawn over this one or saved with it.
void Adopt(const MovieReader& movie, const QString& name, QString* note);

} // namespace VideoStore
