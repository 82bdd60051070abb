#include "analysis/areas.h"

#include "analysis/vector_state.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace Areas {

namespace {

int32_t saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Grey level by the brightest channel, so one table of 256 entries replaces the division.
const std::array<uint8_t, 256>& greyOfMax()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int m = 0; m < 256; ++m)
            t[m] = uint8_t(GreyLevel(qRgb(m, m, m)));
        return t;
    }();
    return table;
}

inline int grey(QRgb c)
{
    return greyOfMax()[std::max({qRed(c), qGreen(c), qBlue(c)})];
}

// Reads by scanline need 32-bit pixels; anything else is converted once.
const QImage& as32(const QImage& img, QImage& store)
{
    if (img.isNull() || img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32)
        return img;
    store = img.convertToFormat(QImage::Format_RGB32);
    return store;
}

// Samples of an area w pixels wide: columns 0, 2, 4 .. <= w - 1.
int32_t samplesAlong(int32_t w)
{
    return w >= 1 ? (w + 1) / 2 : 0;
}

// The source pixel that destination pixel d of a picture `dest` pixels wide shows when
// `src` source pixels are drawn into it: the same nearest-neighbour rule as the drawing
// surface, so the measured sums equal those of pictures that were really drawn.
int64_t sourceOffset(int64_t d, int64_t src, int64_t dest)
{
    return ((2 * d + 1) * src) / (2 * dest);
}

// Sum of |a[i] - b[i]| over n bytes: the measure of one row of samples, the innermost
// loop of the block matching.
uint64_t sumAbsDiffBytes(const uint8_t* a, const uint8_t* b, int32_t n)
{
    uint64_t sum = 0;
    int32_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    sum = uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; i < n; ++i)
        sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
    return sum;
}

SampleBlocks singleSamples(int32_t n)
{
    SampleBlocks b;
    b.first.resize(size_t(n));
    b.weight.assign(size_t(n), 1);
    for (int32_t i = 0; i < n; ++i)
        b.first[size_t(i)] = i;
    return b;
}

SampleBlocks blocksOf(const std::vector<int64_t>& offsets)
{
    SampleBlocks b;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (i > 0 && offsets[i] == offsets[i - 1]) {
            ++b.weight.back();
            continue;
        }
        b.first.push_back(int32_t(i));
        b.weight.push_back(1);
    }
    return b;
}

// The entry of `kept` that `match` accepts, moved last (the most recently used, so that the
// oldest is the one replaced); where none does, a new one in place of the oldest of eight,
// with `made` set.
template <class Entry, class Match>
Entry& keptOrNew(std::vector<Entry>& kept, const Match& match, bool* made)
{
    for (size_t i = 0; i < kept.size(); ++i)
        if (match(kept[i])) {
            if (i + 1 < kept.size())
                std::rotate(kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(i) + 1, kept.end());
            *made = false;
            return kept.back();
        }
    constexpr size_t kKept = 8;
    if (kept.size() >= kKept)
        kept.erase(kept.begin());
    *made = true;
    return kept.emplace_back();
}

// Whether the reference's samples hold one grey over every block.
bool refHoldsBlocks(const std::vector<uint8_t>& ref, int32_t nx, const SampleBlocks& across, const SampleBlocks& down)
{
    for (size_t r = 0; r < down.first.size(); ++r)
        for (int32_t j = down.first[r]; j < down.first[r] + down.weight[r]; ++j)
            for (size_t c = 0; c < across.first.size(); ++c) {
                const uint8_t first = ref[size_t(down.first[r]) * nx + across.first[c]];
                for (int32_t i = across.first[c]; i < across.first[c] + across.weight[c]; ++i)
                    if (ref[size_t(j) * nx + i] != first)
                        return false;
            }
    return true;
}


