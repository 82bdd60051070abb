// Opening a movie for the decoder session: the demuxer, the table of the packets read
// through once without decoding, the decoder, and what the table needs from it (the
// order pictures come out in where the timestamps do not tell it, whether fields are
// paired). The rest of the session is in movie_decoder.cpp.
#include "platform/movie_decoder.h"
#include "platform/movie.h"
#include "platform/movie_framenum.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

namespace {

using movieindex::kNoTime;

// Threads for the decoder: all the cores but two, which a tracking run's own threads want
// (the caller's search and painting, the read-ahead feeding the decoder). The library's own
// choice, one more than the cores, left them waiting for a core; on eight cores a 720p run
// went about a tenth faster with six than with nine, and with four the decoder was the
// limit.
// And within the memory bound of a run (300 MB up to 1080p, 500 MB beyond): each frame
// thread beyond the first holds more pictures as decoded, the frame it decodes and those its
// output waits behind; the byte count below takes four. Measured with a run's dots: 12 MB a
// thread at 1080p, beside 219 MB with one thread, so the room up to 1080p keeps a run at
// 276 MB with five threads. At 2160p 31-34 MB a thread (with the large buffers given back,
// see movieav::largeBuffersFromTheSystem, and the player's decoder let go of): 413 MB with
// five, 444 with six, 478 with seven; six are what 2160p gets. Below 1080p the cores decide.
constexpr int64_t kDecoderThreadRoom = int64_t(56) << 20;
constexpr int64_t kLargeDecoderThreadRoom = int64_t(250) << 20;
constexpr int kPicturesPerThread = 4;

// Packets looked at for pictures of several slices: an encoder slices every picture alike.
constexpr size_t kSlicesLookedAt = 16;

// The most pixels a frame of pixels that are not square may have to be opened: DCI 4K's.
// Every such frame is resampled to square pixels, which decoding alone does not do; a
// larger one (a damaged MPEG-2 header gives 4095 x 4095 at 4:3) would be read at several
// times the pace FFmpeg decodes it.
constexpr int64_t kMostStretchedPixels = int64_t(4096) * 2160;

// A cap set for every reader of the process (MovieReader::setDecoderThreads); 0: none.
std::atomic<int> g_decoderThreadCap{0};

int decoderThreads(int width, int height)
{
    const int64_t perThread = std::max<int64_t>(1, int64_t(width) * height * 3 / 2 * kPicturesPerThread);
    const int64_t room = int64_t(width) * height <= int64_t(1920) * 1080 ? kDecoderThreadRoom : kLargeDecoderThreadRoom;
    const int byBytes = static_cast<int>(std::clamp<int64_t>(1 + room / perThread, 1, 16));
    const int chosen = std::min(std::clamp(QThread::idealThreadCount() - 2, 2, 16), byBytes);
    const int cap = g_decoderThreadCap.load(std::memory_order_relaxed);
    return cap > 0 ? std::min(chosen, cap) : chosen;
}

} // namespace

void MovieReader::setDecoderThreads(int threads)
{
    g_decoderThreadCap.store(std::clamp(threads, 0, 16), std::memory_order_relaxed);
}

namespace {

movieindex::Ratio ratioOf(AVRational q)
{
    return {q.num, q.den};
}

// Which packets of an H.264 stream are field pictures, by the codec's parser (it reads no
// more than the slice headers). Camcorders store each field of an interlaced frame as a
// picture and a packet of its own; the decoder makes one frame of the two.
class FieldFinder {
public:
    explicit FieldFinder(const AVCodecParameters* par)
    {
        if (par->codec_id != AV_CODEC_ID_H264)
            return;
        parser.reset(av_parser_init(par->codec_id));
        ctx.reset(avcodec_alloc_context3(nullptr));
        if (!parser || !ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) {
            parser.reset();
            return;
        }
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        // Progressive streams, the common case, are not parsed past their first pictures.
        watching = par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_BB
                   || par->field_order == AV_FIELD_TB || par->field_order == AV_FIELD_BT;
    }

    // AV_PICTURE_STRUCTURE_* of the packet; UNKNOWN once the stream is known to hold
    // none but frame pictures.
    int structure(const AVPacket* p)
    {
        if (!parser || (!watching && seen >= kLookAt))
            return AV_PICTURE_STRUCTURE_UNKNOWN;
        ++seen;
        uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser.get(), ctx.get(), &out, &outSize, p->data, p->size, p->pts, p->dts, p->pos);
        const int s = parser->picture_structure;
        if (s == AV_PICTURE_STRUCTURE_TOP_FIELD || s == AV_PICTURE_STRUCTURE_BOTTOM_FIELD)
            watching = true;
        return s;
    }

private:
    struct ParserClose {
        void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
    };
    static constexpr int kLookAt = 16;
    std::unique_ptr<AVCodecParserContext, ParserClose> parser;
    movieav::CodecPtr ctx;
    bool watching = false;
    int seen = 0;
};

// Whether other pictures may be predicted from a packet's picture, from its own data: an
// H.264 picture whose slices all have nal_ref_idc 0, an HEVC sub-layer non-reference
// picture, an MPEG-1/2 or MPEG-4 part 2 B-picture is none. Damage in such a picture harms
// it alone. Unknown kinds count as references.
class ReferenceFinder {
public:
    explicit ReferenceFinder(const AVCodecParameters* par) : codec(par->codec_id)
    {
        const uint8_t* x = par->extradata;
        const int n = par->extradata_size;
        // avcC and hvcC give the size of the length before each NAL unit; without them the
        // units are separated by start codes.
        if (codec == AV_CODEC_ID_H264 && x && n >= 7 && x[0] == 1)
            lengthSize = (x[4] & 3) + 1;
        else if (codec == AV_CODEC_ID_HEVC && x && n >= 23 && x[0] == 1)
            lengthSize = (x[21] & 3) + 1;
        // avcC's sequence parameter sets: a count, then each with its length.
        if (codec == AV_CODEC_ID_H264 && lengthSize > 0 && n >= 6) {
            int at = 6;
            for (int i = 0; i < (x[5] & 0x1F) && at + 2 <= n; ++i) {
                const int size = x[at] << 8 | x[at + 1];
                if (at + 2 + size > n)
                    break;
                frameNumbers.sequence(x + at + 2, size);
                at += 2 + size;
            }
        }
    }

