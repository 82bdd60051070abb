#include "platform/movie.h"
#include "platform/filecheck.h"
#include "platform/movie_av.h"
#include "platform/movie_encoding.h"
#include "platform/movie_partials.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <system_error>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The largest side we accept; far beyond any camera, small enough that width x height x 4
// cannot overflow an int anywhere in the libraries.
constexpr int kMaxSide = 16384;

const AVCodec* findEncoder(MovieCodec codec)
{
    switch (codec) {
    case MovieCodec::MotionJpeg:
        return avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    case MovieCodec::H264:
        // Software encoders only: a hardware one may be listed and still fail to open.
        if (const AVCodec* c = avcodec_find_encoder_by_name("libx264"))
            return c;
        return avcodec_find_encoder_by_name("libopenh264");
    case MovieCodec::Ffv1:
        return avcodec_find_encoder(AV_CODEC_ID_FFV1);
    case MovieCodec::Mpeg4:
        if (const AVCodec* c = avcodec_find_encoder_by_name("mpeg4"))
            return c;
        return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    case MovieCodec::Hevc:
        return avcodec_find_encoder_by_name("libx265");
    }
    return nullptr;
}

bool encoderTakes(const AVCodec* codec, AVPixelFormat fmt)
{
    if (!codec->pix_fmts)
        return true;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == fmt)
            return true;
    return false;
}

QString containerOf(const QString& path, QString* label)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("avi")) {
        *label = QStringLiteral("AVI");
        return QStringLiteral("avi");
    }
    if (ext == QLatin1String("mp4") || ext == QLatin1String("m4v")) {
        *label = QStringLiteral("MP4");
        return QStringLiteral("mp4");
    }
    if (ext == QLatin1String("mkv")) {
        *label = QStringLiteral("Matroska");
        return QStringLiteral("matroska");
    }
    if (ext == QLatin1String("ts") || ext == QLatin1String("m2ts") || ext == QLatin1String("mts")) {
        *label = QStringLiteral("MPEG transport stream");
        return QStringLiteral("mpegts");
    }
    if (ext == QLatin1String("mov") || ext.isEmpty()) {
        *label = QStringLiteral("QuickTime");
        return QStringLiteral("mov");
    }
    return QString();
}

// Whether FFmpeg here writes `codec` into the container. Its own answer comes from the
// muxer's table of codec tags (a muxer without one, such as MPEG-TS, answers "unknown",
// and tells at its header); the QuickTime muxer also writes codecs it has no table entry
// for (FFV1, stored and read back as such), which that answer leaves out.
bool containerHolds(const QString& container, const AVOutputFormat* ofmt, AVCodecID codec)
{
    if (avformat_query_codec(ofmt, codec, FF_COMPLIANCE_NORMAL) != 0)
        return true;
    return container == QLatin1String("mov") && codec == AV_CODEC_ID_FFV1;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The checks of a request before anything is made: a name, a target that may be replaced,
// a rate and a size a movie can have, a container named by the file's suffix that holds
// the codec asked for. False, with *error saying why, where a request fails one.
bool checkRequest(const QString& path, double fps, int width, int height, MovieCodec codec,
                  const AVOutputFormat** ofmtOut, const AVCodec** codecOut, QString* error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty()) {
        setError(error, QStringLiteral("No file name was given for the movie."));
        return false;
    }
    // A pipe, a device or a folder chosen as the target is never replaced by a movie.
    if (const QString why = FileCheck::whyNotSavable(path); !why.isEmpty()) {
        setError(error, QStringLiteral("The movie cannot be written to \"%1\": %2.").arg(shown, why));
        return false;
    }
    if (!std::isfinite(fps) || fps <= 0 || fps > 1e6) {
        setError(error, QStringLiteral("A movie cannot be written at %1 frames per second.").arg(fps));
        return false;
    }
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        setError(error, QStringLiteral("A movie cannot be %1 x %2 pixels.").arg(width).arg(height));
        return false;
    }
    QString containerLabel;
    const QString container = containerOf(path, &containerLabel);
    if (container.isEmpty()) {
        setError(error, QStringLiteral("\"%1\" is not a movie file name: use .mov, .mp4, .avi or .mkv.")
                            .arg(shown));
        return false;
    }
    const AVOutputFormat* ofmt = av_guess_format(container.toLatin1().constData(), nullptr, nullptr);
    const AVCodec* codecInfo = findEncoder(codec);
    if (!ofmt || !codecInfo) {
        setError(error, QStringLiteral("%1 compression is not available.").arg(MovieWriter::codecName(codec)));
        return false;
    }
    if (!containerHolds(container, ofmt, codecInfo->id)) {
        setError(error, QStringLiteral("%1 compression cannot be stored in a %2 file.")
                            .arg(MovieWriter::codecName(codec), containerLabel));
        return false;
    }
    *ofmtOut = ofmt;
    *codecOut = codecInfo;
    return true;
}

} // namespace