// The reference's grey levels, gradient and normal matrix, made once per reference picture
// and kept in the run's scratch: every frame of a run matches the same picture.
const ReferenceGradient& referenceOf(const QImage& refPicture, RefineScratch& scratch)
{
    const qint64 key = refPicture.cacheKey();
    bool made = false;
    ReferenceGradient& g = keptOrNew(
        scratch.references, [key](const ReferenceGradient& r) { return key != 0 && r.key == key; }, &made);
    if (!made)
        return g;
    g.key = key;
    QImage refStore;
    const QImage& ref = as32(refPicture, refStore);
    const int64_t w = ref.width(), h = ref.height();
    g.w = w;
    g.h = h;
    if (w < 3 || h < 3)
        return g;
    g.grey.assign(size_t(w * h), 0.0);
    for (int64_t j = 0; j < h; ++j) {
        const QRgb* line = reinterpret_cast<const QRgb*>(ref.constScanLine(int(j)));
        for (int64_t i = 0; i < w; ++i)
            g.grey[size_t(j * w + i)] = grey(line[i]);
    }
    g.gxy.assign(size_t(2 * w * h), 0.0);
    const std::vector<double>& R = g.grey;
    for (int64_t j = 1; j < h - 1; ++j)
        for (int64_t i = 1; i < w - 1; ++i) {
            const size_t k = size_t(j * w + i);
            const double gx = (R[k + 1] - R[k - 1]) / 2;
            const double gy = (R[k + size_t(w)] - R[k - size_t(w)]) / 2;
            g.gxy[2 * k] = gx;
            g.gxy[2 * k + 1] = gy;
            g.hxx += gx * gx;
            g.hxy += gx * gy;
            g.hyy += gy * gy;
        }
    return g;
}

// out[i] = (1 - a) * f[i] + a * f[i + 1], for n pixels; `b` is 1 - a. Two pixels at a
// time, each worked out as one alone would be.
void readBetweenColumns(const double* f, int64_t n, double b, double a, double* out)
{
    int64_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128d vb = _mm_set1_pd(b), va = _mm_set1_pd(a);
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(out + i, _mm_add_pd(_mm_mul_pd(vb, _mm_loadu_pd(f + i)), _mm_mul_pd(va, _mm_loadu_pd(f + i + 1))));
#endif
    for (; i < n; ++i)
        out[i] = b * f[i] + a * f[i + 1];
}

// e[i] = ((1 - a) * above[i] + a * below[i]) - r[i], for n pixels; `b` is 1 - a.
void readBetweenRows(const double* above, const double* below, const double* r, int64_t n, double b, double a,
                     double* e)
{
    int64_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128d vb = _mm_set1_pd(b), va = _mm_set1_pd(a);
    for (; i + 2 <= n; i += 2) {
        const __m128d value = _mm_add_pd(_mm_mul_pd(vb, _mm_loadu_pd(above + i)), _mm_mul_pd(va, _mm_loadu_pd(below + i)));
        _mm_storeu_pd(e + i, _mm_sub_pd(value, _mm_loadu_pd(r + i)));
    }
#endif
    for (; i < n; ++i)
        e[i] = (b * above[i] + a * below[i]) - r[i];
}

// bx += gx * e and by += gy * e for the n pixels of `gxy` (gx, gy side by side) and their
// errors e, each sum in the pixels' order. The two sums go side by side in one register:
// still each added to one term at a time, in order, but at the pace of one addition a
// pixel rather than two.
void addGradientTerms(const double* gxy, const double* e, int64_t n, double* bx, double* by)
{
#if defined(__SSE2__) && defined(__x86_64__)
    __m128d sums = _mm_set_pd(*by, *bx);
    for (int64_t i = 0; i < n; ++i)
        sums = _mm_add_pd(sums, _mm_mul_pd(_mm_loadu_pd(gxy + 2 * i), _mm_set1_pd(e[i])));
    *bx = _mm_cvtsd_f64(sums);
    *by = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
#else
    double x = *bx, y = *by;
    for (int64_t i = 0; i < n; ++i) {
        x += gxy[2 * i] * e[i];
        y += gxy[2 * i + 1] * e[i];
    }
    *bx = x;
    *by = y;
#endif
}

