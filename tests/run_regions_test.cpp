// What a run's frame reads: each mode names the rectangles of the frame its step will
// read, from the state before the frame, and the step must find exactly the same in a
// frame whose every pixel outside them is noise. A few frames of a moving scene are
// tracked twice, once on the whole pictures and once on the noisy ones, and everything the
// steps leave (positions, border points, counts, the selection copy, the areas' last
// trials, the histogram) must agree.
#include "analysis/areas.h"
#include "analysis/frame_view.h"
#include "analysis/tracking_state.h"
#include "borders_test_shapes.h"
#include "platform/graphics.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/areas_store.h"
#include "run/bezier_store.h"
#include "run/borders_store.h"
#include "run/dots_store.h"
#include "run/histogram_store.h"
#include "run/marker_store.h"
#include "run/run_regions.h"
#include "run/run_store.h"
#include "run/store_view.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr int kW = 320, kH = 240;
constexpr int kFirst = 1, kFrames = 6;

// A background every pixel of which differs from its neighbours, so a block match or a
// threshold that strayed outside its square would land elsewhere.
QRgb texture(int x, int y)
{
    const int v = 120 + ((x * 37 + y * 91 + (x * y) % 23) % 60);
    return qRgb(v, v - 10, v + 15);
}

QImage textured(int shiftX = 0, int shiftY = 0)
{
    QImage img(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            img.setPixel(x, y, texture(x - shiftX, y - shiftY));
    return img;
}

void disc(QImage& img, QPoint c, int r, QRgb colour)
{
    for (int y = c.y() - r; y <= c.y() + r; ++y)
        for (int x = c.x() - r; x <= c.x() + r; ++x)
            if ((x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y()) <= r * r && img.valid(x, y))
                img.setPixel(x, y, colour);
}

// The picture with every pixel outside the regions replaced by noise.
QImage noisyOutside(const QImage& picture, const std::vector<QRect>& regions, unsigned seed)
{
    QImage kept(picture.size(), QImage::Format_Mono);
    kept.fill(0);
    for (const QRect& r : regions)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                kept.setPixel(x, y, 1);
    std::mt19937 random(seed);
    QImage noisy = picture.copy();
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            if (!kept.pixelIndex(x, y))
                noisy.setPixel(x, y, qRgb(int(random() & 0xff), int(random() & 0xff), int(random() & 0xff)));
    return noisy;
}

// Pixels of the frame inside at least one region.
int64_t coveredBy(const std::vector<QRect>& regions)
{
    std::vector<bool> in(size_t(kW) * kH, false);
    for (const QRect& r : regions)
        for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), kH - 1); ++y)
            for (int x = std::max(r.left(), 0); x <= std::min(r.right(), kW - 1); ++x)
                in[size_t(y) * kW + x] = true;
    return std::count(in.begin(), in.end(), true);
}

