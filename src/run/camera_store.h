#pragma once
// The camera's record of the open video's frames, as the window holds it: opened with
// File > Open Camera Record... or found beside the video when it is opened (named after
// it), forgotten with the video. The window's exports, its sync and Check Video match it
// against the video through the batch's own functions, so both give the same bytes.
#include "analysis/camera_record.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace CameraStore {

void Set(std::shared_ptr<const CameraRecord::Record> record);
std::shared_ptr<const CameraRecord::Record> Record();
void Forget();

// The record named after the video at `videoPath` beside it, read and held; false with
// *problem when there is one that cannot be read (nothing held then), false with no
// problem when there is none.
bool FindBeside(const QString& videoPath, QString* problem);

// The record matched against the open video (its frames and rate, from the store);
// nullopt without a record.
std::optional<CameraRecord::Match> MatchOpenVideo();

// Times of frames first..last from the match in place of `times` (the file's own), when
// the match places the frames.
void Retime(const std::optional<CameraRecord::Match>& match, int32_t first, int32_t last, std::vector<double>& times);

} // namespace CameraStore