// The corner's fraction of a pixel by matching the whole reference, every pixel, against
// the frame read between its pixels (bilinear) at (x + dx, y + dy): Gauss-Newton steps on
// the sum of squared grey differences, with the reference's own gradient as the Jacobian.
// The parabola through the subsampled sums of absolute differences is V-shaped at its
// minimum and pulls the fraction to the nearest whole pixel; this match has no such pull
// (what bilinear reading leaves is a few thousandths of a pixel on a texture whose finest
// period is several pixels). The frame is drawn unzoomed, canvas (cx, cy) over frame pixel
// (cx - orgX, cy - orgY), a pixel off it reading grey 0 as in AreaPicture. False where
// the texture has no gradient to match by or the match leaves the whole pixel's
// neighbourhood (more than a pixel away): the integer search's neighbours then disagree.
bool refineShift(const QImage& refPicture, const QImage& framePicture, int32_t x, int32_t y, const View& v,
                 RefineScratch& scratch, double* dx, double* dy)
{
    if (refPicture.isNull() || framePicture.isNull())
        return false;
    const ReferenceGradient& ref = referenceOf(refPicture, scratch);
    const int64_t w = ref.w, h = ref.h;
    if (w < 3 || h < 3)
        return false;
    QImage frameStore;
    const QImage& frame = as32(framePicture, frameStore);
    // The frame's pixels the shifts within a pixel read: columns x - 1 .. x + w, rows alike.
    const int64_t fw = w + 2, fh = h + 2;
    const int64_t left = int64_t(x) - v.orgX - 1, top = int64_t(y) - v.orgY - 1;
    VectorState::ClearUpperHalves();
    std::vector<uint8_t>& greys = scratch.greys;
    greys.resize(size_t(fw));
    std::vector<double>& F = scratch.patch;
    F.assign(size_t(fw * fh), 0.0);
    for (int64_t j = 0; j < fh; ++j) {
        const int64_t row = top + j;
        if (row < 0 || row >= frame.height())
            continue;
        const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(int(row)));
        const int64_t from = std::max<int64_t>(0, -left), to = std::min<int64_t>(fw, frame.width() - left);
        if (to <= from)
            continue;
        GreyLevels(line + left + from, int(to - from), greys.data());
        double* out = F.data() + j * fw;
        for (int64_t i = from; i < to; ++i)
            out[i] = greys[size_t(i - from)];
    }
    const double hxx = ref.hxx, hxy = ref.hxy, hyy = ref.hyy;
    const double det = hxx * hyy - hxy * hxy;
    if (!(det > 1e-9 * (hxx + hyy) * (hxx + hyy)) || !(det > 0))
        return false;
    // Reference pixels (1..w-2, 1..h-2) are matched. A step's sums add the pixels' terms
    // one by one in that order, as they always have: the fraction written is the same to
    // the last bit whatever the speed. What need not be summed in order is worked out
    // row by row ahead of the sums: each frame row read between columns once (it serves
    // two rows of the reference), then each pixel's error.
    const int64_t n = w - 2;
    std::vector<double>& across = scratch.across;
    std::vector<double>& error = scratch.error;
    across.resize(size_t((h - 1) * n));
    error.resize(size_t(n));
    double ux = 0, uy = 0;
    for (int iteration = 0; iteration < 20; ++iteration) {
        // Frame pixel (i + 1 + ux, j + 1 + uy) of the patch F lies under reference pixel (i, j).
        const double fx = std::floor(ux), fy = std::floor(uy);
        const double ax = ux - fx, ay = uy - fy;
        const double bx0 = 1 - ax, by0 = 1 - ay;
        const int64_t ox = int64_t(fx) + 1, oy = int64_t(fy) + 1;
        // Patch row oy + r + 1 read between its columns ox + i + 1 and ox + i + 2, for
        // reference rows r and r + 1.
        for (int64_t r = 0; r < h - 1; ++r)
            readBetweenColumns(F.data() + (r + 1 + oy) * fw + ox + 1, n, bx0, ax, across.data() + r * n);
        double bx = 0, by = 0;
        for (int64_t j = 1; j < h - 1; ++j) {
            const double* above = across.data() + (j - 1) * n;
            readBetweenRows(above, above + n, ref.grey.data() + j * w + 1, n, by0, ay, error.data());
            addGradientTerms(ref.gxy.data() + 2 * (j * w + 1), error.data(), n, &bx, &by);
        }
        const double sx = -(hyy * bx - hxy * by) / det, sy = -(hxx * by - hxy * bx) / det;
        ux += sx;
        uy += sy;
        if (!(std::abs(ux) <= 1) || !(std::abs(uy) <= 1))
            return false;
        if (std::abs(sx) < 1e-6 && std::abs(sy) < 1e-6) {
            *dx = ux;
            *dy = uy;
            return true;
        }
    }
    return false;
}
} // namespace

Area OrderedRect(const PointClass& first, const PointClass& last)
{
    Area r{first.x, last.x, first.y, last.y};
    if (r.x2 < r.x1)
        std::swap(r.x1, r.x2);
    if (r.y2 < r.y1)
        std::swap(r.y1, r.y2);
    return r;
}

