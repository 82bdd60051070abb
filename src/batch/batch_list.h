#pragma once
// A list of jobs for `tolvane track --list`: a video and its set-up a row.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace BatchCommand {

// One video of the batch, with its set-up and range.
struct Entry {
    QString video;
    QString setup;
    int32_t start = 0;  // 0 and 0: as Options
    int32_t stop = 0;
    // The recording this video is synced to, when its list row names one (empty: the
    // line's options of the sync).
    QString syncEvents;
    QString syncColumn;
    std::optional<double> syncStart;
    // The camera's record of this video's frames, when its list row names one.
    QString cameraRecord;
    // The recording this clip is one of, with others of the list: clips of one group
    // share one drift, fitted to all their flashes (empty: the clip is fitted alone).
    QString recordingGroup;
};

// A list of jobs (`--list`): CSV, a header row naming its columns, then a row per video.
// `video` and `setup` are needed; `start`, `stop`, `sync_events`, `sync_column`,
// `sync_start`, `camera_record` and `recording_group` may follow, in any order. Relative paths are taken from the list's folder;
// an empty cell is the command line's. nullopt with *error naming the line at fault.
// `onRow`, when given, hears of each row as it is read; its false stops the reading there
// (nullopt, *error left empty: the caller said why).
std::optional<std::vector<Entry>> parseList(const QByteArray& bytes, const QString& listFolder, int32_t start,
                                            int32_t stop, QString* error,
                                            const std::function<bool(const Entry&)>& onRow = {});

} // namespace BatchCommand
