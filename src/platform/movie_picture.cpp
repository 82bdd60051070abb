#include "platform/movie_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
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

namespace {

// The converters' widest block: a part as wide as a whole number of them ends where the
// converter stops, so it writes nothing past its right edge.
constexpr int kPartBlock = 32;

// Scalers kept for part sizes met; a search asks for a handful of sizes.
constexpr size_t kPartScalers = 16;

// The box a part is converted as: its rows and columns widened to the chroma grid, its
// columns to whole blocks, within the frame (rightwards where there is room, else
// leftwards, else the whole row).
QRect convertedBox(const QRect& r, int w, int h, int sx, int sy)
{
    const int y0 = r.top() >> sy << sy;
    const int y1 = std::min(h, ((r.bottom() + 1 + (1 << sy) - 1) >> sy) << sy);
    int x0 = r.left() >> sx << sx;
    const int x1 = r.right() + 1;
    int width = (x1 - x0 + kPartBlock - 1) / kPartBlock * kPartBlock;
    if (x0 + width > w) {
        x0 = std::max(0, w - width);
        width = w - x0;
    }
    return QRect(x0, y0, width, y1 - y0);
}

int64_t area(const QRect& r)
{
    return int64_t(r.width()) * r.height();
}

// The boxes to convert for the parts within the frame. A part joins a box nearby where the
// box around both costs no more to convert than the two apart: a curve's scan lines ask
// for a hundred narrow boxes side by side, each widened to a whole block, that together
// make a few boxes of a fraction of their sum (a few calls, not a hundred). The boxes are
// the same from frame to frame while the parts are, so each size keeps its scaler.
std::vector<QRect> convertedBoxes(const std::vector<QRect>& parts, int w, int h, int sx, int sy)
{
    // Parts come along a search's layout, so their neighbours are among the last boxes
    // made; looking that far back keeps many scattered parts cheap.
    constexpr size_t kNearBoxes = 8;
    const QRect frame(0, 0, w, h);
    struct Box {
        QRect asked;   // around the parts it holds
        QRect converted;
    };
    std::vector<Box> boxes;
    boxes.reserve(parts.size());
    const auto join = [&](Box& into, const Box& other) {
        const QRect asked = into.asked.united(other.asked);
        const QRect converted = convertedBox(asked, w, h, sx, sy);
        if (area(converted) > area(into.converted) + area(other.converted))
            return false;
        into = {asked, converted};
        return true;
    };
    for (const QRect& part : parts) {
        const QRect r = part.intersected(frame);
        if (r.isEmpty())
            continue;
        const Box b{r, convertedBox(r, w, h, sx, sy)};
        bool joined = false;
        for (size_t i = boxes.size(); i-- > 0 && i + kNearBoxes >= boxes.size() && !joined;)
            joined = join(boxes[i], b);
        if (!joined)
            boxes.push_back(b);
    }
    // Boxes grown since may now be worth joining to one another: tried among a few dozen,
    // as a search's layout makes them; more lie scattered, and each pass costs their square.
    for (bool again = boxes.size() <= 8 * kNearBoxes; again;) {
        again = false;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size();) {
                if (join(boxes[i], boxes[j])) {
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    again = true;
                } else {
                    ++j;
                }
            }
    }
    std::vector<QRect> converted;
    converted.reserve(boxes.size());
    for (const Box& b : boxes)
        converted.push_back(b.converted);
    return converted;
}

} // namespace

// The library converts these to RGB32 unscaled pixel by pixel, or by the 2x2 (4:2:0) or
// 2x1 (4:2:2) block that shares a chroma sample, with arithmetic that does not depend on
// where in the row a pixel lies: a part aligned to the chroma grid comes out as the whole
// does. The others go through its general scaler, whose filters reach across neighbouring
// samples (chroma of 4:4:4 and NV12, more than 8 bits a sample): at a part's edge they
// would see other neighbours. The parts test checks these byte for byte against whole
// conversion.
bool PictureConverter::partsExact(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_GRAY8:
        return true;
    default:
        return false;
    }
}

