// The results table: the CSV holds exactly the values of the data file written from the same
// data set, in columns a CSV reader types, at each frame's own time; the JSON beside it
// tells what a methods section needs; both are written whole or not at all.
#include "datafiles/not_found.h"
#include "batch/batch_plan.h"
#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using DataFiles::Kind;
using DataFiles::TrackedData;
using ResultsTable::FrameStatus;

namespace {

// A plain RFC 4180 reader: quoted fields with doubled quotes, CRLF or LF rows.
std::vector<std::vector<QString>> readCsv(const QByteArray& bytes)
{
    std::vector<std::vector<QString>> rows;
    std::vector<QString> row;
    QByteArray field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        any = true;
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(QString::fromUtf8(field));
            field.clear();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            row.push_back(QString::fromUtf8(field));
            field.clear();
            rows.push_back(row);
            row.clear();
            any = false;
        } else {
            field += c;
        }
    }
    if (any)
        rows.push_back(row);
    return rows;
}

std::optional<double> num(const QString& s)
{
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// What pandas would make of each column: every cell of a numeric column a number or empty,
// status only the three words.
void expectTypedColumns(const std::vector<std::vector<QString>>& rows)
{
    ASSERT_FALSE(rows.empty());
    const std::vector<QString>& header = rows[0];
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), header.size()) << "row " << r;
        for (size_t c = 0; c < header.size(); ++c) {
            const QString& cell = rows[r][c];
            if (header[c] == QStringLiteral("status")) {
                EXPECT_TRUE(cell == "ok" || cell == "damaged" || cell == "missing") << cell.toStdString();
            } else if (!cell.isEmpty()) {
                EXPECT_TRUE(num(cell).has_value()) << header[c].toStdString() << " row " << r << ": "
                                                   << cell.toStdString();
                EXPECT_FALSE(cell.contains(QLatin1Char('e'))) << cell.toStdString();
            }
        }
    }
    for (const char* never : {"frame", "time_s", "status"})
        EXPECT_NE(std::find(header.begin(), header.end(), QString::fromLatin1(never)), header.end());
}

int col(const std::vector<QString>& header, const char* name)
{
    const auto it = std::find(header.begin(), header.end(), QString::fromLatin1(name));
    return it == header.end() ? -1 : int(it - header.begin());
}

TrackedData base(Kind kind, int32_t start, int32_t stop)
{
    TrackedData d;
    d.kind = kind;
    d.format = 1;
    d.movieFileName = QStringLiteral("clip.mp4");
    d.dataFileName = QStringLiteral("clip") + DataFiles::extension(kind);
    d.totalNrFrames = 100;
    d.fps = 30;
    d.frameSizeX = 320;
    d.frameSizeY = 240;
    d.startTrackNr = start;
    d.stopTrackNr = stop;
    d.nrTrackedFrames = stop;
    d.zoom = 1;
    d.syncData = true;
    d.led = Area{10, 30, 20, 40};
    for (int32_t f = start; f <= stop; ++f)
        d.syncCounts.push_back(f % 7 == 0 ? 60 : f % 3);
    return d;
}

// The data file's text read back as the program reads it.
TrackedData throughFile(const TrackedData& d)
{
    QString text;
    QTextStream out(&text);
    DataFiles::write(out, d);
    out.flush();
    QString problem;
    const auto back = DataFiles::parse(text.toUtf8(), d.kind, &problem);
    EXPECT_TRUE(back.has_value()) << problem.toStdString();
    return back ? *back : TrackedData{};
}

ResultsTable::Input inputFor(const TrackedData& d)
{
    ResultsTable::Input in;
    in.data = &d;
    for (int32_t f = d.startTrackNr; f <= d.stopTrackNr; ++f)
        in.times.push_back((f - 1) / 30.0);
    return in;
}

} // namespace

