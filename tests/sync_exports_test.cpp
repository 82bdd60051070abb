// Recordings read as their files say: a time column times every sample, whatever rows
// between hold comments or were lost; blocks are blocks; columns of one name are told
// apart by position; a header's unit holds for a column of bare times; lines without a
// number are told. Each file is written as the lab software writes it, quirks included.
#include "analysis/recording_sync.h"
#include "recording_exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace RecordingSync;
using namespace RecordingExports;

namespace {

std::shared_ptr<const Events> readOrFail(const QByteArray& text, const EventsSpec& how, const char* what)
{
    QString problem;
    auto ev = ParseEvents(text, how, &problem);
    EXPECT_TRUE(ev) << what << ": " << problem.toStdString();
    return ev;
}

void expectEdges(const Events& ev, const std::vector<double>& want, double offset, double tol, const std::string& what)
{
    ASSERT_EQ(ev.times.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_NEAR(ev.times[k], want[k] + offset, tol) << what << " edge " << k;
}

EventsSpec ttl()
{
    EventsSpec how;
    how.column = QStringLiteral("TTL");
    return how;
}

} // namespace

TEST(RecordingExports, ATimeColumnTimesEverySampleWhateverRowsAreCommentsOrLost)
{
    struct Row {
        const char* name;
        double rate;
        Quirks q;
    };
    std::vector<size_t> twenty;
    for (size_t k = 0; k < 20; ++k)
        twenty.push_back(300 + 97 * k);
    const std::vector<Row> rows = {
        {"1 kHz, 20 comments after values", 1000, {twenty, {}, {0, 0}}},
        {"1 kHz, 20 comment rows alone", 1000, {{}, twenty, {0, 0}}},
        {"100 Hz, 20 comment rows alone", 100, {{}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200}, {0, 0}}},
        {"1 kHz, 200 samples lost", 1000, {{}, {}, {5000, 5200}}},
        {"1 kHz, 200 samples lost past the head", 1000, {{}, {}, {25000, 25200}}},
    };
    for (const Row& row : rows) {
        const Pulses p = makePulses(row.rate, 40, 3);
        const QByteArray text = labChartBlock(p, row.q);
        const auto ev = readOrFail(text, ttl(), row.name);
        ASSERT_TRUE(ev);
        // Pulses inside the lost stretch are not in the file.
        std::vector<double> want;
        for (double r : p.rises)
            if (!(r * p.rate >= double(row.q.lost.first) - 1 && r * p.rate < double(row.q.lost.second) + 1))
                want.push_back(r);
        if (row.q.lost.second > row.q.lost.first) {
            // A pulse that rose inside the lost stretch and was still high after it has an
            // edge somewhere in the stretch: only those outside are held to their times.
            EXPECT_LE(ev->times.size(), want.size() + 1) << row.name;
            for (double r : want) {
                const auto it = std::lower_bound(ev->times.begin(), ev->times.end(), r - 1.01 / row.rate);
                ASSERT_TRUE(it != ev->times.end() && *it <= r + 1.01 / row.rate) << row.name << " rise at " << r;
            }
        } else {
            expectEdges(*ev, want, 0, 1.01 / row.rate, row.name);
        }
        if (!row.q.alone.empty()) {
            ASSERT_FALSE(ev->notes.isEmpty()) << row.name;
            EXPECT_TRUE(ev->notes.join('\n').contains(QStringLiteral("20 lines held no number")))
                << row.name << ": " << ev->notes.join('\n').toStdString();
        }
        // The chooser offers the channel, never the sample times.
        QString problem;
        const auto info = InspectEventsText(text, &problem);
        ASSERT_TRUE(info) << problem.toStdString();
        ASSERT_GE(info->preselected, 0) << row.name;
        EXPECT_EQ(info->columns[size_t(info->preselected)].name, QStringLiteral("TTL")) << row.name;
        EXPECT_EQ(info->columns[0].kind, EventsColumn::Kind::TimeAxis) << row.name;
    }
}

