// Opening a file the user chose, and nothing else: the plain file protocol, the demuxers
// allowed, the file's URL; and the library's error texts.
#include "platform/movie_av.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace movieav {

QString errorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // When the library has no text for the code, the number itself is shown, so the message is
    // never empty.
    if (av_strerror(code, buf, sizeof buf) < 0)
        return QStringLiteral("error %1").arg(code);
    return QString::fromUtf8(buf);
}

QByteArray fileUrl(const QString& path)
{
    // The path is made absolute first, so the URL does not depend on the library resolving a
    // relative name; encodeName gives the bytes in the local file-name encoding.
    return QByteArrayLiteral("file:") + QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

bool refusedDemuxer(const char* name)
{
    static const char* const refused[] = {"concat", "hls", "dash", "webm_dash_manifest", "imf",
                                          "sdp", "rtp", "rtsp", "sap"};
    // A demuxer without a name is never refused.
    if (!name)
        return false;
    for (const char* r : refused)
        if (std::strcmp(name, r) == 0)
            return true;
    return false;
}

int openPlainFile(AVFormatContext** out, const QByteArray& url)
{
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "format_whitelist", allowedDemuxers().constData(), 0);
    // With pattern_type none, a % in the name is taken literally rather than as an image-sequence
    // pattern.
    av_dict_set(&opts, "pattern_type", "none", 0);
    const int ret = avformat_open_input(out, url.constData(), nullptr, &opts);
    // The library leaves the options it did not use in opts; they are freed whether the opening
    // succeeded or not.
    av_dict_free(&opts);
    return ret;
}

const QByteArray& allowedDemuxers()
{
    // Built on the first call from every demuxer the library has, minus the refused ones, and kept
    // for the process.
    static const QByteArray list = [] {
        QByteArray names;
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
            if (refusedDemuxer(f->name))
                continue;
            if (!names.isEmpty())
                names += ',';
            names += f->name;
        }
        return names;
    }();
    return list;
}

double matroskaTrackSeconds(const AVFormatContext* fmt, const AVStream* st)
{
    // A prefix match, so the combined demuxer name "matroska,webm" counts too.
    if (std::strncmp(fmt->iformat->name, "matroska", 8) != 0)
        return -1;
    double seconds = -1;
    if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0); tag && tag->value) {
        int h = 0, m = 0;
        double s = 0;
        // For example "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 seconds. A tag that does not
        // parse leaves -1, with no fall back to the segment's duration.
        if (std::sscanf(tag->value, "%d:%d:%lf", &h, &m, &s) == 3 && h >= 0 && m >= 0 && s >= 0)
            seconds = h * 3600.0 + m * 60.0 + s;
    } else if (fmt->nb_streams == 1 && fmt->duration > 0) {
        // The format's duration is in AV_TIME_BASE units (microseconds).
        seconds = double(fmt->duration) / AV_TIME_BASE;
    }
    // Zero, negative, infinite or NaN results, and any over 1e7 seconds, count as none.
    return seconds > 0 && std::isfinite(seconds) && seconds <= 1e7 ? seconds : -1;
}

} // namespace movieav
