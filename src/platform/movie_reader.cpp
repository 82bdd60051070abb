// Frame-exact reading. The file is demuxed once at open, without decoding, into a table
// of its packets; frame k is the k-th packet in presentation order, with a hole wherever
// the timestamps show that the demuxer lost frames, so that no loss shifts the frames
// after it. Every packet sent to the decoder carries its own table number as its
// timestamp, so each decoded picture says which packet it came from, whatever the codec
// reorders, and is served under that index and no other.
#include "platform/movie.h"
#include "platform/movie_av.h"
#include "platform/movie_cache.h"
#include "platform/movie_index.h"
#include "platform/movie_picture.h"
#include "platform/numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using movieindex::kNoTime;
using moviecache::kBackwardStep;
using moviecache::kKeptBehind;
// A seek costs a flush, a demuxer seek and refilling the decoder's threads; decoding a
// couple of dozen packets forward costs about the same. Seek only when it skips more.
constexpr int kSeekSkipsAtLeast = 24;

// How many packets past the wanted frame's own packet the decoder may be fed before that
// frame counts as swallowed: the reorder delay of any codec (H.264 allows 16) plus the
// frames held by the decoder's threads, with room to spare.
constexpr int kOutputDelayMargin = 48;

// Frames a forward run reads ahead of the caller's. One frame ahead left the reader and the
// caller taking turns: whenever the caller came early it waited for the whole frame, and
// whenever it came late the reader stood still. A few frames queued keep both going.
constexpr int kReadAhead = 4;

// Threads for the decoder: half the cores. The library's own choice, one more than the
// cores, left a tracking run's analysis, which goes on while the next frame is decoded
// ahead, starved of them; a 720p run went about a quarter faster with half, with no
// measurable loss to decoding alone.
int decoderThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 2, 16);
}

// Packets decoded at open while looking for a first frame that decodes, and key frames:
// a file whose first few key frames give no picture is not worth waiting for.
constexpr int kFirstFrameSearch = 512;
constexpr int kFirstKeysSearch = 4;

// Packets read after a seek while looking for the key frame it landed on.
constexpr int kLandingSearch = 2048;

movieindex::Ratio ratioOf(AVRational q)
{
    return {q.num, q.den};
}

} // namespace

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

struct MovieReader::Impl {
    QString path;
    QByteArray url;
    movieav::InputPtr fmt;
    int stream = -1;
    AVRational timeBase{1, 1};
    movieav::CodecPtr dec;
    const AVCodec* codec = nullptr;
    movieav::PacketPtr packet;
    movieav::FramePtr decoded;

    // The frame size as shown, and the size the scaler makes before the picture is turned.
    int width = 0;
    int height = 0;
    int scaledWidth = 0;
    int scaledHeight = 0;
    AVRational aspect{1, 1};   // of a stored pixel, width:height
    Orientation turn;
    double position = 0;
    int current = 0;

    movieindex::PacketIndex table;
    movieindex::StreamTiming timing;

    // Decoder state. `nextPacket` is the decode index of the next packet to send;
    // `lastOut` the presentation index of the last frame it gave.
    bool decoderReady = false;
    bool flushed = false;    // end of stream sent
    int nextPacket = 0;
    int lastOut = -1;
    bool seekByDts = false;     // this file's demuxer seeks by decode time
    // Packets the decoder could make nothing of (see intact()); they are never sent. And
    // packets whose data fail the container's checksum: sent, and their frames damaged. And for the run of decoding since the last seek: packets sent whole that have
    // not come out yet, packets the decoder failed on, the last packets sent, where the
    // run started, its first frame out and how many came out.
    std::set<int> brokenPackets;
    std::set<int> checksumFailed;
    std::set<int> inFlight;
    std::set<int> runDamaged;
    std::deque<int> submitted;   // the last packets sent, oldest first
    int runStart = -1;
    int runFirstOut = -1;
    int runOutputs = 0;
    movieindex::ClusterChecks clusterChecks;
    // Size of the decoded pictures, from the first one.
    int sourceWidth = 0;
    int sourceHeight = 0;
    bool havePending = false;   // a packet read while checking a seek, not yet sent
    int pendingIndex = -1;

    // A converter for the caller's conversions and one for the read-ahead's, which runs
    // beside them without the lock; both with the slice threads, as the caller's own work
    // on a frame is small beside converting it.
    PictureConverter converters[2];

    moviecache::FrameCache cache;
    std::set<int> missing;
    // Frames that came out of the decoder flagged, referring to a damaged frame, or from
    // data that fail a checksum: served as decoded, and told.
    std::set<int> damaged;
    MovieReader::Counters counters;

    // Read-ahead. Two threads do nothing but what the caller's next requests would do
    // first: one decodes forward up to a few frames past the caller's, the other converts
    // what it decoded, in order, into the cache; decoding the next frame and converting this
    // one overlap, as they cannot on one thread. Everything is done under `lock`, which
    // guards every member above, but for the calls into the demuxer and decoder made while
    // decoding ahead (they mostly wait for the decoder's threads), and for the conversion,
    // made with a scaler of its own into a picture of its own. Meanwhile the caller takes
    // what is in the cache; for a frame that is not it waits for `converted` until the
    // decoding thread is out of the decoder and the frame is not queued or being converted.
    // The threads never seek: where the frame cannot be reached by decoding forward it is
    // left to the caller's request.
    mutable std::mutex lock;
    std::condition_variable wake;        // the decoding thread: a frame to read, or stop
    std::condition_variable toConvert;   // the converting thread: a frame queued, or stop
    std::condition_variable converted;   // the caller: the read-ahead has done something
    std::thread ahead;
    std::thread converter;
    int aheadUpTo = -1;          // read ahead up to this frame; -1: nothing to read
    bool aheadDecoding = false;  // the decoding thread is in the decoder
    std::deque<std::pair<int, movieav::FramePtr>> decodedAhead;   // to be converted, in order
    int aheadConverting = -1;    // the frame being converted outside the lock; -1: none
    bool aheadStop = false;
    // Set while the decoding thread decodes: `lock`, which it holds, is let go of around
    // the demuxer's and decoder's own calls.
    bool openDuringCalls = false;

