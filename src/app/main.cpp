#include "app/app.h"
#include "platform/keys.h"
#include "platform/movie.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    Keys::install();

    // A terminal's Ctrl+C or a session's SIGTERM stops a run and ends the program.
    Keys::quitOnSignals();

    // Movies being written are noted, so that those of a run that was killed are removed
    // at the next start.
    MovieWriter::setPartialsRecord(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                                   + QStringLiteral("/partial-movies"));
    MovieWriter::removeLeftovers();

    App::Startup();
    return app.exec();
}
