#pragma once
// What the run benchmarks share: services that never block, the scene clip, and the
// decode-only reference loop their ratios are taken against.
#include "platform/services.h"
#include "support/sample_scene.h"

#include <QString>

#include <cstdint>
#include <vector>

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

// Writes `frames` frames of the scene as an H.264 clip at 25 fps; false (with a note
// on stderr naming `who`) when it cannot.
bool makeSceneClip(const QString& path, const SampleScene::Layout& layout, int frames, const char* who);

// Frames 1..frames through a fresh reader, asked for as the run asks for them.
double decodeOnlyFps(const QString& path, int frames, const char* who);

double peakResidentMB();

// What `ffmpeg -threads 0 -i CLIP -f null -` does, in process: demux and decode every
// frame with the decoder's automatic thread count, converting nothing. The limit any run
// over the clip could reach. Frames per second; the frame count in *frames.
double ffmpegDecodeFps(const QString& path, int* frames);

// A 64-bit FNV-1a digest of values, for comparing a run's results with a stored one.
class Digest {
public:
    void add(int64_t v);
    uint64_t value() const { return m_h; }

private:
    uint64_t m_h = 1469598103934665603ull;
};

// The digest of a file's bytes: which clip a stored expectation was made from.
uint64_t fileDigest(const QString& path);

// The median of a few values (the middle one, the upper middle for an even count).
double median(std::vector<double> v);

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

} // namespace Bench
