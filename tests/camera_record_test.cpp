// Camera records as capture programs write them (Miniscope timeStamps.csv, chunk data that
// Bonsai or Spinnaker export, Basler's chunk names, plain CSV in any locale), read and
// matched against the file's frames: lost frames named as runs at their place, each frame
// timed on the camera's clock, and the verdict by the share lost.
#include "analysis/camera_record.h"

#include <QDate>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace CameraRecord;

namespace {

// The camera's frames 1..taken, those in `lost` dropped before encoding: what is left are
// the file's frames, in order.
std::vector<int64_t> keptFrames(int64_t taken, const std::vector<std::pair<int64_t, int64_t>>& lost)
{
    std::vector<int64_t> kept;
    for (int64_t c = 1; c <= taken; ++c) {
        bool gone = false;
        for (const auto& [from, to] : lost)
            gone = gone || (c >= from && c <= to);
        if (!gone)
            kept.push_back(c);
    }
    return kept;
}

// A record: a header line, then per kept frame `row(cameraFrame)`.
QByteArray recordText(const QByteArray& header, const std::vector<int64_t>& kept,
                      const std::function<QByteArray(int64_t)>& row, const char* eol = "\n")
{
    QByteArray t = header + eol;
    for (int64_t c : kept)
        t += row(c) + eol;
    return t;
}

QByteArray num(double v, int decimals = 0)
{
    return QByteArray::number(v, 'f', decimals);
}

std::shared_ptr<const Record> parse(const QByteArray& text, const Columns& asked = {})
{
    QString problem;
    auto r = Parse(text, asked, &problem);
    EXPECT_TRUE(r) << problem.toStdString();
    return r;
}

void expectRuns(const Match& m, const std::vector<std::pair<int32_t, int64_t>>& runs)
{
    ASSERT_EQ(m.lost.size(), runs.size()) << Describe(m).toStdString();
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(m.lost[i].afterFrame, runs[i].first) << i;
        EXPECT_EQ(m.lost[i].count, runs[i].second) << i;
    }
}

} // namespace

