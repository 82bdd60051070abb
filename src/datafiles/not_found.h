#pragma once
// What a data set's searches found nothing for. The data files keep the codes they have
// always had for a point not found (a dot or area at 0, 0; a straight border's point at
// five pixels above the selection; a curve's side at y -1), and those codes read as
// numbers: the results table leaves their cells empty, and the table's JSON, the batch's
// summary and the window count them here, so a run that found nothing is never taken
// for one that measured.
#include "datafiles/trackedfile.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace DataFiles {

// A straight border's point the scan never stored: in the start frame a column without a
// crossing gets no point, and the points after it move up a number, leaving the last
// ones at x 0, y 0. Read as "not found", as the code above the selection is.
inline bool StraightPointUnstored(int32_t x, int32_t y)
{
    return x == 0 && y == 0;
}

struct NotFound {
    int64_t points = 0;          // points (an item's or a side's place in a frame) not found
    int64_t of = 0;              // points searched for
    int32_t frames = 0;          // frames in which not one point was found
    int32_t framesOf = 0;        // frames of the data set
    int32_t itemsNeverFound = 0; // items (dots, areas, lines) found in no frame
    int32_t items = 0;

    // Every point searched for was not found: the run measured nothing.
    bool nothing() const { return of > 0 && points == of; }
};

// Counted over the data set's range. The marker's counts are all measured: nothing to count.
NotFound countNotFound(const TrackedData& d);

// "12 of 480 points were not found, 3 frames with none, 2 lines never", or "no point was
// found in any of the 40 frames (480 points)"; empty when every point was found.
QString notFoundNote(const NotFound& n, Kind kind);

// What the table's JSON tells of them.
QJsonObject notFoundJson(const NotFound& n);

} // namespace DataFiles
