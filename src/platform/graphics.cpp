#include "platform/graphics.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>
#include <QLineF>
#include <QRectF>

namespace {
constexpr int kDefaultTextSize = 12;

// The figures on a vector surface, with the geometry of the pixels drawn on the image: a
// pen hangs right and below the points it is drawn through, a rectangle covers
// x..x+w-1, y..y+h-1 as whole pixels.
void vectorFill(QPainter& p, double x, double y, double w, double h, const QColor& c)
{
    if (w > 0 && h > 0)
        p.fillRect(QRectF(x, y, w, h), c);
}

void vectorLine(QPainter& p, int x1, int y1, int x2, int y2, int pw, int ph, const QColor& c)
{
    pw = std::max(pw, 1);
    ph = std::max(ph, 1);
    if (x1 == x2 || y1 == y2) {
        // Upright and level lines are the rectangles their pixels make.
        vectorFill(p, std::min(x1, x2), std::min(y1, y2), std::abs(double(x2) - x1) + pw,
                   std::abs(double(y2) - y1) + ph, c);
        return;
    }
    QPen pen(c, std::max(pw, ph), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(x1 + pw / 2.0, y1 + ph / 2.0), QPointF(x2 + pw / 2.0, y2 + ph / 2.0));
}
} // namespace

// While a mapped call draws in picture pixels: the mapping off, the pen and the text
// scaled, all put back when the call ends.
class Graphics::Unmapped {
public:
    explicit Unmapped(Graphics& g)
        : m_g(g), m_map(g.m_map), m_penWidth(g.PenWidth), m_penHeight(g.PenHeight), m_textSize(g.TextSize)
    {
        const double s = m_map.scale;
        auto pen = [s](int w) { return std::max(1, static_cast<int>(std::lround(std::max(w, 1) / s))); };
        g.PenWidth = pen(m_penWidth);
        g.PenHeight = pen(m_penHeight);
        g.TextSize = pen(m_textSize > 0 ? m_textSize : kDefaultTextSize);
        g.m_map = Mapping();
    }
    ~Unmapped()
    {
        m_g.m_map = m_map;
        m_g.PenWidth = m_penWidth;
        m_g.PenHeight = m_penHeight;
        m_g.TextSize = m_textSize;
    }
    Unmapped(const Unmapped&) = delete;
    Unmapped& operator=(const Unmapped&) = delete;

private:
    Graphics& m_g;
    const Mapping m_map;
    const int m_penWidth, m_penHeight, m_textSize;
};

void Graphics::setMapping(const Mapping& m)
{
    if (std::isfinite(m.scale) && m.scale > 0)
        m_map = m;
}

