// The waves' tables: made from border data as a data file holds them (pixels, not found
// points), read back from a .bor file with no video, by a plain CSV reader; the JSON keeps
// every parameter and the version, and those give the same tables again.
#include "analysis/waves.h"
#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"
#include "datafiles/waves_table.h"
#include "support/wave_tube.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cmath>

using DataFiles::Kind;
using DataFiles::TrackedData;

namespace {

// With calibMillimeters 1 this calibrates 50 px per mm, so one pixel is 0.02 mm; both borders sit
// at a whole-pixel half diameter, so the diameter read back moves in steps of 2 px, 0.04 mm.
constexpr int32_t kPxPerMm = 50;
// The tube's centre row, half of frameSizeY 300; each border is placed this many pixels minus or
// plus half the diameter.
constexpr int32_t kMiddleY = 150;

// Splits on '\n' and then on ',' with no quoting, so every cell the tables write must be free of
// commas for the tests to read the right column.
std::vector<std::vector<QString>> readCsv(const QByteArray& bytes)
{
    std::vector<std::vector<QString>> rows;
    for (const QByteArray& line : bytes.split('\n')) {
        // The bytes after the last CRLF split off as an empty line, which is skipped rather than
        // read as a row of one empty cell.
        if (line.isEmpty())
            continue;
        // A missing CR is only recorded; chopped(1) still drops the last character, so such a row
        // loses a real character.
        EXPECT_TRUE(line.endsWith('\r')) << "rows end with CRLF";
        std::vector<QString> row;
        for (const QByteArray& cell : line.chopped(1).split(','))
            row.push_back(QString::fromUtf8(cell));
        rows.push_back(row);
    }
    return rows;
}

// Records a failure and returns 0 for a missing column, so the test goes on reading column 0
// ("wave" in the waves table) instead of indexing out of range.
int col(const std::vector<QString>& header, const char* name)
{
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == QLatin1String(name))
            return int(i);
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// Frames run 1..frames, all tracked, at 25 fps; syncCounts gets one zero per frame.
TrackedData header(Kind kind, int32_t frames)
{
    TrackedData d;
    d.kind = kind;
    d.format = 1;
    d.movieFileName = QStringLiteral("gut.mp4");
    d.dataFileName = QStringLiteral("gut") + DataFiles::extension(kind);
    d.totalNrFrames = frames;
    d.fps = 25;
    d.frameSizeX = 640;
    d.frameSizeY = 300;
    d.startTrackNr = 1;
    d.stopTrackNr = frames;
    d.nrTrackedFrames = frames;
    d.zoom = 1;
    d.calibPixels = kPxPerMm;
    d.calibMillimeters = 1;
    d.syncCounts.assign(size_t(frames), 0);
    return d;
}

// A two-border straight scan of the tube: the borders at the middle -/+ half the diameter
// in whole pixels, columns 0.5 mm apart; `lost` (line, frame) points not found.
TrackedData borderData(const WaveTube::Tube& t, const std::vector<std::pair<int32_t, int32_t>>& lost = {})
{
    // The series is sampled per frame from the synthetic tube, so frame k+1 holds
    // s.values[line][k].
    const Waves::Series s = WaveTube::Make(t);
    const int32_t frames = int32_t(s.times.size());
    TrackedData d = header(Kind::Border, frames);
    d.scanBorderType = 2;
    d.borderType = 1;
    d.stepCount = t.lines;
    d.selLeftX = 10;
    d.selTopY = 20;
    // For twoWaves' 20 lines at 0.5 mm this is 10 + 20 * 0.5 * 50 = 510 px.
    d.selRightX = 10 + int32_t(t.lines * t.spacingMm * kPxPerMm);
    d.selBotY = 280;
    // 0.5 mm * 50 = 25 px between columns, so line i's column is at x = 10 + 25 * i.
    d.borderStepSize = t.spacingMm * kPxPerMm;
    // A top border written 5 px above the selection's top, row 15, is how a point not found is put
    // in the data; the gaps test expects it to come back as NaN.
    const int32_t notFound = d.selTopY - 5;
    // Frame-major, then line by line, three values per line: the column's x, the top border's y
    // and the bottom border's y.
    for (int32_t k = 0; k < frames; ++k)
        for (int32_t i = 0; i < t.lines; ++i) {
            const int32_t half = int32_t(std::lround(s.values[size_t(i)][size_t(k)] * kPxPerMm / 2));
            // `lost` pairs are 1-based (line, frame): {5, 270} hides line index 4 in frame index
            // 269.
            const bool gone = std::find(lost.begin(), lost.end(), std::pair{i + 1, k + 1}) != lost.end();
            d.values.push_back(10 + int32_t(i * d.borderStepSize));
            d.values.push_back(gone ? notFound : kMiddleY - half);
            d.values.push_back(kMiddleY + half);
        }
    return d;
}

// Frame f is at (f - 1) / fps seconds, so the first tracked frame is at 0 s and frame 26 at 1 s.
std::vector<double> timesOf(const TrackedData& d)
{
    std::vector<double> t;
    for (int32_t f = d.startTrackNr; f <= d.stopTrackNr; ++f)
        t.push_back((f - 1) / d.fps);
    return t;
}

// Round-trips the data through the file text so the tables are made from what a .bor file holds; a
// parse failure is recorded and an empty TrackedData is returned.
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

QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

WaveTube::Tube twoWaves()
{
    WaveTube::Tube t;
    t.lines = 20;
    t.seconds = 70;
    t.noiseMm = 0;   // the pixels are the noise
    t.contractions = {{8, 1, 20, 4, 0.3, 4}, {30, 20, 1, 6, 0.4, 4}, {50, 9, 10, 0, 0.3, 4}};
    return t;
}

} // namespace