// Each format with its own quirks; the same loss (camera frames 121-122, 400 and 1003-1007
// of 1200 at 30 fps) must come out at the same places with each frame at its camera time.
TEST(CameraRecordFormats, EveryFormatNamesTheSameLossAtItsPlace)
{
    const std::vector<std::pair<int64_t, int64_t>> lost{{121, 122}, {400, 400}, {1003, 1007}};
    const std::vector<int64_t> kept = keptFrames(1200, lost);
    const double period = 1.0 / 30;
    struct Case {
        const char* name;
        QByteArray text;
        Columns asked;
        double tolerance;   // of the times, seconds
    };
    std::vector<Case> cases;
    // Miniscope: frame numbers from 0, milliseconds as whole numbers, a buffer index beside.
    cases.push_back({"miniscope",
                     recordText("Frame Number,Time Stamp (ms),Buffer Index", kept,
                                [&](int64_t c) {
                                    return num(double(c - 1)) + "," + num(std::round((c - 1) * period * 1000)) + ","
                                           + num(double((c * 7) % 5));
                                }),
                     {}, 0.0005});
    // Spinnaker chunk data through Bonsai: a frame ID from an arbitrary start, nanoseconds
    // since the camera was switched on (no unit in the header: given), CRLF lines.
    Columns ns;
    ns.unit = Columns::Unit::Nanoseconds;
    cases.push_back({"spinnaker",
                     recordText("FrameID,Timestamp", kept,
                                [&](int64_t c) {
                                    return num(double(48212 + c)) + ","
                                           + num(3'217'554'000'000.0 + std::round((c - 1) * period * 1e9));
                                },
                                "\r\n"),
                     ns, 1e-6});
    // Basler's chunk names, an exposure time column that is no timestamp, a 125 MHz tick
    // clock in a 32-bit register that overflows during the clip, a 16-bit counter too.
    Columns ticks;
    ticks.unit = Columns::Unit::Ticks;
    ticks.ticksPerSecond = 125e6;
    cases.push_back({"basler",
                     recordText("ChunkExposureTime,ChunkFrameCounter,ChunkTimestamp", kept,
                                [&](int64_t c) {
                                    const double tick = 4'290'000'000.0 + std::round((c - 1) * period * 125e6);
                                    return QByteArray("9800,") + num(double((65000 + c) % 65536)) + ","
                                           + num(std::fmod(tick, 4294967296.0));
                                }),
                     ticks, 1e-6});
    // Plain CSV from a German spreadsheet: ';' and decimal commas, seconds, a UTF-8 mark.
    cases.push_back({"german",
                     recordText("\xEF\xBB\xBF" "Bild;Zeit (s)", kept,
                                [&](int64_t c) {
                                    return num(double(c)) + ";" + num(12.5 + (c - 1) * period, 6).replace('.', ',');
                                }),
                     {QStringLiteral("Bild"), QStringLiteral("Zeit (s)")}, 1e-6});
    // Timestamps only (microseconds), with the jitter of a USB camera.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.08, 0.08);
    cases.push_back({"times only",
                     recordText("timestamp_us", kept,
                                [&](int64_t c) { return num(std::round(((c - 1) + jitter(rng)) * period * 1e6)); }),
                     {}, period * 0.17});
    // Bonsai's own timestamps: ISO 8601 dates and times to 100 ns with the zone's offset,
    // crossing midnight (and a month's end) during the clip.
    cases.push_back({"iso dates",
                     recordText("FrameNumber,Timestamp", kept,
                                [&](int64_t c) {
                                    const int64_t ticks = 23 * 3600 * 10'000'000LL + 59 * 60 * 10'000'000LL
                                                          + 40 * 10'000'000LL + std::llround((c - 1) * period * 1e7);
                                    const int64_t day = ticks / (86400 * 10'000'000LL);
                                    const int64_t inDay = ticks % (86400 * 10'000'000LL);
                                    const QDate date = QDate(2024, 2, 29).addDays(day);
                                    const QByteArray clock = QStringLiteral("%1:%2:%3.%4")
                                                                 .arg(inDay / 36'000'000'000LL, 2, 10, QLatin1Char('0'))
                                                                 .arg(inDay / 600'000'000LL % 60, 2, 10, QLatin1Char('0'))
                                                                 .arg(inDay / 10'000'000LL % 60, 2, 10, QLatin1Char('0'))
                                                                 .arg(inDay % 10'000'000LL, 7, 10, QLatin1Char('0'))
                                                                 .toLatin1();
                                    return num(double(c + 7)) + "," + date.toString(Qt::ISODate).toLatin1() + "T" + clock
                                           + "+01:00";
                                }),
                     {}, 1e-6});
    // Times of day alone, to the millisecond, also over midnight; no counter.
    cases.push_back({"times of day",
                     recordText("Time", kept,
                                [&](int64_t c) {
                                    const int64_t msOfDay = (86400 - 20) * 1000LL + std::llround((c - 1) * period * 1000);
                                    const int64_t inDay = msOfDay % (86400 * 1000LL);
                                    return QStringLiteral("%1:%2:%3.%4")
                                        .arg(inDay / 3'600'000, 2, 10, QLatin1Char('0'))
                                        .arg(inDay / 60'000 % 60, 2, 10, QLatin1Char('0'))
                                        .arg(inDay / 1000 % 60, 2, 10, QLatin1Char('0'))
                                        .arg(inDay % 1000, 3, 10, QLatin1Char('0'))
                                        .toLatin1();
                                }),
                     {}, 0.0005});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = parse(c.text, c.asked);
        ASSERT_TRUE(rec);
        const Match m = MatchRecord(*rec, int32_t(kept.size()), period);
        ASSERT_TRUE(m.mapped()) << m.problem.toStdString();
        expectRuns(m, {{120, 2}, {397, 1}, {999, 5}});
        EXPECT_EQ(m.framesExpected, 1200);
        EXPECT_EQ(m.framesLost, 8);
        EXPECT_EQ(m.largestRun, 5);
        EXPECT_NEAR(m.largestGap, 6 * period, c.tolerance * 2 + 1e-9);
        EXPECT_EQ(m.verdict, Verdict::Fail);   // 0.67 %
        for (size_t i = 0; i < kept.size(); ++i) {
            ASSERT_EQ(m.cameraFrame[i], kept[i]) << i;
            ASSERT_NEAR(m.frameTimes[i], (kept[i] - 1) * period, c.tolerance) << i;
        }
    }
}

TEST(CameraRecordFormats, Utf16WithItsMarkReadsAsUtf8)
{
    const std::vector<int64_t> kept = keptFrames(50, {{10, 11}});
    const QByteArray utf8 = recordText("frame,time (ms)", kept, [](int64_t c) {
        return num(double(c)) + "," + num((c - 1) * 40.0);
    });
    QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16 = enc(QString::fromUtf8(utf8));
    auto rec = parse(utf16);
    ASSERT_TRUE(rec);
    const Match m = MatchRecord(*rec, int32_t(kept.size()), 0.04);
    expectRuns(m, {{9, 2}});
    EXPECT_NEAR(m.frameTimes.back(), 49 * 0.04, 1e-9);
}

// A record that cannot be trusted is refused whole, naming the line and the reason.
TEST(CameraRecordFormats, MalformedRecordsAreRefusedNamingWhy)
{
    struct Case {
        const char* text;
        Columns asked;
        const char* says;
    };
    Columns tsOnly;
    tsOnly.timeColumn = QStringLiteral("Timestamp");
    Columns msTime;
    msTime.unit = Columns::Unit::Milliseconds;
    const std::vector<Case> cases{
        {"frame,time (ms)\n1,0\n2,40\n2,80\n", {}, "repeats at line 4"},
        {"frame,time (ms)\n1,0\n2,40\n3,80\n1,120\n", {}, "steps back at line 5"},
        {"frame,time (ms)\n1,0\n2,40\n3,80\n4,60\n", {}, "timestamp steps back at line 5"},
        {"frame,time (ms)\n1,0\n2,\n3,80\n", {}, "line 3 has no number"},
        {"frame,time (ms)\n1,0\n2.5,40\n", {}, "no whole number"},
        {"a,b\n1,0\n2,40\n", {}, "no column is named"},
        {"Timestamp\n0\n40\n80\n", tsOnly, "does not tell its unit"},
        {"frame,time (ms)\n", {}, "no rows of numbers"},
        {"frame,time (ms)\n1,0\n", {QStringLiteral("counter")}, "No header row names the column \"counter\""},
        {"frame,time\n1,2024-03-05T10:00:00.000\n2,0.04\n", {}, "mixes dates and times with plain numbers"},
        {"frame,time\n2024-03-05T10:00:00,0\n2024-03-05T10:00:01,1\n", {QStringLiteral("frame"), QStringLiteral("time")},
         "holds dates and times, not a frame counter"},
        {"frame,time\n1,2024-03-05T10:00:00.000\n2,2024-03-05T10:00:00.040\n", msTime, "in seconds, not in ms"},
        {"frame,time\n1,2024-03-05T10:00:00.080\n2,2024-03-05T10:00:00.040\n", {}, "timestamp steps back at line 3"},
        {"frame,time\n1,2024-13-05T10:00:00\n2,2024-13-05T10:00:01\n", {}, "no rows of numbers"},
    };
    for (const Case& c : cases) {
        QString problem;
        EXPECT_FALSE(Parse(QByteArray(c.text), c.asked, &problem)) << c.text;
        EXPECT_TRUE(problem.contains(QLatin1String(c.says))) << c.text << " -> " << problem.toStdString();
    }
    // A file that is not one: named, nothing read.
    QTemporaryDir dir;
    QString problem;
    EXPECT_FALSE(Load(dir.path(), {}, &problem));
    EXPECT_TRUE(problem.contains(QLatin1String("camera record"))) << problem.toStdString();
}

TEST(CameraRecordFormats, UnitsFromHeaders)
{
    const std::vector<std::pair<const char*, Columns::Unit>> cases{
        {"Time Stamp (ms)", Columns::Unit::Milliseconds}, {"timestamp_ns", Columns::Unit::Nanoseconds},
        {"Timestamp [us]", Columns::Unit::Microseconds},   {"time (s)", Columns::Unit::Seconds},
        {"Time Stamps", Columns::Unit::Auto},              {"ChunkTimestamp", Columns::Unit::Auto},
        {"time_msec", Columns::Unit::Milliseconds},        {"Zeit (µs)", Columns::Unit::Microseconds},
    };
    for (const auto& [h, u] : cases)
        EXPECT_EQ(int(UnitOfHeader(QString::fromUtf8(h))), int(u)) << h;
}

// The verdict by share lost, at the defaults and at thresholds set; no loss tells nothing.
TEST(CameraRecordMatch, VerdictFollowsTheShareLost)
{
    struct Case {
        int64_t taken;
        std::vector<std::pair<int64_t, int64_t>> lost;
        Thresholds t;
        Verdict v;
    };
    const std::vector<Case> cases{
        {2000, {}, {}, Verdict::Pass},
        {2000, {{500, 500}}, {}, Verdict::Warn},               // 0.05 %
        {2000, {{500, 500}, {900, 900}}, {}, Verdict::Fail},   // 0.1 %
        {2000, {{500, 501}}, {0.0005, 0.01}, Verdict::Warn},
        {2000, {{500, 500}}, {0.0005, 0.01}, Verdict::Pass},
    };
    for (const Case& c : cases) {
        const auto kept = keptFrames(c.taken, c.lost);
        auto rec = parse(recordText("frame,time (ms)", kept, [](int64_t f) {
            return num(double(f)) + "," + num((f - 1) * 10.0);
        }));
        const Match m = MatchRecord(*rec, int32_t(kept.size()), 0.01, c.t);
        EXPECT_EQ(int(m.verdict), int(c.v)) << Describe(m).toStdString();
        if (c.lost.empty()) {
            EXPECT_TRUE(m.lost.empty());
            EXPECT_EQ(m.framesLost, 0);
            EXPECT_TRUE(m.notes.isEmpty()) << m.notes.join(';').toStdString();
        }
    }
}

// Rows and frames not one to one: the record cannot place the frames, so it maps none and
// fails, saying both counts.
TEST(CameraRecordMatch, RowsAndFramesThatDifferMapNothing)
{
    const auto kept = keptFrames(100, {{50, 52}});
    auto rec = parse(recordText("frame,time (ms)", kept, [](int64_t f) { return num(double(f)) + "," + num((f - 1) * 10.0); }));
    for (int32_t frames : {int32_t(kept.size()) - 1, int32_t(kept.size()) + 3}) {
        const Match m = MatchRecord(*rec, frames, 0.01);
        EXPECT_FALSE(m.mapped());
        EXPECT_TRUE(m.cameraFrame.empty());
        EXPECT_EQ(m.verdict, Verdict::Fail);
        EXPECT_TRUE(m.problem.contains(QString::number(frames))) << m.problem.toStdString();
    }
}

// Pulses of the camera's exposures on the recording's clock.
TEST(CameraRecordPulses, PulsesTimeFramesAndCountLoss)
{
    const double period = 0.02;
    RecordingSync::Events pulses;
    pulses.column = QStringLiteral("cam");
    pulses.fileName = QStringLiteral("rec.csv");
    for (int i = 0; i < 500; ++i)
        pulses.times.push_back(3.25 + i * period + (i % 3) * 1e-5);
    // As many frames as pulses: each frame at its pulse.
    {
        const Match m = MatchPulses(pulses, 500, period);
        ASSERT_TRUE(m.mapped());
        EXPECT_TRUE(m.recordingClock);
        EXPECT_DOUBLE_EQ(m.clockStart, 3.25);
        EXPECT_NEAR(m.frameTimes[250], 250 * period + 1e-5, 1e-12);
        EXPECT_EQ(m.verdict, Verdict::Pass);
    }
    // Frames lost, no record: counted, not placed.
    const auto kept = keptFrames(500, {{77, 78}});
    {
        const Match m = MatchPulses(pulses, int32_t(kept.size()), period);
        EXPECT_FALSE(m.mapped());
        EXPECT_EQ(m.framesLost, 2);
        EXPECT_EQ(m.verdict, Verdict::Fail);
        EXPECT_TRUE(m.problem.contains(QLatin1String("camera record"))) << m.problem.toStdString();
    }
    // With the record: placed, and timed by the pulses.
    {
        auto rec = parse(recordText("frame,time (ms)", kept, [&](int64_t f) {
            return num(double(f)) + "," + num((f - 1) * period * 1000, 3);
        }));
        const Match m = MatchPulses(pulses, int32_t(kept.size()), period, {}, rec.get());
        ASSERT_TRUE(m.mapped());
        expectRuns(m, {{76, 2}});
        EXPECT_TRUE(m.recordingClock);
        for (size_t i = 0; i < kept.size(); ++i)
            ASSERT_DOUBLE_EQ(m.frameTimes[i] + m.clockStart, pulses.times[size_t(kept[i] - 1)]) << i;
    }
    // More frames than pulses: the extra frames told.
    {
        const Match m = MatchPulses(pulses, 503, period);
        EXPECT_FALSE(m.mapped());
        EXPECT_TRUE(m.problem.contains(QLatin1String("3 more"))) << m.problem.toStdString();
    }
}

// A channel that logged the camera before the capture began and after it ended: the
// record's intervals tell which pulses are its frames, each frame then timed by its pulse;
// a train too even to tell leaves the record's clock to time them, and says why.
TEST(CameraRecordPulses, AChannelStartedBeforeTheCaptureIsLinedUpWithTheRecord)
{
    const double period = 0.02;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    std::normal_distribution<double> stampNoise(0, 2e-5);
    RecordingSync::Events uneven, even;
    for (RecordingSync::Events* e : {&uneven, &even}) {
        e->column = QStringLiteral("cam");
        e->fileName = QStringLiteral("rec.csv");
    }
    // 37 pulses before the capture's first frame, 600 during it, 23 after.
    for (int i = 0; i < 660; ++i) {
        uneven.times.push_back(8.5 + i * period + jitter(rng));
        even.times.push_back(8.5 + i * period);
    }
    constexpr int kBefore = 37;
    const auto kept = keptFrames(600, {{150, 151}, {433, 433}});
    for (const RecordingSync::Events* pulses : {&uneven, &even}) {
        SCOPED_TRACE(pulses == &uneven ? "uneven" : "even");
        // The camera's clock: its own start, 30 ppm fast, stamped to 20 us.
        auto rec = parse(recordText("frame,time (s)", kept, [&](int64_t c) {
            const double t = 1000.0 + (pulses->times[size_t(kBefore + c - 1)] - 8.5) * (1 + 30e-6) + stampNoise(rng);
            return num(double(c)) + "," + num(t, 7);
        }));
        ASSERT_TRUE(rec);
        const Match m = MatchPulses(*pulses, int32_t(kept.size()), period, {}, rec.get());
        ASSERT_TRUE(m.mapped()) << m.problem.toStdString();
        expectRuns(m, {{149, 2}, {430, 1}});
        EXPECT_EQ(m.framesExpected, 600);
        EXPECT_EQ(m.framesLost, 3);
        if (pulses == &uneven) {
            EXPECT_TRUE(m.recordingClock);
            EXPECT_DOUBLE_EQ(m.clockStart, pulses->times[kBefore]);
            for (size_t i = 0; i < kept.size(); ++i)
                ASSERT_DOUBLE_EQ(m.frameTimes[i] + m.clockStart, pulses->times[size_t(kBefore + kept[i] - 1)]) << i;
            EXPECT_TRUE(m.notes.join(' ').contains(QLatin1String("37 before them and 23 after them"))) << m.notes.join(' ').toStdString();
        } else {
            // Any 600 of these pulses fit the record as well as the next: not lined up.
            EXPECT_FALSE(m.recordingClock);
            EXPECT_TRUE(m.notes.join(' ').contains(QLatin1String("cannot be told"))) << m.notes.join(' ').toStdString();
        }
    }
}