TEST(RecordingExports, AJitteredTimeColumnStillTimesTheSamplesAndIsNeverOfferedAsEvents)
{
    // A DAQ's own clock: samples 1 ms apart give or take 0.3 ms, no header interval.
    const Pulses p = makePulses(1000, 30, 5);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> jitter(-0.0003, 0.0003);
    QByteArray text = "Time (s),AI0,DI0\n";
    std::vector<double> times;
    for (size_t i = 0; i < size_t(30 * 1000); ++i)
        times.push_back(double(i) / 1000 + jitter(rng));
    std::vector<double> want;
    for (size_t i = 0; i < times.size(); ++i) {
        const bool high = p.high(double(i) / 1000);
        if (high && (i == 0 || !p.high(double(i - 1) / 1000)))
            want.push_back(times[i]);
        text += QByteArray::number(times[i], 'f', 6) + ',' + QByteArray::number(std::cos(i * 0.01), 'f', 3) + ','
                + (high ? "1" : "0") + '\n';
    }
    QString problem;
    const auto info = InspectEventsText(text, &problem);
    ASSERT_TRUE(info) << problem.toStdString();
    ASSERT_GE(info->preselected, 0);
    EXPECT_EQ(info->columns[size_t(info->preselected)].name, QStringLiteral("DI0"));
    EventsSpec how;
    how.column = QStringLiteral("DI0");
    const auto ev = readOrFail(text, how, "DAQ");
    ASSERT_TRUE(ev);
    // Each rise between its last low sample and its first high one, by the samples' own times.
    expectEdges(*ev, want, 0, 0.0015, "DAQ");
}

TEST(RecordingExports, AHeaderIntervalThatTheTimeColumnContradictsIsTold)
{
    const Pulses p = makePulses(1000, 10, 2);
    Quirks q;
    q.headerInterval = 0.002;
    const auto ev = readOrFail(labChartBlock(p, q), ttl(), "header 2 ms, time column 1 ms");
    ASSERT_TRUE(ev);
    expectEdges(*ev, p.rises, 0, 0.0011, "time column");
    EXPECT_TRUE(ev->notes.join('\n').contains(QStringLiteral("disagrees with the time column")))
        << ev->notes.join('\n').toStdString();
}

TEST(RecordingExports, BlocksAreToldAndReadAsBlocks)
{
    const Pulses one = makePulses(1000, 20, 7), two = makePulses(1000, 25, 8);
    // Each block timed from its own start: which holds the video cannot be told.
    const QByteArray restarted = labChartBlock(one, {}) + labChartBlock(two, {});
    QString problem;
    EXPECT_FALSE(ParseEvents(restarted, ttl(), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("2 blocks"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("--sync-block"))) << problem.toStdString();
    for (int block : {1, 2}) {
        EventsSpec how = ttl();
        how.block = block;
        const auto ev = readOrFail(restarted, how, "a block chosen");
        ASSERT_TRUE(ev);
        expectEdges(*ev, block == 1 ? one.rises : two.rises, 0, 0.0011, "block " + std::to_string(block));
        EXPECT_TRUE(ev->how.contains(QStringLiteral("block %1").arg(block))) << ev->how.toStdString();
    }
    EventsSpec three = ttl();
    three.block = 3;
    EXPECT_FALSE(ParseEvents(restarted, three, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("no block 3"))) << problem.toStdString();

    // Timed from the file's start, the blocks run on: read as one, and told.
    Quirks later;
    later.timeOffset = 60;
    const auto whole = readOrFail(labChartBlock(one, {}) + labChartBlock(two, later), ttl(), "StartOfFile");
    ASSERT_TRUE(whole);
    std::vector<double> both = one.rises;
    for (double r : two.rises)
        both.push_back(r + 60);
    expectEdges(*whole, both, 0, 0.0011, "run on");
    EXPECT_TRUE(whole->notes.join('\n').contains(QStringLiteral("read as one"))) << whole->notes.join('\n').toStdString();

    // A column of event times in blocks (a Spike2-like list per block) alike.
    const QByteArray lists = "Interval=\t0.001 s\nTime\tCode\n1.5\t1\n2.5\t1\n3.75\t1\nInterval=\t0.001 s\nTime\tCode\n0.25\t1\n1.5\t1\n";
    EventsSpec times;
    times.column = QStringLiteral("Time");
    EXPECT_FALSE(ParseEvents(lists, times, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("2 blocks"))) << problem.toStdString();
    times.block = 2;
    const auto second = readOrFail(lists, times, "block 2 of times");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->times, (std::vector<double>{0.25, 1.5}));
}

