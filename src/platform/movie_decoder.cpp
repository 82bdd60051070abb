// The decoder session at work: seeking to key frames, decoding until a wanted frame comes
// out, and telling which frames came out damaged or not at all. Opening is in
// movie_decoder_open.cpp.
#include "platform/movie_decoder.h"
#include "platform/movie_log.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

using movieindex::kNoTime;

// A seek costs a flush, a demuxer seek and refilling the decoder's threads; decoding a
// couple of dozen packets forward costs about the same. Seek only when it skips more.
constexpr int kSeekSkipsAtLeast = 24;

// How many packets past the wanted frame's own packet the decoder may be fed before that
// frame counts as swallowed: the reorder delay of any codec (H.264 allows 16) plus the
// frames held by the decoder's threads, with room to spare.
constexpr int kOutputDelayMargin = 48;

// Packets decoded at open while looking for a first frame that decodes, and key frames:
// a file whose first few key frames give no picture is not worth waiting for.
constexpr int kFirstFrameSearch = 512;
constexpr int kFirstKeysSearch = 4;

// Packets read after a seek while looking for the key frame it landed on.
constexpr int kLandingSearch = 2048;

// How far before a frame the frames lie whose packets may follow its own in decode order:
// beyond the reorder depth of any codec (H.264 and HEVC allow 16).
constexpr int kReorderSpan = 64;

// Each call into the library made as the caller of decodeUntil wants it made.
int made(const MovieDecoder::Calls& calls, const std::function<int()>& call)
{
    return calls ? calls(call) : call();
}

// The decoder says what it could not decode only in its messages: an error, or its note
// that it concealed parts of a picture or made up pictures for a gap in the frame numbers
// (H.264). Each message comes from the codec context of the thread that decoded the
// packet, which carries that packet's table number (reordered_opaque, copied to the thread
// with the packet), so the complaint is told by the packet it is about, whatever thread
// made it and whenever a call returned.
// Kept to the end of the process: readers held by objects of static lifetime are closed
// after other statics have gone.
std::mutex& decodersLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::set<MovieDecoder*>& liveDecoders()
{
    static auto* decoders = new std::set<MovieDecoder*>;
    return *decoders;
}

enum class Complaint { None, Damage, Gap };

Complaint complaint(int level, const char* fmt)
{
    // A picture that would let go of a reference the decoder never had: after a seek to a
    // key frame that is not an IDR picture, the pictures before it. It decodes as it would.
    if (fmt && std::strncmp(fmt, "mmco: unref ", 12) == 0)
        return Complaint::None;
    // Frame numbers that skip: pictures lost from the file, or at the first picture after
    // a seek to a key frame that is not an IDR picture, the pictures before it.
    if (level <= AV_LOG_DEBUG && fmt && std::strncmp(fmt, "Frame num gap", 13) == 0)
        return Complaint::Gap;
    if (level <= AV_LOG_ERROR)
        return Complaint::Damage;
    return level <= AV_LOG_DEBUG && fmt && std::strncmp(fmt, "concealing ", 11) == 0 ? Complaint::Damage
                                                                                     : Complaint::None;
}

// The name the library's lines carry (MovieLog::setSource), and whether the next
// piece the library prints begins a line; both under the lock.
std::mutex& logLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
QByteArray& logSource()
{
    static auto* name = new QByteArray;
    return *name;
}
int g_atLineStart = 1;

// A line of the library's as it would print it, led by the source's name.
void printTagged(void* avcl, int level, const char* fmt, va_list vl)
{
    if (level > av_log_get_level())
        return;
    std::lock_guard<std::mutex> guard(logLock());
    char text[2048];
    const bool began = g_atLineStart != 0;
    av_log_format_line2(avcl, level, fmt, vl, text, int(sizeof(text)), &g_atLineStart);
    QByteArray out;
    if (began)
        out = "ffmpeg " + logSource() + ": ";
    out += text;
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
}

void heard(void* avcl, int level, const char* fmt, va_list vl)
{
    const Complaint kind = avcl ? complaint(level, fmt) : Complaint::None;
    if (kind != Complaint::None && *static_cast<const AVClass* const*>(avcl) == avcodec_get_class()) {
        const auto* ctx = static_cast<const AVCodecContext*>(avcl);
        std::lock_guard<std::mutex> guard(decodersLock());
        auto* self = static_cast<MovieDecoder*>(ctx->opaque);
        if (self && liveDecoders().count(self))
            self->logged(movieav::taggedPacket(ctx), kind == Complaint::Gap);
    }
    bool tagged = false;
    {
        std::lock_guard<std::mutex> guard(logLock());
        tagged = !logSource().isEmpty();
    }
    if (tagged)
        printTagged(avcl, level, fmt, vl);
    else
        av_log_default_callback(avcl, level, fmt, vl);
}

void listenToDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(heard); });
}

} // namespace

void MovieLog::setSource(const QString& name)
{
    {
        std::lock_guard<std::mutex> guard(logLock());
        logSource() = name.toUtf8();
    }
    listenToDecoders();
}

MovieDecoder::~MovieDecoder()
{
    // First: the decoder's threads may ask for buffers (takeBuffer) until it is freed.
    m_dec.reset();
    std::lock_guard<std::mutex> guard(decodersLock());
    liveDecoders().erase(this);
}