TEST(ResultsTable, DotsEqualTheDotFileAndAreTyped)
{
    TrackedData d = base(Kind::Dot, 5, 12);
    d.itemCount = 3;
    d.searchSizeDot = 9;
    d.calibPixels = 50;
    d.calibMillimeters = 2.0;
    for (int32_t f = 5; f <= 12; ++f)
        for (int32_t i = 1; i <= 3; ++i) {
            const bool lost = i == 2 && f >= 9;
            d.values.push_back(lost ? 0 : 100 * i + f);
            d.values.push_back(lost ? 0 : 50 * i - f);
        }
    const TrackedData file = throughFile(d);
    ResultsTable::Input in = inputFor(file);
    in.status.assign(8, FrameStatus::Ok);
    in.status[2] = FrameStatus::Missing;
    in.status[3] = FrameStatus::Damaged;
    ASSERT_TRUE(ResultsTable::check(in).isEmpty()) << ResultsTable::check(in).toStdString();
    const auto rows = readCsv(ResultsTable::csv(in));
    ASSERT_NO_FATAL_FAILURE(expectTypedColumns(rows));
    // The refined columns end the row; data read from a file leave them empty.
    EXPECT_EQ(rows[0], (std::vector<QString>{"frame", "time_s", "status", "dot", "x_px", "y_px", "x_mm", "y_mm",
                                             "x_sub_px", "y_sub_px", "x_sub_mm", "y_sub_mm", "dot_pixels",
                                             "dot_contrast_grey"}));
    ASSERT_EQ(rows.size(), 1u + 8 * 3);
    for (size_t r = 1; r < rows.size(); ++r) {
        const int32_t f = rows[r][0].toInt(), i = rows[r][3].toInt();
        const size_t at = size_t(f - file.startTrackNr) * 6 + size_t(i - 1) * 2;
        const int32_t x = file.values[at], y = file.values[at + 1];
        EXPECT_DOUBLE_EQ(*num(rows[r][1]), std::round((f - 1) / 30.0 * 1e6) / 1e6);
        EXPECT_EQ(rows[r][2], ResultsTable::statusText(in.status[size_t(f - 5)]));
        for (int c = 8; c < 14; ++c)
            EXPECT_TRUE(rows[r][c].isEmpty()) << "frame " << f << " dot " << i;
        if (x == 0 && y == 0) {
            for (int c = 4; c < 8; ++c)
                EXPECT_TRUE(rows[r][c].isEmpty()) << "frame " << f << " dot " << i;
            continue;
        }
        EXPECT_EQ(rows[r][4].toInt(), x);
        EXPECT_EQ(rows[r][5].toInt(), y);
        EXPECT_DOUBLE_EQ(*num(rows[r][6]), x / 25.0);
        EXPECT_DOUBLE_EQ(*num(rows[r][7]), y / 25.0);
    }
}

TEST(ResultsTable, AreasEqualTheAreaFileWithoutAScale)
{
    TrackedData d = base(Kind::Area, 1, 6);
    d.itemCount = 2;
    d.corrShiftSize = 4;
    d.areaSizes = {{20, 10}, {8, 8}};
    for (int32_t f = 1; f <= 6; ++f) {
        d.values.push_back(40 + f);
        d.values.push_back(60 - f);
        d.values.push_back(f == 1 ? 0 : 7 * f);   // area 2 not there in frame 1
        d.values.push_back(f == 1 ? 0 : 9);
    }
    const TrackedData file = throughFile(d);
    ResultsTable::Input in = inputFor(file);
    const auto rows = readCsv(ResultsTable::csv(in));
    ASSERT_NO_FATAL_FAILURE(expectTypedColumns(rows));
    EXPECT_EQ(rows[0], (std::vector<QString>{"frame", "time_s", "status", "area", "left_px", "top_px", "right_px",
                                             "bottom_px", "dx_mm", "dy_mm", "left_sub_px", "top_sub_px", "dx_sub_mm",
                                             "dy_sub_mm", "match_sharpness_x", "match_sharpness_y"}));
    ASSERT_EQ(rows.size(), 1u + 12);
    for (size_t r = 1; r < rows.size(); ++r) {
        const int32_t f = rows[r][0].toInt(), i = rows[r][3].toInt();
        const size_t at = size_t(f - 1) * 4 + size_t(i - 1) * 2;
        EXPECT_EQ(rows[r][2], QStringLiteral("ok"));
        if (file.values[at] == 0 && file.values[at + 1] == 0) {
            EXPECT_TRUE(rows[r][4].isEmpty() && rows[r][7].isEmpty());
            continue;
        }
        EXPECT_EQ(rows[r][4].toInt(), file.values[at]);
        EXPECT_EQ(rows[r][5].toInt(), file.values[at + 1]);
        EXPECT_EQ(rows[r][6].toInt(), file.values[at] + file.areaSizes[size_t(i - 1)][0] - 1);
        EXPECT_EQ(rows[r][7].toInt(), file.values[at + 1] + file.areaSizes[size_t(i - 1)][1] - 1);
        // Not calibrated: no millimetres.
        EXPECT_TRUE(rows[r][8].isEmpty() && rows[r][9].isEmpty());
    }
    // Calibrated, the displacement counts from where each area was first found.
    TrackedData cal = file;
    cal.calibPixels = 10;
    cal.calibMillimeters = 1;
    ResultsTable::Input cin = inputFor(cal);
    const auto crows = readCsv(ResultsTable::csv(cin));
    EXPECT_EQ(crows[1][8], QStringLiteral("0"));          // frame 1 area 1
    EXPECT_EQ(crows[3][8], QStringLiteral("0.1"));        // frame 2 area 1: 1 px
    EXPECT_TRUE(crows[2][8].isEmpty());                   // frame 1 area 2: not there
    EXPECT_EQ(crows[4][8], QStringLiteral("0"));          // frame 2 area 2: first seen
    EXPECT_EQ(crows[6][8], QStringLiteral("0.7"));        // frame 3 area 2: 7 px on
}

