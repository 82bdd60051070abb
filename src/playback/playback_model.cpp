#include "playback/playback_model.h"

#include "analysis/frame_view.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace PlayBackModel {

QSize MovieFrameSize(int32_t orgX, int32_t orgY, int32_t width, int32_t height, double zoom)
{
    const int32_t w = Int(orgX + width * zoom);
    const int32_t h = Int(orgY + height * zoom);
    if (w < 1 || h < 1)
        return QSize();
    return QSize(w, h);
}

int Progress(int32_t f, int32_t first, int32_t last)
{
    if (last <= first)
        return 100;
    return std::clamp(Int((double(f) - first) / (double(last) - first) * 100.0), 0, 100);
}

namespace {

// Linear between the points of a table of (slider, setting), slider rising.
struct Point {
    int percent;
    int setting;
};

template <size_t N>
int interpolate(const Point (&table)[N], int percent)
{
    const int p = std::clamp(percent, table[0].percent, table[N - 1].percent);
    for (size_t i = 1; i < N; ++i) {
        if (p <= table[i].percent) {
            const Point a = table[i - 1], b = table[i];
            const double t = double(p - a.percent) / double(b.percent - a.percent);
            return int(std::lround(a.setting + t * (b.setting - a.setting)));
        }
    }
    return table[N - 1].setting;
}

} // namespace

int EncoderQuality(MovieCodec codec, int percent)
{
    // Lower numbers are better for every codec here; the steps are finer at the good end,
    // where the eye sees them.
    static constexpr Point crf[] = {{1, 45}, {25, 30}, {50, 23}, {75, 18}, {100, 10}};
    static constexpr Point jpeg[] = {{1, 31}, {25, 12}, {50, 5}, {75, 2}, {100, 1}};
    static constexpr Point mpeg4[] = {{1, 31}, {25, 12}, {50, 6}, {75, 3}, {100, 1}};
    switch (codec) {
    // x264 and x265 share the constant-rate-factor scale.
    case MovieCodec::H264:
    case MovieCodec::Hevc: return interpolate(crf, percent);
    case MovieCodec::MotionJpeg: return interpolate(jpeg, percent);
    case MovieCodec::Mpeg4: return interpolate(mpeg4, percent);
    case MovieCodec::Ffv1: return 0;
    }
    return 0;
}

QString MovieExtension(MovieCodec codec)
{
    return codec == MovieCodec::Ffv1 ? QStringLiteral(".mkv") : QStringLiteral(".mov");
}

bool Millimetres(int32_t canvas, int32_t origin, double zoom, int32_t calibPixels, double calibMillimeters,
                 double* mm)
{
    if (!(zoom > 0) || calibPixels <= 0 || !(calibMillimeters > 0))
        return false;
    *mm = FrameView::CanvasToFrame(canvas, origin, zoom) / (calibPixels / calibMillimeters);
    return true;
}

} // namespace PlayBackModel
