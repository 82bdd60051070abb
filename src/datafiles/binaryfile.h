#pragma once
// The compact binary form of tracked data: dot (.dot), area (.are, written only) and
// border (.bor) files. Big-endian Int32 header fields, a movie name as one length byte
// and its bytes, Int16 positions. No signature: the header counts decide the length, and
// a file must be exactly that long to be read.
//
// No command reaches these; they are kept as library functions beside the text files.
#include "analysis/tracking_state.h"
#include "datafiles/trackedfile.h"
#include "state/records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace DataFiles {

// The bytes of a binary file of the kind (Dot, Area or Border) from the store. nullopt,
// with the reason, when a count or index lies outside the tables, a value does not fit
// 16 bits or the frame rate is not a whole number above 0 once truncated.
std::optional<QByteArray> binaryBytes(Kind kind, const TrackingState& state, QString* problem);

// binaryBytes, then an atomic save (an existing file survives a failure).
bool saveBinary(const QString& path, Kind kind, const TrackingState& state, QString* message);

struct BinaryData {
    Kind kind = Kind::Dot;
    int32_t format = 0;
    QString movieFileName;
    int32_t totalNrFrames = 0;
    int32_t fps = 0;
    int32_t frameSizeX = 0, frameSizeY = 0;
    int32_t orientationDir = 0;
    int32_t searchSizeDot = 0;        // dot files
    int32_t itemCount = 0;            // dot files
    int32_t leftX = 0, topY = 0, rightX = 0, botY = 0;   // border files: the histogram box
    int32_t nrTrackedFrames = 0;
    int32_t referenceTrackNr = 0;
    int32_t startTrackNr = 0, skipTrackNr = 0, stopTrackNr = 0;
    int32_t calibMillimeters = 0;
    int32_t calibPixels = 0, orgXCalib = 0, orgYCalib = 0;
    int32_t scanBorderType = 0, borderType = 0;
    int32_t stepCount = 0;            // border points 0..stepCount per frame
    int32_t borderStepSize = 0;
    bool calibHorizontal = false;
    bool hasLed = false;
    Area led;
    std::vector<int16_t> reference;   // dot files: x, y of dots 1..n at the reference frame
    std::vector<int16_t> values;      // frames 1..nrTrackedFrames: dots x, y, or border components 1, 2
};

// Reads a binary dot or border file (there is no reader of binary area files).
std::optional<BinaryData> parseBinary(QByteArrayView bytes, Kind kind, QString* problem);
std::optional<BinaryData> readBinary(const QString& path, Kind kind, QString* message);

// Stores a parsed binary data set. The file name global of the kind and the tracked file
// name become chosenName; the mode, data flags, movie duration and calibration flag are
// set as after reading a text file.
void commitBinary(const BinaryData& d, const QString& chosenName, TrackingState& state);

} // namespace DataFiles
