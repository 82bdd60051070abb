#include "analysis/dots.h"

#include "analysis/frame_view.h"
#include "analysis/vector_state.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Dots {

namespace {

// The part of the square cx - r .. cx + r, cy - r .. cy + r that lies on the image.
// Everything outside reads as black (grey 0), which the searches treat like any
// black pixel: it never becomes a dot pixel, never the darkest pixel, and only counts
// towards the number of pixels of the square. So the loops visit the clipped part and
// account for the rest arithmetically; a huge search size then costs at most one pass
// over the image instead of billions of reads.
struct Square {
    bool empty = true;        // the square has no pixels at all (negative r)
    double pixelCount = 0;    // (2r + 1)^2, outside pixels included
    bool hasOutside = false;  // some pixels lie off the image
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;  // clipped, inclusive
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    bool hasPixels() const { return x1 >= x0 && y1 >= y0; }
};

Square clip(int imageW, int imageH, int32_t cx, int32_t cy, int32_t r)
{
    Square s;
    if (r < 0)
        return s;
    s.empty = false;
    const double side = 2.0 * r + 1.0;
    s.pixelCount = side * side;
    const int64_t left = int64_t(cx) - r, right = int64_t(cx) + r;
    const int64_t top = int64_t(cy) - r, bottom = int64_t(cy) + r;
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, int64_t(imageW) - 1);
    const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom, int64_t(imageH) - 1);
    if (x0 <= x1 && y0 <= y1) {
        s.x0 = int(x0);
        s.x1 = int(x1);
        s.y0 = int(y0);
        s.y1 = int(y1);
    }
    s.hasOutside = x0 != left || x1 != right || y0 != top || y1 != bottom || s.x1 < s.x0;
    return s;
}

// Marks a dot pixel in a square's greys once it is taken: grey levels end at 100.
constexpr uint8_t kTaken = 255;

// The grey levels of the square's pixels on the image, row by row. The searches' passes
// only sum, count and compare, so the order in which they visit the pixels changes
// nothing; rows are read as the image stores them.
void readGreys(const QImage& img, const Square& sq, std::vector<uint8_t>& greys)
{
    greys.resize(size_t(sq.width()) * size_t(sq.height()));
    if (!sq.hasPixels())
        return;
    const bool rows32 = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32;
    uint8_t* out = greys.data();
    for (int y = sq.y0; y <= sq.y1; ++y) {
        if (rows32) {
            GreyLevels(reinterpret_cast<const QRgb*>(img.constScanLine(y)) + sq.x0, sq.width(), out);
            out += sq.width();
        } else {
            for (int x = sq.x0; x <= sq.x1; ++x)
                *out++ = uint8_t(GreyLevel(img.pixel(x, y)));
        }
    }
}

// Each pixel's column within a square of w x h pixels (at most 65,536), then its row: the
// table a run keeps for its squares, made again only when the size changes.
void columnsOf(std::vector<uint16_t>& columns, int w, int h)
{
    const size_t n = size_t(w) * size_t(h);
    if (columns.size() == n * 2 && (n == 0 || (columns[0] == 0 && columns[n - 1] == uint16_t(w - 1)
                                               && columns[n + n - 1] == uint16_t(h - 1))))
        return;
    columns.resize(n * 2);
    for (size_t i = 0; i < n; ++i) {
        columns[i] = uint16_t(i % size_t(w));
        columns[n + i] = uint16_t(i / size_t(w));
    }
}

