/*
 * Builds small, known states of the global store for the dot, area, border and marker-signal data
 * kinds, and pairs each with the exact text its writer must produce. resetStore and clearState put
 * the store in a known state, a fill function then sets one kind's data, and the matching text
 * function returns what a save of that store must write. fingerprint turns every value a reader
 * may change into one string, so comparing the strings taken before and after a refused read shows
 * whether anything was touched. dataWriters bundles each fill with a save function so that one
 * table can drive every writer.
 */
#pragma once
// Small store states of each data-file kind, their hand-checked file texts, and a
// fingerprint of everything a reader may write, shared by the data-file tests.
#include "analysis/tracking_state.h"
#include "datafiles/binaryfile.h"
#include "datafiles/textexport.h"
#include "datafiles/trackedfile.h"
#include "run/items_view.h"
#include "state/init.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace DataFilesTest {

// Ten reserved lines of a data file without marker counts: the first two have no trailing space
// and the other eight have one, and the expected texts are compared byte for byte, so those spaces
// matter.
inline const char* const kReserved =
    "empty\n"
    "empty\n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n";
// The reserved block of a data set with marker counts: its second line keeps the marker's
// threshold (90, a new store's), which readers pass over.
inline const char* const kReservedCounted =
    "empty\n"
    "LedThreshold\t90\n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n"
    "empty \n";

// The tables are large; clear only the corner the tests use.
inline void clearTables()
{
    for (int f = 0; f <= 40; ++f) {
        for (int i = 0; i <= 12; ++i) {
            Init::BufDotX.set(i, f, 0);
            Init::BufDotY.set(i, f, 0);
        }
        // Each scan line holds four values per frame (k 0..3), matching the four columns per line
        // in borderText's rows.
        for (int i = 0; i <= 50; ++i)
            for (int k = 0; k <= 3; ++k)
                Init::BorderBuf.set(i, f, k, 0);
        Init::SyncBuffer.set(f, 0);
    }
    // Mark rows have ten columns, and the fills set only their first five or six; zeroing the rest
    // gives the trailing zeros in each expected mark row.
    for (int m = 0; m <= 12; ++m)
        for (int k = 0; k <= 10; ++k) {
            Init::DotMarksBuf.set(m, k, 0.0);
            Init::BorderMarksBuf.set(m, k, 0.0);
            Init::SyncMarksBuf.set(m, k, 0);
        }
    for (int i = 0; i <= 5; ++i) {
        Init::CorrW.set(i, 0);
        Init::CorrH.set(i, 0);
    }
}

// A clean store with the defaults and a movie "clip.mov" of 250 frames at 25 fps.
inline void resetStore()
{
    // The defaults routine runs first, so every assignment below overrides what it sets, and
    // clearTables then zeroes the table corners the tests read.
    Init::InitTolvane();
    clearTables();
    // A new video: no view noted for data of the one before.
    ItemsView::reset();
    // These movie values are what the header lines of every expected text show: clip.mov, 250
    // frames, 320 x 240.
    Init::MovieFileName = QStringLiteral("clip.mov");
    Init::DotFileName.clear();
    Init::BorderFileName.clear();
    Init::SyncFileName.clear();
    Init::TrackedFileName.clear();
    Init::TotalNrFrames = 250;
    Init::SetFrameRate(25.0);
    Init::FrameSizeX = 320;
    Init::FrameSizeY = 240;
    Init::MovieDuration = 10.0;
    // Range and counts start at zero, so each fill begins from an empty range and sets only what
    // its kind uses.
    Init::StartTrackNr = 0;
    Init::StopTrackNr = 0;
    Init::NrTrackedFrames = 0;
    Init::ReferenceTrackNr = 0;
    Init::SkipTrackNr = 0;
    Init::NumberOfDots = 0;
    Init::TotalNrCorrAreas = 0;
    Init::NumberOfDotMarks = 0;
    Init::NumberOfBorderMarks = 0;
    Init::NumberOfSyncMarks = 0;
    Init::FrameOrgX = 0;
    Init::FrameOrgY = 0;
    Init::SelLeftX = Init::SelTopY = Init::SelRightX = Init::SelBotY = 0;
    Init::LeftX = Init::TopY = Init::RightX = Init::BotY = 0;
    Init::FPS = 0.0;
    Init::AutoTrack = false;
    Init::ReplayTrack = false;
    Init::DotsData = false;
}

