#pragma once
// The program's one open video and the picture of each frame number. Every window that
// shows, tracks, replays or writes frame n takes it here, so they all agree on which
// picture frame n is.
//
// Frame n (1..count) is the nth picture of the video: the one shown from
// (n - 1) x (1 / rate) seconds on, index n - 1 at the video's own rate. So frame 1 is the
// first picture, and the last frame is the last picture, never a copy of the one before.
// The rate is the program's frame rate, which the user may lower to skip pictures.
#include "platform/movie.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

namespace FrameSource {

// The open movie; empty until a video is opened. The main window's CurrMovie is this
// very slot, so setting either sets both.
std::unique_ptr<MovieReader>& movieSlot();
MovieReader* movie();
void setMovie(std::unique_ptr<MovieReader> movie);
void clear();

// Positions `movie` at frame n of `count` frames at `rate` and returns true; false, with
// the position left alone, for a number outside 1..count or a time past the movie's last
// picture.
bool PositionAtFrame(MovieReader& movie, int32_t n, double rate, int32_t count);
// The picture of frame n (Format_RGB32); a null image when PositionAtFrame refuses the
// number or the picture cannot be decoded.
QImage PictureOfFrame(MovieReader& movie, int32_t n, double rate, int32_t count);
// The same on the open movie; a null image without one.
QImage PictureOfFrame(int32_t n, double rate, int32_t count);
// Frame n with only the pixels inside `regions` made, into `into` (see
// MovieReader::pictureRegions): what a run whose frame is not shown needs. False where
// PictureOfFrame would give a null image, with `into` untouched.
bool RegionsOfFrame(MovieReader& movie, int32_t n, double rate, int32_t count, const std::vector<QRect>& regions,
                    QImage& into);

// What frame n's picture is: the frame itself, a frame that decoded with damage (shown as
// decoded, its values may be wrong), or missing (no picture: shown black). Known for an
// undecodable frame once its picture has been asked for.
enum class FrameState { Intact, Damaged, Missing };
FrameState StateOfFrame(MovieReader& movie, int32_t n, double rate, int32_t count);
// The same on the open movie; Missing without one.
FrameState StateOfFrame(int32_t n, double rate, int32_t count);

// Frame n's own time: the presentation time of the picture frame n names (see
// MovieReader::presentationTime), where the windows' time is (n - 1) / rate. For a
// number without a picture in the movie, that time.
double OwnTimeOfFrame(MovieReader& movie, int32_t n, double rate, int32_t count);

} // namespace FrameSource