    // Lets go of a mutex the thread holds for its own lifetime, and takes it back.
    class ScopedUnlock {
    public:
        explicit ScopedUnlock(std::mutex& m) : m(m) { m.unlock(); }
        ~ScopedUnlock() { m.lock(); }
        ScopedUnlock(const ScopedUnlock&) = delete;
        ScopedUnlock& operator=(const ScopedUnlock&) = delete;

    private:
        std::mutex& m;
    };

    // Marks the calls made in its lifetime as made with the lock let go of.
    class CallsUnlocked {
    public:
        explicit CallsUnlocked(bool& flag) : flag(flag) { flag = true; }
        ~CallsUnlocked() { flag = false; }
        CallsUnlocked(const CallsUnlocked&) = delete;
        CallsUnlocked& operator=(const CallsUnlocked&) = delete;

    private:
        bool& flag;
    };

    template <typename Call>
    int withoutLock(Call call)
    {
        if (!openDuringCalls)
            return call();
        ScopedUnlock unlocked(lock);
        return call();
    }

    ~Impl() { stopAhead(); }

    QString shownPath() const { return QDir::toNativeSeparators(path); }

    // ---- opening ---------------------------------------------------------------------

    // The demuxer alone, positioned at the start of the file.
    int openInput()
    {
        fmt.reset();
        AVFormatContext* raw = nullptr;
        AVDictionary* opts = nullptr;
        // The file the user chose and nothing else: no protocol but the plain file, no
        // demuxer that opens the files a playlist names, no image sequence made of a
        // name with a % in it.
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        av_dict_set(&opts, "format_whitelist", movieav::allowedDemuxers().constData(), 0);
        av_dict_set(&opts, "pattern_type", "none", 0);
        int ret = avformat_open_input(&raw, url.constData(), nullptr, &opts);
        av_dict_free(&opts);
        if (ret < 0)
            return ret;
        fmt.reset(raw);
        // A failure here still leaves streams that can often be read.
        avformat_find_stream_info(fmt.get(), nullptr);
        return 0;
    }