// The tracking window's fields that border files carry.
inline void clearState(TrackingState& s)
{
    // fingerprint adds these same six fields, so a reader that writes any of them after clearState
    // shows up as a change.
    s.ThresholdScan = 0;
    s.BorderStepSize = 0;
    s.UpOrDown = 0;
    s.LightToDark = false;
    s.BorderScanShape = 0;
    s.HandleNr = 0;
}

inline void setLed(int x1, int y1, int x2, int y2)
{
    // make_shared creates a new area rather than changing the old one, so any other shared pointer
    // to the previous area keeps its values; the coordinates go into the text's led x1..y2 lines
    // as given.
    Init::LedArea = std::make_shared<Area>();
    Init::LedArea->x1 = x1;
    Init::LedArea->y1 = y1;
    Init::LedArea->x2 = x2;
    Init::LedArea->y2 = y2;
}

// Two dots over frames 5..7, with the marker signal and one mark.
inline void fillDotStore()
{
    // TrackMode 1 with DotType 1 gives dots; fillAreaStore uses the same track mode with DotType 2
    // for areas.
    Init::TrackMode = 1;
    Init::DotType = 1;
    Init::DotFileName = QStringLiteral("clip.dot");
    Init::OrientationDir = 1;
    Init::NumberOfDots = 2;
    // NrTrackedFrames is 7 while the range 5..7 holds three frames; the expected text repeats the
    // 7 as it is set.
    Init::NrTrackedFrames = 7;
    Init::StartTrackNr = 5;
    Init::StopTrackNr = 7;
    Init::CalibMillimeters = 12.5;
    Init::CalibPixels = 100;
    Init::OrgYCalib = 21;
    Init::Zoom = 1.5;
    Init::FrameOrgX = 3;
    Init::FrameOrgY = -4;
    Init::SyncData = true;
    setLed(10, 11, 20, 21);
    // Only frame 6 has a marker count, so the Led column reads 0, 57, 0 for frames 5..7.
    Init::SyncBuffer.set(6, 57);
    // Dot 1 at (100, 50) and dot 2 at (200, 60) in frame 5, each moving one pixel right and one
    // down per frame: frame 7 gives 102, 52, 202, 62.
    for (int f = 5; f <= 7; ++f) {
        Init::BufDotX.set(1, f, 100 + f - 5);
        Init::BufDotY.set(1, f, 50 + f - 5);
        Init::BufDotX.set(2, f, 200 + f - 5);
        Init::BufDotY.set(2, f, 60 + f - 5);
    }
    Init::NumberOfDotMarks = 1;
    // Five mark columns are set; the other five stay zero from clearTables, giving the ten values
    // of the expected mark row.
    const double mark[] = {1, 1, 2, 6, -3.25};
    for (int k = 1; k <= 5; ++k)
        Init::DotMarksBuf.set(1, k, mark[k - 1]);
}

inline QByteArray dotText()
{
    // SearchSizeDot 15 and OrgXCalib 20 are not set by fillDotStore: the text takes them from the
    // store resetStore leaves.
    return QByteArray("DotFileFormat\t1\n"
                      "MovieFilename\tclip.mov\n"
                      "DotFilename\tclip.dot\n"
                      "TotalNrFrames\t250\n"
                      "FPS\t25\n"
                      "FrameSizeX\t320\n"
                      "FrameSizeY\t240\n"
                      "OrientationDir\t1\n"
                      "SearchSizeDot\t15\n"
                      "NumberOfDots\t2\n"
                      "NrTrackedFrames\t7\n"
                      "StartTrackNr\t5\n"
                      "StopTrackNr\t7\n"
                      "CalibMillimeters\t12.5\n"
                      "CalibPixels\t100\n"
                      "OrgXCalib\t20\n"
                      "OrgYCalib\t21\n"
                      "Zoom\t1.5\n"
                      "FrameOrgX\t3\n"
                      "FrameOrgY\t-4\n"
                      "CalibHorizontal\tTrue\n"
                      "SyncData\tTrue\n")
        + kReservedCounted
        + "led x1\t10\n"
          "led y1\t11\n"
          "led x2\t20\n"
          "led y2\t21\n"
          "FrameNr\tLed\tDotX 1\tDotY 1\tDotX 2\tDotY 2\t\n"
          "5\t0\t100\t50\t200\t60\t\n"
          "6\t57\t101\t51\t201\t61\t\n"
          "7\t0\t102\t52\t202\t62\t\n"
          "Dot Marks\n"
          "1\n"
          "del?\tmrkType\ttrace nr\tframe\tampl px\n"
          "1\t1\t2\t6\t-3.25\t0\t0\t0\t0\t0\t \n";
}

