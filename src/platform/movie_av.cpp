// One owner for each object of the video library: how each is closed or freed.
#include "platform/movie_av.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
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

} // namespace movieav
