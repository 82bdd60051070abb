#pragma once
// What the run benchmarks share: services that never block, the scene clip, and the
// decode-only reference loop their ratios are taken against.
#include "platform/services.h"
#include "support/sample_scene.h"

#include <QString>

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

} // namespace Bench