// Two areas over frames 3..4, no marker signal, no marks.
inline void fillAreaStore()
{
    Init::TrackMode = 1;
    Init::DotType = 2;
    Init::DotFileName = QStringLiteral("clip.are");
    // The rate goes through SetFrameRate and comes out as FPS 29.97 in areaText.
    Init::SetFrameRate(29.97);
    Init::TotalNrCorrAreas = 2;
    // Area 1 is 30 x 20 and area 2 is 16 x 12; these become the Area 1 and Area 2 lines of
    // areaText.
    Init::CorrW.set(1, 30);
    Init::CorrH.set(1, 20);
    Init::CorrW.set(2, 16);
    Init::CorrH.set(2, 12);
    Init::NrTrackedFrames = 4;
    Init::StartTrackNr = 3;
    Init::StopTrackNr = 4;
    Init::Zoom = 2.0;
    Init::CalibHorizontal = false;
    Init::SyncData = false;
    // The marker count of frame 4 is set although SyncData is false; areaText shows it as 5 in the
    // second column of frame 4's row, so that column is written whatever SyncData says.
    Init::SyncBuffer.set(4, 5);
    // Frame 3 has area 1 at (10, 11) and area 2 at (40, 41); frame 4 adds two to each, giving (12,
    // 13) and (42, 43).
    Init::BufDotX.set(1, 3, 10);
    Init::BufDotY.set(1, 3, 11);
    Init::BufDotX.set(2, 3, 40);
    Init::BufDotY.set(2, 3, 41);
    Init::BufDotX.set(1, 4, 12);
    Init::BufDotY.set(1, 4, 13);
    Init::BufDotX.set(2, 4, 42);
    Init::BufDotY.set(2, 4, 43);
}

inline QByteArray areaText()
{
    return QByteArray("DotFileFormat\t1\n"
                      "MovieFilename\tclip.mov\n"
                      "DotFilename\tclip.are\n"
                      "TotalNrFrames\t250\n"
                      "FPS\t29.97\n"
                      "FrameSizeX\t320\n"
                      "FrameSizeY\t240\n"
                      "OrientationDir\t0\n"
                      "CorrShiftSize\t9\n"
                      "TotalNrCorrAreas\t2\n"
                      "NrTrackedFrames\t4\n"
                      "StartTrackNr\t3\n"
                      "StopTrackNr\t4\n"
                      "CalibMillimeters\t0\n"
                      "CalibPixels\t0\n"
                      "OrgXCalib\t20\n"
                      "OrgYCalib\t20\n"
                      "Zoom\t2\n"
                      "FrameOrgX\t0\n"
                      "FrameOrgY\t0\n"
                      "CalibHorizontal\tFalse\n"
                      "SyncData\tFalse\n")
        + kReserved
        + "Area nr:\tArea width:\tArea height:\n"
          "Area 1\t30\t20\n"
          "Area 2\t16\t12\n"
          "FrameNr\t \tAreaX 1\tAreaY 1\tAreaX 2\tAreaY 2\t\n"
          "3\t0\t10\t11\t40\t41\t\n"
          "4\t5\t12\t13\t42\t43\t\n"
          "Area Marks\n"
          "0\n"
          "del?\tmrkType\ttrace nr\tframe\tampl px\n";
}

