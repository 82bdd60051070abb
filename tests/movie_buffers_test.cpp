// Every picture the video library writes into or reads from survives its vector code at
// every frame size: the rows of each converted frame equal the library's own conversion
// into memory with room to spare, pixel for pixel, whatever the width modulo the
// converter's blocks, the pixel layout or the number of conversion threads. Run under
// valgrind as well: what the converter writes past a tight buffer is invisible to the
// sanitizers.
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 2;

// A picture in which every column and row differs, in colour, so that a column left
// unwritten or a row written twice shows.
QImage gradient(int index, int width, int height)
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
QString firstDifference(const QImage& got, const QImage& want)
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
void expectReferencePictures(const QString& path, const char* what)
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
std::vector<int> widths()
{
    std::vector<int> w;
    for (int x = 318; x <= 338; ++x)
        w.push_back(x);
    w.push_back(1366);
    w.push_back(1918);
    return w;
}

TEST_F(PaddedBuffers, EveryLayoutAtEveryWidthReadsAsTheLibraryDecodesIt)
{
    const char* const layouts[] = {"yuv420p", "yuv422p", "yuv444p", "nv12", "yuv420p10le",
                                   "gray", "rgb24", "bgr0", "pal8"};
    for (const char* layout : layouts) {
        for (int width : widths()) {
            // Odd and even heights by turns; two slices of a few rows each.
            const int height = 17 + (width % 2);
            const QString path = tmp.filePath(QStringLiteral("%1-%2.nut").arg(QLatin1String(layout)).arg(width));
            QString error;
            ASSERT_TRUE(AvReference::makeRawClip(path, layout, 25.0, kFrames,
                                                 [&](int i) { return gradient(i, width, height); }, &error))
                << layout << " " << width << ": " << error.toStdString();
            const std::string what = std::string(layout) + " " + std::to_string(width) + "x" + std::to_string(height);
            expectReferencePictures(path, what.c_str());
        }
    }
}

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

// The regions a search reads come out of the frame as decoded, byte for byte as in the
// whole picture, in every layout, at every edge and whatever the rectangles' oddness: by
// parts where the layout's conversion allows it (no whole picture made then), as the whole
// picture where not. Two conversion threads for the whole, one for the parts: the slices
// must not show.
TEST_F(PaddedBuffers, RegionsEqualTheWholePictureInEveryLayout)
{
    struct Case {
        const char* layout;
        int width, height;
        bool byParts;   // converted by parts, not whole
    };
    const Case cases[] = {
        {"yuv420p", 320, 240, true},  {"yuv420p", 322, 242, true},  {"yuv420p", 321, 241, false},
        {"yuvj420p", 322, 180, true}, {"gray", 321, 241, true},     {"gray", 64, 48, true},
        {"yuv422p", 322, 242, false}, {"yuv444p", 321, 241, false}, {"nv12", 322, 242, false},
        {"yuv420p10le", 322, 242, false},
    };
    for (const Case& c : cases) {
        const int w = c.width;
        const int h = c.height;
        const std::string what = std::string(c.layout) + " " + std::to_string(w) + "x" + std::to_string(h);
        const QString path = tmp.filePath(QStringLiteral("regions-%1-%2x%3.nut").arg(QLatin1String(c.layout)).arg(w).arg(h));
        QString error;
        ASSERT_TRUE(AvReference::makeRawClip(path, c.layout, 25.0, 4, [&](int i) { return gradient(i, w, h); }, &error))
            << what << ": " << error.toStdString();
        auto parts = MovieReader::open(path, &error);
        auto whole = MovieReader::open(path, &error);
        ASSERT_TRUE(parts && whole) << what << ": " << error.toStdString();
        // Frame 1: single pixels, odd sizes at odd places, every edge and corner, past the
        // edges. Frame 2: a chain of boxes overlapping along a diagonal, converted as the
        // one box around them. Frame 3: two rows of narrow boxes side by side, as a curve's
        // scan lines ask for them, and a lone pixel far off: the rows are converted as boxes
        // around them, the pixel apart.
        const std::vector<QRect> scattered = {
            {0, 0, 1, 1},          {3, 5, 7, 3},          {w - 5, h - 3, 5, 3}, {w - 1, 0, 1, h},
            {w / 2 + 1, h / 3, 33, 17}, {-4, -4, 10, 10}, {0, h - 1, w, 1},     {w - 40, 7, 60, 9},
            {17, h - 2, 1, 9},
        };
        const std::vector<QRect> chain = {{9, 13, 21, 19}, {13, 21, 23, 17}, {21, 27, 19, 21}, {27, 31, 21, 17}};
        std::vector<QRect> sideBySide = {{w - 1, h - 1, 1, 1}};
        for (int x = 5; x + 9 < w; x += 13) {
            sideBySide.emplace_back(x, h / 8 + x % 3, 7 + x % 9, h / 3);
            sideBySide.emplace_back(x + 3, h / 3 + 1, 8, h / 2 + x % 5);
        }
        const MovieReader::Counters before = parts->counters();
        QImage into;
        for (int k = 1; k < 4; ++k) {
            const std::vector<QRect>& regions = k == 1 ? scattered : k == 2 ? chain : sideBySide;
            parts->setPosition(FrameTime(k, parts->frameRate()));
            ASSERT_TRUE(parts->pictureRegions(regions, into)) << what << " frame " << k;
            const QImage want = whole->frame(k);
            ASSERT_EQ(into.size(), want.size()) << what;
            ASSERT_EQ(into.format(), QImage::Format_RGB32) << what;
            for (const QRect& asked : regions) {
                const QRect r = asked.intersected(want.rect());
                EXPECT_EQ(firstDifference(into.copy(r), want.copy(r)).toStdString(), "")
                    << what << " frame " << k << " region " << r.x() << "," << r.y() << " " << r.width() << "x"
                    << r.height();
            }
        }
        const MovieReader::Counters after = parts->counters();
        EXPECT_EQ(after.partConversions - before.partConversions, c.byParts ? 3 : 0) << what;
        EXPECT_EQ(after.conversions - before.conversions, c.byParts ? 0 : 3) << what;
    }
}

