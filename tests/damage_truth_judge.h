// Damaged clips of a kind set beside FFmpeg's own decode of them on one thread, packet by
// packet, and the faults of the reader's telling counted: frames FFmpeg decodes told
// missing, frames whose packet FFmpeg complains of told ok, frames before the first one the
// damage changes blamed, frames told ok without FFmpeg's picture of their own place (shifted
// when it is another place's), and frames told otherwise at six decoder threads, from the
// middle, or on a second run.
//
// Shared by the truth test programs (damage_truth.h) and the corpus bench, which counts the
// same faults over many more kinds and damages than the tests hold.
#pragma once
#include "damaged_reading.h"
#include "slice_edits.h"
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

struct TruthClip {
    const char* name;      // file name: the container by its extension
    const char* encoder;   // FFmpeg's encoder and its options
    std::vector<std::string> options;
    // The noise filter's options, over the packet number n; or the file's bytes cut:
    // "truncate" keeps its first 70 %, "ts loss" takes twelve 188-byte transport packets
    // out of its middle, as a lossy link loses them, "zeroed" zeroes the bytes from the
    // middle of packet 50's data to the middle of packet 52's, "drop key" takes out the
    // first packet flagged key after packet 30, "key header" zeroes the unit and slice
    // headers of the second key packet's first unit (in the intact copy, muxed as it is:
    // a stream of length-prefixed units, Matroska or MP4), "header zeroed N" and "header
    // bit N B b" zero or flip bits of the first slice header of H.264 packet N (see
    // damageClip). And one H.264 slice of packet P (in decode order) edited, "slice P zero
    // A N" zeroing N bytes from byte A past its unit's header, "slice P flip A B" flipping
    // bit B of that byte, "slice2 ..." the same in its second slice, "hevcslice ..." in
    // HEVC's first slice segment: in a transport stream, edited in an MP4 copy muxed back.
    const char* damage;
    const char* size = "160x120";
    // The stream tells a picture lost from the file from a camera's dropped frame: every
    // frame told ok after a loss is its intact picture, also where FFmpeg shows another
    // without a word (the frames predicted from a lost reference).
    bool lossesTold = false;
    // The muxer's options for the intact clip's copy and the damaged one (see copyWithNoise).
    std::vector<std::string> muxer = {};
};

// Encoders' options shared by the programs of one kind: AV1 from libaom as a live camera
// would make it, and H.264 with intra refresh (no key frame after the first; the container
// marks its recovery points as key).
inline const std::vector<std::string> kAomRealtime{"-usage", "realtime", "-cpu-used", "8", "-g", "25", "-threads", "1"};
inline const std::vector<std::string> kIntraRefresh{"-x264-params", "intra-refresh=1:keyint=30:bframes=0"};

// The bytes of the first slice's header in H.264 packet `n` of `data` (the file at
// `path`): its offset past the unit's header byte, and the offset the header's damage must
// stop at (the unit's end; in a transport stream the end of the 188-byte packet it begins
// in, the bytes after it being another packet's header). {-1, -1} where none is found.
inline std::pair<qsizetype, qsizetype> firstSliceHeader(const QString& path, const QByteArray& data, size_t n)
{
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(path);
    if (n >= spots.size() || spots[n].pos < 0)
        return {-1, -1};
    const AvReference::PacketSpot& p = spots[n];
    const auto sliceKind = [&](qsizetype at) { return (data[at] & 0x1f) == 1 || (data[at] & 0x1f) == 5; };
    if (path.endsWith(QLatin1String(".ts"))) {
        const qsizetype end = std::min<qsizetype>(p.pos + 188, data.size());
        for (qsizetype at = p.pos + 4; at + 3 < end; ++at)
            if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && sliceKind(at + 3))
                return {at + 4, end};
        return {-1, -1};
    }
    const qsizetype at = data.indexOf(p.head, p.pos);
    if (at < 0)
        return {-1, -1};
    for (qsizetype unit = at; unit + 5 <= at + p.size;) {
        const qsizetype length = (qsizetype(uint8_t(data[unit])) << 24) | (qsizetype(uint8_t(data[unit + 1])) << 16) |
                                 (qsizetype(uint8_t(data[unit + 2])) << 8) | qsizetype(uint8_t(data[unit + 3]));
        if (length <= 0 || unit + 4 + length > at + p.size)
            break;
        if (sliceKind(unit + 4))
            return {unit + 5, unit + 4 + length};
        unit += 4 + length;
    }
    return {-1, -1};
}

