// The writer's rules for storing pictures: pixel layout, range and colour matrix for each
// codec, option and picture size, as one table.
#include "platform/movie_encoding.h"

#include <gtest/gtest.h>

namespace {

using Pixels = MovieWriter::Pixels;
using Range = MovieWriter::Range;
using Matrix = MovieWriter::Matrix;

struct Case {
    MovieCodec codec;
    Pixels pixels;
    Range range;
    Matrix matrix;
    int width, height;
    const char* expected;
};

TEST(MovieEncoding, EachCodecStoresPicturesByItsRules)
{
    const Case cases[] = {
        // JPEG: full range by its standard, BT.601 at any size; limited is unofficial.
        {MovieCodec::MotionJpeg, Pixels::Default, Range::Default, Matrix::Default, 320, 240, "yuvj420p full bt601 as smpte170m"},
        {MovieCodec::MotionJpeg, Pixels::Default, Range::Default, Matrix::Default, 1920, 1080, "yuvj420p full bt601 as smpte170m"},
        {MovieCodec::MotionJpeg, Pixels::Yuv422, Range::Limited, Matrix::Default, 320, 240, "yuv422p limited unofficial bt601 as smpte170m"},
        {MovieCodec::MotionJpeg, Pixels::Yuv444, Range::Full, Matrix::Default, 321, 241, "yuvj444p full bt601 as smpte170m"},
        {MovieCodec::MotionJpeg, Pixels::Rgb, Range::Default, Matrix::Default, 320, 240, "none"},
        // H.264 and HEVC: 4:2:0 where the size allows, 4:4:4 for odd sizes; the matrix
        // follows the height unless asked for.
        {MovieCodec::H264, Pixels::Default, Range::Default, Matrix::Default, 320, 240, "yuv420p limited bt601 as smpte170m"},
        {MovieCodec::H264, Pixels::Default, Range::Default, Matrix::Default, 1280, 720, "yuv420p limited bt709 as bt709"},
        {MovieCodec::H264, Pixels::Default, Range::Default, Matrix::Default, 321, 240, "yuv444p limited bt601 as smpte170m"},
        {MovieCodec::H264, Pixels::Default, Range::Default, Matrix::Default, 320, 241, "yuv444p limited bt601 as smpte170m"},
        {MovieCodec::H264, Pixels::Yuv420, Range::Default, Matrix::Default, 321, 240, "none"},
        {MovieCodec::H264, Pixels::Yuv422, Range::Default, Matrix::Default, 320, 241, "yuv422p limited bt601 as smpte170m"},
        {MovieCodec::H264, Pixels::Yuv422, Range::Default, Matrix::Default, 321, 240, "none"},
        {MovieCodec::H264, Pixels::Default, Range::Full, Matrix::Bt709, 320, 240, "yuv420p full bt709 as bt709"},
        {MovieCodec::H264, Pixels::Default, Range::Default, Matrix::Unspecified, 1920, 1080, "yuv420p limited bt709 as unknown"},
        {MovieCodec::Hevc, Pixels::Default, Range::Default, Matrix::Bt601, 1920, 1080, "yuv420p limited bt601 as smpte170m"},
        {MovieCodec::Hevc, Pixels::Rgb, Range::Default, Matrix::Default, 320, 240, "none"},
        // FFV1: lossless RGB unless asked for YUV.
        {MovieCodec::Ffv1, Pixels::Default, Range::Default, Matrix::Default, 321, 241, "bgr0 full bt601 as gbr"},
        {MovieCodec::Ffv1, Pixels::Yuv420, Range::Default, Matrix::Default, 1920, 1080, "yuv420p limited bt709 as bt709"},
        // MPEG-4 part 2: 4:2:0 in limited range only.
        {MovieCodec::Mpeg4, Pixels::Default, Range::Default, Matrix::Default, 320, 240, "yuv420p limited bt601 as smpte170m"},
        {MovieCodec::Mpeg4, Pixels::Default, Range::Full, Matrix::Default, 320, 240, "none"},
        {MovieCodec::Mpeg4, Pixels::Yuv444, Range::Default, Matrix::Default, 320, 240, "none"},
    };
    for (const Case& c : cases) {
        MovieWriter::Options options;
        options.pixels = c.pixels;
        options.range = c.range;
        options.matrix = c.matrix;
        EXPECT_EQ(ChooseMovieEncoding(c.codec, options, c.width, c.height).describe().toStdString(), c.expected)
            << MovieWriter::codecName(c.codec).toStdString() << " " << int(c.pixels) << " " << int(c.range) << " "
            << int(c.matrix) << " " << c.width << "x" << c.height;
    }
}

} // namespace
