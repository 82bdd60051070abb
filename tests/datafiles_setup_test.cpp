// Set-up files: everything written is read back equal, canvas pixels survive the trip to
// frame coordinates at any zoom, and a file that is not a sound set-up is refused with a
// message naming what is wrong.
#include "datafiles/setupfile.h"
#include "datafiles/trackedfile.h"
#include "platform/filecheck.h"

#include <QFile>
#include <QTextStream>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A set-up where no field holds its default: each one must make the trip.
SetupFile::Setup everything()
{
    SetupFile::Setup s;
    s.frameWidth = 640;
    s.frameHeight = 480;
    s.trackMode = 2;
    s.dotType = 2;
    s.zoom = 2.0;
    s.originX = -14;
    s.originY = 6;
    s.orientation = 3;
    s.flipType = 2;
    s.flipBand = 35;
    s.calibPixels = 212;
    s.calibMillimeters = 12.5;
    s.calibOriginX = 33;
    s.calibOriginY = 44;
    s.calibHorizontal = false;
    s.start = 5;
    s.stop = 240;
    s.dots = {{10.5, 20}, {630, 470.25}, {0, 0}};
    s.dotSearchSize = 31;
    s.areas = {{{{100, 120}, {140.5, 160}}, 20}, {{{300, 40}, {280, 10}}, 1}};
    s.areaSearchRange = 12;
    SetupFile::Border b;
    b.borderType = 1;
    b.scanType = 3;
    b.selection = {{60, 160}, {260, 236}};
    b.steps = 20;
    b.threshold = 77;
    b.upOrDown = 1;
    b.scanPixels = 3;
    b.lightToDark = false;
    b.nodes = {{{50, 60}, {70, 60}, {30, 60}}, {{150.5, 80}, {170, 90}, {130, 70}}, {{250, 60}, {270, 60}, {230, 60}}};
    b.curveSteps = 44;
    b.handleLength = 77;
    s.border = b;
    s.marker = SetupFile::Marker{{{600, 10}, {630, 40}}, 82};
    return s;
}

QByteArray edited(const QByteArray& json, const char* from, const char* to)
{
    QByteArray out = json;
    EXPECT_TRUE(out.contains(from)) << from;
    return out.replace(from, to);
}

TEST(SetupFile, EveryItemOfEveryModeMakesTheTrip)
{
    const SetupFile::Setup s = everything();
    QString problem;
    const std::optional<SetupFile::Setup> back = SetupFile::parse(SetupFile::toJson(s), &problem);
    ASSERT_TRUE(back) << problem.toStdString();
    EXPECT_EQ(*back, s);
    EXPECT_EQ(SetupFile::toJson(*back), SetupFile::toJson(s));

    // And through a file, saved whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rat01.setup.json"));
    QString message;
    ASSERT_TRUE(SetupFile::save(path, s, &message)) << message.toStdString();
    EXPECT_TRUE(SetupFile::isSetupName(path));
    EXPECT_FALSE(SetupFile::isSetupName(dir.filePath(QStringLiteral("rat01.dot"))));
    const std::optional<SetupFile::Setup> read = SetupFile::read(path, &message);
    ASSERT_TRUE(read) << message.toStdString();
    EXPECT_EQ(*read, s);
}

// A set-up written before the curve's scan length was kept scans at the length a fresh
// window has.
TEST(SetupFile, AnOlderSetUpScansItsCurveAtTheFirstLength)
{
    QString problem;
    const std::optional<SetupFile::Setup> back =
        SetupFile::parse(edited(SetupFile::toJson(everything()), ",\n        \"handleLength\": 77", ""), &problem);
    ASSERT_TRUE(back && back->border) << problem.toStdString();
    EXPECT_EQ(back->border->handleLength, 50);
}

// The pixel a user clicked on the canvas comes back from its frame coordinates, at every
// zoom the program allows and with the frame shifted on the canvas.
TEST(SetupFile, CanvasPixelsComeBackAtAnyZoom)
{
    SetupFile::Setup s = everything();
    for (const double zoom : {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 3.25, 7.75, 8.0}) {
        s.zoom = zoom;
        for (const int origin : {0, -37, 51}) {
            s.originX = origin;
            s.originY = -origin;
            for (int c = -100; c < 5200; ++c) {
                const SetupFile::Point f = SetupFile::toFrame(s, c, c + 3);
                ASSERT_EQ(SetupFile::toCanvasX(s, f.x), c) << zoom << " " << origin;
                ASSERT_EQ(SetupFile::toCanvasY(s, f.y), c + 3) << zoom << " " << origin;
            }
        }
    }
}