QImage AreaPicture(const QImage& frame, int32_t cx, int32_t cy, int32_t w, int32_t h, const View& v)
{
    if (w < 1 || h < 1 || !(v.zoom > 0))
        return QImage();
    QImage pic(w, h, QImage::Format_RGB32);
    if (pic.isNull())
        return pic;
    // Black row by row here: QImage::fill leaves the wider vector registers in use (see
    // analysis/vector_state.h), which slows whatever the run does next.
    for (int32_t y = 0; y < h; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(pic.scanLine(y)), w, qRgb(0, 0, 0));
    Graphics g(&pic);
    g.DrawPicture(frame, 0, 0, w, h, Int((double(cx) - v.orgX) / v.zoom), Int((double(cy) - v.orgY) / v.zoom),
                  Int(w / v.zoom), Int(h / v.zoom));
    return pic;
}

int64_t SumAbsDiff(const QImage& ref, const QImage& test, int32_t w, int32_t h)
{
    QImage refStore, testStore;
    const QImage& r = as32(ref, refStore);
    const QImage& t = as32(test, testStore);
    int64_t sum = 0;
    for (int32_t y = 0; y <= h - 1; y += 2) {
        const QRgb* rRow = y < r.height() ? reinterpret_cast<const QRgb*>(r.constScanLine(y)) : nullptr;
        const QRgb* tRow = y < t.height() ? reinterpret_cast<const QRgb*>(t.constScanLine(y)) : nullptr;
        const int32_t rw = rRow ? r.width() : 0, tw = tRow ? t.width() : 0;
        for (int32_t x = 0; x <= w - 1; x += 2) {
            const int gr = x < rw ? grey(rRow[x]) : 0;
            const int gt = x < tw ? grey(tRow[x]) : 0;
            sum += std::abs(gt - gr);
        }
    }
    return sum;
}

