// frameprobe VIDEO N... [--out DIR] [--threads T]
// Prints what the movie reader finds in a video and writes the picture of frame N as
// DIR/frame_0000N.png (N in five digits; DIR: the current folder), with an MD5 of the visible RGB bytes, so that
// any frame can be compared with another decoder's. Each frame's line says its state: ok,
// damaged (decoded with damage: its picture may be wrong) or missing (no picture). Frame
// numbers are the program's own: frame N is the Nth picture, at (N - 1) x (1 / rate)
// seconds.
#include "platform/framesource.h"
#include "platform/movie.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QStringList>

#include <cstdio>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: frameprobe VIDEO N... [--out DIR] [--threads T]\n"
                 "  N is a frame number (1 is the first picture) or a range A-B; each picture goes\n"
                 "  to DIR/frame_0000N.png; T caps the decoder's threads\n");
}

// Hashes width x 4 bytes of each scan line, so any padding past the visible pixels stays out of
// the digest. Example: a 640-wide picture adds 2560 bytes per row. The image is taken as 4 bytes
// per pixel.
QByteArray pixelHash(const QImage& img)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    for (int y = 0; y < img.height(); ++y)
        h.addData(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4));
    return h.result().toHex();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program name, so options, the video and frame numbers may come in any order.
    const QStringList args = app.arguments().mid(1);
    QString video;
    QString outDir = QStringLiteral(".");
    QList<int> frames;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--out")) {
            if (++i >= args.size()) {
                usage();
                return 2;
            }
            outDir = args[i];
        } else if (a == QLatin1String("--threads")) {
            bool ok = false;
            // Consumes the next argument. If there is none, threads stays 0 and ok stays false, so
            // the usage text is printed and the exit code is 2.
            const int threads = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
            if (!ok || threads < 1) {
                usage();
                return 2;
            }
            // Runs while arguments are parsed, before MovieReader::open below.
            MovieReader::setDecoderThreads(threads);
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage();
            return 0;
        } else if (video.isEmpty()) {
            video = a;
        } else {
            // "7" gives one frame and "3-5" gives 3, 4, 5. "-3" splits into an empty first part,
            // so ok1 is false and it is rejected. "1-2-3" has three parts and is rejected.
            // Duplicates and the given order are kept.
            const QStringList range = a.split(QLatin1Char('-'));
            bool ok1 = false, ok2 = true;
            const int from = range.value(0).toInt(&ok1);
            const int to = range.size() == 2 ? range[1].toInt(&ok2) : from;
            if (!ok1 || !ok2 || range.size() > 2 || from < 1 || to < from || to - from > 100000) {
                std::fprintf(stderr, "frameprobe: not a frame number: %s\n", qPrintable(a));
                return 2;
            }
            for (int n = from; n <= to; ++n)
                frames << n;
        }
    }
    if (video.isEmpty()) {
        usage();
        return 2;
    }

    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(video, &error);
    if (!movie) {
        std::fprintf(stderr, "frameprobe: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("file:        %s\n", qPrintable(QDir::toNativeSeparators(video)));
    std::printf("codec:       %s\n", qPrintable(movie->codecName()));
    std::printf("frame size:  %d x %d\n", movie->width(), movie->height());
    std::printf("frame rate:  %.17g\n", movie->frameRate());
    std::printf("frame count: %d\n", movie->frameCount());
    std::printf("duration:    %.6f s\n", movie->duration());
    if (const QString note = movie->checksumNote(); !note.isEmpty())
        std::printf("checksum:    %s\n", qPrintable(note));

    // The output folder is made only when at least one frame was asked for.
    if (!frames.isEmpty() && !QDir().mkpath(outDir)) {
        std::fprintf(stderr, "frameprobe: cannot make the folder %s\n", qPrintable(outDir));
        return 1;
    }
    // Counts frames past the end, missing pictures and failed writes. Damaged frames are still
    // reported but do not count.
    int failures = 0;
    for (int n : frames) {
        const double t = FrameNumberTime(n, movie->frameRate());
        // Frames past the reader's frame count are reported without decoding.
        if (n > movie->frameCount()) {
            std::printf("frame %d: past the last frame (%d)\n", n, movie->frameCount());
            ++failures;
            continue;
        }
        const QImage img = FrameSource::PictureOfFrame(*movie, n, movie->frameRate(), movie->frameCount());
        if (img.isNull()) {
            // currentIndex() is where the reader stopped, which helps show why no picture came
            // back.
            std::printf("frame %d at %.9f s -> index %d: missing (lost from the file or undecodable)\n", n, t,
                        movie->currentIndex());
            ++failures;
            continue;
        }
        // Pads to five digits, so 42 becomes frame_00042.png. Numbers above 99999 keep all their
        // digits.
        const QString file = QDir(outDir).filePath(QStringLiteral("frame_%1.png").arg(n, 5, 10, QLatin1Char('0')));
        const bool saved = img.save(file, "PNG");
        // Damage is checked at the index the reader landed on for this picture. The picture is
        // still saved and hashed.
        const bool damaged = movie->isDamaged(movie->currentIndex());
        std::printf("frame %d at %.9f s -> index %d: %s md5 %s %s%s\n", n, t, movie->currentIndex(),
                    damaged ? "damaged" : "ok", pixelHash(img).constData(),
                    qPrintable(QDir::toNativeSeparators(file)), saved ? "" : " (could not be written)");
        if (!saved)
            ++failures;
    }
    // The counters cover the whole run, summed over every frame asked for.
    const MovieReader::Counters c = movie->counters();
    std::printf("reader:      %lld seeks, %lld packets decoded, %lld conversions, %lld cache hits\n",
                static_cast<long long>(c.seeks), static_cast<long long>(c.packetsDecoded),
                static_cast<long long>(c.conversions), static_cast<long long>(c.cacheHits));
    // Exits with 1 if any frame failed and 0 otherwise, so scripts can tell the two cases apart.
    return failures ? 1 : 0;
}
