#include "tracking/video_store.h"

#include "state/init.h"

namespace VideoStore {

void ForgetVideo(TrackingState& st)
{
    Init::ForgetSyncData();
    Init::ForgetTrackedData();

    // Every item of the video before. A count left standing would be tracked on from the
    // old places, and a new click would only add to them.
    Init::NumberOfDots = 0;
    Init::BufDotX.clearAll();
    Init::BufDotY.clearAll();
    Init::HiddenDots.clearAll();
    Init::NumberHiddenDots = 0;
    Init::TotalNrCorrAreas = 0;
    for (int32_t i = 1; i <= Init::kLastCorrArea; ++i) {
        Init::RefCorrArea.set(i, std::make_shared<Area>());
        Init::TestCorrArea.set(i, std::make_shared<Area>());
        Init::RefCorrPict.set(i, QImage());
        Init::CorrW.set(i, 0);
        Init::CorrH.set(i, 0);
    }
    Init::TestCorrPict = QImage();
    Init::SelLeftX = Init::SelTopY = Init::SelRightX = Init::SelBotY = 0;
    Init::BorderBuf.clearAll();
    Init::LedArea = std::make_shared<Area>();
    Init::NrTrackedFrames = 0;

    // Marks on its traces: their rows go with the counts ForgetTrackedData cleared.
    Init::DotMarksBuf.clearAll();
    Init::BorderMarksBuf.clearAll();

    // Its data files: the information bar names none of them, and a save proposes a name
    // made from the new video's.
    Init::TrackedFileName.clear();
    Init::DotFileName.clear();
    Init::BorderFileName.clear();
    Init::SyncFileName.clear();

    // The tracking state's side of the same items.
    st.CurrArea = 0;
    st.SelArea = 0;
    st.AreaRefFrame.fill(0);
    st.NrCoord = 0;
    st.Coord.clearAll();
    st.CurrNode = 0;
    st.CurrHandle = 0;
    st.Draghandle = false;
    st.HandleNr = 0;
    st.CurveGeometry.reset();
    st.Selecting = false;
    st.SelW = st.SelH = 0;
    st.StartLedClick = false;
    st.PositionMark = st.MarkerTracking ? 1 : 0;
    st.MarkX = st.MarkY = st.Mark2X = st.Mark2Y = 0;
    st.DotRun = {};
    st.RunFirstFrame = 0;
    st.ReadyGo = false;
}

} // namespace VideoStore
