// What "make movies" leaves held: the play-back window makes the same movie five times
// over a clip of its own (640 x 360, 300 frames, H.264, ten dots on their paths in the dot
// buffers, offscreen), and after each movie the resident memory is printed, as the kernel
// counts it and again once the allocator has handed its free pages back (malloc_trim), so
// memory the program still holds is told apart from pages the allocator keeps for reuse.
// Last line: what five movies hold beyond one (target: within 10 MB).
// Run it under heaptrack (heaptrack movies_memory_bench) to see what is still allocated
// at the end and where it was allocated.
// Usage: movies_memory_bench [CLIP] - with a path, the clip is made there once and reused.
#include "mainwindow/mainwindow.h"
#include "playback/playback_model.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"

#include <QFile>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 300;
constexpr int kDots = 10;
constexpr int kMovies = 5;

SampleScene::Layout layout()
{
    return Bench::sceneLayout(kWidth, kHeight, kDots);
}

// Answers the save dialog with the path set and the compression dialog with H.264 at the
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

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024.0;
    return 0;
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
    if (!Bench::ensureSceneClip(clip, layout(), kFrames, "movies_memory_bench"))
        return 1;
    MainWindow& main = MainWindow::instance();
    if (!main.OpenVideo(clip))
        return 1;
    Init::Zoom = 1.0;
    Init::FrameOrgX = Init::FrameOrgY = 0;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    Init::NumberOfDots = kDots;
    Init::DotDataAvailable = true;
    for (int f = 1; f <= kFrames; ++f)
        for (int d = 0; d < kDots; ++d) {
            const QPoint c = SampleScene::dotCentre(layout(), d, f - 1);
            Init::BufDotX.set(d + 1, f, c.x());
            Init::BufDotY.set(d + 1, f, c.y());
        }
    PlayBackWindow& w = PlayBackWindow::instance();
    malloc_trim(0);
    std::printf("before any movie:  %6.1f MB resident, %6.1f MB once trimmed\n", residentMB(), residentMB());
    double afterOne = 0, afterLast = 0;
    for (int k = 1; k <= kMovies; ++k) {
        services->path = app.file(QStringLiteral("movie%1.mov").arg(k));
        w.MakeMovie();
        if (!QFile::exists(services->path)) {
            std::fprintf(stderr, "movies_memory_bench: movie %d was not written\n", k);
            return 1;
        }
        const double held = residentMB();
        malloc_trim(0);
        const double trimmed = residentMB();
        std::printf("after movie %d:     %6.1f MB resident, %6.1f MB once trimmed\n", k, held, trimmed);
        (k == 1 ? afterOne : afterLast) = trimmed;
    }
    std::printf("peak resident:     %6.1f MB\n", Bench::peakResidentMB());
    std::printf("%d movies hold %.1f MB beyond one (trimmed; target within 10 MB)\n", kMovies, afterLast - afterOne);
    return 0;
}
