#include "run/run_regions.h"

#include "state/init.h"
#include "run/areas_store.h"
#include "run/bezier_store.h"
#include "run/borders_store.h"
#include "run/dots_store.h"
#include "run/histogram_store.h"
#include "run/marker_store.h"

#include <algorithm>

namespace RunRegions {

bool FrameAsDrawn(QSize picture)
{
    return Init::Zoom == 1.0 && Init::FrameOrgX == 0 && Init::FrameOrgY == 0 && !Init::FlipPictureHoriz
        && !Init::FlipPictureVert && picture.width() == Init::FrameSizeX && picture.height() == Init::FrameSizeY
        && !picture.isEmpty();
}

bool ReadsTheFrame(QSize picture, const std::vector<DataFiles::Kind>& kinds)
{
    const bool onFrame = !kinds.empty() && std::all_of(kinds.begin(), kinds.end(), [](DataFiles::Kind k) {
        return k == DataFiles::Kind::Area || k == DataFiles::Kind::Sync;
    });
    return onFrame && Init::Zoom > 0 && !Init::FlipPictureHoriz && !Init::FlipPictureVert
        && picture.width() == Init::FrameSizeX && picture.height() == Init::FrameSizeY && !picture.isEmpty();
}

std::optional<std::vector<QRect>> OfFrame(TrackingState& st, QSize picture, const QImage& held,
                                          const std::vector<DataFiles::Kind>& kinds)
{
    const bool asDrawn = FrameAsDrawn(picture);
    if (!asDrawn && !ReadsTheFrame(picture, kinds))
        return std::nullopt;
    std::vector<QRect> wanted;
    auto add = [&wanted](const QRect& r) { wanted.push_back(r); };
    auto addAll = [&wanted](const std::vector<QRect>& rs) { wanted.insert(wanted.end(), rs.begin(), rs.end()); };
    const bool border = std::find(kinds.begin(), kinds.end(), DataFiles::Kind::Border) != kinds.end();

    // The selection copy the fetch renews from the new frame.
    if (!st.SelectedPicture.isNull()) {
        if (border)
            add(HistogramStore::SelectionRegion(Init::SelLeftX, Init::SelTopY, Init::SelRightX, Init::SelBotY));
        else
            add(HistogramStore::SelectionRegion(Init::LeftX, Init::TopY, Init::RightX, Init::BotY));
    }
    // The steps of the kinds, as the run takes them.
    for (DataFiles::Kind kind : kinds) {
        switch (kind) {
        case DataFiles::Kind::Dot:
            addAll(DotsStore::SearchSquares(st));
            break;
        case DataFiles::Kind::Area:
            addAll(asDrawn ? AreasStore::SearchRegions(st) : AreasStore::SearchRegionsOnFrame(st));
            break;
        case DataFiles::Kind::Border:
            if (Init::BorderType == 1) {
                // The curve is scanned by the step and again by the repaint of the frame;
                // straight columns read the selection copy.
                if (Init::ScanBorderType == 3)
                    addAll(BezierStore::ScanRegions(st, held));
                else
                    add(BordersStore::ScanRegion());
            }
            break;
        case DataFiles::Kind::Sync:
            add(asDrawn ? MarkerStore::CountRegion() : MarkerStore::CountRegionOnFrame());
            break;
        }
    }

    const QRect frame(QPoint(0, 0), picture);
    std::vector<QRect> regions;
    regions.reserve(wanted.size());
    int64_t pixels = 0;
    for (const QRect& r : wanted) {
        const QRect inside = r.intersected(frame);
        if (inside.isEmpty())
            continue;
        pixels += int64_t(inside.width()) * inside.height();
        regions.push_back(inside);
    }
    // Squares that add up to the frame save nothing over making it whole.
    if (pixels >= int64_t(frame.width()) * frame.height())
        return std::nullopt;
    return regions;
}

} // namespace RunRegions