// The remuxed clip `from` damaged as `damage` says (see TruthClip) into `to`, muxed with
// the options `muxer` where it is copied.
inline bool damageClip(const QString& from, const QString& to, const char* damage,
                       const std::vector<std::string>& muxer = {})
{
    const std::string how = damage;
    if (how == "drop key") {
        const std::vector<AvReference::PacketSpot> spots = AvReference::packets(from);
        for (size_t n = 31; n < spots.size(); ++n)
            if (spots[n].key)
                return copyWithNoise(from, to, QStringLiteral("drop=eq(n\\,%1)").arg(n), muxer);
        return false;
    }
    if (how == "key header") {
        const std::vector<AvReference::PacketSpot> spots = AvReference::packets(from);
        int keys = 0;
        for (const AvReference::PacketSpot& p : spots) {
            if (!p.key || ++keys < 2)
                continue;
            QByteArray data = TestClips::readAll(from);
            const qsizetype at = data.indexOf(p.head, p.pos);
            if (at < 0 || p.size < 16)
                return false;
            // Past the unit's 4-byte length.
            for (qsizetype i = at + 4; i < at + 16; ++i)
                data[i] = 0;
            return TestClips::writeAll(to, data);
        }
        return false;
    }
    // "header zeroed N": the first twelve bytes of the first slice header of packet N
    // zeroed; "header bit N B b": bit b of its byte B flipped. In the clip's own bytes (an
    // H.264 stream of any container but Matroska's laced one).
    if (how.rfind("header ", 0) == 0) {
        QByteArray data = TestClips::readAll(from);
        size_t n = 0;
        int byte = 0, bit = 0;
        const bool zeroed = std::sscanf(damage, "header zeroed %zu", &n) == 1;
        if (!zeroed && std::sscanf(damage, "header bit %zu %d %d", &n, &byte, &bit) != 3)
            return false;
        const auto [at, end] = firstSliceHeader(from, data, n);
        if (at < 0 || at + (zeroed ? 12 : byte + 1) > end)
            return false;
        if (zeroed)
            std::fill(data.begin() + at, data.begin() + at + 12, '\0');
        else
            data[at + byte] = char(data[at + byte] ^ (1 << bit));
        return TestClips::writeAll(to, data);
    }
    if (how.rfind("slice", 0) == 0 || how.rfind("hevcslice", 0) == 0)
        return editSlice(from, to, how);
    if (how != "truncate" && how != "ts loss" && how != "zeroed")
        return copyWithNoise(from, to, QLatin1String(damage), muxer);
    QByteArray data = TestClips::readAll(from);
    if (data.size() < 188 * 100)
        return false;
    if (how == "zeroed") {
        const std::vector<AvReference::PacketSpot> spots = AvReference::packets(from);
        if (spots.size() < 60 || spots[50].pos < 0 || spots[52].pos < 0)
            return false;
        const int64_t begin = spots[50].pos + spots[50].size / 2;
        const int64_t end = std::min<int64_t>(spots[52].pos + spots[52].size / 2, data.size());
        for (int64_t i = begin; i < end; ++i)
            data[static_cast<qsizetype>(i)] = 0;
    } else if (how == "truncate") {
        data.truncate(data.size() * 7 / 10);
    } else {
        const qsizetype at = data.size() / 2 / 188 * 188;
        if (data[at] != 0x47)
            return false;   // not a transport stream of 188-byte packets
        data.remove(at, 12 * 188);
    }
    return TestClips::writeAll(to, data);
}