// The second pass, shared by both searches: pixels that are not black and strictly
// below the threshold are dot pixels; each is marked kTaken in `greys` and summed.
// A run searches hundreds of squares a frame: the row loop is written so that the
// compiler makes vector code of it. A grey g is a dot pixel when g - 1, with black
// wrapping round to 255, lies below threshold - 1; x is summed from the row's start.
Search collect(std::vector<uint8_t>& greys, const Square& sq, int32_t threshold,
               std::vector<uint16_t>* columns = nullptr)
{
    Search s;
    s.threshold = threshold;
    if (!sq.hasPixels() || threshold <= 1)
        return s;
    const auto below = static_cast<uint8_t>(std::min(threshold, 256) - 1);
    const int w = sq.width();
    int64_t sumX = 0, sumY = 0;
    uint8_t* g = greys.data();
    // A run's squares (some 21 pixels a side) in one pass over all their pixels: rows that
    // short left most of each row's vector loop to its scalar tail. Each pixel's column and
    // row within the square come from tables the run keeps; their sums over the dot pixels
    // fit 32 bits up to 65,536 pixels.
    const size_t n = greys.size();
    if (n <= 65536 && columns != nullptr) {
        const int h = sq.height();
        columnsOf(*columns, w, h);
        const uint16_t* xs = columns->data();
        const uint16_t* ys = columns->data() + n;
        uint32_t count = 0, offsetsX = 0, offsetsY = 0;
        size_t i = 0;
#if defined(__SSE2__)
        // Sixteen pixels a step: a dot pixel's mask is all ones, which is kTaken itself;
        // columns and rows (below 32,768) summed in 32-bit lanes.
        if (w < 32768 && h < 32768) {
            const __m128i limit = _mm_set1_epi8(static_cast<char>(below - 1));
            const __m128i one8 = _mm_set1_epi8(1);
            const __m128i one16 = _mm_set1_epi16(1);
            const __m128i zero = _mm_setzero_si128();
            __m128i counts = zero, sumsX = zero, sumsY = zero;
            for (; i + 16 <= n; i += 16) {
                const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
                const __m128i v = _mm_sub_epi8(grey, one8);
                const __m128i dot = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), _mm_or_si128(grey, dot));
                counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(dot, one8), zero));
                const __m128i low = _mm_unpacklo_epi8(dot, dot), high = _mm_unpackhi_epi8(dot, dot);
                const auto column = [&](const uint16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
                sumsX = _mm_add_epi32(sumsX, _mm_madd_epi16(_mm_and_si128(column(xs + i), low), one16));
                sumsX = _mm_add_epi32(sumsX, _mm_madd_epi16(_mm_and_si128(column(xs + i + 8), high), one16));
                sumsY = _mm_add_epi32(sumsY, _mm_madd_epi16(_mm_and_si128(column(ys + i), low), one16));
                sumsY = _mm_add_epi32(sumsY, _mm_madd_epi16(_mm_and_si128(column(ys + i + 8), high), one16));
            }
            alignas(16) uint32_t lanes[4];
            alignas(16) uint64_t halves[2];
            _mm_store_si128(reinterpret_cast<__m128i*>(halves), counts);
            count = uint32_t(halves[0] + halves[1]);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sumsX);
            offsetsX = lanes[0] + lanes[1] + lanes[2] + lanes[3];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sumsY);
            offsetsY = lanes[0] + lanes[1] + lanes[2] + lanes[3];
        }
#endif
        for (; i < n; ++i) {
            const bool dot = static_cast<uint8_t>(g[i] - 1) < below;
            g[i] = dot ? kTaken : g[i];
            count += dot;
            offsetsX += dot ? uint32_t(xs[i]) : 0u;
            offsetsY += dot ? uint32_t(ys[i]) : 0u;
        }
        s.pixels = count;
        sumX = int64_t(count) * sq.x0 + offsetsX;
        sumY = int64_t(count) * sq.y0 + offsetsY;
        if (s.pixels > 0) {
            s.found = true;
            s.x = Int(double(sumX) / double(s.pixels));
            s.y = Int(double(sumY) / double(s.pixels));
        }
        return s;
    }
    for (int y = sq.y0; y <= sq.y1; ++y, g += w) {
        // Pieces of up to 65536 pixels: the sum of their offsets fits 32 bits.
        for (int c = 0; c < w; c += 65536) {
            const int n = std::min(w - c, 65536);
            uint8_t* row = g + c;
            uint32_t count = 0, offsets = 0;
            for (int i = 0; i < n; ++i) {
                const bool dot = static_cast<uint8_t>(row[i] - 1) < below;
                row[i] = dot ? kTaken : row[i];
                count += dot;
                offsets += dot ? uint32_t(i) : 0u;
            }
            sumX += int64_t(count) * (sq.x0 + c) + offsets;
            sumY += int64_t(count) * y;
            s.pixels += count;
        }
    }
    if (s.pixels > 0) {
        s.found = true;
        s.x = Int(double(sumX) / double(s.pixels));
        s.y = Int(double(sumY) / double(s.pixels));
    }
    return s;
}

