// makesample PATH
// Writes the sample clip the README walks through: ten seconds (250 frames at 25 frames
// per second, 640 x 480) of five dark dots moving over a textured light background, a
// dark band whose upper edge moves up and down, and a light marker that blinks. The
// pictures come from the same synthetic scene the tracking tests run on.
#include "platform/movie.h"
#include "support/sample_scene.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* const usage = "usage: makesample PATH (an .mp4 file)\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    // A name that begins with '-' is an option mistyped far more often than a file; a file
    // of such a name is still reached as ./-name.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        if (argc == 2 && argv[1][0] == '-')
            std::fprintf(stderr, "makesample: unknown option %s (a file of that name is written as ./%s)\n", argv[1],
                         argv[1]);
        std::fputs(usage, stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(QFileInfo(path).absolutePath());

    SampleScene::Layout layout;
    layout.width = 640;
    layout.height = 480;
    layout.dots = 5;
    constexpr int kFrames = 250;
    constexpr double kRate = 25.0;

    const QList<MovieCodec> codecs = MovieWriter::availableCodecs();
    const MovieCodec codec = codecs.contains(MovieCodec::H264) ? MovieCodec::H264 : MovieCodec::Mpeg4;
    QString error;
    std::unique_ptr<MovieWriter> writer =
        MovieWriter::create(path, kRate, layout.width, layout.height, codec, &error);
    if (!writer) {
        std::fprintf(stderr, "makesample: %s\n", qPrintable(error));
        return 1;
    }
    for (int i = 0; i < kFrames; ++i) {
        if (!writer->append(SampleScene::frame(layout, i), &error)) {
            std::fprintf(stderr, "makesample: frame %d: %s\n", i, qPrintable(error));
            return 1;
        }
    }
    if (!writer->finish(&error)) {
        std::fprintf(stderr, "makesample: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("makesample: wrote %s (%d frames, %dx%d, %s)\n", qPrintable(QDir::toNativeSeparators(path)), kFrames,
                layout.width, layout.height, qPrintable(MovieWriter::codecName(codec)));
    return 0;
}
