#pragma once
// Pictures in which every column and row differs, compared pixel for pixel with the
// library's own decoding, for the programs that hold the reader's and writer's buffers at
// every frame size (movie_buffers_test, movie_buffers_written_test).
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

inline constexpr int kFrames = 2;

// A picture in which every column and row differs, in colour, so that a column left
// unwritten or a row written twice shows.
inline QImage gradient(int index, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb((x * 7 + index * 40) & 0xFF, (y * 11 + x / 3) & 0xFF, (x ^ y ^ (index * 90)) & 0xFF);
    }
    return img;
}

// The first row and column at which two pictures differ, as text; empty when equal.
inline QString firstDifference(const QImage& got, const QImage& want)
{
    if (got.size() != want.size())
        return QStringLiteral("size %1x%2, not %3x%4")
            .arg(got.width()).arg(got.height()).arg(want.width()).arg(want.height());
    for (int y = 0; y < want.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        for (int x = 0; x < want.width(); ++x)
            if ((a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF))
                return QStringLiteral("pixel (%1, %2): %3, not %4")
                    .arg(x).arg(y).arg(a[x] & 0xFFFFFF, 6, 16, QLatin1Char('0')).arg(b[x] & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    }
    return QString();
}

// Reads every frame of the clip forward and compares each with the library's own
// decoding; frames converted ahead and on request alike.
inline void expectReferencePictures(const QString& path, const char* what)
{
    const std::vector<QImage> want = AvReference::decodeAll(path);
    ASSERT_FALSE(want.empty()) << what;
    QString error;
    auto movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << what << ": " << error.toStdString();
    ASSERT_EQ(movie->frameCount(), static_cast<int>(want.size())) << what;
    for (int k = 0; k < movie->frameCount(); ++k) {
        const QImage got = movie->frame(k);
        ASSERT_FALSE(got.isNull()) << what << " frame " << k;
        EXPECT_EQ(firstDifference(got, want[k]).toStdString(), "") << what << " frame " << k;
    }
}

class PaddedBuffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        threads = MovieReader::conversionThreads();
        // Two threads split each picture in two slices, where a slice's overrun lands on
        // the other's first row.
        MovieReader::setConversionThreads(2);
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override { MovieReader::setConversionThreads(threads); }

    QTemporaryDir tmp;
    int threads = 1;
};

// Widths on both sides of the converter's 16-pixel blocks and the common camera widths
// that are not a whole number of them.
inline std::vector<int> widths()
{
    std::vector<int> w;
    for (int x = 318; x <= 338; ++x)
        w.push_back(x);
    w.push_back(1366);
    w.push_back(1918);
    return w;
}
