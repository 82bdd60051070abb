#pragma once
// A damaged clip read whole by the program's reader, for the tests that hold what it tells
// of each frame against another reading (another thread count, FFmpeg's own decode).
#include "platform/movie.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <vector>

struct Reading {
    int count = 0;
    std::set<int> missing, damaged;
    std::vector<QByteArray> pictures;   // MD5 of each frame's RGB32 bytes; empty: no picture
};

// Every frame read forward, from frame `from` to the end and then from the start (a
// reader that lands in the middle by a seek, as a window does), with `threads` decoder
// threads.
inline Reading readWith(const QString& path, int threads, int from = 0)
{
    MovieReader::setDecoderThreads(threads);
    QString error;
    auto movie = MovieReader::open(path, &error);
    MovieReader::setDecoderThreads(0);
    Reading r;
    EXPECT_TRUE(movie) << error.toStdString();
    if (!movie)
        return r;
    r.count = movie->frameCount();
    r.pictures.resize(r.count);
    for (int i = 0; i < r.count; ++i) {
        const int k = (from + i) % r.count;
        const QImage img = movie->frame(k);
        if (img.isNull())
            continue;
        QCryptographicHash h(QCryptographicHash::Md5);
        for (int y = 0; y < img.height(); ++y)
            h.addData(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4));
        r.pictures[k] = h.result();
    }
    for (int k = 0; k < r.count; ++k) {
        if (movie->isMissing(k))
            r.missing.insert(k);
        if (movie->isDamaged(k))
            r.damaged.insert(k);
    }
    return r;
}