namespace {

// A curve's rows: x and y of the point on each side, both cells empty for a side not
// found, and the distance between the two points along the scan line.
void expectCurvedRows(const std::vector<std::vector<QString>>& rows, const TrackedData& file, int32_t lost)
{
    const QStringList wanted{QStringLiteral("line"),   QStringLiteral("a_x_px"),      QStringLiteral("a_y_px"),
                             QStringLiteral("b_x_px"), QStringLiteral("b_y_px"),      QStringLiteral("distance_px"),
                             QStringLiteral("distance_mm")};
    const int line = col(rows[0], "line");
    ASSERT_GE(line, 0);
    for (int k = 0; k < wanted.size(); ++k)
        ASSERT_EQ(rows[0][size_t(line + k)], wanted[k]);
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), rows[0].size()) << "row " << r;
        const int32_t f = rows[r][0].toInt(), s = rows[r][size_t(line)].toInt();
        const int32_t* g = file.values.data() + size_t(f - 3) * 16 + size_t(s - 1) * 4;
        SCOPED_TRACE(testing::Message() << "frame " << f << " line " << s);
        const bool foundA = g[1] != lost, foundB = g[3] != lost;
        const auto cell = [&](int k) { return rows[r][size_t(line + k)]; };
        EXPECT_EQ(cell(1), foundA ? QString::number(g[0]) : QString());
        EXPECT_EQ(cell(2), foundA ? QString::number(g[1]) : QString());
        EXPECT_EQ(cell(3), foundB ? QString::number(g[2]) : QString());
        EXPECT_EQ(cell(4), foundB ? QString::number(g[3]) : QString());
        if (foundA && foundB) {
            const double d = std::hypot(double(g[2] - g[0]), double(g[3] - g[1]));
            EXPECT_NEAR(*num(cell(5)), d, 1e-9);
            EXPECT_NEAR(*num(cell(6)), d / 20.0, 1e-9);
        } else {
            EXPECT_TRUE(cell(5).isEmpty() && cell(6).isEmpty());
        }
    }
}

} // namespace

TEST(ResultsTable, BordersOfEachKindEqualTheBorderFile)
{
    struct Case {
        int32_t type;
        int32_t width;
    };
    for (const Case c : {Case{1, 2}, Case{2, 3}, Case{3, 4}}) {
        TrackedData d = base(Kind::Border, 3, 7);
        d.scanBorderType = c.type;
        d.borderType = 1;
        d.stepCount = 4;
        d.selLeftX = 10;
        d.selTopY = 20;
        d.selRightX = 100;
        d.selBotY = 200;
        d.calibPixels = 20;
        d.calibMillimeters = 1;
        const int32_t lost = c.type == 3 ? -1 : 15;   // the scans' not-found y
        for (int32_t f = 3; f <= 7; ++f)
            for (int32_t s = 1; s <= 4; ++s) {
                const bool gone = s == 2 && f == 5;
                // A straight scan's start frame gives a column without a crossing no point:
                // the last step stays at x 0, y 0, which is no row 0.
                const bool unstored = c.type != 3 && s == 4 && f == 3;
                d.values.push_back(unstored ? 0 : 10 + s);
                d.values.push_back(unstored ? 0 : gone ? lost : 40 + f);
                if (c.width > 2)
                    d.values.push_back(unstored ? 0 : c.type == 3 ? 30 + s : 90 - f);
                if (c.width > 3)
                    d.values.push_back(s == 3 ? lost : 120 + f);
            }
        const TrackedData file = throughFile(d);
        ResultsTable::Input in = inputFor(file);
        const auto rows = readCsv(ResultsTable::csv(in));
        ASSERT_NO_FATAL_FAILURE(expectTypedColumns(rows));
        ASSERT_EQ(rows.size(), 1u + 5 * 4) << "type " << c.type;
        // The points found nothing for, counted in the JSON: one line's side once, and the
        // start frame's unstored step (one point a border) or the curve's side B of line 3
        // in every frame.
        const DataFiles::NotFound n = DataFiles::countNotFound(file);
        const int64_t expected = c.type == 1 ? 2 : c.type == 2 ? 3 : 6;
        EXPECT_EQ(n.points, expected) << "type " << c.type;
        EXPECT_EQ(n.of, c.type == 1 ? 20 : 40);
        EXPECT_EQ(n.frames, 0);
        EXPECT_EQ(n.itemsNeverFound, 0);
        EXPECT_FALSE(n.nothing());
        const QJsonObject notFound =
            QJsonDocument::fromJson(ResultsTable::json(in, {}, {})).object().value("not_found").toObject();
        EXPECT_EQ(notFound.value("points").toInt(), expected);
        EXPECT_EQ(notFound.value("of_points").toInt(), c.type == 1 ? 20 : 40);
        if (c.type == 3) {
            ASSERT_NO_FATAL_FAILURE(expectCurvedRows(rows, file, lost));
            continue;
        }
        const int a = col(rows[0], "a_px"), b = col(rows[0], "b_px"), dist = col(rows[0], "distance_px"),
                  mm = col(rows[0], "distance_mm"), line = col(rows[0], "line");
        ASSERT_GE(line, 0);
        for (size_t r = 1; r < rows.size(); ++r) {
            const int32_t f = rows[r][0].toInt(), s = rows[r][line].toInt();
            const int32_t* g = file.values.data() + size_t(f - 3) * size_t(4 * c.width) + size_t(s - 1) * c.width;
            const bool stored = g[0] != 0;
            const bool upperFound = g[1] != lost && stored;
            const int32_t lower = c.type == 3 ? g[3] : c.type == 2 ? g[2] : 0;
            const bool lowerFound = c.type != 1 && lower != lost && stored;
            EXPECT_EQ(rows[r][a], upperFound ? QString::number(g[1]) : QString()) << c.type << " f" << f << " s" << s;
            EXPECT_EQ(rows[r][b], lowerFound ? QString::number(lower) : QString()) << c.type;
            if (upperFound && lowerFound) {
                EXPECT_EQ(rows[r][dist].toInt(), std::abs(g[1] - lower));
                EXPECT_DOUBLE_EQ(*num(rows[r][mm]), std::abs(g[1] - lower) / 20.0);
            } else {
                EXPECT_TRUE(rows[r][dist].isEmpty() && rows[r][mm].isEmpty());
            }
        }
    }
}