// A curved border of two scan lines (HandleNr) while NrBorderSteps is 30, one frame,
// one deleted diameter mark.
inline void fillBorderStore(TrackingState& s)
{
    Init::TrackMode = 2;
    Init::BorderFileName = QStringLiteral("clip.bor");
    Init::SelLeftX = 10;
    Init::SelTopY = 20;
    Init::SelRightX = 110;
    Init::SelBotY = 90;
    Init::NrTrackedFrames = 1;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 1;
    Init::ScanBorderType = 3;
    Init::NrBorderSteps = 30;
    // HandleNr 2 against NrBorderSteps 30 shows which value a curved border (ScanBorderType 3)
    // writes: borderText's NrBorderSteps line reads 2, the scan-line count.
    s.HandleNr = 2;
    // These four window fields appear in the text as ThresholdScan, BorderStepSize, scan up or
    // down and LightToDark.
    s.ThresholdScan = 40;
    s.BorderStepSize = 7.25;
    s.UpOrDown = 2;
    s.LightToDark = true;
    Init::SyncData = false;
    for (int i = 1; i <= 2; ++i)
        for (int k = 0; k <= 3; ++k)
            Init::BorderBuf.set(i, 1, k, 10 * (k + 1) + i);
    Init::NumberOfBorderMarks = 1;
    // The first column, -1, lands under del? and the sixth, 3, under Type Border; border marks set
    // six columns against five for dot and sync marks.
    const double mark[] = {-1, 2, 1, 1, 0.5, 3};
    for (int k = 1; k <= 6; ++k)
        Init::BorderMarksBuf.set(1, k, mark[k - 1]);
}

inline QByteArray borderText()
{
    // The selection 10, 20, 110, 90 appears as LeftX..BotY; BorderType 1, nr scan pixels 1 and
    // scan shape 1 are not set by fillBorderStore.
    return QByteArray("BorFileFormat\t1\n"
                      "MovieFilename\tclip.mov\n"
                      "BorderFileName\tclip.bor\n"
                      "TotalNrFrames\t250\n"
                      "FPS\t25\n"
                      "FrameSizeX\t320\n"
                      "FrameSizeY\t240\n"
                      "OrientationDir\t0\n"
                      "LeftX\t10\n"
                      "TopY\t20\n"
                      "RightX\t110\n"
                      "BotY\t90\n"
                      "NrTrackedFrames\t1\n"
                      "StartTrackNr\t1\n"
                      "StopTrackNr\t1\n"
                      "CalibMillimeters\t0\n"
                      "CalibPixels\t0\n"
                      "OrgXCalib\t20\n"
                      "OrgYCalib\t20\n"
                      "BorderType\t1\n"
                      "one or two border\t3\n"
                      "NrBorderSteps\t2\n"
                      "ThresholdScan\t40\n"
                      "BorderStepSize\t7.25\n"
                      "scan up or down\t2\n"
                      "nr scan pixels\t1\n"
                      "scan shape\t1\n"
                      "Zoom\t1\n"
                      "FrameOrgX\t0\n"
                      "FrameOrgY\t0\n"
                      "LightToDark\tTrue\n"
                      "CalibHorizontal\tTrue\n"
                      "SyncData\tFalse\n")
        + kReserved
        + "FrameNr\t \tXh 1\tYh 1\tXl 1\tYl1\tXh 2\tYh 2\tXl 2\tYl2\t\n"
          "1\t0\t11\t21\t31\t41\t12\t22\t32\t42\t\n"
          "Border Marks\n"
          "1\n"
          "del?\tmrkType\ttrace nr\tframe\tampl px\tType Border\n"
          "-1\t2\t1\t1\t0.5\t3\t0\t0\t0\t0\t \n";
}

// The marker signal over frames 10..12 and one sync mark.
inline void fillSyncStore()
{
    // TrackMode 3 gives the marker-signal kind; the range 10..12 lies inside the frames 0..40 that
    // clearTables and fingerprint cover.
    Init::TrackMode = 3;
    Init::SyncFileName = QStringLiteral("clip.led");
    Init::NrTrackedFrames = 12;
    Init::StartTrackNr = 10;
    Init::StopTrackNr = 12;
    Init::SyncData = true;
    setLed(1, 2, 3, 4);
    // Only frame 11 has a count, so the Led rows read 0, 57, 0.
    Init::SyncBuffer.set(11, 57);
    Init::NumberOfSyncMarks = 1;
    // Integer mark values: the text shows 1, 1, 0, 140, 35 followed by five zeros from
    // clearTables.
    const int mark[] = {1, 1, 0, 140, 35};
    for (int k = 1; k <= 5; ++k)
        Init::SyncMarksBuf.set(1, k, mark[k - 1]);
}