    // What the file looks like to the demuxers, from its first bytes and its name.
    const char* probedKind() const
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        QByteArray head = f.read(1 << 16);
        const int size = static_cast<int>(head.size());
        head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
        const QByteArray name = QFile::encodeName(path);
        AVProbeData pd{};
        pd.filename = name.constData();
        pd.buf = reinterpret_cast<unsigned char*>(head.data());
        pd.buf_size = size;
        int score = 0;
        const AVInputFormat* f2 = av_probe_input_format3(&pd, 1, &score);
        return f2 ? f2->name : nullptr;
    }

    bool open(QString* error)
    {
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
        stream = -1;
        ret = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (ret >= 0 && !(fmt->streams[ret]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            stream = ret;
        for (unsigned i = 0; stream < 0 && i < fmt->nb_streams; ++i) {
            const AVStream* st = fmt->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                stream = static_cast<int>(i);
        }
        if (stream < 0) {
            *error = QStringLiteral("\"%1\" holds no video.").arg(shownPath());
            return false;
        }
        AVStream* st = fmt->streams[stream];
        timeBase = st->time_base;
        timing.timeBase = ratioOf(st->time_base);
        timing.realRate = ratioOf(st->r_frame_rate);
        timing.avgRate = ratioOf(st->avg_frame_rate);
        const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
        timing.intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
        size_t matrixSize = 0;
        const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
        turn = orientationOf(matrixSize >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(matrix) : nullptr);
        aspect = av_guess_sample_aspect_ratio(fmt.get(), st, nullptr);
        setFrameSize(st->codecpar->width, st->codecpar->height);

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
        table.rate = static_cast<double>(chosen.num) / chosen.den;
        table.streamRate = table.rate;

        codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            *error = QStringLiteral("The video in \"%1\" is compressed in a way that cannot be decoded (%2).")
                         .arg(shownPath(), QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id)));
            return false;
        }
        packet.reset(av_packet_alloc());
        decoded.reset(av_frame_alloc());
        if (!packet || !decoded) {
            *error = QStringLiteral("Not enough memory to open \"%1\".").arg(shownPath());
            return false;
        }
        if (QByteArray(fmt->iformat->name).contains("matroska"))
            clusterChecks.scan(path);
        if (!buildTable()) {
            *error = QStringLiteral("\"%1\" holds no frame that can be decoded.").arg(shownPath());
            return false;
        }
        if (!openDecoder(error))
            return false;
        if (table.orderUnknown && !learnOrder()) {
            *error = QStringLiteral("\"%1\" holds no frame that can be decoded.").arg(shownPath());
            return false;
        }
        // The decoder shows the fields as pictures of their own: so does the reader.
        if (!table.secondFields.empty() && !decoderPairsFields())
            table.unpairFields(timing);
        checkClusters();
        if (!firstPicture()) {
            *error = QStringLiteral("\"%1\" holds no frame that can be decoded.").arg(shownPath());
            return false;
        }
        return true;
    }

    // Whether the decoder makes one picture of each pair of fields, as paired: every
    // picture it gives from the first packets comes from a first field.
    bool decoderPairsFields()
    {
        if (!rewind())
            return false;
        int pictures = 0;
        for (int sent = 0; sent < 64 && pictures < 6;) {
            const int ret = avcodec_receive_frame(dec.get(), decoded.get());
            if (ret >= 0) {
                const int t = packetOf(decoded.get());
                av_frame_unref(decoded.get());
                if (t >= 0 && std::binary_search(table.secondFields.begin(), table.secondFields.end(), t))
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

    void discardOtherStreams()
    {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            fmt->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    // Reads the next packet of our stream; false at the end or when the file cannot be
    // read further. A few read errors in a row are skipped: a damaged stretch in the
    // middle should not hide the intact frames after it.
    bool readPacket()
    {
        if (!fmt)
            return false;   // the file could not be opened again
        int errors = 0;
        for (;;) {
            const int ret = withoutLock([this] { return av_read_frame(fmt.get(), packet.get()); });
            if (ret == AVERROR_EOF)
                return false;
            if (ret < 0) {
                if (++errors > 32 || !fmt->pb || avio_feof(fmt->pb))
                    return false;
                continue;
            }
            errors = 0;
            if (packet->stream_index == stream)
                return true;
            av_packet_unref(packet.get());
        }
    }

    bool buildTable()
    {
        discardOtherStreams();
        table.packets.clear();
        FieldFinder fields(fmt->streams[stream]->codecpar);
        std::vector<uint8_t> structures;
        while (readPacket()) {
            movieindex::Packet info;
            info.pts = packet->pts;
            info.dts = packet->dts;
            info.pos = packet->pos;
            info.size = packet->size;
            info.key = packet->flags & AV_PKT_FLAG_KEY;
            info.corrupt = packet->flags & AV_PKT_FLAG_CORRUPT;
            const bool shown = !(packet->flags & AV_PKT_FLAG_DISCARD);
            info.frame = shown ? 0 : -1;
            table.packets.push_back(info);
            structures.push_back(static_cast<uint8_t>(fields.structure(packet.get())));
            av_packet_unref(packet.get());
        }
        table.pairFields(structures);

        // The packets are known by what the demuxer says when it reads them again.
        table.buildLookup();
        checkAviChunks();
        table.renumberByIndex(indexEntries());
        return table.orderPackets(timing);
    }

    // The file's own index of the stream; empty where an entry lacks what the table needs.
    std::vector<movieindex::IndexEntry> indexEntries() const
    {
        AVStream* st = fmt->streams[stream];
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
    void checkAviChunks()
    {
        if (std::strcmp(fmt->iformat->name, "avi") != 0)
            return;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        for (movieindex::Packet& p : table.packets) {
            uint8_t h[8];
            if (p.pos < 8 || !f.seek(p.pos - 8) || f.read(reinterpret_cast<char*>(h), 8) != 8)
                continue;
            const uint32_t size = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
            const bool stream = std::isxdigit(h[0]) && std::isxdigit(h[1]);
            if (!stream || size != static_cast<uint32_t>(p.size)) {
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
    bool learnOrder()
    {
        movieav::CodecPtr probe(avcodec_alloc_context3(codec));
        if (!probe || avcodec_parameters_to_context(probe.get(), fmt->streams[stream]->codecpar) < 0)
            return false;
        probe->pkt_timebase = timeBase;
        probe->thread_count = 0;
        probe->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        probe->skip_loop_filter = AVDISCARD_ALL;
        probe->skip_idct = AVDISCARD_ALL;
        if (avcodec_open2(probe.get(), codec, nullptr) < 0 || !rewind())
            return false;
        std::vector<int> order;
        std::vector<char> seen(table.packets.size(), 0);
        auto collect = [&] {
            while (avcodec_receive_frame(probe.get(), decoded.get()) >= 0) {
                const int64_t t = decoded->pts != kNoTime ? decoded->pts : decoded->pkt_dts;
                if (t >= 0 && t < static_cast<int64_t>(table.packets.size()) && !seen[t] && table.packets[t].frame >= 0) {
                    seen[t] = 1;
                    order.push_back(static_cast<int>(t));
                }
                av_frame_unref(decoded.get());
            }
        };
        int index = 0;
        while (havePending || readPacket()) {
            if (havePending) {
                havePending = false;
                index = pendingIndex;
            } else {
                index = identify(packet.get(), index);
            }
            if (packet->size > 0 && !(index >= 0 && index < static_cast<int>(table.packets.size()) && table.packets[index].foreign)) {
                packet->pts = index;
                packet->dts = index;
                // Frame threads can refuse a packet until a picture is collected.
                while (avcodec_send_packet(probe.get(), packet.get()) == AVERROR(EAGAIN))
                    collect();
                collect();
            }
            av_packet_unref(packet.get());
            ++index;
        }
        avcodec_send_packet(probe.get(), nullptr);
        collect();
        for (int d = 0; d < static_cast<int>(table.packets.size()); ++d) {
            if (table.packets[d].frame < 0 || seen[d])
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
        table.setOrder(order);
        decoderReady = false;
        return true;
    }

    bool openDecoder(QString* error)
    {
        dec.reset(avcodec_alloc_context3(codec));
        if (!dec) {
            *error = QStringLiteral("Not enough memory to open \"%1\".").arg(shownPath());
            return false;
        }
        int ret = avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar);
        if (ret >= 0) {
            dec->pkt_timebase = timeBase;
            dec->thread_count = decoderThreads();
            dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            // A frame the decoder cannot decode whole must fail, not come out patched up
            // or, where the damage stops it early, as whatever its buffer last held (a
            // neighbouring picture).
            dec->err_recognition |= AV_EF_EXPLODE;
            ret = avcodec_open2(dec.get(), codec, nullptr);
        }
        if (ret < 0) {
            *error = QStringLiteral("The video in \"%1\" cannot be decoded (%2).")
                         .arg(shownPath(), movieav::errorText(ret));
            return false;
        }
        return true;
    }

    // Decodes from the start until some frame comes out; it is kept in the cache, since
    // frame 0 is what is shown first. Nothing decodable in the first packets means the
    // file is not a video we can read.
    bool firstPicture()
    {
        if (!rewind())
            return false;
        QImage img;
        int got = -1;
        if (decodeUntil(-1, 0, &img, &got) != Outcome::Found)
            return false;
        cache.store(got, img);
        return true;
    }

    // ---- seeking -------------------------------------------------------------------

    void resetDecoder()
    {
        avcodec_flush_buffers(dec.get());
        decoderReady = false;
        flushed = false;
        lastOut = -1;
        inFlight.clear();
        runDamaged.clear();
        submitted.clear();
        runStart = -1;
        runFirstOut = -1;
        runOutputs = 0;
        if (havePending) {
            av_packet_unref(packet.get());
            havePending = false;
        }
    }

    int identify(const AVPacket* p, int expected) const
    {
        const int i = table.lookup(p->pos, p->dts, p->pts);
        return i >= 0 ? i : expected;
    }

    // After a demuxer seek: reads to the first key packet we know and keeps it pending.
    // Returns its decode index, or -1.
    int land()
    {
        for (int n = 0; n < kLandingSearch; ++n) {
            if (!readPacket())
                return -1;
            const int i = table.lookup(packet->pos, packet->dts, packet->pts);
            if (i >= 0 && table.packets[i].key) {
                havePending = true;
                pendingIndex = i;
                return i;
            }
            av_packet_unref(packet.get());
        }
        return -1;
    }

    // To the very first packet: by a seek when the demuxer lands there, else by opening
    // the file again, which always does.
    bool rewind()
    {
        resetDecoder();
        ++counters.seeks;
        int64_t first = std::numeric_limits<int64_t>::max();
        for (const movieindex::Packet& p : table.packets) {
            if (p.dts != kNoTime)
                first = std::min(first, p.dts);
            if (p.pts != kNoTime)
                first = std::min(first, p.pts);
        }
        if (fmt && first != std::numeric_limits<int64_t>::max()
            && av_seek_frame(fmt.get(), stream, first, AVSEEK_FLAG_BACKWARD) >= 0) {
            if (readPacket()) {
                if (identify(packet.get(), -1) == 0) {
                    havePending = true;
                    pendingIndex = 0;
                    nextPacket = 0;
                    decoderReady = true;
                    return true;
                }
                av_packet_unref(packet.get());
            }
        }
        if (openInput() < 0 || stream >= static_cast<int>(fmt->nb_streams))
            return false;
        discardOtherStreams();
        nextPacket = 0;
        decoderReady = true;
        return true;
    }

    // Positions the demuxer on key packet keys[slot] or an earlier one, checking where it
    // really landed; falls back to earlier key frames and finally to the start. Demuxers
    // index by decode time (MP4, AVI, MPEG-TS) or by presentation time (Matroska): the
    // kind that worked last for this file is tried first, then the other.
    bool seekToKey(int slot)
    {
        int tries = 0;
        while (slot >= 0 && tries < 6 && fmt) {
            const movieindex::Packet& k = table.packets[table.keys[slot]];
            const int64_t first = seekByDts ? k.dts : k.pts;
            const int64_t second = seekByDts ? k.pts : k.dts;
            for (const int64_t ts : {first, second}) {
                if (ts == kNoTime || (ts == second && second == first))
                    continue;
                ++tries;
                resetDecoder();
                ++counters.seeks;
                if (av_seek_frame(fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
                    ++counters.missedLandings;
                    continue;
                }
                const int landed = land();
                if (landed == table.keys[slot] && ts != first)
                    seekByDts = !seekByDts;
                if (landed != table.keys[slot])
                    ++counters.missedLandings;
                // Earlier than asked is sound, only slower; past it is not.
                if (landed >= 0 && landed <= table.keys[slot]) {
                    nextPacket = landed;
                    decoderReady = true;
                    return true;
                }
            }
            --slot;
        }
        return rewind();
    }

    // The last key packet from which frame k can be decoded: at or before k's own packet
    // in decode order and shown no later than k, so k is not one of the leading pictures
    // of an open GOP that need the previous one.
    int keySlotFor(int k) const
    {
        const int d = table.decodeOf[k];
        auto it = std::upper_bound(table.keys.begin(), table.keys.end(), d);
        int slot = static_cast<int>(it - table.keys.begin()) - 1;
        while (slot >= 0) {
            const int f = table.packets[table.keys[slot]].frame;
            if (f >= 0 && f <= k)
                break;
            --slot;
        }
        return slot;
    }

    // ---- decoding ------------------------------------------------------------------

    // The table index a decoded picture carries: the packet it came from.
    int packetOf(const AVFrame* f) const
    {
        const int64_t t = f->pts != kNoTime ? f->pts : f->pkt_dts;
        if (t == kNoTime || t < 0 || t >= static_cast<int64_t>(table.packets.size()))
            return -1;
        return static_cast<int>(t);
    }

    // What the decoder cannot be trusted to notice. A JPEG without its scan decodes
    // without a word of complaint into whatever the picture buffer held before.
    bool intact(const AVPacket* p) const
    {
        if (codec->id != AV_CODEC_ID_MJPEG)
            return true;
        const uint8_t* data = p->data;
        const uint8_t* end = data + p->size - 1;
        for (const uint8_t* at = data; at < end; ++at) {
            at = static_cast<const uint8_t*>(std::memchr(at, 0xFF, static_cast<size_t>(end - at)));
            if (!at)
                return false;
            if (at[1] == 0xDA)
                return true;
        }
        return false;
    }

    // Checks every cluster once at open, and takes the demuxer's word on packets it found
    // damaged or cut short (a transport stream's lost pieces, a file's last packet): which
    // frames are damaged is then known before any is decoded, and opening can tell.
    void checkClusters()
    {
        for (int i : table.failedChecks([this](int64_t pos) { return clusterChecks.intact(pos); })) {
            checksumFailed.insert(i);
            if (table.packets[i].frame >= 0)
                damaged.insert(table.packets[i].frame);
        }
    }

    // The decoder failed on a packet. Without frame threads that is the one just sent.
    // With them a packet's result comes back some packets later: about as many as the
    // decoder has threads, but the frames it holds back for reordering and the threads'
    // timing vary that. So the earliest packet it can be is taken: the picture it comes
    // out with (concealed), and those of the packets after it up to the next key frame,
    // are damaged. Telling an intact frame damaged costs a warning; telling a concealed
    // one intact gives wrong values without one. Where the run started at a key frame
    // whose leading pictures need frames before it, failing on those is what the decoder
    // is expected to do.
    void decoderFailed()
    {
        if (submitted.empty())
            return;
        const size_t threads = (dec->active_thread_type & FF_THREAD_FRAME) ? std::max(1, dec->thread_count) : 1;
        const size_t back = std::min(submitted.size(), threads + std::max(0, dec->has_b_frames) + 1);
        const int culprit = submitted[submitted.size() - back];
        const int startShown = runStart >= 0 ? table.packets[runStart].frame : -1;
        if (table.packets[culprit].frame >= 0 && table.packets[culprit].frame < startShown)
            return;
        runDamaged.insert(culprit);
    }

    // Frame k came out: packets sent whole that are shown before it never will. Where
    // every frame is a picture of its own that means the decoder failed on them. Else it
    // may also be a decoder that learns its reordering delay only on the way and lets a
    // frame by: a request for such a frame tries again from its key frame.
    void cameOut(int t, int k)
    {
        inFlight.erase(t);
        for (auto it = inFlight.begin(); it != inFlight.end();) {
            const int f = table.packets[*it].frame;
            if (f < k) {
                if (runFirstOut >= 0 && table.intraOnly)
                    missing.insert(f);
                it = inFlight.erase(it);
            } else {
                ++it;
            }
        }
        if (runFirstOut < 0)
            runFirstOut = k;
        ++runOutputs;
    }

    // Sends the next packet; false when there is none left to send. Frames shown before
    // `wantedFrom` are only on the way: where they are not references for others (most
    // B-frames) the decoder may skip them, which makes a seek to a frame deep in a long
    // GOP markedly cheaper. A packet known to be damaged is not sent at all.
    bool sendNext(int wantedFrom)
    {
        if (flushed)
            return false;
        int index = -1;
        if (havePending) {
            index = pendingIndex;
            havePending = false;
        } else {
            if (!readPacket()) {
                avcodec_send_packet(dec.get(), nullptr);
                flushed = true;
                return true;
            }
            index = identify(packet.get(), nextPacket);
        }
        nextPacket = index + 1;
        const bool known = index >= 0 && index < static_cast<int>(table.packets.size());
        if (runStart < 0)
            runStart = index;
        bool send = packet->size > 0 && known && !table.packets[index].foreign;
        if (send && (brokenPackets.count(index) || !intact(packet.get()))) {
            brokenPackets.insert(index);
            if (table.packets[index].frame >= 0)
                missing.insert(table.packets[index].frame);
            send = false;
        }
        if (send) {
            packet->pts = index;
            packet->dts = index;
            const int shownAs = table.packets[index].frame;
            const bool onTheWay = shownAs >= 0 && shownAs < wantedFrom;
            dec->skip_frame = onTheWay ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            ++counters.packetsDecoded;
            const int ret = withoutLock([this] { return avcodec_send_packet(dec.get(), packet.get()); });
            if (ret == AVERROR(EAGAIN)) {
                // The decoder is full; collect its frames first, then send this again.
                havePending = true;
                pendingIndex = index;
                nextPacket = index;
                --counters.packetsDecoded;
                return true;
            }
            submitted.push_back(index);
            if (submitted.size() > 64)
                submitted.pop_front();
            if (!onTheWay && shownAs >= 0)
                inFlight.insert(index);
            if (ret < 0) {
                // A packet the decoder rejects (this one or one its threads still hold) is a
                // frame that will not come out, and the frames that refer to it come out
                // damaged.
                decoderFailed();
            }
        }
        av_packet_unref(packet.get());
        return true;
    }

    enum class Outcome { Found, NotFound };

    // Decodes forward until frame `target` comes out (Found, converted into *out) or it is
    // certain that it will not: a later frame came out, the stream ended, or the decoder
    // swallowed its packet (NotFound). With `keepBefore` > 0, that many frames before the
    // target are kept in the cache on the way. A damaged frame comes out as decoded and is
    // noted as damaged.
    // A target of -1 takes the first frame of any index that decodes and tells it in
    // *got; it gives up when the first few key frames give none.
    // With `raw`, the target is not converted but moved into *raw.
    Outcome decodeUntil(int target, int keepBefore, QImage* out, int* got = nullptr, AVFrame* raw = nullptr)
    {
        const int targetPacket = target >= 0 ? table.decodeOf[target] : kFirstFrameSearch;
        const int limit = targetPacket + kOutputDelayMargin + std::max(0, dec->thread_count) + dec->has_b_frames;
        int errors = 0;
        for (;;) {
            const int ret = withoutLock([this] { return avcodec_receive_frame(dec.get(), decoded.get()); });
            if (ret >= 0) {
                errors = 0;
                const int t = packetOf(decoded.get());
                const int k = t >= 0 ? table.packets[t].frame : -1;
                if (k < 0 || k <= lastOut) {
                    av_frame_unref(decoded.get());
                    continue;
                }
                cameOut(t, k);
                lastOut = k;
                if (sourceWidth <= 0) {
                    sourceWidth = decoded->width;
                    sourceHeight = decoded->height;
                }
                if (width <= 0 || height <= 0)
                    setFrameSize(decoded->width, decoded->height);
                // A picture of another size than the stream's is one whose header was
                // damaged.
                if (decoded->decode_error_flags != 0 || (decoded->flags & AV_FRAME_FLAG_CORRUPT)
                    || decoded->width != sourceWidth || decoded->height != sourceHeight
                    || table.tainted(t, brokenPackets) || table.tainted(t, runDamaged) || table.tainted(t, checksumFailed))
                    damaged.insert(k);
                if (k == target || target < 0) {
                    Outcome result = Outcome::Found;
                    if (raw) {
                        av_frame_move_ref(raw, decoded.get());
                    } else {
                        *out = convert(decoded.get());
                        result = out->isNull() ? Outcome::NotFound : Outcome::Found;
                    }
                    av_frame_unref(decoded.get());
                    if (got)
                        *got = k;
                    return result;
                }
                if (target >= 0 && k > target) {
                    // The wanted frame will not come; this one is likely wanted next.
                    if (!cache.has(k))
                        keep(k, decoded.get());
                    av_frame_unref(decoded.get());
                    return Outcome::NotFound;
                }
                if (keepBefore > 0 && k >= target - keepBefore && !cache.has(k))
                    keep(k, decoded.get());
                av_frame_unref(decoded.get());
                continue;
            }
            if (ret == AVERROR_EOF) {
                // Nothing more will come; the decoder needs a flush before it can go on.
                decoderReady = false;
                return Outcome::NotFound;
            }
            if (ret != AVERROR(EAGAIN)) {
                // A damaged frame; the decoder carries on with the next one.
                decoderFailed();
                if (++errors > 1024) {
                    decoderReady = false;
                    return Outcome::NotFound;
                }
                continue;
            }
            if (nextPacket > limit && !flushed)
                return Outcome::NotFound;
            if (target < 0 && runOutputs == 0 && firstKeysFailed())
                return Outcome::NotFound;
            if (!sendNext(target < 0 ? 0 : target - keepBefore)) {
                decoderReady = false;
                return Outcome::NotFound;
            }
        }
    }

    // The first key frames of the run were all decoded and none gave a picture: those
    // sent long enough ago to have come out of the decoder's threads and reordering.
    bool firstKeysFailed() const
    {
        if (runStart < 0)
            return false;
        const int settled = nextPacket - std::max(0, dec->thread_count) - dec->has_b_frames - 4;
        auto a = std::lower_bound(table.keys.begin(), table.keys.end(), runStart);
        auto b = std::lower_bound(table.keys.begin(), table.keys.end(), settled);
        return b - a > kFirstKeysSearch;
    }

    // A run of decoding that gave no picture at all: the frames it sent are missing, so
    // that asking for them again costs nothing.
    void nothingCameOut()
    {
        if (runOutputs > 0 || runStart < 0)
            return;
        for (int d = runStart; d < nextPacket && d < static_cast<int>(table.packets.size()); ++d)
            if (table.packets[d].frame >= 0)
                missing.insert(table.packets[d].frame);
    }

    // The frame size as shown, from the size the pictures are stored at: stretched by
    // the pixels' shape, then turned.
    void setFrameSize(int w, int h)
    {
        scaledWidth = w;
        scaledHeight = h;
        if (w > 0 && h > 0 && aspect.num > 0 && aspect.den > 0 && av_cmp_q(aspect, AVRational{1, 1}) != 0) {
            const double stretched = w * av_q2d(aspect);
            // A shape beyond any camera's is a damaged header, not a picture to stretch.
            if (stretched >= w / 4.0 && stretched <= w * 4.0 && stretched <= 16384)
                scaledWidth = std::max(1, static_cast<int>(std::lround(stretched)));
        }
        width = turn.swap ? scaledHeight : scaledWidth;
        height = turn.swap ? scaledWidth : scaledHeight;
        for (PictureConverter& c : converters)
            c.setShape(scaledWidth, scaledHeight, turn);
    }

    // A picture of the frame size to convert into.
    QImage takeSpare() { return cache.takeSpare(width, height); }

    QImage convert(const AVFrame* f)
    {
        QImage img = takeSpare();
        if (!converters[0].convert(f, img, MovieReader::conversionThreads()))
            return QImage();
        ++counters.conversions;
        return img;
    }

    // ---- cache ---------------------------------------------------------------------

    static int64_t bytesOf(const AVFrame* f)
    {
        int64_t bytes = 0;
        for (const AVBufferRef* b : f->buf)
            bytes += b ? static_cast<int64_t>(b->size) : 0;
        return bytes;
    }

    // A frame decoded on the way, kept for a later request.
    void keep(int k, const AVFrame* f)
    {
        moviecache::Entry e;
        e.decoded.reset(av_frame_clone(f));
        e.bytes = e.decoded ? bytesOf(e.decoded.get()) : 0;
        if (e.bytes <= 0) {
            const QImage img = convert(f);
            if (!img.isNull())
                cache.store(k, img);
            return;
        }
        cache.decodedBytes = e.bytes;
        cache.put(k, std::move(e));
    }

    // How many frames before the wanted one to keep when stepping back: what fits in most
    // of the cache, kept as decoded (each converted when it is asked for).
    int backfillCount() const
    {
        // Until a frame has been kept, two bytes a pixel: more than 4:2:0 takes with the
        // decoder's padding, so the window never outgrows the cache.
        const int64_t pixels = int64_t(std::max(1, sourceWidth > 0 ? sourceWidth : width))
                               * std::max(1, sourceHeight > 0 ? sourceHeight : height);
        const int64_t perFrame = std::max<int64_t>(1, cache.decodedBytes > 0 ? cache.decodedBytes : pixels * 2);
        return static_cast<int>(std::min<int64_t>(cache.limit * 7 / 8 / perFrame, 100000));
    }

    // ---- fetching ------------------------------------------------------------------

    // Straight on from where the decoder is when the frame lies ahead and a seek to its
    // key frame would not skip a good deal of decoding.
    bool forwardReaches(int k, int slot) const
    {
        if (!decoderReady || k <= lastOut)
            return false;
        const int key = slot >= 0 ? table.keys[slot] : -1;
        return key - nextPacket <= kSeekSkipsAtLeast;
    }

    QImage fetch(int k)
    {
        if (k < 0 || k >= static_cast<int>(table.decodeOf.size()))
            return QImage();
        if (table.decodeOf[k] < 0)
            return QImage();   // lost from the file
        const bool steppingBack = cache.lastAsked > k && cache.lastAsked - k <= kBackwardStep;
        cache.asked(k);
        // Frames read ahead are found here, and nothing is stored for them: what the
        // run has passed goes now, or it would stay until the cache is full.
        cache.dropBehind(k);
        if (moviecache::Entry* e = cache.find(k)) {
            ++counters.cacheHits;
            if (!e->decoded)
                return e->rgb;
            QImage img = convert(e->decoded.get());
            if (img.isNull()) {
                cache.erase(k);
                missing.insert(k);
                return img;
            }
            cache.store(k, img);
            return img;
        }
        if (missing.count(k))
            return QImage();
        // Frames decoded on the way to one reached by a seek are kept: after a jump a few,
        // for the steps back that often follow; while stepping back, as many as the cache
        // holds.
        const int keep = steppingBack ? backfillCount() : std::min(kBackwardStep, backfillCount());

        QImage img;
        const int slot = keySlotFor(k);
        if (forwardReaches(k, slot)) {
            switch (decodeUntil(k, 0, &img)) {
            case Outcome::Found:
                cache.store(k, img);
                return img;
            case Outcome::NotFound:
                if (missing.count(k))
                    return QImage();   // its packet is damaged, or the decoder failed on it
                break;
            }
        }
        // From the key frame before it; when that fails too, from one key frame further
        // back, in case the first one was not a clean starting point. Only then is the
        // frame reported missing. Stepping back, from the key frame that makes the whole
        // window of kept frames where it lies in an earlier GOP not much before the
        // window: each step back then costs about one decode and one conversion, as a step
        // forward does, without decoding a long GOP for the few frames at its end.
        int start = slot;
        if (steppingBack) {
            int j = std::max(0, k - keep);
            while (j < k && table.decodeOf[j] < 0)
                ++j;
            const int earlier = keySlotFor(j);
            if (earlier >= 0 && earlier < slot && j - table.packets[table.keys[earlier]].frame <= keep)
                start = earlier;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int from = start - attempt;
            const bool ok = from >= 0 ? seekToKey(from) : rewind();
            if (!ok)
                break;
            const Outcome outcome = decodeUntil(k, keep, &img);
            if (outcome == Outcome::Found) {
                cache.store(k, img);
                return img;
            }
            if (missing.count(k))
                return QImage();
            if (from < 0)
                break;
        }
        nothingCameOut();
        missing.insert(k);
        return QImage();
    }

    // ---- reading ahead -------------------------------------------------------------

    // Room for the frames kept behind a forward run, the caller's and those read ahead;
    // in a smaller cache the frames read ahead would push out what the caller still needs.
    bool roomToReadAhead() const
    {
        const int64_t perFrame = int64_t(std::max(1, width)) * std::max(1, height) * 4;
        return cache.limit >= (kKeptBehind + 1 + kReadAhead) * perFrame;
    }

    // The caller's request for frame k.
    QImage request(int k)
    {
        std::unique_lock<std::mutex> guard(lock);
        // Only a run frame by frame reads ahead. Guessing a longer stride would decode past
        // frames that a caller changing its stride then needs a seek for.
        const int step = k - cache.lastAsked;
        const bool onward = step == 1;
        if (step != 0 && !onward) {
            aheadUpTo = -1;
            if (ahead.joinable()) {
                guard.unlock();
                stopAhead();
                guard.lock();
            }
        }
        // A frame read ahead is there as soon as it is stored; decoding it again would only
        // find the decoder past it. And the decoder is the read-ahead's while it decodes.
        converted.wait(guard, [&] { return cache.has(k) || (!aheadDecoding && !readAheadHas(k)); });
        QImage img = fetch(k);
        if (onward && k + 1 < static_cast<int>(table.decodeOf.size()) && roomToReadAhead()) {
            if (!ahead.joinable()) {
                try {
                    converter = std::thread([this] { convertLoop(); });
                    ahead = std::thread([this] { readAheadLoop(); });
                } catch (const std::system_error&) {
                    // No threads to spare: the caller decodes each frame when asking.
                    guard.unlock();
                    stopAhead();
                    return img;
                }
            }
            aheadUpTo = k + kReadAhead;
            guard.unlock();
            wake.notify_one();
        }
        return img;
    }

    // The next frame of the queue that is not in the cache yet and can be reached by
    // decoding forward; -1 when there is none. Holes and missing frames are passed over.
    int nextToReadAhead() const
    {
        if (aheadUpTo < 0 || cache.lastAsked < 0)
            return -1;
        const int last = std::min(aheadUpTo, static_cast<int>(table.decodeOf.size()) - 1);
        for (int k = cache.lastAsked + 1; k <= last; ++k) {
            if (cache.has(k) || table.decodeOf[k] < 0 || missing.count(k) || readAheadHas(k))
                continue;
            return forwardReaches(k, keySlotFor(k)) ? k : -1;
        }
        return -1;
    }

    // Frame k decoded ahead and not yet stored: queued or being converted.
    bool readAheadHas(int k) const
    {
        if (k < 0)
            return false;
        if (aheadConverting == k)
            return true;
        for (const auto& queued : decodedAhead)
            if (queued.first == k)
                return true;
        return false;
    }

    // What fetch(k) would do first, without counting as a request and without seeking:
    // frame k decoded and queued for the converting thread. Until the caller asks again,
    // nothing more is read ahead when frame k cannot be reached.
    void readAheadLoop()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return aheadStop || nextToReadAhead() >= 0; });
            if (aheadStop)
                return;
            const int k = nextToReadAhead();
            movieav::FramePtr raw(av_frame_alloc());
            if (!raw)
                return;
            ++counters.readAheads;
            aheadDecoding = true;
            Outcome got;
            {
                CallsUnlocked unlocked(openDuringCalls);
                QImage unused;
                got = decodeUntil(k, 0, &unused, nullptr, raw.get());
            }
            aheadDecoding = false;
            if (got == Outcome::Found) {
                decodedAhead.emplace_back(k, std::move(raw));
                toConvert.notify_one();
            } else {
                aheadUpTo = -1;
            }
            converted.notify_all();
        }
    }

    // Converts the frames decoded ahead into the cache, one after the other, without the
    // lock: the caller meanwhile takes those already there, and the decoding thread
    // decodes on.
    void convertLoop()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            toConvert.wait(guard, [this] { return aheadStop || !decodedAhead.empty(); });
            if (aheadStop)
                return;
            const int k = decodedAhead.front().first;
            movieav::FramePtr raw = std::move(decodedAhead.front().second);
            decodedAhead.pop_front();
            QImage img = takeSpare();
            aheadConverting = k;
            guard.unlock();
            const bool ok = converters[1].convert(raw.get(), img, MovieReader::conversionThreads());
            raw.reset();
            guard.lock();
            aheadConverting = -1;
            if (ok) {
                ++counters.conversions;
                cache.store(k, img);
            } else {
                aheadUpTo = -1;   // the caller's request tries it again
            }
            converted.notify_all();
        }
    }

    // Ends the read-ahead threads once they have finished what they are doing. Called
    // without the lock held.
    void stopAhead()
    {
        std::thread decoding, converting;
        {
            std::lock_guard<std::mutex> guard(lock);
            aheadUpTo = -1;
            if (!ahead.joinable() && !converter.joinable())
                return;
            aheadStop = true;
            decoding = std::move(ahead);
            converting = std::move(converter);
        }
        wake.notify_all();
        toConvert.notify_all();
        if (decoding.joinable())
            decoding.join();
        if (converting.joinable())
            converting.join();
        std::lock_guard<std::mutex> guard(lock);
        // Frames decoded and never converted are decoded again when asked for.
        decodedAhead.clear();
        aheadStop = false;
    }
};

namespace {

// Converting a frame is mostly moving memory, which a second thread speeds up well where
// there are cores to spare; more would take them from the decoder.
std::atomic<int> g_conversionThreads{std::clamp(QThread::idealThreadCount() / 4, 1, 2)};

QString entryKind(const QFileInfo& info)
{
    if (info.isDir())
        return QStringLiteral("a folder");
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("a link that leads to no file");
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a named pipe");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("a device");
        if (S_ISSOCK(st.st_mode))
            return QStringLiteral("a socket");
    }
#endif
    return QStringLiteral("not a file of data");
}

} // namespace

MovieReader::MovieReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

MovieReader::~MovieReader() = default;

std::unique_ptr<MovieReader> MovieReader::open(const QString& path, QString* error)
{
    movieav::quietLogging();
    QString message;
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No video file was given.");
        return nullptr;
    }
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        if (error)
            *error = QStringLiteral("\"%1\" could not be found.").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    if (!info.isFile()) {
        // A folder, a named pipe (which would block the program until someone writes
        // to it), a device or a link that leads nowhere.
        if (error)
            *error = QStringLiteral("\"%1\" is not a regular file (%2).")
                         .arg(QDir::toNativeSeparators(path), entryKind(info));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->url = movieav::fileUrl(path);
    if (!impl->open(&message)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
}

int MovieReader::width() const
{
    return d->width;
}

int MovieReader::height() const
{
    return d->height;
}

double MovieReader::frameRate() const
{
    return d->table.rate;
}

bool MovieReader::variableFrameRate() const
{
    return d->table.variableRate;
}

QString MovieReader::openingNote() const
{
    QStringList parts;
    const QString name = QFileInfo(d->path).fileName();
    if (d->table.variableRate)
        parts << QStringLiteral("The frame rate of \"%1\" varies. Its frames are taken one after the other at its "
                                "mean rate of %2 frames per second; the times shown are computed from that rate and "
                                "may differ from the recording's own clock.")
                     .arg(name, Str(d->table.rate));
    const std::vector<int> lost = missingFrames();
    if (!lost.empty())
        parts << QStringLiteral("In \"%1\", %2 %3 missing from the file: %4 shown black, and a tracking run "
                                "carries the values of the frame before over %5.")
                     .arg(name, FrameRanges(lost), lost.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                          lost.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                          lost.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    const std::vector<int> hurt = damagedFrames();
    if (!hurt.empty())
        parts << QStringLiteral("In \"%1\", %2 %3 damaged: %4 shown as decoded, and values tracked in %5 may be "
                                "wrong.")
                     .arg(name, FrameRanges(hurt), hurt.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                          hurt.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                          hurt.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    return parts.join(QStringLiteral("\n\n"));
}

std::vector<int> MovieReader::missingFrames() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    std::vector<int> out;
    for (int k = 0; k < static_cast<int>(d->table.decodeOf.size()); ++k)
        if (d->table.decodeOf[k] < 0 || d->missing.count(k))
            out.push_back(k);
    return out;
}

std::vector<int> MovieReader::damagedFrames() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    std::vector<int> out;
    for (int k : d->damaged)
        if (!d->missing.count(k))
            out.push_back(k);
    return out;
}

bool MovieReader::isDamaged(int index) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->damaged.count(index) > 0 && !d->missing.count(index);
}

QString FrameRanges(const std::vector<int>& indices)
{
    QStringList ranges;
    for (size_t i = 0; i < indices.size();) {
        size_t j = i;
        while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1)
            ++j;
        ranges << (j == i ? QString::number(indices[i] + 1)
                          : QStringLiteral("%1-%2").arg(indices[i] + 1).arg(indices[j] + 1));
        i = j + 1;
    }
    if (ranges.isEmpty())
        return QString();
    const QString word = indices.size() == 1 ? QStringLiteral("frame ") : QStringLiteral("frames ");
    if (ranges.size() == 1)
        return word + ranges.front();
    const QString last = ranges.takeLast();
    return word + ranges.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

int MovieReader::frameCount() const
{
    return static_cast<int>(d->table.decodeOf.size());
}

double MovieReader::duration() const
{
    return frameCount() / d->table.rate;
}

void MovieReader::setPosition(double seconds)
{
    d->current = FrameIndexAt(seconds, d->table.rate, frameCount());
    // Kept as set, but within the movie, so that setting it back lands on the same frame.
    double t = seconds > 0 ? seconds : 0;
    const double last = FrameTime(frameCount() - 1, d->table.rate);
    if (!(t <= last))
        t = last;
    d->position = t;
}

double MovieReader::position() const
{
    return d->position;
}

int MovieReader::currentIndex() const
{
    return d->current;
}

QImage MovieReader::picture()
{
    return d->request(d->current);
}

QImage MovieReader::frame(int index)
{
    return d->request(index);
}

bool MovieReader::pictureRegions(const std::vector<QRect>& regions, QImage& into)
{
    (void)regions;
    QImage whole = picture();
    if (whole.isNull())
        return false;
    into = whole;
    return true;
}

void MovieReader::setCacheLimit(int64_t bytes)
{
    std::unique_lock<std::mutex> guard(d->lock);
    d->cache.limit = std::max<int64_t>(0, bytes);
    d->cache.evictFor(0);
    if (!d->roomToReadAhead()) {
        guard.unlock();
        d->stopAhead();
    }
}

QString MovieReader::codecName() const
{
    return d->codec ? QString::fromUtf8(d->codec->name) : QString();
}

bool MovieReader::isMissing(int index) const
{
    if (index < 0 || index >= frameCount())
        return false;
    std::lock_guard<std::mutex> guard(d->lock);
    return d->table.decodeOf[index] < 0 || d->missing.count(index) > 0;
}

int MovieReader::conversionThreads()
{
    return g_conversionThreads.load(std::memory_order_relaxed);
}

void MovieReader::setConversionThreads(int threads)
{
    g_conversionThreads.store(std::clamp(threads, 1, 8), std::memory_order_relaxed);
}

MovieReader::Counters MovieReader::counters() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    Counters c = d->counters;
    c.cachedBytes = d->cache.bytes;
    return c;
}