TEST(ResultsTable, MarkerCountsAndTheRecordingsClock)
{
    TrackedData d = base(Kind::Sync, 2, 30);
    ResultsTable::Input in = inputFor(d);
    in.fit.valid = true;
    in.fit.offset = 12.345;
    in.fit.slope = 1.00025;
    const auto rows = readCsv(ResultsTable::csv(in));
    ASSERT_NO_FATAL_FAILURE(expectTypedColumns(rows));
    EXPECT_EQ(rows[0], (std::vector<QString>{"frame", "time_s", "time_rec_s", "status", "count", "lit"}));
    ASSERT_EQ(rows.size(), 1u + 29);
    for (size_t r = 1; r < rows.size(); ++r) {
        const int32_t f = rows[r][0].toInt();
        EXPECT_EQ(rows[r][4].toInt(), d.syncCounts[size_t(f - 2)]);
        EXPECT_EQ(rows[r][5], d.syncCounts[size_t(f - 2)] > 30 ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_NEAR(*num(rows[r][2]), 12.345 + 1.00025 * *num(rows[r][1]), 1.5e-6);
    }
    // Drift that changes within the recording: each frame on the line of its own piece.
    in.fit.pieces = {{0.0, 12.345, 1.00025}, {0.5, 12.345 + 0.5 * (1.00025 - 1.0004), 1.0004}};
    const auto pieced = readCsv(ResultsTable::csv(in));
    for (size_t r = 1; r < pieced.size(); ++r) {
        const double t = *num(pieced[r][1]);
        EXPECT_NEAR(*num(pieced[r][2]), t < 0.5 ? 12.345 + 1.00025 * t : 12.345 + 0.5 * 1.00025 + 1.0004 * (t - 0.5),
                    1.5e-6)
            << t;
    }
}

TEST(ResultsTable, JsonAndTableWrittenTogetherOrNotAtAll)
{
    QTemporaryDir dir;
    TrackedData d = base(Kind::Dot, 1, 3);
    d.itemCount = 1;
    d.values = {1, 2, 3, 4, 5, 6};
    ResultsTable::Input in = inputFor(d);
    in.fit.valid = true;
    in.fit.offset = 1.5;
    in.fit.slope = 1.0001;
    in.fit.matched = 17;
    in.fit.frameInterval = 1 / 30.0;
    in.fit.eventsFile = QStringLiteral("pulses.csv");
    in.fit.offsetSe = 0.0004;
    in.fit.slopeSe = 45e-6;
    in.fit.leftOut = 3;
    in.fit.eventsSize = 5000000000;
    in.fit.eventsSha256 = QString(64, QLatin1Char('c'));
    ResultsTable::VideoFacts video;
    video.fileName = QStringLiteral("clip.mp4");
    video.sizeBytes = 1234;
    video.sha256 = QStringLiteral("ab");
    video.frameRate = 30;
    video.frameCount = 100;
    video.missingFrames = {4, 5, 6, 9};
    video.damagedFrames = {20};
    ResultsTable::Extras extras;
    extras.programVersion = QStringLiteral("9.9");
    extras.exportTime = QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1), Qt::UTC);
    const QString table = dir.filePath(QStringLiteral("run 1.csv"));
    QString message;
    ASSERT_TRUE(ResultsTable::save(table, in, video, extras, &message)) << message.toStdString();
    QFile jf(dir.filePath(QStringLiteral("run 1.json")));
    ASSERT_TRUE(jf.open(QIODevice::ReadOnly));
    const QJsonObject j = QJsonDocument::fromJson(jf.readAll()).object();
    EXPECT_EQ(j["video"]["file"].toString(), QStringLiteral("clip.mp4"));
    EXPECT_EQ(j["video"]["size_bytes"].toInt(), 1234);
    EXPECT_EQ(j["setup"]["mode"].toString(), QStringLiteral("dots"));
    EXPECT_EQ(j["missing_frames"].toArray(), (QJsonArray{QJsonArray{4, 6}, QJsonArray{9, 9}}));
    EXPECT_EQ(j["damaged_frames"].toArray(), (QJsonArray{QJsonArray{20, 20}}));
    EXPECT_DOUBLE_EQ(j["sync"]["offset_s"].toDouble(), 1.5);
    EXPECT_NEAR(j["sync"]["drift_ppm"].toDouble(), 100.0, 1e-6);
    EXPECT_EQ(j["sync"]["matched"].toInt(), 17);
    EXPECT_EQ(j["sync"]["left_out"].toInt(), 3);
    EXPECT_DOUBLE_EQ(j["sync"]["offset_se_s"].toDouble(), 0.0004);
    EXPECT_NEAR(j["sync"]["drift_se_ppm"].toDouble(), 45.0, 1e-9);
    EXPECT_EQ(j["sync"]["events_file"].toString(), QStringLiteral("pulses.csv"));
    EXPECT_EQ(j["sync"]["events_size_bytes"].toDouble(), 5000000000.0);
    EXPECT_EQ(j["sync"]["events_sha256"].toString(), QString(64, QLatin1Char('c')));
    EXPECT_EQ(j["table"].toString(), QStringLiteral("run 1.csv"));
    EXPECT_EQ(j["program"]["version"].toString(), QStringLiteral("9.9"));
    EXPECT_EQ(j["exported"].toString(), QStringLiteral("2026-05-04T03:02:01Z"));
    EXPECT_EQ(j["columns"].toArray().size(), 9 + 6);
    EXPECT_EQ(j["refined"]["columns"].toArray().size(), 6);
    EXPECT_FALSE(j["video"].toObject().contains(QStringLiteral("header_frame_count")));
    // A file that ends before the frames its header gives, where the frames lost have no
    // places: the JSON says how many the header gives beside the count read.
    ResultsTable::VideoFacts ended = video;
    ended.headerFrames = 1000;
    const QString endedTable = dir.filePath(QStringLiteral("ended.csv"));
    ASSERT_TRUE(ResultsTable::save(endedTable, in, ended, extras, &message)) << message.toStdString();
    QFile ef(dir.filePath(QStringLiteral("ended.json")));
    ASSERT_TRUE(ef.open(QIODevice::ReadOnly));
    const QJsonObject e = QJsonDocument::fromJson(ef.readAll()).object();
    EXPECT_EQ(e["video"]["frame_count"].toInt(), 100);
    EXPECT_EQ(e["video"]["header_frame_count"].toInt(), 1000);

    // Times that do not cover the range: refused, nothing written, what was there kept.
    ResultsTable::Input bad = in;
    bad.times.pop_back();
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    EXPECT_FALSE(ResultsTable::save(other, bad, video, extras, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("times"))) << message.toStdString();
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.json"))));
    // A table named like its JSON would be overwritten by it.
    EXPECT_FALSE(ResultsTable::save(dir.filePath(QStringLiteral("x.json")), in, video, extras, &message));
    // A folder in the way: the system's reason, and no file left behind.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
    EXPECT_FALSE(ResultsTable::save(dir.filePath(QStringLiteral("taken.csv")), in, video, extras, &message));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("taken.json"))));
}

