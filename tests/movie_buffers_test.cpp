// Every picture the video library writes into or reads from survives its vector code at
// every frame size: the rows of each converted frame equal the library's own conversion
// into memory with room to spare, pixel for pixel, whatever the width modulo the
// converter's blocks, the pixel layout or the number of conversion threads. Run under
// valgrind as well: what the converter writes past a tight buffer is invisible to the
// sanitizers.
#include "padded_buffers.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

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

} // namespace
