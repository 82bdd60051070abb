#pragma once
// What a video's container header says of it, read without decoding a picture: for
// checks made before a batch opens any video for real (the outputs' size, the frame
// size a set-up wants). The header may be wrong or silent; the reader (movie.h) is what
// counts once a video is tracked.
#include <QString>

#include <cstdint>
#include <optional>

struct MovieHeader {
    int32_t width = 0, height = 0;  // 0: the header does not tell
    // The frames the header claims (its count, else its duration at its rate); 0 when it
    // tells neither.
    int64_t frames = 0;
    // The container's `creation_time` tag (else the video stream's) as FFmpeg gives it,
    // "2026-03-01T08:30:00.000000Z"; empty when the file tells none.
    QString creationTime;
};

// nullopt with *why (the library's words) when the file is no video it can open.
std::optional<MovieHeader> readMovieHeader(const QString& path, QString* why);