// Every table is read back through readCsv, so the tests depend on column names and not on column
// order.
TEST(WavesTable, BorderDataGiveTheWavesTheTubeCarried)
{
    const WaveTube::Tube t = twoWaves();
    const TrackedData d = throughFile(borderData(t));
    WavesTable::Source src{&d, timesOf(d)};
    ASSERT_EQ(WavesTable::check(src), QString());
    const WavesTable::Lines l = WavesTable::lines(src);
    EXPECT_EQ(l.unit, QStringLiteral("mm"));
    EXPECT_EQ(l.quantity, QStringLiteral("diameter"));
    ASSERT_EQ(l.series.positions.size(), 20u);
    EXPECT_DOUBLE_EQ(l.series.positions[19], 19 * 0.5);
    const Waves::Result r = WavesTable::analyse(l, Waves::Params{});

    const auto waves = readCsv(WavesTable::wavesCsv(l, r));
    // The header plus the three contractions in start order: forward, backward, stationary.
    ASSERT_EQ(waves.size(), 4u);
    EXPECT_EQ(waves[0],
              (std::vector<QString>{"wave", "kind", "start_s", "end_s", "origin_line", "origin_mm", "lines", "first_line",
                                    "last_line", "extent_mm", "velocity_mm_per_s", "r2", "direction",
                                    "mean_amplitude_mm", "mean_amplitude_pct_of_baseline", "mean_fs_pct", "events",
                                    "lines_reached"}));
    const int v = col(waves[0], "velocity_mm_per_s"), dir = col(waves[0], "direction"),
              kind = col(waves[0], "kind"), amp = col(waves[0], "mean_amplitude_mm"),
              reached = col(waves[0], "lines_reached");
    EXPECT_NEAR(waves[1][v].toDouble(), 4, 0.2);
    EXPECT_EQ(waves[1][dir], QStringLiteral("toward_last"));
    // 30 % of the tube's diameter, which these tests take as 4 mm.
    EXPECT_NEAR(waves[1][amp].toDouble(), 0.3 * 4, 0.1);
    EXPECT_NEAR(waves[2][v].toDouble(), -6, 0.3);
    EXPECT_EQ(waves[2][dir], QStringLiteral("toward_first"));
    EXPECT_EQ(waves[3][kind], QStringLiteral("stationary"));
    // Lines reached are written in one cell, separated by spaces.
    EXPECT_EQ(waves[3][reached], QStringLiteral("9 10"));
    // A stationary contraction has no velocity, and its cell is left empty rather than holding
    // NaN.
    EXPECT_TRUE(waves[3][v].isEmpty());

    const auto events = readCsv(WavesTable::eventsCsv(l, r));
    ASSERT_EQ(events.size(), 1u + 20 + 20 + 2);
    const int onset = col(events[0], "onset_s"), onsetFrame = col(events[0], "onset_frame"),
              fs = col(events[0], "fs_pct"), line = col(events[0], "line"), pos = col(events[0], "position_mm");
    for (size_t i = 1; i < events.size(); ++i) {
        // The onset time is taken from the frame number, so onset_s must equal (onset_frame - 1) /
        // 25.
        EXPECT_NEAR(events[i][onset].toDouble(), (events[i][onsetFrame].toInt() - 1) / 25.0, 1e-6);
        EXPECT_NEAR(events[i][pos].toDouble(), (events[i][line].toInt() - 1) * 0.5, 1e-9);
        // The depths are 30 % and 40 %, so every event's %FS stays well above 20 even with
        // whole-pixel borders.
        EXPECT_GT(events[i][fs].toDouble(), 20);
    }
    for (const auto& row : events)
        EXPECT_EQ(row.size(), events[0].size());

    const auto rhythm = readCsv(WavesTable::rhythmCsv(l, r));
    // The header, one row over all lines, and one row for each of the 20 lines.
    ASSERT_EQ(rhythm.size(), 1u + 21);
    EXPECT_EQ(rhythm[1][col(rhythm[0], "scope")], QStringLiteral("all"));
    EXPECT_EQ(rhythm[1][col(rhythm[0], "window")], QStringLiteral("whole"));
    // 42 = 20 + 20 + 2, the events counted above.
    EXPECT_EQ(rhythm[1][col(rhythm[0], "contractions")], QStringLiteral("42"));
    EXPECT_EQ(rhythm[2][col(rhythm[0], "scope")], QStringLiteral("line"));
    EXPECT_EQ(rhythm[2][col(rhythm[0], "line")], QStringLiteral("1"));
}