// From now on the decoder's complaints reach logged().
void MovieDecoder::listen()
{
    listenToDecoders();
    std::lock_guard<std::mutex> guard(decodersLock());
    liveDecoders().insert(this);
}

void MovieDecoder::logged(int64_t packet, bool gap)
{
    std::lock_guard<std::mutex> guard(m_loggedLock);
    m_logged.push_back({packet, gap});
}

// Called where every packet the complaints can be about has been decoded whole: as a frame
// comes out (every packet up to it has), and once the decoder is flushed. Complaints about
// the leading pictures of the key frame a seek started from are what the decoder is bound
// to make without the pictures before that key frame, and are not the file's.
void MovieDecoder::takeLogged()
{
    std::vector<std::pair<int64_t, bool>> heardOf;
    {
        std::lock_guard<std::mutex> guard(m_loggedLock);
        heardOf.swap(m_logged);
    }
    for (const auto& [p, gap] : heardOf) {
        // After a seek to an open GOP's key frame, the pictures of its group may refer to
        // pictures before it: what the decoder says of them is no word on the file. Nor is
        // a gap in the frame numbers at the key frame a run started at.
        if (p < 0 || p >= static_cast<int64_t>(m_table.packets.size()) || leading(static_cast<int>(p))
            || (gap && startsRun(static_cast<int>(p))))
            continue;
        if (firstGroup(static_cast<int>(p))) {
            // Not to be told from here, nor passed over: a reading that came to the group
            // from the one before would hear it too. The group is decoded as a damaged one,
            // afresh from its key frame on one thread, and that decode tells.
            if (m_damagedGroups.insert(m_runKey).second)
                m_startOver = true;
            continue;
        }
        noteDamage(static_cast<int>(p));
    }
}

// Packet t is damaged. How the decoder conceals it depends on what it decoded before the
// group's key frame, so a damaged group is always decoded from a decoder that starts
// afresh at its key frame, as it does after a seek there: where this one came to the
// group from the one before, the run starts over.
void MovieDecoder::noteDamage(int t)
{
    m_complained.insert(t);
    m_badPackets.insert(t);
    damageFound();
    const int slot = m_table.groupSlotOf(t);
    if (slot < 0)
        return;
    const int group = m_table.keys[slot];
    confirmLoss(group, t);
    if (m_damagedGroups.insert(group).second
        && (!startedFresh(group) || !m_runOpened || m_runSkipped || !decodesAlone()))
        m_startOver = true;
    continueFromBefore(slot);
    // An open group's leading pictures are decoded on from the group before, and damage
    // in its key frame or in them is concealed with whatever that decoder holds: on its
    // threads, and from wherever it started. The group before is then decoded as damaged
    // groups are, on one thread by a decoder opened at its key frame, and its decode
    // carries on into the leading pictures, the same whichever reading got there first.
    if (slot > 0 && !m_table.packets[group].cleanStart && leadsGroup(t)) {
        const int before = m_table.keys[slot - 1];
        if (m_damagedGroups.insert(before).second)
            m_startOver = true;
    }
}

// A damaged open group that lost packets from the file: its decoder takes pictures from
// before its key frame for the references it lacks (MPEG-2 predicts the B-pictures after
// the loss from the last picture of the group before), so a decoder started afresh at the
// key frame makes nothing of them. Such a group is decoded on from the group before,
// which is decoded as damaged groups are: one decode, the same whichever reading got
// there first.
void MovieDecoder::continueFromBefore(int slot)
{
    const int key = m_table.keys[slot];
    if (slot == 0 || m_table.packets[key].cleanStart || m_continuedGroups.count(key))
        return;
    const int end = slot + 1 < static_cast<int>(m_table.keys.size()) ? m_table.keys[slot + 1]
                                                                    : static_cast<int>(m_table.packets.size());
    const auto lost = m_table.lostBefore.upper_bound(key);
    if (lost == m_table.lostBefore.end() || *lost >= end)
        return;
    m_continuedGroups.insert(key);
    m_damagedGroups.insert(m_table.keys[slot - 1]);
    m_startOver = true;
}

// Packet t is an open group's key packet or one of its leading pictures (shown before the
// key frame, decoded after it, or decoded before the refresh from a recovery point has
// completed).
bool MovieDecoder::leadsGroup(int t) const
{
    const int slot = m_table.groupSlotOf(t);
    if (slot < 0)
        return false;
    const int key = m_table.keys[slot];
    return t == key || m_table.packets[t].refreshing
           || (m_table.packets[t].frame >= 0 && m_table.packets[t].frame < m_table.packets[key].frame);
}

// A packet lost from the file leaves the same step in the decode times as a camera's
// dropped frame, from which nothing is predicted. Where the decoder complains of packet t
// decoded after such a step in the same group, the lost packet was one the pictures after
// it refer to (H.264 that lost a group's IDR picture decodes the next one from the group
// before without a word, and complains only of a later one): every frame decoded after
// the loss in the group is damaged, those that came out before the complaint too. Made-up
// decode times step late: a complaint before the step, in the same group and no further
// before it than they can be late, is of a picture that refers to the lost one, which was
// decoded before it.
void MovieDecoder::confirmLoss(int key, int t)
{
    const auto lost = m_table.lostBefore.upper_bound(key);
    if (lost == m_table.lostBefore.end())
        return;
    int place = *lost;
    if (place > t) {
        const int slot = m_table.groupSlotOf(t);
        const bool sameGroup = slot + 1 >= static_cast<int>(m_table.keys.size()) || place < m_table.keys[slot + 1];
        if (!sameGroup || place - t > m_table.lossesLateBy)
            return;
        place = t;
    }
    // Where H.264's frame numbers skip, the lost reference was decoded right there.
    const int skip = m_table.referencesLostBefore(std::max(key, *lost - m_table.lossesLateBy - 1), place);
    if (skip >= 0)
        place = skip;
    if (!m_lostReferences.insert(place).second)
        return;
    for (int p = place; p <= t; ++p)
        if (const int k = m_table.packets[p].frame; k >= 0)
            m_damaged.insert(k);
}

