// The pictures of clips the program's writer makes survive the video library's vector
// code at every frame size, written and read back: lossless 4:2:0 clips equal the
// library's own decoding, and every width reads back as written (see padded_buffers.h).
// Run under valgrind as well.
#include "padded_buffers.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

TEST_F(PaddedBuffers, LosslessFourTwoZeroClipsEqualTheLibrarysDecodingInEveryPixel)
{
    for (int width : {322, 426, 854, 1366}) {
        const int height = width * 9 / 16 / 2 * 2;
        const QString path = tmp.filePath(QStringLiteral("lossless-%1.mkv").arg(width));
        MovieWriter::Options yuv;
        yuv.pixels = MovieWriter::Pixels::Yuv420;
        QString error;
        ASSERT_TRUE(TestClips::makeClip(path, MovieCodec::Ffv1, 25.0, 4,
                                        [&](int i) { return gradient(i, width, height); }, &error, yuv))
            << width << ": " << error.toStdString();
        expectReferencePictures(path, qPrintable(QStringLiteral("FFV1 4:2:0 %1x%2").arg(width).arg(height)));
    }
}

// The writer converts each appended picture, tight rows and all, and reads back exactly
// what was drawn where its codec is lossless; lossy codecs at least keep the frame's
// number.
TEST_F(PaddedBuffers, TheWriterTakesPicturesOfEveryWidth)
{
    for (int width : widths()) {
        const int height = 48 + (width % 2);
        const QString path = tmp.filePath(QStringLiteral("written-%1.mkv").arg(width));
        QString error;
        ASSERT_TRUE(TestClips::makeLosslessClip(path, 25.0, kFrames,
                                                [&](int i) { return gradient(i, width, height); }, &error))
            << width << ": " << error.toStdString();
        auto movie = MovieReader::open(path, &error);
        ASSERT_TRUE(movie) << error.toStdString();
        for (int k = 0; k < kFrames; ++k)
            EXPECT_EQ(firstDifference(movie->frame(k), gradient(k, width, height)).toStdString(), "")
                << width << "x" << height << " frame " << k;
    }
    for (MovieCodec codec : MovieWriter::availableCodecs()) {
        for (int width : {318, 325, 332, 1366}) {
            // 4:2:0 codecs take even sizes only.
            const bool even = codec == MovieCodec::Mpeg4;
            const int w = even ? width / 2 * 2 : width;
            const int h = even ? 48 : 49;
            const QString path = tmp.filePath(QStringLiteral("codec-%1-%2.mkv").arg(int(codec)).arg(w));
            QString error;
            ASSERT_TRUE(TestClips::makeClip(path, codec, 25.0, 3,
                                            [&](int i) { return TestClips::indexPattern(i, w, h); }, &error))
                << MovieWriter::codecName(codec).toStdString() << " " << w << ": " << error.toStdString();
            auto movie = MovieReader::open(path, &error);
            ASSERT_TRUE(movie) << error.toStdString();
            for (int k = 0; k < movie->frameCount(); ++k)
                EXPECT_EQ(TestClips::readIndexPattern(movie->frame(k)), k)
                    << MovieWriter::codecName(codec).toStdString() << " " << w << "x" << h << " frame " << k;
        }
    }
}

} // namespace
