#include "support/bench_support.h"

#include "platform/movie.h"

#include <QElapsedTimer>
#include <QPrinter>

#include <sys/resource.h>

#include <cstdio>

namespace Bench {

void QuietServices::MsgBox(const QString& text, int, const QString&)
{
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
}

std::unique_ptr<QPrinter> QuietServices::OpenPrinterDialog(const QPageLayout&)
{
    return nullptr;
}

bool makeSceneClip(const QString& path, const SampleScene::Layout& layout, int frames, const char* who)
{
    QString error;
    std::unique_ptr<MovieWriter> writer =
        MovieWriter::create(path, 25.0, layout.width, layout.height, MovieCodec::H264, &error);
    if (!writer) {
        std::fprintf(stderr, "%s: cannot make the clip: %s\n", who, qPrintable(error));
        return false;
    }
    for (int i = 0; i < frames; ++i) {
        if (!writer->append(SampleScene::frame(layout, i), &error)) {
            std::fprintf(stderr, "%s: frame %d: %s\n", who, i, qPrintable(error));
            return false;
        }
    }
    if (!writer->finish(&error)) {
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(error));
        return false;
    }
    return true;
}

double decodeOnlyFps(const QString& path, int frames, const char* who)
{
    QString error;
    std::unique_ptr<MovieReader> reader = MovieReader::open(path, &error);
    if (!reader) {
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(error));
        return 0;
    }
    const double rate = reader->frameRate();
    const int width = reader->width();
    QElapsedTimer t;
    t.start();
    int64_t checksum = 0;
    for (int n = 1; n <= frames; ++n) {
        reader->setPosition(n * (1.0 / rate));
        const QImage img = reader->picture();
        checksum += img.isNull() ? 0 : qGray(img.pixel(n % width, 0));
    }
    const double s = t.nsecsElapsed() / 1e9;
    // Keeps the pixel reads from being optimised away.
    if (checksum < 0)
        std::printf("?\n");
    return frames / s;
}

double peakResidentMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

} // namespace Bench
