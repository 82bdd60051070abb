#pragma once
// Where the store says the frame lies on the tracking canvas, for the adapters that hand
// it to the analyses.
#include "analysis/frame_view.h"
#include "state/init.h"

inline FrameView::View StoreView()
{
    return FrameView::View{Init::Zoom, Init::FrameOrgX, Init::FrameOrgY};
}
