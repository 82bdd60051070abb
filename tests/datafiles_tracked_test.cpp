// The four kinds of tracked-data file as texts: each kind written from a small store
// matches its hand-checked text, reads back into the same store, and a store that does
// not fit the tables is refused before anything is written.
#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"
#include "datafiles_test_support.h"
#include "platform/filecheck.h"

#include <QBuffer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace DataFiles;
using namespace DataFilesTest;

namespace {

class TrackedFiles : public ::testing::Test {
protected:
    void SetUp() override { resetStore(); }

    QByteArray written(Kind kind)
    {
        QString problem;
        std::optional<TrackedData> d = capture(kind, state, &problem);
        EXPECT_TRUE(d.has_value()) << problem.toStdString();
        if (!d)
            return {};
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream out(&buffer);
        write(out, *d);
        out.flush();
        return bytes;
    }

    // Reads bytes as the kind and stores them; the problem when refused.
    QString readInto(const QByteArray& bytes, Kind kind)
    {
        QString problem;
        std::optional<TrackedData> d = parse(bytes, kind, &problem);
        if (d)
            commit(*d, state);
        return problem;
    }

    TrackingState state;
};

struct Golden {
    const char* name;
    Kind kind;
    std::function<void(TrackingState&)> fill;
    std::function<QByteArray()> text;
};

const std::vector<Golden>& goldens()
{
    static const std::vector<Golden> g = {
        {"dot", Kind::Dot, [](TrackingState&) { fillDotStore(); }, dotText},
        {"area", Kind::Area, [](TrackingState&) { fillAreaStore(); }, areaText},
        {"border", Kind::Border, fillBorderStore, borderText},
        {"sync", Kind::Sync, [](TrackingState&) { fillSyncStore(); }, syncText},
    };
    return g;
}

} // namespace

TEST_F(TrackedFiles, EachKindIsWrittenExactlyAsExpected)
{
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        resetStore();
        g.fill(state);
        EXPECT_EQ(QString::fromUtf8(written(g.kind)), QString::fromUtf8(g.text()));
    }
}

TEST_F(TrackedFiles, SyncFileHasThirtyTwoLinesWithoutMarks)
{
    fillSyncStore();
    Init::NumberOfSyncMarks = 0;
    const QByteArray text = written(Kind::Sync);
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 33);  // 32 lines and the empty piece after the last line end
    EXPECT_EQ(lines[25], "Led\t");
    EXPECT_EQ(lines[26], "10\t0");
    EXPECT_EQ(lines[27], "11\t57");
    EXPECT_EQ(lines[28], "12\t0");
    EXPECT_EQ(lines[31], "del?\tmrkType\ttrace nr\tframe\tampl px");
}

TEST_F(TrackedFiles, EmptyCountsAndRangesStillGiveWellFormedFiles)
{
    // No dots, no frames, no marker signal, no marks.
    Init::TrackMode = 1;
    Init::DotType = 1;
    Init::StartTrackNr = 9;
    Init::StopTrackNr = 8;
    const QByteArray text = written(Kind::Dot);
    EXPECT_TRUE(text.endsWith(QByteArray(kReserved) + "FrameNr\t \t\nDot Marks\n0\ndel?\tmrkType\ttrace nr\tframe\tampl px\n"))
        << text.toStdString();
    EXPECT_EQ(readInto(text, Kind::Dot), "");

    // No steps: rows hold only the frame number and the marker count.
    resetStore();
    Init::NrBorderSteps = 0;
    Init::StartTrackNr = 2;
    Init::StopTrackNr = 3;
    Init::SyncBuffer.set(3, 8);
    const QByteArray border = written(Kind::Border);
    EXPECT_TRUE(border.contains("\nFrameNr\t \t\n2\t0\t\n3\t8\t\nBorder Marks\n")) << border.toStdString();
}

