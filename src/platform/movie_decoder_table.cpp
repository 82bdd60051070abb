// The packet table, read at opening: the file read through once without decoding, each
// packet's place, times and what its own data say (see movie_packet_data.h), the pieces
// the demuxer flagged damaged, and the order the decoder gives pictures in where the
// timestamps do not tell it.
#include "platform/movie_decoder.h"
#include "platform/movie_decoder_opening.h"
#include "platform/movie_index_chunks.h"
#include "platform/movie_index_numbers.h"
#include "platform/movie_index_pairing.h"
#include "platform/movie_packet_data.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

using movieindex::kNoTime;

// Packets looked at for pictures of several slices: an encoder slices every picture alike.
constexpr size_t kSlicesLookedAt = 16;

using moviepackets::FieldFinder;
using moviepackets::ReferenceFinder;

// Where the container's header says the video stream ends (the end of its last frame), in
// the stream's time base; kNoTime where it tells none. Matroska's own figure for the track
// (see matroskaTrackSeconds). A Matroska file zeroed inside its one cluster stops its
// demuxer there, and the 49 frames past the stop were never told; the header, written at the file's start, still gives their end. An AVI's
// stream header counts its chunks, one a frame and a tick of its time base each: cut short,
// its index went with its end, and 59 of 100 frames were read without a word.
int64_t headerEnd(const AVFormatContext* fmt, const AVStream* st)
{
    if (st->time_base.num <= 0 || st->time_base.den <= 0)
        return kNoTime;
    if (std::strcmp(fmt->iformat->name, "avi") == 0) {
        const AVRational rate = st->avg_frame_rate;
        const bool tickAFrame = rate.num > 0 && rate.den > 0
                                && std::fabs(av_q2d(st->time_base) * av_q2d(rate) - 1) < 1e-6;
        return tickAFrame && st->nb_frames > 0 ? (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->nb_frames
                                               : kNoTime;
    }
    const double seconds = movieav::matroskaTrackSeconds(fmt, st);
    if (seconds <= 0)
        return kNoTime;
    return std::llround(seconds * st->time_base.den / st->time_base.num);
}

// MPEG-4 part 2 packs a B-picture into the chunk of the reference before it in some AVIs
// (two pictures to a packet): their order is the decoder's to tell.
bool packsPictures(const uint8_t* data, int size)
{
    int pictures = 0;
    for (int i = 0; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6 && ++pictures > 1)
            return true;
    return false;
}

// The kinds a picture was decoded as (see learnOrder): a B-picture, a sprite picture, and
// one whose kind was damaged.
constexpr char kB = 1;
constexpr char kSprite = 2;
constexpr char kUnknownKind = 3;

// Pictures decoded as sprite pictures in a stream whose layer header says it holds none:
// their headers were damaged, and their kind is not known (see mpeg4Sprites). Where the
// stream may hold sprites, or its header is not read, they are references, as decoded.
void unknownKinds(const AVCodecParameters* par, std::vector<char>* kinds)
{
    const bool none = moviepackets::mpeg4Sprites(par->extradata, par->extradata_size) == 0;
    for (char& k : *kinds)
        if (k == kSprite)
            k = none ? kUnknownKind : 0;
}

// How long after its decode time an MPEG-1/2 reference picture is shown, where all timed
// references but a few agree (a stream with a steady pattern of B-pictures), and the step
// of the decode times from one packet to the next.
struct ReferenceDelay {
    int64_t value = 0;
    bool usual = false;
    int64_t step = 0;
};

ReferenceDelay referenceDelay(const std::vector<movieindex::Packet>& packets)
{
    std::map<int64_t, int> delays, steps;
    int timed = 0;
    int64_t before = kNoTime;
    for (const movieindex::Packet& p : packets) {
        if (p.frame < 0 || p.dts == kNoTime)
            continue;
        if (before != kNoTime && p.dts > before)
            ++steps[p.dts - before];
        before = p.dts;
        if (p.reference && p.pts != kNoTime) {
            ++delays[p.pts - p.dts];
            ++timed;
        }
    }
    const auto commonest = [](const std::map<int64_t, int>& m) {
        return std::max_element(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    };
    ReferenceDelay d;
    if (!steps.empty())
        d.step = commonest(steps)->first;
    if (!delays.empty()) {
        const auto most = commonest(delays);
        d.value = most->first;
        d.usual = most->first > 0 && most->second * 10 >= timed * 9;
    }
    return d;
}

// The order MPEG-4 part 2 shows its pictures in, from their kinds: each B-picture as it is
// decoded, each reference picture once the next one is decoded (after the B-pictures
// between them). The decoder gives them out so while every reference decodes; one it
// fails to decode leaves the reference before it held on, which then came out after the
// next B-pictures and took their place, and the failed one took the held one's: every
// frame between them showed another frame's picture. A picture's kind is the one it was
// decoded as, or where none came out of it, the one its data say.
std::vector<int> shownByKinds(const movieindex::PacketIndex& table, const std::vector<char>& decodedAsB,
                              const std::vector<char>& seen)
{
    std::vector<int> order;
    int held = -1;
    for (int d = 0; d < static_cast<int>(table.packets.size()); ++d) {
        if (table.packets[d].frame < 0)
            continue;
        if (seen[d] ? decodedAsB[d] == kB : !table.packets[d].reference) {
            order.push_back(d);
            continue;
        }
        if (held >= 0)
            order.push_back(held);
        held = d;
    }
    if (held >= 0)
        order.push_back(held);
    return order;
}

// As shownByKinds, each picture placed by the chunk numbers of an AVI, which count the
// chunks empty or lost from the file, and by the time its own header gives (see
// placeChunkPictures): guessed from the kinds of the chunks around a gap, a P-picture
// decoded before a camera's dropped frames was shown at the first of them, told ok, and
// a B-picture read as a sprite picture took the place of the reference before it.
// `unsettled`: the packets whose place the evidence does not settle; `unshown`: those of
// them shown nowhere. False where a packet has no chunk number.
bool placedByKinds(const movieindex::PacketIndex& table, const std::vector<char>& decodedAsB,
                   const std::vector<char>& seen, const std::vector<movieindex::VopTime>& times, int resolution,
                   int64_t ticksPerChunk, std::vector<int>* order, std::vector<int>* place, std::vector<int>* unsettled,
                   std::vector<int>* unshown)
{
    std::vector<movieindex::ChunkPicture> pictures;
    std::vector<int> packetOf;
    for (int d = 0; d < static_cast<int>(table.packets.size()); ++d) {
        const movieindex::Packet& p = table.packets[d];
        if (p.frame < 0)
            continue;
        if (p.dts == kNoTime)
            return false;
        const bool b = seen[d] ? decodedAsB[d] == kB : !p.reference;
        const bool unknown = seen[d] && decodedAsB[d] == kUnknownKind;
        const int increment = d < static_cast<int>(times.size()) ? times[d].increment : -1;
        pictures.push_back({p.dts, unknown ? '?' : b ? 'B' : 'R', increment});
        packetOf.push_back(d);
    }
    movieindex::ChunkPlaces placed;
    if (!movieindex::placeChunkPictures(pictures, resolution, ticksPerChunk, &placed))
        return false;
    std::map<int, int> shown;   // place -> packet
    unsettled->clear();
    unshown->clear();
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (placed.unsettled[i])
            unsettled->push_back(packetOf[i]);
        if (placed.place[i] < 0)
            unshown->push_back(packetOf[i]);
        else
            shown.emplace(placed.place[i], packetOf[i]);
    }
    order->clear();
    place->clear();
    for (const auto& [at, packet] : shown) {
        order->push_back(packet);
        place->push_back(at);
    }
    place->push_back(placed.count);
    return true;
}

// The file read once more from its start, opened with `flags`, each packet of the video
// stream whose container id is `streamId` handed to `take` until it returns false. Progress
// is told over again on the opening's scale. Nothing is read where the file cannot be opened
// again (the caller keeps what its first reading gave). False where the opening was
// cancelled.
bool readAgain(const QByteArray& url, int flags, int streamId, const std::function<bool(double)>& progress,
               const std::function<bool(const AVPacket&)>& take)
{
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return true;
    opened->flags |= flags;
    if (movieav::openPlainFile(&opened, url) < 0)
        return true;   // the context is freed by the failed opening
    movieav::InputPtr input(opened);
    movieav::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return true;
    const int64_t fileSize = input->pb ? avio_size(input->pb) : -1;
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
        if (st->id == streamId && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !take(*packet))
            break;
        av_packet_unref(packet.get());
        if (progress && read % 512 == 0) {
            const int64_t at = input->pb ? avio_tell(input->pb) : -1;
            if (!progress(fileSize > 0 && at >= 0 ? std::clamp(double(at) / double(fileSize), 0.0, 1.0) : 0.0))
                return false;
        }
    }
    return true;
}