TEST(RecordingExports, HostileLayoutsAreReadRightOrRefusedWithTheReason)
{
    QString problem;
    // Two columns of one name: the name alone is refused, each is read by its position.
    const QByteArray twins = "Time,Trigger,Trigger\n1.0,1.5,7.25\n2.0,2.5,8.5\n3.0,3.5,9.75\n";
    EventsSpec how;
    how.column = QStringLiteral("Trigger");
    EXPECT_FALSE(ParseEvents(twins, how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("#2 or #3"))) << problem.toStdString();
    how.column = QStringLiteral("#3");
    auto ev = readOrFail(twins, how, "#3");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{7.25, 8.5, 9.75}));
    how.column = QStringLiteral("#2");
    ev = readOrFail(twins, how, "#2");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{1.5, 2.5, 3.5}));
    how.column = QStringLiteral("#4");
    EXPECT_FALSE(ParseEvents(twins, how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("no column #4"))) << problem.toStdString();

    // One column headed with its unit.
    ev = readOrFail("Time (ms)\n500\n1250\n2125\n", {}, "one column in ms");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{0.5, 1.25, 2.125}));

    // Lines that are not numbers are told: how many, and the first.
    ev = readOrFail("0.5\n1.0\nNaN\n1.5\ninf\n1e400\n2.0\n", {}, "NaN, inf, 1e400");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    EXPECT_TRUE(ev->notes.join('\n').contains(QStringLiteral("3 lines held no number")))
        << ev->notes.join('\n').toStdString();
    EXPECT_TRUE(ev->notes.join('\n').contains(QStringLiteral("line 3: \"NaN\""))) << ev->notes.join('\n').toStdString();

    // A channel named only by a header row that is not directly above the data.
    how = {};
    how.column = QStringLiteral("b");
    how.kind = EventsSpec::Kind::Channel;
    ParseEvents("a\tb\nInterval=\t1 ms\n1\t0\n2\t5\n3\t0\n4\t5\n5\t0\n", how, &problem);
    ParseEvents("a\tb\nx=1\n1\t2\n3\t4\n", how, &problem);

    // CR-only line ends, as old Mac exports end them: read, and linearly (a file of a
    // million short lines would take minutes when each line searched the chunk for an LF).
    QByteArray cr;
    for (int k = 1; k <= 200000; ++k)
        cr += QByteArray::number(k * 0.5, 'f', 1) + '\r';
    ev = readOrFail(cr, {}, "CR only");
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->times.size(), 200000u);
    EXPECT_EQ(ev->times.back(), 100000.0);
}

TEST(RecordingExports, AxonTextFilesAndWindowsTextAreReadAsTheyAre)
{
    // ATF 1.0 as pClamp writes a gap-free recording: the version line, a line of two counts
    // (8 optional records, 3 columns), the quoted records, the quoted titles, tab-separated
    // data. Its two traces share a title but for their units.
    const Pulses p = makePulses(1000, 20, 4);
    QByteArray atf = "ATF\t1.0\n8\t3\n\"AcquisitionMode=Gap Free\"\n\"Comment=\"\n\"YTop=10,10\"\n\"YBottom=-10,-10\"\n"
                     "\"SyncTimeUnits=20\"\n\"SweepStartTimesMS=0.000\"\n\"SignalsExported=IN 0,IN 7\"\n"
                     "\"Signals=\"\t\"IN 0\"\t\"IN 7\"\n\"Time (s)\"\t\"Trace #1 (mV)\"\t\"Trace #1 (V)\"\n";
    for (size_t i = 0; i < size_t(20 * 1000); ++i) {
        const double t = double(i) / 1000;
        atf += QByteArray::number(t, 'f', 4) + "\t-65.0\t" + (p.high(t) ? "4.98" : "0.02") + '\n';
    }
    QString problem;
    const auto info = InspectEventsText(atf, &problem);
    ASSERT_TRUE(info) << problem.toStdString();
    ASSERT_EQ(info->columns.size(), 3u);
    EXPECT_EQ(info->columns[2].name, QStringLiteral("Trace #1 (V)"));
    ASSERT_GE(info->preselected, 0);
    EXPECT_EQ(info->preselected, 2);
    EventsSpec how;
    how.column = QStringLiteral("Trace #1 (V)");
    const auto ev = readOrFail(atf, how, "ATF 1.0");
    ASSERT_TRUE(ev);
    expectEdges(*ev, p.rises, 0, 0.0011, "ATF 1.0");

    // Windows-1252, as Excel saves a CSV on a German desktop: "µ" and "ä" one byte each.
    const QByteArray latin = "Z\xE4hler;Zeit (\xB5s)\r\n1;500000\r\n2;1250000\r\n3;2125000,5\r\n";
    const auto columns = InspectEventsText(latin, &problem);
    ASSERT_TRUE(columns) << problem.toStdString();
    ASSERT_EQ(columns->columns.size(), 2u);
    EXPECT_EQ(columns->columns[0].name, QStringLiteral("Z\u00E4hler"));
    EXPECT_EQ(columns->columns[1].name, QStringLiteral("Zeit (\u00B5s)"));
    EXPECT_EQ(columns->encoding, QStringLiteral("Windows-1252"));
    how.column = QStringLiteral("zeit (\u00B5s)");
    const auto times = readOrFail(latin, how, "Windows-1252");
    ASSERT_TRUE(times);
    ASSERT_EQ(times->times.size(), 3u);
    EXPECT_DOUBLE_EQ(times->times[0], 0.5);
    EXPECT_NEAR(times->times[2], 2.1250005, 1e-12);
}