// A stretched picture's regions come out byte for byte as in the whole picture too: by
// bands of whole rows where the layout and height let the bands filter as the whole does,
// rows asked at the top and bottom edges, bands meeting and apart, odd widths, pixels
// widened and narrowed; as the whole picture where not (4:2:0 of odd height) and where the
// rows asked are most of the picture.
TEST_F(PaddedBuffers, StretchedRegionsEqualTheWholePicture)
{
    struct Case {
        const char* layout;
        int width, height;
        int aspectNum, aspectDen;
        bool byParts;   // converted by bands, not whole
    };
    const Case cases[] = {
        {"yuv420p", 322, 480, 4, 3, true},     {"yuv420p", 321, 482, 8, 9, true},
        {"yuv420p", 322, 481, 4, 3, false},    {"yuvj420p", 330, 484, 40, 33, true},
        {"yuv422p", 321, 481, 4, 3, true},     {"yuv444p", 323, 479, 3, 4, true},
        {"nv12", 322, 480, 16, 11, true},      {"yuv420p10le", 322, 480, 4, 3, true},
        {"gray", 321, 481, 10, 11, true},      {"rgb24", 322, 479, 4, 3, true},
        {"pal8", 320, 480, 4, 3, true},        {"yuv410p", 324, 480, 4, 3, true},
    };
    for (const Case& c : cases) {
        const int h = c.height;
        const std::string what = std::string(c.layout) + " " + std::to_string(c.width) + "x" + std::to_string(h)
                                 + " pixels " + std::to_string(c.aspectNum) + ":" + std::to_string(c.aspectDen);
        const QString path = tmp.filePath(QStringLiteral("stretched-%1-%2x%3-%4.nut")
                                              .arg(QLatin1String(c.layout)).arg(c.width).arg(h).arg(c.aspectNum));
        QString error;
        ASSERT_TRUE(AvReference::makeRawClip(path, c.layout, 25.0, 4, [&](int i) { return gradient(i, c.width, h); },
                                             c.aspectNum, c.aspectDen, &error))
            << what << ": " << error.toStdString();
        auto parts = MovieReader::open(path, &error);
        auto whole = MovieReader::open(path, &error);
        ASSERT_TRUE(parts && whole) << what << ": " << error.toStdString();
        const int w = whole->width();
        ASSERT_EQ(w, int(std::lround(c.width * double(c.aspectNum) / c.aspectDen))) << what;
        // Frame 1: the first and last rows, the corners, single pixels and rows, boxes whose
        // bands meet and a box in a band of its own. Frame 2: two dots' search squares.
        const std::vector<std::vector<QRect>> frames = {
            {{0, 0, 5, 3},         {w - 7, h - 2, 7, 2},     {w - 1, 47, 1, 1},  {-4, -4, 9, 9},
             {3, 201, w, 1},       {w / 2, 230, 33, 17},     {11, 262, 5, 5},    {w - 5, h - 1, 20, 20}},
            {{w / 3 - 10, h / 3 - 10, 21, 21}, {2 * w / 3 - 10, 2 * h / 3 - 10, 21, 21}},
        };
        const MovieReader::Counters before = parts->counters();
        QImage into;
        for (int k = 1; k < 3; ++k) {
            const std::vector<QRect>& regions = frames[size_t(k - 1)];
            parts->setPosition(FrameTime(k, parts->frameRate()));
            ASSERT_TRUE(parts->pictureRegions(regions, into)) << what << " frame " << k;
            const QImage want = whole->frame(k);
            ASSERT_EQ(into.size(), want.size()) << what;
            for (const QRect& asked : regions) {
                const QRect r = asked.intersected(want.rect());
                EXPECT_EQ(firstDifference(into.copy(r), want.copy(r)).toStdString(), "")
                    << what << " frame " << k << " region " << r.x() << "," << r.y() << " " << r.width() << "x"
                    << r.height();
            }
        }
        // Most of the rows: the whole picture.
        parts->setPosition(FrameTime(3, parts->frameRate()));
        ASSERT_TRUE(parts->pictureRegions({{0, 0, 8, h / 2 + 8}}, into)) << what;
        EXPECT_EQ(firstDifference(into, whole->frame(3)).toStdString(), "") << what;
        const MovieReader::Counters after = parts->counters();
        EXPECT_EQ(after.partConversions - before.partConversions, c.byParts ? 2 : 0) << what;
        EXPECT_EQ(after.conversions - before.conversions, c.byParts ? 1 : 3) << what;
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