TEST(ResultsTable, FileFactsHashTheVideo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    const ResultsTable::VideoFacts v = ResultsTable::fileFacts(path);
    EXPECT_EQ(v.fileName, QStringLiteral("v.bin"));
    EXPECT_EQ(v.sizeBytes, 3);
    EXPECT_EQ(v.sha256, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(ResultsTable::fileFacts(dir.filePath(QStringLiteral("none"))).sizeBytes, -1);
}

// The batch makes its table from the data file it saved, sync files included: their LED
// block shows only by its keys, and the fit in the reserved lines is passed over.
TEST(ResultsTable, SyncFilesReadBackWithOrWithoutTheirLedBlock)
{
    for (bool withLed : {true, false}) {
        TrackedData d = base(Kind::Sync, 4, 9);
        d.syncData = withLed;
        d.fit.valid = withLed;
        d.fit.offset = 1.25;
        d.fit.eventsFile = QStringLiteral("a\tb.txt");
        const TrackedData back = throughFile(d);
        EXPECT_EQ(back.syncData, withLed);
        EXPECT_EQ(back.syncCounts, d.syncCounts);
        EXPECT_EQ(back.startTrackNr, 4);
        EXPECT_EQ(back.stopTrackNr, 9);
        if (withLed) {
            EXPECT_EQ(back.led.y2, 40);
        }
    }
    QString problem;
    EXPECT_FALSE(DataFiles::parse(QByteArray("SyncFileFormat\t1\n"), Kind::Sync, &problem).has_value());
    EXPECT_TRUE(problem.contains(QStringLiteral("ends early"))) << problem.toStdString();
}

namespace {

// A device that keeps what it is given and the largest single write; with a limit it
// takes nothing past it, as a disk that fills up.
class Recorder : public QIODevice {
public:
    explicit Recorder(qint64 limit = -1) : m_limit(limit) { open(QIODevice::WriteOnly); }
    QByteArray bytes;
    qint64 largest = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_limit >= 0 && bytes.size() + size > m_limit)
            return -1;
        bytes.append(data, size);
        largest = std::max(largest, size);
        return size;
    }

private:
    qint64 m_limit;
};

} // namespace