namespace {

// CorrTwoAreas' stages. The samples are every second pixel of the area, across and down.

// The reference side of every sample, once.
std::vector<uint8_t> referenceSamples(const QImage& refPicture, int32_t nx, int32_t ny)
{
    QImage refStore;
    const QImage& ref = as32(refPicture, refStore);
    std::vector<uint8_t> refGrey(size_t(nx) * size_t(ny), 0);
    for (int32_t j = 0; j < ny; ++j) {
        const int32_t y = 2 * j;
        if (y >= ref.height())
            break;
        const QRgb* row = reinterpret_cast<const QRgb*>(ref.constScanLine(y));
        for (int32_t i = 0; i < nx && 2 * i < ref.width(); ++i)
            refGrey[size_t(j) * nx + i] = uint8_t(grey(row[2 * i]));
    }
    return refGrey;
}

// Which frame pixel each sample shows, relative to the trial's source corner, and each
// trial's source corner.
struct TrialSources {
    bool draws = false;
    int64_t sw = 0, sh = 0;  // the frame pixels the area spans
    std::vector<int64_t> colOff, rowOff;  // by sample
    std::vector<int64_t> srcX, srcY;      // by trial, from 1
};

TrialSources trialSources(const QImage& src, int32_t w, int32_t h, int32_t nx, int32_t ny, int32_t px, int32_t py,
                          int32_t trials, int32_t half, const View& v)
{
    TrialSources t;
    t.draws = v.zoom > 0 && !src.isNull() && nx > 0 && ny > 0;
    t.sw = t.draws ? Int(w / v.zoom) : 0;
    t.sh = t.draws ? Int(h / v.zoom) : 0;
    t.colOff.resize(nx);
    t.rowOff.resize(ny);
    for (int32_t i = 0; i < nx; ++i)
        t.colOff[i] = t.sw > 0 ? sourceOffset(2 * i, t.sw, w) : 0;
    for (int32_t j = 0; j < ny; ++j)
        t.rowOff[j] = t.sh > 0 ? sourceOffset(2 * j, t.sh, h) : 0;
    t.srcX.resize(trials + 1);
    t.srcY.resize(trials + 1);
    for (int32_t k = 1; k <= trials; ++k) {
        t.srcX[k] = t.draws ? Int((double(px) + k - half - v.orgX) / v.zoom) : 0;
        t.srcY[k] = t.draws ? Int((double(py) + k - half - v.orgY) / v.zoom) : 0;
    }
    return t;
}

// On a zoomed frame one frame pixel fills a block of canvas pixels, and the samples
// in it show the same frame pixel in every trial. Where the reference too holds one
// grey over each such block (it was drawn from a frame at the same zoom), the block
// is measured once and counted as often as it has samples: the same sum, at the cost
// of the frame's pixels rather than the canvas's. Otherwise every sample counts once.
void measureBlocks(MeasuredBlocks& m, const std::vector<uint8_t>& refGrey, int32_t nx, int32_t ny,
                   const TrialSources& t)
{
    const SampleBlocks across = blocksOf(t.colOff), down = blocksOf(t.rowOff);
    const bool blocksHold = refHoldsBlocks(refGrey, nx, across, down);
    m.bx = blocksHold ? across : singleSamples(nx);
    m.by = blocksHold ? down : singleSamples(ny);
    // The blocks across, ordered by how many samples they count (stable), so that a row
    // is measured as a few runs of bytes of one weight each.
    m.mx = int32_t(m.bx.first.size());
    m.my = int32_t(m.by.first.size());
    const int32_t mx = m.mx, my = m.my;
    std::vector<int32_t> order(mx);
    for (int32_t c = 0; c < mx; ++c)
        order[c] = c;
    const SampleBlocks& bx = m.bx;
    std::stable_sort(order.begin(), order.end(), [&bx](int32_t a, int32_t b) { return bx.weight[a] < bx.weight[b]; });
    m.runs.clear();
    for (int32_t c = 0; c < mx; ++c) {
        const uint64_t weight = uint64_t(bx.weight[order[c]]);
        if (m.runs.empty() || m.runs.back().weight != weight)
            m.runs.push_back({c, c, weight});
        m.runs.back().end = c + 1;
    }
    m.blockColOff.resize(mx);
    m.blockRowOff.resize(my);
    for (int32_t c = 0; c < mx; ++c)
        m.blockColOff[c] = t.colOff[bx.first[order[c]]];
    for (int32_t r = 0; r < my; ++r)
        m.blockRowOff[r] = t.rowOff[m.by.first[r]];
    m.blockRef.resize(size_t(mx) * size_t(my));
    for (int32_t r = 0; r < my; ++r)
        for (int32_t c = 0; c < mx; ++c)
            m.blockRef[size_t(r) * mx + c] = refGrey[size_t(m.by.first[r]) * nx + bx.first[order[c]]];
    m.plain = m.runs.size() == 1 && m.runs.front().weight == 1
        && std::all_of(m.by.weight.begin(), m.by.weight.end(), [](int32_t w) { return w == 1; });
}

// The blocks of the reference picture measured as a w x h area over the trials' frame
// pixels: made from the picture once and kept while it stays as it is, as every frame of
// a run matches the same reference.
const MeasuredBlocks& referenceBlocks(SearchScratch& scratch, const QImage& refPicture, int32_t w, int32_t h,
                                      int32_t nx, int32_t ny, const TrialSources& t)
{
    const qint64 key = refPicture.cacheKey();
    bool made = false;
    MeasuredBlocks& m = keptOrNew(
        scratch.references,
        [&](const MeasuredBlocks& b) {
            return key != 0 && b.key == key && b.w == w && b.h == h && b.sw == t.sw && b.sh == t.sh;
        },
        &made);
    if (!made)
        return m;
    measureBlocks(m, referenceSamples(refPicture, nx, ny), nx, ny, t);
    m.key = key;
    m.w = w;
    m.h = h;
    m.sw = t.sw;
    m.sh = t.sh;
    return m;
}

// Grey levels of the part of the frame that any trial can show, with one extra zero
// column and row that every sample off the frame reads instead: the area picture
// starts black and the drawing leaves off-frame pixels as they are.
struct GreyPlane {
    int64_t gx0 = 0, gy0 = 0, pw = 0, ph = 0, stride = 1;
    const uint8_t* plane = nullptr;
    int64_t column(int64_t fx) const { return fx >= gx0 && fx - gx0 < pw ? fx - gx0 : pw; }
    int64_t rowOf(int64_t fy) const { return fy >= gy0 && fy - gy0 < ph ? fy - gy0 : ph; }
};

GreyPlane greyPlane(const QImage& src, const TrialSources& t, int32_t trials, std::vector<uint8_t>& room)
{
    GreyPlane g;
    int64_t gx1 = -1, gy1 = -1;
    if (t.draws && t.sw > 0 && t.sh > 0 && trials > 0) {
        g.gx0 = std::max<int64_t>(t.srcX[1] + t.colOff.front(), 0);
        gx1 = std::min<int64_t>(t.srcX[trials] + t.colOff.back(), src.width() - 1);
        g.gy0 = std::max<int64_t>(t.srcY[1] + t.rowOff.front(), 0);
        gy1 = std::min<int64_t>(t.srcY[trials] + t.rowOff.back(), src.height() - 1);
    }
    g.pw = std::max<int64_t>(gx1 - g.gx0 + 1, 0);
    g.ph = std::max<int64_t>(gy1 - g.gy0 + 1, 0);
    g.stride = g.pw + 1;
    room.assign(size_t(g.stride * (g.ph + 1)), 0);
    for (int64_t y = 0; y < g.ph; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(src.constScanLine(int(g.gy0 + y)));
        GreyLevels(row + g.gx0, int(g.pw), room.data() + y * g.stride);
    }
    g.plane = room.data();
    return g;
}

// The plane's even and odd columns apart, each in a plane of its own (the zero row
// included): where a trial's samples are every second column of the plane (an unzoomed
// frame), its row of samples is a run of bytes of one of them as it stands, and needs no
// gathering. Returns their stride.
int64_t parityPlanes(const GreyPlane& g, std::vector<uint8_t> (&of)[2])
{
    const int64_t stride = (g.stride + 1) / 2;
    for (std::vector<uint8_t>& plane : of)
        plane.assign(size_t((g.ph + 1) * stride), 0);
    for (int64_t y = 0; y <= g.ph; ++y) {
        const uint8_t* in = g.plane + y * g.stride;
        uint8_t* even = of[0].data() + y * stride;
        uint8_t* odd = of[1].data() + y * stride;
        int64_t x = 0;
#if defined(__SSE2__) && defined(__x86_64__)
        const __m128i low = _mm_set1_epi16(0xff);
        for (; x + 32 <= g.stride; x += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(even + x / 2),
                             _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + x / 2),
                             _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        }
#endif
        for (; x < g.stride; ++x)
            of[x & 1][size_t(y * stride + x / 2)] = in[x];
    }
    return stride;
}