TEST(SetupFile, RefusesWhatIsNoSoundSetup)
{
    const QByteArray good = SetupFile::toJson(everything());
    QByteArray manyDots = good;
    {
        SetupFile::Setup s = everything();
        s.dots.assign(251, SetupFile::Point{1, 1});
        manyDots = SetupFile::toJson(s);
    }
    QByteArray manyNodes, manyAreas;
    {
        SetupFile::Setup s = everything();
        s.border->nodes.assign(21, s.border->nodes[0]);
        manyNodes = SetupFile::toJson(s);
        s = everything();
        s.areas.assign(6, s.areas[0]);
        manyAreas = SetupFile::toJson(s);
    }
    const struct {
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {good.left(good.size() / 2), "it is no JSON text"},
        // Where an editor shows the fault: line 3, column 8 (the "é" is one character).
        {"{\n  \"kind\": 1,\n  \"é\": x\n}", "at line 3, column 8)"},
        {"[1, 2]", "it is no set-up of this program"},
        {"{\"kind\": \"something else\"}", "it is no set-up of this program"},
        {edited(good, "\"format\": 1", "\"format\": 2"), "its format version 2 is newer than this program's (1)"},
        {edited(good, "\"format\": 1", "\"format\": \"1\""), "its format version is missing or wrong"},
        {manyDots, "the dots' \"items\" holds 251 items, more than the 250"},
        {manyNodes, "the border's \"nodes\" holds 21 items, more than the 20"},
        {manyAreas, "the areas' \"items\" holds 6 items, more than the 5"},
        {edited(good, "\"zoom\": 2", "\"zoom\": 0"), "the view's \"zoom\" is wrong"},
        {edited(good, "\"zoom\": 2", "\"zoom\": 1e400"), "it is no JSON text"},
        // Any frame number a video can have; none past the frame numbers there are.
        {edited(good, "\"start\": 5", "\"start\": 9003"), "its range ends at frame 240, before its start 9003"},
        {edited(good, "\"start\": 5", "\"start\": 2147483646"), "the range's \"start\" is wrong"},
        {edited(good, "\"stop\": 240", "\"stop\": 4"), "its range ends at frame 4, before its start 5"},
        {edited(good, "\"threshold\": 82", "\"threshold\": \"82\""), "the marker's \"threshold\" is wrong"},
        // A 0-255 level, as other programs use, would give a marker that never lights.
        {edited(good, "\"threshold\": 82", "\"threshold\": 128"),
         "The marker threshold is a grey level from 0 (black) to 100 (white): 128 is outside it"},
        {edited(good, "\"referenceFrame\": 20", "\"referenceFrame\": 2.5"), "area 1's \"referenceFrame\" is no whole number"},
        {edited(good, "\"width\": 640", "\"breadth\": 640"), "the frame's \"width\" is missing"},
        {edited(good, "\"horizontal\": false", "\"horizontal\": 0"), "the scale's \"horizontal\" is wrong"},
        {edited(good, "630,\n                470.25", "99999,\n                470.25"), "dot 2 (99999, 470.25) lies far outside the 640 x 480 frame"},
        {edited(good, "\"orientation\": 3", "\"orientation\": 4"), "the flip's \"orientation\" is wrong"},
        // The settings typed in the tracking window's dialog, by its ranges.
        {edited(good, "\"steps\": 20", "\"steps\": 721"), "the border's \"steps\" is wrong, where a number from 0 to 720 is needed"},
        {edited(good, "\"bandPercent\": 35", "\"bandPercent\": 101"), "the flip's \"bandPercent\" is wrong, where a number from 0 to 100 is needed"},
        {edited(good, "\"scanPixels\": 3", "\"scanPixels\": -1"), "the border's \"scanPixels\" is wrong, where a number from 0 to 131072 is needed"},
        {edited(good, "\"searchSize\": 31", "\"searchSize\": 131073"), "the dots' \"searchSize\" is wrong, where a number from 0 to 131072 is needed"},
        {edited(good, "\"searchRange\": 12", "\"searchRange\": -2"), "the areas' \"searchRange\" is wrong, where a number from 0 to 131072 is needed"},
        {edited(good, "\"handleLength\": 77", "\"handleLength\": 4"), "the border's \"handleLength\" is wrong"},
        {edited(good, "\"handleLength\": 77", "\"handleLength\": 999"), "the border's \"handleLength\" is wrong"},
        // Borders are scanned only at type 1: a curve or selection of type 2 would be tracked
        // as rows of zeros.
        {edited(good, "\"borderType\": 1", "\"borderType\": 2"),
         "its border is of type 2, which scans nothing: the curve's nodes can only be tracked at border type 1"},
        {edited(edited(good, "\"borderType\": 1", "\"borderType\": 2"), "\"scanType\": 3", "\"scanType\": 1"),
         "its border is of type 2, which scans nothing: the border selection can only be tracked at border type 1"},
    };
    for (const auto& c : cases) {
        QString problem;
        EXPECT_FALSE(SetupFile::parse(c.bytes, &problem)) << c.says;
        EXPECT_TRUE(problem.contains(QLatin1String(c.says))) << c.says << "\n  got: " << problem.toStdString();
    }
}

