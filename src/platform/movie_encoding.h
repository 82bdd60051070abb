#pragma once
// How the movie writer stores pictures for each codec: the pixel layout, the range and the
// colour matrix, from the codec, the user's options and the picture size. Rules only, no
// encoder: the writer checks the encoder takes the layout chosen.
#include "platform/movie.h"

#include <QString>

struct MovieEncoding {
    int pixelFormat = -1;     // the library's pixel format; -1: the codec cannot store these pictures
    bool fullRange = false;   // YUV in full range (RGB is always stored whole)
    bool unofficial = false;  // a limited-range JPEG, which its standard does not know
    int matrix = 0;           // the converter's SWS_CS_* the pictures are converted with
    int colorSpace = 2;       // the library's colour space signalled in the stream (2: unspecified)

    // "yuv420p limited bt601 as smpte170m": the layout, range, matrix and what is signalled,
    // by the library's names.
    QString describe() const;
};

MovieEncoding ChooseMovieEncoding(MovieCodec codec, const MovieWriter::Options& options, int width, int height);