// The sum of a square's grey levels and the smallest that is not black (none: 99999),
// in loops the compiler makes vector code of: blocks whose sums fit 32 bits, and the
// smallest non-black grey as the smallest g - 1 with black wrapping round to 255.
struct GreyTotals {
    int64_t sum = 0;
    int smallest = 99999;
};

GreyTotals greyTotals(const std::vector<uint8_t>& greys)
{
    GreyTotals t;
    uint8_t least = 255;
    const uint8_t* g = greys.data();
    for (size_t left = greys.size(); left > 0;) {
        const size_t block = std::min<size_t>(left, size_t(1) << 24);   // 2^24 x 255 < 2^32
        uint32_t part = 0;
        for (size_t i = 0; i < block; ++i) {
            part += g[i];
            const auto v = static_cast<uint8_t>(g[i] - 1);
            least = v < least ? v : least;
        }
        t.sum += part;
        g += block;
        left -= block;
    }
    if (least != 255)
        t.smallest = least + 1;
    return t;
}

Search clickSearch(std::vector<uint8_t>& greys, const Square& sq)
{
    int largest = -99999, smallest = 99999;
    // Off-image pixels read black: they take part in the largest grey only.
    if (sq.hasOutside)
        largest = 0;
    for (const uint8_t grey : greys) {
        if (grey > largest)
            largest = grey;
        if (grey != 0 && grey < smallest)
            smallest = grey;
    }
    const int32_t threshold = Int(smallest + (largest - smallest) / 4.0);
    return collect(greys, sq, threshold);
}

// The sums the refined position is made of, over a square's pixels of grey g with
// 1 <= g < t: each pixel's weight t - g, the weights times its column and row within the
// square, its grey and the count of such pixels.
struct RefineSums {
    int64_t weight = 0, sumX = 0, sumY = 0, sumGrey = 0, count = 0;
};

RefineSums refineSums(const std::vector<uint8_t>& greys, const Square& sq, int32_t t)
{
    RefineSums r;
    const int w = sq.width();
    const uint8_t* g = greys.data();
    for (int y = 0; y < sq.height(); ++y, g += w) {
        int64_t rowWeight = 0, rowX = 0;
        for (int x = 0; x < w; ++x) {
            const int32_t grey = g[x];
            const int32_t d = grey >= 1 && grey < t ? t - grey : 0;
            rowWeight += d;
            rowX += int64_t(d) * x;
            r.sumGrey += d > 0 ? grey : 0;
            r.count += d > 0;
        }
        r.weight += rowWeight;
        r.sumX += rowX;
        r.sumY += rowWeight * y;
    }
    return r;
}