// An item that finds nothing on any video is refused when the set-up is read, naming it:
// a dot off the frame, a box with no frame pixel in it or without width or height, a
// marker box with nothing inside the edges it leaves uncounted. Items that reach the
// frame, also from beyond its edges, are taken as they are.
TEST(SetupFile, ItemsThatDoNotLieOnTheFrameAreRefusedByName)
{
    using SetupFile::Box;
    const struct {
        const char* name;
        void (*edit)(SetupFile::Setup&);
        const char* says;  // nullptr: read
    } cases[] = {
        {"dot on the last pixel", [](SetupFile::Setup& s) { s.dots[1] = {639.5, 479.5}; }, nullptr},
        {"dot on the right edge", [](SetupFile::Setup& s) { s.dots[1] = {640, 10}; },
         "dot 2 (640, 10) does not lie on the 640 x 480 frame"},
        {"dot above", [](SetupFile::Setup& s) { s.dots[2] = {10, -0.5}; },
         "dot 3 (10, -0.5) does not lie on the 640 x 480 frame"},
        {"area reaching in from the left", [](SetupFile::Setup& s) { s.areas[0].box = Box{{-200, 10}, {0, 40}}; }, nullptr},
        {"area beside the frame", [](SetupFile::Setup& s) { s.areas[1].box = Box{{700, 10}, {640, 40}}; },
         "area 2 (700, 10 to 640, 40) does not lie on the 640 x 480 frame"},
        {"area below the frame", [](SetupFile::Setup& s) { s.areas[0].box = Box{{10, 480}, {40, 900}}; },
         "area 1 (10, 480 to 40, 900) does not lie on the 640 x 480 frame"},
        {"area without height", [](SetupFile::Setup& s) { s.areas[0].box = Box{{10, 20}, {40, 20.2}}; },
         "area 1 (10, 20 to 40, 20.2) has no width or height"},
        {"border selection beside the frame", [](SetupFile::Setup& s) {
             s.border->scanType = 2;
             s.border->selection = Box{{-300, 10}, {-1, 40}};
         }, "the border selection (-300, 10 to -1, 40) does not lie on the 640 x 480 frame"},
        {"border selection without width", [](SetupFile::Setup& s) {
             s.border->scanType = 1;
             s.border->selection = Box{{60, 10}, {60, 40}};
         }, "the border selection (60, 10 to 60, 40) has no width or height"},
        {"curved border's selection unused", [](SetupFile::Setup& s) { s.border->selection = Box{}; }, nullptr},
        {"marker box beside the frame", [](SetupFile::Setup& s) { s.marker->box = Box{{650, 10}, {700, 40}}; },
         "the marker box (650, 10 to 700, 40) does not lie on the 640 x 480 frame"},
        {"marker box of no size", [](SetupFile::Setup& s) { s.marker->box = Box{{600, 10}, {600, 10}}; },
         "the marker box (600, 10 to 600, 10) holds no pixel to count"},
        // At zoom 2 the count leaves 3 canvas pixels inside each edge: corners 2.5 frame
        // pixels apart are 5 canvas pixels apart, and nothing is left; 3 leave a column.
        {"marker box too narrow to count", [](SetupFile::Setup& s) { s.marker->box = Box{{600, 10}, {602.5, 40}}; },
         "the marker box (600, 10 to 602.5, 40) holds no pixel to count"},
        {"marker box just wide enough", [](SetupFile::Setup& s) { s.marker->box = Box{{600, 10}, {603, 40}}; }, nullptr},
        {"marker box dragged upwards", [](SetupFile::Setup& s) { s.marker->box = Box{{630, 40}, {600, 10}}; },
         "the marker box (630, 40 to 600, 10) holds no pixel to count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFile::Setup s = everything();
        c.edit(s);
        QString problem;
        const std::optional<SetupFile::Setup> back = SetupFile::parse(SetupFile::toJson(s), &problem);
        if (!c.says) {
            ASSERT_TRUE(back) << problem.toStdString();
            EXPECT_EQ(*back, s);
            continue;
        }
        EXPECT_FALSE(back);
        EXPECT_TRUE(problem.startsWith(QLatin1String(c.says))) << problem.toStdString();
        EXPECT_EQ(SetupFile::whyNotOnFrame(s), problem);
    }
}

TEST(SetupFile, ReadingNamesTheFileAndWhatItIs)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.setup.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.setup.json"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize((qint64(4) << 20) + 1));
    }
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {pipe, "it is a named pipe"},
        {big, "it is larger than 4 MB"},
        {dir.filePath(QStringLiteral("none.setup.json")), "it does not exist"},
    };
    for (const auto& c : cases) {
        QString message;
        EXPECT_FALSE(SetupFile::read(c.path, &message)) << c.says;
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << c.says << "\n  got: " << message.toStdString();
        EXPECT_TRUE(message.contains(QFileInfo(c.path).fileName())) << message.toStdString();
    }
}

