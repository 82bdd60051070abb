#pragma once
// One owner for each object of the video library, shared by the movie reader and writer.
// Declarations only: the library's own headers stay inside the platform's .cpp files.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace movieav {

struct InputCloser { void operator()(AVFormatContext* c) const; };
// Closes the output file (if open) and frees the muxer.
struct OutputCloser { void operator()(AVFormatContext* c) const; };
struct CodecFree { void operator()(AVCodecContext* c) const; };
struct FrameFree { void operator()(AVFrame* f) const; };
struct PacketFree { void operator()(AVPacket* p) const; };
struct SwsFree { void operator()(SwsContext* s) const; };

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

// A scaler from one picture layout to another (formats are AVPixelFormat values), with
// `threads` slice threads; nullptr when the library cannot make it.
SwsContext* makeScaler(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight,
                       int dstFormat, int threads);
// Converts `src` into the packed picture at `dst` (one plane, `stride` bytes a row,
// `bytes` in all) through a scaler from makeScaler; false on failure.
bool scaleInto(SwsContext* scaler, const AVFrame* src, uint8_t* dst, int stride, int bytes);

// An RGB32 picture of width x height that the library may write or read whole: its
// converters work in blocks of up to 32 pixels and go past a row's last pixel (and past
// the last row) by up to a block, which an image with rows of exactly 4 x width bytes does
// not survive. So each row holds a whole number of 32-pixel blocks, rows start on 64-byte
// boundaries, and padding follows the last row. The image has the real size, frees the
// memory itself, and is null when there is no memory for it.
QImage paddedPicture(int width, int height);

// The bytes of the buffers a frame holds (its share of them where they are shared).
int64_t heldBytes(const AVFrame* f);

// The library's text for an error code.
QString errorText(int code);

// A local path as the library's file protocol takes it. The explicit "file:" keeps a name
// with a colon in it ("take:2.mov") from being read as a network protocol.
QByteArray fileUrl(const QString& path);

// The demuxers that may read a file the user chose: all but those whose files only name
// other files or network streams (concat and HLS playlists, DASH and IMF manifests, SDP,
// RTSP), which would open what the user never chose, even the playlist itself, again
// and again. Comma-separated, as the library's format whitelist takes it.
const QByteArray& allowedDemuxers();
// Whether a demuxer of that name is one of those refused.
bool refusedDemuxer(const char* name);

// Keeps the library quiet on stderr: damaged files are reported through our own messages.
void quietLogging();

} // namespace movieav
