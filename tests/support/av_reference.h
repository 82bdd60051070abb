#pragma once
// The video library used directly, beside the program's own movie layer: clips in pixel
// layouts that no encoder of the program writes (stored uncompressed), and each frame of a
// file decoded and converted to RGB32 the library's plain way, into memory with room to
// spare, as the reference a picture from the reader must equal.
#include "support/test_clips.h"

#include <QImage>
#include <QString>

#include <vector>

namespace AvReference {

// Writes `count` frames from the generator into `path` (.nut) as uncompressed video in
// the library's pixel format `layout` ("nv12", "yuv420p10le", "pal8", ...). A pal8 clip
// holds grey levels under a grey palette. False with a message when any step fails.
bool makeRawClip(const QString& path, const char* layout, double fps, int count,
                 const TestClips::FrameGenerator& frame, QString* error);

// Every picture of the file in decoding order, converted to RGB32 with one thread by the
// colour rules the program uses (matrix from the stream or the height, range from the
// stream). Empty when the file cannot be read.
std::vector<QImage> decodeAll(const QString& path);

// Each frame's presentation time as ffprobe gives it (the decoded frame's best-effort
// timestamp in the stream's time base, in seconds), less the first frame's, in
// presentation order. Empty when the file cannot be read.
std::vector<double> presentationTimes(const QString& path);

} // namespace AvReference