TEST(SetupFile, AVideoOfAnotherSizeIsRefusedNamingBoth)
{
    const SetupFile::Setup s = everything();
    EXPECT_TRUE(SetupFile::sizeMismatch(s, 640, 480).isEmpty());
    EXPECT_EQ(SetupFile::sizeMismatch(s, 1280, 720),
              QStringLiteral("The set-up was made on frames of 640 x 480 pixels; this video's frames are 1280 x 720 pixels."));
}

} // namespace

namespace {

QByteArray markerHead(bool counted)
{
    QByteArray head = "SyncFileFormat\t1\nMovieFilename\tscene.mp4\nSyncFilename\tscene.led\nTotalNrFrames\t40\nFPS\t25\n"
                      "FrameSizeX\t320\nFrameSizeY\t240\nOrientationDir\t2\nNrTrackedFrames\t40\nStartTrackNr\t1\n"
                      "StopTrackNr\t40\nempty\nempty\nempty \nempty \nempty \nempty \nempty \nempty \nempty \nempty \n";
    if (counted)
        head += "led x1\t262\r\nled y1\t14\nled x2\t300\nled y2\t49\n";
    return head;
}

} // namespace

// A set-up takes the head of a data file: what follows it is not read, so its length
// costs nothing and its rows do not hold the set-up back.
TEST(SetupHeads, OnlyTheHeadOfAFileIsRead)
{
    QString problem;
    // A marker file followed by what no reader could take as lines of a file.
    QByteArray marker = markerHead(true) + QByteArray(1 << 20, '\0') + QByteArray(1 << 20, '\n');
    std::optional<DataFiles::SyncHead> h = DataFiles::parseSyncHead(marker, &problem);
    ASSERT_TRUE(h) << problem.toStdString();
    EXPECT_EQ(h->frameSizeX, 320);
    EXPECT_EQ(h->frameSizeY, 240);
    EXPECT_EQ(h->orientationDir, 2);
    ASSERT_TRUE(h->led);
    EXPECT_EQ(h->led->x1, 262);
    EXPECT_EQ(h->led->y1, 14);
    EXPECT_EQ(h->led->x2, 300);
    EXPECT_EQ(h->led->y2, 49);

    const struct {
        QByteArray bytes;
        const char* says;
    } bad[] = {
        {markerHead(false) + " \t\n1\t0\n", "it holds no marker rectangle"},
        {markerHead(true).left(markerHead(true).size() - 10), "it is cut short in its marker rectangle"},
        {"FrameNr\t1\n", "it is no marker file"},
        {markerHead(true).replace("FrameSizeX\t320", "FrameSizeX\tx"), "its frame size or orientation is no number"},
        {markerHead(true).replace("led y1\t14", "led y1\t1.5"), "its marker rectangle is no set of numbers"},
    };
    for (const auto& c : bad) {
        problem.clear();
        EXPECT_FALSE(DataFiles::parseSyncHead(c.bytes, &problem)) << c.says;
        EXPECT_TRUE(problem.contains(QLatin1String(c.says))) << c.says << "\n  got: " << problem.toStdString();
    }

    // A dot file whose second row is broken: the whole file is refused, its head is not.
    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Dot;
    d.format = 1;
    d.fps = 25;
    d.zoom = 1;
    d.startTrackNr = 1;
    d.stopTrackNr = d.nrTrackedFrames = 3;
    d.itemCount = 2;
    d.syncCounts = {0, 0, 0};
    d.values = {50, 60, 70, 80, 51, 61, 71, 81, 52, 62, 72, 82};
    QByteArray text;
    {
        QTextStream out(&text);
        DataFiles::write(out, d);
    }
    const QByteArray broken = QByteArray(text).replace("\t51\t", "\tx\t");
    EXPECT_FALSE(DataFiles::parse(broken, DataFiles::Kind::Dot, &problem));
    const std::optional<DataFiles::TrackedData> head = DataFiles::parseHead(broken, DataFiles::Kind::Dot, &problem);
    ASSERT_TRUE(head) << problem.toStdString();
    EXPECT_EQ(head->values, (std::vector<int32_t>{50, 60, 70, 80}));
    EXPECT_EQ(head->itemCount, 2);
    EXPECT_EQ(head->startTrackNr, 1);
}