TEST(RecordingExports, SampleNumbersAreTimedByTheRateGivenOrTold)
{
    const QByteArray told = "# Sample rate: 30000 Hz\nsample_number,channel,state\n30000,1,1\n45000,1,1\n63750,1,1\n";
    EventsSpec how;
    how.column = QStringLiteral("sample_number");
    auto ev = readOrFail(told, how, "header rate");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{1.0, 1.5, 2.125}));
    // No rate anywhere: refused, never read as seconds.
    const QByteArray untold = "sample_number,channel,state\n30000,1,1\n45000,1,1\n63750,1,1\n";
    QString problem;
    EXPECT_FALSE(ParseEvents(untold, how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("--sync-rate"))) << problem.toStdString();
    // A rate given reads any column as samples.
    how.sampleRate = 15000;
    ev = readOrFail(untold, how, "rate given");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{2.0, 3.0, 4.25}));

    // Sample numbers at a steady pace look like a column of sample times: still timed by
    // the header's rate, never by their own step taken for seconds.
    QByteArray steady = "# Sample rate: 30000 Hz\nsample_number,channel,state\n";
    for (int k = 0; k < 40; ++k)
        steady += QByteArray::number(30000 + 15000 * k) + ",1,1\n";
    how.sampleRate = 0;
    ev = readOrFail(steady, how, "a steady column of sample numbers");
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->times.size(), 40u);
    EXPECT_DOUBLE_EQ(ev->times.front(), 1.0);
    EXPECT_DOUBLE_EQ(ev->times.back(), 1.0 + 39 * 0.5);

    // A channel whose rows are numbered by sample: timed by the header's rate, the rate
    // given, or refused.
    const Pulses p = makePulses(1000, 10, 31);
    QByteArray numbered = "Sample,TTL\n";
    for (int i = 0; i < 10000; ++i)
        numbered += QByteArray::number(i) + ',' + (p.high(i / 1000.0) ? "1" : "0") + '\n';
    EventsSpec ttlOf;
    ttlOf.column = QStringLiteral("TTL");
    ttlOf.kind = EventsSpec::Kind::Channel;
    EXPECT_FALSE(ParseEvents(numbered, ttlOf, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("--sync-rate"))) << problem.toStdString();
    ev = readOrFail("Sample rate: 1000 Hz\n" + numbered, ttlOf, "the header's rate");
    ASSERT_TRUE(ev);
    expectEdges(*ev, p.rises, 0, 0.0011, "the header's rate");
    ttlOf.sampleRate = 1000;
    ev = readOrFail(numbered, ttlOf, "the rate given");
    ASSERT_TRUE(ev);
    expectEdges(*ev, p.rises, 0, 0.0011, "the rate given");
}

