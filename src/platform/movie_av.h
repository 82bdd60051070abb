#pragma once
// One owner for each object of the video library, shared by the movie reader and writer.
// Declarations only: the library's own headers stay inside the platform's .cpp files.
// Defined by subject: the owners in movie_av.cpp, the scaler and padded pictures in
// movie_av_picture.cpp, packet tags in movie_av_tags.cpp, marks of unwritten parts in
// movie_av_marks.cpp, the file's opening and error texts in movie_av_input.cpp, logging
// and the allocator in movie_av_process.cpp.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVStream;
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

// The table number of the packet a picture or a decoder's message is about, carried by
// the packet through whichever of the decoder's threads decodes it and given back in the
// picture's own data, so that neither depends on when a call returned. Where the library
// copies a packet's opaque to its picture (AV_CODEC_FLAG_COPY_OPAQUE) it rides there;
// before that, in the codec context's reordered_opaque, which the library copies to each
// picture and to the context of the thread that decodes the packet. carryTags() is called
// on a codec context before it is opened; tagPacket() before each packet is sent.
void carryTags(AVCodecContext* c);
void tagPacket(AVCodecContext* c, AVPacket* p, int index);
// -1 where the picture carries no tag.
int64_t taggedPacket(const AVFrame* f);
// The packet the context (the decoder's or one of its threads') is decoding, for its log
// messages; -1 where the library carries no tag in the context.
int64_t taggedPacket(const AVCodecContext* c);

// Marks of the parts of a picture buffer the decoder never wrote (movie_av_marks.cpp):
// markUnwritten() as the buffer is given to the decoder, unwrittenIn() once its picture
// has come out: whether a block of it still holds its mark whole. With `repaint`, the marks
// found are painted over with the colour of the pixels beside them (for a buffer cleared
// before decoding, which the decoder no longer reads or writes).
void markUnwritten(AVFrame* f);
bool unwrittenIn(AVFrame* f, bool repaint);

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
// Opens the demuxer on the file at `url` (fileUrl) and nothing else: no protocol but the
// plain file, none of the demuxers above that open the files a playlist names, no image
// sequence made of a name with a % in it. The library's avformat_open_input, its code.
int openPlainFile(AVFormatContext** out, const QByteArray& url);
// Where a Matroska file's header says its video stream ends, in seconds: the DURATION tag
// its muxers write for the track, else the segment's duration where the video is the file's
// only stream (a sound track may run on past the pictures). -1 for another container, or
// where it tells none.
double matroskaTrackSeconds(const AVFormatContext* fmt, const AVStream* st);

// Keeps the library quiet on stderr: damaged files are reported through our own messages.
void quietLogging();

// From the first call on, every block of kLargeBuffer bytes or more that the process
// allocates is mapped from the system and given back to it when freed. By default glibc
// raises that threshold to the largest block freed so far, up to 32 MB: once the first
// frame had been freed, the decoder's frames and planes came from heaps of each thread's
// own, which keep what is freed. A 2160p run then held some 55 MB that nothing used, and
// its peak moved by 30 MB from run to run with the threads' timing (469-530 MB with five
// decoder threads; 413-446 so). Long-lived buffers are not affected: the decoder's pools and
// the pictures the reader writes over are allocated once and kept.
constexpr int64_t kLargeBuffer = int64_t(1) << 20;
void largeBuffersFromTheSystem();

} // namespace movieav