// Everything one frame's step leaves behind, compared whole.
struct Left {
    std::vector<int32_t> values;
    QImage selection, lastTrial;
    bool operator==(const Left&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Left& l)
{
    os << l.values.size() << " values:";
    for (size_t i = 0; i < l.values.size() && i < 40; ++i)
        os << ' ' << l.values[i];
    return os;
}

// One mode: its store set up before the run, its scene, its step and what it leaves.
struct Mode {
    const char* name;
    std::function<void(TrackingState&)> setUp;
    std::function<QImage(int frame)> scene;
    std::function<void(TrackingState&, const QImage&)> step;
    std::function<void(const TrackingState&, int frame, Left&)> collect;
};

class RunRegions_ : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        Init::InitTolvane();
        Init::Zoom = 1.0;
        Init::FrameOrgX = 0;
        Init::FrameOrgY = 0;
        Init::FlipPictureHoriz = false;
        Init::FlipPictureVert = false;
        Init::FrameSizeX = kW;
        Init::FrameSizeY = kH;
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::HistoBuf.clearAll();
        Init::BorderBuf.clearAll();
        Init::NumberOfDots = 0;
        Init::TotalNrCorrAreas = 0;
        for (int i = 1; i <= Init::kLastCorrArea; ++i) {
            Init::RefCorrPict.set(i, QImage());
            Init::RefCorrArea.set(i, nullptr);
        }
        Init::TestCorrPict = QImage();
        Init::TrackingPicture = QImage();
        Init::StartTrackNr = kFirst;
    }

    // What UpdateFrame does with a new frame besides drawing it: the frame picture, and the
    // selection copy renewed where there is one.
    static void fetched(TrackingState& st, const QImage& picture)
    {
        Init::TrackingPicture = picture;
        if (!st.SelectedPicture.isNull()) {
            if (Init::TrackMode == 2)
                HistogramStore::SelectArea(st, Init::TrackingPicture, Init::SelLeftX, Init::SelTopY, Init::SelRightX, Init::SelBotY);
            else
                HistogramStore::SelectArea(st, Init::TrackingPicture, Init::LeftX, Init::TopY, Init::RightX, Init::BotY);
        }
    }

    // Tracks the frames of the mode's scene, each fetched whole or with noise outside the
    // regions named for it, and returns what each frame's step left.
    static std::vector<Left> track(const Mode& m, bool noisy, int64_t* largestRegionArea = nullptr)
    {
        reset();
        TrackingState st;
        m.setUp(st);
        st.RunFirstFrame = kFirst;
        std::vector<Left> left;
        for (int f = kFirst; f < kFirst + kFrames; ++f) {
            st.CurrFrameNr = f;
            const QImage whole = m.scene(f);
            const std::optional<std::vector<QRect>> regions = RunRegions::OfFrame(st, whole.size(), Init::TrackingPicture, RunStore::KindsOfMode());
            EXPECT_TRUE(regions.has_value()) << "frame " << f;
            if (!regions)
                return left;
            if (largestRegionArea)
                *largestRegionArea = std::max(*largestRegionArea, coveredBy(*regions));
            const QImage picture = noisy ? noisyOutside(whole, *regions, unsigned(f)) : whole;
            fetched(st, picture);
            m.step(st, picture);
            Left l;
            m.collect(st, f, l);
            l.selection = st.SelectedPicture;
            l.lastTrial = Init::TestCorrPict;
            for (int b = 0; b <= 100; ++b)
                l.values.push_back(Init::HistoBuf(b));
            left.push_back(l);
        }
        return left;
    }

    static void expectSameOnNoise(const Mode& m)
    {
        SCOPED_TRACE(m.name);
        int64_t largest = 0;
        const std::vector<Left> whole = track(m, false);
        const std::vector<Left> noisy = track(m, true, &largest);
        ASSERT_EQ(whole.size(), size_t(kFrames));
        // The regions leave most of the frame to the noise, or the test proves little.
        EXPECT_LT(largest, int64_t(kW) * kH / 2);
        EXPECT_GT(largest, 0);
        for (size_t i = 0; i < whole.size() && i < noisy.size(); ++i)
            EXPECT_EQ(noisy[i], whole[i]) << "frame " << kFirst + int(i);
    }
};

// ---------------------------------------------------------------------------------------
// Dots: many of them, some so close that their squares overlap and one square takes
// pixels of the next dot (painted black for the squares after it).

QPoint dotAt(int d, int f)
{
    const QPoint base = d < 6 ? QPoint(40 + 40 * d, 60) : QPoint(100 + 7 * (d - 6), 150 + 4 * (d % 2));
    return base + QPoint(int(std::lround(3 * std::sin(f * 0.7 + d))), int(std::lround(2 * std::cos(f * 0.5 + d))));
}

constexpr int kDots = 12;

Mode dotsMode()
{
    return {"dots",
            [](TrackingState&) {
                Init::TrackMode = 1;
                Init::DotType = 1;
                Init::SearchSizeDot = 21;
                Init::NumberOfDots = kDots;
                for (int d = 0; d < kDots; ++d) {
                    Init::BufDotX.set(d + 1, kFirst - 1, dotAt(d, kFirst - 1).x());
                    Init::BufDotY.set(d + 1, kFirst - 1, dotAt(d, kFirst - 1).y());
                }
            },
            [](int f) {
                QImage img = textured();
                for (int d = 0; d < kDots; ++d)
                    disc(img, dotAt(d, f), 3, qRgb(20 + 3 * d, 25, 30));
                return img;
            },
            [](TrackingState& st, const QImage& picture) { DotsStore::AutoSearchAllDots(st, picture); },
            [](const TrackingState&, int f, Left& l) {
                for (int d = 1; d <= kDots; ++d) {
                    l.values.push_back(Init::BufDotX(d, f));
                    l.values.push_back(Init::BufDotY(d, f));
                }
            }};
}

// ---------------------------------------------------------------------------------------
// Areas on a background that slides a pixel right and down a frame.

