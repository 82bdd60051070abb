#pragma once
// The set-up of `tolvane track`: a set-up file (NAME.setup.json, every item of every mode,
// see datafiles/setupfile.h), or a data file the program saved, read back for what a user
// would re-create by hand on another video of the same scene. Its settings come from the
// header; its items (dots, areas, the border selection, the marker rectangle) are those
// of its first tracked frame.
//
// Each kind of file keeps only part of what a run needs. What it lacks and a run cannot
// do without makes the set-up refused (a curved border keeps no curve nodes, a dot that
// is not found in the first frame has nowhere to be clicked); what it lacks but a newly
// opened tracking window supplies the same way to every user (the marker threshold, and
// the zoom and frame origin a marker file does not carry, the marker threshold of a file
// from a version that did not keep it) is taken from there and told.
#include "datafiles/setupfile.h"
#include "datafiles/trackedfile.h"
#include "state/records.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace BatchSetup {

struct Setup {
    DataFiles::Kind kind = DataFiles::Kind::Dot;
    QString extension;  // ".dot", ".are", ".bor", ".led": the outputs' too
    QStringList extensions;  // every output's: one per kind a set-up file holds
    // A set-up file (NAME.setup.json): every kind it holds is tracked in one pass; the
    // fields below are then unused but for the frame size.
    std::optional<SetupFile::Setup> json;
    int32_t frameSizeX = 0, frameSizeY = 0;
    int32_t orientationDir = 0;
    // How a horizontal flip mirrors the frame (Init::HorizFlipType: the whole frame, or
    // its top or bottom band) and the band's height in percent; no data file keeps them,
    // so they are those of a newly started program.
    int32_t horizFlipType = 1;
    int32_t flipFrameHeight = 50;
    double zoom = 1.0;
    int32_t frameOrgX = 0, frameOrgY = 0;
    bool hasCalibration = false;  // .led files keep none
    double calibMillimeters = 0;
    int32_t calibPixels = 0, orgXCalib = 0, orgYCalib = 0;
    bool calibHorizontal = false;

    // Dots: canvas points to click (position x zoom), with the search size.
    std::vector<QPoint> dots;
    int32_t searchSizeDot = 0;
    // Areas: canvas rectangles to drag, from the top-left corner, with the search range,
    // and the frame they are dragged on, which their reference pictures come from (0: the
    // run's start frame). An area file's are its first tracked frame's: where the window
    // took them, however a later run's start frame lies.
    std::vector<QRect> areas;
    int32_t corrShiftSize = 0;
    int32_t areasFrame = 0;
    // A straight border (1 one, 2 two in one selection): the selection to drag and the
    // scan settings.
    int32_t scanBorderType = 0;
    QRect selection;  // left, top to right, bottom (canvas pixels)
    int32_t nrBorderSteps = 0;
    int32_t thresholdScan = 0;
    int32_t upOrDown = 0;
    int32_t nrScanPixels = 0;
    bool lightToDark = false;
    // The marker rectangle as dragged (x1, y1 to x2, y2), when the file keeps one: the
    // marker file's item, and the other kinds' marker counts while their SyncData is set.
    std::optional<Area> led;
    // The marker's threshold the file was saved with (its reserved block); -1 where it
    // keeps none (files of earlier versions): a newly opened tracking window's is taken.
    int32_t ledThreshold = -1;
};

// The kind a set-up file name stands for, by its extension (any case); nullopt for
// another.
std::optional<DataFiles::Kind> kindOfName(const QString& path);

// Reads the set-up at path and checks that a run can be made from it. nullopt with
// *message saying what is wrong or missing.
std::optional<Setup> read(const QString& path, QString* message);

// Reads a marker (.led) file, which the program otherwise only writes: the header, and
// the marker rectangle when the file has one. nullopt with *problem when the file is not
// such a file.
std::optional<Setup> parseMarkerFile(QByteArrayView bytes, QString* problem);

// Whether a set-up file holds items of the kind (its output is then written).
bool jsonHolds(const SetupFile::Setup& s, DataFiles::Kind kind);

// Things a set-up leaves to a newly opened tracking window, for the user to be told
// (empty when nothing is).
QStringList defaultsTaken(const Setup& setup);

} // namespace BatchSetup
