#pragma once
// NAME.nwb: a run's results as a Neurodata Without Borders 2.5 file (HDF5, the core
// namespace with no extension), as neuroscience archives take them:
//   /identifier, /session_description, /session_start_time (time zone stated),
//   /timestamps_reference_time (the session's start), /file_create_date
//   /general/subject (subject_id, species, sex, age) and /general/experimenter
//   /acquisition/video      the video as an external ImageSeries (its path relative to the
//                           .nwb file), each of its frames at its own time
//   /processing/behavior    Position: a SpatialSeries per dot or area [frames x 2] in
//                           pixels (pixel n's centre at n), metres by `conversion` when
//                           calibrated; the refined positions beside them (*_sub)
//                           BehavioralTimeSeries: a border's diameters and positions
//                           [frames x lines], the marker's counts, the qualities of the
//                           refined values [frames x items]
//                           sync_fit: the fit to the recording's clock, when one was accepted
//   /intervals/invalid_times  the frames missing, damaged or lost, one row each
//   /intervals/events, /intervals/waves  a border's contractions, as the waves' tables
// Every series is timed by `timestamps` (seconds, float64), the table's time_s, or its
// time_rec_s where a sync to a recording was accepted; time is the first dimension;
// a value not found is NaN. The values are the results table's own: the file is made from
// the rows ResultsTable writes, so the two never disagree.
#include "analysis/waves.h"
#include "datafiles/results_table.h"
#include "datafiles/waves_table.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace NwbExport {

// What an archive asks of a session that the video does not tell.
struct Metadata {
    QString identifier;           // empty: a new UUID each export
    QString sessionDescription;
    QString sessionStartTime;     // ISO 8601 with its time zone ("2026-03-01T09:30:00+01:00")
    QString subjectId;
    QString species;              // a Latin binomial ("Mus musculus")
    QString sex;                  // "M", "F", "U" or "O"
    QString age;                  // an ISO 8601 duration ("P90D")
    QString subjectDescription;   // optional
    QStringList experimenter;     // "Last, First", one or more
};

// Reads the metadata file (JSON, as the README shows); nullopt with *message naming the
// file and what is wrong with it (not JSON, a value of the wrong type, an unknown key).
std::optional<Metadata> readMetadata(const QString& path, QString* message);
// `over`'s values where it has them, else `base`'s.
Metadata merged(const Metadata& base, const Metadata& over);
// What keeps the metadata from making a file an archive takes: each field missing or
// malformed, named as the metadata file names it; empty when they are complete.
QString check(const Metadata& m);

// The metadata file's (when a path is given) with `options` over it, checked: false with
// *message telling what is missing or malformed, before anything is tracked or written.
// With `startFromVideo` a session start left out is no fault: out->sessionStartTime stays
// empty, for each video's creation time to fill (sessionStartOf).
bool checkedMetadata(const QString& file, const Metadata& options, Metadata* out, QString* message,
                     bool startFromVideo = false);

// The session's start from a video's `creation_time` tag (MovieHeader::creationTime), in
// ISO 8601 with its time zone, "2026-03-01T08:30:00+00:00"; empty with *why when the tag is
// absent, no date and time, or names no time zone (the start would then be a guess).
QString sessionStartOf(const QString& creationTime, const QString& video, QString* why);

struct Input {
    ResultsTable::Input table;
    const ResultsTable::VideoFacts* video = nullptr;
    QString videoPath;                // the video the ImageSeries refers to
    std::vector<double> videoTimes;   // every frame of the video at its own time, seconds
    Metadata meta;                    // check()ed
    // Border data's waves and events (empty for other kinds), as the waves' tables hold them.
    QByteArray wavesCsv, eventsCsv;
    QString programVersion;
    QDateTime createdUtc;
    // Told the share done now and then; false stops the save, which then writes nothing
    // and leaves *message empty.
    std::function<bool(double done)> progress;
};

// Border data's events and waves, analysed as the waves' tables are, into `in`; nothing
// for data they cannot be read from.
void addWaves(Input& in, const WavesTable::Source& src, const Waves::Params& p);

// Checks the input and writes the file whole or not at all: the library writes a
// temporary beside it (never the whole file in memory), which takes its name once complete.
// False with *message when the input is refused or the file cannot be written, and with
// no message when `progress` stopped it; either way what was there is left as it was.
bool save(const QString& nwbPath, const Input& in, QString* message);

// NAME.nwb beside a table or data file NAME.EXT.
QString pathFor(const QString& path);

} // namespace NwbExport
