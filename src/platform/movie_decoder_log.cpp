// The decoder's messages. Once the first decoder listens (or a source is named), every
// message of the video library passes here: a complaint of a decoder is told to its
// session (logged()) by the packet it is about, whichever thread made it, and the
// library's lines are printed led by the source's name (MovieLog).
#include "platform/movie_decoder.h"
#include "platform/movie_decoder_tape.h"
#include "platform/movie_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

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

enum class Complaint { None, Damage, Gap, Unref, HashChecked };

Complaint complaint(int level, const char* fmt)
{
    // A picture that would let go of a reference the decoder never had: after a seek to a
    // key frame that is not an IDR picture, one of the pictures before it (see takeLogged).
    if (level <= AV_LOG_ERROR && fmt && std::strncmp(fmt, "mmco: unref ", 12) == 0)
        return Complaint::Unref;
    // Frame numbers that skip: pictures lost from the file, or at the first picture after
    // a seek to a key frame that is not an IDR picture, the pictures before it.
    if (level <= AV_LOG_DEBUG && fmt && std::strncmp(fmt, "Frame num gap", 13) == 0)
        return Complaint::Gap;
    if (level <= AV_LOG_ERROR)
        return Complaint::Damage;
    // HEVC's decoder checked a picture against the MD5 its packet carries (a mismatch
    // follows as an error); it checks only a picture it decoded whole.
    if (level <= AV_LOG_DEBUG && fmt && std::strncmp(fmt, "Verifying checksum for frame", 28) == 0)
        return Complaint::HashChecked;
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
            self->logged(movieav::taggedPacket(ctx), kind == Complaint::Gap           ? MovieDecoder::Heard::Gap
                                                     : kind == Complaint::Unref       ? MovieDecoder::Heard::Unref
                                                     : kind == Complaint::HashChecked ? MovieDecoder::Heard::HashChecked
                                                                                      : MovieDecoder::Heard::Damage);
    }
    // A demuxer that lost its step through the file, heard while the table is read.
    if (avcl && level <= AV_LOG_ERROR && *static_cast<const AVClass* const*>(avcl) == avformat_get_class()) {
        const auto* ctx = static_cast<const AVFormatContext*>(avcl);
        std::lock_guard<std::mutex> guard(decodersLock());
        auto* self = static_cast<MovieDecoder*>(ctx->opaque);
        if (self && liveDecoders().count(self))
            self->demuxerComplained();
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
    m_threadedAside.reset();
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

void MovieDecoder::logged(int64_t packet, Heard what)
{
    // Said again for calls a tape gave already (see leaveTape).
    if (m_muted.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> guard(m_loggedLock);
    m_logged.push_back({packet, what});
    if (m_recordingCall.load(std::memory_order_relaxed) && m_recording)
        m_recording->calls.back().heard.push_back({packet, what});
}
