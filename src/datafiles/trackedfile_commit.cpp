#include "datafiles/trackedfile.h"

#include "datafiles/trackedfile_parts.h"
#include "analysis/bezier.h"
#include "analysis/border_traces.h"
#include "analysis/marker.h"

#include "datafiles/datatext.h"
#include "datafiles/longwork.h"
#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/calibration.h"
#include "state/init.h"
#include "state/refined.h"
#include "state/zoomrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

namespace DataFiles {

using namespace TrackedText;

namespace {

void setLed(const Area& a)
{
    if (!Init::LedArea)
        Init::LedArea = std::make_shared<Area>();
    Init::LedArea->x1 = a.x1;
    Init::LedArea->y1 = a.y1;
    Init::LedArea->x2 = a.x2;
    Init::LedArea->y2 = a.y2;
}

// Room for the data set's frames, the video's facts when none is open, the orientation and
// the range; the last frame there is room for.
int32_t commitFrames(const TrackedData& d, bool markerCounts, TrackingState& state)
{
    makeRoomForData(d.kind, dataLastFrame(d.totalNrFrames, d.startTrackNr, d.stopTrackNr, d.nrTrackedFrames),
                    markerCounts);
    // The open video's facts are its own: data of a file are read over its frames.
    const bool videoOpen = Init::MovieAvailable && Init::TotalNrFrames > 0;
    const int32_t lastFrame = lastFrameToRead();
    if (!videoOpen) {
        Init::MovieFileName = d.movieFileName;
        Init::TotalNrFrames = d.totalNrFrames;
        Init::SetFrameRate(d.fps);
        Init::FrameSizeX = d.frameSizeX;
        Init::FrameSizeY = d.frameSizeY;
    }
    Init::OrientationDir = d.orientationDir;
    Init::NrTrackedFrames = std::min(d.nrTrackedFrames, lastFrame);
    Init::StartTrackNr = d.startTrackNr;
    // The data read are the last made: their first frame is where an export of all the
    // frames tracked begins.
    state.RunFirstFrame = d.startTrackNr;
    Init::StopTrackNr = d.stopTrackNr >= d.startTrackNr ? std::min(d.stopTrackNr, lastFrame) : d.stopTrackNr;
    return lastFrame;
}

// A marker file: its counts, the marks set on them and its rectangle. The other kinds'
// data and the settings their files bring stay as they are.
void commitSync(const TrackedData& d, TrackingState& state)
{
    Init::SyncFileFormat = d.format;
    Init::SyncFileName = d.dataFileName;
    const int32_t lastFrame = commitFrames(d, true, state);
    if (d.syncData)
        setLed(d.led);
    for (int32_t r = 0; r < d.frameCount() && d.startTrackNr + r <= lastFrame; ++r)
        Init::SyncBuffer.set(d.startTrackNr + r, d.syncCounts[size_t(r)]);
    Init::SyncMarksBuf.clearAll();
    Init::NumberOfSyncMarks = d.markCount;
    for (size_t m = 0; m < d.marks.size(); ++m)
        for (int k = 1; k <= 10; ++k)
            Init::SyncMarksBuf.set(int32_t(m + 1), k, Int(d.marks[m][size_t(k - 1)]));
    // A fit to a recording belongs to the counts it was made from; the file's is not
    // read back, and one made on the counts before would not fit these.
    Init::SyncFit = {};
    Init::SyncData = true;
    Init::TrackMode = 3;
    Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
}

} // namespace

void commit(const TrackedData& d, TrackingState& state)
{
    switch (d.kind) {
    case Kind::Dot:
    case Kind::Area: Init::DotFileFormat = d.format; Init::DotFileName = d.dataFileName; break;
    case Kind::Border: Init::BorFileFormat = d.format; Init::BorderFileName = d.dataFileName; break;
    case Kind::Sync: commitSync(d, state); return;
    }
    const int32_t lastFrame = commitFrames(d, d.syncData, state);
    Init::CalibMillimeters = d.calibMillimeters;
    Init::CalibPixels = d.calibPixels;
    Init::OrgXCalib = d.orgXCalib;
    Init::OrgYCalib = d.orgYCalib;
    Init::Zoom = d.zoom;
    Init::FrameOrgX = d.frameOrgX;
    Init::FrameOrgY = d.frameOrgY;
    Init::CalibHorizontal = d.calibHorizontal;
    Init::SyncData = d.syncData;

    if (d.kind == Kind::Dot) {
        Init::SearchSizeDot = d.searchSizeDot;
        Init::NumberOfDots = d.itemCount;
    } else if (d.kind == Kind::Area) {
        Init::CorrShiftSize = d.corrShiftSize;
        Init::TotalNrCorrAreas = d.itemCount;
        for (size_t i = 0; i < d.areaSizes.size(); ++i) {
            Init::CorrW.set(int32_t(i + 1), d.areaSizes[i][0]);
            Init::CorrH.set(int32_t(i + 1), d.areaSizes[i][1]);
        }
    } else {
        Init::SelLeftX = d.selLeftX;
        Init::SelTopY = d.selTopY;
        Init::SelRightX = d.selRightX;
        Init::SelBotY = d.selBotY;
        Init::BorderType = d.borderType;
        Init::ScanBorderType = d.scanBorderType;
        Init::NrBorderSteps = d.stepCount;
        Init::NrScanPixels = d.nrScanPixels;
        state.ThresholdScan = d.thresholdScan;
        state.BorderStepSize = d.borderStepSize;
        state.UpOrDown = d.upOrDown;
        state.BorderScanShape = d.borderScanShape;
        state.LightToDark = d.lightToDark;
        // A curved border is drawn with HandleNr scan lines; the saved curve had stepCount.
        if (d.scanBorderType == 3)
            state.HandleNr = d.stepCount;
    }

    if (d.syncData)
        setLed(d.led);

    const int32_t perFrame = d.valuesPerFrame();
    const int32_t width = borderStepWidth(d.scanBorderType);
    const bool storeSteps = d.scanBorderType >= 1 && d.scanBorderType <= 3;
    // The rows up to the last frame there is room for (the open video's last).
    int32_t rows = 0;
    while (rows < d.frameCount() && d.startTrackNr + rows <= lastFrame)
        ++rows;
    if (d.syncData)
        for (int32_t r = 0; r < rows; ++r)
            Init::SyncBuffer.set(d.startTrackNr + r, d.syncCounts[size_t(r)]);
    if (d.kind == Kind::Border) {
        // The file holds frame after frame, the table step after step: copied in blocks of
        // a few frames, so that both sides stay in the cache and a file of hundreds of
        // megabytes is stored in a blink.
        constexpr int32_t kBlock = 16;
        for (int32_t r0 = 0; storeSteps && r0 < rows; r0 += kBlock) {
            const int32_t r1 = std::min(rows, r0 + kBlock);
            for (int32_t i = 1; i <= d.stepCount; ++i) {
                for (int32_t r = r0; r < r1; ++r) {
                    int32_t* to = Init::BorderBuf.at(i, d.startTrackNr + r, 0);
                    if (!to)
                        continue;
                    const int32_t* v = d.values.data() + size_t(r) * size_t(perFrame) + size_t(i - 1) * size_t(width);
                    std::copy(v, v + width, to);
                }
            }
        }
    } else {
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t f = d.startTrackNr + r;
            const int32_t* v = d.values.data() + size_t(r) * size_t(perFrame);
            for (int32_t i = 1; i <= d.itemCount; ++i) {
                Init::BufDotX.set(i, f, v[2 * (i - 1)]);
                Init::BufDotY.set(i, f, v[2 * (i - 1) + 1]);
            }
        }
    }

    auto& marks = d.kind == Kind::Border ? Init::BorderMarksBuf : Init::DotMarksBuf;
    (d.kind == Kind::Border ? Init::NumberOfBorderMarks : Init::NumberOfDotMarks) = d.markCount;
    for (size_t m = 0; m < d.marks.size(); ++m)
        for (int k = 1; k <= 10; ++k)
            marks.set(int32_t(m + 1), k, d.marks[m][size_t(k - 1)]);

    // The closing steps: a data set of this kind is now ready for plotting and replay.
    Init::AutoTrack = false;
    Init::ReplayTrack = true;
    if (d.kind == Kind::Border) {
        Init::TrackMode = 2;
        Init::BorderDataAvailable = true;
    } else {
        Init::TrackMode = 1;
        Init::DotType = d.kind == Kind::Dot ? 1 : 2;
        Init::DotsData = true;
        Init::DotDataAvailable = true;
    }
    Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
    if (Init::CalibrationHolds(Init::CalibPixels, Init::CalibMillimeters))
        Init::Calibrated = true;
    Init::TrackedFileName = d.readFrom.isEmpty() ? d.dataFileName : d.readFrom;
}

} // namespace DataFiles
