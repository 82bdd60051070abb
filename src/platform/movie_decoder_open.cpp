// Opening a file for the decoder session: the demuxer, the stream and its timing, the
// decoder, and the opening shared with the sessions opened again from it. The packet
// table read at opening is built in movie_decoder_table.cpp, the damage the container
// tells in movie_decoder_checksums.cpp, the threads in movie_decoder_threads.cpp.
#include "platform/movie_decoder.h"
#include "platform/movie.h"
#include "platform/movie_decoder_opening.h"
#include "platform/movie_index_groups.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

namespace {

// The most pixels a frame of pixels that are not square may have to be opened: DCI 4K's.
// Every such frame is resampled to square pixels, which decoding alone does not do; a
// larger one (a damaged MPEG-2 header gives 4095 x 4095 at 4:3) would be read at several
// times the pace FFmpeg decodes it.
constexpr int64_t kMostStretchedPixels = int64_t(4096) * 2160;

movieindex::Ratio ratioOf(AVRational q)
{
    return {q.num, q.den};
}

// The frame rate of the stream. Both rates describe the same stream. Where they agree,
// r_frame_rate is the exact rational (30000/1001 where the average may have come out as
// 2997/100); where they differ (field rates, variable rates) the average is the frame
// rate. {0, 1} where neither is usable.
AVRational frameRateOf(const AVStream* st)
{
    const AVRational avg = st->avg_frame_rate;
    const AVRational real = st->r_frame_rate;
    AVRational chosen{0, 1};
    if (movieindex::usableRate(ratioOf(avg)) && movieindex::usableRate(ratioOf(real))
        && std::fabs(av_q2d(avg) - av_q2d(real)) <= 1e-3 * av_q2d(real))
        chosen = real;
    else if (movieindex::usableRate(ratioOf(avg)))
        chosen = avg;
    else if (movieindex::usableRate(ratioOf(real)))
        chosen = real;
    return chosen;
}

// The references lost from the file that the count of pictures between key pictures tells
// (see movie_index_groups.h), with the MPEG-1/2 groups whose last pictures it finds lost.
// Not where a codec's own numbers tell each lost reference (H.264's frame numbers, AV1's
// reference slots), nor where every picture is a key picture, nor where made-up decode
// times of reordered pictures step late, which would place the loss wrong. Where pictures
// are reordered, the first group may hold another count, and where some are pictures
// nothing refers to, a group short of pictures may have lost only those.
std::set<int> lostByPictureCount(const movieindex::PacketIndex& table, const movieindex::StreamTiming& timing,
                                 const std::vector<movieindex::PictureNumber>& numbers, AVCodecID codec)
{
    if (table.lostBefore.empty() || table.intraOnly || table.variableRate || codec == AV_CODEC_ID_H264
        || codec == AV_CODEC_ID_AV1)
        return {};
    bool everyReference = true;
    bool reorders = table.orderUnknown;
    int64_t latest = movieindex::kNoTime;
    for (const movieindex::Packet& p : table.packets) {
        everyReference = everyReference && p.reference;
        if (p.pts == movieindex::kNoTime)
            continue;
        reorders = reorders || (latest != movieindex::kNoTime && p.pts < latest);
        latest = std::max(latest, p.pts);
    }
    reorders = reorders || !everyReference;
    if (reorders && table.lossesLateBy > 0)
        return {};
    const std::vector<movieindex::KeyGroup> groups = movieindex::keyGroupsOf(table, timing);
    const movieindex::GroupCount count = movieindex::picturesPerGroup(groups, reorders);
    std::set<int> lost = movieindex::lossesByPictureCount(groups, count, reorders, everyReference);
    if (const int perGroup = movieindex::trustedCount(count); perGroup > 0 && numbers.size() == table.packets.size()) {
        const std::set<int> numbered = movieindex::referencesLostByNumbers(numbers, table.lostBefore, perGroup);
        lost.insert(numbered.begin(), numbered.end());
    }
    return lost;
}

} // namespace

MovieDecoder::MovieDecoder() : MovieDecoder(std::make_shared<Opening>()) {}

MovieDecoder::MovieDecoder(std::shared_ptr<Opening> building)
    : m_opening(building), m_building(building.get()), m_table(building->table), m_timing(building->timing),
      m_slots(building->av1Slots)
{
}

MovieDecoder::MovieDecoder(std::shared_ptr<const Opening> opening)
    : m_opening(std::move(opening)), m_table(m_opening->table), m_timing(m_opening->timing),
      m_slots(m_opening->av1Slots)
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
    m_fmt->opaque = this;   // whose demuxer complains (see demuxerComplained)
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

// What the file looks like to the demuxers, from its first bytes and its name; in
// *byContent, the kind's long name where the first bytes alone make it that kind (null
// where only its name does, or nothing does).
const char* MovieDecoder::probedKind(const char** byContent) const
{
    if (byContent)
        *byContent = nullptr;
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
    if (byContent && f2 && score > AVPROBE_SCORE_EXTENSION)
        *byContent = f2->long_name ? f2->long_name : f2->name;
    return f2 ? f2->name : nullptr;
}

