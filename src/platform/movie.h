#pragma once
// Movie files, read frame-exactly and written frame by frame. The only door to the
// video library: nothing in this header names one of its types.
#include "platform/frametime.h"  // FrameTime, FrameIndexAt: picture index <-> time

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>


// Frame indices (from 0) as the frame numbers a user reads (from 1), in runs:
// "frames 31-38 and 40", "frame 7"; empty for none. With a width, in at most about that
// many characters: the runs that do not fit are counted instead, and File > Check Video
// lists them ("frames 3-9, 14 and 30 more: see Check Video").
QString FrameRanges(const std::vector<int>& indices, int width = 0);
// The frames a run went over that were missing or damaged, as its closing message and the
// batch's line tell them, each list in its share of a message line: "frames 31-38
// missing, 40-47 damaged"; empty for none.
QString FrameDamageList(const std::vector<int>& missing, const std::vector<int>& damaged);

// One owner: a reader belongs to the thread that opened it, which alone asks it for frames,
// positions and pictures. Another thread may only ask what is known (isMissing(),
// isDamaged(), missingFrames(), damagedFrames(), checksumOnlyFrames(), counters(), and the
// facts fixed at opening: size, rate, frame count, times, path, codec), or run checkWhole()
// while the owner waits for it; a second place that reads the same video opens a reader of
// its own with openAnother().
class MovieReader {
public:
    // nullptr and a message when the file cannot be opened, holds no video stream, no
    // frame that can be decoded or no usable frame rate.
    static std::unique_ptr<MovieReader> open(const QString& path, QString* error);
    // The same, telling `progress` on the calling thread how much of the file the reading
    // through has covered (0..1; the packet index of a long recording takes a while): when
    // it returns false the opening stops, with nullptr and a message that it was cancelled.
    static std::unique_ptr<MovieReader> open(const QString& path, QString* error,
                                             const std::function<bool(double done)>& progress);
    // Another reader of the same file, opened from what this one's opening learnt: the
    // packet index is this reader's (built once, never changed, shared by both whatever
    // threads they work on), not read from the file again, and the new reader gives every
    // frame, time and list as one opened by open() would. It starts with this reader's
    // first picture, shared, and decodes nothing until asked for another frame. For a
    // program that reads one video in two places (a player beside the frames it tracks,
    // which shows its first frame until the user plays). Any thread may ask: it reads what
    // opening fixed, and takes the first picture under this reader's lock. nullptr and a
    // message when the file can no longer be opened.
    std::unique_ptr<MovieReader> openAnother(QString* error) const;
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // The frame size as a player shows the pictures: turned upright by the stream's
    // rotation (a phone's 90, 180 or 270 degrees, mirrored where it says so) and, where the
    // pixels are not square, stretched in width to square ones.
    int width() const;
    int height() const;
    // The stream's own rate, e.g. 30000/1001 exactly; for a variable rate the mean rate.
    double frameRate() const;
    // The frames' times in the file do not follow one constant rate: frame n is read as
    // the nth picture, and its time n / frameRate() may differ from the recording's own.
    bool variableFrameRate() const;
    // What a user is told on opening the movie, if anything: a variable frame rate, and
    // the frames found missing or damaged.
    QString openingNote() const;
    // Frames found in the file by reading it through, whatever its header claims; an
    // interlaced frame stored as two field pictures counts once. Frames the file's index or
    // header places past the end of what could be read count too, missing.
    int frameCount() const;
    // The frames the file's header gives where the file ends before them and the frames
    // lost have no places of their own (a variable rate, or a file cut short too early to
    // place them frame by frame): frameCount() holds only those read, and the opening note
    // says where the file ends. 0 otherwise.
    int framesClaimed() const;
    // What the opening note says of such a file ("ends at frame 29; its header gives 1000
    // frames..."), empty where framesClaimed() is 0.
    QString endNote() const;
    // frameCount / frameRate.
    double duration() const;
    // Frame `index`'s own presentation time in seconds: its timestamp less the first
    // frame's. A slot of the frame grid without a picture, and a stream without timestamps,
    // take their time on the grid. On a constant-rate clip this is index / frameRate() up to
    // the container's rounding; on a variable-rate one, the recording's own clock.
    double presentationTime(int index) const;

