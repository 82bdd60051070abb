#pragma once
// What the benchmarks share: the application they run in, services that never block, the
// scene clips, the decode-only reference loops their ratios are taken against, rounds of a
// run timed beside them, and the checks of a run's results.
#include "platform/services.h"
#include "support/sample_scene.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVFrame;

namespace Bench {

// Messages go to stderr; every dialog answers "cancel" at once.
class QuietServices : public Services {
public:
    void MsgBox(const QString& text, int, const QString&) override;
    void Beep() override {}
    QString GetOpenFile(const QString&) override { return QString(); }
    QString GetSaveFile(const QString&, const QString&) override { return QString(); }
    int RunModal(QDialog&) override { return 0; }
    QString GetExportFile() override { return QString(); }
    bool PageSetup(QPageLayout&) override { return false; }
    std::unique_ptr<QPrinter> OpenPrinterDialog(const QPageLayout&) override;
    bool ChooseItem(const QString&, const QStringList&, int*) override { return false; }
    void ShowURL(const QString&) override {}
    void PlayNote(int, int, int) override {}
    void Quit(int) override {}
};

// The application a benchmark runs the windows in: offscreen unless another platform is
// asked for, the keys installed, and the services given (quiet ones by default); and a
// temporary folder for its files, removed at the end.
class App {
public:
    App(int& argc, char** argv, std::unique_ptr<Services> services = std::make_unique<QuietServices>());