#if defined(__SSE2__)
// The same sums sixteen pixels a step over the square as one run of pixels, each pixel's
// column and row from the run's table (columnsOf): a run's squares (some 21 pixels a side)
// would leave most of each row to a scalar tail. Weights are below 256, so the products
// with columns and rows (below 32,768) sum in 32-bit lanes while 255 x pixels x the longer
// side stays below 2^31, which the caller checks; the sums are exact, as the plain loop's.
RefineSums refineSumsWide(const std::vector<uint8_t>& greys, const Square& sq, int32_t t,
                          const std::vector<uint16_t>& columns)
{
    RefineSums r;
    const size_t n = greys.size();
    const uint8_t* g = greys.data();
    const uint16_t* xs = columns.data();
    const uint16_t* ys = columns.data() + n;
    const __m128i limit = _mm_set1_epi8(static_cast<char>(t - 2));
    const __m128i top = _mm_set1_epi8(static_cast<char>(t));   // 256 wraps to 0: t - g stays right
    const __m128i one8 = _mm_set1_epi8(1);
    const __m128i zero = _mm_setzero_si128();
    __m128i weights = zero, greySums = zero, counts = zero, sumsX = zero, sumsY = zero;
    const auto lanes16 = [](const uint16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        const __m128i v = _mm_sub_epi8(grey, one8);
        const __m128i taken = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);   // 1 <= g < t
        const __m128i d = _mm_and_si128(_mm_sub_epi8(top, grey), taken);
        weights = _mm_add_epi64(weights, _mm_sad_epu8(d, zero));
        greySums = _mm_add_epi64(greySums, _mm_sad_epu8(_mm_and_si128(grey, taken), zero));
        counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(taken, one8), zero));
        const __m128i low = _mm_unpacklo_epi8(d, zero), high = _mm_unpackhi_epi8(d, zero);
        sumsX = _mm_add_epi32(sumsX, _mm_madd_epi16(low, lanes16(xs + i)));
        sumsX = _mm_add_epi32(sumsX, _mm_madd_epi16(high, lanes16(xs + i + 8)));
        sumsY = _mm_add_epi32(sumsY, _mm_madd_epi16(low, lanes16(ys + i)));
        sumsY = _mm_add_epi32(sumsY, _mm_madd_epi16(high, lanes16(ys + i + 8)));
    }
    alignas(16) uint64_t halves[2];
    alignas(16) int32_t quarter[4];
    const auto sum64 = [&](__m128i a) {
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), a);
        return int64_t(halves[0] + halves[1]);
    };
    const auto sum32 = [&](__m128i a) {
        _mm_store_si128(reinterpret_cast<__m128i*>(quarter), a);
        return int64_t(quarter[0]) + quarter[1] + quarter[2] + quarter[3];
    };
    r.weight = sum64(weights);
    r.sumGrey = sum64(greySums);
    r.count = sum64(counts);
    r.sumX = sum32(sumsX);
    r.sumY = sum32(sumsY);
    for (; i < n; ++i) {
        const int32_t grey = g[i];
        const int32_t d = grey >= 1 && grey < t ? t - grey : 0;
        r.weight += d;
        r.sumX += int64_t(d) * xs[i];
        r.sumY += int64_t(d) * ys[i];
        r.sumGrey += d > 0 ? grey : 0;
        r.count += d > 0;
    }
    return r;
}
#endif

// The refined position of the pixels collect() will take (1 <= grey < threshold), before
// it marks them: integer sums, so the result is the same on every machine and thread.
SubPixel refine(const std::vector<uint8_t>& greys, const Square& sq, int32_t threshold, double squareMean,
                std::vector<uint16_t>* columns = nullptr)
{
    SubPixel out;
    if (!sq.hasPixels() || threshold <= 1)
        return out;
    const int32_t t = std::min(threshold, 256);
    RefineSums r;
#if defined(__SSE2__)
    const int64_t longer = std::max(sq.width(), sq.height());
    if (columns != nullptr && greys.size() <= 65536 && 255 * int64_t(greys.size()) * longer < (int64_t(1) << 31)) {
        columnsOf(*columns, sq.width(), sq.height());
        r = refineSumsWide(greys, sq, t, *columns);
    } else {
        r = refineSums(greys, sq, t);
    }
#else
    (void)columns;
    r = refineSums(greys, sq, t);
#endif
    if (r.weight <= 0)
        return out;
    out.found = true;
    out.x = sq.x0 + double(r.sumX) / double(r.weight);
    out.y = sq.y0 + double(r.sumY) / double(r.weight);
    out.pixels = r.count;
    out.contrast = squareMean - double(r.sumGrey) / double(r.count);
    return out;
}

Search trackedSearch(std::vector<uint8_t>& greys, const Square& sq, std::vector<uint16_t>* columns)
{
    const GreyTotals t = greyTotals(greys);
    // The mean runs over the whole square: off-image pixels count as black.
    const int32_t mean = Int(double(t.sum) / sq.pixelCount);
    const int32_t threshold = Int(t.smallest + (mean - t.smallest) / 2.0);
    const SubPixel sub = refine(greys, sq, threshold, double(t.sum) / sq.pixelCount, columns);
    Search s = collect(greys, sq, threshold, columns);
    if (s.found)
        s.sub = sub;
    return s;
}