const std::vector<QRect> kAreaRects = {{30, 30, 40, 30}, {150, 90, 33, 41}, {240, 170, 50, 40}};

Mode areasMode()
{
    return {"areas",
            [](TrackingState&) {
                Init::TrackMode = 1;
                Init::DotType = 2;
                Init::TotalNrCorrAreas = int32_t(kAreaRects.size());
                const QImage start = textured(kFirst, kFirst);
                for (size_t k = 0; k < kAreaRects.size(); ++k) {
                    const int i = int(k) + 1;
                    const QRect r = kAreaRects[k];
                    Init::RefCorrArea.set(i, std::make_shared<Area>(Area{r.left(), r.left() + r.width(), r.top(),
                                                                          r.top() + r.height()}));
                    Init::RefCorrPict.set(i, Areas::AreaPicture(start, r.left(), r.top(), r.width(), r.height(),
                                                                StoreView()));
                    Init::CorrW.set(i, r.width());
                    Init::CorrH.set(i, r.height());
                }
            },
            [](int f) { return textured(f, f); },
            [](TrackingState& st, const QImage& picture) { AreasStore::TrackAllAreas(st, picture, StoreView()); },
            [](const TrackingState& st, int f, Left& l) {
                for (int i = 1; i <= int(kAreaRects.size()); ++i) {
                    l.values.push_back(Init::BufDotX(i, f));
                    l.values.push_back(Init::BufDotY(i, f));
                }
                l.values.push_back(st.CorrMinX);
                l.values.push_back(st.CorrMinY);
            }};
}

// ---------------------------------------------------------------------------------------
// The light marker, lit in every other frame, with a histogram selection copy kept from a
// hover in an earlier mode.

Mode markerMode()
{
    return {"light marker",
            [](TrackingState& st) {
                Init::TrackMode = 3;
                Init::LedArea = std::make_shared<Area>(Area{197, 222, 97, 122});
                Init::LedThreshold = 60;
                Init::LeftX = 20;
                Init::TopY = 180;
                Init::RightX = 60;
                Init::BotY = 220;
                st.SelectedPicture = QImage(41, 41, QImage::Format_RGB32);
            },
            [](int f) {
                QImage img = textured();
                for (int y = 100; y < 120; ++y)
                    for (int x = 200; x < 220; ++x)
                        if (f % 2 == 0 || (x + y) % 3 == 0)
                            img.setPixel(x, y, qRgb(250, 250, 240));
                return img;
            },
            [](TrackingState& st, const QImage& picture) { MarkerStore::ScanLed(st, picture); },
            [](const TrackingState&, int f, Left& l) { l.values.push_back(Init::SyncBuffer(f)); }};
}

// ---------------------------------------------------------------------------------------
// Straight borders over a dark band whose edges move.

int bandTopOf(int f)
{
    return 70 + 3 * f;
}
int bandBottomOf(int f)
{
    return 160 - 2 * f;
}

Mode straightMode(int type)
{
    return {type == 1 ? "one straight border" : "two straight borders",
            [type](TrackingState& st) {
                Init::TrackMode = 2;
                Init::BorderType = 1;
                Init::ScanBorderType = type;
                Init::SelLeftX = 60;
                Init::SelRightX = 250;
                Init::SelTopY = 40;
                Init::SelBotY = 200;
                Init::NrBorderSteps = 19;
                Init::NrScanPixels = 3;
                st.ThresholdScan = 50;
                st.LightToDark = true;
                st.UpOrDown = 2;
                st.SelectedPicture = QImage(10, 10, QImage::Format_RGB32);
            },
            [](int f) {
                QImage img = BorderShapes::BandFrame(kW, kH, bandTopOf(f), bandBottomOf(f));
                // Texture inside the selection's columns too: the scans average grey levels.
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; x += 5)
                        img.setPixel(x, y, texture(x, y));
                return img;
            },
            [](TrackingState& st, const QImage&) {
                BordersStore::ScanStraightFrame(st, true, [&st](int32_t first, int32_t last, int32_t c, int32_t d) {
                    BordersStore::ScanColumns(st, first, last, c, d, true);
                });
            },
            [](const TrackingState&, int f, Left& l) {
                for (int n = 0; n <= 20; ++n)
                    for (int c = 0; c <= 2; ++c)
                        l.values.push_back(Init::BorderBuf(n, f, c));
            }};
}