// Whether the plane columns of a trial's samples are every second one from the first, all
// on the plane: then its samples are the parity plane's bytes from colAt[0] / 2 on.
bool everySecondColumn(const std::vector<int64_t>& colAt, int64_t pw)
{
    for (size_t c = 1; c < colAt.size(); ++c)
        if (colAt[c] != colAt[c - 1] + 2)
            return false;
    return !colAt.empty() && colAt.front() >= 0 && colAt.back() < pw;
}

// Sum of |test - reference| over `count` rows of n bytes, test row r at
// tests + rows[r] * stride and reference row r at ref + r * n: a trial whose samples all
// count once. The differences go into one accumulator across the rows, added up at the
// end rather than row by row; an exact sum either way.
uint64_t sumAbsDiffRows(const uint8_t* tests, int64_t stride, const int64_t* rows, const uint8_t* ref, int32_t n,
                        int32_t count)
{
    uint64_t sum = 0;
    int32_t wide = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    wide = n & ~15;
    __m128i acc = _mm_setzero_si128();
    for (int32_t r = 0; r < count; ++r) {
        const uint8_t* a = tests + rows[r] * stride;
        const uint8_t* b = ref + size_t(r) * size_t(n);
        for (int32_t i = 0; i < wide; i += 16)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
    }
    sum = uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    if (wide < n)
        for (int32_t r = 0; r < count; ++r) {
            const uint8_t* a = tests + rows[r] * stride;
            const uint8_t* b = ref + size_t(r) * size_t(n);
            for (int32_t i = wide; i < n; ++i)
                sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
        }
    return sum;
}

