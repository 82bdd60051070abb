#pragma once
// Short video clips made inside the tests with the program's own movie writer, so no
// video file is ever committed. A clip is any sequence of pictures: a frame generator
// gives the picture of each frame index.
#include "platform/movie.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace TestClips {

using FrameGenerator = std::function<QImage(int frameIndex)>;

// Writes `count` frames from the generator at `fps` into `path` (container from the
// extension). False with a message in *error (if given) when any step fails.
bool makeClip(const QString& path, MovieCodec codec, double fps, int count,
              const FrameGenerator& frame, QString* error = nullptr,
              const MovieWriter::Options& options = MovieWriter::Options());
// The same at an exact rational rate, e.g. 30000/1001.
bool makeClip(const QString& path, MovieCodec codec, int rateNum, int rateDen, int count,
              const FrameGenerator& frame, QString* error = nullptr,
              const MovieWriter::Options& options = MovieWriter::Options());
// The same losslessly (FFV1 in full RGB, .mkv): every pixel reads back as it was drawn.
bool makeLosslessClip(const QString& path, double fps, int count, const FrameGenerator& frame,
                      QString* error = nullptr);
// H.264 where this build has its encoder, Motion JPEG otherwise: the codec a camera's
// clip most likely has.
MovieCodec cameraCodec();

// A picture that carries a number (0..4095) in a 4 x 4 grid of black and white cells, 12
// bits of the number and 4 check bits: it survives any lossy codec at any size from
// 64 x 48 up, and a wrong or damaged frame is never read as another number.
QImage indexPattern(int index, int width, int height);
// The same with a fine grain of its own in every frame, so that each frame costs a codec
// several kilobytes, as a camera's do (a damaged stretch then hits a frame or two, not
// a whole clip).
QImage grainyIndexPattern(int index, int width, int height);
// The number carried by a picture made by indexPattern, or -1 when the cells cannot be
// read (a grey, damaged or foreign picture).
int readIndexPattern(const QImage& picture);

// A kind of index-pattern clip the frame-access tests read: container, codec and GOP shape.
struct IndexClip {
    const char* name;
    const char* ext;
    MovieCodec codec;
    int gop;
    int bFrames;
    bool openGop;
    int frames;
};
// Makes the clip once per test program (frames carry their index as indexPattern) and
// returns its path; an empty path, with a test failure, when it cannot be made.
QString cachedIndexClip(const IndexClip& clip, double fps, int width, int height);

// An interlaced clip as camcorders record them (.mts): H.264 in an MPEG transport stream,
// every frame coded as two field pictures, top field first, each field its own packet.
// No encoder here writes field pictures, so the stream is made by hand from uncompressed
// (PCM) macroblocks: the fields of each frame are exactly the frame's even and odd rows.
// Width a multiple of 16, height of 32; an IDR frame every `idrEvery` frames.
bool makeFieldCodedClip(const QString& path, int fps, int count, const FrameGenerator& frame,
                        int idrEvery = 5, QString* error = nullptr);

// A picture of one solid colour.
QImage solid(int width, int height, QRgb colour);

// A file's bytes, or none when it cannot be read; and bytes written over a file whole.
QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& data);

} // namespace TestClips