TEST(SetupHeads, AFileViewMapsOrReadsWithinItsLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scene.led"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(markerHead(true));
    }
    QString why;
    FileCheck::FileView view;
    ASSERT_TRUE(view.open(path, FileCheck::kMaxDataFileBytes, QStringLiteral("data file"), &why)) << why.toStdString();
    EXPECT_EQ(view.bytes(), QByteArrayView(markerHead(true)));
    // A file of the kernel's, whose size is told as 0, is read instead.
    FileCheck::FileView proc;
    ASSERT_TRUE(proc.open(QStringLiteral("/proc/self/status"), FileCheck::kMaxListFileBytes, QStringLiteral("list"), &why));
    EXPECT_TRUE(proc.bytes().startsWith("Name:"));
    FileCheck::FileView small;
    EXPECT_FALSE(small.open(path, 100, QStringLiteral("data file"), &why));
    EXPECT_EQ(why, QStringLiteral("it is larger than 100 bytes, more than any data file holds"));
    FileCheck::FileView folder;
    EXPECT_FALSE(folder.open(dir.path(), 100, QStringLiteral("data file"), &why));
    EXPECT_EQ(why, QStringLiteral("it is a folder"));
}

namespace {

DataFiles::TrackedData counted(DataFiles::Kind kind)
{
    DataFiles::TrackedData d;
    d.kind = kind;
    d.format = 1;
    d.movieFileName = QStringLiteral("scene.mp4");
    d.dataFileName = QStringLiteral("scene") + DataFiles::extension(kind);
    d.totalNrFrames = 40;
    d.fps = 25;
    d.frameSizeX = 320;
    d.frameSizeY = 240;
    d.startTrackNr = 1;
    d.stopTrackNr = 3;
    d.nrTrackedFrames = 3;
    d.zoom = 2;
    d.frameOrgX = 10;
    d.frameOrgY = 20;
    d.syncData = true;
    d.led = Area{.x1 = 600, .x2 = 640, .y1 = 40, .y2 = 80};
    d.ledThreshold = 37;
    d.syncCounts = {1, 2, 3};
    if (kind == DataFiles::Kind::Dot) {
        d.itemCount = 1;
        d.searchSizeDot = 15;
        d.values = {100, 80, 101, 81, 102, 82};
    }
    return d;
}

QByteArray textOf(const DataFiles::TrackedData& d)
{
    QString text;
    QTextStream out(&text);
    DataFiles::write(out, d);
    out.flush();
    return text.toUtf8();
}

} // namespace