    // H.264's frame number of the packet's picture (see FrameNumbers); -1 for others.
    int frameNum(const uint8_t* data, int size)
    {
        if (codec != AV_CODEC_ID_H264)
            return -1;
        int found = -1;
        forEachUnit(data, size, [&](const uint8_t* u, int n) {
            if (n < 1)
                return;
            const int type = u[0] & 0x1F;
            if (type == 7)
                frameNumbers.sequence(u, n);
            else if ((type == 1 || type == 5) && found < 0)
                found = frameNumbers.frameNum(u, n);
        });
        return found;
    }

    int frameNumWrap() const { return frameNumbers.wrap(); }

    // Whether an HEVC picture comes in more than one slice: in a picture of several
    // independent slices (not the segments of one), the first slice segment of each.
    bool severalSlices(const uint8_t* data, int size) const
    {
        if (codec != AV_CODEC_ID_HEVC)
            return false;
        int slices = 0;
        forEachUnit(data, size, [&](const uint8_t* u, int n) {
            // Every slice segment is a unit of its own: a second one, dependent or not.
            if (n >= 3 && ((u[0] >> 1) & 0x3F) < 32)
                ++slices;
        });
        return slices > 1;
    }

    // The count of frames an H.264 recovery point message says the refresh from this
    // picture takes (recovery_frame_cnt); -1 where the packet carries none.
    int recoveryFrames(const uint8_t* data, int size) const
    {
        if (codec != AV_CODEC_ID_H264)
            return -1;
        int found = -1;
        forEachUnit(data, size, [&](const uint8_t* u, int n) {
            if (n < 2 || (u[0] & 0x1F) != 6 || found >= 0)
                return;
            // The message's bytes without the start-code emulation bytes (00 00 03).
            std::vector<uint8_t> rbsp;
            rbsp.reserve(static_cast<size_t>(n));
            for (int i = 1, zeros = 0; i < n; ++i) {
                if (zeros >= 2 && u[i] == 3) {
                    zeros = 0;
                    continue;
                }
                zeros = u[i] == 0 ? zeros + 1 : 0;
                rbsp.push_back(u[i]);
            }
            size_t at = 0;
            while (at + 2 <= rbsp.size() && found < 0) {
                int type = 0, length = 0;
                while (at < rbsp.size() && rbsp[at] == 0xFF)
                    type += 255, ++at;
                if (at >= rbsp.size())
                    return;
                type += rbsp[at++];
                while (at < rbsp.size() && rbsp[at] == 0xFF)
                    length += 255, ++at;
                if (at >= rbsp.size())
                    return;
                length += rbsp[at++];
                if (length > static_cast<int>(rbsp.size() - at))
                    return;
                if (type == 6)
                    found = exponentGolomb(rbsp.data() + at, length);
                at += static_cast<size_t>(length);
            }
        });
        return found;
    }

    // A key picture nothing after it refers past: an IDR picture (H.264 and HEVC), an
    // MPEG-1/2 picture led by the header of a closed group (the B-pictures of an open one
    // refer to the group before); every other kind counts as one.
    bool idr(const uint8_t* data, int size) const
    {
        if (codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO) {
            // The group header: its start code, 25 bits of time code, then closed_gop.
            for (int i = 0; i + 7 < size; ++i)
                if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB8)
                    return (data[i + 7] & 0x40) != 0;
            return false;
        }
        if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC)
            return true;
        bool found = false;
        forEachUnit(data, size, [&](const uint8_t* u, int n) {
            if (n >= 1)
                found = found || (codec == AV_CODEC_ID_H264 ? (u[0] & 0x1F) == 5 : ((u[0] >> 1) & 0x3F) == 19 || ((u[0] >> 1) & 0x3F) == 20);
        });
        return found;
    }

    // Whether a packet flagged as a key frame holds one, where its data say: a VP9 packet
    // whose first frame is no key frame (a damaged remux may flag merged packets so) needs
    // the frames before it, and is not a place to start decoding from.
    bool keyFrame(const uint8_t* data, int size) const
    {
        if (codec != AV_CODEC_ID_VP9)
            return true;
        // The uncompressed header: frame_marker (2), the profile's bits (2, and a reserved
        // one in profile 3), show_existing_frame, frame_type (0: key), show_frame,
        // error_resilient_mode, then a key frame's sync code.
        int bit = 0;
        const auto read = [&](int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i, ++bit)
                v = v << 1 | (bit / 8 < size ? (data[bit / 8] >> (7 - bit % 8)) & 1 : 0);
            return v;
        };
        if (size < 8 || read(2) != 2)
            return false;
        const uint32_t low = read(1);
        if ((read(1) << 1 | low) == 3)
            read(1);
        if (read(1) != 0 || read(1) != 0)
            return false;
        read(2);
        return read(24) == 0x498342;
    }

    bool reference(const uint8_t* data, int size) const
    {
        switch (codec) {
        case AV_CODEC_ID_H264:
        case AV_CODEC_ID_HEVC: {
            int slices = 0;
            bool referenced = false;
            forEachUnit(data, size, [&](const uint8_t* u, int n) {
                if (n < 1)
                    return;
                if (codec == AV_CODEC_ID_H264) {
                    const int type = u[0] & 0x1F;
                    if (type == 1 || type == 5) {
                        ++slices;
                        referenced = referenced || (u[0] & 0x60) != 0;
                    }
                } else {
                    const int type = (u[0] >> 1) & 0x3F;
                    if (type < 32) {
                        ++slices;
                        referenced = referenced || type > 14 || type % 2 == 1;
                    }
                }
            });
            return slices == 0 || referenced;
        }
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO:
            // picture_start_code, 10 bits of temporal reference, 3 of picture_coding_type.
            for (int i = 0; i + 5 < size; ++i)
                if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0)
                    return ((data[i + 5] >> 3) & 7) != 3;
            return true;
        case AV_CODEC_ID_MPEG4:
            // vop_start_code, then vop_coding_type in two bits.
            for (int i = 0; i + 4 < size; ++i)
                if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6)
                    return (data[i + 4] >> 6) != 2;
            return true;
        default:
            return true;
        }
    }