// ---------------------------------------------------------------------------------------
// A curved border along a ring that moves down, scanned by the step and drawn (and so
// scanned again) by the repaint, as a run does. With `unset`, the threshold is unset
// before the first frame and the scans take the copies of every half instead of their
// maps. `steps`: the border's steps along the ring.

Mode curvedMode(bool unset, int32_t steps = 24)
{
    static QImage canvas;
    return {steps != 24 ? "curved border of many scan lines" : unset ? "curved border, threshold unset" : "curved border",
            [unset, steps](TrackingState& st) {
                Init::TrackMode = 2;
                Init::BorderType = 1;
                Init::ScanBorderType = 3;
                Init::NrBorderSteps = steps;
                Init::BorderMarkerColor = RGB(255, 0, 0);
                st.Pi = 3.141592653589793;
                st.LengthHandleCurvedBorder = 25;
                st.ThresholdScan = unset ? 0 : 50;
                st.LightToDark = false;
                st.UpOrDown = 1;
                BorderShapes::ArcChain(st, QPointF(160, 330), 200, {235, 252.5, 270, 287.5, 305});
                canvas = QImage(kW, kH, QImage::Format_RGB32);
            },
            [](int f) {
                QImage img = BorderShapes::RingFrame(kW, kH, QPointF(160, 330 + f), 190, 215);
                for (int y = 0; y < kH; y += 2)
                    for (int x = 0; x < kW; ++x)
                        if (img.pixel(x, y) == qRgb(255, 255, 255))
                            img.setPixel(x, y, texture(x, y));
                return img;
            },
            [](TrackingState& st, const QImage&) {
                Graphics g(&canvas);
                Borders::ScanHooks storing;
                storing.store = true;
                BezierStore::ScanBezier(st, Init::TrackingPicture, g, storing);
                canvas.fill(qRgb(255, 255, 255));
                BezierStore::PlotBezierMain(st, Init::TrackingPicture, g, Borders::ScanHooks{});
            },
            [](const TrackingState& st, int f, Left& l) {
                l.values.push_back(st.HandleNr);
                l.values.push_back(Init::LeftX);
                l.values.push_back(Init::TopY);
                l.values.push_back(Init::RightX);
                l.values.push_back(Init::BotY);
                for (int n = 0; n <= 30; ++n)
                    for (int c = 0; c <= 3; ++c)
                        l.values.push_back(Init::BorderBuf(n, f, c));
            }};
}

} // namespace

TEST_F(RunRegions_, EveryModesStepFindsTheSameWhenAllOutsideItsRegionsIsNoise)
{
    for (const Mode& m : {dotsMode(), areasMode(), markerMode(), straightMode(1), straightMode(2),
                          curvedMode(false), curvedMode(true)})
        expectSameOnNoise(m);
}

// Scan lines a pixel or two apart: their halves' boxes (some 30 x 30 pixels each, 300 of
// them) add up to several frames, while together they lie along the ring. The frame is
// still fetched in parts, and the scans find what they find on the whole frame.
TEST_F(RunRegions_, ACurveOfManyLinesIsFetchedInPartsAlongIt)
{
    expectSameOnNoise(curvedMode(false, 150));
}

TEST_F(RunRegions_, TheStepsFindWhatTheScenesHold)
{
    // The comparisons above mean something only if the steps track: every dot on its
    // disc, the areas with their sliding background, the marker's blinking, both band
    // edges, the ring's edge on every scan line.
    const std::vector<Left> dots = track(dotsMode(), true);
    ASSERT_EQ(dots.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k)
        for (int d = 0; d < kDots; ++d) {
            // The close ones share their squares: an earlier square takes a later dot's
            // pixels, which that dot's own search then reads as black.
            if (d >= 6)
                continue;
            const QPoint truth = dotAt(d, kFirst + k);
            EXPECT_LE(std::abs(dots[k].values[2 * d] - truth.x()), 2) << "dot " << d + 1 << " frame " << kFirst + k;
            EXPECT_LE(std::abs(dots[k].values[2 * d + 1] - truth.y()), 2) << "dot " << d + 1;
        }

    const std::vector<Left> areas = track(areasMode(), true);
    ASSERT_EQ(areas.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k)
        for (size_t a = 0; a < kAreaRects.size(); ++a) {
            EXPECT_EQ(areas[k].values[2 * a], kAreaRects[a].left() + k) << "area " << a + 1;
            EXPECT_EQ(areas[k].values[2 * a + 1], kAreaRects[a].top() + k) << "area " << a + 1;
        }

    const std::vector<Left> marker = track(markerMode(), true);
    ASSERT_EQ(marker.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k)
        EXPECT_EQ(marker[k].values[0] == 20 * 20, (kFirst + k) % 2 == 0) << marker[k].values[0];

    const std::vector<Left> band = track(straightMode(2), true);
    ASSERT_EQ(band.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k)
        for (int n = 1; n <= 19; ++n) {
            EXPECT_LE(std::abs(band[k].values[3 * n + 1] - bandTopOf(kFirst + k)), 1) << n;
            EXPECT_LE(std::abs(band[k].values[3 * n + 2] - (bandBottomOf(kFirst + k) - 1)), 1) << n;
        }

    const std::vector<Left> ring = track(curvedMode(false), true);
    ASSERT_EQ(ring.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        const int lines = ring[k].values[0];
        ASSERT_GE(lines, 20);
        for (int n = 1; n <= lines && n <= 30; ++n) {
            const int at = 5 + 4 * n;
            const QPointF c(160, 330 + kFirst + k);
            const QPointF a(ring[k].values[at] + 2.5, ring[k].values[at + 1] + 2.5);
            EXPECT_NEAR(std::hypot(a.x() - c.x(), a.y() - c.y()), 190, 2.5) << "line " << n;
        }
    }
}