inline QByteArray syncText()
{
    // A sync text has no calibration, zoom or SyncData lines; its header ends at StopTrackNr and
    // goes straight to the counted reserved block.
    return QByteArray("SyncFileFormat\t1\n"
                      "MovieFilename\tclip.mov\n"
                      "SyncFilename\tclip.led\n"
                      "TotalNrFrames\t250\n"
                      "FPS\t25\n"
                      "FrameSizeX\t320\n"
                      "FrameSizeY\t240\n"
                      "OrientationDir\t0\n"
                      "NrTrackedFrames\t12\n"
                      "StartTrackNr\t10\n"
                      "StopTrackNr\t12\n")
        + kReservedCounted
        + "led x1\t1\n"
          "led y1\t2\n"
          "led x2\t3\n"
          "led y2\t4\n"
          "Led\t\n"
          "10\t0\n"
          "11\t57\n"
          "12\t0\n"
          "Sync Marks\n"
          "1\n"
          "del?\tmrkType\ttrace nr\tframe\tampl px\n"
          "1\t1\t0\t140\t35\t0\t0\t0\t0\t0\t \n";
}

// Every global, field and table corner a reader may write, as one text: equal texts
// mean an unchanged store.
inline QString fingerprint(const TrackingState& s)
{
    QStringList p;
    // Each value becomes one entry through QVariant's text conversion, and the entries are joined
    // with '|' at the end.
    auto add = [&p](const auto& v) { p << QVariant::fromValue(v).toString(); };
    add(Init::MovieFileName); add(Init::DotFileName); add(Init::BorderFileName);
    add(Init::TrackedFileName); add(Init::DotFileFormat); add(Init::BorFileFormat);
    add(Init::TotalNrFrames); add(Init::newFPS); add(Init::IFI); add(Init::FrameSizeX);
    add(Init::FrameSizeY); add(Init::OrientationDir); add(Init::SearchSizeDot);
    add(Init::NumberOfDots); add(Init::CorrShiftSize); add(Init::TotalNrCorrAreas);
    add(Init::NrTrackedFrames); add(Init::StartTrackNr); add(Init::StopTrackNr);
    add(Init::CalibMillimeters); add(Init::CalibPixels); add(Init::OrgXCalib);
    add(Init::OrgYCalib); add(Init::Zoom); add(Init::FrameOrgX); add(Init::FrameOrgY);
    add(Init::CalibHorizontal); add(Init::SyncData); add(Init::Calibrated);
    add(Init::SelLeftX); add(Init::SelTopY); add(Init::SelRightX); add(Init::SelBotY);
    add(Init::BorderType); add(Init::ScanBorderType); add(Init::NrBorderSteps);
    add(Init::NrScanPixels); add(Init::TrackMode); add(Init::DotType);
    add(Init::DotDataAvailable); add(Init::BorderDataAvailable); add(Init::MovieDuration);
    add(Init::NumberOfDotMarks); add(Init::NumberOfBorderMarks); add(Init::ReplayTrack);
    add(Init::ReferenceTrackNr); add(Init::SkipTrackNr);
    add(s.ThresholdScan); add(s.BorderStepSize); add(s.UpOrDown); add(s.LightToDark);
    add(s.BorderScanShape); add(s.HandleNr);
    // The four coordinates are added only when an area exists, so a null area adds nothing instead
    // of being dereferenced.
    if (Init::LedArea) {
        add(Init::LedArea->x1); add(Init::LedArea->y1); add(Init::LedArea->x2); add(Init::LedArea->y2);
    }
    // Unsigned: the hash is meant to wrap.
    quint64 sum = 0;
    // Each value enters as sum*31 plus the value; X is weighted by 7 against Y, so swapping the
    // two coordinates changes the sum.
    for (int f = 0; f <= 40; ++f) {
        for (int i = 0; i <= 12; ++i)
            sum = sum * 31 + quint64(Init::BufDotX(i, f)) * 7 + quint64(Init::BufDotY(i, f));
        for (int i = 0; i <= 50; ++i)
            for (int k = 0; k <= 3; ++k)
                sum = sum * 31 + quint64(Init::BorderBuf(i, f, k));
        sum = sum * 31 + quint64(Init::SyncBuffer(f));
    }
    // Marks are doubles: each is multiplied by 8 and truncated, so -3.25 becomes -26 exactly, and
    // the conversion to unsigned wraps it to 2^64 - 26.
    for (int m = 0; m <= 12; ++m)
        for (int k = 0; k <= 10; ++k)
            sum = sum * 31 + quint64(qint64(Init::DotMarksBuf(m, k) * 8)) + quint64(qint64(Init::BorderMarksBuf(m, k) * 8));
    for (int i = 0; i <= 5; ++i)
        sum = sum * 31 + quint64(Init::CorrW(i)) * 7 + quint64(Init::CorrH(i));
    // The hash goes in as the last entry, after all the scalar fields.
    add(sum);
    return p.join(QLatin1Char('|'));
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the file opens and the single write reports every byte written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A writer of a table of cases: a file name of its kind, how the store is filled for it,
// and how it saves.
struct Writer {
    // The case name that PrintTo shows.
    const char* name;
    // The file name the writer saves under, with its kind's extension.
    const char* file;
    // Sets up the store for this writer before it saves.
    std::function<void(TrackingState&)> fill;
    std::function<bool(const QString& path, TrackingState&, QString* message)> save;
};

// googletest finds this overload by argument-dependent lookup and prints only the case name for a
// Writer parameter.
inline void PrintTo(const Writer& w, std::ostream* os)
{
    *os << w.name;
}

// The text writer of `kind`, on what the store holds.
inline bool saveCaptured(DataFiles::Kind kind, const QString& path, TrackingState& state, QString* message)
{
    QString problem;
    // A failed capture records a test failure through EXPECT_TRUE, with the capture's problem, and
    // the function then returns false without saving.
    const std::optional<DataFiles::TrackedData> d = DataFiles::capture(kind, state, &problem);
    EXPECT_TRUE(d.has_value()) << problem.toStdString();
    return d && DataFiles::save(path, *d, message);
}

// Every writer of the data files, text and binary, and both text exports, each on a small
// store of its kind; `then` runs after each fill.
inline std::vector<Writer> dataWriters(void (*then)() = nullptr)
{
    using DataFiles::Kind;
    // Wraps a fill so that `then`, when given, runs after it; fill and then are copied into the
    // returned function.
    auto filled = [then](auto fill) {
        return [fill, then](TrackingState& s) {
            fill(s);
            if (then)
                then();
        };
    };
    auto dots = filled([](TrackingState&) { fillDotStore(); });
    auto areas = filled([](TrackingState&) { fillAreaStore(); });
    auto borders = filled([](TrackingState& s) { fillBorderStore(s); });
    auto sync = filled([](TrackingState&) { fillSyncStore(); });
    // Four text writers, three binary ones with no sync binary, and two text exports: nine in all.
    // Both exports save as clip.txt, and the dot export is given no state.
    return {
        {"dotText", "clip.dot", dots,
         [](const QString& p, TrackingState& s, QString* m) { return saveCaptured(Kind::Dot, p, s, m); }},
        {"areaText", "clip.are", areas,
         [](const QString& p, TrackingState& s, QString* m) { return saveCaptured(Kind::Area, p, s, m); }},
        {"borderText", "clip.bor", borders,
         [](const QString& p, TrackingState& s, QString* m) { return saveCaptured(Kind::Border, p, s, m); }},
        {"syncText", "clip.led", sync,
         [](const QString& p, TrackingState& s, QString* m) { return saveCaptured(Kind::Sync, p, s, m); }},
        {"dotBinary", "clip.dot", dots,
         [](const QString& p, TrackingState& s, QString* m) { return DataFiles::saveBinary(p, Kind::Dot, s, m); }},
        {"areaBinary", "clip.are", areas,
         [](const QString& p, TrackingState& s, QString* m) { return DataFiles::saveBinary(p, Kind::Area, s, m); }},
        {"borderBinary", "clip.bor", borders,
         [](const QString& p, TrackingState& s, QString* m) { return DataFiles::saveBinary(p, Kind::Border, s, m); }},
        {"dotTextExport", "clip.txt", dots,
         [](const QString& p, TrackingState&, QString* m) { return DataFiles::saveDotTextExport(p, m); }},
        {"borderTextExport", "clip.txt", borders,
         [](const QString& p, TrackingState& s, QString* m) { return DataFiles::saveBorderTextExport(p, s, m); }},
    };
}

} // namespace DataFilesTest