// Every trial's sum of absolute differences into s.AbsSumDiff.
void sumTrials(TrackingState& s, const TrialSources& t, const MeasuredBlocks& m, const GreyPlane& g, int32_t trials,
               SearchScratch& scratch)
{
    const int32_t mx = m.mx, my = m.my;
    const int64_t ph = g.ph, pw = g.pw;
    std::vector<int64_t>& rowAt = scratch.rowAt;
    rowAt.resize(size_t(trials + 1) * my);
    for (int32_t k = 1; k <= trials; ++k)
        for (int32_t r = 0; r < my; ++r)
            rowAt[size_t(k) * my + r] = t.sh > 0 ? g.rowOf(t.srcY[k] + m.blockRowOff[r]) : ph;
    // For each column of trials, the blocks of every plane row side by side, so that a
    // trial compares runs of bytes row by row. The last row stays zero.
    std::vector<int64_t>& colAt = scratch.colAt;
    colAt.resize(mx);
    std::vector<uint8_t>& packed = scratch.packed;
    packed.assign(size_t(ph + 1) * mx, 0);
    int64_t parityStride = 0;
    for (int32_t sx = 1; sx <= trials; ++sx) {
        // Trials whose corners fall in the same frame pixel (zoom z puts about z trials
        // in one) read the same samples: their sums are the first one's.
        if (sx > 1 && t.srcX[sx] == t.srcX[sx - 1]) {
            for (int32_t sy = 1; sy <= trials; ++sy)
                s.AbsSumDiff.set(sx, sy, s.AbsSumDiff(sx - 1, sy));
            continue;
        }
        for (int32_t c = 0; c < mx; ++c)
            colAt[c] = t.sw > 0 ? g.column(t.srcX[sx] + m.blockColOff[c]) : pw;
        // The trial's rows of samples: bytes of a parity plane, or gathered into `packed`.
        const uint8_t* tests = packed.data();
        int64_t testStride = mx;
        if (everySecondColumn(colAt, pw)) {
            if (parityStride == 0)
                parityStride = parityPlanes(g, scratch.parity);
            tests = scratch.parity[colAt.front() & 1].data() + colAt.front() / 2;
            testStride = parityStride;
        } else {
            for (int64_t y = 0; y < ph; ++y) {
                const uint8_t* in = g.plane + y * g.stride;
                uint8_t* out = packed.data() + y * mx;
                for (int32_t c = 0; c < mx; ++c)
                    out[c] = in[colAt[c]];
            }
        }
        for (int32_t sy = 1; sy <= trials; ++sy) {
            if (sy > 1 && t.srcY[sy] == t.srcY[sy - 1]) {
                s.AbsSumDiff.set(sx, sy, s.AbsSumDiff(sx, sy - 1));
                continue;
            }
            uint64_t sum = 0;
            const int64_t* rows = rowAt.data() + size_t(sy) * my;
            if (m.plain) {
                sum = sumAbsDiffRows(tests, testStride, rows, m.blockRef.data(), mx, my);
            } else {
                for (int32_t r = 0; r < my; ++r) {
                    const uint8_t* test = tests + rows[r] * testStride;
                    const uint8_t* reference = m.blockRef.data() + size_t(r) * mx;
                    uint64_t row = 0;
                    for (const WeightRun& run : m.runs)
                        row += run.weight
                            * sumAbsDiffBytes(test + run.begin, reference + run.begin, run.end - run.begin);
                    sum += row * uint64_t(m.by.weight[r]);
                }
            }
            s.AbsSumDiff.set(sx, sy, saturate(int64_t(std::min<uint64_t>(sum, uint64_t(std::numeric_limits<int64_t>::max())))));
        }
    }
}

} // namespace

void CorrTwoAreas(TrackingState& s, const QImage& refPicture, int32_t w, int32_t h, const QImage& frame, int32_t px,
                  int32_t py, const View& v)
{
    VectorState::ClearUpperHalves();
    const int32_t trials = std::clamp<int32_t>(s.ShiftSize, 0, s.AbsSumDiff.upper(1));
    const int32_t half = s.HalfShiftSize;
    const int32_t nx = samplesAlong(w), ny = samplesAlong(h);
    QImage frameStore;
    const QImage& src = as32(frame, frameStore);
    const TrialSources t = trialSources(src, w, h, nx, ny, px, py, trials, half, v);
    const MeasuredBlocks& m = referenceBlocks(s.AreaSearch, refPicture, w, h, nx, ny, t);
    const GreyPlane g = greyPlane(src, t, trials, s.AreaSearch.plane);
    sumTrials(s, t, m, g, trials, s.AreaSearch);
    FindMinimum(s);
}

void FindMinimum(TrackingState& s)
{
    const int32_t trials = std::clamp<int32_t>(s.ShiftSize, 0, s.AbsSumDiff.upper(1));
    if (trials < 1)
        return;
    // The first trial is the starting best, not a ceiling: a large area with a poor match
    // must still go to its best place rather than keep the last search's outcome.
    int32_t best = s.AbsSumDiff(1, 1);
    s.CorrMinX = 1;
    s.CorrMinY = 1;
    for (int32_t sx = 1; sx <= trials; ++sx)
        for (int32_t sy = 1; sy <= trials; ++sy)
            if (s.AbsSumDiff(sx, sy) < best) {
                best = s.AbsSumDiff(sx, sy);
                s.CorrMinX = sx;
                s.CorrMinY = sy;
            }
}