// The areas' block matching and the marker's count read the frame's own pixels however the
// frame is drawn: at any zoom and frame origin their rectangles are told in frame pixels,
// and the steps find the same with everything outside them noise. Flipped frames are still
// taken whole.
TEST_F(RunRegions_, AreasAndTheMarkerReadTheirRegionsOfAZoomedFrame)
{
    struct View {
        double zoom;
        int orgX, orgY;
    };
    for (const View v : {View{8, 0, 0}, View{3, -7, 5}, View{2.5, 11, -4}, View{0.5, 100, 40}, View{1, 5, 3}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << v.zoom << " origin " << v.orgX << "," << v.orgY);
        const auto zoomed = [v](Mode m) {
            const auto setUp = m.setUp;
            m.setUp = [setUp, v](TrackingState& st) {
                Init::Zoom = v.zoom;
                Init::FrameOrgX = v.orgX;
                Init::FrameOrgY = v.orgY;
                setUp(st);
            };
            return m;
        };
        Mode marker = zoomed(markerMode());
        // The run counts the marker on the frame, for the canvas the frame is drawn on.
        marker.step = [v](TrackingState& st, const QImage& picture) {
            MarkerStore::ScanLedOnFrame(st, picture, QSize(Int(kW * v.zoom), Int(kH * v.zoom)));
        };
        expectSameOnNoise(zoomed(areasMode()));
        expectSameOnNoise(marker);
        // Where the marker's count is read from the frame or from the canvas it is drawn
        // on, it is the same.
        const std::vector<Left> onFrame = track(marker, false);
        Mode drawn = marker;
        drawn.step = [v](TrackingState& st, const QImage& picture) {
            QImage canvas;
            FrameView::FrameOnCanvasInto(canvas, picture, Int(kW * v.zoom), Int(kH * v.zoom), kW, kH, v.zoom, v.orgX,
                                         v.orgY);
            MarkerStore::ScanLed(st, canvas);
        };
        EXPECT_EQ(track(drawn, false), onFrame);

        reset();
        TrackingState st;
        zoomed(areasMode()).setUp(st);
        st.CurrFrameNr = kFirst;
        EXPECT_TRUE(RunRegions::OfFrame(st, QSize(kW, kH), Init::TrackingPicture, RunStore::KindsOfMode()).has_value());
        Init::FlipPictureVert = true;
        EXPECT_FALSE(RunRegions::OfFrame(st, QSize(kW, kH), Init::TrackingPicture, RunStore::KindsOfMode()).has_value());
    }
}

