// The packet tags: a packet's table number carried through the decoder's threads to its
// picture and to the messages about it, by whichever field this library version has.
#include "platform/movie_av.h"

#include <QtGlobal>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace movieav {

// One place picks how the tag travels. FFmpeg 5 has only reordered_opaque; 6 has both
// (reordered_opaque deprecated); 7 has only the packet's opaque.
#if defined(AV_CODEC_FLAG_COPY_OPAQUE)
#define TOLVANE_TAG_IN_OPAQUE 1
#endif
#if LIBAVCODEC_VERSION_MAJOR < 61
#define TOLVANE_TAG_IN_CONTEXT 1
#endif

void carryTags(AVCodecContext* c)
{
#ifdef TOLVANE_TAG_IN_OPAQUE
    c->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#else
    (void)c;
#endif
}

void tagPacket(AVCodecContext* c, AVPacket* p, int index)
{
#ifdef TOLVANE_TAG_IN_OPAQUE
    // Plus one: a null opaque is a picture without a tag.
    p->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(index) + 1);
#else
    (void)p;
#endif
#ifdef TOLVANE_TAG_IN_CONTEXT
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    c->reordered_opaque = index;
    QT_WARNING_POP
#else
    (void)c;
#endif
}

int64_t taggedPacket(const AVFrame* f)
{
#ifdef TOLVANE_TAG_IN_OPAQUE
    return f->opaque ? static_cast<int64_t>(reinterpret_cast<intptr_t>(f->opaque)) - 1 : -1;
#else
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return f->reordered_opaque;
    QT_WARNING_POP
#endif
}

int64_t taggedPacket(const AVCodecContext* c)
{
#ifdef TOLVANE_TAG_IN_CONTEXT
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return c->reordered_opaque;
    QT_WARNING_POP
#else
    (void)c;
    return -1;
#endif
}

} // namespace movieav