// Nearest picture pixel; a coordinate far outside stays far outside without overflowing.
int Graphics::mapX(long long x) const
{
    const double v = std::floor((static_cast<double>(x) - m_map.originX) / m_map.scale + 0.5);
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

int Graphics::mapY(long long y) const
{
    const double v = std::floor((static_cast<double>(y) - m_map.originY) / m_map.scale + 0.5);
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// The picture rectangle of a canvas rectangle; what is not empty on the canvas does not
// vanish on the picture. An empty size stays empty.
QRect Graphics::mapRect(int x, int y, int w, int h) const
{
    const int left = mapX(x), top = mapY(y);
    const int width = w <= 0 ? w : std::max(mapX(static_cast<long long>(x) + w) - left, 1);
    const int height = h <= 0 ? h : std::max(mapY(static_cast<long long>(y) + h) - top, 1);
    return QRect(left, top, width, height);
}

int Graphics::Width() const
{
    if (!isValid())
        return 0;
    if (m_map.isIdentity())
        return m_image->width();
    return static_cast<int>(std::ceil(m_image->width() * m_map.scale)) + m_map.originX;
}

int Graphics::Height() const
{
    if (!isValid())
        return 0;
    if (m_map.isIdentity())
        return m_image->height();
    return static_cast<int>(std::ceil(m_image->height() * m_map.scale)) + m_map.originY;
}

void Graphics::fillClipped(int x, int y, int w, int h, QRgb c)
{
    if (!isValid() || w <= 0 || h <= 0)
        return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min<long long>(static_cast<long long>(x) + w, m_image->width());
    const int y1 = std::min<long long>(static_cast<long long>(y) + h, m_image->height());
    if (x0 >= x1 || y0 >= y1)
        return;
    if (m_image->depth() == 32) {
        for (int yy = y0; yy < y1; ++yy) {
            QRgb* row = reinterpret_cast<QRgb*>(m_image->scanLine(yy));
            std::fill(row + x0, row + x1, c);
        }
    } else {
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx)
                m_image->setPixel(xx, yy, c);
    }
}

void Graphics::stamp(int x, int y, QRgb c)
{
    fillClipped(x, y, std::max(PenWidth, 1), std::max(PenHeight, 1), c);
}

void Graphics::DrawLine(int x1, int y1, int x2, int y2)
{
    if (!isValid())
        return;
    if (!m_map.isIdentity()) {
        const int a = mapX(x1), b = mapY(y1), c = mapX(x2), d = mapY(y2);
        Unmapped u(*this);
        DrawLine(a, b, c, d);
        return;
    }
    if (m_vector)
        vectorLine(*m_vector, x1, y1, x2, y2, PenWidth, PenHeight, ForeColor.qcolor());
    const QRgb c = ForeColor.rgb();
    // Clip the walk to what can touch the image, so a wild coordinate cannot spin for ages.
    long long dx = std::llabs(static_cast<long long>(x2) - x1), dy = -std::llabs(static_cast<long long>(y2) - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    long long err = dx + dy;
    long long x = x1, y = y1;
    const long long pad = std::max(PenWidth, PenHeight) + 1;
    const long long W = m_image->width(), H = m_image->height();
    long long steps = std::max(dx, -dy) + 1;
    if (steps > 4 * (W + H + 2 * pad) + 16) {
        // Far-off segment: sample it with QLineF clipping instead of walking every point.
        QLineF l(x1, y1, x2, y2);
        QRectF box(-pad, -pad, W + 2 * pad, H + 2 * pad);
        // Simple parametric clip (Liang-Barsky).
        double t0 = 0, t1 = 1;
        const double ddx = l.dx(), ddy = l.dy();
        auto clip = [&](double p, double q) {
            if (p == 0)
                return q >= 0;
            double r = q / p;
            if (p < 0) {
                if (r > t1) return false;
                if (r > t0) t0 = r;
            } else {
                if (r < t0) return false;
                if (r < t1) t1 = r;
            }
            return true;
        };
        if (!(clip(-ddx, x1 - box.left()) && clip(ddx, box.right() - x1) && clip(-ddy, y1 - box.top())
              && clip(ddy, box.bottom() - y1)))
            return;
        const int cx1 = static_cast<int>(x1 + t0 * ddx), cy1 = static_cast<int>(y1 + t0 * ddy);
        const int cx2 = static_cast<int>(x1 + t1 * ddx), cy2 = static_cast<int>(y1 + t1 * ddy);
        // The vector surface has the whole segment already.
        QPainter* const vector = std::exchange(m_vector, nullptr);
        DrawLine(cx1, cy1, cx2, cy2);
        m_vector = vector;
        return;
    }
    for (;;) {
        stamp(static_cast<int>(x), static_cast<int>(y), c);
        if (x == x2 && y == y2)
            break;
        long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Graphics::DrawRect(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    if (!m_map.isIdentity()) {
        const QRect r = mapRect(x, y, w, h);
        Unmapped u(*this);
        DrawRect(r.x(), r.y(), r.width(), r.height());
        return;
    }
    const QRgb c = ForeColor.rgb();
    const int pw = std::min(std::max(PenWidth, 1), w), ph = std::min(std::max(PenHeight, 1), h);
    if (m_vector && isValid()) {
        // One outline: the rectangle less its inside.
        QPainterPath outline;
        outline.addRect(QRectF(x, y, w, h));
        if (w > 2 * pw && h > 2 * ph)
            outline.addRect(QRectF(x + pw, y + ph, w - 2 * pw, h - 2 * ph));
        outline.setFillRule(Qt::OddEvenFill);
        m_vector->fillPath(outline, ForeColor.qcolor());
    }
    fillClipped(x, y, w, ph, c);
    fillClipped(x, y + h - ph, w, ph, c);
    fillClipped(x, y, pw, h, c);
    fillClipped(x + w - pw, y, pw, h, c);
}

void Graphics::FillRect(int x, int y, int w, int h)
{
    const QRect r = m_map.isIdentity() ? QRect(x, y, w, h) : mapRect(x, y, w, h);
    if (m_vector && isValid())
        vectorFill(*m_vector, r.x(), r.y(), r.width(), r.height(), ForeColor.qcolor());
    fillClipped(r.x(), r.y(), r.width(), r.height(), ForeColor.rgb());
}

void Graphics::ClearRect(int x, int y, int w, int h)
{
    const QRect r = m_map.isIdentity() ? QRect(x, y, w, h) : mapRect(x, y, w, h);
    if (m_vector && isValid())
        vectorFill(*m_vector, r.x(), r.y(), r.width(), r.height(), Qt::white);
    fillClipped(r.x(), r.y(), r.width(), r.height(), qRgb(255, 255, 255));
}

void Graphics::DrawOval(int x, int y, int w, int h)
{
    if (!isValid() || w <= 0 || h <= 0)
        return;
    if (!m_map.isIdentity()) {
        const QRect r = mapRect(x, y, w, h);
        Unmapped u(*this);
        DrawOval(r.x(), r.y(), r.width(), r.height());
        return;
    }
    const int rings = std::min(std::max(PenWidth, 1), (std::min(w, h) + 1) / 2);
    if (m_vector) {
        m_vector->setPen(QPen(ForeColor.qcolor(), rings));
        m_vector->setBrush(Qt::NoBrush);
        m_vector->drawEllipse(QRectF(x + rings / 2.0, y + rings / 2.0, w - rings, h - rings));
    }
    QPainter p(m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ForeColor.qcolor());
    pen.setWidth(0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < rings; ++i)
        p.drawEllipse(QRectF(x + i, y + i, w - 1 - 2 * i, h - 1 - 2 * i));
}

namespace {

// Ovals up to this size are stamped rather than painted.
constexpr int kStampedOval = 16;
// Room around a stamped oval's box, in case the painter's pixels reach past it.
constexpr int kStampMargin = 2;

void paintFilledOval(QImage& img, int x, int y, int w, int h, const QColor& c)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(c, 0));
    p.setBrush(c);
    p.drawEllipse(QRectF(x, y, w - 1, h - 1));
}

// The pixels a filled oval of w x h covers, relative to its corner, found once by
// painting one: the scans draw their marks by the hundred per frame, and a painter for
// each would cost more than the scan.
const std::vector<QPoint>& filledOvalPixels(int w, int h)
{
    static std::vector<std::vector<QPoint>> cache(size_t(kStampedOval * kStampedOval));
    static std::vector<bool> made(size_t(kStampedOval * kStampedOval), false);
    const size_t key = size_t(h - 1) * kStampedOval + size_t(w - 1);
    if (!made[key]) {
        QImage probe(w + 2 * kStampMargin, h + 2 * kStampMargin, QImage::Format_RGB32);
        probe.fill(Qt::black);
        paintFilledOval(probe, kStampMargin, kStampMargin, w, h, Qt::white);
        for (int py = 0; py < probe.height(); ++py)
            for (int px = 0; px < probe.width(); ++px)
                if (probe.pixel(px, py) != qRgb(0, 0, 0))
                    cache[key].emplace_back(px - kStampMargin, py - kStampMargin);
        made[key] = true;
    }
    return cache[key];
}

} // namespace

void Graphics::FillOval(int x, int y, int w, int h)
{
    if (!isValid() || w <= 0 || h <= 0)
        return;
    if (!m_map.isIdentity()) {
        const QRect r = mapRect(x, y, w, h);
        Unmapped u(*this);
        FillOval(r.x(), r.y(), r.width(), r.height());
        return;
    }
    if (m_vector) {
        m_vector->setPen(Qt::NoPen);
        m_vector->setBrush(ForeColor.qcolor());
        m_vector->drawEllipse(QRectF(x, y, w, h));
    }
    const bool direct = m_image->format() == QImage::Format_RGB32 || m_image->format() == QImage::Format_ARGB32;
    if (direct && w <= kStampedOval && h <= kStampedOval) {
        const QRgb c = ForeColor.rgb();
        const int W = m_image->width(), H = m_image->height();
        for (const QPoint& d : filledOvalPixels(w, h)) {
            const long long px = static_cast<long long>(x) + d.x(), py = static_cast<long long>(y) + d.y();
            if (px >= 0 && py >= 0 && px < W && py < H)
                reinterpret_cast<QRgb*>(m_image->scanLine(static_cast<int>(py)))[px] = c;
        }
        return;
    }
    QPainter p(m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(ForeColor.qcolor(), 0));
    p.setBrush(ForeColor.qcolor());
    p.drawEllipse(QRectF(x, y, w - 1, h - 1));
}

QFont Graphics::font() const
{
    QFont f;
    if (!TextFont.isEmpty() && TextFont != QLatin1String("System"))
        f.setFamily(TextFont);
    f.setPixelSize(TextSize > 0 ? TextSize : kDefaultTextSize);
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

namespace {

std::function<void(const QString&, const QRect&)>& textObserver()
{
    static std::function<void(const QString&, const QRect&)> observer;
    return observer;
}

} // namespace

void Graphics::setTextObserver(std::function<void(const QString& text, const QRect& box)> observer)
{
    textObserver() = std::move(observer);
}

void Graphics::DrawString(const QString& text, int x, int y)
{
    if (!isValid() || text.isEmpty())
        return;
    if (!m_map.isIdentity()) {
        const int a = mapX(x), b = mapY(y);
        Unmapped u(*this);
        DrawString(text, a, b);
        return;
    }
    if (textObserver()) {
        const QFontMetrics fm(font());
        textObserver()(text, QRect(x, y - fm.ascent(), std::max(1, fm.horizontalAdvance(text)), fm.height()));
    }
    if (m_vector) {
        m_vector->setFont(font());
        m_vector->setPen(ForeColor.qcolor());
        m_vector->drawText(QPointF(x, y), text);
    }
    QPainter p(m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(font());
    p.setPen(ForeColor.qcolor());
    p.drawText(QPoint(x, y), text);
}

void Graphics::DrawStringUpwards(const QString& text, int x, int y, bool centred)
{
    if (!isValid() || text.isEmpty())
        return;
    if (!m_map.isIdentity()) {
        const int a = mapX(x), b = mapY(y);
        Unmapped u(*this);
        DrawStringUpwards(text, a, b, centred);
        return;
    }
    const double start = centred ? -StringWidth(text) / 2.0 : 0.0;
    if (textObserver()) {
        // Turned to read upwards: the letters stand left of x, from y up.
        const QFontMetrics fm(font());
        const int length = std::max(1, fm.horizontalAdvance(text));
        textObserver()(text, QRect(x - fm.ascent(), int(y - start - length), fm.height(), length));
    }
    auto draw = [&](QPainter& p) {
        p.save();
        p.setFont(font());
        p.setPen(ForeColor.qcolor());
        p.translate(x, y);
        p.rotate(-90.0);
        p.drawText(QPointF(start, 0.0), text);
        p.restore();
    };
    if (m_vector)
        draw(*m_vector);
    QPainter p(m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    draw(p);
}

double Graphics::StringWidth(const QString& text) const
{
    return QFontMetricsF(font()).horizontalAdvance(text);
}

int Graphics::TextHeight() const
{
    return qRound(QFontMetricsF(font()).height());
}

int Graphics::TextAscent() const
{
    return qRound(QFontMetricsF(font()).ascent());
}

void Graphics::DrawPicture(const QImage& pic, int x, int y)
{
    if (pic.isNull())
        return;
    DrawPicture(pic, x, y, pic.width(), pic.height(), 0, 0, pic.width(), pic.height());
}

void Graphics::DrawPicture(const QImage& pic, int x, int y, int w, int h, int sx, int sy, int sw, int sh)
{
    if (!isValid() || pic.isNull() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return;
    if (!m_map.isIdentity()) {
        const QRect r = mapRect(x, y, w, h);
        Unmapped u(*this);
        DrawPicture(pic, r.x(), r.y(), r.width(), r.height(), sx, sy, sw, sh);
        return;
    }
    if (m_vector)
        m_vector->drawImage(QRectF(x, y, w, h), pic, QRectF(sx, sy, sw, sh));
    const bool direct = pic.format() == QImage::Format_RGB32 || pic.format() == QImage::Format_ARGB32;
    QImage converted;
    const QImage& src = direct ? pic : (converted = pic.convertToFormat(QImage::Format_RGB32));
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min<long long>(static_cast<long long>(x) + w, m_image->width());
    const int y1 = std::min<long long>(static_cast<long long>(y) + h, m_image->height());
    if (x0 >= x1 || y0 >= y1)
        return;
    // Nearest neighbour: destination pixel d samples source sx + floor((d + 0.5) * sw / w).
    std::vector<int> colMap(x1 - x0);
    for (int dx = x0; dx < x1; ++dx) {
        long long s = sx + ((2LL * (dx - x) + 1) * sw) / (2LL * w);
        colMap[dx - x0] = static_cast<int>(s);
    }
    const bool opaque = src.format() == QImage::Format_RGB32;
    const bool target32 = m_image->format() == QImage::Format_RGB32 || m_image->format() == QImage::Format_ARGB32;
    const int srcW = src.width(), srcH = src.height();
    // Unscaled opaque rows (every frame drawn at zoom 1) are a straight copy of the source
    // span that lies on both pictures: the same pixels as the loop below, without the map.
    const bool straight = opaque && target32 && sw == w;
    const int spanBegin = static_cast<int>(std::clamp<long long>(static_cast<long long>(x) - sx, x0, x1));
    const int spanEnd = static_cast<int>(std::clamp<long long>(static_cast<long long>(x) - sx + srcW, spanBegin, x1));
    for (int dy = y0; dy < y1; ++dy) {
        long long syy = sy + ((2LL * (dy - y) + 1) * sh) / (2LL * h);
        if (syy < 0 || syy >= srcH)
            continue;
        const QRgb* srow = reinterpret_cast<const QRgb*>(src.constScanLine(static_cast<int>(syy)));
        QRgb* drow = target32 ? reinterpret_cast<QRgb*>(m_image->scanLine(dy)) : nullptr;
        if (straight) {
            const long long shift = static_cast<long long>(sx) - x;
            for (int dx = spanBegin; dx < spanEnd; ++dx)
                drow[dx] = srow[dx + shift] | 0xff000000u;
            continue;
        }
        for (int dx = x0; dx < x1; ++dx) {
            const int s = colMap[dx - x0];
            if (s < 0 || s >= srcW)
                continue;
            QRgb c = srow[s];
            if (!opaque && qAlpha(c) == 0)
                continue;
            c |= 0xff000000u;
            if (drow)
                drow[dx] = c;
            else
                m_image->setPixel(dx, dy, c);
        }
    }
}

Color Graphics::Pixel(int x, int y) const
{
    if (!m_map.isIdentity()) {
        x = mapX(x);
        y = mapY(y);
    }
    if (!isValid() || x < 0 || y < 0 || x >= m_image->width() || y >= m_image->height())
        return Color();
    return Color::fromRgb(m_image->pixel(x, y));
}

void Graphics::SetPixel(int x, int y, Color c)
{
    if (!m_map.isIdentity()) {
        // A canvas pixel covers scale x scale picture pixels (at least one).
        const QRect r = mapRect(x, y, 1, 1);
        if (m_vector && isValid())
            vectorFill(*m_vector, r.x(), r.y(), r.width(), r.height(), c.qcolor());
        fillClipped(r.x(), r.y(), r.width(), r.height(), c.rgb());
        return;
    }
    if (!isValid() || x < 0 || y < 0 || x >= m_image->width() || y >= m_image->height())
        return;
    if (m_vector)
        vectorFill(*m_vector, x, y, 1, 1, c.qcolor());
    m_image->setPixel(x, y, c.rgb());
}