// Paints the pixels a search took black in the image itself.
void paintTaken(QImage& img, const Square& sq, const std::vector<uint8_t>& greys)
{
    const QRgb black = qRgb(0, 0, 0);
    const uint8_t* g = greys.data();
    for (int y = sq.y0; y <= sq.y1; ++y)
        for (int x = sq.x0; x <= sq.x1; ++x, ++g)
            if (*g == kTaken)
                img.setPixel(x, y, black);
}

Search clickSearchOf(std::vector<uint8_t>& greys, const Square& sq, std::vector<uint16_t>*)
{
    return clickSearch(greys, sq);
}

using Searcher = Search (*)(std::vector<uint8_t>&, const Square&, std::vector<uint16_t>*);

Search searchOnGraphics(Graphics& g, int32_t cx, int32_t cy, int32_t r, Searcher searcher,
                        std::vector<uint8_t>& greys, std::vector<uint16_t>* columns = nullptr)
{
    if (!g.isValid())
        return {};
    const Square sq = clip(g.Width(), g.Height(), cx, cy, r);
    if (sq.empty)
        return {};
    readGreys(*g.image(), sq, greys);
    const Search s = searcher(greys, sq, columns);
    if (s.pixels > 0)
        paintTaken(*g.image(), sq, greys);
    return s;
}

// The pixels the searches of one frame took, kept beside a picture they must not write
// into: a square's pixels that an earlier square took read black there, just as if they
// had been painted on the picture. With hundreds of dots a frame, the squares' greys are
// kept one after the other in one buffer of the run's, and a square looks only at the
// squares over the same cells of the picture (32 pixels a side); a square over very many
// cells is held against every square. Which squares read black where does not depend on
// the order they are applied in.
class TakenPixels {
public:
    TakenPixels(Scratch& scratch, int width, int height)
        : m_store(scratch.taken), m_first(scratch.cellFirst), m_links(scratch.cellLinks), m_visited(scratch.visited),
          m_columns(std::max((width + kCell - 1) / kCell, 0)), m_rows(std::max((height + kCell - 1) / kCell, 0))
    {
        m_store.clear();
        m_links.clear();
        m_visited.clear();
        m_first.assign(size_t(m_columns) * size_t(m_rows), -1);
    }

    void applyTo(std::vector<uint8_t>& greys, const Square& sq)
    {
        ++m_search;
        const Cells c = cellsOf(sq);
        if (!c.few) {
            for (size_t p = 0; p < m_patches.size(); ++p)
                apply(greys, sq, m_patches[p]);
            return;
        }
        for (const int32_t p : m_wide)
            apply(greys, sq, m_patches[size_t(p)]);
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x)
                for (int32_t l = m_first[size_t(y) * m_columns + x]; l >= 0; l = m_links[size_t(l)].second) {
                    const int32_t p = m_links[size_t(l)].first;
                    if (m_visited[size_t(p)] == m_search)
                        continue;
                    m_visited[size_t(p)] = m_search;
                    apply(greys, sq, m_patches[size_t(p)]);
                }
    }
    void add(const Square& sq, const std::vector<uint8_t>& greys)
    {
        const auto p = int32_t(m_patches.size());
        m_patches.push_back({sq, m_store.size()});
        m_visited.push_back(0);
        m_store.insert(m_store.end(), greys.begin(), greys.end());
        const Cells c = cellsOf(sq);
        if (!c.few) {
            m_wide.push_back(p);
            return;
        }
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x) {
                int32_t& first = m_first[size_t(y) * m_columns + x];
                m_links.push_back({p, first});
                first = int32_t(m_links.size()) - 1;
            }
    }

