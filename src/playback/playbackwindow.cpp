#include "playback/playbackwindow.h"

namespace {
PlayBackWindow* g_instance = nullptr;
}

PlayBackWindow& PlayBackWindow::instance()
{
    if (!g_instance) {
        g_instance = new PlayBackWindow();
        g_instance->Event_Open();
    }
    return *g_instance;
}

bool PlayBackWindow::exists()
{
    return g_instance != nullptr;
}

PlayBackWindow::PlayBackWindow() : Form(QStringLiteral("Play-Back Window (#4)"), 1000, 800)
{
    ControlSpec canvas;
    canvas.kind = ControlKind::Canvas;
    canvas.name = QStringLiteral("PlayBackCanvas");
    canvas.left = 200;
    canvas.top = 170;
    canvas.width = 640;
    canvas.height = 480;
    canvas.factory = [](QWidget* parent) -> QWidget* { return new Canvas(parent); };
    buildControls({canvas});
}

Canvas* PlayBackWindow::playBackCanvas() const
{
    return get<Canvas>(QStringLiteral("PlayBackCanvas"));
}

// Placeholders: the play-back window is not built yet.
void PlayBackWindow::Event_Open() {}
void PlayBackWindow::UpdatePlayBackFrame()
{
    UpdateInfoBar();
}
void PlayBackWindow::PlayBackTrackedData() {}
void PlayBackWindow::UpdateInfoBar() {}