bool ParabolaMinimum(double left, double centre, double right, double* offset, double* sharpness)
{
    const double curvature = left - 2 * centre + right;
    if (!(centre <= left && centre <= right) || !(curvature > 0))
        return false;
    *offset = std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
    const double side = (left + right) / 2;
    *sharpness = side > 0 ? (side - centre) / side : 0;
    return true;
}

bool Measurable(const QImage& ref, const Area& r, const View& v)
{
    // Without its reference picture an area cannot be measured (areas read from a file
    // carry none; a picture of another size belongs to an older rectangle).
    return !ref.isNull() && ref.width() == saturate(int64_t(r.x2) - r.x1)
        && ref.height() == saturate(int64_t(r.y2) - r.y1) && v.zoom > 0;
}

AreaMatch MatchArea(TrackingState& s, const QImage& ref, const Area& r, int32_t px, int32_t py, const QImage& frame,
                    const View& v, bool betweenPixels)
{
    AreaMatch m;
    m.w = saturate(int64_t(r.x2) - r.x1);
    m.h = saturate(int64_t(r.y2) - r.y1);
    if (!Measurable(ref, r, v))
        return m;
    m.measured = true;
    s.ShiftSize = kShiftSize;
    s.HalfShiftSize = kHalfShiftSize;
    CorrTwoAreas(s, ref, m.w, m.h, frame, px, py, v);
    s.NewOx1 = saturate(int64_t(px) + s.CorrMinX - s.HalfShiftSize);
    s.NewOy1 = saturate(int64_t(py) + s.CorrMinY - s.HalfShiftSize);
    m.x = s.NewOx1;
    m.y = s.NewOy1;
    const int32_t bx = s.CorrMinX, by = s.CorrMinY;
    if (v.zoom == 1.0 && bx > 1 && bx < s.ShiftSize && by > 1 && by < s.ShiftSize) {
        double dx = 0, dy = 0;
        const auto sum = [&](int32_t sx, int32_t sy) { return double(s.AbsSumDiff(sx, sy)); };
        if (ParabolaMinimum(sum(bx - 1, by), sum(bx, by), sum(bx + 1, by), &dx, &m.sharpnessX)
            && ParabolaMinimum(sum(bx, by - 1), sum(bx, by), sum(bx, by + 1), &dy, &m.sharpnessY)) {
            m.refined = true;
            // The whole reference matched between pixels where it can be; the parabola's
            // vertex, drawn to the grid, only where that match finds no gradient.
            if (betweenPixels)
                refineShift(ref, frame, m.x, m.y, v, s.AreaRefine, &dx, &dy);
            m.subX = m.x + dx;
            m.subY = m.y + dy;
        }
    }
    return m;
}

QImage LastTrialPicture(const QImage& frame, const Area& r, int32_t px, int32_t py, const View& v)
{
    return AreaPicture(frame, saturate(int64_t(px) + kShiftSize - kHalfShiftSize),
                       saturate(int64_t(py) + kShiftSize - kHalfShiftSize), saturate(int64_t(r.x2) - r.x1),
                       saturate(int64_t(r.y2) - r.y1), v);
}

QRect SearchRegion(const Area& r, int32_t px, int32_t py)
{
    const int64_t w = int64_t(r.x2) - r.x1, h = int64_t(r.y2) - r.y1;
    if (w < 1 || h < 1)
        return QRect();
    // Trials shift the corner by -4..+4; a trial's picture is w x h from its corner.
    const int64_t reach = kHalfShiftSize - 1;
    return FrameView::RectBetween(int64_t(px) - reach - 1, int64_t(py) - reach - 1, int64_t(px) + reach + w,
                                  int64_t(py) + reach + h);
}

QRect SearchRegionOnFrame(const Area& r, int32_t px, int32_t py, const View& v)
{
    const QRect canvas = SearchRegion(r, px, py);
    if (canvas.isEmpty() || !(v.zoom > 0))
        return QRect();
    // A trial reads the frame from its corner's frame pixel, Int((c - origin) / zoom), for
    // Int(w / zoom) pixels: within a pixel of the canvas rectangle's own pixels, either way.
    const auto on = [&v](int64_t c, int32_t origin) { return int64_t(std::floor((double(c) - origin) / v.zoom)); };
    return FrameView::RectBetween(on(canvas.left(), v.orgX) - 1, on(canvas.top(), v.orgY) - 1,
                                  on(canvas.right(), v.orgX) + 1, on(canvas.bottom(), v.orgY) + 1);
}

} // namespace Areas
