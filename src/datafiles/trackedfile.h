#pragma once
// The tab-separated tracked-data files: dot (.dot), area (.are), border (.bor) and sync
// (.led) files. Every line is known by its position: header block, ten reserved lines,
// the area table (area files), the LED block (while SyncData), the column titles, one
// row per frame of the tracked range and the marks section.
//
// Saving and reading both go through a TrackedData value, so that nothing reaches a
// file or the store unchecked:
//   save: capture (from the store, checked) -> write -> atomic save
//   read: parse (whole file, checked) -> commit to the store
// A refused capture writes nothing; a refused parse changes nothing.
#include "analysis/tracking_state.h"
#include "state/records.h"

#include <QByteArrayView>
#include <QString>
#include <QTextStream>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace DataFiles {

enum class Kind { Dot, Area, Border, Sync };

// The kind written in a tracking mode: 1 with DotType 1 dots, 1 with DotType 2 areas,
// 2 borders, 3 sync; none in any other case.
std::optional<Kind> kindForMode(int32_t trackMode, int32_t dotType);
QString extension(Kind kind);      // ".dot", ".are", ".bor", ".led"
QString kindName(Kind kind);       // "dot file"... for messages
// The name the save dialog proposes: the movie's bare file name up to its first ".",
// or the whole bare name trimmed when it has none, followed by the kind's extension.
QString proposedName(const QString& movieFileName, Kind kind);

// The step count a border file is written with: the number of scan lines of a curved
// border (HandleNr, when above 0), otherwise Init::NrBorderSteps. The rows and line 22
// always carry this same count.
int32_t borderStepCount(const TrackingState& state);

// Values per step group in a border row, by Init::ScanBorderType. A type outside 1..3
// is written as two values per step and none of them is stored when read.
int32_t borderStepWidth(int32_t scanBorderType);

struct TrackedData {
    Kind kind = Kind::Dot;

    // Header block (the fields a kind does not carry stay 0)
    int32_t format = 0;
    QString movieFileName;
    QString dataFileName;
    int32_t totalNrFrames = 0;
    double fps = 0;
    int32_t frameSizeX = 0, frameSizeY = 0;
    int32_t orientationDir = 0;
    int32_t searchSizeDot = 0;     // dot files
    int32_t corrShiftSize = 0;     // area files
    int32_t itemCount = 0;         // dots or areas
    int32_t selLeftX = 0, selTopY = 0, selRightX = 0, selBotY = 0;  // border files
    int32_t nrTrackedFrames = 0;
    int32_t startTrackNr = 0, stopTrackNr = 0;
    double calibMillimeters = 0;
    int32_t calibPixels = 0, orgXCalib = 0, orgYCalib = 0;
    int32_t borderType = 0, scanBorderType = 0;
    int32_t stepCount = 0;         // border points per frame
    int32_t thresholdScan = 0;
    double borderStepSize = 0;
    int32_t upOrDown = 0;
    int32_t nrScanPixels = 0;
    int32_t borderScanShape = 0;
    double zoom = 0;
    int32_t frameOrgX = 0, frameOrgY = 0;
    bool lightToDark = false;
    bool calibHorizontal = false;
    bool syncData = false;

    // Area table: width and height of areas 1..itemCount
    std::vector<std::array<int32_t, 2>> areaSizes;
    // Of a curved border taken from the store: its nodes (canvas pixels: x, y of the node,
    // of its first and of its second handle) and the half length of its scan lines. No
    // data file keeps them: a data set read from a file has none.
    std::vector<std::array<int32_t, 6>> curveNodes;
    int32_t curveHalfLength = 0;
    // LED block (x1, y1, x2, y2), present while syncData
    Area led;
    // The marker's threshold, kept in the reserved block while syncData; -1 where the file
    // does not tell it (files of earlier versions). The windows do not read it back: it
    // is for a run set up from the file.
    int32_t ledThreshold = -1;
    // One entry per frame startTrackNr..stopTrackNr: the marker count, and the values
    // of the row after it (dots and areas x, y per item; borders the step groups).
    std::vector<int32_t> syncCounts;
    std::vector<int32_t> values;
    // A data set captured from the store leaves `values` empty: its rows are read from the
    // store's frame tables as the file or table is written, so that saving hours of data
    // holds no second copy of them. Such a data set is written before the store changes
    // (the windows wait while a save runs), and is never committed.
    bool valuesInStore = false;
    // Marks section: columns 1..10 of each row
    int32_t markCount = 0;
    std::vector<std::array<double, 10>> marks;
    // Sync files: the fit to a recording, in the reserved lines while valid
    RecordingFit fit;

    // The bare name of the file the data were read from; empty for data not read from a
    // file. The windows name the data by it, not by the name its header proposes.
    QString readFrom;

    int32_t frameCount() const { return stopTrackNr >= startTrackNr ? stopTrackNr - startTrackNr + 1 : 0; }
    int32_t valuesPerFrame() const;
    // The valuesPerFrame() values of row r (frame startTrackNr + r), 0 <= r < frameCount():
    // where they lie in `values`, or `scratch` filled from the store.
    const int32_t* rowValues(int32_t r, std::vector<int32_t>& scratch) const;
    // Whether every row of the range has its values (held, or in the store).
    bool holdsEveryRow() const;
};

// Checks the header counts and numbers of a data set: item, step and mark counts within
// the tables, the frame range and the movie's frame count within 0..kLastFrameNumber, a
// frame rate and zoom above 0. Empty when
// fine, otherwise what is wrong.
QString checkHeader(const TrackedData& d);

