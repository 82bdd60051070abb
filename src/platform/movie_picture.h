#pragma once
// Decoded frames turned into the pictures the program shows: RGB32 at the frame size, in
// memory the converter may overrun (paddedPicture), with the stream's colour matrix and
// range, stretched to square pixels and turned upright. One job: the decoder's frames in,
// pictures out; it keeps no frame and knows nothing of frame numbers.
#include "platform/movie_av.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

// How the decoded picture is turned for showing: the picture's x and y swapped, then
// mirrored in x and in y (in the coordinates of the picture as stored).
struct Orientation {
    bool swap = false;
    bool mirrorX = false;
    bool mirrorY = false;
    bool identity() const { return !swap && !mirrorX && !mirrorY; }
};

// The turn and flip a player gives a stream with this display matrix (nine entries, or
// nullptr for none).
Orientation orientationOf(const int32_t* displayMatrix);

// Converts decoded frames into pictures of one shape, keeping its scaler between frames
// of the same size and layout. Not shared between threads: the reader keeps one for its
// caller and one for its read-ahead.
class PictureConverter {
public:
    // Pictures are made at scaledWidth x scaledHeight from the stored size, then turned.
    void setShape(int scaledWidth, int scaledHeight, Orientation turn);
    // Converts f into `into`, a paddedPicture of the shown size (the scaled size, turned),
    // with `threads` slice threads; false when the library cannot.
    bool convert(const AVFrame* f, QImage& into, int threads);
    // Converts only the rectangles `parts` of the picture as shown (clipped to it) into
    // `into`, a paddedPicture of the shown size that nobody else holds, each widened to
    // whole blocks of the converter so that its pixels come out byte for byte as convert()
    // makes them; pixels around them may be written too. A stretched picture is converted
    // by bands of whole rows (see convertBands). False, with nothing written, where that
    // cannot be had by parts: a turned picture, a layout whose conversion mixes neighbouring
    // pixels (see partsExact), a frame of odd size in a layout with shared chroma.
    bool convertParts(const AVFrame* f, QImage& into, const std::vector<QRect>& parts);
    // Whether convertParts converts frames of this layout (an AVPixelFormat) by parts.
    static bool partsExact(int format);

private:
    struct PartScaler {
        int width = 0, height = 0, scaledWidth = 0;
        movieav::SwsPtr sws;
    };
    // A stretched picture's rows that `parts` cover, each converted in a band of whole
    // rows; false where the bands would not come out as the whole.
    bool convertBands(const AVFrame* f, QImage& into, const std::vector<QRect>& parts);
    SwsContext* partScaler(const AVFrame* f, int width, int height, int scaledWidth);
    void setColours(SwsContext* sws, const AVFrame* f);
    std::vector<PartScaler> m_parts;   // by part size, for the layout and colours below
    int m_partFormat = -1, m_partCs = -1, m_partFull = -1;
    QImage m_band;   // a stretched picture's band, before its rows asked are copied out

    int m_scaledWidth = 0, m_scaledHeight = 0;
    Orientation m_turn;
    movieav::SwsPtr m_sws;
    int m_width = 0, m_height = 0, m_format = -1, m_cs = -1, m_full = -1, m_threads = 0;
    QImage m_unturned;
};