// Packet t is decoded after a confirmed lost reference in its group, or in the group
// before where it is one of an open group's leading pictures (see confirmLoss).
bool MovieDecoder::afterLostReference(int t) const
{
    const int from = m_table.shownFromKey(t);
    if (from < 0)
        return false;
    const auto lost = m_lostReferences.upper_bound(from);
    return lost != m_lostReferences.end() && *lost <= t;
}

// Packet t is one of an open group's leading pictures, which are predicted from the group
// before as well, and that group had a confirmed lost reference.
bool MovieDecoder::leadsAfterLostReference(int t) const
{
    const int slot = m_table.groupSlotOf(t);
    if (slot <= 0 || t == m_table.keys[slot] || !leadsGroup(t))
        return false;
    const auto lost = m_lostReferences.upper_bound(m_table.keys[slot - 1]);
    return lost != m_lostReferences.end() && *lost < m_table.keys[slot];
}

// Frame threads conceal a damaged picture otherwise than one thread does (H.264
// B-pictures come out different at every thread count), and slice threads otherwise from
// run to run (MPEG-2's concealment reads the rows the other threads are still decoding),
// so a damaged group is decoded on one thread, the same whatever the machine or the batch
// gives the decoder; every other group on the decoder's threads, which decode an intact
// picture the same as one thread.
bool MovieDecoder::decodesAlone() const
{
    return m_solo || !threaded();
}

// Whatever kind of threads the decoder says it has: FFmpeg's frame or slice threads, or a
// library's own (libdav1d's AV1 decoder takes its thread count from the same field, and
// on six threads made nothing of pictures a damaged group gives on one).
bool MovieDecoder::threaded() const
{
    return m_threads > 1
           && (m_codec->capabilities
               & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS));
}

// Whether the decoder is to be made again for the group at key packet `key`: on one
// thread for a damaged group, on its threads again after one where `key` is a clean start
// (an open GOP's leading pictures need the pictures before it in the same decoder).
bool MovieDecoder::threadsChangeAt(int key) const
{
    if (!threaded())
        return false;
    const bool damaged = key >= 0 && m_damagedGroups.count(key) > 0;
    return damaged ? !m_solo : m_solo && (key < 0 || m_table.packets[key].cleanStart);
}

// The decoder made again where the group at `key` wants other threads (see
// threadsChangeAt); false when it cannot be.
bool MovieDecoder::matchThreads(int key)
{
    const bool damaged = key >= 0 && m_damagedGroups.count(key) > 0;
    if (!threadsChangeAt(key) && !damaged) {
        m_runOpened = false;
        return true;
    }
    if (threadsChangeAt(key))
        m_solo = !m_solo;
    // A damaged group is decoded by a decoder opened for it: one that was flushed keeps
    // state a new one has not (HEVC numbers the pictures after an open GOP's key frame
    // otherwise, and conceals with other references), so the group's pictures would depend
    // on whether the decoder came to it from a seek or was made anew.
    m_runOpened = true;
    if (damaged)
        forgetDecodedBefore(key);
    QString error;
    return openDecoder(&error);
}

// The first decode of the group at key packet `key` as a damaged group: what decoding it
// otherwise found (on the decoder's threads, or coming to it from the group before) is
// forgotten, and this decode, the same on every machine, tells its frames anew. Frame
// threads complain of a damaged group otherwise than one thread does, and when.
void MovieDecoder::forgetDecodedBefore(int key)
{
    if (!m_settledGroups.insert(key).second)
        return;
    const int slot = m_table.groupSlotOf(key);
    // And the groups decoded on from it (see continueFromBefore).
    if (slot + 1 < static_cast<int>(m_table.keys.size()) && m_continuedGroups.count(m_table.keys[slot + 1]))
        forgetDecodedBefore(m_table.keys[slot + 1]);
    const int end = slot + 1 < static_cast<int>(m_table.keys.size()) ? m_table.keys[slot + 1]
                                                                    : static_cast<int>(m_table.packets.size());
    for (int t = key; t < end; ++t) {
        // Its leading pictures come from the decode that reached it from the group before,
        // and so does a recovery point's own picture (see leading).
        if ((t != key || m_table.packets[t].refreshing) && leadsGroup(t))
            continue;
        const bool fromFile = m_brokenPackets.count(t) > 0 || m_checksumFailed.count(t) > 0;
        m_complained.erase(t);
        m_lostReferences.erase(t);
        if (!fromFile)
            m_badPackets.erase(t);
        const int k = m_table.packets[t].frame;
        if (k < 0)
            continue;
        if (!m_brokenPackets.count(t))
            m_missing.erase(k);
        if (!m_damagedInFile.count(k))
            m_damaged.erase(k);
    }
}