TEST(WavesTable, PointsNotFoundAreGapsAndUncalibratedDataArePixels)
{
    WaveTube::Tube t = twoWaves();
    TrackedData d = borderData(t, {{5, 270}, {5, 271}});   // line 5 lost inside the first wave
    // A zero calibration leaves the values in pixels, and every name and unit follows: "px" and
    // velocity_px_per_s.
    d.calibPixels = 0;
    d = throughFile(d);
    WavesTable::Source src{&d, timesOf(d)};
    const WavesTable::Lines l = WavesTable::lines(src);
    EXPECT_EQ(l.unit, QStringLiteral("px"));
    EXPECT_TRUE(std::isnan(l.series.values[4][269]));
    const Waves::Result r = WavesTable::analyse(l, Waves::Params{});
    const auto waves = readCsv(WavesTable::wavesCsv(l, r));
    // col returns 0 for a missing column, so this only passes if the header really holds a cell by
    // this name.
    EXPECT_EQ(waves[0][col(waves[0], "velocity_px_per_s")], QStringLiteral("velocity_px_per_s"));
    // Line 5 lost its first event, so the first wave falls apart there: lines 1-4 and 6-20.
    ASSERT_GE(waves.size(), 3u);
    EXPECT_EQ(waves[1][col(waves[0], "lines_reached")], QStringLiteral("1 2 3 4"));
    // The first wave's 4 mm/s is 4 * 50 = 200 px/s here.
    EXPECT_NEAR(waves[2][col(waves[0], "velocity_px_per_s")].toDouble(), 4 * kPxPerMm, 0.05 * 4 * kPxPerMm);
}