void PictureConverter::setColours(SwsContext* sws, const AVFrame* f)
{
    sws_setColorspaceDetails(sws, sws_getCoefficients(swsMatrix(f->colorspace, f->height)), fullRange(f) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
}

SwsContext* PictureConverter::partScaler(const AVFrame* f, int width, int height, int scaledWidth)
{
    const int cs = swsMatrix(f->colorspace, f->height);
    const int full = fullRange(f) ? 1 : 0;
    if (f->format != m_partFormat || cs != m_partCs || full != m_partFull) {
        m_parts.clear();
        m_partFormat = f->format;
        m_partCs = cs;
        m_partFull = full;
    }
    for (size_t i = 0; i < m_parts.size(); ++i) {
        if (m_parts[i].width == width && m_parts[i].height == height && m_parts[i].scaledWidth == scaledWidth) {
            // Most recently used last, so the oldest goes first.
            std::rotate(m_parts.begin() + static_cast<std::ptrdiff_t>(i), m_parts.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        m_parts.end());
            return m_parts.back().sws.get();
        }
    }
    PartScaler p;
    p.width = width;
    p.height = height;
    p.scaledWidth = scaledWidth;
    p.sws.reset(movieav::makeScaler(width, height, f->format, scaledWidth, height, AV_PIX_FMT_RGB32, 1));
    if (!p.sws)
        return nullptr;
    setColours(p.sws.get(), f);
    if (m_parts.size() >= kPartScalers)
        m_parts.erase(m_parts.begin());
    m_parts.push_back(std::move(p));
    return m_parts.back().sws.get();
}

bool PictureConverter::convertParts(const AVFrame* f, QImage& into, const std::vector<QRect>& parts)
{
    if (m_turn.identity() && m_scaledHeight == f->height && m_scaledWidth != f->width)
        return convertBands(f, into, parts);
    const int w = f->width;
    const int h = f->height;
    if (!m_turn.identity() || m_scaledWidth != w || m_scaledHeight != h || w <= 0 || h <= 0
        || into.size() != QSize(w, h) || !partsExact(f->format))
        return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc)
        return false;
    const int sx = desc->log2_chroma_w;
    const int sy = desc->log2_chroma_h;
    // The whole picture's chroma blocks end at its edges only where its size is a whole
    // number of them; the library's 4:2:0 path takes even heights only.
    if ((w & ((1 << sx) - 1)) || (h & ((1 << sy) - 1)))
        return false;
    uint8_t* bits = into.bits();
    const int stride = static_cast<int>(into.bytesPerLine());
    for (const QRect& box : convertedBoxes(parts, w, h, sx, sy)) {
        const int x0 = box.left();
        const int y0 = box.top();
        const int y1 = box.bottom() + 1;
        const int width = box.width();
        SwsContext* sws = partScaler(f, width, y1 - y0, width);
        if (!sws)
            return false;
        const uint8_t* src[4] = {};
        int srcStride[4] = {};
        for (int i = 0; i < 4 && f->data[i]; ++i) {
            const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_PAL);
            const int px = chroma ? x0 >> sx : x0;
            const int py = chroma ? y0 >> sy : y0;
            // Palette and grey layouts keep a table, not a plane, in data[1].
            const bool plane = i < desc->nb_components && !(desc->flags & AV_PIX_FMT_FLAG_PAL && i == 1);
            src[i] = plane ? f->data[i] + static_cast<ptrdiff_t>(py) * f->linesize[i] + px * ((desc->comp[i].step))
                           : f->data[i];
            srcStride[i] = f->linesize[i];
        }
        uint8_t* dst[4] = {bits + static_cast<ptrdiff_t>(y0) * stride + x0 * 4, nullptr, nullptr, nullptr};
        const int dstStride[4] = {stride, 0, 0, 0};
        if (sws_scale(sws, src, srcStride, 0, y1 - y0, dst, dstStride) <= 0)
            return false;
    }
    return true;
}


namespace {

// Rows a band reaches past the rows asked, beyond what the scaler's vertical filters reach
// (bicubic: a few rows of chroma, each shared by up to four rows); bands start on a multiple of
// kBandAlign rows, where any pattern the scaler keys to the row number starts over, and
// are a multiple of it high, so that a search's bands take a few scalers, not one a height.
constexpr int kBandMargin = 16;
constexpr int kBandAlign = 16;
// The scaler cuts its vertical filter (eight taps of chroma rows, aligned for its vector
// code) to a picture of fewer rows: a band holds at least this many rows of chroma.
constexpr int kBandChromaRows = 8;

} // namespace