TEST(RecordingExports, Spike2ChannelsAreReadFromTheirOwnPartsAndWaveformsByTheirStart)
{
    const Pulses p = makePulses(1000, 20, 11);
    const std::vector<double> trigger = {2.0, 3.25, 5.5, 9.0, 12.75};
    const QByteArray file = spike2Export(p, 2.5, 0, trigger);

    // An event channel: its own times, none of the channel after it.
    EventsSpec how;
    how.column = QStringLiteral("Trigger");
    auto ev = readOrFail(file, how, "Trigger");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, trigger);
    how.column = QStringLiteral("#2");
    ev = readOrFail(file, how, "#2");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, trigger);
    how.column = QStringLiteral("keyboard");
    ev = readOrFail(file, how, "the last channel");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{0.75, 1.125, 40.5, 41.0}));

    // A waveform: every sample timed from its START line at its INTERVAL, again after a gap.
    how.column = QStringLiteral("TTL");
    ev = readOrFail(file, how, "waveform");
    ASSERT_TRUE(ev);
    EXPECT_TRUE(ev->edges);
    expectEdges(*ev, p.rises, 2.5, 0.0011, "waveform from 2.5 s");
    // Samples stop at 9 s and go on from 10 s: each timed by its own START, none counted on.
    Pulses withGap = p;
    withGap.rises.clear();
    for (double r : p.rises)
        if (r < 8.9 || r > 10.1)
            withGap.rises.push_back(r);
    const auto gapped = readOrFail(spike2Export(withGap, 0, 9000, trigger), how, "waveform with a gap");
    ASSERT_TRUE(gapped);
    std::vector<double> want;
    for (double r : withGap.rises)
        if (r < 20.0)
            want.push_back(r);
    expectEdges(*gapped, want, 0, 0.0011, "waveform after a gap");

    // What the chooser is shown: each channel by its title, the waveform a TTL channel.
    QString problem;
    const auto info = InspectEventsText(file, &problem);
    ASSERT_TRUE(info) << problem.toStdString();
    ASSERT_EQ(info->columns.size(), 3u);
    EXPECT_EQ(info->columns[0].name, QStringLiteral("TTL"));
    EXPECT_EQ(info->columns[0].kind, EventsColumn::Kind::Channel);
    EXPECT_TRUE(info->columns[0].twoLevels);
    EXPECT_EQ(info->columns[1].name, QStringLiteral("Trigger"));
    EXPECT_EQ(info->columns[1].kind, EventsColumn::Kind::Times);
    EXPECT_EQ(info->preselected, 1);

    // Refused with what to do: no channel named, one not there, a title two channels share,
    // a waveform whose samples have no START.
    struct Refusal {
        const char* what;
        QByteArray file;
        const char* column;
        const char* says;
    };
    QByteArray noStart = file;
    noStart.replace("\"START\"\t2.50000\t\"INTERVAL\"\t0.00100\n", "");
    const std::vector<Refusal> refusals = {
        {"no channel named", file, "", "choose the channel"},
        {"no such title", file, "Sync", "No channel of the file is titled \"Sync\""},
        {"no such position", file, "#4", "no channel #4"},
        {"one title twice", spike2Export(p, 0, 0, trigger, "Trigger"), "Trigger", "#2 or #3"},
        {"waveform without START", noStart, "TTL", "before any START"},
    };
    for (const Refusal& r : refusals) {
        how.column = QString::fromLatin1(r.column);
        problem.clear();
        EXPECT_FALSE(ParseEvents(r.file, how, &problem)) << r.what;
        EXPECT_TRUE(problem.contains(QString::fromLatin1(r.says))) << r.what << ": " << problem.toStdString();
    }
}

// A Spike2 Level channel logs every change of its level, rising and falling alike: read
// with the level each change goes to, its rising edges are the pulses (the falling ones
// when asked); without the levels, which changes rise cannot be told, and it is refused.
TEST(RecordingExports, Spike2LevelChannelsGiveTheEdgesAsked)
{
    const QByteArray head = "\"INFORMATION\"\n\"rat12.smr\"\n\n\"SUMMARY\"\n\"1\"\t\"Level\"\t\"Sync\"\n"
                            "\"2\"\t\"Evt+\"\t\"Keyboard\"\n\n\"CHANNEL\"\t\"1\"\n\"Level\"\n\"No comment\"\n\"Sync\"\n\n";
    const QByteArray tail = "\n\"CHANNEL\"\t\"2\"\n\"Evt+\"\n\"\"\n\"Keyboard\"\n\n0.10000\n0.20000\n";
    // Pulses of 20 ms; the channel starts high, so its first change falls.
    const QByteArray withLevels = head + "0.50000\t0\n1.00000\t1\n1.02000\t0\n2.25000\t1\n2.27000\t0\n3.50000\t1\n"
                                         "3.52000\t0\n" + tail;
    EventsSpec how;
    how.column = QStringLiteral("Sync");
    auto ev = readOrFail(withLevels, how, "rising");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{1.0, 2.25, 3.5}));
    EXPECT_TRUE(ev->notes.join(' ').contains(QStringLiteral("Level channel"))) << ev->notes.join(' ').toStdString();
    how.risingEdge = false;
    ev = readOrFail(withLevels, how, "falling");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->times, (std::vector<double>{0.5, 1.02, 2.27, 3.52}));

    const QByteArray timesOnly = head + "0.50000\n1.00000\n1.02000\n2.25000\n" + tail;
    how.risingEdge = true;
    QString problem;
    EXPECT_FALSE(ParseEvents(timesOnly, how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("rising and falling edges cannot be told apart")))
        << problem.toStdString();
}

