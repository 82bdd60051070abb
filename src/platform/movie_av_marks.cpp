// Marks in a picture buffer that show which parts of it the decoder never wrote: HEVC
// whose slice data end early (noise that its arithmetic decoder reads as the slice's end)
// leaves the rest of the picture as it found it, without a word and without an error
// flag. The buffer then shows whatever it held before, which changes from run to run.
#include "platform/movie_av.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace movieav {

namespace {

// A block of 16 x 16 pixels of the first plane holds a mark of 16 samples: rows 3, 4,
// 11 and 12, columns 3, 4, 11 and 12. HEVC's smallest coding tree block is 16 x 16, and
// its deblocking filter changes at most 3 samples on either side of the 8 x 8 grid, so a
// block the decoder did not reach keeps its mark whole, and one it decoded keeps none of it
// but by a chance of 2^-128. A block cut by the picture's bottom or right edge (a height
// of 120 leaves 8 rows below the last whole block; HEVC's sizes are whole multiples of 8)
// holds the spots that fit: rows 3 and 4, 8 samples, a chance of 2^-64. Left unmarked, a
// last row of coding blocks the decoder never reached showed whatever its buffer held
// before, which changed from run to run, in a frame told intact.
constexpr int kBlock = 16;
constexpr int kSpots[4] = {3, 4, 11, 12};
constexpr uint8_t kMark[16] = {0xA7, 0x1F, 0xE3, 0x58, 0x3C, 0xD1, 0x96, 0x0B,
                               0x6E, 0xF2, 0x29, 0xB4, 0x85, 0x40, 0xCB, 0x7D};

// The byte of the mark for spot (i, j), sample byte b.
uint8_t markByte(int i, int j, int b)
{
    return static_cast<uint8_t>(kMark[(i * 4 + j + b) & 15] ^ (b * 0x5B));
}

// Bytes a pixel of the first plane takes; 0 where the layout is not one the marks fit.
int pixelBytes(const AVFrame* f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return 0;
    return d->comp[0].step > 0 && d->comp[0].step <= 8 ? d->comp[0].step : 0;
}

} // namespace

void markUnwritten(AVFrame* f)
{
    const int bytes = pixelBytes(f);
    if (!bytes || !f->data[0] || f->linesize[0] <= 0)
        return;
    for (int by = 0; by < f->height; by += kBlock)
        for (int bx = 0; bx < f->width; bx += kBlock)
            for (int i = 0; i < 4 && by + kSpots[i] < f->height; ++i) {
                uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(by + kSpots[i]) * f->linesize[0];
                for (int j = 0; j < 4 && bx + kSpots[j] < f->width; ++j)
                    for (int b = 0; b < bytes; ++b)
                        row[(bx + kSpots[j]) * bytes + b] = markByte(i, j, b);
            }
}

bool unwrittenIn(AVFrame* f, bool repaint)
{
    const int bytes = pixelBytes(f);
    if (!bytes || !f->data[0] || !f->buf[0] || f->linesize[0] <= 0)
        return false;
    // The marks lie on the grid of the buffer as it was given to the decoder, whose first
    // plane starts the buffer; a picture cropped at its top or left starts further in.
    const ptrdiff_t into = f->data[0] - f->buf[0]->data;
    if (into < 0)
        return false;
    const int top = static_cast<int>(into / f->linesize[0]);
    const int leftBytes = static_cast<int>(into % f->linesize[0]);
    if (leftBytes % bytes)
        return false;
    const int left = leftBytes / bytes;
    uint8_t* origin = f->buf[0]->data;
    // The spots of the picture as shown: a block cut by its bottom or right edge has those
    // rows and columns of them that fit (see kBlock).
    const int bottom = top + f->height;
    const int right = left + f->width;
    const auto rowsIn = [&](int by) {
        int n = 0;
        while (n < 4 && by + kSpots[n] < bottom)
            ++n;
        return n;
    };
    const auto columnsIn = [&](int bx) {
        int n = 0;
        while (n < 4 && bx + kSpots[n] < right)
            ++n;
        return n;
    };
    bool found = false;
    for (int by = (top + kBlock - 1) / kBlock * kBlock; by < bottom; by += kBlock)
        for (int bx = (left + kBlock - 1) / kBlock * kBlock; bx < right; bx += kBlock) {
            const int rows = rowsIn(by);
            const int columns = columnsIn(bx);
            if (rows < 2 || columns < 2)
                continue;   // too few spots to tell a mark from what was decoded
            bool whole = true;
            for (int i = 0; i < rows && whole; ++i) {
                const uint8_t* row = origin + static_cast<ptrdiff_t>(by + kSpots[i]) * f->linesize[0];
                for (int j = 0; j < columns && whole; ++j)
                    for (int b = 0; b < bytes && whole; ++b)
                        whole = row[(bx + kSpots[j]) * bytes + b] == markByte(i, j, b);
            }
            if (!whole)
                continue;
            found = true;
            if (!repaint)
                return true;
            // In a buffer cleared before decoding, the block is otherwise as cleared: its
            // marks take the colour of the pixel beside them.
            for (int i = 0; i < rows; ++i) {
                uint8_t* row = origin + static_cast<ptrdiff_t>(by + kSpots[i]) * f->linesize[0];
                for (int j = 0; j < columns; ++j)
                    std::memcpy(row + (bx + kSpots[j]) * bytes, row + (bx + (j < 2 ? 2 : 10)) * bytes,
                                static_cast<size_t>(bytes));
            }
        }
    return found;
}

} // namespace movieav
