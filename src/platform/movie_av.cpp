#include "platform/movie_av.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace movieav {

void InputCloser::operator()(AVFormatContext* c) const
{
    avformat_close_input(&c);
}

void OutputCloser::operator()(AVFormatContext* c) const
{
    if (!c)
        return;
    if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE))
        avio_closep(&c->pb);
    avformat_free_context(c);
}

void CodecFree::operator()(AVCodecContext* c) const
{
    avcodec_free_context(&c);
}

void FrameFree::operator()(AVFrame* f) const
{
    av_frame_free(&f);
}

void PacketFree::operator()(AVPacket* p) const
{
    av_packet_free(&p);
}

void SwsFree::operator()(SwsContext* s) const
{
    sws_freeContext(s);
}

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

void quietLogging()
{
    static const bool once = [] {
        if (qEnvironmentVariableIsEmpty("TOLVANE_FFMPEG_LOG"))
            av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)once;
}

} // namespace movieav
