#include "app/app.h"
#include "platform/keys.h"

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> g_quitRequested{false};
void onSignal(int)
{
    g_quitRequested = true;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    Keys::install();

    // A terminal's Ctrl+C or a session's SIGTERM ends the program as Quit does.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer quitPoll;
    QObject::connect(&quitPoll, &QTimer::timeout, [] {
        if (g_quitRequested)
            QCoreApplication::exit(0);
    });
    quitPoll.start(200);

    App::Startup();
    return app.exec();
}