// Packet t is the key packet a run of decoding started at by a seek, a rewind or a fresh
// start, which is not a clean start: the decoder met it without the pictures before it.
bool MovieDecoder::startsRun(int t) const
{
    return (t == m_runKey || t == m_runStart) && m_table.packets[t].key && !m_table.packets[t].cleanStart;
}

bool MovieDecoder::inDamagedGroup(int t) const
{
    const int slot = m_table.groupSlotOf(t);
    return slot >= 0 && m_damagedGroups.count(m_table.keys[slot]) > 0;
}

// The decoder started afresh at key packet `key`: after a seek or a rewind to it. And it
// decodes a group known damaged whole: skipping the pictures nothing refers to changes
// what the decoder conceals the damage with.
bool MovieDecoder::startedFresh(int key) const
{
    if (m_continuedGroups.count(key)) {
        const int slot = m_table.groupSlotOf(key);
        return slot > 0 && startedFresh(m_table.keys[slot - 1]);
    }
    return key == m_runKey || (m_runKey < 0 && m_runStart == 0 && !m_table.keys.empty() && key == m_table.keys.front());
}

// Decoding on into a group known damaged: the decoder gives out what it holds, and starts
// afresh at the group's key frame (see noteDamage), with no seek.
void MovieDecoder::freshStart()
{
    const int key = m_freshAt;
    m_freshAt = -1;
    avcodec_flush_buffers(m_dec.get());
    takeLogged();
    m_flushed = false;
    m_inFlight.clear();
    m_runKey = key;
    m_runStart = key;
    m_runFirstOut = -1;
    m_runOutputs = 0;
    m_freshRun = true;
    m_runSkipped = false;
    m_nextPacket = key;
    if (!matchThreads(key))
        m_fmt.reset();   // nothing more can be decoded: the next read ends the run
}

// The first damage met in a file whose codec leaves what it cannot decode unwritten: from
// here on buffers are cleared, and the run decodes again into cleared ones.
void MovieDecoder::damageFound()
{
    if (!m_conceals && !m_clearBuffers) {
        m_clearBuffers = true;
        m_startOver = true;
    }
}

// A picture of the group that a run started by a seek began with. Where that key frame is
// not a clean start (an H.264 I-picture of an open GOP), the decoder may hold back the
// pictures after it until it has seen enough: one that does not come out is not lost from
// the file, and is looked for again from an earlier key frame.
bool MovieDecoder::firstGroup(int t) const
{
    // A damaged group is always decoded from its key frame: what does not come out so is
    // missing, whichever way the group was reached.
    if (m_runKey < 0 || m_freshRun || m_table.keys.empty() || m_runKey == m_table.keys.front()
        || m_table.packets[m_runKey].cleanStart || m_damagedGroups.count(m_runKey))
        return false;
    auto next = std::upper_bound(m_table.keys.begin(), m_table.keys.end(), m_runKey);
    return next == m_table.keys.end() || t < *next;
}

// A picture shown before the key frame the run started at by a seek, or one of the refresh
// from that recovery point (the recovery point's own too) before it completed, which needs
// pictures before it.
bool MovieDecoder::leading(int t) const
{
    return m_runKey >= 0 && t >= m_runKey && m_table.packets[t].frame >= 0
           && (m_table.packets[t].frame < m_table.packets[m_runKey].frame
               || (m_table.packets[t].refreshing && m_table.groupSlotOf(t) == m_table.groupSlotOf(m_runKey)));
}

// Reads the next packet of our stream; false at the end or when the file cannot be
// read further. A few read errors in a row are skipped: a damaged stretch in the
// middle should not hide the intact frames after it.
bool MovieDecoder::readPacket(const Calls& calls)
{
    if (!m_fmt)
        return false;   // the file could not be opened again
    int errors = 0;
    for (;;) {
        const int ret = made(calls, [this] { return av_read_frame(m_fmt.get(), m_packet.get()); });
        if (ret == AVERROR_EOF)
            return false;
        if (ret < 0) {
            if (++errors > 32 || !m_fmt->pb || avio_feof(m_fmt->pb))
                return false;
            continue;
        }
        errors = 0;
        if (m_packet->stream_index == m_stream)
            return true;
        av_packet_unref(m_packet.get());
    }
}

bool MovieDecoder::firstFrame(AVFrame* out, int* got)
{
    return rewind() && decodeUntil(-1, 0, out, {}, {}, got) == Outcome::Found;
}

void MovieDecoder::resetDecoder()
{
    // Flushing waits for the decoder's threads: what they had to say is said by now.
    // After letGo() the decoder is opened anew instead.
    QString unused;
    if (m_dec)
        avcodec_flush_buffers(m_dec.get());
    else if (m_codec)
        openDecoder(&unused);
    takeLogged();
    m_decoderReady = false;
    m_flushed = false;
    m_lastOut = -1;
    m_startOver = false;
    m_inFlight.clear();
    m_runKey = -1;
    m_freshRun = false;
    m_runSkipped = false;
    m_runOpened = false;
    m_freshAt = -1;
    m_freshBySeek = false;
    m_deferredKey = -1;
    m_runStart = -1;
    m_runFirstOut = -1;
    m_runOutputs = 0;
    if (m_havePending) {
        av_packet_unref(m_packet.get());
        m_havePending = false;
    }
}

void MovieDecoder::letGo()
{
    if (!m_dec)
        return;
    resetDecoder();
    m_dec.reset();
    m_pictures.clear();
}

