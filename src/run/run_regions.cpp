#include "run/run_regions.h"

#include "state/init.h"
#include "run/areas_store.h"
#include "run/bezier_store.h"
#include "run/borders_store.h"
#include "run/dots_store.h"
#include "run/histogram_store.h"
#include "run/marker_store.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace RunRegions {

namespace {

// The cells of kCell x kCell pixels that the rectangles reach into, each counted once: at
// least the pixels of their union, found in a few operations a rectangle's row of cells.
constexpr int kCell = 8;

int64_t coveredCells(const std::vector<QRect>& rects, QSize picture)
{
    const int columns = (picture.width() + kCell - 1) / kCell;
    const int rows = (picture.height() + kCell - 1) / kCell;
    const int words = (columns + 63) / 64;
    std::vector<uint64_t> bits(size_t(words) * size_t(rows), 0);
    for (const QRect& r : rects) {
        const int c0 = r.left() / kCell, c1 = r.right() / kCell;
        for (int row = r.top() / kCell; row <= r.bottom() / kCell; ++row) {
            uint64_t* line = bits.data() + size_t(row) * size_t(words);
            for (int w = c0 / 64; w <= c1 / 64; ++w) {
                const int from = std::max(c0, w * 64) - w * 64, to = std::min(c1, w * 64 + 63) - w * 64;
                const uint64_t upTo = to == 63 ? ~uint64_t(0) : (uint64_t(1) << (to + 1)) - 1;
                line[w] |= upTo & ~((uint64_t(1) << from) - 1);
            }
        }
    }
    int64_t cells = 0;
    for (uint64_t w : bits)
        cells += std::popcount(w);
    return cells;
}

// Whether `outer` holds all of `inner`, both not empty: QRect::contains, inline, as a
// couple of hundred scan lines ask it some thousands of times a frame.
inline bool holds(const QRect& outer, const QRect& inner)
{
    return inner.left() >= outer.left() && inner.right() <= outer.right() && inner.top() >= outer.top()
        && inner.bottom() <= outer.bottom();
}

} // namespace

bool FrameAsDrawn(QSize picture, const RunSteps::Steps& t)
{
    return t.view.zoom == 1.0 && t.view.orgX == 0 && t.view.orgY == 0 && !t.flipH && !t.flipV
        && picture.width() == t.frameW && picture.height() == t.frameH && !picture.isEmpty();
}

bool ReadsTheFrame(QSize picture, const std::vector<DataFiles::Kind>& kinds, const RunSteps::Steps& t)
{
    const bool onFrame = !kinds.empty() && std::all_of(kinds.begin(), kinds.end(), [](DataFiles::Kind k) {
        return k == DataFiles::Kind::Area || k == DataFiles::Kind::Sync;
    });
    return onFrame && t.view.zoom > 0 && !t.flipH && !t.flipV && picture.width() == t.frameW
        && picture.height() == t.frameH && !picture.isEmpty();
}

std::optional<std::vector<QRect>> OfFrame(TrackingState& st, QSize picture, const QImage& held,
                                          const std::vector<DataFiles::Kind>& kinds)
{
    return OfFrame(st, picture, held, kinds, RunSteps::OfStore());
}

std::optional<std::vector<QRect>> OfFrame(TrackingState& st, QSize picture, const QImage& held,
                                          const std::vector<DataFiles::Kind>& kinds, const RunSteps::Steps& taken)
{
    const bool asDrawn = FrameAsDrawn(picture, taken);
    if (!asDrawn && !ReadsTheFrame(picture, kinds, taken))
        return std::nullopt;
    // Each rectangle with the source that asked for it: the selection copy, or a kind.
    std::vector<QRect> wanted;
    std::vector<int> source;
    int from = 0;
    auto add = [&](const QRect& r) {
        wanted.push_back(r);
        source.push_back(from);
    };
    auto addAll = [&](const std::vector<QRect>& rs) {
        wanted.insert(wanted.end(), rs.begin(), rs.end());
        source.resize(wanted.size(), from);
    };
    const bool border = std::find(kinds.begin(), kinds.end(), DataFiles::Kind::Border) != kinds.end();

    // The selection copy the fetch renews from the new frame.
    if (!st.SelectedPicture.isNull()) {
        const RunSteps::Border& b = taken.border;
        if (border)
            add(HistogramStore::SelectionRegion(taken.view, b.selLeft, b.selTop, b.selRight, b.selBot));
        else
            add(HistogramStore::SelectionRegion(taken.view, Init::LeftX, Init::TopY, Init::RightX, Init::BotY));
    }
    // The steps of the kinds, as the run takes them.
    for (DataFiles::Kind kind : kinds) {
        ++from;
        switch (kind) {
        case DataFiles::Kind::Dot:
            addAll(DotsStore::SearchSquares(st, taken.dots));
            break;
        case DataFiles::Kind::Area:
            addAll(asDrawn ? AreasStore::SearchRegions(st, taken.areas) : AreasStore::SearchRegionsOnFrame(st, taken.areas));
            break;
        case DataFiles::Kind::Border:
            if (taken.border.borderType == 1) {
                // The curve is scanned by the step and again by the repaint of the frame;
                // straight columns read the selection copy.
                if (taken.border.scanType == 3)
                    addAll(BezierStore::ScanRegions(st, held, taken));
                else
                    add(BordersStore::ScanRegion(taken));
            }
            break;
        case DataFiles::Kind::Sync:
            add(asDrawn ? MarkerStore::CountRegion(taken.marker) : MarkerStore::CountRegionOnFrame(taken));
            break;
        }
    }

    const QRect frame(QPoint(0, 0), picture);
    std::vector<QRect> inside;
    std::vector<int> insideSource;
    inside.reserve(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        const QRect clipped = wanted[i].intersected(frame);
        if (clipped.isEmpty())
            continue;
        inside.push_back(clipped);
        insideSource.push_back(source[i]);
    }
    // Several kinds ask for rectangles that lie within another's (a straight border's scan
    // within its selection copy, a dot's square within an area's search): each is made
    // once, within the one around it; of two equal ones the first stays. A kind's own
    // rectangles are left as they are (a run of one kind asks for the same as before).
    std::vector<QRect> regions;
    regions.reserve(inside.size());
    // The sources come one after the other: each rectangle is held against the others'
    // only (a run of 200 dots then makes 400 comparisons a frame, not 40,000).
    std::vector<size_t> ends;   // where each source's rectangles end
    for (size_t i = 0; i < inside.size(); ++i)
        if (i + 1 == inside.size() || insideSource[i + 1] != insideSource[i])
            ends.push_back(i + 1);
    size_t begin = 0;
    for (size_t i = 0; i < inside.size(); ++i) {
        while (ends[begin] <= i)
            ++begin;
        const size_t ownStart = begin == 0 ? 0 : ends[begin - 1], ownEnd = ends[begin];
        bool within = false;
        for (size_t j = 0; j < inside.size() && !within; ++j) {
            if (j == ownStart) {
                j = ownEnd - 1;
                continue;
            }
            within = holds(inside[j], inside[i]) && (inside[j] != inside[i] || j < i);
        }
        if (within)
            continue;
        regions.push_back(inside[i]);
    }
    // Squares that cover the frame between them save nothing over making it whole. What
    // they cover is told by their union, not their sum: a curve's scan lines ask for a
    // couple of hundred boxes that overlap their neighbours' several times over, and
    // together lie in a band of the frame.
    if (coveredCells(regions, picture) * int64_t(kCell) * kCell >= int64_t(frame.width()) * frame.height())
        return std::nullopt;
    return regions;
}

} // namespace RunRegions
