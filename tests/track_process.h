// `tolvane track ARGS` run as a whole process, as a lab's script runs it: the exit code
// and what it told on its error stream. A run that does not end in five minutes is
// killed and reads as exit code -1 with nothing told.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace TrackProcess {

struct Outcome {
    int exitCode = -1;
    QString err;
};

inline Outcome track(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), QStringList{QStringLiteral("track")} + args);
    Outcome r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace TrackProcess