struct MovieWriter::Impl {
    QString path;
    QString tempPath;
    movieav::OutputPtr fmt;
    movieav::CodecPtr enc;
    movieav::FramePtr picture;
    movieav::PacketPtr packet;
    movieav::SwsPtr sws;
    // The picture being appended, copied where the converter may read past its rows.
    QImage source;
    AVStream* stream = nullptr;
    int width = 0;
    int height = 0;
    int matrix = SWS_CS_DEFAULT;
    bool fullRange = false;
    int64_t next = 0;
    int64_t ticksPerFrame = 1;   // of the encoder's time base
    std::function<double(int)> frameTime;
    bool interlaced = false;
    bool done = false;   // finished or aborted: nothing more may be written
    QString failure;     // the first error; the movie cannot be completed after it

    // Sends one frame (nullptr: the end) and writes every packet the encoder has ready.
    bool encode(const AVFrame* frame, QString* error)
    {
        int ret = avcodec_send_frame(enc.get(), frame);
        if (ret < 0) {
            setError(error, QStringLiteral("The movie frame could not be compressed (%1).")
                                .arg(movieav::errorText(ret)));
            return false;
        }
        for (;;) {
            ret = avcodec_receive_packet(enc.get(), packet.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0) {
                setError(error, QStringLiteral("The movie frame could not be compressed (%1).")
                                    .arg(movieav::errorText(ret)));
                return false;
            }
            // Every frame lasts one frame time; without it the last frame of some containers
            // would have no length and the movie would seem one frame short.
            if (packet->duration <= 0)
                packet->duration = ticksPerFrame;
            av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ret = av_interleaved_write_frame(fmt.get(), packet.get());
            av_packet_unref(packet.get());
            if (ret < 0) {
                setError(error, QStringLiteral("The movie could not be written to \"%1\" (%2).")
                                    .arg(QDir::toNativeSeparators(path), movieav::errorText(ret)));
                return false;
            }
        }
    }

    void discard()
    {
        sws.reset();
        enc.reset();
        fmt.reset();   // closes the file
        if (!tempPath.isEmpty()) {
            QFile::remove(tempPath);
            MoviePartials::forget(tempPath);
        }
        done = true;
    }