    void setPosition(double seconds);
    double position() const;
    int currentIndex() const;
    // The frame at the position, Format_RGB32 at width x height. A null image when that
    // frame is missing (see isMissing): never a neighbouring frame in its place. A frame
    // that decoded with damage is given as decoded (see isDamaged). After a step
    // forward by one frame the next few frames of the run are decoded and converted ahead on
    // threads of the reader's own, while the caller works on this one; a picture handed out
    // is never written again.
    QImage picture();
    // The same by index; indices outside 0..frameCount-1 give a null image. Does not move
    // the position.
    QImage frame(int index);
    // The same frame with only what a search reads: the pixels inside `regions` (rectangles
    // of the frame as shown, clipped to it) made into `into`, a picture the caller keeps
    // from frame to frame, equal byte for byte to those of picture() and frame(). Pixels
    // outside the regions are left undefined (they may hold an earlier frame, or this one
    // whole). `into` gets the frame size and format when it has another. False, with `into`
    // untouched, where picture() would give a null image.
    bool pictureRegions(const std::vector<QRect>& regions, QImage& into);

    // Upper bound of the cache of frames (unless set, 256 MB up to 720p, 300 MB up to 1080p,
    // 500 MB beyond): converted pictures, and frames decoded on the way to another, kept as
    // decoded until they are asked for. Besides it the reader keeps a few pictures to write
    // the next frames into. A cache too small for a few frames reads nothing ahead.
    void setCacheLimit(int64_t bytes);
    // Lets go of the decoder and the frames it holds as decoded until the next request,
    // which then decodes again from the key frame before the frame it asks for: for a
    // reader that shows a picture and may then wait a long time (a player standing at the
    // first frame), whose decoder would hold several frames meanwhile, 12 MB each at 2160p
    // and more the more threads it decodes with. The pictures kept stay.
    void releaseDecoder();
    // Threads each reader converts a picture to RGB32 with (besides the decoder's own), on
    // the caller's side and on the read-ahead's alike.
    static int conversionThreads();
    // Sets that number (1..8) for readers from now on, where the cores would choose
    // another: how tests reach the two-thread conversion on any machine.
    static void setConversionThreads(int threads);
    // Caps the threads each reader opened from now on decodes with (1..16); 0, the default,
    // leaves the number to the reader. Readers side by side that fill the cores between
    // them do better with one each: frame threads cost start-up and memory per reader.
    static void setDecoderThreads(int threads);
    // The bytes of decoded pictures that opening a file keeps for the reading, from now on:
    // the pictures of the groups whose Matroska cluster checksums fail, decoded as the file
    // opens, which the reading then takes in place of decoding them again. 0 keeps none;
    // the default is 256 MB. What is read is the same either way.
    static void setOpeningPicturesKept(int64_t bytes);
    // The path the movie was opened from.
    QString filePath() const;
    // Name of the decoder, e.g. "h264", for diagnostics.
    QString codecName() const;
    // True for a frame lost from the file (a slot of the frame grid without a picture),
    // and for one found undecodable when asked for: its picture is a null image.
    bool isMissing(int index) const;
    // True for a frame that decoded with damage: flagged by the decoder, referring to a
    // damaged frame before the next key frame, or from data that fail the file's
    // checksum. Its picture is served as decoded and may be wrong.
    bool isDamaged(int index) const;
    // The indices of the frames known missing or damaged so far, ascending: from opening
    // on the holes of the grid and the frames whose data fail a checksum, and each frame
    // the decoder fails or flags once it has been decoded.
    std::vector<int> missingFrames() const;
    std::vector<int> damagedFrames() const;
    // The frames whose data fail the file's checksum (a Matroska cluster's) where decoding
    // found no damage in them, ascending: not damaged, but told, as checksumNote() words it.
    std::vector<int> checksumOnlyFrames() const;
    // "checksum failed in frames 121-160; decoding found no damage" (frame numbers from
    // 1); empty for none.
    QString checksumNote() const;
    // Decodes every frame once, forward, converting none, so that the lists above tell the
    // whole file. `going(k)` is asked before frame k (it may be called on another thread
    // than the one that opened the reader): false stops the check. True when every frame
    // was decoded. Meant for a thread of its own while the program waits for it.
    bool checkWhole(const std::function<bool(int frame)>& going);

    // Waits until the frames being read ahead of a run are in the cache (or the read-ahead
    // gave up on them): for a caller about to stand still that wants the next frames at
    // once, as a test that counts cache hits does.
    void waitForReadAhead();