int MovieDecoder::identify(const AVPacket* p, int expected) const
{
    const int i = m_table.lookup(p->pos, p->dts, p->pts);
    return i >= 0 ? i : expected;
}

// After a demuxer seek: reads to the first key packet we know, read whole, and keeps it
// pending. Returns its decode index, or -1. An MPEG program stream's parser, started
// afresh by the seek inside a picture's data, gives a piece of it under the packet's
// place and times, then the whole packet with neither: that one is the packet.
int MovieDecoder::land()
{
    int piece = -1;   // the key packet a piece of which was just read
    for (int n = 0; n < kLandingSearch; ++n) {
        if (!readPacket())
            return -1;
        int i = m_table.lookup(m_packet->pos, m_packet->dts, m_packet->pts);
        if (i < 0 && piece >= 0 && m_packet->pos < 0 && m_packet->size == m_table.packets[piece].size)
            i = piece;
        piece = -1;
        if (i >= 0 && m_table.packets[i].key) {
            if (m_packet->size == m_table.packets[i].size) {
                m_havePending = true;
                m_pendingIndex = i;
                return i;
            }
            piece = i;
        }
        av_packet_unref(m_packet.get());
    }
    return -1;
}

// To the very first packet: by a seek when the demuxer lands there, else by opening
// the file again, which always does.
bool MovieDecoder::rewind()
{
    resetDecoder();
    if (!matchThreads(!m_table.keys.empty() && m_table.keys.front() == 0 ? 0 : -1))
        return false;
    ++m_counters.seeks;
    int64_t first = std::numeric_limits<int64_t>::max();
    for (const movieindex::Packet& p : m_table.packets) {
        if (p.dts != kNoTime)
            first = std::min(first, p.dts);
        if (p.pts != kNoTime)
            first = std::min(first, p.pts);
    }
    if (m_fmt && first != std::numeric_limits<int64_t>::max()
        && av_seek_frame(m_fmt.get(), m_stream, first, AVSEEK_FLAG_BACKWARD) >= 0) {
        if (readPacket()) {
            if (identify(m_packet.get(), -1) == 0) {
                m_havePending = true;
                m_pendingIndex = 0;
                m_nextPacket = 0;
                m_decoderReady = true;
                return true;
            }
            av_packet_unref(m_packet.get());
        }
    }
    if (openInput() < 0 || m_stream >= static_cast<int>(m_fmt->nb_streams))
        return false;
    discardOtherStreams();
    m_nextPacket = 0;
    m_decoderReady = true;
    return true;
}

