#pragma once
// The File menu's "Export Table..." and "Sync to Recording...", and what the batch command
// shares with them: each frame's own time and state from the open movie, the marker signal
// of a run, and the fit of its flashes to a recording's events. The table and the fit are
// made in src/datafiles and src/analysis; here they meet the movie, the store and the user.
#include "analysis/recording_sync.h"
#include "datafiles/results_table.h"

#include <QString>

#include <cstdint>
#include <optional>

class MovieReader;
class QDialog;

namespace ResultsCommands {

// The fit of the store's marker counts (frames StartTrackNr..StopTrackNr of the open movie)
// to the events of the file as `how` reads them, on a worker while the window shows the
// progress and offers Cancel. nullopt with a message naming the file when the events
// cannot be read; nullopt with no message when cancelled.
// `options` give the known start and the flash-time convention (the onsets are timed by it).
std::optional<RecordingSync::SyncResult> FitStoreToEvents(const QString& eventsPath,
                                                          const RecordingSync::EventsSpec& how, QString* message,
                                                          const RecordingSync::SyncOptions& options = {});

// The settings of a sync, asked before the fit: the recording's time at the video's start
// ("SyncStartEdit", empty: unknown), whether the flashes start with the frames
// ("SyncFrameLockedCheck": each at its first lit frame; unchecked: at the midpoint), the
// block of a file of several ("SyncBlockEdit", empty: the whole file), and
// for a channel the level its pulses cross ("SyncThresholdEdit", empty: the midpoint of its
// levels) and the shortest pulse counted ("SyncMinPulseEdit", seconds). Built here, shown
// by the caller.
void BuildSyncSettingsDialog(QDialog& dialog, bool channel);
// What the dialog's fields say, into `how` and `options` (its start and flash time); empty,
// or which field holds no number and why.
QString ReadSyncSettings(const QDialog& dialog, RecordingSync::EventsSpec& how, RecordingSync::SyncOptions* options);


// The dialog that shows a fit: offset, drift, counts, residuals and their plot, and for a
// refused fit the reason. Its OK keeps an accepted fit. Built here, shown by the caller.
void BuildSyncDialog(QDialog& dialog, const RecordingSync::SyncResult& result);

// File > Export Table...: the current mode's results as a table and its JSON.
void ExportTable();
// File > Export NWB...: the same results as an NWB file, its session and subject from a
// metadata file the user picks, checked before asking where to save.
void ExportNwb();
// File > Export Waves...: the waves, events and rhythm of the border data (or, in the dot
// mode, of the dot list's pairs and the chain's links) as NAME.waves.csv, NAME.events.csv
// and NAME.rhythm.csv, with the parameters of the border window's waves view, added to
// NAME.json.
void ExportWaves();

// File > Save Report...: the page `tolvane track --report` writes for a video, with its
// figures beside it, for the data the tracking window holds of the open video, checked
// against the default thresholds.
void SaveReport();
// File > Sync to Recording...: asks for the events file (and its column), fits, shows the
// fit, and keeps it with the results when accepted.
void SyncToRecording();

// File > Open Camera Record...: asks for the camera's record of the open video's frames,
// reads it (one that cannot be read is told and changes nothing), holds it for the
// exports, the sync and Check Video, and tells what it finds: the frames lost, where, and
// the verdict.
void OpenCameraRecord();

} // namespace ResultsCommands
