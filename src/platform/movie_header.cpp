#include "platform/movie_header.h"

#include "platform/movie_av.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cmath>

std::optional<MovieHeader> readMovieHeader(const QString& path, QString* why)
{
    AVFormatContext* raw = nullptr;
    // The same doors as the reader's.
    const int ret = movieav::openPlainFile(&raw, movieav::fileUrl(path));
    if (ret < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, text, sizeof(text));
        *why = QString::fromUtf8(text);
        return std::nullopt;
    }
    const movieav::InputPtr fmt(raw);
    // No stream info is looked for: that decodes pictures, and the containers a camera
    // writes tell size, count or duration in their headers.
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        *why = QStringLiteral("it holds no video stream");
        return std::nullopt;
    }
    const AVStream* st = fmt->streams[index];
    MovieHeader h;
    const AVDictionaryEntry* created = av_dict_get(fmt->metadata, "creation_time", nullptr, 0);
    if (!created)
        created = av_dict_get(st->metadata, "creation_time", nullptr, 0);
    if (created && created->value)
        h.creationTime = QString::fromUtf8(created->value).trimmed();
    h.width = st->codecpar->width;
    h.height = st->codecpar->height;
    if (st->nb_frames > 0) {
        h.frames = st->nb_frames;
    } else {
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        double seconds = 0;
        // Matroska keeps the track's own length apart from the file's, which a longer
        // sound track makes longer: an intact clip was said to hold fewer frames than its
        // header claimed.
        if (st->duration > 0 && st->time_base.den > 0)
            seconds = double(st->duration) * av_q2d(st->time_base);
        else if (const double track = movieav::matroskaTrackSeconds(fmt.get(), st); track > 0)
            seconds = track;
        else if (fmt->duration > 0)
            seconds = double(fmt->duration) / AV_TIME_BASE;
        if (rate.num > 0 && rate.den > 0 && seconds > 0)
            h.frames = int64_t(std::ceil(seconds * av_q2d(rate)));
    }
    return h;
}