TEST_F(RunRegions_, AFrameNotReadAsDrawnIsTakenWhole)
{
    struct Case {
        const char* what;
        std::function<void()> set;
        QSize picture;
    };
    const std::vector<Case> cases = {
        {"zoom 2", [] { Init::Zoom = 2.0; }, QSize(kW, kH)},
        {"zoom 0.5", [] { Init::Zoom = 0.5; }, QSize(kW, kH)},
        {"frame origin", [] { Init::FrameOrgX = 5; }, QSize(kW, kH)},
        {"frame origin above", [] { Init::FrameOrgY = -3; }, QSize(kW, kH)},
        {"left-right flip", [] { Init::FlipPictureHoriz = true; }, QSize(kW, kH)},
        {"top-bottom flip", [] { Init::FlipPictureVert = true; }, QSize(kW, kH)},
        {"picture of another size", [] {}, QSize(kW + 2, kH)},
        {"no picture", [] {}, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        TrackingState st;
        dotsMode().setUp(st);
        st.CurrFrameNr = kFirst;
        ASSERT_TRUE(RunRegions::OfFrame(st, QSize(kW, kH), Init::TrackingPicture, RunStore::KindsOfMode()).has_value());
        c.set();
        EXPECT_FALSE(RunRegions::OfFrame(st, c.picture, Init::TrackingPicture, RunStore::KindsOfMode()).has_value());
    }
}

TEST_F(RunRegions_, RegionsStayInsideTheFrameAndSquaresAsLargeAsItTakeItWhole)
{
    TrackingState st;
    dotsMode().setUp(st);
    st.CurrFrameNr = kFirst;
    // A dot on the edge: its square is cut to the frame.
    Init::BufDotX.set(1, kFirst - 1, 2);
    Init::BufDotY.set(1, kFirst - 1, kH - 1);
    const std::optional<std::vector<QRect>> regions = RunRegions::OfFrame(st, QSize(kW, kH), Init::TrackingPicture, RunStore::KindsOfMode());
    ASSERT_TRUE(regions.has_value());
    ASSERT_EQ(regions->size(), size_t(kDots));
    for (const QRect& r : *regions)
        EXPECT_TRUE(QRect(0, 0, kW, kH).contains(r));
    EXPECT_EQ(regions->front(), QRect(QPoint(0, kH - 11), QPoint(12, kH - 1)));

    // Squares that cover the frame between them: nothing to gain.
    Init::SearchSizeDot = 4000;
    EXPECT_FALSE(RunRegions::OfFrame(st, QSize(kW, kH), Init::TrackingPicture, RunStore::KindsOfMode()).has_value());
    // A mode that reads nothing asks for nothing.
    Init::TrackMode = 4;
    const std::optional<std::vector<QRect>> none = RunRegions::OfFrame(st, QSize(kW, kH), Init::TrackingPicture, RunStore::KindsOfMode());
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

namespace {

QRegion unionOf(const std::vector<QRect>& rects)
{
    QRegion u;
    for (const QRect& r : rects)
        u += r;
    return u;
}

} // namespace

TEST_F(RunRegions_, SeveralKindsAskForTheUnionOfTheirRegionsAndNothingWithinAnother)
{
    // Ten dots, a straight border (its scan within its selection copy) and the marker, and a
    // dot whose square lies within the border's scan.
    TrackingState st;
    dotsMode().setUp(st);
    straightMode(1).setUp(st);
    markerMode().setUp(st);
    st.CurrFrameNr = kFirst;
    Init::BufDotX.set(1, kFirst - 1, 120);
    Init::BufDotY.set(1, kFirst - 1, 100);
    const QSize size(kW, kH);
    const QImage& held = Init::TrackingPicture;
    using K = DataFiles::Kind;
    const auto regions = [&](const std::vector<K>& kinds) {
        const std::optional<std::vector<QRect>> r = RunRegions::OfFrame(st, size, held, kinds);
        EXPECT_TRUE(r.has_value());
        return r.value_or(std::vector<QRect>());
    };
    const std::vector<K> kinds{K::Dot, K::Border, K::Sync};
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "with the selection copy" : "without a selection copy");
        // Each kind alone; the copy, where there is one, is the border's selection (the
        // dots and the marker alone would copy the dots' own).
        st.SelectedPicture = QImage();
        std::vector<QRect> each = regions({K::Dot});
        EXPECT_EQ(each.size(), size_t(kDots));
        const std::vector<QRect> marker = regions({K::Sync});
        each.insert(each.end(), marker.begin(), marker.end());
        if (copy)
            st.SelectedPicture = QImage(10, 10, QImage::Format_RGB32);
        const std::vector<QRect> border = regions({K::Border});
        each.insert(each.end(), border.begin(), border.end());
        const std::vector<QRect> all = regions(kinds);
        EXPECT_EQ(unionOf(all), unionOf(each));
        EXPECT_LT(all.size(), each.size());
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = 0; j < all.size(); ++j)
                EXPECT_FALSE(i != j && all[j].contains(all[i])) << i << " lies within " << j;
    }
}
