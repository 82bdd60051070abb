#include "platform/movie_picture.h"

#include <cmath>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

int swsMatrix(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default:
        // Unsignalled: the convention of the picture size, SD below 720 lines, HD from 720.
        return height < 720 ? SWS_CS_ITU601 : SWS_CS_ITU709;
    }
}

bool fullRange(const AVFrame* f)
{
    switch (f->format) {
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return f->color_range == AVCOL_RANGE_JPEG;
    }
}

// dst(x, y) = src(x', y') with x', y' as the orientation says; dst is already sized.
void turnInto(const QImage& src, QImage& dst, Orientation o)
{
    const int w = dst.width();
    const int h = dst.height();
    const int sw = src.width();
    const int sh = src.height();
    const auto* base = reinterpret_cast<const uint32_t*>(src.constBits());
    const qsizetype stride = src.bytesPerLine() / 4;
    // Along a row of dst, the source steps by one pixel or by one row.
    const qsizetype step = o.swap ? (o.mirrorY ? -stride : stride) : (o.mirrorX ? -1 : 1);
    // Tiles keep the source rows walked across a tile in the cache.
    constexpr int kTile = 64;
    for (int ty = 0; ty < h; ty += kTile)
        for (int tx = 0; tx < w; tx += kTile) {
            const int xEnd = std::min(w, tx + kTile);
            for (int y = ty; y < std::min(h, ty + kTile); ++y) {
                int sx = o.swap ? y : tx;
                int sy = o.swap ? tx : y;
                if (o.mirrorX)
                    sx = sw - 1 - sx;
                if (o.mirrorY)
                    sy = sh - 1 - sy;
                const uint32_t* from = base + sy * stride + sx;
                auto* to = reinterpret_cast<uint32_t*>(dst.scanLine(y)) + tx;
                for (int x = tx; x < xEnd; ++x, from += step)
                    *to++ = *from;
            }
        }
}


} // namespace

// The turn and flip a player gives a stream with this display matrix: the clockwise angle
// is the negative of the matrix's counterclockwise rotation, and the signs of its
// entries tell a mirrored picture. Angles other than multiples of 90 degrees are not
// applied.
Orientation orientationOf(const int32_t* m)
{
    Orientation o;
    if (!m)
        return o;
    double theta = -av_display_rotation_get(m);
    if (!std::isfinite(theta))
        return o;
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1) {
        o.swap = true;
        o.mirrorY = m[3] <= 0;   // clockwise; a positive entry: a transposed picture
    } else if (std::fabs(theta - 180) < 1) {
        o.mirrorX = m[0] < 0;
        o.mirrorY = m[4] < 0;
    } else if (std::fabs(theta - 270) < 1) {
        o.swap = true;
        o.mirrorX = true;        // counterclockwise; a negative entry: flipped as well
        o.mirrorY = m[3] < 0;
    } else if (std::fabs(theta) < 1 || std::fabs(theta - 360) < 1) {
        o.mirrorY = m[4] < 0;
    }
    return o;
}

void PictureConverter::setShape(int scaledWidth, int scaledHeight, Orientation turn)
{
    if (scaledWidth == m_scaledWidth && scaledHeight == m_scaledHeight && turn.swap == m_turn.swap
        && turn.mirrorX == m_turn.mirrorX && turn.mirrorY == m_turn.mirrorY)
        return;
    m_scaledWidth = scaledWidth;
    m_scaledHeight = scaledHeight;
    m_turn = turn;
    m_sws.reset();
    m_unturned = QImage();
}

bool PictureConverter::convert(const AVFrame* f, QImage& img, int threads)
{
    if (m_scaledWidth <= 0 || m_scaledHeight <= 0 || f->width <= 0 || f->height <= 0 || img.isNull())
        return false;
    if (!m_sws || m_width != f->width || m_height != f->height || m_format != f->format || m_threads != threads) {
        m_sws.reset(movieav::makeScaler(f->width, f->height, f->format, m_scaledWidth, m_scaledHeight,
                                        AV_PIX_FMT_RGB32, threads));
        m_threads = threads;
        m_width = f->width;
        m_height = f->height;
        m_format = f->format;
        m_cs = -1;
        m_full = -1;
        if (!m_sws)
            return false;
    }
    const int cs = swsMatrix(f->colorspace, f->height);
    const int full = fullRange(f) ? 1 : 0;
    if (cs != m_cs || full != m_full) {
        sws_setColorspaceDetails(m_sws.get(), sws_getCoefficients(cs), full, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
        m_cs = cs;
        m_full = full;
    }
    // A turned picture is converted beside it first, into a picture kept for that.
    QImage& target = m_turn.identity() ? img : m_unturned;
    if (!m_turn.identity() && target.size() != QSize(m_scaledWidth, m_scaledHeight))
        target = movieav::paddedPicture(m_scaledWidth, m_scaledHeight);
    if (target.isNull()
        || !movieav::scaleInto(m_sws.get(), f, target.bits(), static_cast<int>(target.bytesPerLine()),
                               static_cast<int>(target.sizeInBytes())))
        return false;
    if (!m_turn.identity())
        turnInto(target, img, m_turn);
    return true;
}
