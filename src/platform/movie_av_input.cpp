// Opening a file the user chose, and nothing else: the plain file protocol, the demuxers
// allowed, the file's URL; and the library's error texts.
#include "platform/movie_av.h"

#include <QFile>
#include <QFileInfo>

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
    if (av_strerror(code, buf, sizeof buf) < 0)
        return QStringLiteral("error %1").arg(code);
    return QString::fromUtf8(buf);
}

QByteArray fileUrl(const QString& path)
{
    return QByteArrayLiteral("file:") + QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

bool refusedDemuxer(const char* name)
{
    static const char* const refused[] = {"concat", "hls", "dash", "webm_dash_manifest", "imf",
                                          "sdp", "rtp", "rtsp", "sap"};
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
    av_dict_set(&opts, "pattern_type", "none", 0);
    const int ret = avformat_open_input(out, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    return ret;
}

const QByteArray& allowedDemuxers()
{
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

} // namespace movieav