private:
    static constexpr int kCell = 32;
    static constexpr int kFewCells = 64;
    struct Patch {
        Square sq;
        size_t at;   // where its greys start in the store
    };
    struct Cells {
        bool few = false;   // the square's cells are few enough to list it under each
        int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    };

    // A square's pixels all lie on the picture.
    Cells cellsOf(const Square& sq) const
    {
        Cells c;
        c.x0 = sq.x0 / kCell;
        c.x1 = std::min(sq.x1 / kCell, m_columns - 1);
        c.y0 = sq.y0 / kCell;
        c.y1 = std::min(sq.y1 / kCell, m_rows - 1);
        c.few = sq.hasPixels() && c.x0 <= c.x1 && c.y0 <= c.y1
                && int64_t(c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1) <= kFewCells;
        return c;
    }

    void apply(std::vector<uint8_t>& greys, const Square& sq, const Patch& p) const
    {
        if (p.sq.x1 < sq.x0 || p.sq.x0 > sq.x1 || p.sq.y1 < sq.y0 || p.sq.y0 > sq.y1)
            return;
        const uint8_t* taken = m_store.data() + p.at;
        const int x0 = std::max(p.sq.x0, sq.x0), x1 = std::min(p.sq.x1, sq.x1);
        const int y0 = std::max(p.sq.y0, sq.y0), y1 = std::min(p.sq.y1, sq.y1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (taken[size_t(y - p.sq.y0) * p.sq.width() + (x - p.sq.x0)] == kTaken)
                    greys[size_t(y - sq.y0) * sq.width() + (x - sq.x0)] = 0;
    }

    std::vector<Patch> m_patches;
    std::vector<int32_t> m_wide;   // squares over too many cells to list
    std::vector<uint8_t>& m_store;
    std::vector<int32_t>& m_first;
    std::vector<std::pair<int32_t, int32_t>>& m_links;
    std::vector<int32_t>& m_visited;
    int m_columns, m_rows;
    int32_t m_search = 0;
};

} // namespace

int32_t HalfSize(int32_t searchSize)
{
    return Int(searchSize / 2.0);
}

Search SearchAtClick(Graphics& g, int32_t cx, int32_t cy, int32_t r)
{
    std::vector<uint8_t> greys;
    return searchOnGraphics(g, cx, cy, r, clickSearchOf, greys);
}

Search SearchAtClick(const QImage& picture, int32_t cx, int32_t cy, int32_t r)
{
    if (picture.isNull())
        return {};
    const Square sq = clip(picture.width(), picture.height(), cx, cy, r);
    if (sq.empty)
        return {};
    std::vector<uint8_t> greys;
    readGreys(picture, sq, greys);
    return clickSearch(greys, sq);
}

Search SearchTracked(Graphics& g, int32_t cx, int32_t cy, int32_t r)
{
    Scratch scratch;
    return SearchTracked(g, cx, cy, r, scratch);
}

Search SearchTracked(Graphics& g, int32_t cx, int32_t cy, int32_t r, Scratch& scratch)
{
    return searchOnGraphics(g, cx, cy, r, trackedSearch, scratch.greys, &scratch.columns);
}

Search FindDotAt(Graphics& canvas, int32_t cx, int32_t cy, int32_t r)
{
    const Search s = SearchAtClick(canvas, cx, cy, r);
    // Without a dot pixel the centroid is 0 / 0: no cross.
    if (s.found) {
        canvas.DrawLine(s.x - r, s.y, s.x + r, s.y);
        canvas.DrawLine(s.x, s.y - r, s.x, s.y + r);
    }
    return s;
}

QPoint StoredDot(double cx, double cy, double zoom)
{
    const double z = zoom > 0 ? zoom : 1.0;
    const int32_t x = Int(std::floor(cx / z)), y = Int(std::floor(cy / z));
    return QPoint(x == 0 ? 1 : x, y);
}