    // The encoder set for the pictures, the rate and the codec's quality, and opened.
    bool openEncoder(const AVCodec* codecInfo, const AVOutputFormat* ofmt, MovieCodec codec, const Options& options,
                     const MovieEncoding& encoding, double fps, AVRational rate, AVRational aspect, QString* error)
    {
        const auto pix = static_cast<AVPixelFormat>(encoding.pixelFormat);
        const bool full = encoding.fullRange;
        const bool rgb = pix == AV_PIX_FMT_0RGB32;
        const auto space = static_cast<AVColorSpace>(encoding.colorSpace);
        AVCodecContext* enc = this->enc.get();
        enc->width = width;
        enc->height = height;
        enc->pix_fmt = pix;
        if (options.frameTime) {
            // Fine enough for any frame time to the millisecond and for 30000/1001, and
            // within MPEG-4 part 2's limit of 16 bits.
            enc->time_base = AVRational{1, 60000};
            frameTime = options.frameTime;
            ticksPerFrame = std::max<int64_t>(1, std::llround(60000 / fps));
        } else {
            enc->time_base = av_inv_q(rate);
        }
        enc->framerate = rate;
        enc->sample_aspect_ratio = aspect;
        if (options.interlaced) {
            enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
            enc->field_order = AV_FIELD_TT;
            interlaced = true;
        }
        enc->color_range = rgb ? AVCOL_RANGE_JPEG : (full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG);
        enc->colorspace = space;
        if (space == AVCOL_SPC_BT709) {
            enc->color_primaries = AVCOL_PRI_BT709;
            enc->color_trc = AVCOL_TRC_BT709;
        } else if (space == AVCOL_SPC_SMPTE170M) {
            enc->color_primaries = AVCOL_PRI_SMPTE170M;
            enc->color_trc = AVCOL_TRC_SMPTE170M;
        }
        enc->thread_count = 0;
        if (encoding.unofficial)
            enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        if (options.gopSize > 0)
            enc->gop_size = options.gopSize;
        if (options.maxBFrames >= 0)
            enc->max_b_frames = options.maxBFrames;
        AVDictionary* opts = codecOptions(enc, codec, options);
        if (ofmt->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int ret = avcodec_open2(enc, codecInfo, &opts);
        av_dict_free(&opts);
        if (ret < 0) {
            setError(error, QStringLiteral("%1 compression could not be started (%2).")
                                .arg(codecName(codec), movieav::errorText(ret)));
            return false;
        }
        return true;
    }

    // Each codec's quality and group of pictures: set on the encoder, or returned as the
    // options its library takes.
    static AVDictionary* codecOptions(AVCodecContext* enc, MovieCodec codec, const Options& options)
    {
        AVDictionary* opts = nullptr;
        switch (codec) {
        case MovieCodec::MotionJpeg:
        case MovieCodec::Mpeg4: {
            const int q = options.quality > 0 ? std::min(options.quality, 31) : (codec == MovieCodec::Mpeg4 ? 3 : 2);
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = FF_QP2LAMBDA * q;
            if (codec == MovieCodec::Mpeg4 && options.gopSize <= 0)
                enc->gop_size = 12;
            break;
        }
        case MovieCodec::H264: {
            const int crf = options.quality > 0 ? std::min(options.quality, 51) : 18;
            av_dict_set(&opts, "preset", "medium", 0);
            av_dict_set_int(&opts, "crf", crf, 0);
            if (options.gopSize <= 0)
                enc->gop_size = 250;
            if (options.openGop)
                av_dict_set(&opts, "x264-params", "open-gop=1", 0);
            break;
        }
        case MovieCodec::Hevc: {
            const int crf = options.quality > 0 ? std::min(options.quality, 51) : 18;
            av_dict_set(&opts, "preset", "fast", 0);
            av_dict_set_int(&opts, "crf", crf, 0);
            if (options.gopSize <= 0)
                enc->gop_size = 250;
            // The encoder's own report would land on stderr.
            av_dict_set(&opts, "x265-params", options.openGop ? "log-level=none:open-gop=1" : "log-level=none:open-gop=0",
                        0);
            break;
        }
        case MovieCodec::Ffv1:
            // Version 3 checks each slice, so a damaged frame is detected when read.
            enc->level = 3;
            av_dict_set(&opts, "slicecrc", "1", 0);
            break;
        }
        return opts;
    }

    // The movie's one stream, with the encoder's parameters, its rate and its turn.
    bool addStream(const Options& options, AVRational rate, AVRational aspect, QString* error)
    {
        stream = avformat_new_stream(fmt.get(), nullptr);
        if (!stream) {
            setError(error, QStringLiteral("Not enough memory to write a movie."));
            return false;
        }
        stream->time_base = enc->time_base;
        if (!options.frameTime) {
            stream->avg_frame_rate = rate;
            stream->r_frame_rate = rate;
        }
        stream->sample_aspect_ratio = aspect;
        const int ret = avcodec_parameters_from_context(stream->codecpar, enc.get());
        if (ret < 0) {
            setError(error, QStringLiteral("The movie could not be prepared (%1).").arg(movieav::errorText(ret)));
            return false;
        }
        const int turn = ((options.rotation % 360) + 360) % 360;
        if (turn != 0) {
            if (turn % 90 != 0) {
                setError(error, QStringLiteral("A movie can be turned only by a multiple of 90 degrees."));
                return false;
            }
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (!matrix) {
                setError(error, QStringLiteral("Not enough memory to write a movie."));
                return false;
            }
            // The library makes a matrix from a clockwise angle (and reads one back as a
            // counterclockwise one).
            av_display_rotation_set(matrix, turn);
        }
        return true;
    }

    // The picture the frames are converted into, and the file begun with its header.
    bool startFile(const QString& shown, QString* error)
    {
        picture->format = enc->pix_fmt;
        picture->width = width;
        picture->height = height;
        // Rows aligned for the converter's and the encoder's widest vector code, which
        // writes and reads whole blocks past a row's last pixel.
        int ret = av_frame_get_buffer(picture.get(), 64);
        if (ret < 0) {
            setError(error, QStringLiteral("Not enough memory to write a movie."));
            return false;
        }

        // Written under a temporary name beside the target and renamed by finish(): a failed
        // or cancelled write never leaves a half movie, nor destroys a file it would replace.
        tempPath = QFileInfo(partialPath(path)).absoluteFilePath();
        MoviePartials::note(tempPath);
        ret = avio_open(&fmt->pb, movieav::fileUrl(tempPath).constData(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            MoviePartials::forget(tempPath);
            tempPath.clear();   // nothing was made
            setError(error, QStringLiteral("The movie file \"%1\" could not be made (%2).")
                                .arg(shown, movieav::errorText(ret)));
            return false;
        }
        ret = avformat_write_header(fmt.get(), nullptr);
        if (ret < 0) {
            discard();
            setError(error, QStringLiteral("The movie could not be written to \"%1\" (%2).")
                                .arg(shown, movieav::errorText(ret)));
            return false;
        }
        return true;
    }
};

QList<MovieCodec> MovieWriter::availableCodecs()
{
    QList<MovieCodec> list;
    for (MovieCodec c : {MovieCodec::MotionJpeg, MovieCodec::H264, MovieCodec::Ffv1, MovieCodec::Mpeg4,
                         MovieCodec::Hevc})
        if (findEncoder(c))
            list << c;
    return list;
}

QString MovieWriter::codecName(MovieCodec codec)
{
    switch (codec) {
    case MovieCodec::MotionJpeg:
        return QStringLiteral("Motion JPEG");
    case MovieCodec::H264:
        return QStringLiteral("H.264");
    case MovieCodec::Ffv1:
        return QStringLiteral("FFV1 (lossless)");
    case MovieCodec::Mpeg4:
        return QStringLiteral("MPEG-4 part 2");
    case MovieCodec::Hevc:
        return QStringLiteral("H.265 (HEVC)");
    }
    return QString();
}

MovieWriter::MovieWriter(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

MovieWriter::~MovieWriter()
{
    if (d && !d->done)
        d->discard();
    d.reset();
#ifdef __GLIBC__
    // The encoder's threads allocated from heaps of their own, which keep what is freed
    // unless asked to give it back: a program that has made a movie rests at the memory it
    // held before it.
    malloc_trim(0);
#endif
}

std::unique_ptr<MovieWriter> MovieWriter::create(const QString& path, double fps, int width,
                                                 int height, MovieCodec codec, QString* error)
{
    return create(path, fps, width, height, codec, Options(), error);
}

std::unique_ptr<MovieWriter> MovieWriter::create(const QString& path, double fps, int width,
                                                 int height, MovieCodec codec,
                                                 const Options& options, QString* error)
{
    movieav::quietLogging();
    const QString shown = QDir::toNativeSeparators(path);
    const AVOutputFormat* ofmt = nullptr;
    const AVCodec* codecInfo = nullptr;
    if (!checkRequest(path, fps, width, height, codec, &ofmt, &codecInfo, error))
        return nullptr;

    auto d = std::make_unique<Impl>();
    d->path = path;
    d->width = width;
    d->height = height;

    const MovieEncoding encoding = ChooseMovieEncoding(codec, options, width, height);
    const auto pix = static_cast<AVPixelFormat>(encoding.pixelFormat);
    if (pix == AV_PIX_FMT_NONE || !encoderTakes(codecInfo, pix)) {
        setError(error, QStringLiteral("%1 compression cannot store these pictures (%2 x %3).")
                            .arg(codecName(codec))
                            .arg(width)
                            .arg(height));
        return nullptr;
    }
    d->matrix = encoding.matrix;
    d->fullRange = encoding.fullRange;

    AVFormatContext* rawFmt = nullptr;
    int ret = avformat_alloc_output_context2(&rawFmt, ofmt, nullptr, nullptr);
    if (ret < 0 || !rawFmt) {
        setError(error, QStringLiteral("The movie could not be prepared (%1).").arg(movieav::errorText(ret)));
        return nullptr;
    }
    d->fmt.reset(rawFmt);

    d->enc.reset(avcodec_alloc_context3(codecInfo));
    d->picture.reset(av_frame_alloc());
    d->packet.reset(av_packet_alloc());
    if (!d->enc || !d->picture || !d->packet) {
        setError(error, QStringLiteral("Not enough memory to write a movie."));
        return nullptr;
    }
    const AVRational rate = av_d2q(fps, 1 << 20);
    AVRational aspect{options.pixelAspectNum, options.pixelAspectDen};
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = AVRational{1, 1};
    av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, 1 << 16);
    if (!d->openEncoder(codecInfo, ofmt, codec, options, encoding, fps, rate, aspect, error)
        || !d->addStream(options, rate, aspect, error) || !d->startFile(shown, error))
        return nullptr;
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(d)));
}