bool MovieDecoder::open(const QString& path, QString* error)
{
    // A session made to open another's opening again never builds one.
    Q_ASSERT(m_building);
    m_path = path;
    m_url = movieav::fileUrl(path);
    const char* kind = nullptr;
    if (movieav::refusedDemuxer(probedKind(&kind))) {
        *error = QStringLiteral("\"%1\" is a playlist or a list of streams, not a video: open a video file itself.")
                     .arg(shownPath());
        return false;
    }
    int ret = openInput();
    if (ret == AVERROR_INVALIDDATA && kind) {
        // Its first bytes are those of a container its demuxer then cannot read: a video
        // cut short, or one whose structure is broken (FFmpeg 5's MP4 muxer, given an AV1
        // packet it cannot parse, writes a size that leads past the file's end, and the
        // index of the frames behind it is never reached). Not a file of another kind.
        *error = QStringLiteral("\"%1\" begins as a %2 file but is damaged or was not written to its end: "
                                "none of its frames can be found (%3).")
                     .arg(shownPath(), QString::fromUtf8(kind), movieav::errorText(ret));
        return false;
    }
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

    const AVRational chosen = frameRateOf(st);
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
    listen();   // the demuxer's word while the table is read, and the decoder's after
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
    // Read while the pictures' numbers are still kept: findNumberedLosses lets them go.
    const std::set<int> byCount = lostByPictureCount(m_building->table, m_timing, m_building->numbers, m_codec->id);
    findNumberedLosses();
    m_building->table.lostReferences.insert(byCount.begin(), byCount.end());
    checkClusters();
    m_clearBuffers = leavesUnwritten() && !m_checksumFailed.empty();
    localizeChecksums();
    markNumberedLosses();
    markCountsOutOfTurn();
    // Fixed from here on.
    if (AVCodecParameters* params = avcodec_parameters_alloc()) {
        m_building->params.reset(params, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
        if (avcodec_parameters_copy(params, m_fmt->streams[m_stream]->codecpar) < 0)
            m_building->params.reset();
    }
    m_building->path = m_path;
    // What the opening's decoder sent counts as another decoder's for each session.
    keepSent();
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

bool MovieDecoder::openDecoder(QString* error)
{
    endTape();
    leaveTape(false);
    m_spoiled = false;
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
            m_threads = decodedOnOneThread() ? 1 : decoderThreads(m_dec->width, m_dec->height);
        m_dec->thread_count = m_solo ? 1 : m_threads;
        m_dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // The decoder's own concealment is kept: a picture with a few broken slices is
        // still mostly right, and is served as damaged rather than lost.
        // An HEVC stream may carry each picture's MD5 (a decoded picture hash), the one
        // word the file itself says on whether a picture came out as it was made. Noise
        // in a slice often decodes without a complaint into another valid picture; with
        // the check, the decoder says so for the very picture, and it is told damaged.
        // Nothing is checked where the stream carries no hash.
        if (m_codec->id == AV_CODEC_ID_HEVC)
            m_dec->err_recognition |= AV_EF_CRCCHECK;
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
// without. A codec that may leave parts unwritten without a word has them marked (see
// marksUnwritten). Called on the decoder's threads.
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
    if (ret < 0 || !self)
        return ret;
    if (!self->m_clearBuffers.load(std::memory_order_relaxed)) {
        if (self->marksUnwritten()) {
            movieav::markUnwritten(f);
            self->keepMarked(f);
        }
        return ret;
    }
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i)
        linesizes[i] = f->linesize[i];
    // Cleared to the rows and columns the buffer has room for, as every buffer the codec
    // is given has: the decoder writes whole blocks past the picture's edge, and predicts
    // from them (MPEG-2's last row of blocks reaches below a picture 120 rows high, and a
    // picture stopped part way left rows there that the next pictures took as they were).
    int w = f->width;
    int h = f->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(c, &w, &h, align);
    av_image_fill_black(f->data, linesizes, static_cast<AVPixelFormat>(f->format), f->color_range, w, h);
    if (self->marksUnwritten()) {
        movieav::markUnwritten(f);
        self->keepMarked(f);
    }
    return ret;
}

// HEVC whose slice data end early (noise its arithmetic decoder reads as the slice's end)
// leaves the rest of its picture unwritten, and says nothing, flags nothing: the picture
// comes out as if whole, the file's own bytes that ended it the only witness. Its buffers
// carry marks of what was not written (movieav::markUnwritten), and a picture that comes
// out with a mark whole is damaged. Read on the decoder's threads: the codec is fixed
// before they start.
bool MovieDecoder::marksUnwritten() const
{
    return m_codec && m_codec->id == AV_CODEC_ID_HEVC;
}