// The times an MPEG program or transport stream itself gives each of the table's packets,
// read once more through the same parser with nothing filled in. Reading the table, the
// demuxer times a picture the container leaves untimed by counting the packets since the
// last time given, one frame each: a camera's dropped frame among them puts the pictures
// after it at the frames before their own, and nothing in the times it gives tells a
// counted time from a given one. The two readings cut the stream alike, and are paired
// by where each packet lies (see pairReadings); a packet the second reading does not give
// alike has no time of its own known (nullopt), and is placed as an untimed one is, never
// by the time counted for it. False where the opening was cancelled.
bool readOwnTimes(const QByteArray& url, int streamId, const std::vector<movieindex::Packet>& packets,
                  const std::function<bool(double)>& progress,
                  std::vector<std::optional<std::pair<int64_t, int64_t>>>* out)
{
    out->assign(packets.size(), std::nullopt);
    std::vector<movieindex::PieceAt> again;
    std::vector<std::pair<int64_t, int64_t>> times;
    again.reserve(packets.size());
    times.reserve(packets.size());
    // Not probed, which decodes pictures: the demuxer makes the stream as it meets it, and
    // its parser cuts it as it did for the table.
    const bool read = readAgain(url, AVFMT_FLAG_NOFILLIN, streamId, progress, [&](const AVPacket& packet) {
        again.push_back({packet.pos, packet.size});
        times.emplace_back(packet.pts, packet.dts);
        return true;
    });
    if (!read)
        return false;
    std::vector<movieindex::PieceAt> table;
    table.reserve(packets.size());
    for (const movieindex::Packet& p : packets)
        table.push_back({p.pos, p.size});
    const std::vector<int> paired = movieindex::pairReadings(table, again);
    for (size_t i = 0; i < packets.size(); ++i)
        if (paired[i] >= 0)
            (*out)[i] = times[paired[i]];
    return true;
}

} // namespace

