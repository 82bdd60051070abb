#pragma once
// The readers of files that come from outside the program (a recording's export or its
// binary event arrays, a set-up, a list of jobs, a resume record, a marker file), each on
// raw bytes: whatever they are handed, they read it or refuse it with a reason, and never read or write out of bounds.
// Used by the libFuzzer targets and by the test that replays mutated files in CI.
#include "analysis/recording_events.h"
#include "analysis/recording_openephys.h"
#include "batch/batch_command.h"
#include "batch/batch_resume.h"
#include "batch/batch_setup.h"
#include "datafiles/setupfile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace Fuzz {

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The first byte picks how the rest is read: the column (none, by a name, by position),
// times or a channel, an edge, a block, a unit.
inline int readRecordingEvents(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t how = data[0];
    const QByteArray bytes = bytesOf(data + 1, size - 1);
    RecordingSync::EventsSpec asked;
    static const char* const columns[] = {"", "b", "Time", "#2", "#1", "TTL", "Trigger", "#3"};
    asked.column = QString::fromLatin1(columns[how & 7]);
    asked.kind = (how & 8) ? RecordingSync::EventsSpec::Kind::Channel : RecordingSync::EventsSpec::Kind::Auto;
    asked.risingEdge = !(how & 16);
    asked.block = (how >> 5) & 3;
    if (how & 128) {
        asked.unit = RecordingSync::EventsSpec::Unit::Samples;
        asked.sampleRate = 1000;
    }
    QString problem;
    const auto events = RecordingSync::ParseEvents(bytes, asked, &problem);
    if (!events && problem.isEmpty())
        std::abort();  // a refusal always says why
    if (events)
        for (size_t k = 1; k < events->times.size(); ++k)
            if (!(events->times[k] >= events->times[k - 1]))
                std::abort();  // events come in order of time
    RecordingSync::InspectEventsText(bytes, &problem);
    return 0;
}

// A NumPy array of an Open Ephys event folder: read whole or refused, never past its end.
inline int readNumpyArray(const uint8_t* data, size_t size)
{
    QString problem;
    if (!RecordingSync::ParseNpy(bytesOf(data, size), &problem) && problem.isEmpty())
        std::abort();
    return 0;
}

// Open Ephys's older events file; the first byte picks the line, the edge and the recording.
inline int readOpenEphysEvents(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t how = data[0];
    RecordingSync::EventsSpec asked;
    static const char* const columns[] = {"", "line 1", "2", "TTL 3", "#1", "Trigger", "line 0", "line 9999"};
    asked.column = QString::fromLatin1(columns[how & 7]);
    asked.risingEdge = !(how & 8);
    asked.block = (how >> 4) & 3;
    if (how & 64)
        asked.sampleRate = 1000;
    QString problem;
    const auto events = RecordingSync::ParseOpenEphysEventsFile(bytesOf(data + 1, size - 1), asked, &problem);
    if (!events && problem.isEmpty())
        std::abort();
    if (events)
        for (size_t k = 1; k < events->times.size(); ++k)
            if (!(events->times[k] >= events->times[k - 1]))
                std::abort();
    return 0;
}

inline int readSetupFile(const uint8_t* data, size_t size)
{
    QString problem;
    if (!SetupFile::parse(bytesOf(data, size), &problem) && problem.isEmpty())
        std::abort();
    return 0;
}

inline int readJobList(const uint8_t* data, size_t size)
{
    QString error;
    BatchCommand::parseList(bytesOf(data, size), QStringLiteral("/nonexistent-list-folder"), 0, 0, &error);
    return 0;
}

inline int readResumeRecord(const uint8_t* data, size_t size)
{
    BatchResume::readRecord(bytesOf(data, size));
    return 0;
}

inline int readMarkerFile(const uint8_t* data, size_t size)
{
    QString problem;
    if (!BatchSetup::parseMarkerFile(bytesOf(data, size), &problem) && problem.isEmpty())
        std::abort();
    return 0;
}

} // namespace Fuzz