namespace {

// The step of a run; `search` finds one dot around (cx, cy).
template <typename SearchAt>
std::vector<DotUpdate> trackDots(const DotStep& step, RunDots& run, SearchAt search)
{
    std::vector<DotUpdate> updates;
    const int32_t last = int32_t(step.before.size()) - 1;
    if (last < 1)
        return updates;
    const int32_t r = HalfSize(step.searchSize);
    if (run.lost.size() < size_t(last) + 1)
        run.lost.resize(size_t(last) + 1, false);
    run.refined.clear();
    auto notFound = [&](int32_t n) {
        run.lost[size_t(n)] = true;
        updates.push_back({n, 0, 0});
    };
    for (int32_t n = 1; n <= last; ++n) {
        const QPoint before = step.before[size_t(n)];
        if (before.x() <= 0) {
            // Below 0 the dot lies left of the canvas, where no search can look: lost from
            // the first frame on, so no frame of the run keeps an earlier value. (Above the
            // canvas its square may still reach into it: the search decides.)
            if ((step.afterFirst && run.lost[size_t(n)]) || before.x() < 0)
                notFound(n);
            continue;
        }
        const int32_t cx = Int(before.x() * step.zoom);
        const int32_t cy = Int(before.y() * step.zoom);
        const Search s = search(cx, cy, r);
        if (!s.found) {
            if (step.afterFirst)
                notFound(n);
            continue;
        }
        const QPoint at = StoredDot(s.x, s.y, step.zoom);
        updates.push_back({n, at.x(), at.y()});
        // A canvas pixel's centre lies (c + 0.5) / zoom frame pixels from the frame's edge.
        if (s.sub.found)
            run.refined.push_back({n, (s.sub.x + 0.5) / step.zoom - 0.5, (s.sub.y + 0.5) / step.zoom - 0.5,
                                   s.sub.pixels, s.sub.contrast});
    }
    return updates;
}

} // namespace

std::vector<DotUpdate> TrackDots(Graphics& canvas, const DotStep& step, RunDots& run)
{
    return trackDots(step, run, [&](int32_t cx, int32_t cy, int32_t r) {
        return SearchTracked(canvas, cx, cy, r, run.scratch);
    });
}

std::vector<DotUpdate> TrackDots(const QImage& picture, const DotStep& step, RunDots& run)
{
    VectorState::ClearUpperHalves();
    TakenPixels taken(run.scratch, picture.width(), picture.height());
    std::vector<uint8_t>& greys = run.scratch.greys;
    return trackDots(step, run, [&](int32_t cx, int32_t cy, int32_t r) -> Search {
        if (picture.isNull())
            return {};
        const Square sq = clip(picture.width(), picture.height(), cx, cy, r);
        if (sq.empty)
            return {};
        readGreys(picture, sq, greys);
        taken.applyTo(greys, sq);
        const Search s = trackedSearch(greys, sq, &run.scratch.columns);
        if (s.pixels > 0)
            taken.add(sq, greys);
        return s;
    });
}

std::vector<QRect> SearchSquares(const DotStep& step)
{
    std::vector<QRect> squares;
    const int32_t r = HalfSize(step.searchSize);
    if (r < 0)
        return squares;
    for (size_t n = 1; n < step.before.size(); ++n) {
        const QPoint before = step.before[n];
        if (before.x() <= 0)
            continue;
        const int64_t cx = Int(before.x() * step.zoom), cy = Int(before.y() * step.zoom);
        // The square as trackDots places it.
        squares.push_back(FrameView::RectBetween(cx - r, cy - r, cx + r, cy + r));
    }
    return squares;
}

void PlotDots(Graphics& g, const std::vector<QPoint>& stored, double zoom, int32_t r, const DotStyle& style)
{
    g.ForeColor = style.color;
    g.PenWidth = style.thickness;
    g.PenHeight = style.thickness;
    for (size_t n = 1; n < stored.size(); ++n) {
        const int32_t bx = stored[n].x();
        if (bx == 0)
            continue;
        const int32_t x = Int(bx * zoom);
        const int32_t y = Int(stored[n].y() * zoom);
        g.DrawLine(x - r, y, x + r, y);
        g.DrawLine(x, y - r, x, y + r);
        if (style.numbers)
            g.DrawString(Str(int32_t(n)), Int(x + r / 2.0), Int(y - r / 2.0));
    }
}

Deletion DotUnder(const std::vector<QPoint>& stored, double zoom, int32_t cx, int32_t cy, int32_t r)
{
    Deletion d;
    const int64_t x1 = int64_t(cx) - r, x2 = int64_t(cx) + r;
    const int64_t y1 = int64_t(cy) - r, y2 = int64_t(cy) + r;
    for (size_t n = 1; n < stored.size(); ++n) {
        const int32_t X = Int(stored[n].x() * zoom);
        const int32_t Y = Int(stored[n].y() * zoom);
        if (x1 < X && X < x2 && y1 < Y && Y < y2) {
            d.deleted = int32_t(n);
            ++d.hits;
        }
    }
    return d;
}

} // namespace Dots