bool MovieDecoder::buildTable()
{
    discardOtherStreams();
    movieindex::PacketIndex& table = m_building->table;
    table.packets.clear();
    FieldFinder fields(m_fmt->streams[m_stream]->codecpar);
    ReferenceFinder references(m_fmt->streams[m_stream]->codecpar);
    std::vector<uint8_t> structures;
    std::vector<int> recovery;
    const AVCodecParameters* par = m_fmt->streams[m_stream]->codecpar;
    const bool av1 = par->codec_id == AV_CODEC_ID_AV1;
    movieslots::HeaderReader av1Headers(av1 ? par->extradata : nullptr, av1 ? par->extradata_size : 0);
    std::vector<movieslots::Unit> units;
    const bool mpeg = par->codec_id == AV_CODEC_ID_MPEG1VIDEO || par->codec_id == AV_CODEC_ID_MPEG2VIDEO;
    const bool mpeg4 = par->codec_id == AV_CODEC_ID_MPEG4;
    movieindex::RoundingReader roundings(mpeg4 ? par->extradata : nullptr, mpeg4 ? par->extradata_size : 0);
    // Pictures' times are read only where the container keeps none (see learnOrder).
    const bool untimedMpeg4 = mpeg4 && std::strcmp(m_fmt->iformat->name, "avi") == 0;
    movieindex::VopTimeReader vopTimes(untimedMpeg4 ? par->extradata : nullptr, untimedMpeg4 ? par->extradata_size : 0);
    m_building->vopTimes.clear();
    m_building->numbers.clear();
    m_building->roundings.clear();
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
    // A demuxer that loses its step through the file (Matroska finding no element where a
    // packet's data ended) has read the packet before it up to the broken bytes: the
    // damage that broke its step may have begun inside that packet (zeroed bytes from the
    // middle of an FFV1 frame on, whose zeroed slice trailers pass their checksums, came
    // out a picture told intact). That packet is taken as the demuxer's damaged ones are.
    // Not where a parser cuts the stream, whose pieces carry their own flags (see
    // placeDamagedPieces).
    const char* demuxer = m_fmt->iformat->name;
    const bool parsed = std::strcmp(demuxer, "mpegts") == 0 || std::strcmp(demuxer, "mpeg") == 0;
    for (int heard = m_demuxerErrors.load(std::memory_order_relaxed); readPacket();
         heard = m_demuxerErrors.load(std::memory_order_relaxed)) {
        if (!parsed && !table.packets.empty() && m_demuxerErrors.load(std::memory_order_relaxed) != heard)
            table.packets.back().corrupt = true;
        movieindex::Packet info;
        info.pts = m_packet->pts;
        info.dts = m_packet->dts;
        info.pos = m_packet->pos;
        info.size = m_packet->size;
        info.key = (m_packet->flags & AV_PKT_FLAG_KEY) && references.keyFrame(m_packet->data, m_packet->size);
        info.corrupt = m_packet->flags & AV_PKT_FLAG_CORRUPT;
        // Twelve bytes zeroed from a P-picture's slice header on decoded without a word from
        // FFmpeg, every macroblock skipped: the frame was told ok with the picture before
        // it, and those predicted from it ok with wrong pictures. No encoder writes such
        // zeros inside a slice, so the packet is damaged as one the demuxer flags is.
        // Nor does one access unit follow another with no slice between them: noise on
        // B-picture 66 of a transport stream turned its slice's header into a unit of type
        // 0, the parser handed out its data with all of picture 67 under 66's time, and the
        // decoder, which only said it skipped a unit, gave frame 67's picture as frame 66's,
        // told ok. Which of the two pictures comes out the time does not tell.
        info.malformed = references.malformed(m_packet->data, m_packet->size)
                         || references.pictureMerged(m_packet->data, m_packet->size);
        info.pictureHash = references.pictureHash(m_packet->data, m_packet->size);
        // A key picture is what its group is predicted from, whatever its data say: one whose
        // unit header was damaged into a non-reference kind (zeroed, HEVC's TRAIL_N) gave no
        // picture, and the 24 frames predicted from it were told ok.
        info.reference = info.key || references.reference(m_packet->data, m_packet->size);
        info.cleanStart = !info.key || references.idr(m_packet->data, m_packet->size);
        info.frameNum = references.frameNum(m_packet->data, m_packet->size, &info.orderCount);
        const bool shown = !(m_packet->flags & AV_PKT_FLAG_DISCARD);
        info.frame = shown ? 0 : -1;
        table.packets.push_back(info);
        structures.push_back(static_cast<uint8_t>(fields.structure(m_packet.get())));
        recovery.push_back(info.cleanStart ? -1 : references.recoveryFrames(m_packet->data, m_packet->size));
        if (av1)
            units.push_back(av1Headers.read(m_packet->data, m_packet->size));
        if (mpeg)
            m_building->numbers.push_back(movieindex::mpegPictureNumber(m_packet->data, m_packet->size));
        if (mpeg4) {
            m_building->roundings.push_back(roundings.read(m_packet->data, m_packet->size));
            if (untimedMpeg4)
                m_building->vopTimes.push_back(vopTimes.read(m_packet->data, m_packet->size));
        }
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
    m_building->vopResolution = vopTimes.resolution();
    table.pairFields(structures);
    table.frameNumWrap = references.frameNumWrap();
    table.referenceFrames = references.referenceFrames();
    table.orderCountWrap = references.orderCountWrap();
    table.withoutCabac = references.withoutCabac();
    table.markRefreshes(recovery);

    if (!placeDamagedPieces())
        return false;
    m_building->ownTimes.clear();
    if (mpeg && parsed && !readOwnTimes(m_url, m_fmt->streams[m_stream]->id, table.packets, m_openProgress,
                                        &m_building->ownTimes)) {
        m_openCancelled = true;
        return false;
    }
    // The packets are known by what the demuxer says when it reads them again.
    table.buildLookup();
    checkAviChunks();
    inferShowTimes(table);
    table.renumberByIndex(indexEntries());
    table.claimedEnd = headerEnd(m_fmt.get(), m_fmt->streams[m_stream]);
    if (!table.orderPackets(m_timing))
        return false;
    if (av1) {
        std::vector<int> shownAt;
        for (const movieindex::Packet& p : table.packets)
            shownAt.push_back(p.frame);
        m_building->av1Slots.set(std::move(units), av1Headers.orderHintBits(), shownAt, table.lostBefore);
    }
    return true;
}

// The references lost from the file that the pictures' own numbers tell (see
// movie_index_numbers.h), once the steps in the decode times are known: after the order
// of the pictures was learnt by decoding, where the timestamps do not give it. Not where
// the decode times are made up: they step late, and would place the loss wrong. H.264's
// frame numbers place it themselves, within how late the times step.
void MovieDecoder::findNumberedLosses()
{
    movieindex::PacketIndex& table = m_building->table;
    table.lostReferences = table.referencesLostByFrameNumbers();
    if (table.lossesLateBy == 0 && table.frameNumWrap <= 0) {
        if (m_building->numbers.size() == table.packets.size())
            table.lostReferences = movieindex::referencesLostByNumbers(m_building->numbers, table.lostBefore);
        else if (m_building->roundings.size() == table.packets.size())
            table.lostReferences = movieindex::referencesLostByRounding(m_building->roundings, table.lostBefore);
    }
    m_building->numbers = {};
    m_building->roundings = {};
    m_building->vopTimes = {};
    m_building->ownTimes = {};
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
    std::vector<movieindex::Piece> pieces;
    if (!readAgain(m_url, AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN, m_fmt->streams[m_stream]->id, m_openProgress,
                   [&](const AVPacket& packet) {
                       pieces.push_back({packet.pos, (packet.flags & AV_PKT_FLAG_CORRUPT) != 0});
                       return true;
                   })) {
        m_openCancelled = true;
        return false;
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
    const ReferenceDelay delay = referenceDelay(packets);
    const bool byNumber = m_building->numbers.size() == packets.size() && delay.step > 0;
    // Where the times the stream itself gives are known, a picture without one is placed
    // by its number among them, or not shown at all: decoded, its place a hole. A frame's
    // place never depends on how many packets came before it.
    if (byNumber && m_building->ownTimes.size() == packets.size()) {
        std::vector<std::optional<int64_t>> own, ownDecode;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto [pts, dts] = m_building->ownTimes[i].value_or(std::pair(kNoTime, kNoTime));
            const bool shown = packets[i].frame >= 0;
            own.push_back(shown && pts != kNoTime ? std::optional<int64_t>(pts) : std::nullopt);
            ownDecode.push_back(shown && dts != kNoTime ? std::optional<int64_t>(dts) : std::nullopt);
        }
        const std::vector<std::optional<int64_t>> placed =
            movieindex::timesByNumbers(m_building->numbers, own, ownDecode, delay.step);
        std::set<int64_t> given;
        for (size_t i = 0; i < packets.size(); ++i)
            if (own[i])
                given.insert(packets[i].pts);
        for (size_t i = 0; i < packets.size(); ++i) {
            movieindex::Packet& p = packets[i];
            if (p.frame < 0 || own[i])
                continue;
            if (placed[i] && given.insert(*placed[i]).second) {
                p.pts = *placed[i];
            } else {
                p.pts = kNoTime;
                p.frame = -1;
            }
        }
        return;
    }
    // The times the packets came with, before any is inferred here.
    std::vector<std::optional<int64_t>> times;
    for (const movieindex::Packet& p : packets)
        times.push_back(p.frame >= 0 && p.pts != movieindex::kNoTime ? std::optional<int64_t>(p.pts) : std::nullopt);
    for (size_t i = 0; i < packets.size(); ++i) {
        movieindex::Packet& p = packets[i];
        if (p.frame < 0 || p.pts != movieindex::kNoTime || p.dts == movieindex::kNoTime)
            continue;
        int64_t shown = movieindex::kNoTime;
        if (!p.reference || !reorders) {
            shown = p.dts;
        } else {
            int64_t last = p.dts;   // the decode time of the packet before, for a step over a lost one
            bool lostBetween = false;
            int next = -1;
            for (size_t j = i + 1; j < packets.size(); ++j) {
                if (packets[j].frame < 0 || packets[j].dts == movieindex::kNoTime)
                    continue;
                lostBetween = lostBetween || (delay.step > 0 && packets[j].dts - last > delay.step);
                last = packets[j].dts;
                if (packets[j].reference) {
                    shown = packets[j].dts;
                    next = static_cast<int>(j);
                    break;
                }
            }
            // The next reference's decode time is its container's only where it has a
            // presentation time too; else the demuxer counted it on from the packets before,
            // one frame a packet, and a camera's drop among them put this picture in a slot
            // before its own (a key picture right after the drop, shown at the drop's first
            // slot and told ok). Its number within its group places it instead, where the
            // pictures around it settle it; where they do not, it stays without a time. So
            // too the last reference of the stream, with no next one.
            // A step in the decode times between them, a drop's as well as a loss's, is
            // settled so too where the numbers settle it.
            if (byNumber && (next < 0 || packets[next].pts == movieindex::kNoTime || lostBetween)) {
                const std::optional<int64_t> numbered =
                    movieindex::timeByNumber(m_building->numbers, times, static_cast<int>(i), delay.step);
                if (numbered) {
                    shown = *numbered;
                    lostBetween = false;
                } else if (!lostBetween) {
                    shown = movieindex::kNoTime;
                }
            }
            // The next reference may be the packet lost between them, at whose decode time
            // this one was shown: its time is taken from the delay every reference of the
            // stream is shown after (P37 without a time, P40 after it lost: P37 was shown
            // at P43's decode time, frame 42, in the lost P40's place, told ok). Where the
            // references keep no one delay, the packet stays without a time (a stray).
            if (lostBetween)
                shown = delay.usual ? p.dts + delay.value : movieindex::kNoTime;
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
    probe->thread_count = threadCap();
    probe->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    probe->skip_loop_filter = AVDISCARD_ALL;
    probe->skip_idct = AVDISCARD_ALL;
    if (avcodec_open2(probe.get(), m_codec, nullptr) < 0 || !rewind())
        return false;
    std::vector<int> order;
    std::vector<char> seen(m_table.packets.size(), 0);
    std::vector<char> decodedAsB(m_table.packets.size(), 0);
    bool byKinds = m_codec->id == AV_CODEC_ID_MPEG4;
    auto collect = [&] {
        while (avcodec_receive_frame(probe.get(), m_decoded.get()) >= 0) {
            const int64_t t = m_decoded->pts != kNoTime ? m_decoded->pts : m_decoded->pkt_dts;
            if (t >= 0 && t < static_cast<int64_t>(m_table.packets.size()) && !seen[t] && m_table.packets[t].frame >= 0) {
                seen[t] = 1;
                decodedAsB[t] = m_decoded->pict_type == AV_PICTURE_TYPE_B ? kB
                                : m_decoded->pict_type == AV_PICTURE_TYPE_S ? kSprite : 0;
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
            byKinds = byKinds && !packsPictures(m_packet->data, m_packet->size);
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
    if (byKinds && std::count(decodedAsB.begin(), decodedAsB.end(), kB) > 0) {
        unknownKinds(m_fmt->streams[m_stream]->codecpar, &decodedAsB);
        std::vector<int> place;
        std::vector<int> unsettled, unshown;
        // The ticks of the pictures' clock a chunk lasts, where whole.
        const int resolution = m_building->vopResolution;
        const int64_t ticks = int64_t(resolution) * m_timeBaseNum;
        const int64_t ticksPerChunk = m_timeBaseDen > 0 && ticks % m_timeBaseDen == 0 ? ticks / m_timeBaseDen : 0;
        if (std::strcmp(m_fmt->iformat->name, "avi") == 0
            && placedByKinds(m_table, decodedAsB, seen, m_building->vopTimes, resolution, ticksPerChunk, &order,
                             &place, &unsettled, &unshown)) {
            m_decoderReady = false;
            // A picture whose place the evidence does not settle is damaged: what its frame
            // shows may be another frame's picture. One that would take a settled
            // picture's place is decoded and shown nowhere, and its own place is a hole.
            for (int d : unsettled)
                m_building->table.packets[d].corrupt = true;
            for (int d : unshown)
                m_building->table.packets[d].frame = -1;
            m_building->table.setOrder(order, place);
            // A lost chunk is damage the pictures decoded after it may be predicted from
            // (see MovieDecoder::heldPastLoss).
            for (int d = 1; d < static_cast<int>(m_table.packets.size()); ++d)
                if (m_table.packets[d].dts != kNoTime && m_table.packets[d - 1].dts != kNoTime
                    && m_table.packets[d].dts > m_table.packets[d - 1].dts + 1)
                    m_building->table.lostBefore.insert(d);
            return true;
        }
        order = shownByKinds(m_table, decodedAsB, seen);
        for (int d : order)
            seen[d] = 1;
    }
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