TEST(WavesTable, SavedWithTheirParametersAndGivenAgainFromThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TrackedData d = throughFile(borderData(twoWaves()));
    WavesTable::Source src{&d, timesOf(d)};
    Waves::Params p;
    p.smoothingS = 0.3;
    p.baselineS = 12;
    p.prominencePercent = 8;
    p.lagS = 1.5;
    p.minLines = 4;
    p.rhythmWindowMin = 0.5;
    ResultsTable::Extras extras;
    extras.programVersion = QStringLiteral("9.9-test");
    const QString base = dir.filePath(QStringLiteral("gut"));
    QString message;
    // Writes base.json and the three CSV tables beside it; the parameters and the program version
    // go into the JSON's "waves" object.
    ASSERT_TRUE(WavesTable::save(base, src, p, {}, extras, &message)) << message.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(readAll(base + ".json")).object();
    const QJsonObject w = root.value(QStringLiteral("waves")).toObject();
    EXPECT_EQ(w.value("program").toObject().value("version").toString(), QStringLiteral("9.9-test"));
    EXPECT_EQ(w.value("unit").toString(), QStringLiteral("mm"));
    // A SHA-256 digest written as hex has 64 characters.
    EXPECT_EQ(w.value("source").toObject().value("sha256").toString().size(), 64);
    EXPECT_EQ(w.value("tables").toObject().value("events").toString(), QStringLiteral("gut.events.csv"));
    EXPECT_TRUE(root.contains(QStringLiteral("video")));   // made as the results table's JSON
    const std::optional<Waves::Params> back = WavesTable::paramsFromJson(w.value("parameters").toObject(), &message);
    ASSERT_TRUE(back.has_value()) << message.toStdString();
    // Params compares every field, so every parameter set above must survive the JSON.
    EXPECT_EQ(*back, p);

    // The data file read back, with the parameters read back: the same bytes.
    const QByteArray waves = readAll(base + ".waves.csv"), events = readAll(base + ".events.csv"),
                     rhythm = readAll(base + ".rhythm.csv");
    // The same data, parsed once more, must give the same digest and the same bytes, so nothing in
    // the tables depends on anything but the data and the parameters.
    const TrackedData again = throughFile(d);
    WavesTable::Source src2{&again, timesOf(again)};
    const QString base2 = dir.filePath(QStringLiteral("again"));
    ASSERT_TRUE(WavesTable::save(base2, src2, *back, {}, extras, &message)) << message.toStdString();
    EXPECT_EQ(readAll(base2 + ".waves.csv"), waves);
    EXPECT_EQ(readAll(base2 + ".events.csv"), events);
    EXPECT_EQ(readAll(base2 + ".rhythm.csv"), rhythm);
    const QJsonObject w2 =
        QJsonDocument::fromJson(readAll(base2 + ".json")).object().value(QStringLiteral("waves")).toObject();
    EXPECT_EQ(w2.value("source").toObject().value("sha256"), w.value("source").toObject().value("sha256"));
    // Other parameters give other tables.
    Waves::Params other = *back;
    other.minLines = 2;   // the stationary contraction on two lines becomes a wave
    ASSERT_TRUE(WavesTable::save(base2, src2, other, {}, extras, &message));
    EXPECT_NE(readAll(base2 + ".waves.csv"), waves);

    // A parameter missing or refused in the JSON is named.
    QJsonObject broken = w.value("parameters").toObject();
    // A missing key is refused and named in the message, not filled in with a default.
    broken.remove(QStringLiteral("lag_s"));
    EXPECT_FALSE(WavesTable::paramsFromJson(broken, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("lag_s")));
    broken = w.value("parameters").toObject();
    // A value the parameter check refuses is refused when read back from JSON.
    broken[QStringLiteral("onset_share")] = 1.5;
    EXPECT_FALSE(WavesTable::paramsFromJson(broken, &message));
}