// The most bytes a data file of `frames` frames with `valuesPerFrame` values a frame
// (TrackedData::valuesPerFrame: two per dot or area, the step groups of a border; 0 for
// a marker file) takes, for telling before a run whether its outputs fit on the disk.
// Every value is counted at its widest for a frame of the largest size at zoom 8, so
// that a disk found large enough is large enough.
qint64 expectedBytes(int32_t frames, int32_t valuesPerFrame);

// Why an item of a data set's first tracked frame, placed again on its frame as a set-up
// places it, would not lie on that frame, naming it: a dot off the frame, an area, the
// border selection or the marker rectangle with no frame pixel in it, a marker rectangle
// with nothing inside the edges the count leaves out. Empty when every item lies on the
// frame, or when the data set tells no frame size. For parseHead()'s data.
QString whyNotOnFrame(const TrackedData& d);

// Takes the data set of the kind from the store and the tracking window's state, for
// saving. nullopt (with the reason) when the store cannot be written as that kind.
// `range` (first, last frame) in place of the Start and Stop fields, for an export that
// covers the frames tracked whatever the fields show.
std::optional<TrackedData> capture(Kind kind, const TrackingState& state, QString* problem,
                                   std::optional<std::pair<int32_t, int32_t>> range = std::nullopt);

// Writes the file text of a captured data set, lines ended with LF.
void write(QTextStream& out, const TrackedData& d);

// Writes the data set to path whole or not at all (AtomicSave), on a worker thread while
// the windows wait (see longwork.h): an existing file is
// replaced only when the whole new file reached the disk. On failure *message says what
// happened.
bool save(const QString& path, const TrackedData& d, QString* message);

// Reads a whole file of the kind (a sync file's fit to a recording is not read back).
// nullopt, with the reason
// (naming the line where there is one), when the file is cut short, holds something
// other than a number where one belongs, or has a count outside the tables.
// With `state`, the rows report the share done and stop when asked ("it was stopped").
struct WorkState;
std::optional<TrackedData> parse(QByteArrayView bytes, Kind kind, QString* problem, WorkState* state = nullptr);

// The header and the first tracked frame's row of a file of the kind, as parse() checks
// them, without reading the rows and marks after it: what a set-up takes from a data
// file. values holds that row's values only.
std::optional<TrackedData> parseHead(QByteArrayView bytes, Kind kind, QString* problem);

// The head of a marker (.led) file, as a set-up takes it from one: its frame
// size and orientation, and the marker rectangle when the file has one. Read a line at a
// time, so that what follows the rectangle costs nothing however long it is. nullopt with
// *problem when the head is not that of a marker file.
struct SyncHead {
    int32_t frameSizeX = 0, frameSizeY = 0, orientationDir = 0;
    std::optional<Area> led;
    int32_t ledThreshold = -1;  // -1: the file does not tell it
};
std::optional<SyncHead> parseSyncHead(QByteArrayView bytes, QString* problem);

// Reads the file at path, on a worker thread while the windows wait (see longwork.h),
// which may stop it ("Reading ... was stopped. Nothing was changed."); on failure
// *message names the file and the reason. With a video
// open, data made on a video of another length are read over the open video's frames:
// *message then says so (the data are returned), and a file whose frames all lie past
// the video's end is refused.
std::optional<TrackedData> read(const QString& path, Kind kind, QString* message);

// With a video open (Init::MovieAvailable with frames), what reading data of a file made
// on a video of `fileFrames` frames, holding frames start..stop, over it means: empty when
// the lengths agree; otherwise a note for the user, or, with *refused set, why it cannot
// be read at all (no frame of the file lies within the video).
QString videoLengthNote(const QString& fileName, Kind kind, int32_t fileFrames, int32_t start, int32_t stop,
                        bool* refused);
// The largest text file of the head's kind, frames and items the program writes (or any
// file the fixed limit of before let through): a longer file is refused unread.
qint64 largestTextFile(const TrackedData& head);

// The last frame data read from a file may fill: the open video's last frame, or the
// last frame number there is without a video (the tables are sized to the file's).
int32_t lastFrameToRead();

// The last frame a data set of a file with these counts names, within 1..kLastFrameNumber:
// what the frame tables are sized to when it is read with no video open.
int32_t dataLastFrame(int32_t totalFrames, int32_t start, int32_t stop, int32_t tracked);

// With no video open, why the frame tables of the file's items up to lastFrame cannot be
// had (as WhyFramesDoNotFit says it); empty when they can, or
// when a video is open (its own tables hold the data).
QString whyNoRoomForData(Kind kind, int32_t lastFrame, int32_t items);

// Before a data set of the kind is stored: sizes the frame tables to lastFrame when no
// video is open (keeping data of the other kinds), and gives back the memory of the
// data of the kind (and, when the set brings marker counts, of the counts) held before.
QString makeRoomForData(Kind kind, int32_t lastFrame, bool markerCounts);

// Stores a parsed data set (with a video open, its name, frame count, rate and frame size
// stay, and frames past its end are left out): the header globals, the tracking window's scan fields (border
// files), the LED rectangle and marker counts (while SyncData), the positions or border
// points of the range, the marks; then the mode, the data flags, the movie duration,
// the calibration flag and the tracked file name. The data of the kind held before go
// first (makeRoomForData): entries the file does not address read as zero. A marker file
// brings only its counts, their marks and rectangle, and the range (mode 3); the data of
// the other kinds stay.
void commit(const TrackedData& d, TrackingState& state);

} // namespace DataFiles
