// Grey levels are thresholds in every analysis, so the colours read from a movie must be
// the colours that went in: the stream's range (limited or full) and matrix (BT.601 or
// BT.709, and the size convention when none is signalled) must both be honoured.
#include "platform/movie.h"
#include "platform/numbers.h"
#include "support/test_clips.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Greys across the whole scale, the extremes included, and colours whose grey level
// (their largest channel) moves by several levels when a wrong matrix is used.
const QRgb kPatches[] = {
    qRgb(0, 0, 0),       qRgb(26, 26, 26),    qRgb(64, 64, 64),    qRgb(128, 128, 128),
    qRgb(191, 191, 191), qRgb(230, 230, 230), qRgb(255, 255, 255), qRgb(200, 40, 40),
    qRgb(40, 160, 40),   qRgb(40, 40, 200),   qRgb(220, 180, 60),  qRgb(90, 30, 140),
};
constexpr int kColumns = 4;
constexpr int kRows = 3;

QImage patches(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    for (int i = 0; i < kColumns * kRows; ++i)
        p.fillRect((i % kColumns) * w / kColumns, (i / kColumns) * h / kRows, w / kColumns, h / kRows,
                   QColor::fromRgb(kPatches[i]));
    return img;
}

// The pixel in the middle of patch i: far from the edges, where chroma subsampling and
// block coding blur neighbouring patches together.
QRgb middleOf(const QImage& img, int i)
{
    const int w = img.width(), h = img.height();
    return img.pixel((i % kColumns) * w / kColumns + w / (2 * kColumns),
                     (i / kColumns) * h / kRows + h / (2 * kRows));
}

struct ColourCase {
    const char* name;
    const char* ext;
    MovieCodec codec;
    int width, height;
    MovieWriter::Pixels pixels;
    MovieWriter::Range range;
    MovieWriter::Matrix matrix;
};

using Px = MovieWriter::Pixels;
using Rg = MovieWriter::Range;
using Mx = MovieWriter::Matrix;

const ColourCase kCases[] = {
    {"H264LimitedBt601", "mp4", MovieCodec::H264, 320, 240, Px::Yuv420, Rg::Limited, Mx::Bt601},
    {"H264FullBt601", "mp4", MovieCodec::H264, 320, 240, Px::Yuv420, Rg::Full, Mx::Bt601},
    // Signalled matrices win over the size convention, both ways.
    {"H264LimitedBt709AtSd", "mkv", MovieCodec::H264, 320, 240, Px::Yuv420, Rg::Limited, Mx::Bt709},
    {"H264LimitedBt601AtHd", "mkv", MovieCodec::H264, 1280, 720, Px::Yuv420, Rg::Limited, Mx::Bt601},
    // Nothing signalled: BT.601 below 720 lines, BT.709 from 720 up.
    {"H264UnsignalledSd", "mp4", MovieCodec::H264, 320, 240, Px::Yuv420, Rg::Limited, Mx::Unspecified},
    {"H264UnsignalledHd", "mp4", MovieCodec::H264, 1280, 720, Px::Yuv420, Rg::Limited, Mx::Unspecified},
    {"H264FullUnsignalledHd", "mov", MovieCodec::H264, 1280, 720, Px::Yuv420, Rg::Full, Mx::Unspecified},
    {"H264Yuv444Full", "mkv", MovieCodec::H264, 320, 240, Px::Yuv444, Rg::Full, Mx::Bt709},
    // JPEG is full-range BT.601 at any size.
    {"MjpegSd", "avi", MovieCodec::MotionJpeg, 320, 240, Px::Default, Rg::Default, Mx::Default},
    {"MjpegHd", "mov", MovieCodec::MotionJpeg, 1280, 720, Px::Default, Rg::Default, Mx::Default},
    {"MjpegLimited", "avi", MovieCodec::MotionJpeg, 320, 240, Px::Yuv422, Rg::Limited, Mx::Default},
    {"Mpeg4Limited", "avi", MovieCodec::Mpeg4, 320, 240, Px::Default, Rg::Default, Mx::Default},
    {"Ffv1Rgb", "mkv", MovieCodec::Ffv1, 320, 240, Px::Rgb, Rg::Default, Mx::Default},
    {"Ffv1Yuv420Full", "mkv", MovieCodec::Ffv1, 320, 240, Px::Yuv420, Rg::Full, Mx::Bt709},
    {"Ffv1Yuv444Limited", "avi", MovieCodec::Ffv1, 320, 240, Px::Yuv444, Rg::Limited, Mx::Bt601},
};

class MovieGrey : public ::testing::TestWithParam<ColourCase> {};

TEST_P(MovieGrey, PatchesKeepTheirGreyLevelAndColour)
{
    const ColourCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patches.") + QLatin1String(c.ext));
    MovieWriter::Options options;
    options.pixels = c.pixels;
    options.range = c.range;
    options.matrix = c.matrix;
    // Near-lossless, so that what is measured is the colour handling, not the codec.
    options.quality = c.codec == MovieCodec::H264 ? 8 : 2;
    QString error;
    const QImage source = patches(c.width, c.height);
    ASSERT_TRUE(TestClips::makeClip(path, c.codec, 25.0, 3, [&](int) { return source; }, &error, options))
        << error.toStdString();

    auto movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    for (int f = 0; f < 3; ++f) {
        const QImage img = movie->frame(f);
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(img.format(), QImage::Format_RGB32);
        for (int i = 0; i < kColumns * kRows; ++i) {
            const QRgb want = kPatches[i];
            const QRgb got = middleOf(img, i);
            EXPECT_NEAR(GreyLevel(got), GreyLevel(want), 1)
                << "frame " << f << " patch " << i << " got " << qRed(got) << "," << qGreen(got) << ","
                << qBlue(got);
            // A wrong matrix shifts some channel of the colours by 10 or more.
            EXPECT_LE(std::abs(qRed(got) - qRed(want)), 6) << "patch " << i;
            EXPECT_LE(std::abs(qGreen(got) - qGreen(want)), 6) << "patch " << i;
            EXPECT_LE(std::abs(qBlue(got) - qBlue(want)), 6) << "patch " << i;
            EXPECT_EQ(qAlpha(got), 255);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MovieGrey, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MovieGrey, LosslessMovieGivesBackEveryPixel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ramp.mkv"));
    // Every 8-bit grey and a colour gradient, one pixel each.
    QImage source(256, 64, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, y < 32 ? qRgb(x, x, x) : qRgb(x, (x * 7 + y) & 255, 255 - x));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(path, MovieCodec::Ffv1, 25.0, 2, [&](int) { return source; }, &error))
        << error.toStdString();
    auto movie = MovieReader::open(path, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    const QImage img = movie->frame(1);
    ASSERT_EQ(img.size(), source.size());
    for (int y = 0; y < source.height(); ++y)
        ASSERT_EQ(0, memcmp(img.constScanLine(y), source.constScanLine(y), source.width() * 4)) << "row " << y;
}

} // namespace