// Positions the demuxer on key packet keys[slot] or an earlier one, checking where it
// really landed; falls back to earlier key frames and finally to the start. Demuxers
// index by decode time (MP4, AVI, MPEG-TS) or by presentation time (Matroska): the
// kind that worked last for this file is tried first, then the other.
bool MovieDecoder::seekToKey(int slot)
{
    while (slot > 0 && m_continuedGroups.count(m_table.keys[slot]))
        --slot;
    int tries = 0;
    while (slot >= 0 && tries < 6 && m_fmt) {
        const movieindex::Packet& k = m_table.packets[m_table.keys[slot]];
        const int64_t first = m_seekByDts ? k.dts : k.pts;
        const int64_t second = m_seekByDts ? k.pts : k.dts;
        // The other kind of time only where it is another time: skipping the second when
        // both are the same skipped the first as well, and a key frame whose times agree
        // (every frame of an intra-only clip) was reached by decoding from the start.
        for (const int64_t ts : {first, second == first ? kNoTime : second}) {
            if (ts == kNoTime)
                continue;
            ++tries;
            resetDecoder();
            ++m_counters.seeks;
            if (av_seek_frame(m_fmt.get(), m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
                ++m_counters.missedLandings;
                continue;
            }
            const int landed = land();
            if (landed == m_table.keys[slot] && ts != first)
                m_seekByDts = !m_seekByDts;
            if (landed != m_table.keys[slot])
                ++m_counters.missedLandings;
            // Earlier than asked is sound, only slower; past it is not.
            if (landed >= 0 && landed <= m_table.keys[slot]) {
                m_runKey = landed;
                if (!matchThreads(landed))
                    return false;
                m_nextPacket = landed;
                m_decoderReady = true;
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
int MovieDecoder::keySlotFor(int k) const
{
    const int own = m_table.groupSlotOf(m_table.decodeOf[k]);
    int slot = own;
    // A picture of a recovery point's refresh comes out only of a decode that began before it.
    if (slot >= 0 && m_table.packets[m_table.decodeOf[k]].refreshing)
        --slot;
    while (slot >= 0) {
        const int f = m_table.packets[m_table.keys[slot]].frame;
        if (f >= 0 && f <= k && !m_continuedGroups.count(m_table.keys[slot]))
            break;
        --slot;
    }
    return slot;
}

// ---- decoding ------------------------------------------------------------------

// The table index a decoded picture carries: the packet it came from.
int MovieDecoder::packetOf(const AVFrame* f) const
{
    int64_t t = movieav::taggedPacket(f);
    if (t < 0)
        t = f->pts != kNoTime ? f->pts : f->pkt_dts;
    if (t == kNoTime || t < 0 || t >= static_cast<int64_t>(m_table.packets.size()))
        return -1;
    return static_cast<int>(t);
}

// What the decoder cannot be trusted to notice. A JPEG without its scan decodes
// without a word of complaint into whatever the picture buffer held before.
bool MovieDecoder::intact(const AVPacket* p) const
{
    if (m_codec->id != AV_CODEC_ID_MJPEG)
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

// Frame k came out: packets sent whole that are shown before it never will, as the
// decoder gives its pictures in the order they are shown. Those frames are missing: no
// picture came out for their slots.
void MovieDecoder::cameOut(int t, int k)
{
    m_inFlight.erase(t);
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        const int f = m_table.packets[*it].frame;
        if (f < k && (heldPastLoss(*it, t) || outOfTurn(*it, t))) {
            ++it;
        } else if (f < k) {
            if (!firstGroup(*it))
                lostInDecoding(*it);
            it = m_inFlight.erase(it);
        } else {
            ++it;
        }
    }
    if (m_runFirstOut < 0)
        m_runFirstOut = k;
    ++m_runOutputs;
}

// Packet d, sent before packet t, has not come out although t's picture, shown after d's,
// has: a packet lost from the file between them was a reference. MPEG-1/2 decoders give a
// reference picture out when the next one is decoded, and take the pictures after the
// loss for ones between d and the reference they lack: those come out first, predicted
// from the wrong pictures, and d's picture, intact, after them. The loss is damage the
// frames after it are predicted from; d is still to come, up to the next group's
// pictures, and is given at its own frame.
bool MovieDecoder::heldPastLoss(int d, int t)
{
    const auto lost = m_table.lostBefore.upper_bound(d);
    if (lost == m_table.lostBefore.end() || *lost > t || m_table.groupSlotOf(t) > m_table.groupSlotOf(d) + 1)
        return false;
    if (!m_complained.count(*lost))
        noteDamage(*lost);
    return true;
}

// Packet d, sent before packet t, has not come out although t's picture, shown after d's,
// has: where t is damaged, its picture may have come out before its turn (HEVC that read
// a wrong picture order count from a damaged slice header gives it out at once, and the
// intact pictures before it after it). d is still to come, and is missing only if an
// intact picture shown after it comes out first, or the decoder ends without it.
bool MovieDecoder::outOfTurn(int d, int t) const
{
    return m_badPackets.count(t) > 0 && m_table.groupSlotOf(d) == m_table.groupSlotOf(t);
}

// The decoder has given all it will: what was sent whole and has not come out is missing.
void MovieDecoder::nothingMore()
{
    const std::set<int> gone = std::move(m_inFlight);
    m_inFlight.clear();
    for (int d : gone)
        if (m_table.packets[d].frame >= 0 && !firstGroup(d))
            lostInDecoding(d);
}

// Packet d was sent whole and its picture never came out: the decoder failed it, whether
// it said so by a message or only by a return code that cannot be told apart from its
// threads' others. Its frame is missing, and the frames predicted from it are damaged.
void MovieDecoder::lostInDecoding(int d)
{
    m_missing.insert(m_table.packets[d].frame);
    if (!m_badPackets.count(d))
        noteDamage(d);
}

// Sends the next packet; false when there is none left to send. Frames shown before
// `wantedFrom` are only on the way: where they are not references for others (most
// B-frames) the decoder may skip them, which makes a seek to a frame deep in a long
// GOP markedly cheaper. A packet known to be damaged is not sent at all.
bool MovieDecoder::sendNext(int wantedFrom, const Calls& calls)
{
    if (m_flushed)
        return false;
    int index = -1;
    if (m_havePending) {
        index = m_pendingIndex;
        m_havePending = false;
    } else {
        if (!readPacket(calls)) {
            avcodec_send_packet(m_dec.get(), nullptr);
            m_flushed = true;
            return true;
        }
        index = identify(m_packet.get(), m_nextPacket);
    }
    const bool inTable = index >= 0 && index < static_cast<int>(m_table.packets.size());
    if (m_deferredKey >= 0 && inTable && index > m_deferredKey && !m_table.packets[index].refreshing
        && m_table.packets[index].frame > m_table.packets[m_deferredKey].frame) {
        // The leading pictures of the damaged group are sent: the decoder gives them out,
        // and the group is decoded again from its key frame by a seek there.
        m_freshAt = m_deferredKey;
        m_freshBySeek = true;
        m_deferredKey = -1;
        av_packet_unref(m_packet.get());
        made(calls, [this] { return avcodec_send_packet(m_dec.get(), nullptr); });
        m_flushed = true;
        return true;
    }
    if (inTable && m_table.packets[index].key && index != m_runStart
        && ((m_damagedGroups.count(index) && !startedFresh(index)) || threadsChangeAt(index))) {
        // An open group's leading pictures are shown before its key frame and predicted
        // from the group before as well: a decoder started afresh at the key frame makes
        // nothing of them, so they come from this decoder, before the fresh start.
        if (m_damagedGroups.count(index) && !m_table.packets[index].cleanStart && index != m_skipDeferral
            && m_deferredKey < 0) {
            m_deferredKey = index;
            return sendNow(index, wantedFrom, calls);
        }
        // Kept for after the fresh start; the decoder gives out what it holds first.
        m_havePending = true;
        m_pendingIndex = index;
        m_freshAt = index;
        made(calls, [this] { return avcodec_send_packet(m_dec.get(), nullptr); });
        m_flushed = true;
        return true;
    }
    return sendNow(index, wantedFrom, calls);
}

// Sends the packet read, packet `index` of the table, to the decoder.
bool MovieDecoder::sendNow(int index, int wantedFrom, const Calls& calls)
{
    m_nextPacket = index + 1;
    const bool known = index >= 0 && index < static_cast<int>(m_table.packets.size());
    if (m_runStart < 0)
        m_runStart = index;
    bool send = m_packet->size > 0 && known && !m_table.packets[index].foreign;
    if (send && (m_brokenPackets.count(index) || !intact(m_packet.get()))) {
        m_brokenPackets.insert(index);
        m_badPackets.insert(index);
        if (m_table.packets[index].frame >= 0)
            m_missing.insert(m_table.packets[index].frame);
        send = false;
    }
    if (send) {
        m_packet->pts = index;
        m_packet->dts = index;
        // Goes with the packet to the thread that decodes it, whose messages then name it.
        movieav::tagPacket(m_dec.get(), m_packet.get(), index);
        const int shownAs = m_table.packets[index].frame;
        const bool onTheWay = shownAs >= 0 && shownAs < wantedFrom;
        const bool skip = onTheWay && !inDamagedGroup(index);
        m_runSkipped = m_runSkipped || skip;
        m_dec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        ++m_counters.packetsDecoded;
        const int ret = made(calls, [this] { return avcodec_send_packet(m_dec.get(), m_packet.get()); });
        if (ret == AVERROR(EAGAIN)) {
            // The decoder is full; collect its frames first, then send this again.
            m_havePending = true;
            m_pendingIndex = index;
            m_nextPacket = index;
            --m_counters.packetsDecoded;
            return true;
        }
        // An error returned here may be about a packet sent earlier (frame threads give
        // their results a few packets late): which one is told by the decoder's message
        // (see takeLogged), and a frame that does not come out is missing.
        if (!onTheWay && shownAs >= 0 && !leading(index))
            m_inFlight.insert(index);
    }
    av_packet_unref(m_packet.get());
    return true;
}

// Decodes forward until frame `target` comes out (Found, moved into *out) or it is
// certain that it will not: a later frame came out, the stream ended, or the decoder
// swallowed its packet (NotFound); see the header.
MovieDecoder::Outcome MovieDecoder::decodeUntil(int target, int keepBefore, AVFrame* out, const OnTheWay& onTheWay,
                                                const Calls& calls, int* got)
{
    if (!m_dec)
        return Outcome::NotFound;   // let go of, and not opened again since
    m_skipDeferral = -1;
    const int targetPacket = target >= 0 ? m_table.decodeOf[target] : kFirstFrameSearch;
    const int limit = targetPacket + kOutputDelayMargin + std::max(0, m_dec->thread_count) + m_dec->has_b_frames;
    int errors = 0;
    for (;;) {
        if (m_startOver) {
            // From the key frame before the target, or the start, as the caller would.
            const int slot = target >= 0 ? keySlotFor(target) : -1;
            if (!(slot >= 0 ? seekToKey(slot) : rewind())) {
                m_decoderReady = false;
                return Outcome::NotFound;
            }
        }
        const int ret = made(calls, [this] { return avcodec_receive_frame(m_dec.get(), m_decoded.get()); });
        if (ret >= 0) {
            errors = 0;
            const int t = packetOf(m_decoded.get());
            const int k = t >= 0 ? m_table.packets[t].frame : -1;
            // A picture after a later one is given only where it is still awaited (see
            // heldPastLoss); others were given already.
            if (k < 0 || (k <= m_lastOut && !m_inFlight.count(t)) || leading(t)) {
                av_frame_unref(m_decoded.get());
                continue;
            }
            if (m_sourceWidth <= 0) {
                m_sourceWidth = m_decoded->width;
                m_sourceHeight = m_decoded->height;
            }
            // The frame's own word, and the decoder's complaints about it and every packet
            // before it, all of which have been decoded whole by now. A picture of another
            // size than the stream's is one whose header was damaged.
            takeLogged();
            if (m_decoded->decode_error_flags != 0 || (m_decoded->flags & AV_FRAME_FLAG_CORRUPT)
                || m_decoded->width != m_sourceWidth || m_decoded->height != m_sourceHeight)
                noteDamage(t);
            // And the packets that gave no picture, which the frames after them may be
            // predicted from.
            cameOut(t, k);
            if (m_startOver) {
                av_frame_unref(m_decoded.get());
                continue;
            }
            m_lastOut = std::max(m_lastOut, k);
            if (m_width <= 0 || m_height <= 0)
                setFrameSize(m_decoded->width, m_decoded->height);
            // A reference decoded after a lost one is damaged, and so is what is predicted
            // from it, up to the key frame the frames after it are shown from. An open
            // group's leading picture is damaged by it as well, but the group's own pictures
            // are not thereby predicted from the loss: that would blame the whole group.
            if (afterLostReference(t) && m_table.packets[t].reference && !leadsGroup(t))
                m_badPackets.insert(t);
            if (m_table.tainted(t, m_badPackets) || afterLostReference(t) || leadsAfterLostReference(t))
                m_damaged.insert(k);
            if (k == target || target < 0) {
                av_frame_move_ref(out, m_decoded.get());
                if (got)
                    *got = k;
                return Outcome::Found;
            }
            if (target >= 0 && k > target) {
                // The wanted frame will not come, unless the decoder holds it back past a
                // loss (see heldPastLoss); this one is likely wanted next.
                if (onTheWay)
                    onTheWay(k, m_decoded.get());
                av_frame_unref(m_decoded.get());
                // Nor where this one came out before its turn, the target's packet not yet
                // sent (see outOfTurn): it is sent next.
                const int wanted = m_table.decodeOf[target];
                if (wanted >= 0 && (m_inFlight.count(wanted) || (wanted >= m_nextPacket && outOfTurn(wanted, t))))
                    continue;
                return Outcome::NotFound;
            }
            if (keepBefore > 0 && k >= target - keepBefore && onTheWay)
                onTheWay(k, m_decoded.get());
            av_frame_unref(m_decoded.get());
            continue;
        }
        if (ret == AVERROR_EOF) {
            // Nothing more will come; the decoder needs a flush before it can go on.
            takeLogged();
            nothingMore();
            if (m_freshAt >= 0 && m_freshBySeek) {
                const int key = m_freshAt;
                if (!seekToKey(m_table.groupSlotOf(key))) {
                    m_decoderReady = false;
                    return Outcome::NotFound;
                }
                // Where the seek landed before the key frame, the group is reached again
                // from the one before: then it starts afresh at once.
                m_skipDeferral = key;
                continue;
            }
            if (m_freshAt >= 0) {
                freshStart();
                continue;
            }
            m_decoderReady = false;
            return Outcome::NotFound;
        }
        if (ret != AVERROR(EAGAIN)) {
            // A damaged frame (which, its message tells); the decoder carries on with the
            // next one.
            if (++errors > 1024) {
                m_decoderReady = false;
                return Outcome::NotFound;
            }
            continue;
        }
        if (m_nextPacket > limit && !m_flushed)
            return Outcome::NotFound;
        if (m_drainPast >= 0 && m_nextPacket > m_drainPast && !m_havePending && !m_flushed && drainGivesAll()) {
            made(calls, [this] { return avcodec_send_packet(m_dec.get(), nullptr); });
            m_flushed = true;
            continue;
        }
        if (target < 0 && m_runOutputs == 0 && firstKeysFailed())
            return Outcome::NotFound;
        if (!sendNext(target < 0 ? 0 : target - keepBefore, calls)) {
            m_decoderReady = false;
            return Outcome::NotFound;
        }
    }
}

MovieDecoder::Outcome MovieDecoder::decodeLast(int target, int keepBefore, AVFrame* out, const OnTheWay& onTheWay,
                                               const Calls& calls)
{
    m_drainPast = target >= 0 ? lastPacketUpTo(target) : -1;
    const Outcome outcome = decodeUntil(target, keepBefore, out, onTheWay, calls);
    m_drainPast = -1;
    // A drained decoder gives nothing more until it is flushed: the next request seeks.
    if (m_flushed)
        m_decoderReady = false;
    return outcome;
}

// Draining a decoder gives out the pictures it holds, except after a start at a key frame
// that is not a clean one: H.264's decoder, started at an open GOP's recovery point, drops
// at the end of the stream the pictures it holds that it has not yet counted as
// recovered, which fed on it gives out. A window ending near the start of such a group
// then lost frames that stepping forward gives. There it is fed on until the target
// comes out, or a later frame does.
bool MovieDecoder::drainGivesAll() const
{
    return m_drainAnyway || m_runKey < 0 || m_table.packets[m_runKey].cleanStart;
}

// The last packet in decode order that a frame up to k needs: k's own, a later one of a
// frame shown before it (reordered B-frames), and the second fields and unshown packets
// that follow them.
int MovieDecoder::lastPacketUpTo(int k) const
{
    if (k < 0 || k >= frameCount())
        return -1;
    int last = -1;
    for (int f = std::max(0, k - kReorderSpan); f <= k; ++f)
        last = std::max(last, m_table.decodeOf[f]);
    if (last < 0)
        return -1;
    const int packets = static_cast<int>(m_table.packets.size());
    while (last + 1 < packets && m_table.packets[last + 1].frame < 0)
        ++last;
    return last;
}

// The first key frames of the run were all decoded and none gave a picture: those
// sent long enough ago to have come out of the decoder's threads and reordering.
bool MovieDecoder::firstKeysFailed() const
{
    if (m_runStart < 0)
        return false;
    const int settled = m_nextPacket - std::max(0, m_dec->thread_count) - m_dec->has_b_frames - 4;
    auto a = std::lower_bound(m_table.keys.begin(), m_table.keys.end(), m_runStart);
    auto b = std::lower_bound(m_table.keys.begin(), m_table.keys.end(), settled);
    return b - a > kFirstKeysSearch;
}

// A run of decoding that gave no picture at all: the frames it sent are missing, so
// that asking for them again costs nothing.
void MovieDecoder::nothingCameOut()
{
    if (m_runOutputs > 0 || m_runStart < 0)
        return;
    for (int d = m_runStart; d < m_nextPacket && d < static_cast<int>(m_table.packets.size()); ++d)
        if (m_table.packets[d].frame >= 0)
            m_missing.insert(m_table.packets[d].frame);
}

// Straight on from where the decoder is when the frame lies ahead and a seek to its
// key frame would not skip a good deal of decoding.
bool MovieDecoder::forwardReaches(int k, int slot) const
{
    if (!m_decoderReady || k <= m_lastOut)
        return false;
    const int key = slot >= 0 ? m_table.keys[slot] : -1;
    return key - m_nextPacket <= kSeekSkipsAtLeast;
}