// The results table's JSON gains "waves". A file of that name that is not this program's
// export (another program's, with integers a double cannot hold, or a broken one) is
// neither rewritten nor read whole: the waves get a JSON of their own beside it.
TEST(WavesTable, TheResultsTablesJsonGainsWavesAndAnotherProgramsIsLeftAlone)
{
    QTemporaryDir dir;
    const TrackedData d = throughFile(borderData(twoWaves()));
    WavesTable::Source src{&d, timesOf(d)};
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QString base = dir.filePath(QStringLiteral("gut"));
    // A JSON shaped like this program's results-table export is kept and gains "waves" next to its
    // "table".
    write(base + ".json", R"({"table": "gut.csv", "program": {"name": "Tolvane", "version": "x"}})");
    QString message;
    ASSERT_TRUE(WavesTable::save(base, src, Waves::Params{}, {}, {}, &message)) << message.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(readAll(base + ".json")).object();
    EXPECT_EQ(root.value("table").toString(), QStringLiteral("gut.csv"));
    EXPECT_TRUE(root.value("waves").isObject());
    EXPECT_FALSE(QFile::exists(base + ".waves.json"));

    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so reading and rewriting
    // it would change the number; "[1, 2" does not parse at all.
    for (const QByteArray& theirs : {QByteArray(R"({"id": 9007199254740993, "program": {"version": "x"}})"),
                                     QByteArray("[1, 2")}) {
        SCOPED_TRACE(theirs.toStdString());
        const QString other = dir.filePath(QStringLiteral("other"));
        // Both rounds use the same name; without this removal the second round would find both
        // names taken and write nothing.
        QFile::remove(other + ".waves.json");
        write(other + ".json", theirs);
        ASSERT_TRUE(WavesTable::save(other, src, Waves::Params{}, {}, {}, &message)) << message.toStdString();
        // The other program's file is left byte for byte as it was.
        EXPECT_EQ(readAll(other + ".json"), theirs);
        EXPECT_TRUE(QJsonDocument::fromJson(readAll(other + ".waves.json")).object().value("waves").isObject());
        EXPECT_TRUE(QFile::exists(other + ".waves.csv"));
    }
    // Neither name free for the waves: nothing is written.
    const QString taken = dir.filePath(QStringLiteral("taken"));
    write(taken + ".json", "[1, 2");
    write(taken + ".waves.json", "{}");
    // The check comes before any table is written, so no CSV appears either.
    EXPECT_FALSE(WavesTable::save(taken, src, Waves::Params{}, {}, {}, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("Nothing was written"))) << message.toStdString();
    EXPECT_EQ(readAll(taken + ".waves.json"), QByteArray("{}"));
    EXPECT_FALSE(QFile::exists(taken + ".waves.csv"));
    // Refused parameters write nothing either.
    Waves::Params bad;
    // minLines 0 is refused before anything is written.
    bad.minLines = 0;
    EXPECT_FALSE(WavesTable::save(dir.filePath("bad"), src, bad, {}, {}, &message));
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.events.csv")));
}