// A stretched picture goes through the library's general scaler, whose filters reach across
// neighbouring samples in both directions. A band of whole rows through a scaler of the same
// widths filters each row across as the whole does; down, a row's filter is the whole's where
// the band's height gives the scaler the same step between chroma rows (any height with
// chroma rows unshared, else heights that are a whole number of shared rows, as the whole
// picture's must be then) and the filter does not reach the band's cut edges, which the
// margin keeps it from. Of each band only the rows asked are copied out.
bool PictureConverter::convertBands(const AVFrame* f, QImage& into, const std::vector<QRect>& parts)
{
    const int w = f->width;
    const int h = f->height;
    const int shownWidth = m_scaledWidth;
    if (w <= 0 || h <= 0 || shownWidth <= 0 || into.size() != QSize(shownWidth, h))
        return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER)))
        return false;
    const int sy = desc->log2_chroma_h;
    if (h & ((1 << sy) - 1))
        return false;
    // The rows asked, merged where their bands would meet.
    std::vector<std::pair<int, int>> asked;   // first row, row past the last
    const QRect frame(0, 0, shownWidth, h);
    for (const QRect& part : parts) {
        const QRect r = part.intersected(frame);
        if (!r.isEmpty())
            asked.emplace_back(r.top(), r.bottom() + 1);
    }
    std::sort(asked.begin(), asked.end());
    struct Band {
        int top, bottom;          // the rows converted
        int askedTop, askedEnd;   // the rows copied out
    };
    std::vector<Band> bands;
    int64_t rows = 0;
    for (const auto& [top, end] : asked) {
        int y0 = std::max(0, top - kBandMargin) / kBandAlign * kBandAlign;
        int y1 = std::min(h, end + kBandMargin);
        if (!bands.empty() && y0 <= bands.back().bottom) {
            Band& b = bands.back();
            b.askedEnd = std::max(b.askedEnd, end);
            b.bottom = std::max(b.bottom, y1);
            continue;
        }
        bands.push_back({y0, y1, top, end});
    }
    for (Band& b : bands) {
        // Heights rounded up, downwards where there is room, else upwards from the bottom edge.
        const int height = (b.bottom - b.top + kBandAlign - 1) / kBandAlign * kBandAlign;
        if (b.top + height <= h)
            b.bottom = b.top + height;
        else {
            b.bottom = h;
            b.top = std::max(0, h - height) / kBandAlign * kBandAlign;
        }
        rows += b.bottom - b.top;
        if ((b.bottom - b.top) >> sy < kBandChromaRows)
            return false;
    }
    // Bands over much of the picture cost more than the whole, which is made on all the
    // conversion threads and kept.
    if (bands.empty() || rows * 2 > h)
        return bands.empty();
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f->format));
    for (const Band& b : bands) {
        const int height = b.bottom - b.top;
        SwsContext* sws = partScaler(f, w, height, shownWidth);
        if (!sws)
            return false;
        if (m_band.isNull() || m_band.width() != shownWidth || m_band.height() < height) {
            m_band = movieav::paddedPicture(shownWidth, height);
            if (m_band.isNull())
                return false;
        }
        const uint8_t* src[4] = {};
        int srcStride[4] = {};
        for (int i = 0; i < 4 && f->data[i]; ++i) {
            // Chroma planes hold a row for every 2^sy rows; a palette is no plane.
            const int row = i < planes ? ((i == 1 || i == 2) ? b.top >> sy : b.top) : 0;
            src[i] = f->data[i] + static_cast<ptrdiff_t>(row) * f->linesize[i];
            srcStride[i] = f->linesize[i];
        }
        const int bandStride = static_cast<int>(m_band.bytesPerLine());
        uint8_t* dst[4] = {m_band.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {bandStride, 0, 0, 0};
        if (sws_scale(sws, src, srcStride, 0, height, dst, dstStride) <= 0)
            return false;
        const size_t bytes = static_cast<size_t>(shownWidth) * 4;
        for (int y = b.askedTop; y < b.askedEnd; ++y)
            std::memcpy(into.scanLine(y), m_band.constScanLine(y - b.top), bytes);
    }
    return true;
}
