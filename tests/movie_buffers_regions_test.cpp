// The regions a search reads come out of the frame as decoded, byte for byte as in the
// whole picture, in every layout and at every stretch, through the video library's
// vector code (see padded_buffers.h). Run under valgrind as well.
#include "padded_buffers.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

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

} // namespace