// A data file keeps the marker's threshold in its reserved block, where readers of
// earlier versions pass over it; a file that does not tell it reads as untold (-1).
TEST(SetupHeads, DataFilesKeepTheMarkerThreshold)
{
    for (const DataFiles::Kind kind : {DataFiles::Kind::Dot, DataFiles::Kind::Sync}) {
        SCOPED_TRACE(DataFiles::extension(kind).toStdString());
        const DataFiles::TrackedData d = counted(kind);
        const QByteArray text = textOf(d);
        const QList<QByteArray> lines = text.split('\n');
        QString problem;
        const std::optional<DataFiles::TrackedData> head = DataFiles::parseHead(text, kind, &problem);
        ASSERT_TRUE(head) << problem.toStdString();
        EXPECT_EQ(head->ledThreshold, 37);
        const std::optional<DataFiles::TrackedData> whole = DataFiles::parse(text, kind, &problem);
        ASSERT_TRUE(whole) << problem.toStdString();
        EXPECT_EQ(whole->ledThreshold, 37);
        EXPECT_EQ(whole->values, d.values);
        EXPECT_EQ(whole->syncCounts, d.syncCounts);
        if (kind == DataFiles::Kind::Sync) {
            const std::optional<DataFiles::SyncHead> sync = DataFiles::parseSyncHead(text, &problem);
            ASSERT_TRUE(sync) << problem.toStdString();
            EXPECT_EQ(sync->ledThreshold, 37);
        }

        // The same file as an earlier version wrote it: the line says "empty".
        QByteArray old = text;
        const qsizetype at = old.indexOf("\nLedThreshold\t37\n");
        ASSERT_GT(at, 0);
        old.replace(at, qsizetype(sizeof("\nLedThreshold\t37\n") - 1), "\nempty\n");
        const std::optional<DataFiles::TrackedData> earlier = DataFiles::parseHead(old, kind, &problem);
        ASSERT_TRUE(earlier) << problem.toStdString();
        EXPECT_EQ(earlier->ledThreshold, -1);
        if (kind == DataFiles::Kind::Sync) {
            const std::optional<DataFiles::SyncHead> sync = DataFiles::parseSyncHead(old, &problem);
            ASSERT_TRUE(sync) << problem.toStdString();
            EXPECT_EQ(sync->ledThreshold, -1);
        }
        // A threshold the marker cannot take is refused, as any wrong value.
        QByteArray wrong = text;
        wrong.replace("LedThreshold\t37", "LedThreshold\t300");
        EXPECT_FALSE(DataFiles::parseHead(wrong, kind, &problem));
        EXPECT_TRUE(problem.contains(QStringLiteral("marker threshold"))) << problem.toStdString();
    }
    // Without marker counts there is no threshold to keep.
    DataFiles::TrackedData d = counted(DataFiles::Kind::Dot);
    d.syncData = false;
    EXPECT_FALSE(textOf(d).contains("LedThreshold"));
}

// The items of a data file's first frame, placed again where the window placed them
// (canvas pixels at the file's zoom and frame origin), must lie on its frame.
TEST(SetupHeads, DataFileItemsOffTheFrameAreNamed)
{
    // Zoom 2, frame origin (10, 20): the frame covers canvas 10..649 across, 20..499 down.
    const struct {
        const char* name;
        void (*edit)(DataFiles::TrackedData&);
        const char* says;  // nullptr: fine
    } cases[] = {
        {"as saved", [](DataFiles::TrackedData&) {}, nullptr},
        {"dot at the last pixel", [](DataFiles::TrackedData& d) { d.values[0] = 324; d.values[1] = 249; }, nullptr},
        {"dot past the right edge", [](DataFiles::TrackedData& d) { d.values[0] = 325; },
         "dot 1 (325, 80) does not lie on its 320 x 240 frame at zoom 2"},
        {"dot above", [](DataFiles::TrackedData& d) { d.values[1] = 3; },
         "dot 1 (100, 3) does not lie on its 320 x 240 frame at zoom 2"},
        {"marker rectangle beside the frame", [](DataFiles::TrackedData& d) { d.led = Area{.x1 = 650, .x2 = 700, .y1 = 40, .y2 = 80}; },
         "its marker rectangle (650, 40 to 700, 80) does not lie on its 320 x 240 frame at zoom 2"},
        {"marker rectangle reaching in", [](DataFiles::TrackedData& d) { d.led = Area{.x1 = 640, .x2 = 700, .y1 = 40, .y2 = 80}; }, nullptr},
        {"marker rectangle of no size", [](DataFiles::TrackedData& d) { d.led = Area{.x1 = 600, .x2 = 600, .y1 = 40, .y2 = 40}; },
         "its marker rectangle (600, 40 to 600, 40) holds no pixel to count"},
        {"no marker counts", [](DataFiles::TrackedData& d) {
             d.syncData = false;
             d.led = Area{};
         }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataFiles::TrackedData d = counted(DataFiles::Kind::Dot);
        c.edit(d);
        QString problem;
        const std::optional<DataFiles::TrackedData> head = DataFiles::parseHead(textOf(d), d.kind, &problem);
        ASSERT_TRUE(head) << problem.toStdString();
        const QString why = DataFiles::whyNotOnFrame(*head);
        if (!c.says)
            EXPECT_EQ(why, QString());
        else
            EXPECT_TRUE(why.startsWith(QLatin1String(c.says))) << why.toStdString();
    }
}
