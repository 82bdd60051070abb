#include "platform/framesource.h"

#include <utility>

namespace FrameSource {

std::unique_ptr<MovieReader>& movieSlot()
{
    static std::unique_ptr<MovieReader> slot;
    return slot;
}

MovieReader* movie()
{
    return movieSlot().get();
}

void setMovie(std::unique_ptr<MovieReader> movie)
{
    movieSlot() = std::move(movie);
}

void clear()
{
    movieSlot().reset();
}

bool PositionAtFrame(MovieReader& movie, int32_t n, double rate, int32_t count)
{
    if (n < 1 || n > count || !(rate > 0))
        return false;
    const double t = FrameNumberTime(n, rate);
    // One index past the movie tells a time beyond its last picture apart from the last
    // picture itself: the reader would clamp it and show the last picture again.
    const int pictures = movie.frameCount();
    if (FrameIndexAt(t, movie.frameRate(), pictures + 1) >= pictures)
        return false;
    movie.setPosition(t);
    return true;
}

QImage PictureOfFrame(MovieReader& movie, int32_t n, double rate, int32_t count)
{
    if (!PositionAtFrame(movie, n, rate, count))
        return QImage();
    return movie.picture();
}

QImage PictureOfFrame(int32_t n, double rate, int32_t count)
{
    MovieReader* m = movie();
    return m ? PictureOfFrame(*m, n, rate, count) : QImage();
}

bool RegionsOfFrame(MovieReader& movie, int32_t n, double rate, int32_t count, const std::vector<QRect>& regions,
                    QImage& into)
{
    if (!PositionAtFrame(movie, n, rate, count))
        return false;
    return movie.pictureRegions(regions, into);
}

FrameState StateOfFrame(MovieReader& movie, int32_t n, double rate, int32_t count)
{
    if (n < 1 || n > count || !(rate > 0))
        return FrameState::Missing;
    const int pictures = movie.frameCount();
    const int k = FrameIndexAt(FrameNumberTime(n, rate), movie.frameRate(), pictures + 1);
    if (k >= pictures || movie.isMissing(k))
        return FrameState::Missing;
    return movie.isDamaged(k) ? FrameState::Damaged : FrameState::Intact;
}

double OwnTimeOfFrame(MovieReader& movie, int32_t n, double rate, int32_t count)
{
    const double t = FrameNumberTime(n, rate);
    if (n < 1 || n > count || !(rate > 0))
        return t;
    const int pictures = movie.frameCount();
    const int k = FrameIndexAt(t, movie.frameRate(), pictures + 1);
    return k < pictures ? movie.presentationTime(k) : t;
}

FrameState StateOfFrame(int32_t n, double rate, int32_t count)
{
    MovieReader* m = movie();
    return m ? StateOfFrame(*m, n, rate, count) : FrameState::Missing;
}

} // namespace FrameSource