bool MovieWriter::append(const QImage& frame, QString* error)
{
    if (d->done) {
        setError(error, QStringLiteral("The movie is already closed."));
        return false;
    }
    if (!d->failure.isEmpty()) {
        setError(error, d->failure);
        return false;
    }
    if (frame.isNull()) {
        setError(error, QStringLiteral("An empty picture cannot be added to the movie."));
        return false;
    }
    QImage img = frame;
    if (img.size() != QSize(d->width, d->height))
        img = img.scaled(d->width, d->height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32)
        img = img.convertToFormat(QImage::Format_RGB32);
    if (img.isNull()) {
        setError(error, QStringLiteral("Not enough memory to write a movie."));
        return false;
    }

    AVFrame* pic = d->picture.get();
    if (!d->sws) {
        d->sws.reset(sws_getContext(d->width, d->height, AV_PIX_FMT_0RGB32, d->width, d->height,
                                    static_cast<AVPixelFormat>(pic->format),
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                    nullptr, nullptr));
        if (!d->sws) {
            setError(error, QStringLiteral("The pictures cannot be converted for this movie."));
            return false;
        }
        // RGB in, the movie's matrix and range out.
        sws_setColorspaceDetails(d->sws.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(d->matrix), d->fullRange ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
    }
    // The encoder may still hold the previous picture.
    int ret = av_frame_make_writable(pic);
    if (ret < 0) {
        setError(error, QStringLiteral("Not enough memory to write a movie."));
        return false;
    }
    // The converter reads the input in blocks that run past the last pixel of a row and
    // past the last row: a picture with tight rows is copied into one with room first.
    if (d->source.size() != img.size())
        d->source = movieav::paddedPicture(d->width, d->height);
    if (d->source.isNull()) {
        setError(error, QStringLiteral("Not enough memory to write a movie."));
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(d->width) * 4;
    uchar* into = d->source.bits();
    for (int y = 0; y < d->height; ++y)
        std::memcpy(into + y * d->source.bytesPerLine(), img.constScanLine(y), rowBytes);
    const uint8_t* src[4] = {d->source.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(d->source.bytesPerLine()), 0, 0, 0};
    if (sws_scale(d->sws.get(), src, srcStride, 0, d->height, pic->data, pic->linesize) != d->height) {
        setError(error, QStringLiteral("The picture could not be converted for the movie."));
        return false;
    }
    pic->pts = d->frameTime ? std::llround(d->frameTime(static_cast<int>(d->next)) * 60000) : d->next;
    if (d->interlaced) {
        pic->interlaced_frame = 1;
        pic->top_field_first = 1;
    }
    QString message;
    if (!d->encode(pic, &message)) {
        // The encoder or the file is in an unknown state: nothing more goes in.
        d->failure = message;
        setError(error, message);
        return false;
    }
    ++d->next;
    return true;
}

bool MovieWriter::finish(QString* error)
{
    if (d->done) {
        setError(error, QStringLiteral("The movie is already closed."));
        return false;
    }
    const QString shown = QDir::toNativeSeparators(d->path);
    if (!d->failure.isEmpty()) {
        setError(error, d->failure);
        d->discard();
        return false;
    }
    bool ok = d->encode(nullptr, error);
    if (ok) {
        const int ret = av_write_trailer(d->fmt.get());
        if (ret < 0) {
            ok = false;
            setError(error, QStringLiteral("The movie could not be written to \"%1\" (%2).")
                                .arg(shown, movieav::errorText(ret)));
        }
    }
    if (ok) {
        // A full disk shows up only when the last buffer is flushed.
        const int ret = avio_closep(&d->fmt->pb);
        if (ret < 0) {
            ok = false;
            setError(error, QStringLiteral("The movie could not be written to \"%1\" (%2).")
                                .arg(shown, movieav::errorText(ret)));
        }
    }
    if (ok) {
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(d->tempPath).toStdString(),
                                QFile::encodeName(d->path).toStdString(), ec);
        if (ec) {
            ok = false;
            setError(error, QStringLiteral("The movie could not be saved as \"%1\" (%2).")
                                .arg(shown, QString::fromStdString(ec.message())));
        }
    }
    if (!ok) {
        d->discard();
        return false;
    }
    MoviePartials::forget(d->tempPath);
    d->tempPath.clear();
    d->sws.reset();
    d->enc.reset();
    d->fmt.reset();
    d->done = true;
    return true;
}

void MovieWriter::abort()
{
    if (!d->done)
        d->discard();
}

int MovieWriter::framesWritten() const
{
    return static_cast<int>(d->next);
}

bool MovieWriter::checkTarget(const QString& path, QString* error)
{
    if (path.isEmpty()) {
        setError(error, QStringLiteral("No file name was given for the movie."));
        return false;
    }
    // A folder would be found only when the finished movie is renamed onto it, after the
    // whole movie was encoded.
    const QFileInfo target(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (target.isDir()) {
        setError(error, QStringLiteral("\"%1\" is a folder, not a movie file.").arg(shown));
        return false;
    }
    if (target.exists() && !target.isFile()) {
        setError(error, QStringLiteral("\"%1\" is not a plain file.").arg(shown));
        return false;
    }
    return true;
}

QString MovieWriter::partialPath(const QString& path)
{
    const QFileInfo target(path);
    return target.dir().filePath(
        QStringLiteral(".%1.%2.part").arg(target.fileName()).arg(QCoreApplication::applicationPid()));
}

void MovieWriter::setPartialsRecord(const QString& recordFile)
{
    MoviePartials::setRecord(recordFile);
}

int MovieWriter::removeLeftovers()
{
    return MoviePartials::removeLeftovers();
}