// The intact file whose bytes a clip damaged as `damage` keeps in their places, where its
// demuxer may lose count (see ffmpegTruth); empty otherwise.
inline QString zeroedIn(const QString& intact, const char* damage)
{
    return std::string(damage) == "zeroed" ? intact : QString();
}

inline void PrintTo(const TruthClip& c, std::ostream* os)
{
    *os << c.name;
}

// FFmpeg's single-threaded decode: the MD5 of each picture (as the reader converts it) by
// its timestamp, and the timestamps of the packets it complained of. Its messages come
// while it decodes the packet last read (one thread decodes a packet as it is sent), so
// each is told by the packet the demuxer gave before it. Its note that a picture came out
// flagged corrupt is of the picture it gives next, which a codec that reorders took from
// an earlier packet.
struct FfmpegTruth {
    std::map<int64_t, QByteArray> pictures;
    std::set<int64_t> complainedOf;
    int untimed = 0;
    // The times of some pictures are its decoder's guesses (an AVI's reference pictures
    // among B-pictures): one it failed to decode moves the reference before it to its
    // place.
    bool guessedTimes = false;
};

inline QByteArray md5Of(const QImage& img)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    for (int y = 0; y < img.height(); ++y)
        h.addData(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4));
    return h.result();
}

// A message of the demuxer, not of the decoder: of the file ("File ended prematurely"),
// of no packet it gave. Its parser reads ahead of the decoder and speaks as NULL. Nor of
// the null muxer the pictures go to, which speaks as null of the times of the pictures it
// is given ("non monotonically increasing dts"), whichever packet is being decoded then.
inline bool fromDemuxer(const QByteArray& line)
{
    for (const char* who : {"[NULL @", "[null @", "[matroska,webm @", "[mov,mp4,m4a,3gp,3g2,mj2 @", "[mpegts @", "[avi @"})
        if (line.startsWith(who))
            return true;
    return false;
}