private:
    // An unsigned Exp-Golomb number at the start of `data`; -1 where it runs off the end.
    static int exponentGolomb(const uint8_t* data, int size)
    {
        int bit = 0;
        const auto read = [&] {
            if (bit / 8 >= size)
                return -1;
            const int b = (data[bit / 8] >> (7 - bit % 8)) & 1;
            ++bit;
            return b;
        };
        int zeros = 0;
        int first = read();
        for (; first == 0; first = read())
            if (++zeros > 30)
                return -1;
        if (first < 0)
            return -1;
        int value = 1;
        for (int i = 0; i < zeros; ++i) {
            const int b = read();
            if (b < 0)
                return -1;
            value = value << 1 | b;
        }
        return value - 1;
    }

    template <typename F>
    void forEachUnit(const uint8_t* data, int size, F&& f) const
    {
        if (lengthSize > 0) {
            int at = 0;
            while (at + lengthSize <= size) {
                int64_t n = 0;
                for (int i = 0; i < lengthSize; ++i)
                    n = n << 8 | data[at + i];
                at += lengthSize;
                if (n <= 0 || n > size - at)
                    return;
                f(data + at, static_cast<int>(n));
                at += static_cast<int>(n);
            }
            return;
        }
        // Start codes: 00 00 01 before each unit.
        int start = -1;
        for (int i = 0; i + 2 < size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                if (start >= 0)
                    f(data + start, i - start);
                start = i + 3;
                i += 2;
            }
        }
        if (start >= 0 && start < size)
            f(data + start, size - start);
    }

    AVCodecID codec;
    int lengthSize = 0;
    movieindex::FrameNumbers frameNumbers;
};

} // namespace

// ---- the opening, shared -----------------------------------------------------------

auto MovieDecoder::learntAtOpening()
{
    return std::tie(m_stream, m_timeBaseNum, m_timeBaseDen, m_codec, m_width, m_height, m_scaledWidth, m_scaledHeight,
                    m_aspectNum, m_aspectDen, m_turn, m_sourceWidth, m_sourceHeight, m_seekByDts, m_conceals,
                    m_slicedPictures, m_solo,
                    m_threads, m_startOver, m_brokenPackets, m_checksumFailed, m_complained, m_badPackets,
                    m_lostReferences, m_damagedGroups, m_settledGroups, m_continuedGroups, m_missing, m_damaged,
                    m_damagedInFile, m_checksumOnly, m_counters);
}

namespace {

// The values of a tuple of references, as a type.
template <typename... T>
std::tuple<std::decay_t<T>...> valuesOf(const std::tuple<T&...>&);

} // namespace

struct MovieDecoder::Opening {
    movieindex::PacketIndex table;
    movieindex::StreamTiming timing;
    QString path;
    decltype(valuesOf(std::declval<MovieDecoder&>().learntAtOpening())) learnt;
    bool clearBuffers = false;
    // The stream's parameters as the opening's probe found them.
    std::shared_ptr<const AVCodecParameters> params;
};

MovieDecoder::MovieDecoder() : MovieDecoder(std::make_shared<Opening>()) {}

MovieDecoder::MovieDecoder(std::shared_ptr<Opening> building)
    : m_opening(building), m_building(building.get()), m_table(building->table), m_timing(building->timing)
{
}

MovieDecoder::MovieDecoder(std::shared_ptr<const Opening> opening)
    : m_opening(std::move(opening)), m_table(m_opening->table), m_timing(m_opening->timing)
{
}

bool MovieDecoder::openAgain(QString* error)
{
    Q_ASSERT(!m_building);
    m_path = m_opening->path;
    m_url = movieav::fileUrl(m_path);
    learntAtOpening() = m_opening->learnt;
    m_clearBuffers = m_opening->clearBuffers;
    const int ret = openInput(m_opening->params.get());
    if (ret < 0) {
        *error = QStringLiteral("\"%1\" could not be opened as a video (%2).")
                     .arg(shownPath(), movieav::errorText(ret));
        return false;
    }
    // Another file put in its place meanwhile would be read by a table not its own.
    if (m_stream >= static_cast<int>(m_fmt->nb_streams) || !m_codec
        || m_fmt->streams[m_stream]->codecpar->codec_id != m_codec->id) {
        *error = QStringLiteral("\"%1\" changed while it was being opened.").arg(shownPath());
        return false;
    }
    discardOtherStreams();
    m_packet.reset(av_packet_alloc());
    m_decoded.reset(av_frame_alloc());
    if (!m_packet || !m_decoded) {
        *error = QStringLiteral("Not enough memory to open \"%1\".").arg(shownPath());
        return false;
    }
    return openDecoder(error);
}

QString MovieDecoder::shownPath() const
{
    return QDir::toNativeSeparators(m_path);
}

QString MovieDecoder::codecName() const
{
    return m_codec ? QString::fromUtf8(m_codec->name) : QString();
}

// The demuxer alone, positioned at the start of the file. `known`: the stream's parameters
// as the file's opening found them.
int MovieDecoder::openInput(const AVCodecParameters* known)
{
    m_fmt.reset();
    AVFormatContext* raw = nullptr;
    // The file the user chose and nothing else.
    const int ret = movieav::openPlainFile(&raw, m_url);
    if (ret < 0)
        return ret;
    m_fmt.reset(raw);
    // Once the file has been opened, it is not probed again: the probe decodes the first
    // pictures on one thread, into buffers it clears, to learn what the opening knows
    // already (at 2160p up to 0.2 s of processor time). Only where the header made the
    // stream: a transport or program stream makes its streams as it reads them, and is
    // probed as at first.
    if (known && !(m_fmt->ctx_flags & AVFMTCTX_NOHEADER) && m_stream >= 0
        && m_stream < static_cast<int>(m_fmt->nb_streams)
        && m_fmt->streams[m_stream]->codecpar->codec_id == known->codec_id
        && avcodec_parameters_copy(m_fmt->streams[m_stream]->codecpar, known) >= 0)
        return 0;
    // A failure here still leaves streams that can often be read.
    avformat_find_stream_info(m_fmt.get(), nullptr);
    return 0;
}