    // False when the temporary folder could not be made.
    bool ready() const { return m_dir.isValid(); }
    // `name` in the temporary folder.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // argv[index] where it is given, else file(name): a benchmark's clip is made once
    // where its user names a path, and in the temporary folder otherwise.
    QString clipPath(int index, const QString& name) const;

private:
    QApplication m_app;
    QTemporaryDir m_dir;
    QStringList m_args;
};

// The scene at a size, with `dots` dots (the band and the marker as the layout has them).
SampleScene::Layout sceneLayout(int width, int height, int dots);

// The 200-dot scene that tracking_bench and track_bench both track: a grid of 20 x 10 dark
// dots on the scene's background, each on its own small ellipse (under 2 pixels a frame).
constexpr int kManyDots = 200;
QPoint manyDotCentre(int d, int f, int width, int height);
QImage manyDotsFrame(int f, int width, int height);

// Writes pictures 0..frames-1 of `frameOf` as an H.264 clip at 25 fps; false (with a note
// on stderr naming `who`) when it cannot.
bool makeClip(const QString& path, int width, int height, int frames, const std::function<QImage(int)>& frameOf,
              const char* who);
bool makeSceneClip(const QString& path, const SampleScene::Layout& layout, int frames, const char* who);
// The same, but only where no file is at `path` yet, and saying on stdout what is made
// first: a clip of `frames` frames with `dots` dots.
bool ensureClip(const QString& path, int width, int height, int frames, int dots,
                const std::function<QImage(int)>& frameOf, const char* who);
bool ensureSceneClip(const QString& path, const SampleScene::Layout& layout, int frames, const char* who);

// Opens the clip in the main window and shows its frame 1, unzoomed, in the tracking
// window, which is shown (offscreen, its painting is in the figures).
bool openInTrackingWindow(const QString& path);
// Lets the windows draw what their set-up changed, as they have by the time a user presses
// Go!: a set-up made by calls, without the event loop, leaves all of it to the run's first
// frame (about 10 ms at 720p), which is not the run's cost.
void settleWindows();

// Frames 1..frames through a fresh reader, asked for as the run asks for them.
double decodeOnlyFps(const QString& path, int frames, const char* who);

// Demuxes and decodes every frame of the clip with the decoder's automatic thread count,
// as `ffmpeg -threads 0 -i CLIP` does, and hands each frame to `use` (none: nothing more
// is done with it). Frames per second over the whole loop; the frame count in *frames.
// It gets faster as the process goes on (see the fresh processes below): a ratio against
// it is fair only where both sides had the same warm-up.
// *cpu, where given, gets the processor seconds of all the process's threads over the loop.
double ffmpegDecodeFps(const QString& path, int* frames, const std::function<void(const AVFrame*)>& use = {},
                       double* cpu = nullptr);

// Processor seconds of all the process's threads so far, and of the calling thread.
double processCpuSeconds();
double threadCpuSeconds();

double seconds(const QElapsedTimer& t);

// The highest resident memory of the process so far, in MB.
double peakResidentMB();

// A 64-bit FNV-1a digest of values, for comparing a run's results with a stored one.
class Digest {
public:
    void add(int64_t v);
    // The same as add(0) `count` times, at the cost of one: a zero byte only multiplies.
    void addZeros(int64_t count);
    uint64_t value() const { return m_h; }

private:
    uint64_t m_h = 1469598103934665603ull;
};

// The digest of a file's bytes: which clip a stored expectation was made from.
uint64_t fileDigest(const QString& path);

// The median of a few values (the middle one, the upper middle for an even count).
double median(std::vector<double> v);

// Fresh processes. A decode warms up over a process: its first frames take a page fault
// for much of each fresh frame buffer, later ones reuse memory the allocator already holds
// (one 720p clip decoded at 825 frames/s first and at 1,600-3,600 after a few others). So a
// run and its baseline are each timed in a process of their own, this program started
// again for that one measurement, as the `ffmpeg` command and a user's run are: neither is
// helped or hindered by what the benchmark did before.

// The children every benchmark answers, to be asked first thing in main(): with
//   --ffmpeg-alone CLIP...          FFmpeg's decoding of the clips one after another,
//   --reader-alone CLIP FRAMES      decodeOnlyFps(),
// prints what it measured and returns the exit status; -1 when argv asks for neither.
int sharedChild(int argc, char** argv);

// What a run made in a child process of its own, as it tells its parent on its last line.
struct RunReport {
    int frames = 0;          // frames the run did
    double seconds = 0;      // the run alone, its set-up not included
    double cpu = 0;          // processor seconds of all its threads over those seconds
    uint64_t digest = 0;     // its results
    double peakMB = 0;       // the child's peak resident memory
    std::vector<int64_t> extras;   // anything more the benchmark checks
};
// The child's side: prints the report as its last line.
void printRunReport(const RunReport& r);

// Starts this program again with `args` and waits for it; its last line of stdout, split
// at spaces, or nothing (with a note on stderr naming `who`) when it failed.
QStringList inFreshProcess(const QStringList& args, const char* who);
// FFmpeg's decoding of the clips one after another, in a fresh process: frames per second
// over all of them, the frame count in *frames; 0 when it failed.
// *cpu, where given, gets the processor seconds of its decoding.
double ffmpegFreshFps(const QStringList& clips, int* frames, const char* who, double* cpu = nullptr);

// Rounds of (FFmpeg's decoding, the reader's decoding, the run) over one clip, each in a
// fresh process, each ratio taken within its round so that both sides saw the same load;
// the order of the three turns from round to round. `runArgs` make this program, started
// again, set up the run, make it and print its RunReport.
struct RunFigures {
    double run = 0, reader = 0, ffmpeg = 0;     // frames per second, medians
    double runPerReader = 0, runPerFfmpeg = 0;  // medians of the rounds' ratios
    // Processor milliseconds a frame, all threads, medians: on a machine others keep busy
    // the wall-clock ratio leans towards the ratio of these.
    double runCpuMs = 0, ffmpegCpuMs = 0;
    int frames = 0;            // frames of the last run
    uint64_t digest = 0;       // its results
    bool repeatable = true;    // every round gave the same results
    bool ok = false;           // every child did what it was asked
    double peakMB = 0;         // the largest peak resident memory of a run's process
    std::vector<int64_t> extras;   // the last run's
};
RunFigures measureRuns(const QString& clip, int clipFrames, const char* who, const QStringList& runArgs,
                       int rounds = 3);

// Prints how a run's results compare with the stored expectation for `mode` on a clip of
// digest `clip`; false when they differ. Without an expectation for that clip (another
// encoder makes another clip) it says so and returns true.
struct Expectation {
    const char* mode;
    uint64_t clip;
    uint64_t results;
};
bool checkResults(const char* who, const char* mode, uint64_t clip, uint64_t results,
                  const std::vector<Expectation>& stored);

// ---- Whole processes, timed from their start to their end (as ruled for every speed
// figure: a run and its baseline each a process of its own, in interleaved pairs).

struct Timed {
    double wall = 0, cpu = 0;  // seconds
    double peakMB = 0;         // the largest resident memory of the process or one it waited for
    bool ok = false;
};

// Runs `args` (args[0] the program) with its output thrown away (or its standard output
// written to `output`), and times it from its start to its end; the processor time is that
// of all its threads and of every process it waited for, as wait4 reports them (a job of
// `tolvane track` runs in a process of its own), and so is the peak resident memory.
Timed runProcess(const QStringList& args, const QString& output = QString());

// `ffmpeg -threads THREADS -i CLIP -f null -` as a whole process; `ffmpeg` its path.
Timed ffmpegProcess(const QString& ffmpeg, const QString& clip, int threads = 0);

// The machine's load over the last minute.
double loadNow();

} // namespace Bench