TEST_F(TrackedFiles, BorderRowsCarryTheGroupsOfTheirKind)
{
    struct Case { int type; const char* titles; const char* row; };
    const std::vector<Case> cases = {
        {1, "FrameNr\t \tX 1\tY 1\tX 2\tY 2\t\n", "5\t0\t1\t2\t11\t12\t\n"},
        {2, "FrameNr\t \tX 1\tYh 1\tYl 1\tX 2\tYh 2\tYl 2\t\n", "5\t0\t1\t2\t3\t11\t12\t13\t\n"},
        {3, "FrameNr\t \tXh 1\tYh 1\tXl 1\tYl1\tXh 2\tYh 2\tXl 2\tYl2\t\n", "5\t0\t1\t2\t3\t4\t11\t12\t13\t14\t\n"},
        {7, "FrameNr\t \t\n", "5\t0\t1\t2\t11\t12\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        resetStore();
        Init::ScanBorderType = c.type;
        Init::NrBorderSteps = 2;
        state.HandleNr = 0;
        Init::StartTrackNr = Init::StopTrackNr = 5;
        for (int i = 1; i <= 2; ++i)
            for (int k = 0; k <= 3; ++k)
                Init::BorderBuf.set(i, 5, k, 10 * (i - 1) + k + 1);
        const QByteArray text = written(Kind::Border);
        EXPECT_TRUE(text.contains(QByteArray("\n") + c.titles + c.row + "Border Marks\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(QByteArray("\none or two border\t") + QByteArray::number(c.type) + "\n"));
    }
}

TEST_F(TrackedFiles, EachKindReadsBackIntoTheStore)
{
    for (const Golden& g : goldens()) {
        if (g.kind == Kind::Sync)
            continue;  // never read
        SCOPED_TRACE(g.name);
        resetStore();
        g.fill(state);
        const QByteArray text = written(g.kind);

        // A different store, then the file: the store must be as it was saved.
        resetStore();
        clearState(state);
        Init::SyncData = !Init::SyncData;
        // Without the marker signal a file leaves the counts as they are, and the area
        // file was written with such a count.
        if (g.kind == Kind::Area)
            Init::SyncBuffer.set(4, 5);
        ASSERT_EQ(readInto(text, g.kind), "");
        EXPECT_EQ(QString::fromUtf8(written(g.kind)), QString::fromUtf8(text));
        if (g.kind == Kind::Border) {
            // The curved border's scan-line count becomes the step count and HandleNr.
            EXPECT_EQ(Init::NrBorderSteps, 2);
            EXPECT_EQ(state.HandleNr, 2);
            EXPECT_EQ(Init::BorderBuf(2, 1, 3), 42);
            EXPECT_EQ(Init::BorderMarksBuf(1, 1), -1.0);
            EXPECT_EQ(Init::BorderMarksBuf(1, 6), 3.0);
            EXPECT_EQ(state.BorderScanShape, 1);
            EXPECT_EQ(state.BorderStepSize, 7.25);
            EXPECT_TRUE(state.LightToDark);
            EXPECT_EQ(Init::TrackMode, 2);
            EXPECT_TRUE(Init::BorderDataAvailable);
            EXPECT_EQ(Init::TrackedFileName, "clip.bor");
        } else if (g.kind == Kind::Dot) {
            EXPECT_EQ(Init::LedArea->x1, 10);
            EXPECT_EQ(Init::LedArea->y1, 11);
            EXPECT_EQ(Init::LedArea->x2, 20);
            EXPECT_EQ(Init::LedArea->y2, 21);
            EXPECT_EQ(Init::SyncBuffer(6), 57);
            EXPECT_EQ(Init::BufDotY(2, 7), 62);
            EXPECT_EQ(Init::DotMarksBuf(1, 5), -3.25);
            EXPECT_EQ(Init::FrameOrgY, -4);
            EXPECT_EQ(Init::Zoom, 1.5);
            EXPECT_TRUE(Init::Calibrated);
            EXPECT_EQ(Init::DotType, 1);
            EXPECT_TRUE(Init::DotDataAvailable);
            EXPECT_EQ(Init::TrackedFileName, "clip.dot");
        } else {
            EXPECT_EQ(Init::CorrW(2), 16);
            EXPECT_EQ(Init::CorrH(2), 12);
            EXPECT_EQ(Init::newFPS, 29.97);
            EXPECT_DOUBLE_EQ(Init::IFI, 1 / 29.97);
            EXPECT_EQ(Init::DotType, 2);
            EXPECT_FALSE(Init::Calibrated);
        }
        EXPECT_EQ(Init::ReplayTrack, true);
        EXPECT_DOUBLE_EQ(Init::MovieDuration, 250 / Init::newFPS);
    }
}

TEST_F(TrackedFiles, AnyLineEndReadsTheSame)
{
    for (const Golden& g : goldens()) {
        if (g.kind == Kind::Sync)
            continue;
        SCOPED_TRACE(g.name);
        const QByteArray lf = g.text();
        resetStore();
        ASSERT_EQ(readInto(lf, g.kind), "");
        const QString viaLf = fingerprint(state);
        for (const char* end : {"\r\n", "\r"}) {
            QByteArray other = lf;
            other.replace("\n", end);
            resetStore();
            clearState(state);
            ASSERT_EQ(readInto(other, g.kind), "") << end;
            EXPECT_EQ(fingerprint(state), viaLf) << (end[1] ? "CRLF" : "CR");
        }
    }
}

TEST_F(TrackedFiles, ValuesDoubleFormsAndNumbersRoundTrip)
{
    fillDotStore();
    Init::SetFrameRate(1.0 / 3.0);
    Init::Zoom = 0.1 + 0.2;
    Init::CalibMillimeters = 1e-7;
    Init::DotMarksBuf.set(1, 5, 123456.78901234);
    Init::BufDotX.set(1, 5, -2147483647 - 1);
    Init::MovieFileName = QStringLiteral("caf\u00e9 clip.mov");
    const QByteArray text = written(Kind::Dot);
    resetStore();
    ASSERT_EQ(readInto(text, Kind::Dot), "");
    EXPECT_EQ(Init::newFPS, 1.0 / 3.0);
    EXPECT_EQ(Init::Zoom, 0.1 + 0.2);
    EXPECT_EQ(Init::CalibMillimeters, 1e-7);
    EXPECT_EQ(Init::DotMarksBuf(1, 5), 123456.78901234);
    EXPECT_EQ(Init::BufDotX(1, 5), -2147483647 - 1);
    EXPECT_EQ(Init::MovieFileName, QStringLiteral("caf\u00e9 clip.mov"));
}

TEST_F(TrackedFiles, ATabOrLineEndInANameCannotBreakTheFile)
{
    fillDotStore();
    Init::MovieFileName = QStringLiteral("two\tparts\nclip.mov");
    const QByteArray text = written(Kind::Dot);
    EXPECT_TRUE(text.contains("\nMovieFilename\ttwo parts clip.mov\n"));
    resetStore();
    EXPECT_EQ(readInto(text, Kind::Dot), "");
    EXPECT_EQ(Init::NumberOfDots, 2);
}

TEST_F(TrackedFiles, ReadingFollowsTheFileNotTheStore)
{
    // SyncData written False: neither the LED rectangle nor the marker counts change.
    fillAreaStore();
    const QByteArray text = written(Kind::Area);
    resetStore();
    setLed(7, 8, 9, 10);
    Init::SyncBuffer.set(4, 99);
    // The positions held before go with the read (their memory with them): entries
    // outside the file's items and frames read as nothing.
    Init::BufDotX.set(3, 3, 77);
    Init::BufDotX.set(1, 5, 78);
    Init::NumberOfDots = 9;
    Init::SearchSizeDot = 21;
    ASSERT_EQ(readInto(text, Kind::Area), "");
    EXPECT_EQ(Init::LedArea->x1, 7);
    EXPECT_EQ(Init::LedArea->y2, 10);
    EXPECT_EQ(Init::SyncBuffer(4), 99);
    EXPECT_EQ(Init::BufDotX(3, 3), 0);
    EXPECT_EQ(Init::BufDotX(1, 5), 0);
    EXPECT_EQ(Init::BufDotX(2, 4), 42);
    EXPECT_EQ(Init::NumberOfDots, 9);
    EXPECT_EQ(Init::SearchSizeDot, 21);

    // Keys, titles and the frame numbers of rows are not looked at; any case of "true".
    resetStore();
    QByteArray edited = dotText();
    edited.replace("NumberOfDots\t", "Dots\t").replace("SyncData\tTrue", "SyncData\tTRUE");
    edited.replace("\n5\t0\t100", "\n50\t0\t100").replace("Dot Marks", "whatever");
    ASSERT_EQ(readInto(edited, Kind::Dot), "");
    EXPECT_EQ(Init::BufDotX(1, 5), 100);
    EXPECT_EQ(Init::BufDotX(1, 50), 0);
    EXPECT_TRUE(Init::SyncData);
    EXPECT_EQ(Init::LedArea->x2, 20);

    // A count of 0 marks leaves the mark table alone and needs no marks header.
    resetStore();
    Init::DotMarksBuf.set(1, 1, 5.0);
    QByteArray noMarks = dotText();
    noMarks.truncate(noMarks.indexOf("Dot Marks\n") + 10);
    noMarks += "0\n";
    ASSERT_EQ(readInto(noMarks, Kind::Dot), "");
    EXPECT_EQ(Init::NumberOfDotMarks, 0);
    EXPECT_EQ(Init::DotMarksBuf(1, 1), 5.0);

    // A rate of 0 never reaches the store, so the duration is always defined.
    EXPECT_GT(Init::newFPS, 0);
}

// A curve's nodes and the half length of its scan lines go with the data taken from the
// store into the table's description (the window's export and the batch take the data
// alike), and change nothing of the data file, which has no place for them.
TEST_F(TrackedFiles, ACurvesNodesReachTheTableButNotTheFile)
{
    fillBorderStore(state);
    const QByteArray bare = written(Kind::Border);
    state.NrCoord = 2;
    const int32_t node[2][6] = {{12, 40, 2, 38, 22, 42}, {96, 44, 86, 40, 106, 48}};
    for (int n = 1; n <= 2; ++n)
        for (int c = 1; c <= 6; ++c)
            state.Coord.set(n, c, node[n - 1][c - 1]);
    state.LengthHandleCurvedBorder = 1500;  // beyond what is drawn: 998
    EXPECT_EQ(written(Kind::Border), bare);
    QString problem;
    const std::optional<TrackedData> d = capture(Kind::Border, state, &problem);
    ASSERT_TRUE(d) << problem.toStdString();
    ASSERT_EQ(d->curveNodes.size(), 2u);
    EXPECT_EQ(d->curveNodes[1], (std::array<int32_t, 6>{96, 44, 86, 40, 106, 48}));
    EXPECT_EQ(d->curveHalfLength, 998);
    ResultsTable::Input in;
    in.data = &*d;
    in.times = {0.0};
    const QJsonObject settings = QJsonDocument::fromJson(ResultsTable::json(in, {}, {})).object()
                                     .value(QStringLiteral("setup")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("curve_nodes_px")).toArray(),
              (QJsonArray{QJsonArray{12, 40, 2, 38, 22, 42}, QJsonArray{96, 44, 86, 40, 106, 48}}));
    EXPECT_EQ(settings.value(QStringLiteral("scan_line_half_length_px")).toInt(), 998);

    // A straight border has none.
    Init::ScanBorderType = 1;
    const std::optional<TrackedData> straight = capture(Kind::Border, state, &problem);
    ASSERT_TRUE(straight) << problem.toStdString();
    EXPECT_TRUE(straight->curveNodes.empty());
}

TEST_F(TrackedFiles, AStoreBeyondTheTablesIsRefusedBeforeWriting)
{
    struct Case { const char* name; Kind kind; std::function<void()> spoil; const char* says; };
    const std::vector<Case> cases = {
        {"300 dots", Kind::Dot, [] { Init::NumberOfDots = 300; }, "the number of dots, 300, lies outside 0 to 250"},
        {"-1 dots", Kind::Dot, [] { Init::NumberOfDots = -1; }, "the number of dots, -1"},
        {"6 areas", Kind::Area, [] { Init::TotalNrCorrAreas = 6; }, "the number of areas, 6, lies outside 0 to 5"},
        // The store's frames are its tables'.
        {"frame 10000", Kind::Dot, [] { Init::StopTrackNr = 10000; }, "the frame range 5 to 10000 lies outside 0 to"},
        {"frame -1", Kind::Sync, [] { Init::StartTrackNr = -1; }, "the frame range -1 to"},
        {"800 steps", Kind::Border, [] { Init::NrBorderSteps = 800; }, "the number of border steps, 800, lies outside 0 to 720"},
        {"2501 marks", Kind::Dot, [] { Init::NumberOfDotMarks = 2501; }, "the number of marks, 2501, lies outside 0 to 2500"},
        {"1001 sync marks", Kind::Sync, [] { Init::NumberOfSyncMarks = 1001; }, "the number of marks, 1001, lies outside 0 to 1000"},
        {"zoom 0", Kind::Area, [] { Init::Zoom = 0; }, "the zoom factor, 0, lies outside 0.01 to 8"},
        {"nan mark", Kind::Border, [] { Init::NumberOfBorderMarks = 1; Init::BorderMarksBuf.set(1, 5, std::nan("")); }, "mark 1 holds a value that is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        fillDotStore();
        c.spoil();
        QString problem;
        EXPECT_FALSE(capture(c.kind, state, &problem).has_value());
        EXPECT_TRUE(problem.startsWith(QLatin1String(c.says))) << problem.toStdString();
    }
}

TEST_F(TrackedFiles, SavingReplacesAFileWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("clip.dot");
    ASSERT_TRUE(writeAll(path, QByteArray(20000, 'x')));

    fillDotStore();
    QString problem;
    std::optional<TrackedData> d = capture(Kind::Dot, state, &problem);
    ASSERT_TRUE(d.has_value());
    QString message;
    ASSERT_TRUE(save(path, *d, &message)) << message.toStdString();
    EXPECT_EQ(readAll(path), dotText());

    // A place that cannot take the file: a message naming it, and nothing left behind.
    const QString nowhere = dir.filePath("missing/clip.dot");
    EXPECT_FALSE(save(nowhere, *d, &message));
    EXPECT_TRUE(message.contains(QLatin1String("missing"))) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_EQ(readAll(path), dotText());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"clip.dot"});
}

// The read limit follows what the program writes for a file's frames and items: a curved
// border of 720 scan lines with every value as wide as an Int32 gets, over frames that
// no fixed limit would let through, stays within it.
TEST_F(TrackedFiles, TheReadLimitHoldsTheLargestFileWrittenForThatManyFrames)
{
    auto widest = [](int32_t frames) {
        TrackedData d;
        d.kind = Kind::Border;
        d.scanBorderType = 3;
        d.stepCount = Init::kLastBorderStep;
        d.movieFileName = QString(200, QLatin1Char('m'));
        d.dataFileName = QString(200, QLatin1Char('d'));
        d.startTrackNr = 1;
        d.stopTrackNr = frames;
        d.totalNrFrames = frames;
        d.fps = 29.97;
        d.zoom = 1;
        d.syncCounts.assign(size_t(frames), INT32_MIN);
        d.values.assign(size_t(frames) * size_t(d.valuesPerFrame()), INT32_MIN);
        d.markCount = 2500;
        d.marks.assign(2500, std::array<double, 10>{});
        for (auto& m : d.marks)
            m.fill(-1.2345678901234567e-300);
        return d;
    };
    auto size = [](const TrackedData& d) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream out(&buffer);
        write(out, d);
        out.flush();
        return qint64(bytes.size());
    };
    const qint64 two = size(widest(2)), four = size(widest(4));
    const qint64 row = (four - two) / 2;
    // Line ends of two bytes (a file edited elsewhere) add one a row.
    constexpr int32_t kFrames = 216000;
    const qint64 largest = two + (kFrames - 2) * (row + 1);
    EXPECT_GT(largest, FileCheck::kMaxDataFileBytes);
    TrackedData head = widest(1);
    head.stopTrackNr = kFrames;
    const qint64 limit = largestTextFile(head);
    EXPECT_GE(limit, largest);
    EXPECT_LE(limit, largest + largest / 50);
    // A short file keeps the limit files were always read with.
    head.stopTrackNr = 10;
    EXPECT_EQ(largestTextFile(head), FileCheck::kMaxDataFileBytes);
}