// What the file looks like to the demuxers, from its first bytes and its name.
const char* MovieDecoder::probedKind() const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray head = f.read(1 << 16);
    const int size = static_cast<int>(head.size());
    head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    const QByteArray name = QFile::encodeName(m_path);
    AVProbeData pd{};
    pd.filename = name.constData();
    pd.buf = reinterpret_cast<unsigned char*>(head.data());
    pd.buf_size = size;
    int score = 0;
    const AVInputFormat* f2 = av_probe_input_format3(&pd, 1, &score);
    return f2 ? f2->name : nullptr;
}

bool MovieDecoder::open(const QString& path, QString* error)
{
    // A session made to open another's opening again never builds one.
    Q_ASSERT(m_building);
    m_path = path;
    m_url = movieav::fileUrl(path);
    if (movieav::refusedDemuxer(probedKind())) {
        *error = QStringLiteral("\"%1\" is a playlist or a list of streams, not a video: open a video file itself.")
                     .arg(shownPath());
        return false;
    }
    int ret = openInput();
    if (ret < 0) {
        *error = QStringLiteral("\"%1\" could not be opened as a video (%2).")
                     .arg(shownPath(), movieav::errorText(ret));
        return false;
    }
    m_stream = -1;
    ret = av_find_best_stream(m_fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (ret >= 0 && !(m_fmt->streams[ret]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        m_stream = ret;
    for (unsigned i = 0; m_stream < 0 && i < m_fmt->nb_streams; ++i) {
        const AVStream* st = m_fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            m_stream = static_cast<int>(i);
    }
    if (m_stream < 0) {
        *error = QStringLiteral("\"%1\" holds no video.").arg(shownPath());
        return false;
    }
    AVStream* st = m_fmt->streams[m_stream];
    m_timeBaseNum = st->time_base.num;
    m_timeBaseDen = st->time_base.den;
    movieindex::StreamTiming& timing = m_building->timing;
    timing.timeBase = ratioOf(st->time_base);
    timing.realRate = ratioOf(st->r_frame_rate);
    timing.avgRate = ratioOf(st->avg_frame_rate);
    const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
    timing.intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    timing.guessedDecodeTimes = QByteArray(m_fmt->iformat->name).contains("matroska");
    size_t matrixSize = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    m_turn = orientationOf(matrixSize >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(matrix) : nullptr);
    const AVRational aspect = av_guess_sample_aspect_ratio(m_fmt.get(), st, nullptr);
    m_aspectNum = aspect.num;
    m_aspectDen = aspect.den;
    setFrameSize(st->codecpar->width, st->codecpar->height);
    if (const int w = st->codecpar->width, h = st->codecpar->height;
        (m_scaledWidth != w || m_scaledHeight != h) && int64_t(w) * h > kMostStretchedPixels) {
        *error = QStringLiteral("The video in \"%1\" has frames of %2 x %3 pixels that are not square (shown %4 x %5): "
                                "frames of more pixels than 4096 x 2160 are opened only with square pixels.")
                     .arg(shownPath())
                     .arg(w)
                     .arg(h)
                     .arg(m_scaledWidth)
                     .arg(m_scaledHeight);
        return false;
    }

    const AVRational avg = st->avg_frame_rate;
    const AVRational real = st->r_frame_rate;
    // Both describe the same stream. Where they agree, r_frame_rate is the exact
    // rational (30000/1001 where the average may have come out as 2997/100); where
    // they differ (field rates, variable rates) the average is the frame rate.
    AVRational chosen{0, 1};
    if (movieindex::usableRate(ratioOf(avg)) && movieindex::usableRate(ratioOf(real))
        && std::fabs(av_q2d(avg) - av_q2d(real)) <= 1e-3 * av_q2d(real))
        chosen = real;
    else if (movieindex::usableRate(ratioOf(avg)))
        chosen = avg;
    else if (movieindex::usableRate(ratioOf(real)))
        chosen = real;
    if (!movieindex::usableRate(ratioOf(chosen))) {
        *error = QStringLiteral("The video in \"%1\" has no usable frame rate.").arg(shownPath());
        return false;
    }
    m_building->table.rate = static_cast<double>(chosen.num) / chosen.den;
    m_building->table.streamRate = m_table.rate;

    m_codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!m_codec) {
        *error = QStringLiteral("The video in \"%1\" is compressed in a way that cannot be decoded (%2).")
                     .arg(shownPath(), QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id)));
        return false;
    }
    m_packet.reset(av_packet_alloc());
    m_decoded.reset(av_frame_alloc());
    if (!m_packet || !m_decoded) {
        *error = QStringLiteral("Not enough memory to open \"%1\".").arg(shownPath());
        return false;
    }
    if (QByteArray(m_fmt->iformat->name).contains("matroska"))
        m_clusterChecks.scan(m_path);
    if (!buildTable()) {
        *error = m_openCancelled ? QStringLiteral("Opening \"%1\" was cancelled.").arg(shownPath())
                                 : QStringLiteral("\"%1\" holds no frame that can be decoded.").arg(shownPath());
        return false;
    }
    if (!openDecoder(error))
        return false;
    if (m_table.orderUnknown && !learnOrder()) {
        *error = QStringLiteral("\"%1\" holds no frame that can be decoded.").arg(shownPath());
        return false;
    }
    // The decoder shows the fields as pictures of their own: so does the reader.
    if (!m_table.secondFields.empty() && !decoderPairsFields())
        m_building->table.unpairFields(m_timing);
    checkClusters();
    m_clearBuffers = !m_conceals && !m_checksumFailed.empty();
    localizeChecksums();
    // Fixed from here on.
    if (AVCodecParameters* params = avcodec_parameters_alloc()) {
        m_building->params.reset(params, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
        if (avcodec_parameters_copy(params, m_fmt->streams[m_stream]->codecpar) < 0)
            m_building->params.reset();
    }
    m_building->path = m_path;
    m_building->learnt = learntAtOpening();
    m_building->clearBuffers = m_clearBuffers;
    m_building = nullptr;
    return true;
}

// Whether the decoder makes one picture of each pair of fields, as paired: every
// picture it gives from the first packets comes from a first field.
bool MovieDecoder::decoderPairsFields()
{
    if (!rewind())
        return false;
    int pictures = 0;
    for (int sent = 0; sent < 64 && pictures < 6;) {
        const int ret = avcodec_receive_frame(m_dec.get(), m_decoded.get());
        if (ret >= 0) {
            const int t = packetOf(m_decoded.get());
            av_frame_unref(m_decoded.get());
            if (t >= 0 && std::binary_search(m_table.secondFields.begin(), m_table.secondFields.end(), t))
                return false;
            ++pictures;
            continue;
        }
        if (ret == AVERROR_EOF || (ret != AVERROR(EAGAIN) && ++sent > 64))
            break;
        if (ret == AVERROR(EAGAIN)) {
            if (!sendNext(0))
                break;
            ++sent;
        }
    }
    resetDecoder();
    return pictures > 0;
}

void MovieDecoder::discardOtherStreams()
{
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i)
        m_fmt->streams[i]->discard = static_cast<int>(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

bool MovieDecoder::buildTable()
{
    discardOtherStreams();
    movieindex::PacketIndex& table = m_building->table;
    table.packets.clear();
    FieldFinder fields(m_fmt->streams[m_stream]->codecpar);
    ReferenceFinder references(m_fmt->streams[m_stream]->codecpar);
    std::vector<uint8_t> structures;
    std::vector<int> recovery;
    // How far through the file the reading is, told every so many packets: a two-hour
    // recording holds hundreds of thousands.
    constexpr size_t kPacketsPerReport = 512;
    const int64_t fileSize = m_fmt->pb ? avio_size(m_fmt->pb) : -1;
    const auto goOn = [&] {
        if (!m_openProgress)
            return true;
        const int64_t at = m_fmt->pb ? avio_tell(m_fmt->pb) : -1;
        const double done = fileSize > 0 && at >= 0 ? std::clamp(double(at) / double(fileSize), 0.0, 1.0) : 0.0;
        m_openCancelled = !m_openProgress(done);
        return !m_openCancelled;
    };
    if (!goOn())
        return false;
    while (readPacket()) {
        movieindex::Packet info;
        info.pts = m_packet->pts;
        info.dts = m_packet->dts;
        info.pos = m_packet->pos;
        info.size = m_packet->size;
        info.key = (m_packet->flags & AV_PKT_FLAG_KEY) && references.keyFrame(m_packet->data, m_packet->size);
        info.corrupt = m_packet->flags & AV_PKT_FLAG_CORRUPT;
        info.reference = references.reference(m_packet->data, m_packet->size);
        info.cleanStart = !info.key || references.idr(m_packet->data, m_packet->size);
        info.frameNum = references.frameNum(m_packet->data, m_packet->size);
        const bool shown = !(m_packet->flags & AV_PKT_FLAG_DISCARD);
        info.frame = shown ? 0 : -1;
        table.packets.push_back(info);
        structures.push_back(static_cast<uint8_t>(fields.structure(m_packet.get())));
        recovery.push_back(info.cleanStart ? -1 : references.recoveryFrames(m_packet->data, m_packet->size));
        if (table.packets.size() <= kSlicesLookedAt)
            m_slicedPictures = m_slicedPictures || references.severalSlices(m_packet->data, m_packet->size);
        av_packet_unref(m_packet.get());
        if (table.packets.size() % kPacketsPerReport == 0 && !goOn())
            return false;
    }
    if (m_openProgress && !m_openProgress(1.0)) {
        m_openCancelled = true;
        return false;
    }
    table.pairFields(structures);
    table.frameNumWrap = references.frameNumWrap();
    table.markRefreshes(recovery);

    if (!placeDamagedPieces())
        return false;
    // The packets are known by what the demuxer says when it reads them again.
    table.buildLookup();
    checkAviChunks();
    inferShowTimes(table);
    table.renumberByIndex(indexEntries());
    return table.orderPackets(m_timing);
}

// Where the demuxer's parser cuts the stream into pictures and some came out flagged as
// damaged, the flags are those of the pieces the parser took in as they came out, not of
// their own data: the file is read once more as the container holds it, unparsed, and
// the flags go to the packets whose data lie in the damaged pieces (see
// PacketIndex::flagDamagedPieces). Only a damaged file pays for it. False when opening
// was cancelled.
bool MovieDecoder::placeDamagedPieces()
{
    movieindex::PacketIndex& table = m_building->table;
    const bool flagged = std::any_of(table.packets.begin(), table.packets.end(),
                                     [](const movieindex::Packet& p) { return p.corrupt; });
    // The MPEG demuxers, whose pieces are cut into pictures by a parser.
    const char* demuxer = m_fmt->iformat->name;
    if (!flagged || (std::strcmp(demuxer, "mpegts") != 0 && std::strcmp(demuxer, "mpeg") != 0))
        return true;
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return true;
    opened->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    if (movieav::openPlainFile(&opened, m_url) < 0)
        return true;   // the context is freed by the failed opening
    movieav::InputPtr input(opened);
    movieav::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return true;
    const int id = m_fmt->streams[m_stream]->id;
    const int64_t fileSize = input->pb ? avio_size(input->pb) : -1;
    std::vector<movieindex::Piece> pieces;
    int errors = 0;
    for (size_t read = 1;; ++read) {
        const int ret = av_read_frame(input.get(), packet.get());
        if (ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            if (++errors > 32 || !input->pb || avio_feof(input->pb))
                break;
            continue;
        }
        errors = 0;
        const AVStream* st = input->streams[packet->stream_index];
        if (st->id == id && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            pieces.push_back({packet->pos, (packet->flags & AV_PKT_FLAG_CORRUPT) != 0});
        av_packet_unref(packet.get());
        if (m_openProgress && read % 512 == 0) {
            // The second reading, told over again on the same scale.
            const int64_t at = input->pb ? avio_tell(input->pb) : -1;
            const double done = fileSize > 0 && at >= 0 ? std::clamp(double(at) / double(fileSize), 0.0, 1.0) : 0.0;
            if (!m_openProgress(done)) {
                m_openCancelled = true;
                return false;
            }
        }
    }
    table.flagDamagedPieces(pieces);
    return true;
}

// An MPEG program or transport stream need not time every picture: a PES packet carries
// a presentation time only now and then, and a picture that starts in one without it
// comes out with its decode time alone. Where a picture lacks only its presentation time,
// MPEG's reordering gives it: a B-picture is shown as it is decoded, an I- or P-picture
// when the next of those is decoded (at once, in a stream with no B-pictures). Otherwise
// the whole stream would be taken as untimed and numbered by its decode order, and every
// frame after a lost one would take the next one's number. After the lookup: the demuxer
// still gives these packets no presentation time when it reads them again.
void MovieDecoder::inferShowTimes(movieindex::PacketIndex& table)
{
    if (m_codec->id != AV_CODEC_ID_MPEG1VIDEO && m_codec->id != AV_CODEC_ID_MPEG2VIDEO)
        return;
    std::vector<movieindex::Packet>& packets = table.packets;
    std::set<int64_t> taken;
    bool reorders = false;
    for (const movieindex::Packet& p : packets) {
        if (p.frame < 0)
            continue;
        if (p.pts != movieindex::kNoTime)
            taken.insert(p.pts);
        reorders = reorders || !p.reference;
    }
    for (size_t i = 0; i < packets.size(); ++i) {
        movieindex::Packet& p = packets[i];
        if (p.frame < 0 || p.pts != movieindex::kNoTime || p.dts == movieindex::kNoTime)
            continue;
        int64_t shown = movieindex::kNoTime;
        if (!p.reference || !reorders) {
            shown = p.dts;
        } else {
            for (size_t j = i + 1; j < packets.size(); ++j)
                if (packets[j].frame >= 0 && packets[j].reference) {
                    shown = packets[j].dts;
                    break;
                }
        }
        if (shown != movieindex::kNoTime && taken.insert(shown).second)
            p.pts = shown;
    }
}

// The file's own index of the stream; empty where an entry lacks what the table needs.
std::vector<movieindex::IndexEntry> MovieDecoder::indexEntries() const
{
    AVStream* st = m_fmt->streams[m_stream];
    const int count = avformat_index_get_entries_count(st);
    std::vector<movieindex::IndexEntry> entries;
    entries.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (!e)
            return {};
        entries.push_back({e->pos, e->timestamp, e->size});
    }
    return entries;
}

// An AVI demuxer that reads by the file's index trusts the index's positions, which
// it reads relative to one of two origins and guesses which; damage at the first frame
// makes it guess wrong, and every packet is then cut from the wrong place. The data of
// a sound packet follows its chunk header: a stream tag and the packet's size.
void MovieDecoder::checkAviChunks()
{
    if (std::strcmp(m_fmt->iformat->name, "avi") != 0)
        return;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (movieindex::Packet& p : m_building->table.packets) {
        uint8_t h[8];
        if (p.pos < 8 || !f.seek(p.pos - 8) || f.read(reinterpret_cast<char*>(h), 8) != 8)
            continue;
        const uint32_t size = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
        const bool tagged = std::isxdigit(h[0]) && std::isxdigit(h[1]);
        // A file cut short in its last chunk: the part there is, a frame the decoder may
        // still make a picture of (damaged, as the demuxer found it cut short).
        const bool cutShort = size > static_cast<uint32_t>(p.size) && p.pos + p.size >= f.size();
        if (!tagged || (size != static_cast<uint32_t>(p.size) && !cutShort)) {
            p.frame = -1;
            p.foreign = true;
            p.key = false;
        }
    }
}

// Decodes the whole stream once, only to see in which order the decoder gives its
// pictures; a separate decoder that skips the work the order does not need. A packet
// that gives no picture (damaged) is put after the last picture decoded before it, so
// that it still holds a place and the frames after it keep their indices.
bool MovieDecoder::learnOrder()
{
    movieav::CodecPtr probe(avcodec_alloc_context3(m_codec));
    if (!probe || avcodec_parameters_to_context(probe.get(), m_fmt->streams[m_stream]->codecpar) < 0)
        return false;
    probe->pkt_timebase = AVRational{m_timeBaseNum, m_timeBaseDen};
    probe->thread_count = g_decoderThreadCap.load(std::memory_order_relaxed);
    probe->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    probe->skip_loop_filter = AVDISCARD_ALL;
    probe->skip_idct = AVDISCARD_ALL;
    if (avcodec_open2(probe.get(), m_codec, nullptr) < 0 || !rewind())
        return false;
    std::vector<int> order;
    std::vector<char> seen(m_table.packets.size(), 0);
    auto collect = [&] {
        while (avcodec_receive_frame(probe.get(), m_decoded.get()) >= 0) {
            const int64_t t = m_decoded->pts != kNoTime ? m_decoded->pts : m_decoded->pkt_dts;
            if (t >= 0 && t < static_cast<int64_t>(m_table.packets.size()) && !seen[t] && m_table.packets[t].frame >= 0) {
                seen[t] = 1;
                order.push_back(static_cast<int>(t));
            }
            av_frame_unref(m_decoded.get());
        }
    };
    int index = 0;
    while (m_havePending || readPacket()) {
        if (m_havePending) {
            m_havePending = false;
            index = m_pendingIndex;
        } else {
            index = identify(m_packet.get(), index);
        }
        if (m_packet->size > 0 && !(index >= 0 && index < static_cast<int>(m_table.packets.size()) && m_table.packets[index].foreign)) {
            m_packet->pts = index;
            m_packet->dts = index;
            // Frame threads can refuse a packet until a picture is collected.
            while (avcodec_send_packet(probe.get(), m_packet.get()) == AVERROR(EAGAIN))
                collect();
            collect();
        }
        av_packet_unref(m_packet.get());
        ++index;
    }
    avcodec_send_packet(probe.get(), nullptr);
    collect();
    for (int d = 0; d < static_cast<int>(m_table.packets.size()); ++d) {
        if (m_table.packets[d].frame < 0 || seen[d])
            continue;
        auto at = order.begin();
        int best = -1;
        for (auto it = order.begin(); it != order.end(); ++it)
            if (*it < d && *it > best) {
                best = *it;
                at = it + 1;
            }
        order.insert(at, d);
    }
    m_decoderReady = false;
    // Pictures that come out in decode order, each with a decode time (AVI numbers its
    // chunks so): those times are their presentation times, and a frame lost from the file
    // leaves a hole in its place, as one with timestamps does.
    const bool inDecodeOrder = std::is_sorted(order.begin(), order.end());
    const bool timed = std::all_of(m_table.packets.begin(), m_table.packets.end(),
                                   [](const movieindex::Packet& p) { return p.frame < 0 || p.dts != kNoTime; });
    if (inDecodeOrder && timed) {
        for (movieindex::Packet& p : m_building->table.packets)
            p.pts = p.dts;
        return m_building->table.orderPackets(m_timing);
    }
    // Reordered pictures (MPEG-4 part 2 with B-frames in AVI) whose chunks are numbered:
    // the nth picture out takes the nth decode time, as FFmpeg's own timestamps give it, so
    // a chunk lost from the file leaves a hole there and the pictures after it keep their
    // places, where counting them would move each up by one.
    std::vector<int64_t> times;
    for (const movieindex::Packet& p : m_table.packets)
        if (p.frame >= 0)
            times.push_back(p.dts);
    std::sort(times.begin(), times.end());
    const bool numbered = timed && std::strcmp(m_fmt->iformat->name, "avi") == 0 && !times.empty()
                          && times.size() == order.size()
                          && std::adjacent_find(times.begin(), times.end()) == times.end()
                          && times.back() - times.front() < 4 * static_cast<int64_t>(times.size());
    if (numbered && times.back() - times.front() + 1 > static_cast<int64_t>(times.size())) {
        std::vector<int> place;
        for (int64_t t : times)
            place.push_back(static_cast<int>(t - times.front()));
        place.push_back(place.back() + 1);
        m_building->table.setOrder(order, place);
        return true;
    }
    m_building->table.setOrder(order);
    return true;
}

// FFmpeg's HEVC decoder on frame threads decodes an intact picture of several slices
// otherwise from run to run (a 160 x 120 clip of four slices a picture: 9 of 100 pictures
// changed between two decodes at six threads, none at one thread or on slice threads):
// such a stream is decoded on slice threads only, which give one thread's picture.
bool MovieDecoder::framesOnOwnThreads() const
{
    return !(m_codec && m_codec->id == AV_CODEC_ID_HEVC && m_slicedPictures);
}

bool MovieDecoder::openDecoder(QString* error)
{
    m_dec.reset(avcodec_alloc_context3(m_codec));
    if (!m_dec) {
        *error = QStringLiteral("Not enough memory to open \"%1\".").arg(shownPath());
        return false;
    }
    int ret = avcodec_parameters_to_context(m_dec.get(), m_fmt->streams[m_stream]->codecpar);
    if (ret >= 0) {
        m_dec->pkt_timebase = AVRational{m_timeBaseNum, m_timeBaseDen};
        // Chosen once, as the file is opened: the cap is the one in force then (see
        // MovieReader::setDecoderThreads), and every decoder made for this file after it,
        // for a damaged group and after one, or by a session opened again, is made with
        // the same threads. Chosen anew here, a decoder made after the cap had changed
        // would decode a group on other threads than the decoders before it did, and the
        // choice between one thread and these would go with it.
        if (m_building && !m_solo)
            m_threads = decoderThreads(m_dec->width, m_dec->height);
        m_dec->thread_count = m_solo ? 1 : m_threads;
        m_dec->thread_type = framesOnOwnThreads() ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
        // The decoder's own concealment is kept: a picture with a few broken slices is
        // still mostly right, and is served as damaged rather than lost.
        m_dec->opaque = this;
        m_dec->get_buffer2 = takeBuffer;
        movieav::carryTags(m_dec.get());
#if LIBAVCODEC_VERSION_MAJOR < 60
        // takeBuffer may be called on the decoder's own threads (later versions assume so).
        // Unless told, this version hands each of their buffer requests to the thread that
        // sends packets and makes them wait for it: frame threads stood idle, and a 720p
        // decode with nine threads went at half the speed it goes with the default buffers.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        m_dec->thread_safe_callbacks = 1;
        QT_WARNING_POP
#endif
        ret = avcodec_open2(m_dec.get(), m_codec, nullptr);
    }
    if (ret < 0) {
        *error = QStringLiteral("The video in \"%1\" cannot be decoded (%2).")
                     .arg(shownPath(), movieav::errorText(ret));
        return false;
    }
    switch (m_codec->id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
        m_conceals = true;
        break;
    default:
        m_conceals = false;
    }
    listen();
    return true;
}

// Checks every cluster once at open, and takes the demuxer's word on packets it found
// damaged or cut short (a transport stream's lost pieces, a file's last packet): which
// frames are damaged is then known before any is decoded, and opening can tell.
void MovieDecoder::checkClusters()
{
    for (int i : m_table.failedChecks([this](int64_t pos) { return m_clusterChecks.intact(pos); })) {
        m_checksumFailed.insert(i);
        m_badPackets.insert(i);
        // Its group is decoded as every damaged group is (see noteDamage).
        if (const int slot = m_table.groupSlotOf(i); slot >= 0)
            m_damagedGroups.insert(m_table.keys[slot]);
    }
    if (m_checksumFailed.empty())
        return;
    for (int t = 0; t < static_cast<int>(m_table.packets.size()); ++t) {
        const int k = m_table.packets[t].frame;
        if (k >= 0 && m_table.tainted(t, m_checksumFailed))
            m_damagedInFile.insert(k);
    }
    m_damaged.insert(m_damagedInFile.begin(), m_damagedInFile.end());
}

// A cluster's checksum says that something in it is damaged, not which of its frames. The
// groups holding such clusters are decoded once here: where the decoder complains about a
// frame of the cluster, that frame is the damage, and the frames before it are intact;
// where it finds nothing, the frames are told as failing the checksum only, and are not
// damaged, whatever the codec: a decoder that can take damage without a word (HEVC, VP9)
// leaves that unknown, and the note says what is known. Which frames the container shows
// damaged is then known before any is asked for, whichever way they are read.
void MovieDecoder::localizeChecksums()
{
    if (m_checksumFailed.empty() || m_table.keys.empty())
        return;
    std::map<int, int> lastShown;   // key slot -> the last frame of its group
    for (int i : m_checksumFailed) {
        const int slot = m_table.groupSlotOf(i);
        if (slot < 0)
            continue;
        const int end = slot + 1 < static_cast<int>(m_table.keys.size()) ? m_table.keys[slot + 1]
                                                                        : static_cast<int>(m_table.packets.size());
        int last = -1;
        for (int d = m_table.keys[slot]; d < end; ++d)
            last = std::max(last, m_table.packets[d].frame);
        if (last >= 0)
            lastShown[slot] = last;
    }
    movieav::FramePtr out(av_frame_alloc());
    if (!out)
        return;
    m_drainAnyway = true;
    for (const auto& [slot, last] : lastShown) {
        if (!seekToKey(slot)) {
            m_drainAnyway = false;
            return;
        }
        decodeLast(last, 0, out.get(), {});
        av_frame_unref(out.get());
    }
    m_drainAnyway = false;
    resetDecoder();
    // Runs of packets in a row that fail (a cluster, or clusters side by side).
    const std::vector<int> failed(m_checksumFailed.begin(), m_checksumFailed.end());
    for (size_t a = 0; a < failed.size();) {
        size_t b = a;
        while (b + 1 < failed.size() && failed[b + 1] == failed[b] + 1)
            ++b;
        bool told = false;
        for (size_t i = a; i <= b; ++i)
            told = told || m_complained.count(failed[i]) > 0;
        bool broken = false;
        for (size_t i = a; i <= b; ++i)
            broken = broken || m_brokenPackets.count(failed[i]) > 0 || m_table.packets[failed[i]].corrupt;
        for (size_t i = a; i <= b; ++i) {
            if (m_complained.count(failed[i]) || m_brokenPackets.count(failed[i]))
                continue;
            // A concealing decoder that complains in the run has found where its damage
            // is; another (HEVC) may complain only of a later frame than the damaged one,
            // so the frames it says nothing of are told as failing the checksum.
            if (told && m_conceals) {
                m_badPackets.erase(failed[i]);
            } else if (told || !broken) {
                m_badPackets.erase(failed[i]);
                if (m_table.packets[failed[i]].frame >= 0)
                    m_checksumOnly.insert(m_table.packets[failed[i]].frame);
            }
        }
        a = b + 1;
    }
    m_damagedInFile.clear();
    for (int t = 0; t < static_cast<int>(m_table.packets.size()); ++t) {
        const int k = m_table.packets[t].frame;
        if (k >= 0 && m_table.tainted(t, m_badPackets))
            m_damagedInFile.insert(k);
    }
    m_damaged = m_damagedInFile;
}

// The frame size as shown, from the size the pictures are stored at: stretched by
// the pixels' shape, then turned.
void MovieDecoder::setFrameSize(int w, int h)
{
    m_scaledWidth = w;
    m_scaledHeight = h;
    if (w > 0 && h > 0 && m_aspectNum > 0 && m_aspectDen > 0 && m_aspectNum != m_aspectDen) {
        const double stretched = w * (double(m_aspectNum) / m_aspectDen);
        // A shape beyond any camera's is a damaged header, not a picture to stretch.
        if (stretched >= w / 4.0 && stretched <= w * 4.0 && stretched <= 16384)
            m_scaledWidth = std::max(1, static_cast<int>(std::lround(stretched)));
    }
    m_width = m_turn.swap ? m_scaledHeight : m_scaledWidth;
    m_height = m_turn.swap ? m_scaledWidth : m_scaledHeight;
}

// The decoder's pictures go into slots of our own (see moviecache::FrameStore), written over
// from seek to seek and never cleared but where the codec may leave parts unwritten: where
// the damage stops a frame part way, the frame still comes out when others refer to it
// (H.264 and HEVC keep it among their references), and so do the frames predicted from it:
// what the decoder did not write would show whatever the buffer held before, and a
// recycled buffer as likely as not held a neighbouring frame, whose picture would then be
// served under this one's index. Which one depends on when the reader let go of its frames,
// which made it change from run to run. Cleared, what was not decoded is plainly missing
// from the picture. Clearing costs a fifth of the reading speed, so an intact file does
// without. Called on the decoder's threads.
int MovieDecoder::takeBuffer(AVCodecContext* c, AVFrame* f, int flags)
{
    auto* self = static_cast<MovieDecoder*>(c->opaque);
    // Besides the frames the caller keeps, what a decoder holds: its references and the
    // pictures it delays, those of each thread, and the few on their way to the caller.
    constexpr int kHeldByDecoder = 40;
    const bool own = self && c->codec_type == AVMEDIA_TYPE_VIDEO && c->codec
                     && (c->codec->capabilities & AV_CODEC_CAP_DR1)
                     && self->m_pictures.give(c, f, self->m_keptBytes.load(std::memory_order_relaxed),
                                              kHeldByDecoder + std::max(1, c->thread_count));
    const int ret = own ? 0 : avcodec_default_get_buffer2(c, f, flags);
    if (ret < 0 || !self || !self->m_clearBuffers.load(std::memory_order_relaxed))
        return ret;
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i)
        linesizes[i] = f->linesize[i];
    av_image_fill_black(f->data, linesizes, static_cast<AVPixelFormat>(f->format), f->color_range, f->width,
                        f->height);
    return ret;
}
