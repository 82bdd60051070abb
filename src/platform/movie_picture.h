#pragma once
// Decoded frames turned into the pictures the program shows: RGB32 at the frame size, in
// memory the converter may overrun (paddedPicture), with the stream's colour matrix and
// range, stretched to square pixels and turned upright. One job: the decoder's frames in,
// pictures out; it keeps no frame and knows nothing of frame numbers.
#include "platform/movie_av.h"

#include <QImage>

#include <cstdint>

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

private:
    int m_scaledWidth = 0, m_scaledHeight = 0;
    Orientation m_turn;
    movieav::SwsPtr m_sws;
    int m_width = 0, m_height = 0, m_format = -1, m_cs = -1, m_full = -1, m_threads = 0;
    QImage m_unturned;
};
