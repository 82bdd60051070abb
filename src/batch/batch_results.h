#pragma once
// `tolvane track ... --table [--sync-events FILE [--sync-column NAME]]`: after a video's
// data file is saved, its results table and JSON beside it, on each frame's own time, and
// with the events file the marker's flashes fitted to the recording (time_rec_s). The job
// makes them from the data it saved and the reader it tracked with, as File > Export
// Table... and File > Sync to Recording... do from the store.
#include "analysis/camera_record.h"
#include "analysis/recording_events.h"
#include "analysis/recording_sync.h"
#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"
#include "nwb/nwb_export.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MovieReader;

namespace BatchResults {

struct Options {
    bool table = false;
    QString syncEvents;   // empty: no sync
    QString syncColumn;   // empty: one time a line
    // How a channel's pulses become events: the edge, the level crossed (unset: the midpoint
    // of its levels) and the shortest pulse counted, seconds.
    bool syncFalling = false;
    std::optional<double> syncThreshold;
    double syncMinPulse = 0;
    // The recording time of the video's start, when known: settles a train of regular pulses.
    std::optional<double> syncStart;
    // Of an export of several blocks, the block read (1 the first); 0 the whole file.
    int syncBlock = 0;
    // Samples a second of a column of sample numbers (--sync-rate); 0 untold.
    double syncRate = 0;
    // Of a column of times, the rows kept by a condition on another column (--sync-filter).
    QString syncFilter;
    // When a flash is taken to start (--sync-frame-locked: at its first lit frame).
    RecordingSync::FlashTime syncFlashTime = RecordingSync::FlashTime::Midpoint;
    // The events, read and checked once before any video is tracked; every job fits to
    // them, so a bad file stops the batch at its start and no job reads it again.
    std::shared_ptr<const RecordingSync::Events> events;
    // A clip of a recording group (a list's recording_group): the group's name, the clip's
    // place among its clips (list order) and their videos. Its drift is the one fitted to
    // every clip's flashes at once (batch_group.h); empty: the clip is fitted alone.
    QString recordingGroup;
    int groupIndex = -1;
    QStringList groupVideos;
    // The set-up tracks several kinds into one folder: each kind's table keeps its data
    // file's extension in its name (NAME.dot.csv beside NAME.bor.csv).
    bool byKind = false;
    // The camera's record of the video's frames (--camera-record, a list's camera_record,
    // or NAME.camera.csv found beside the video), read and checked before any tracking:
    // the file's frames are placed among the camera's, lost frames become rows of the table
    // and each frame is timed on the camera's clock. A record that cannot place the frames
    // fails the video.
    QString cameraRecord;
    CameraRecord::Columns cameraColumns;
    CameraRecord::Thresholds cameraThresholds;
    std::shared_ptr<const CameraRecord::Record> camera;
    // The camera's exposure pulses: a channel (or a column of pulse times) of a recording
    // (--strobe-events, --strobe-column), one pulse per frame the camera took.
    QString strobeEvents;
    QString strobeColumn;
    std::shared_ptr<const RecordingSync::Events> strobe;
    // --waves: the contractions and waves of the border data, as File > Export Waves...
    // writes them (default parameters), beside the table; their parameters go into its JSON.
    bool waves = false;
    // --nwb: NAME.nwb beside the table, from the same rows, with the session's metadata
    // (a metadata file's, the options' over them), checked whole before any tracking.
    bool nwb = false;
    QString nwbMetadataFile;
    NwbExport::Metadata nwbOptions;   // given on the line
    NwbExport::Metadata nwbMeta;      // what the file gets
};

// The waves' tables planned beside the table of `output` (none for data of another kind
// than a border's).
QStringList wavesPaths(const QString& output, bool byKind);

// DIR/NAME.csv and DIR/NAME.json beside the output DIR/NAME.EXT; DIR/NAME.EXT.csv and
// DIR/NAME.EXT.json by kind.
QString tablePath(const QString& output, bool byKind);
QString jsonPath(const QString& output, bool byKind);
// DIR/NAME.nwb (DIR/NAME.EXT.nwb by kind).
QString nwbPath(const QString& output, bool byKind);

// What the tables of one video's kinds have in common, made for the first and reused for
// the others: the video's facts (their SHA-256 reads the whole file) and the fit of the
// marker's counts to the events (kept with the counts and range it was made from).
struct Shared {
    std::optional<ResultsTable::VideoFacts> facts;
    std::optional<RecordingSync::SyncResult> fit;
    std::optional<CameraRecord::Match> camera;
    int32_t fitFirst = 0;
    std::vector<int32_t> fitCounts;
};

// Writes the table of `data`, just saved as the data file `output` from `video` read by
// `movie`, and its JSON; with events, the fit first, whose figures go into *notes and, when
// accepted, into *fit. `shared`, when given, is the same for every kind of one video. The
// job calls it with stops (SIGINT, SIGTERM) held, as for the data
// file, so both files are whole or absent. False with *message when the events cannot be
// read, the fit is refused, or a file cannot be written. `writing`, when given, is told
// each file as its writing starts (share 0) and the table's share written as it goes.
using Writing = std::function<void(const QString& file, double share)>;
bool write(const QString& video, const QString& output, const DataFiles::TrackedData& data, MovieReader* movie,
           const Options& o, QString* message, QStringList* notes, RecordingFit* fit = nullptr,
           Shared* shared = nullptr, std::optional<CameraRecord::Match>* camera = nullptr,
           const Writing& writing = {});

// The marker's flash onsets in `data` (a data set that carries its counts), on the times
// write() fits them on: each frame's own, on the camera's clock when it has one (its match
// made into `shared`, told into *notes). nullopt with *message when the camera cannot
// place the frames.
std::optional<std::vector<RecordingSync::FlashOnset>> flashOnsets(const DataFiles::TrackedData& data,
                                                                   MovieReader* movie, const Options& o,
                                                                   Shared* shared, QString* message,
                                                                   QStringList* notes);

// The camera's record or pulses of `o` matched against a video of `frames` frames at
// `rate`; nullopt when `o` has neither.
std::optional<CameraRecord::Match> matchCamera(const Options& o, int32_t frames, double rate);

} // namespace BatchResults