// FFmpeg's decode of `path`; with `intactAt`, the intact file whose bytes it holds in the
// same places (zeroed, not moved), each picture and complaint placed by where its packet
// lies in the file, as it lies in the intact one. A demuxer that lost its step through the
// file gives the packets after zeroed bytes the next numbers (an AVI read without its index
// takes the chunk after the loss for the lost one's), which are not their places.
// `intactKinds`: the intact clip, whose packets say which chunks of an AVI are reference
// pictures where noise made the demuxer's parser take one for a B-picture and time it.
inline FfmpegTruth ffmpegTruth(const QString& path, const QString& intactAt = {}, const QString& intactKinds = {})
{
    FfmpegTruth t;
    // Damaged packet time -> intact time, by pts; and by dts for the packets without a pts
    // (an AVI's reference pictures among B-pictures), whose pictures FFmpeg times by the
    // best-effort guess from the decode times.
    std::map<int64_t, int64_t> placeOf, placeOfDts;
    constexpr int64_t kUnset = std::numeric_limits<int64_t>::min();   // FFmpeg's "no time"
    if (!intactAt.isEmpty()) {
        std::map<int64_t, std::pair<int64_t, int64_t>> timeAt;
        for (const AvReference::PacketSpot& p : AvReference::packets(intactAt))
            timeAt[p.pos] = {p.pts, p.dts};
        for (const AvReference::PacketSpot& p : AvReference::packets(path))
            if (const auto it = timeAt.find(p.pos); it != timeAt.end()) {
                if (p.pts != kUnset && it->second.first != kUnset)
                    placeOf[p.pts] = it->second.first;
                if (p.dts != kUnset && it->second.second != kUnset)
                    placeOfDts[p.dts] = it->second.second;
            }
    }
    const auto placed = [&](int64_t ts) {
        if (const auto it = placeOf.find(ts); it != placeOf.end())
            return it->second;
        const auto it = placeOfDts.find(ts);
        return it != placeOfDts.end() ? it->second : ts;
    };
    for (const auto& [ts, d] : AvReference::decodeByOwnTime(path, 1)) {
        if (ts != std::numeric_limits<int64_t>::min())
            t.pictures[placed(ts)] = md5Of(d.rgb);
        else
            ++t.untimed;   // the last of reordered pictures in AVI: FFmpeg gives it no time
    }
    QByteArray err;
    // Without its progress line, which it writes when a clock says so: a message written
    // right after it shares its line, and the parser's ("[NULL @") was taken for the
    // decoder's on the runs where that happened.
    runFfmpeg({QStringLiteral("-nostats"), QStringLiteral("-loglevel"), QStringLiteral("level+info"), QStringLiteral("-debug_ts"),
               QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-copyts"), QStringLiteral("-i"), path,
               QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
              nullptr, &err);
    int64_t current = -1;
    bool known = false;
    bool corrupt = false;   // the next picture out is flagged corrupt
    // An AVI gives its reference pictures among B-pictures no presentation time, and its
    // decode time is not where the picture is shown (the P-picture of chunk 43 is shown
    // after the B-pictures of chunks 44 and 45). The decoder gives a reference picture out
    // once the next reference packet is decoded, as the first I- or P-picture after it: a
    // complaint of such a packet is told by that picture's time.
    const bool referencesUntimed = path.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive);
    std::set<int64_t> untimedInIntact;   // decode times of the intact clip's reference chunks
    if (referencesUntimed && !intactKinds.isEmpty())
        for (const AvReference::PacketSpot& p : AvReference::packets(intactKinds))
            if (p.pts == kUnset)
                untimedInIntact.insert(p.dts);
    t.guessedTimes = referencesUntimed;
    bool currentUntimed = false;
    bool heldForReference = false;   // the current untimed reference packet was complained of
    bool armed = false;              // ...and the next reference packet has come: its picture is next
    int64_t lastReferenceOut = kUnset;
    // The picture flagged corrupt in an AVI is placed by the chunk it was decoded from, not
    // by FFmpeg's time, which is guessed from the chunk being decoded when it came out: noise
    // that makes a B-picture's chunk a reference (B to S-VOP) has FFmpeg give that picture
    // out a chunk later, timed as the next place, whose own picture (the reference before
    // it, intact) it timed as the damaged one's. A B-picture comes out while its own chunk
    // is decoded; an I-, P- or S-picture while the chunk the decoder takes as the next
    // reference is, and is the one it held.
    int64_t chunk = kUnset;           // the damaged file's decode time of the chunk being decoded
    bool chunkGaveOut = false;
    int64_t heldChunk = kUnset;       // ...of the chunk whose reference picture the decoder holds
    // A chunk's place in the intact clip's times: a B-picture's is its own time, a
    // reference's the decode time of the intact clip's next reference chunk, where it comes
    // out. Unset where the intact clip does not tell (its last reference), and where it has
    // no B-pictures: each picture comes out as its chunk is decoded, timed by it.
    const auto chunkPlace = [&](int64_t dts) -> int64_t {
        if (dts == kUnset || untimedInIntact.empty())
            return kUnset;
        const int64_t at = placed(dts);
        if (!untimedInIntact.count(at))
            return at;
        const auto next = untimedInIntact.upper_bound(at);
        return next != untimedInIntact.end() ? *next : kUnset;
    };
    // A program stream gives a packet no time where another picture began in its pack
    // before it, and the demuxer's parser dates it by its decode time. That is where a
    // B-picture is shown, but not a reference picture among B-pictures: the decoder holds
    // one reference back and gives it out when the next is decoded, so it is shown at the
    // intact clip's first I- or P-picture after the one shown at its decode time. By its
    // decode time, a complaint of an untimed P-picture's packet fell on the reference
    // before it, which FFmpeg decoded whole (frame 30 for the P-picture of frame 33).
    std::map<int64_t, char> intactTypes;   // the intact clip's picture types, when first asked
    const auto untimedReferenceShownAt = [&](int64_t dts) -> int64_t {
        if (referencesUntimed || intactKinds.isEmpty())
            return kUnset;
        if (intactTypes.empty())
            for (const auto& [ts, d] : AvReference::decodeByOwnTime(intactKinds, 1))
                intactTypes[ts] = d.type;
        if (std::none_of(intactTypes.begin(), intactTypes.end(), [](const auto& e) { return e.second == 'B'; }))
            return kUnset;   // no reordering: every picture is shown at its decode time
        const auto at = intactTypes.find(placed(dts));
        if (at == intactTypes.end() || at->second == 'B')
            return kUnset;
        for (auto it = std::next(at); it != intactTypes.end(); ++it)
            if (it->second == 'I' || it->second == 'P')
                return it->first;
        return kUnset;
    };
    int64_t complaintAt = kUnset;   // where a complaint of the current packet goes, when not by its time
    const auto number = [](const QByteArray& line, const char* field, bool* ok) {
        const int at = line.indexOf(field);
        const int from = at + static_cast<int>(std::strlen(field));
        *ok = at >= 0;
        return *ok ? line.mid(from, line.indexOf(' ', from) - from).toLongLong(ok) : 0;
    };
    const QList<QByteArray> lines = err.split('\n');
    qsizetype lastDemuxed = -1;   // after it, the decoder gives out what it holds
    // How many pictures FFmpeg gives out at each time: one given out at a time another has
    // too was timed by its guess.
    std::map<int64_t, int> givenAt;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        bool ok = false;
        if (lines[i].contains("demuxer -> "))
            lastDemuxed = i;
        else if (lines[i].contains("decoder -> "))
            if (const int64_t shown = number(lines[i], " frame_pts:", &ok); ok)
                ++givenAt[shown];
    }
    // A transport stream's parser splits a unit whose slice header was zeroed: the slices
    // after the damaged one come as a packet of their own, with neither time, and FFmpeg
    // gives their picture (flagged corrupt) the time of the next frame, whose own intact
    // picture it gives that time again. That picture is of the packet it was split from.
    bool packetUntimed = false;
    int64_t lastTimed = kUnset;   // the presentation time of the last packet that had one
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.contains("demuxer -> ")) {
            current = number(line, " pkt_pts:", &known);
            bool timedDts = false;
            const int64_t dts = number(line, " pkt_dts:", &timedDts);
            packetUntimed = !known && !timedDts;
            if (known)
                lastTimed = current;
            complaintAt = !known && timedDts ? untimedReferenceShownAt(dts) : kUnset;
            if (referencesUntimed) {
                // A chunk that gave nothing out before any was held is the first reference.
                if (chunk != kUnset && !chunkGaveOut && heldChunk == kUnset)
                    heldChunk = chunk;
                chunk = timedDts ? dts : kUnset;
                chunkGaveOut = false;
            }
            // Where the intact clip tells the chunk's kind, the demuxer's parser, reading
            // a damaged header, is not asked.
            currentUntimed = referencesUntimed && (untimedInIntact.empty() || !timedDts
                                                       ? !known
                                                       : untimedInIntact.count(dts) > 0);
            if (!known || (referencesUntimed && !untimedInIntact.empty())) {
                current = dts;   // placed by its decode time (a B-picture's chunk shows at it)
                known = timedDts;
            }
            if (currentUntimed && heldForReference) {
                armed = true;
                heldForReference = false;
            }
        } else if (line.contains("decoder -> ")) {
            bool ok = false;
            const int64_t shown = number(line, " frame_pts:", &ok);
            bool typed = false;
            const int64_t type = number(line, " frame_type:", &typed);
            // After the last chunk, the pictures keep FFmpeg's times: in a file cut short,
            // the reference it gives out last is shown where the B-pictures before it were,
            // which are lost.
            int64_t from = kUnset;   // the place of the chunk the picture was decoded from
            if (referencesUntimed && typed && i < lastDemuxed) {
                const bool reference = type != 3;
                from = chunkPlace(reference ? heldChunk : chunk);
                if (reference && !chunkGaveOut)
                    heldChunk = chunk;   // the reference held before it is out; its own is held
                chunkGaveOut = true;
            }
            if (corrupt && ok && from == kUnset && packetUntimed && lastTimed != kUnset && givenAt[shown] > 1)
                from = placed(lastTimed);
            if (corrupt && ok)
                t.complainedOf.insert(from != kUnset ? from : placed(shown));
            corrupt = false;
            // After the last packet, the decoder gives out the reference it held back, then
            // the last one it decoded: a complaint of that one is of the last I- or
            // P-picture out (a file cut short in its last chunk).
            if (heldForReference && i > lastDemuxed) {
                if (ok && typed && (type == 1 || type == 2))
                    lastReferenceOut = placed(shown);
                continue;
            }
            if (armed && ok && typed && (type == 1 || type == 2)) {   // an I- or P-picture
                t.complainedOf.insert(placed(shown));
                armed = false;
                heldForReference = false;
            }
        } else if (line.contains("corrupt decoded frame")) {
            corrupt = true;
        } else if (known && line.contains("[error]") && !fromDemuxer(line)) {
            if (currentUntimed)
                heldForReference = true;
            else
                t.complainedOf.insert(complaintAt != kUnset ? complaintAt : placed(current));
        }
    }
    if (lastReferenceOut != kUnset)
        t.complainedOf.insert(lastReferenceOut);
    return t;
}

