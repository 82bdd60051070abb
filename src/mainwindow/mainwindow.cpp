#include "mainwindow/mainwindow.h"

#include "platform/movie.h"
#include "state/init.h"

namespace {
MainWindow* g_instance = nullptr;
}

MainWindow& MainWindow::instance()
{
    if (!g_instance) {
        g_instance = new MainWindow();
        g_instance->Event_Open();
    }
    return *g_instance;
}

bool MainWindow::exists()
{
    return g_instance != nullptr;
}

MainWindow::MainWindow() : Form(QStringLiteral("Tolvane"), 975, 700) {}

MainWindow::~MainWindow()
{
    if (g_instance == this)
        g_instance = nullptr;
}

QImage MainWindow::PictureOfFrame(int32_t n)
{
    if (!CurrMovie || !(Init::newFPS > 0))
        return QImage();
    CurrMovie->setPosition(n * (1.0 / Init::newFPS));
    return CurrMovie->picture();
}

// Placeholders, replaced as the window is built.
void MainWindow::Event_Open() {}
void MainWindow::UpdateInfoBar() {}
void MainWindow::DrawCalibScale() {}
void MainWindow::ZoomMainWindow() {}
