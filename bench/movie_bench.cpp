// What writing the play-back movie costs beyond decoding and encoding. Makes its own clip
// (1280 x 720, 1000 frames, H.264) of ten dark dots moving over a textured background, puts
// the dots' true paths into the dot buffers, and prints frames per second for
//   (a) "make movies" of the play-back window: every frame of the range fetched, drawn on
//       the canvas, composed with its ten crosses, numbers and scale bar into the movie
//       picture, appended to an H.264 movie at the dialog's default quality, and the view
//       recomposed, offscreen;
//   (b) the same frames decoded by a movie reader and appended, without overlays, to an
//       H.264 movie of the same settings through the same movie writer;
// each the better of two runs taken in turn, the frames the movie holds, the peak resident
// memory, and as its last line the ratio (a)/(b). Target: >= 0.8 (composing the overlays costs under a quarter of the
// decoding and encoding of a frame).
// Usage: movie_bench [CLIP] - with a path, the clip is made there once and reused.
#include "mainwindow/mainwindow.h"
#include "platform/framesource.h"
#include "platform/movie.h"
#include "playback/playback_model.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 1000;
constexpr int kDots = 10;

SampleScene::Layout layout()
{
    return Bench::sceneLayout(kWidth, kHeight, kDots);
}

// Answers the save dialog with a fixed path and the compression dialog with H.264 at the
// quality it offers.
class MovieServices : public Bench::QuietServices {
public:
    QString path;
    QString GetSaveFile(const QString&, const QString&) override { return path; }
    bool ChooseCompression(const QStringList& codecs, int* chosen, int* quality) override
    {
        *chosen = int(codecs.indexOf(MovieWriter::codecName(MovieCodec::H264)));
        *quality = PlayBackModel::kDefaultQuality;
        return *chosen >= 0;
    }
};

// Frames 1..frames taken as the play-back window takes them and appended unchanged.
double decodeEncodeFps(const QString& clip, const QString& out, int frames)
{
    QString error;
    std::unique_ptr<MovieReader> reader = MovieReader::open(clip, &error);
    if (!reader) {
        std::fprintf(stderr, "movie_bench: %s\n", qPrintable(error));
        return 0;
    }
    MovieWriter::Options options;
    options.quality = PlayBackModel::EncoderQuality(MovieCodec::H264, PlayBackModel::kDefaultQuality);
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(out, PlayBackModel::kMovieRate, reader->width(),
                                                              reader->height(), MovieCodec::H264, options, &error);
    if (!writer) {
        std::fprintf(stderr, "movie_bench: %s\n", qPrintable(error));
        return 0;
    }
    const double rate = reader->frameRate();
    QElapsedTimer t;
    t.start();
    for (int n = 1; n <= frames; ++n) {
        if (!writer->append(FrameSource::PictureOfFrame(*reader, n, rate, frames), &error)) {
            std::fprintf(stderr, "movie_bench: frame %d: %s\n", n, qPrintable(error));
            return 0;
        }
    }
    if (!writer->finish(&error)) {
        std::fprintf(stderr, "movie_bench: %s\n", qPrintable(error));
        return 0;
    }
    return frames / Bench::seconds(t);
}

} // namespace

int main(int argc, char** argv)
{
    auto owned = std::make_unique<MovieServices>();
    MovieServices* services = owned.get();
    Bench::App app(argc, argv, std::move(owned));

    if (!app.ready())
        return 1;
    const QString clip = app.clipPath(1, QStringLiteral("dots.mp4"));
    if (!Bench::ensureSceneClip(clip, layout(), kFrames, "movie_bench"))
        return 1;

    const double referenceBefore = decodeEncodeFps(clip, app.file(QStringLiteral("plain1.mov")), kFrames);

    MainWindow& main = MainWindow::instance();
    if (!main.OpenVideo(clip))
        return 1;
    Init::Zoom = 1.0;
    Init::FrameOrgX = Init::FrameOrgY = 0;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    // Ten dots on their paths in every frame of the range, as a tracking run leaves them:
    // frame f is the clip's picture f - 1.
    Init::NumberOfDots = kDots;
    Init::DotDataAvailable = true;
    for (int f = 1; f <= kFrames; ++f) {
        for (int d = 0; d < kDots; ++d) {
            const QPoint c = SampleScene::dotCentre(layout(), d, f - 1);
            Init::BufDotX.set(d + 1, f, c.x());
            Init::BufDotY.set(d + 1, f, c.y());
        }
    }

    // Each side runs twice, alternating, and keeps its better run: the machine's other
    // load then weighs on both alike.
    PlayBackWindow& w = PlayBackWindow::instance();
    double movieFps = 0, movieSeconds = 0;
    double referenceAfter = 0;
    for (int run = 1; run <= 2; ++run) {
        services->path = app.file(QStringLiteral("overlay%1.mov").arg(run));
        QElapsedTimer t;
        t.start();
        w.MakeMovie();
        const double seconds = Bench::seconds(t);
        if (kFrames / seconds > movieFps) {
            movieFps = kFrames / seconds;
            movieSeconds = seconds;
        }
        if (run == 1)
            referenceAfter = decodeEncodeFps(clip, app.file(QStringLiteral("plain2.mov")), kFrames);
    }

    QString error;
    std::unique_ptr<MovieReader> written = MovieReader::open(services->path, &error);
    const int framesWritten = written ? written->frameCount() : 0;
    const double referenceFps = std::max(referenceBefore, referenceAfter);

    std::printf("make movies:    %d frames in %.2f s = %.1f frames/s\n", kFrames, movieSeconds, movieFps);
    std::printf("decode+encode:  %.1f frames/s (runs of %.1f and %.1f)\n", referenceFps, referenceBefore,
                referenceAfter);
    std::printf("movie frames:   %d of %d, %dx%d\n", framesWritten, kFrames, written ? written->width() : 0,
                written ? written->height() : 0);
    std::printf("peak resident:  %.0f MB\n", Bench::peakResidentMB());
    std::printf("movie / decode+encode: %.2f (target >= 0.80)\n", referenceFps > 0 ? movieFps / referenceFps : 0.0);
    return 0;
}
