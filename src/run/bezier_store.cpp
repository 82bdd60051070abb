#include "run/bezier_store.h"

#include "state/init.h"
#include "state/refined.h"
#include "run/histogram_store.h"

#include <algorithm>
#include <array>
#include <limits>

namespace BezierStore {

namespace {

// A scan line's rows of the frame tables are mapped this many frames ahead at a time, at
// each frame that is a multiple of it: a run writes them frame after frame, a page fault
// for each of their pages otherwise (an hour of 102 scan lines: 56,000 faults fewer, and
// about a second less of system time on a virtual machine). A run that ends early leaves
// at most this many frames of a line mapped and unwritten.
constexpr int32_t kFramesMappedAhead = 4096;

void mapAhead(int32_t n, int32_t f)
{
    if (f % kFramesMappedAhead != 0)
        return;
    Init::BorderBuf.prefault(n, f + 1, f + kFramesMappedAhead);
    Init::RefinedBorder.prefault(n, f + 1, f + kFramesMappedAhead);
}

// What every scan of the curve reads besides the curve: the frame, and from the store.
Bezier::Scene sceneOf(const QImage& frame, const RunSteps::Steps& taken)
{
    return Bezier::Scene{&frame, taken.view, taken.border.steps, taken.border.markerColor};
}

Bezier::Scene storeScene(const QImage& frame)
{
    return sceneOf(frame, RunSteps::OfStore());
}

// One scan of the curve with the store's inputs, whose findings reach the store as the
// scan goes, in the order the window's hooks expect them.
class StoreScan {
public:
    StoreScan(TrackingState& st, const QImage& frame, const Borders::ScanHooks& hooks)
        : StoreScan(st, frame, hooks, storeScene(frame))
    {
    }
    StoreScan(TrackingState& st, const QImage& frame, const Borders::ScanHooks& hooks, const Bezier::Scene& scene)
        : m_st(st), m_frame(frame), m_hooks(hooks)
    {
        m_scan.scene = scene;
        for (int b = 0; b <= 100; ++b)
            m_base[size_t(b)] = Init::HistoBuf(b);
        m_scan.hooks.store = hooks.store;
        m_scan.hooks.repaint = hooks.repaint;
        m_scan.hooks.selectArea = [this](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
            keepBox();
            if (m_hooks.selectArea)
                m_hooks.selectArea(x1, y1, x2, y2);
            else
                HistogramStore::SelectArea(m_st, m_frame, x1, y1, x2, y2);
        };
        m_scan.hooks.histogramCounted = [this] {
            keepHistogram();
            if (m_hooks.histogramCounted)
                m_hooks.histogramCounted();
        };
    }
    StoreScan(const StoreScan&) = delete;
    StoreScan& operator=(const StoreScan&) = delete;

    Bezier::CurveScan& scan() { return m_scan; }

    // What is left to write once the scan has returned.
    void finish()
    {
        keepBox();
        keepHistogram();
        // A line's values come one after the other: its refined points are cleared once.
        int32_t cleared = -1;
        for (const Bezier::StoredValue& v : m_scan.results.stored) {
            Init::BorderBuf.set(v.n, m_st.CurrFrameNr, v.component, v.value);
            if (v.n != cleared) {
                Refined::ClearBorder(v.n, m_st.CurrFrameNr);
                mapAhead(v.n, m_st.CurrFrameNr);
            }
            cleared = v.n;
        }
        // After every whole point of the scan: a line's refined points go with the whole
        // points stored last.
        for (const Bezier::RefinedSide& r : m_scan.results.refined)
            Refined::SetCurvedBorder(r.n, m_st.CurrFrameNr, r.side, r.dx, r.dy, r.contrast);
    }

private:
    void keepBox()
    {
        const Bezier::ScanResults& r = m_scan.results;
        if (!r.boxed)
            return;
        Init::LeftX = r.box.left;
        Init::RightX = r.box.right;
        Init::TopY = r.box.top;
        Init::BotY = r.box.bottom;
    }

    void keepHistogram()
    {
        const Bezier::ScanResults& r = m_scan.results;
        if (!r.newHistogram && !r.counted)
            return;
        for (int b = 0; b <= 100; ++b) {
            // A new histogram starts bins 1..100 from zero; black (bin 0) only grows.
            const int64_t base = r.newHistogram && b > 0 ? 0 : m_base[size_t(b)];
            const int64_t v = std::min<int64_t>(base + r.darkness[size_t(b)], std::numeric_limits<int32_t>::max());
            Init::HistoBuf.set(b, int32_t(v));
        }
        if (r.counted)
            Init::HistoMode = 1;
    }

    TrackingState& m_st;
    const QImage& m_frame;
    const Borders::ScanHooks& m_hooks;
    Bezier::CurveScan m_scan;
    std::array<int64_t, 101> m_base{};
};

} // namespace

void PlotBezierMain(TrackingState& st, const QImage& frame, Graphics& g, const Borders::ScanHooks& hooks)
{
    StoreScan s(st, frame, hooks);
    Bezier::PlotBezierMain(st, g, s.scan());
    s.finish();
}

void PlotBezierMain(TrackingState& st, const QImage& frame, Graphics& g, const Borders::ScanHooks& hooks,
                    const RunSteps::Steps& taken)
{
    StoreScan s(st, frame, hooks, sceneOf(frame, taken));
    Bezier::PlotBezierMain(st, g, s.scan());
    s.finish();
}

void PlotBezierCurve(TrackingState& st, const QImage& frame, Graphics& g, const Borders::ScanHooks& hooks)
{
    StoreScan s(st, frame, hooks);
    Bezier::PlotBezierCurve(st, g, s.scan());
    s.finish();
}

void ScanBezier(TrackingState& st, const QImage& frame, const Graphics& g, const Borders::ScanHooks& hooks)
{
    StoreScan s(st, frame, hooks);
    Bezier::ScanBezier(st, g, s.scan());
    s.finish();
}

void ScanBezier(TrackingState& st, const QImage& frame, const Graphics& g, const Borders::ScanHooks& hooks,
                const RunSteps::Steps& taken)
{
    StoreScan s(st, frame, hooks, sceneOf(frame, taken));
    Bezier::ScanBezier(st, g, s.scan());
    s.finish();
}

std::vector<QRect> ScanRegions(TrackingState& st, const QImage& frame, const RunSteps::Steps& taken)
{
    return Bezier::ScanRegions(st, sceneOf(frame, taken));
}

void DrawHandles(TrackingState& st, const QImage& frame, Graphics& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 const Borders::ScanHooks& hooks)
{
    StoreScan s(st, frame, hooks);
    Bezier::DrawHandles(st, g, x1, y1, x2, y2, s.scan());
    s.finish();
}

void FindHistoPixels(TrackingState& st, const QImage& frame, int32_t side, int32_t xc, int32_t yc, int32_t xe, int32_t ye,
                     const Borders::ScanHooks& hooks)
{
    StoreScan s(st, frame, hooks);
    Bezier::FindHistoPixels(st, side, xc, yc, xe, ye, s.scan());
    s.finish();
}

bool ScanSingleCurvedBorderV2(TrackingState& st, const QImage& frame, Graphics& g, int32_t side, int32_t n, int32_t direction,
                              bool store)
{
    const Borders::ScanHooks none;
    StoreScan s(st, frame, none);
    const bool found = Bezier::ScanSingleCurvedBorderV2(st, g, side, n, direction, store, s.scan());
    s.finish();
    return found;
}

} // namespace BezierStore