// A kind's intact clip, remuxed as its damaged copies are (so both carry the same
// timestamps), and FFmpeg's decode of it: made once per program, when a case first asks,
// and shared by the cases of the same encoder, options, size and container, whichever of
// them runs first. Null where this FFmpeg lacks the encoder.
struct IntactClip {
    QString remuxed;
    bool remuxOk = false;
    FfmpegTruth truth;
};

inline const IntactClip* intactClip(const TruthClip& c)
{
    static QTemporaryDir dir;   // to the end of the program, with the clips in it
    static std::map<std::string, std::unique_ptr<IntactClip>> made;
    const std::string name = c.name;
    const std::string container = name.substr(name.rfind('.'));
    std::string key = std::string(c.encoder) + '|' + c.size + '|' + container;
    for (const std::string& o : c.options)
        key += '|' + o;
    for (const std::string& o : c.muxer)
        key += "|muxer " + o;
    if (const auto it = made.find(key); it != made.end())
        return it->second.get();
    std::unique_ptr<IntactClip>& clip = made[key];
    const QString number = QString::number(made.size());
    const QString clean = dir.filePath(QStringLiteral("clean_%1%2").arg(number, QString::fromStdString(container)));
    if (!makeTestClip(clean, QLatin1String(c.size), 4, c.encoder, c.options))
        return nullptr;
    clip = std::make_unique<IntactClip>();
    clip->remuxed = dir.filePath(QStringLiteral("remuxed_%1%2").arg(number, QString::fromStdString(container)));
    clip->remuxOk = copyWithNoise(clean, clip->remuxed, QStringLiteral("drop=0"), c.muxer);
    if (clip->remuxOk)
        clip->truth = ffmpegTruth(clip->remuxed);
    return clip.get();
}


