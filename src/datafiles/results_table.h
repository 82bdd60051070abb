#pragma once
// The results table: a run's results as a CSV file that a spreadsheet, pandas, R or MATLAB
// reads as it is (RFC 4180, UTF-8, "." decimals, one header row of column names with their
// units, no comment lines), one row per frame and item, each frame at its own time; and
// beside it NAME.json, what a methods section needs: the video (name, size, content hash,
// frame size, rate, count), the scale, the set-up, the missing and damaged frames, the fit
// to a recording, the program and the time of the export.
//
// The table is made from the data set "Save tracked data" writes (DataFiles::TrackedData),
// so the two never disagree. Columns by kind, time_rec_s only when a fit is given:
//   dots     frame,time_s[,time_rec_s],status,dot,x_px,y_px,x_mm,y_mm
//   areas    frame,time_s[,time_rec_s],status,area,left_px,top_px,right_px,bottom_px,dx_mm,dy_mm
//   borders  frame,time_s[,time_rec_s],status,line,a_px,b_px,distance_px,distance_mm
//   marker   frame,time_s[,time_rec_s],status,count,lit
// With a camera record that places the frames, camera_frame follows frame, and frames the
// camera lost are rows of status `lost` with no values.
// Then the refined values of refinedColumns(), finer than a pixel, in the same coordinates
// as the whole-pixel ones (pixel n's centre at n), each with its quality:
//   dots     x_sub_px,y_sub_px,x_sub_mm,y_sub_mm,dot_pixels,dot_contrast_grey
//   areas    left_sub_px,top_sub_px,dx_sub_mm,dy_sub_mm,match_sharpness_x,match_sharpness_y
//   borders  a_sub_px,b_sub_px,distance_sub_px,distance_sub_mm,a_contrast_grey_per_px,
//            b_contrast_grey_per_px (straight borders)
// They are a run's: data read from a file, and values a run did not refine, leave them empty.
// A cell is empty where the value was not found (a dot or area stored at 0, 0; a border
// point stored as not found; a second border where there is one) or where it needs a scale
// and the data set is not calibrated.
#include "analysis/camera_record.h"
#include "datafiles/trackedfile.h"
#include "state/records.h"

#include <QByteArray>
#include <QIODevice>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace ResultsTable {

enum class FrameStatus : uint8_t { Ok, Damaged, Missing };
QString statusText(FrameStatus s);   // "ok", "damaged", "missing"

struct Input {
    const DataFiles::TrackedData* data = nullptr;
    // One entry per frame of the data set's range: the frame's own time in seconds, and
    // what its picture was. Empty status: every frame ok.
    std::vector<double> times;
    std::vector<FrameStatus> status;
    RecordingFit fit;   // gives time_rec_s when valid
    // The camera's record (or its exposure pulses) matched against the file's frames; when
    // it places them, the table gains camera_frame after frame and a row per item for each
    // frame the camera lost between two frames of the range (status `lost`, no frame and no
    // values, at the time between its neighbours), and `times` are expected to be the
    // camera's (CameraRecord::RetimeFrames). Pulses on the recording's clock give
    // time_rec_s without a fit. The JSON tells the match either way.
    const CameraRecord::Match* camera = nullptr;
};

// The columns of the input's table: those of columns() with camera_frame and time_rec_s
// as the input gives them.
QStringList columnsOf(const Input& in);

// The columns of a table of the kind; a border's depend on its scan type (a curve gives
// x and y of each side's point, a straight border the rows only).
QStringList columns(DataFiles::Kind kind, bool synced, int32_t scanBorderType = 1);
// The refined columns that end a table of the kind (none for the marker and curved borders).
QStringList refinedColumns(DataFiles::Kind kind, int32_t scanBorderType = 1);
// "dots", "areas", "borders", "marker".
QString modeName(DataFiles::Kind kind);

// The most bytes the table and its JSON of a data set of the kind take for `frames`
// frames of `items` items (dots, areas or scan lines; 1 for the marker), for telling
// before a run whether its outputs fit on the disk: every cell at its widest. With a
// camera record or strobe pulses (`camera`), the camera_frame column and a row per item of
// each of `lostFrames` frames the camera lost.
qint64 expectedBytes(DataFiles::Kind kind, bool synced, int32_t frames, int32_t items, bool camera = false,
                     int64_t lostFrames = 0);

// What keeps the input from being written (no data set, times or statuses not one per
// frame of the range, a count the values do not hold); empty when it can be.
QString check(const Input& in);

// The CSV text (rows ended with CRLF, as RFC 4180 writes them). Only after check().
QByteArray csv(const Input& in);
// Told the share of the rows written (0..1) after each block; false stops the writing.
using Progress = std::function<bool(double done)>;
// The same written to `device` a block at a time, as it is made; false when the device
// took less than it was given, or `progress` asked to stop.
bool writeCsv(QIODevice& device, const Input& in, const Progress& progress = {});

// What the JSON tells of the video: from the reader, and the file's size and hash.
struct VideoFacts {
    QString fileName;      // bare name
    qint64 sizeBytes = -1; // -1: unknown (no file)
    QString sha256;        // hex; empty when unknown
    int32_t width = 0, height = 0;
    double frameRate = 0;
    int32_t frameCount = 0;
    bool variableRate = false;
    std::vector<int32_t> missingFrames;   // frame numbers, ascending
    std::vector<int32_t> damagedFrames;
    // Frames whose data fail the file's checksum where decoding found no damage, and the
    // reader's words for them ("checksum failed in frames 121-160; decoding found no
    // damage"), empty for none.
    std::vector<int32_t> checksumOnlyFrames;
    QString checksumNote;
    // The frames the file's header gives where the file ends before them, beyond the
    // frameCount read (see MovieReader::framesClaimed); 0 otherwise.
    int32_t headerFrames = 0;
};

// Size and SHA-256 of the file at path, and its bare name; size -1 and no hash when it
// cannot be read.
VideoFacts fileFacts(const QString& path);

struct Extras {
    QString programVersion;
    QDateTime exportTime;      // UTC
    int32_t ledThreshold = -1; // the marker's threshold, for marker tables; -1 untold
    QString tableFileName;     // bare name of the CSV
};

QByteArray json(const Input& in, const VideoFacts& video, const Extras& extras);

// "frames 1-4 and 9" as JSON wants them: [[1, 4], [9, 9]] from ascending numbers.
std::vector<std::pair<int32_t, int32_t>> ranges(const std::vector<int32_t>& frames);

// The JSON's path beside a table: its name with the extension replaced by ".json".
QString jsonPathFor(const QString& tablePath);

// Checks, then writes the table at path and the JSON beside it, each whole or not at all.
// On failure *message says what happened and which file; nothing is written when the check
// fails. Stopped by `progress`, it writes neither and says so.
bool save(const QString& tablePath, const Input& in, const VideoFacts& video, Extras extras, QString* message,
          const Progress& progress = {});

// The program's version (the project's), as the windows show it and the JSON gives it.
QString programVersion();

} // namespace ResultsTable
