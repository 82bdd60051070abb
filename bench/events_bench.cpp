// What reading an hour-long export costs: a LabChart export of a TTL channel at 10 kHz,
// generated as it is read (tests/support/generated_export.h), streamed through the events
// reader. Prints the bytes, the time, the rate and the peak of resident memory, and checks
// every edge. Usage: events_bench [GB] (default 2).
#include "analysis/recording_events.h"
#include "support/generated_export.h"

#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

qint64 peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const double gb = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (!(gb > 0)) {
        std::fprintf(stderr, "usage: events_bench [GB]\n");
        return 2;
    }
    const qint64 samples = qint64(gb * 1e9 / 12.0);
    GeneratedExport exported(samples);
    exported.open(QIODevice::ReadOnly);
    const qint64 before = peakKb();
    RecordingSync::EventsSpec how;
    how.column = QStringLiteral("TTL");
    QString problem;
    QElapsedTimer clock;
    clock.start();
    const auto events = RecordingSync::ReadEvents(exported, how, &problem);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!events) {
        std::fprintf(stderr, "not read: %s\n", qPrintable(problem));
        return 1;
    }
    bool exact = qint64(events->times.size()) == exported.pulses();
    for (size_t k = 0; exact && k < events->times.size(); ++k)
        exact = std::fabs(events->times[k] - GeneratedExport::rise(qint64(k) + 1)) < 1e-9;
    const double mb = double(exported.size()) / 1e6;
    std::printf("%.0f MB (%.1f h at 10 kHz, %zu pulses) read twice in %.2f s: %.0f MB/s of file; peak memory %lld kB "
                "(%lld kB before); edges %s\n",
                mb, double(samples) * GeneratedExport::kInterval / 3600.0, events->times.size(), seconds, mb / seconds,
                peakKb(), before, exact ? "exact" : "WRONG");
    return exact ? 0 : 1;
}
