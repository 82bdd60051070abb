#pragma once
// The long recording the tests share: some 20,000 tiny frames, past the 9,000 the tables
// once held, of the scene with three dots (Motion JPEG, quick to write and to read). Each
// frame carries its number in a strip along its bottom, clear of the dots' paths, so a
// picture shown or written can be told from its neighbours.
#include "support/sample_scene.h"
#include "support/test_clips.h"

#include <QImage>
#include <QString>

namespace LongClip {

inline constexpr int kFrames = 20011;

inline SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.width = 128;
    l.height = 96;
    l.dots = 3;
    l.band = false;
    l.marker = false;
    return l;
}

// The strip: cells of 8 x 12 pixels along the bottom 12 rows, one bit of the picture's
// number each (white for 1), lowest bit first, as many as the width holds (16 at 128
// pixels). The dots stay above row 50.
inline constexpr int kCellWidth = 8;
inline constexpr int kStripHeight = 12;

inline void stamp(QImage& img, int number)
{
    for (int bit = 0; bit < img.width() / kCellWidth; ++bit) {
        const QRgb v = (number >> bit) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        for (int y = img.height() - kStripHeight; y < img.height(); ++y)
            for (int x = bit * kCellWidth; x < (bit + 1) * kCellWidth; ++x)
                img.setPixel(x, y, v);
    }
}

// Picture i of the clip (frame i + 1).
inline QImage picture(int i)
{
    QImage img = SampleScene::frame(layout(), i);
    stamp(img, i);
    return img;
}

// The number a picture stamped so carries, read in a picture of `height` rows from the
// top of `shown` (the frame's own pixels: no zoom, origin 0); -1 where a cell is neither
// black nor white.
inline int numberIn(const QImage& shown, int height = layout().height)
{
    const int top = height - kStripHeight;
    if (shown.width() < kCellWidth || shown.height() < height || top < 0)
        return -1;
    int n = 0;
    for (int bit = 0; bit < shown.width() / kCellWidth; ++bit) {
        int sum = 0, count = 0;
        // The cell's middle: a lossy codec blurs its edges.
        for (int y = top + 3; y < height - 3; ++y)
            for (int x = bit * kCellWidth + 2; x < (bit + 1) * kCellWidth - 2; ++x, ++count)
                sum += qGray(shown.pixel(x, y));
        const int mean = sum / count;
        if (mean > 170)
            n |= 1 << bit;
        else if (mean >= 85)
            return -1;
    }
    return n;
}

// Writes the clip at `path`; false with the reason in *error.
inline bool make(const QString& path, QString* error, int frames = kFrames)
{
    return TestClips::makeClip(path, MovieCodec::MotionJpeg, 25.0, frames, [](int i) { return picture(i); }, error);
}

} // namespace LongClip
