#include "app/app.h"
#include "batch/batch_command.h"
#include "mainwindow/recovery_prompt.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/movie_partials.h"

#include <QApplication>
#include <QStandardPaths>
#include <QtGlobal>

#include <cstdio>

int main(int argc, char** argv)
{
    // `tolvane track ...` tracks videos from the command line, without a window.
    if (BatchCommand::handles(argc, argv))
        return BatchCommand::main(argc, argv);
    // `tolvane --help`, `--version` and a mistyped command answer on the terminal they
    // were asked on, and open no window: a cluster node has no display.
    if (const std::optional<int> status = BatchCommand::answerWithoutWindow(argc, argv))
        return *status;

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
    // A record that is no plain file (a pipe, a device, an over-size file) was set aside
    // rather than read: say where it went.
    for (const QString& note : MoviePartials::takeNotes())
        qWarning("%s", qPrintable(note));

    App::Startup();
    // What a run of the program that died kept is offered back before anything else.
    RecoveryPrompt::Start();
    const int status = app.exec();
    Recovery::end();
    return status;
}
