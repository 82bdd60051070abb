#pragma once
// What the open movie tells of its frames, for the results table, its JSON and the fit to
// a recording: the window's exports and the batch read them through the same functions, so
// both say the same of every frame.
#include "analysis/recording_sync.h"
#include "datafiles/results_table.h"

#include <QString>

#include <cstdint>
#include <vector>

class MovieReader;

namespace MovieFacts {

// Own times and states of frames first..last as frame numbers at `rate` of `count` name
// them; without a movie, (n - 1) / rate and every frame ok.
void FrameTimes(MovieReader* movie, int32_t first, int32_t last, double rate, int32_t count,
                std::vector<double>& times, std::vector<ResultsTable::FrameStatus>& status);

// The marker counts of frames first..last (Init::SyncBuffer) with their own times and
// which frames were missing.
RecordingSync::MarkerSignal MarkerSignalOf(MovieReader* movie, int32_t first, int32_t last, double rate,
                                           int32_t count);

// The video facts the JSON tells: the reader's, and the file's size and hash.
ResultsTable::VideoFacts VideoFactsOf(MovieReader* movie, const QString& path, double rate, int32_t count);
// The reader's part alone (no file read), and the file's part added to it: hashing an
// hour's video takes seconds, so the window does it beside its event loop. The hash is
// made once per file and kept while the file keeps its size and time of change.
ResultsTable::VideoFacts ReaderFactsOf(MovieReader* movie, double rate, int32_t count);
void AddFileFacts(ResultsTable::VideoFacts& facts, const QString& path);
// How many times a file was hashed (what a second export of the same video must not add to).
int64_t FilesHashed();

} // namespace MovieFacts