    struct Counters {
        int64_t seeks = 0;          // demuxer seeks (including rewinds to the start)
        int64_t packetsDecoded = 0; // packets sent to the decoder
        int64_t conversions = 0;    // frames converted to RGB32 whole
        int64_t partConversions = 0;   // frames converted in the regions asked for only
        int64_t cacheHits = 0;
        int64_t missedLandings = 0; // seeks that did not land on the key frame asked for
        int64_t cachedBytes = 0;    // pictures held in the cache now
        // Frames decoded ahead of a run before they were asked for, and frames kept as
        // decoded made pictures ahead of a caller stepping back; their packets and
        // conversions count above as well, as they would have when asked for.
        int64_t readAheads = 0;
    };
    // What the reader has done since it was opened: how tests and the benchmark see
    // that sequential access never seeks and that each frame is converted once.
    Counters counters() const;

    struct Impl;

private:
    explicit MovieReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

enum class MovieCodec { MotionJpeg, H264, Ffv1, Mpeg4, Hevc };

class MovieWriter {
public:
    enum class Pixels { Default, Yuv420, Yuv422, Yuv444, Rgb };
    enum class Range { Default, Limited, Full };
    enum class Matrix { Default, Unspecified, Bt601, Bt709 };

    // Settings a user never sees; the tests use them to make clips of every kind the
    // reader must handle. Defaults make a sensible movie for each codec.
    struct Options {
        int gopSize = 0;        // frames between key frames; 0: the codec's default
        int maxBFrames = -1;    // -1: the codec's default (none for MPEG-4 part 2)
        Pixels pixels = Pixels::Default;
        Range range = Range::Default;
        // Default writes the conventional matrix for the frame height (BT.601 below 720
        // lines, BT.709 from 720 up) and signals it; Unspecified converts the same way
        // but leaves the matrix unsignalled in the stream.
        Matrix matrix = Matrix::Default;
        int quality = 0;        // 0: codec default; JPEG/MPEG-4 qscale 1..31, H.264 CRF 0..51
        bool openGop = false;   // H.264: key frames whose leading B-frames need the GOP before
        // Clockwise turn a player gives the pictures (0, 90, 180, 270), stored as the
        // stream's display matrix as phones do; the pictures are written as given.
        int rotation = 0;
        // Shape of a stored pixel, width:height (4:3 as from an anamorphic camera); the
        // pictures are stored as given and meant to be shown stretched by it.
        int pixelAspectNum = 1;
        int pixelAspectDen = 1;
        // Seconds at which each frame is shown, for a variable rate; none: i / fps.
        std::function<double(int frameIndex)> frameTime;
        // H.264 and MPEG-4: coded as interlaced pictures, top field first.
        bool interlaced = false;
    };

    // Only the encoders present in this build of the video library.
    static QList<MovieCodec> availableCodecs();
    // Whether `path` can become a movie file, asked before anything is encoded: a name is
    // given, and what is there already, if anything, is a plain file (no folder, device or
    // fifo). False with the reason otherwise. Whether the folder can be written in and
    // whether the container holds the codec, create() tells before the first frame.
    static bool checkTarget(const QString& path, QString* error);
    static QString codecName(MovieCodec codec);

    // The container follows the extension: .avi, .mov, .mp4, .mkv, .ts (none: .mov). The file
    // appears at `path` only when finish() succeeds; until then it is written beside it
    // under partialPath(path), so an existing file survives a failed write.
    static std::unique_ptr<MovieWriter> create(const QString& path, double fps, int width,
                                               int height, MovieCodec codec, QString* error);
    static std::unique_ptr<MovieWriter> create(const QString& path, double fps, int width,
                                               int height, MovieCodec codec,
                                               const Options& options, QString* error);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Any format and size; a picture of another size is scaled to the movie size.
    bool append(const QImage& frame, QString* error);
    // Writes the remaining frames and the trailer; on failure removes what was written.
    bool finish(QString* error);
    // Removes the partial file. Also what an unfinished writer does when destroyed.
    void abort();

    int framesWritten() const;

    // The hidden name beside `path` that this program writes the movie under until it is
    // finished: ".name.<process id>.part".
    static QString partialPath(const QString& path);
    // A file in which writers note the partial files they have under way while they have
    // them, so that a later start of the program can remove those of a run that was
    // killed. Without one (the default) nothing is noted.
    static void setPartialsRecord(const QString& recordFile);
    // Removes the partial files noted in the record by programs that no longer run, and
    // their notes; returns how many files it removed.
    static int removeLeftovers();

    struct Impl;

private:
    explicit MovieWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
