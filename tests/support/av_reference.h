#pragma once
// The video library used directly, beside the program's own movie layer: clips in pixel
// layouts that no encoder of the program writes (stored uncompressed), and each frame of a
// file decoded and converted to RGB32 the library's plain way, into memory with room to
// spare, as the reference a picture from the reader must equal.
#include "support/test_clips.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace AvReference {

// Writes `count` frames from the generator into `path` (.nut) as uncompressed video in
// the library's pixel format `layout` ("nv12", "yuv420p10le", "pal8", ...). A pal8 clip
// holds grey levels under a grey palette. False with a message when any step fails.
bool makeRawClip(const QString& path, const char* layout, double fps, int count,
                 const TestClips::FrameGenerator& frame, QString* error);
// The same, its pixels of the shape pixelAspectNum:pixelAspectDen (width:height).
bool makeRawClip(const QString& path, const char* layout, double fps, int count,
                 const TestClips::FrameGenerator& frame, int pixelAspectNum, int pixelAspectDen, QString* error);

// An MPEG-2 elementary stream or program stream (by the extension) of the generator's
// pictures, with a key frame every `gop` frames and up to `bFrames` B-frames between, in
// closed groups.
bool makeMpeg2Clip(const QString& path, double fps, int count, const TestClips::FrameGenerator& frame, int gop,
                   int bFrames, QString* error);

// Copies every stream of `from` into a new file `to` (muxer by the extension) unchanged;
// `options` are the muxer's, "key=value:key=value" ("movflags=faststart").
bool remux(const QString& from, const QString& to, const char* options, QString* error);

// A packet of the video stream as the demuxer reads it, in file order.
struct PacketSpot {
    int64_t pos = -1;
    int size = 0;
    int64_t pts = 0;
    bool key = false;
    QByteArray head;   // the packet's first bytes, to find its data where pos is a header's
    int64_t dts = 0;   // where pts is unset (an AVI's reference pictures), the time it goes by
};
std::vector<PacketSpot> packets(const QString& path);

// What the library's plain decoding makes of the file (its defaults, `threads` threads):
// each picture converted as decodeAll does, with its picture type ('I', 'P', 'B'), by its
// timestamp.
struct Decoded {
    QImage rgb;
    char type = '?';
};
std::map<int64_t, Decoded> decodeByTime(const QString& path, int threads);

// As decodeByTime, each picture by its own timestamp (see ownTimes), the best-effort one only
// where it has none. The best-effort timestamp gives a reference picture held back past a
// lost or broken one the time of the packet that released it: in MPEG-2 it names the next
// reference's place (P42 given as 45 when P45 does not decode), where FFmpeg made no picture.
std::map<int64_t, Decoded> decodeByOwnTime(const QString& path, int threads);

// Every picture of the file in decoding order, converted to RGB32 with one thread by the
// colour rules the program uses (matrix from the stream or the height, range from the
// stream). Empty when the file cannot be read.
std::vector<QImage> decodeAll(const QString& path);

// Each frame's presentation time as ffprobe gives it (the decoded frame's best-effort
// timestamp in the stream's time base, in seconds), less the first frame's, in
// presentation order. Empty when the file cannot be read.
std::vector<double> presentationTimes(const QString& path);

// Each picture's own timestamp in seconds (the time of the packet it was decoded from,
// which the decoder carries through its reordering), in the order the library's plain
// decoding with one thread gives them. Unlike the best-effort timestamp, a picture that
// comes out late keeps its own time. Empty when the file cannot be read.
std::vector<double> ownTimes(const QString& path);

} // namespace AvReference
