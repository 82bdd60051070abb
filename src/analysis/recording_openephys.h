#pragma once
// The events of an Open Ephys recording, read from its own files: a binary event folder
// (NumPy arrays `timestamps.npy`, `sample_numbers.npy`, `states.npy`, or the older
// `channel_states.npy`) or the older `.events` file. Each TTL line is a column of its own,
// named "line N"; a state of +N is the rise of line N, -N its fall.
#include "analysis/recording_events.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace RecordingSync {

// A NumPy array of one dimension (or N x 1), its values as doubles. Read are the
// little-endian integers of 1 to 8 bytes and floats of 4 or 8; any other type, a
// Fortran-ordered array of more than one column, or fewer bytes than its shape holds is
// refused with the reason.
struct NpyArray {
    std::vector<double> values;
    bool integers = false;
    QString type;   // as the header gives it: "<f8"
};
std::optional<NpyArray> ParseNpy(QByteArrayView bytes, QString* problem);

// Whether `path` is Open Ephys's: a folder holding `timestamps.npy` or
// `sample_numbers.npy`, one of those arrays, or a `.events` file.
bool IsOpenEphysEvents(const QString& path);

// The events of that folder or file as `how` asks: its column the TTL line ("line 2",
// "2"; empty when it has one line), the edge by `risingEdge`, the recording of a `.events`
// file of several by `block`. Times in sample numbers are timed by `sampleRate` when
// given, else by the rate the recording's `structure.oebin` or the file's header gives.
std::shared_ptr<const Events> LoadOpenEphysEvents(const QString& path, const EventsSpec& how, QString* problem);
std::optional<EventsFileInfo> InspectOpenEphysEvents(const QString& path, QString* problem);

// The older `.events` file in memory (tests and fuzzing).
std::shared_ptr<const Events> ParseOpenEphysEventsFile(const QByteArray& bytes, const EventsSpec& how,
                                                       QString* problem);

} // namespace RecordingSync