TEST(RecordingExports, AListOfBothEdgesOrSeveralLinesIsFilteredByAnotherColumn)
{
    // Open Ephys's CSV of events: a row for each rise (state 1) and fall (state 0), of two
    // lines. Unfiltered, the falls pass for events of their own.
    const QByteArray csv = "timestamp,channel,state\n1.0,1,1\n1.02,1,0\n1.5,2,1\n1.52,2,0\n2.25,1,1\n2.27,1,0\n"
                           "3.0,1,1\n3.02,1,0\n";
    struct Row {
        const char* filter;
        std::vector<double> times;
    };
    const std::vector<Row> rows = {
        {"", {1.0, 1.02, 1.5, 1.52, 2.25, 2.27, 3.0, 3.02}},
        {"state==1", {1.0, 1.5, 2.25, 3.0}},
        {"state = 0", {1.02, 1.52, 2.27, 3.02}},
        {"#3 != 0", {1.0, 1.5, 2.25, 3.0}},
        {"channel>=2", {1.5, 1.52}},
    };
    EventsSpec how;
    how.column = QStringLiteral("timestamp");
    for (const Row& r : rows) {
        how.filter = QString::fromLatin1(r.filter);
        const auto ev = readOrFail(csv, how, r.filter);
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->times, r.times) << r.filter;
        if (!how.filter.isEmpty()) {
            EXPECT_TRUE(ev->how.contains(how.filter)) << ev->how.toStdString();
        }
    }
    how.filter = QStringLiteral("state==1");
    const auto ev = readOrFail(csv, how, "told");
    ASSERT_TRUE(ev);
    EXPECT_TRUE(ev->notes.join('\n').contains(QStringLiteral("4 rows were left out by the filter state==1")))
        << ev->notes.join('\n').toStdString();

    // Refused with the reason: no such column, no comparison, no column of times to filter.
    QString problem;
    for (const auto& [column, filter, says] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"timestamp", "edge==1", "names the column \"edge\""},
             {"timestamp", "state", "a comparison"},
             {"timestamp", "state==high", "a comparison"},
             {"", "state==1", "name the column"}}) {
        how.column = QString::fromLatin1(column);
        how.filter = QString::fromLatin1(filter);
        EXPECT_FALSE(ParseEvents(csv, how, &problem)) << filter;
        EXPECT_TRUE(problem.contains(QString::fromLatin1(says))) << filter << ": " << problem.toStdString();
    }
}

TEST(RecordingExports, EachChannelIsTimedByItsOwnTimeColumn)
{
    // Two channels at their own rates, each after its own time column: the TTL at 1 kHz,
    // the second TTL at 250 Hz, whose rows end four times sooner. Timed by the first time
    // column, its pulses would come four times too early.
    const Pulses fast = makePulses(1000, 10, 21), slow = makePulses(250, 10, 22);
    QByteArray out = "Time 1 (s)\tTTL 1\tTime 2 (s)\tTTL 2\n";
    for (size_t i = 0; i < 10000; ++i) {
        const double t = double(i) / 1000;
        out += QByteArray::number(t, 'f', 3) + '\t' + (fast.high(t) ? "5" : "0");
        if (i < 2500) {
            const double t2 = double(i) / 250;
            out += '\t' + QByteArray::number(t2, 'f', 3) + '\t' + (slow.high(t2) ? "5" : "0");
        } else {
            out += "\t\t";
        }
        out += '\n';
    }
    EventsSpec how;
    how.kind = EventsSpec::Kind::Channel;
    how.column = QStringLiteral("TTL 1");
    auto ev = readOrFail(out, how, "TTL 1");
    ASSERT_TRUE(ev);
    expectEdges(*ev, fast.rises, 0, 0.0011, "TTL 1");
    how.column = QStringLiteral("TTL 2");
    ev = readOrFail(out, how, "TTL 2");
    ASSERT_TRUE(ev);
    expectEdges(*ev, slow.rises, 0, 0.0041, "TTL 2 by its own time column");
    EXPECT_TRUE(ev->how.contains(QStringLiteral("250 Hz"))) << ev->how.toStdString();
}