// The table of a long run goes out a block at a time, never made whole first: the bytes
// are those of the table made in memory, and a device that stops taking them stops it.
TEST(ResultsTable, ALongTableIsWrittenABlockAtATime)
{
    constexpr int32_t kFrames = 30000, kDots = 10;
    TrackedData d = base(Kind::Dot, 1, kFrames);
    d.totalNrFrames = kFrames;
    d.itemCount = kDots;
    d.values.reserve(size_t(kFrames) * kDots * 2);
    for (int32_t f = 1; f <= kFrames; ++f)
        for (int32_t i = 1; i <= kDots; ++i) {
            d.values.push_back(100 + i + f % 50);
            d.values.push_back(200 - i - f % 30);
        }
    const ResultsTable::Input in = inputFor(d);
    ASSERT_TRUE(ResultsTable::check(in).isEmpty()) << ResultsTable::check(in).toStdString();
    Recorder device;
    ASSERT_TRUE(ResultsTable::writeCsv(device, in));
    const QByteArray whole = ResultsTable::csv(in);
    EXPECT_GT(whole.size(), 8 << 20);
    EXPECT_EQ(device.bytes, whole);
    EXPECT_LE(device.largest, (1 << 20) + 4096);

    Recorder full(3 << 20);
    EXPECT_FALSE(ResultsTable::writeCsv(full, in));
    EXPECT_LE(full.bytes.size(), 3 << 20);
    // Told how far it is a block at a time, and stopped when asked: a save so stopped leaves
    // neither file, and what stood under its names stays as it was.
    std::vector<double> told;
    Recorder stopped;
    EXPECT_FALSE(ResultsTable::writeCsv(stopped, in, [&](double done) {
        told.push_back(done);
        return told.size() < 3;
    }));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_TRUE(told[0] > 0 && told[0] < told[1] && told[1] < told[2] && told[2] < 1);
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("long.csv"));
    ASSERT_TRUE(ResultsTable::save(table, in, {}, {}, nullptr));
    QFile before(table);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    EXPECT_EQ(before.readAll(), whole);
    QFile::remove(dir.filePath(QStringLiteral("long.json")));
    QString message;
    EXPECT_FALSE(ResultsTable::save(table, in, {}, {}, &message, [](double done) { return done < 0.5; }));
    EXPECT_EQ(message, QStringLiteral("Exporting \"long.csv\" was stopped. Nothing was written."));
    QFile after(table);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), whole);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("long.json"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Frames the camera lost are rows of the table, at their place and time, with no values;
// every frame kept is at its camera time; the data file's numbering stays the file's.
TEST(ResultsTable, FramesTheCameraLostAreRowsWithoutValues)
{
    // The camera took 106 frames at 25 fps; its frames 3-4, 24-25 and 62 never reached
    // the file of 100 frames, whose frames 5..80 are tracked.
    QByteArray text = "Frame Number,Time Stamp (ms)\n";
    std::vector<int64_t> kept;
    for (int64_t c = 1; c <= 106; ++c)
        if (!(c == 3 || c == 4 || c == 24 || c == 25 || c == 62) && kept.size() < 100) {
            kept.push_back(c);
            text += QByteArray::number(c + 999) + "," + QByteArray::number(double(c - 1) * 40.0 + 0.25 * (c % 3), 'f', 2) + "\n";
        }
    QString problem;
    const auto rec = CameraRecord::Parse(text, {}, &problem);
    ASSERT_TRUE(rec) << problem.toStdString();
    const CameraRecord::Match m = CameraRecord::MatchRecord(*rec, 100, 1 / 30.0);
    ASSERT_TRUE(m.mapped()) << m.problem.toStdString();

    TrackedData d = base(Kind::Dot, 5, 80);
    d.itemCount = 2;
    for (int32_t f = 5; f <= 80; ++f)
        for (int32_t i = 1; i <= 2; ++i) {
            d.values.push_back(10 * f + i);
            d.values.push_back(5 * f + i);
        }
    const TrackedData file = throughFile(d);
    ResultsTable::Input in = inputFor(file);
    ASSERT_TRUE(CameraRecord::RetimeFrames(m, 5, 80, in.times));
    in.camera = &m;
    ASSERT_TRUE(ResultsTable::check(in).isEmpty());
    const auto rows = readCsv(ResultsTable::csv(in));
    ASSERT_GE(rows[0].size(), 9u);
    EXPECT_EQ(std::vector<QString>(rows[0].begin(), rows[0].begin() + 9),
              (std::vector<QString>{"frame", "camera_frame", "time_s", "status", "dot", "x_px", "y_px", "x_mm", "y_mm"}));
    // 76 frames and the 3 lost inside the range, two dots each; the run before frame 5 is
    // outside it.
    ASSERT_EQ(rows.size(), 1u + (76 + 3) * 2);
    std::vector<int64_t> lostSeen;
    int32_t lastFrame = 4;
    double lastTime = -1;
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const double t = *num(row[2]);
        EXPECT_GE(t, lastTime) << r;
        lastTime = t;
        const int64_t camera = row[1].toLongLong();
        if (row[3] == QStringLiteral("lost")) {
            EXPECT_TRUE(row[0].isEmpty());
            ASSERT_EQ(row.size(), rows[0].size());
            for (size_t c = 5; c < row.size(); ++c)
                EXPECT_TRUE(row[c].isEmpty()) << r;
            EXPECT_NEAR(t, (camera - 1) * 0.04, 0.0011) << camera;
            if (row[4] == QStringLiteral("1"))
                lostSeen.push_back(camera);
            continue;
        }
        ASSERT_EQ(row[3], QStringLiteral("ok"));
        const int32_t f = row[0].toInt();
        EXPECT_GE(f, lastFrame);
        lastFrame = f;
        EXPECT_EQ(camera, kept[size_t(f - 1)]);
        EXPECT_NEAR(t, (camera - 1) * 0.04 + 0.00025 * (camera % 3 - 1), 1e-9) << f;
        EXPECT_EQ(row[5].toInt(), 10 * f + row[4].toInt());
    }
    EXPECT_EQ(lostSeen, (std::vector<int64_t>{24, 25, 62}));

    const QJsonObject j = QJsonDocument::fromJson(ResultsTable::json(in, {}, {})).object();
    const QJsonObject c = j.value(QStringLiteral("camera")).toObject();
    EXPECT_EQ(c.value(QStringLiteral("frames_expected")).toInt(), 105);
    EXPECT_EQ(c.value(QStringLiteral("frames_in_file")).toInt(), 100);
    EXPECT_EQ(c.value(QStringLiteral("frames_lost")).toInt(), 5);
    EXPECT_EQ(c.value(QStringLiteral("verdict")).toString(), QStringLiteral("fail"));
    const QJsonArray runs = c.value(QStringLiteral("lost_runs")).toArray();
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[1].toObject().value(QStringLiteral("after_frame")).toInt(), 21);
    EXPECT_EQ(runs[1].toObject().value(QStringLiteral("camera_frames")).toArray(), (QJsonArray{24, 25}));
    EXPECT_EQ(j.value(QStringLiteral("columns")).toArray().at(1).toString(), QStringLiteral("camera_frame"));

    // A record that places nothing changes no row: the file's frames at their own times.
    const CameraRecord::Match unplaced = CameraRecord::MatchRecord(*rec, 99, 1 / 30.0);
    ResultsTable::Input plain = inputFor(file);
    ResultsTable::Input withUnplaced = inputFor(file);
    EXPECT_FALSE(CameraRecord::RetimeFrames(unplaced, 5, 80, withUnplaced.times));
    withUnplaced.camera = &unplaced;
    EXPECT_EQ(ResultsTable::csv(withUnplaced), ResultsTable::csv(plain));
    EXPECT_EQ(QJsonDocument::fromJson(ResultsTable::json(withUnplaced, {}, {}))
                  .object()
                  .value(QStringLiteral("camera"))
                  .toObject()
                  .value(QStringLiteral("verdict"))
                  .toString(),
              QStringLiteral("fail"));
}