TEST(WavesTable, CurvedLinesLieAlongTheCurve)
{
    // Four scan lines across a curve bending through a right angle: their middles at
    // (100, 100), (100, 130), (100, 160), (140, 160); side A above, side B below each.
    TrackedData d = header(Kind::Border, 3);
    // Each curved scan line stores four values: side A's x and y, then side B's x and y.
    d.scanBorderType = 3;
    d.borderType = 1;
    d.stepCount = 4;
    d.selTopY = 20;
    const int32_t mx[] = {100, 100, 100, 140}, my[] = {100, 130, 160, 160};
    for (int32_t f = 1; f <= 3; ++f)
        for (int32_t i = 0; i < 4; ++i) {
            // A y of -1 marks side A not found, which must read as NaN for that frame.
            const bool lost = i == 1 && f == 1;   // found from frame 2 on
            d.values.insert(d.values.end(), {mx[i] - 10, lost ? -1 : my[i] - 5, mx[i] + 10, my[i] + 5});
        }
    d = throughFile(d);
    const WavesTable::Lines l = WavesTable::lines({&d, timesOf(d)});
    EXPECT_EQ(l.quantity, QStringLiteral("diameter"));
    const double mm = 1.0 / kPxPerMm;
    // Positions are the path along the line middles: 30 px, 30 px, then 40 px across the bend, so
    // 0, 30, 60 and 100 px, divided by 50 to give mm.
    const double along[] = {0, 30 * mm, 60 * mm, 100 * mm};
    ASSERT_EQ(l.series.positions.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(l.series.positions[i], along[i], 1e-12);
    EXPECT_TRUE(std::isnan(l.series.values[1][0]));
    EXPECT_DOUBLE_EQ(l.series.values[1][1], 10 * mm);
}

TEST(WavesTable, DotPairsGiveEventsAndRhythmWithoutWaves)
{
    // Dots 1 and 2 on either side of the tube: their distance is its diameter. Dot 3 keeps
    // beside dot 1.
    WaveTube::Tube t;
    t.lines = 1;
    t.seconds = 60;
    t.noiseMm = 0;
    // Contractions every 10 s from 5 s, which is 6 per minute; the test expects five events.
    WaveTube::AddTrain(t, {0, 1, 1, 0, 0.3, 4}, 5, 10, 55);
    const Waves::Series s = WaveTube::Make(t);
    TrackedData d = header(Kind::Dot, int32_t(s.times.size()));
    d.itemCount = 3;
    d.searchSizeDot = 9;
    for (double v : s.values[0]) {
        const int32_t half = int32_t(std::lround(v * kPxPerMm / 2));
        // Dots 1 and 2 are 2 * half apart, the diameter; dot 3 is 100 px to the right of dot 1 in
        // every frame, so pair 1-3 never changes.
        d.values.insert(d.values.end(), {200, kMiddleY - half, 200, kMiddleY + half, 300, kMiddleY - half});
    }
    d = throughFile(d);
    WavesTable::Source src{&d, timesOf(d)};
    src.dotPairs = {{1, 2}, {1, 3}};
    ASSERT_EQ(WavesTable::check(src), QString());
    const WavesTable::Lines l = WavesTable::lines(src);
    // Dot pairs are not positions along the object, so no event is joined into a wave.
    EXPECT_FALSE(l.alongObject);
    EXPECT_EQ(l.quantity, QStringLiteral("dot distance"));
    const Waves::Result r = WavesTable::analyse(l, Waves::Params{});
    EXPECT_TRUE(r.waves.empty());
    ASSERT_EQ(r.events.size(), 5u);
    for (const Waves::Event& e : r.events) {
        EXPECT_EQ(e.line, 1);
        EXPECT_NEAR(e.amplitude, 0.3 * 4, 0.1);
    }
    ASSERT_EQ(r.rhythm.size(), 2u);
    EXPECT_NEAR(r.rhythm[0].frequencyPerMin, 6, 0.12);
    // The unchanging pair 1-3 has no contraction to count.
    EXPECT_EQ(r.rhythm[1].contractions, 0);

    // There is no dot 4 when itemCount is 3, so the pair is refused.
    src.dotPairs = {{1, 4}};
    EXPECT_NE(WavesTable::check(src), QString());
    // Dot data with no pair gives no series, and check refuses it.
    src.dotPairs.clear();
    EXPECT_NE(WavesTable::check(src), QString());
}