// The faults of one damaged clip's telling, each counted by frame.
struct TruthTally {
    int frames = 0;         // the reader's
    bool offGrid = false;   // the reader's frame count is not the intact clip's
    int wrongOk = 0;        // told ok, and not FFmpeg's picture of its place
    int shifted = 0;        // of those, the intact picture of another place
    int blamedBefore = 0;   // told damaged or missing before the first frame the damage changes
    int toldMissing = 0;    // told missing, and FFmpeg decodes it
    int complainedOk = 0;   // FFmpeg complains of its packet, told ok
    int threadsDiffer = 0;  // status or picture otherwise at six threads (from the start or middle)
    int runsDiffer = 0;     // status or picture otherwise on a second run at the same threads
    std::vector<std::string> findings;   // what each fault is, frame by frame

    int faults() const
    {
        return int(offGrid) + wrongOk + blamedBefore + toldMissing + complainedOk + threadsDiffer + runsDiffer;
    }
};

// The reader's reading of the damaged clip at `threads` decoder threads, starting at frame
// `from`; empty when it would not open.
using TruthRead = std::function<std::optional<Reading>(int threads, int from)>;

// The damaged clip's telling held against FFmpeg's decode of it (`truth`) and of the intact
// clip; `cutShort` when the file was cut, so that it holds fewer frames. Empty with
// `*unusable` set when the case tests nothing: the damage changed no picture, the intact
// clip is too short or FFmpeg complains of it.
inline TruthTally judgeTruth(const FfmpegTruth& intact, const FfmpegTruth& truth, bool cutShort,
                             const TruthRead& read, std::string* unusable)
{
    TruthTally t;
    if (intact.pictures.size() < 90 || !intact.complainedOf.empty()) {
        *unusable = "the intact clip is short or FFmpeg complains of it";
        return t;
    }
    // Each picture's place on the intact clip's frame grid (its times may be rounded to a
    // clock coarser than a frame's step divides: 33 and 34 ms at 29.97 fps).
    const int64_t first = intact.pictures.begin()->first;
    const double step = double(intact.pictures.rbegin()->first - first) / double(intact.pictures.size() - 1);
    const auto slot = [&](int64_t ts) { return static_cast<int>(std::llround(double(ts - first) / step)); };
    std::map<int, QByteArray> decodedAt;
    for (const auto& [ts, md5] : truth.pictures)
        decodedAt[slot(ts)] = md5;
    std::map<QByteArray, int> intactSlot;
    std::map<int, QByteArray> intactAt;
    for (const auto& [ts, md5] : intact.pictures) {
        intactSlot.emplace(md5, slot(ts));
        intactAt[slot(ts)] = md5;
    }
    // Where FFmpeg guessed the times, an intact picture of another place is its guess gone
    // wrong, not a picture of this place.
    if (truth.guessedTimes)
        for (auto it = decodedAt.begin(); it != decodedAt.end();) {
            const auto other = intactSlot.find(it->second);
            it = other != intactSlot.end() && other->second != it->first ? decodedAt.erase(it) : std::next(it);
        }
    std::set<int> changed;
    for (const auto& [ts, md5] : intact.pictures) {
        auto it = decodedAt.find(slot(ts));
        if (it == decodedAt.end() || it->second != md5)
            changed.insert(slot(ts));
    }
    std::set<int> complained;
    for (int64_t ts : truth.complainedOf)
        complained.insert(slot(ts));
    const auto note = [&](const std::string& what) {
        if (t.findings.size() < 40)
            t.findings.push_back(what);
    };
    if (truth.pictures.empty()) {
        // Nothing to tell frames by; the reader still gives one answer at any thread count.
        if (read(1, 0).has_value() != read(6, 0).has_value()) {
            t.threadsDiffer = 1;
            note("the reader opens it at one thread count and refuses it at the other");
            return t;
        }
        *unusable = "FFmpeg decodes no picture of it";
        return t;
    }
    if (changed.empty()) {
        *unusable = "the damage changed no picture";
        return t;
    }
    const int firstChanged = std::min(*changed.begin(), complained.empty() ? 1 << 30 : *complained.begin());

    const std::optional<Reading> got = read(1, 0);
    if (!got) {
        *unusable = "the reader would not open it";
        return t;
    }
    const Reading& one = *got;
    t.frames = one.count;
    // The grid holds: a lost packet leaves a hole at its own place. A file cut short holds
    // fewer frames, and every one FFmpeg decodes of it.
    const int intactCount = static_cast<int>(intact.pictures.size()) + intact.untimed;
    if (cutShort ? (one.count > intactCount || (!decodedAt.empty() && one.count <= decodedAt.rbegin()->first))
                 : one.count != intactCount) {
        t.offGrid = true;
        note("the reader holds " + std::to_string(one.count) + " frames, the intact clip " +
             std::to_string(intactCount));
    }
    // Where FFmpeg guessed the times, a picture it put at a place the reader tells missing
    // may be that of another place the reader shows it at (an AVI's P-picture decoded after
    // its I-picture failed comes out at once, and FFmpeg times it as the I-picture).
    std::map<QByteArray, int> readerSlot;
    if (truth.guessedTimes)
        for (int k = 0; k < one.count; ++k)
            if (!one.pictures[k].isEmpty())
                readerSlot.emplace(one.pictures[k], k);
    for (int k = 0; k < one.count; ++k) {
        const auto decoded = decodedAt.find(k);
        const bool told = one.damaged.count(k) || one.missing.count(k);
        const std::string frame = "frame " + std::to_string(k);
        const auto shownElsewhere = decoded != decodedAt.end() ? readerSlot.find(decoded->second) : readerSlot.end();
        // Nor is the intact picture of another place, which FFmpeg gave a time guessed
        // from the packet after it (an MPEG-2 P-picture without a time, the reference
        // after it lost, timed as that one).
        const auto intactElsewhere = decoded != decodedAt.end() ? intactSlot.find(decoded->second) : intactSlot.end();
        if ((shownElsewhere != readerSlot.end() && shownElsewhere->second != k)
            || (intactElsewhere != intactSlot.end() && intactElsewhere->second != k)) {
            // FFmpeg's guess, not a decodable frame of this place.
        } else if (decoded != decodedAt.end() && one.missing.count(k)) {
            ++t.toldMissing;
            note(frame + " is told missing, and FFmpeg decodes it");
        }
        if (complained.count(k) && !told) {
            ++t.complainedOk;
            note("FFmpeg complains of " + frame + ", told ok");
        }
        if (k < firstChanged && told) {
            ++t.blamedBefore;
            note(frame + ", before the damage, is blamed");
        }
        // The intact picture of its own place is right whatever FFmpeg's demuxer made of
        // the place (see ffmpegTruth). The intact picture of another place is wrong even
        // where FFmpeg shows it there too: its timestamps of an AVI's reference pictures
        // are its decoder's guesses, which a reference it failed to decode moves.
        const auto other = intactSlot.find(one.pictures[k]);
        const bool elsewhere = other != intactSlot.end() && other->second != k && !one.pictures[k].isEmpty();
        if (!told && one.pictures[k] != intactAt[k]
            && (elsewhere || (decoded != decodedAt.end() && one.pictures[k] != decoded->second))) {
            ++t.wrongOk;
            if (elsewhere) {
                ++t.shifted;
                note(frame + ", told ok, shows frame " + std::to_string(other->second));
            } else {
                note(frame + ", told ok, is not FFmpeg's picture");
            }
        }
    }
    // Frames told otherwise by `b` than by `a`.
    const auto differing = [&](const Reading& a, const Reading& b, const char* what) {
        int n = 0;
        for (int k = 0; k < std::max(a.count, b.count); ++k) {
            const bool same = k < a.count && k < b.count && a.missing.count(k) == b.missing.count(k) &&
                              a.damaged.count(k) == b.damaged.count(k) && a.pictures[k] == b.pictures[k];
            if (!same) {
                ++n;
                const auto status = [&k](const Reading& r) {
                    return k >= r.count ? "none" : r.missing.count(k) ? "missing" : r.damaged.count(k) ? "damaged" : "ok";
                };
                const bool samePicture = k < a.count && k < b.count && a.pictures[k] == b.pictures[k];
                note(std::string("frame ") + std::to_string(k) + " is told otherwise " + what + ": " + status(a) +
                     " / " + status(b) + (samePicture ? "" : ", another picture"));
            }
        }
        return n;
    };
    const std::optional<Reading> six = read(6, 0);
    const std::optional<Reading> again = read(1, 0);
    // A file cut short from its last frame, where a window opened at its end lands: the
    // group the cut damaged is reached there by a seek to its own key frame.
    const std::optional<Reading> middle = read(6, cutShort ? one.count - 1 : std::max(0, firstChanged - 3));
    const std::optional<Reading> sixAgain = read(6, 0);
    if (!six || !again || !middle || !sixAgain) {
        note("a second reader would not open it");
        ++t.runsDiffer;
        return t;
    }
    t.threadsDiffer = std::max(differing(one, *six, "at six threads"),
                               differing(one, *middle, "at six threads from the middle"));
    t.runsDiffer = std::max(differing(one, *again, "on a second run"),
                            differing(*six, *sixAgain, "on a second run at six threads"));
    return t;
}
