#include "app/app.h"
#include "platform/keys.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    Keys::install();

    // A terminal's Ctrl+C or a session's SIGTERM stops a run and ends the program.
    Keys::quitOnSignals();

    App::Startup();
    return app.exec();
}