// The room asked for before a run holds the table a camera record makes: its column, and
// a row per item of every frame lost, however many more than the file's they are.
TEST(ResultsTable, RoomForATableCountsTheCameraColumnAndTheLostRows)
{
    // Frames 11..2000 of 2010 lost: 20 in the file, 1990 rows per dot of nothing.
    QByteArray counted = "frame,time (ms)\n", timed = "timestamp (ms)\n";
    for (int64_t c = 1; c <= 2010; ++c)
        if (c <= 10 || c > 2000) {
            counted += QByteArray::number(c) + "," + QByteArray::number(double(c - 1) * 40.0, 'f', 1) + "\n";
            timed += QByteArray::number(double(c - 1) * 40.0, 'f', 1) + "\n";
        }
    for (const QByteArray& text : {counted, timed}) {
        QString problem;
        const auto rec = CameraRecord::Parse(text, {}, &problem);
        ASSERT_TRUE(rec) << problem.toStdString();
        const CameraRecord::Match m = CameraRecord::MatchRecord(*rec, 20, 0.04);
        ASSERT_TRUE(m.mapped()) << m.problem.toStdString();
        ASSERT_EQ(m.framesLost, 1990);
        // What the batch tells from the record before any tracking.
        EXPECT_EQ(BatchPlan::lostFramesTold(rec->counter, rec->times, 0, 20), 1990);
        TrackedData d = base(Kind::Dot, 1, 20);
        d.itemCount = 3;
        for (int32_t f = 1; f <= 20; ++f)
            for (int32_t i = 1; i <= 3; ++i) {
                d.values.push_back(1000 * f + i);
                d.values.push_back(700 * f + i);
            }
        const TrackedData file = throughFile(d);
        ResultsTable::Input in = inputFor(file);
        ASSERT_TRUE(CameraRecord::RetimeFrames(m, 1, 20, in.times));
        in.camera = &m;
        ASSERT_TRUE(ResultsTable::check(in).isEmpty());
        const qint64 written = ResultsTable::csv(in).size() + ResultsTable::json(in, {}, {}).size();
        EXPECT_LE(written, ResultsTable::expectedBytes(Kind::Dot, false, 20, 3, true, 1990));
        // Without them the estimate would be short: the rows lost are most of the table.
        EXPECT_GT(written, ResultsTable::expectedBytes(Kind::Dot, false, 20, 3));
    }
    // Strobe pulses beyond the file's frames, and nothing told without a source.
    EXPECT_EQ(BatchPlan::lostFramesTold({}, {}, 130, 100), 30);
    EXPECT_EQ(BatchPlan::lostFramesTold({}, {}, 0, 100), 0);
}

// Exposure pulses time the marker's frames on the recording's clock with no fit.
TEST(ResultsTable, PulsesGiveTheRecordingsClock)
{
    TrackedData d = base(Kind::Sync, 1, 100);
    RecordingSync::Events pulses;
    pulses.column = QStringLiteral("cam");
    pulses.fileName = QStringLiteral("rec.csv");
    for (int i = 0; i < 100; ++i)
        pulses.times.push_back(7.5 + i * 0.0333 + 1e-5 * (i % 4));
    const CameraRecord::Match m = CameraRecord::MatchPulses(pulses, 100, 1 / 30.0);
    ResultsTable::Input in = inputFor(d);
    ASSERT_TRUE(CameraRecord::RetimeFrames(m, 1, 100, in.times));
    in.camera = &m;
    const auto rows = readCsv(ResultsTable::csv(in));
    EXPECT_EQ(rows[0], (std::vector<QString>{"frame", "camera_frame", "time_s", "time_rec_s", "status", "count", "lit"}));
    for (size_t r = 1; r < rows.size(); ++r)
        EXPECT_NEAR(*num(rows[r][3]), pulses.times[r - 1], 1e-6) << r;
}
