// The events of a recording from the files lab software exports: continuous TTL channels
// (LabChart, BIOPAC, plain CSV) turned into edges, numbers in any locale, UTF-16, and the
// column a chooser should offer first.
#include "analysis/recording_sync.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace RecordingSync;

namespace {

// A TTL channel: 5 V pulses of 20 ms at random times 0.4-1.6 s apart, noise of 0.15 V,
// sampled at `rate`; also a second, analog channel beside it.
struct Channel {
    // True edge times in seconds, each fall 20 ms after its rise. ttl and analog hold one value
    // per sample.
    std::vector<double> rises, falls;
    std::vector<double> ttl, analog;
    double rate = 1000;
};

// The first rise comes at 0.3 to 1.3 s and each next one 0.4 to 1.6 s later, with none from
// seconds - 0.1 on. That way every 20 ms pulse ends inside the recording. Then seconds * rate
// samples are made, so 30 s at 10 kHz gives 300000.
Channel makeChannel(double rate, double seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.4, 1.6), unit(0, 1);
    std::normal_distribution<double> noise(0, 0.15);
    Channel c;
    c.rate = rate;
    for (double t = 0.3 + unit(rng); t < seconds - 0.1; t += gap(rng)) {
        c.rises.push_back(t);
        c.falls.push_back(t + 0.02);
    }
    const size_t n = size_t(seconds * rate);
    size_t p = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // p skips pulses whose fall is at or before t. Since both samples and pulses go up in
        // time, one pass serves every sample.
        while (p < c.falls.size() && c.falls[p] <= t)
            ++p;
        // A sample is high on [rise, fall). A rise at 1.2345 s at 1 kHz first shows at the sample
        // at 1.235 s, within one sample period of the true time.
        const bool high = p < c.rises.size() && t >= c.rises[p] && t < c.falls[p];
        // Each sample draws the TTL's noise and then the analog's from one generator, so a seed
        // always gives the same channel. Noise of 0.15 V leaves the 0 V and 5 V levels far apart.
        c.ttl.push_back((high ? 5.0 : 0.0) + noise(rng));
        // A 2 V sine at 7 rad/s with noise: a column of many levels beside the two-level TTL.
        c.analog.push_back(std::sin(t * 7.0) * 2.0 + noise(rng));
    }
    return c;
}

// Fixed decimals, with the point swapped for a comma where asked: number(1.5, 3, true) gives
// 1,500.
QByteArray number(double v, int decimals, bool comma)
{
    QByteArray s = QByteArray::number(v, 'f', decimals);
    if (comma)
        s.replace('.', ',');
    return s;
}

// The channel as each kind of export writes it.
enum class Export { LabChart, Biopac, CsvDecimalComma, TabDecimalComma };

QByteArray write(const Channel& c, Export kind)
{
    QByteArray out;
    const bool comma = kind == Export::CsvDecimalComma || kind == Export::TabDecimalComma;
    // Semicolons for the CSV with decimal commas, commas for BIOPAC, and tabs for LabChart and the
    // tab file.
    const char sep = kind == Export::CsvDecimalComma ? ';' : kind == Export::Biopac ? ',' : '\t';
    switch (kind) {
    case Export::LabChart:
        // QByteArray::number's default format gives 0.001 s at 1 kHz and 0.0001 s at 10 kHz.
        out += "Interval=\t" + QByteArray::number(1.0 / c.rate) + " s\n";
        out += "ExcelDateTime=\t4.5e4\t1/1/2026 10:00:00\nTimeFormat=\tStartOfBlock\nDateFormat=\t\n";
        // The titles name the two data columns after the time column, Pressure then Sync.
        out += "ChannelTitle=\tPressure\tSync\nRange=\t10.000 V\t10.000 V\n";
        break;
    case Export::Biopac:
        // Milliseconds per sample (1 at 1 kHz), then each channel's title and unit. Last comes the
        // line of column names the reader matches: msec, CH1 and CH2.
        out += "session.acq\n" + QByteArray::number(1000.0 / c.rate) + " msec/sample\n2 channels\n";
        out += "Pressure\nVolts\nSync\nVolts\nmsec,CH1,CH2\n";
        break;
    // These quoted titles are read with the row's lowercase "sync", so the match must ignore case.
    case Export::CsvDecimalComma: out += "\"Time (s)\";\"Pressure\";\"Sync\"\n"; break;
    case Export::TabDecimalComma: out += "Time (s)\tPressure\tSync\n"; break;
    }
    for (size_t i = 0; i < c.ttl.size(); ++i) {
        double t = double(i) / c.rate;
        if (kind == Export::Biopac)
            t *= 1000.0;   // its time column is in ms here
        // BIOPAC's times go in milliseconds with 2 decimals; the others go in seconds with 5,
        // enough for the 0.0001 s step at 10 kHz. Each row is time, analog, TTL, ending in CRLF.
        out += number(t, kind == Export::Biopac ? 2 : 5, comma) + sep + number(c.analog[i], 3, comma) + sep
               + number(c.ttl[i], 3, comma) + "\r\n";
    }
    return out;
}

} // namespace

// Each export is read for both edges. The tolerance of one sample period covers where the first
// sample past an edge can lie.
TEST(EventsFromChannels, EdgesOfATtlChannelInEachExport)
{
    struct Row {
        const char* name;
        Export kind;
        double rate;
        const char* column;
    };
    const std::vector<Row> rows = {
        {"LabChart at 1 kHz", Export::LabChart, 1000, "Sync"},
        {"LabChart at 10 kHz", Export::LabChart, 10000, "Sync"},
        {"BIOPAC at 1 kHz, ms time", Export::Biopac, 1000, "CH2"},
        {"semicolon CSV, decimal comma, 10 kHz", Export::CsvDecimalComma, 10000, "sync"},
        {"tabs, decimal comma, 1 kHz", Export::TabDecimalComma, 1000, "Sync"},
    };
    for (const Row& row : rows) {
        // The same 30 s channel, seed 7, at each row's rate.
        const Channel c = makeChannel(row.rate, 30, 7);
        const QByteArray text = write(c, row.kind);
        for (bool rising : {true, false}) {
            EventsSpec how;
            how.column = QString::fromLatin1(row.column);
            how.risingEdge = rising;
            QString problem;
            const auto ev = ParseEvents(text, how, &problem);
            ASSERT_TRUE(ev) << row.name << ": " << problem.toStdString();
            const std::vector<double>& want = rising ? c.rises : c.falls;
            ASSERT_EQ(ev->times.size(), want.size()) << row.name << (rising ? " rising" : " falling");
            for (size_t k = 0; k < want.size(); ++k)
                ASSERT_NEAR(ev->times[k], want[k], 1.0 / row.rate) << row.name << " edge " << k;
            // The result's description names which edge was read.
            EXPECT_TRUE(ev->how.contains(rising ? QStringLiteral("rising") : QStringLiteral("falling")));
        }
        // The chooser offers the TTL channel first, with what it holds.
        QString problem;
        // Read again without a spec, the chooser must offer the TTL column and report the file's
        // own sample interval.
        const auto info = InspectEventsText(text, &problem);
        ASSERT_TRUE(info) << problem.toStdString();
        ASSERT_EQ(info->columns.size(), 3u) << row.name;
        ASSERT_GE(info->preselected, 0) << row.name;
        EXPECT_EQ(info->columns[size_t(info->preselected)].name.toLower(), QString::fromLatin1(row.column).toLower())
            << row.name;
        EXPECT_TRUE(info->columns[size_t(info->preselected)].twoLevels);
        EXPECT_EQ(info->columns[0].kind, EventsColumn::Kind::TimeAxis) << row.name;
        EXPECT_EQ(info->columns[0].preview.size(), 6);
        // 1e-9 allows for the interval being held as a double.
        EXPECT_NEAR(info->sampleInterval, 1.0 / row.rate, 1e-9) << row.name;
    }
}

TEST(EventsFromChannels, ThresholdAndShortestPulse)
{
    Channel c = makeChannel(1000, 20, 3);
    // Glitches of one sample between the pulses.
    for (size_t i = 500; i < c.ttl.size(); i += 1777)
        c.ttl[i] = 5.0;
    // Single 5 V samples go at 500, 2277, 4054 and every 1777 after. One inside a pulse changes
    // nothing, but those between pulses add events.
    const QByteArray text = write(c, Export::LabChart);
    EventsSpec how;
    how.column = QStringLiteral("Sync");
    QString problem;
    const auto all = ParseEvents(text, how, &problem);
    ASSERT_TRUE(all) << problem.toStdString();
    // Without minPulse each glitch between pulses reads as a pulse, so there are more events than
    // rises.
    EXPECT_GT(all->times.size(), c.rises.size());
    // 5 ms is five samples at 1 kHz. One-sample glitches fall short of it while 20 ms pulses pass,
    // so the count matches the rises again.
    how.minPulse = 0.005;
    const auto pulses = ParseEvents(text, how, &problem);
    ASSERT_TRUE(pulses) << problem.toStdString();
    ASSERT_EQ(pulses->times.size(), c.rises.size());
    // A threshold the channel never crosses is told with its levels.
    how.threshold = 9.0;
    EXPECT_FALSE(ParseEvents(text, how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("never crosses 9"))) << problem.toStdString();
    // A flat channel has no pulses.
    Channel flat = makeChannel(1000, 2, 1);
    std::fill(flat.ttl.begin(), flat.ttl.end(), 0.0);
    // Reset to defaults, so the threshold and minPulse of the earlier reads do not carry over to
    // the flat channel.
    how = {};
    how.column = QStringLiteral("Sync");
    EXPECT_FALSE(ParseEvents(write(flat, Export::LabChart), how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("one level"))) << problem.toStdString();
}

TEST(EventsFromChannels, AChannelFitsTheVideoItTimed)
{
    // The pulses a video saw, 12.5 s after the recording started, on a clock 80 ppm slow.
    const Channel c = makeChannel(1000, 120, 21);
    std::vector<FlashOnset> onsets;
    for (double t : c.rises) {
        // A recording time t is seen at video time (t - 12.5) / (1 - 80e-6). Pulses seen in the
        // video's first second are skipped.
        const double video = (t - 12.5) / (1 - 80e-6);
        if (video < 1)
            continue;
        // n = ceil(video * 30) is the first 30 fps frame at or after the pulse, so the pulse lies
        // between frames n - 1 and n. (n - 0.5) / 30 is the middle of that interval and 0.5 / 30
        // its half-width. For t = 20 s: video 7.5006 s, n = 226, time 7.5167 s.
        const double n = std::ceil(video * 30);
        onsets.push_back({int32_t(n) + 1, (n - 0.5) / 30, 0.5 / 30});
    }
    EventsSpec how;
    how.column = QStringLiteral("Sync");
    QString problem;
    const auto ev = ParseEvents(write(c, Export::LabChart), how, &problem);
    ASSERT_TRUE(ev) << problem.toStdString();
    // Read once, fitted by any number of videos: each fit names the file it came from.
    const SyncResult res = FitToEvents(onsets, *ev, 1.0 / 30);
    ASSERT_TRUE(res.accepted()) << res.refusal.toStdString();
    EXPECT_EQ(res.fit.eventsColumn, QStringLiteral("Sync"));
    EXPECT_EQ(res.fit.eventsSize, ev->size);
    EXPECT_EQ(res.fit.eventsSha256, ev->sha256);
    EXPECT_EQ(res.fit.eventsSha256.size(), 64);
    // Offset within 3 ms of 12.5 s; drift within five of its own standard errors, plus 1 ppm, of
    // -80.
    EXPECT_NEAR(res.fit.offset, 12.5, 0.003);
    EXPECT_NEAR(res.fit.driftPpm(), -80, 5 * res.fit.driftSePpm() + 1);
}

TEST(EventTimesInAnyLocale, EncodingsSeparatorsAndUnits)
{
    // Semicolons, decimal commas and CRLF ends in one text, written in four encodings.
    const QString text = QStringLiteral("id;Zeit (s);Kanal\r\n1;0,5;3\r\n2;1,25;3\r\n3;2,125;4\r\n");
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    QStringEncoder le(QStringEncoder::Utf16LE), be(QStringEncoder::Utf16BE);
    // The standard byte order marks: EF BB BF for UTF-8, FF FE for UTF-16 little-endian and FE FF
    // for big-endian.
    const std::vector<Row> rows = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-16 LE with its mark", QByteArray("\xFF\xFE") + QByteArray(le(text))},
        {"UTF-16 BE with its mark", QByteArray("\xFE\xFF") + QByteArray(be(text))},
    };
    for (const Row& row : rows) {
        QString problem;
        // The column is named in lowercase, while its header reads Zeit (s).
        const auto times = ParseEventTimes(row.bytes, QStringLiteral("zeit (s)"), &problem);
        ASSERT_TRUE(times) << row.name << ": " << problem.toStdString();
        EXPECT_EQ(*times, (std::vector<double>{0.5, 1.25, 2.125})) << row.name;
        // The chooser preselects the times, not the first column.
        const auto info = InspectEventsText(row.bytes, &problem);
        ASSERT_TRUE(info) << row.name;
        // Column 1 holds the times; column 0 is a counter the chooser must pass over.
        EXPECT_EQ(info->preselected, 1) << row.name;
        EXPECT_TRUE(info->decimalComma) << row.name;
        // The detected encoding's name must begin the row's name, such as UTF-16 LE.
        EXPECT_TRUE(QString::fromLatin1(row.name).startsWith(info->encoding)) << row.name;
    }
    // UTF-16 without its mark is refused naming the encoding.
    QString problem;
    // Without a mark the UTF-16 bytes are refused, and the refusal names UTF-16.
    EXPECT_FALSE(ParseEventTimes(QByteArray(le(text)), QStringLiteral("zeit (s)"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("UTF-16"))) << problem.toStdString();

    // Milliseconds from the header, or stated; samples at a stated rate.
    const QByteArray ms("event,time (ms)\n1,500\n2,1250\n");
    // The header's (ms) scales 500 and 1250 to 0.5 and 1.25 s.
    EXPECT_EQ(*ParseEventTimes(ms, QStringLiteral("time (ms)"), &problem), (std::vector<double>{0.5, 1.25}));
    const QByteArray samples("n,sample\n1,500\n2,1250\n");
    EventsSpec how;
    how.column = QStringLiteral("sample");
    how.unit = EventsSpec::Unit::Samples;
    // Samples without a rate are refused. Once 1000 Hz is given, 500 and 1250 become 0.5 and 1.25
    // s.
    EXPECT_FALSE(ParseEvents(samples, how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("how many a second"))) << problem.toStdString();
    how.sampleRate = 1000;
    const auto ev = ParseEvents(samples, how, &problem);
    ASSERT_TRUE(ev) << problem.toStdString();
    EXPECT_EQ(ev->times, (std::vector<double>{0.5, 1.25}));
    how.column = QStringLiteral("n");
    // The stated unit holds for a column whose header gives none, so the counts 1 and 2 are read
    // as milliseconds.
    how.unit = EventsSpec::Unit::Milliseconds;
    EXPECT_EQ(ParseEvents(samples, how, &problem)->times, (std::vector<double>{0.001, 0.002}));
}

TEST(EventTimesInAnyLocale, AFileReadOnceIsNamedSizedAndHashed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.csv"));
    const QByteArray bytes("time,kind\n0.5,a\n1.5,b\n2.75,a\n");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    EventsSpec how;
    how.column = QStringLiteral("time");
    QString problem;
    // LoadEvents keeps the file's name, byte size and hex SHA-256, compared here with a hash of
    // the bytes written.
    const std::shared_ptr<const Events> ev = LoadEvents(path, how, &problem);
    ASSERT_TRUE(ev) << problem.toStdString();
    EXPECT_EQ(ev->times, (std::vector<double>{0.5, 1.5, 2.75}));
    EXPECT_EQ(ev->fileName, QStringLiteral("events.csv"));
    EXPECT_EQ(ev->size, bytes.size());
    EXPECT_EQ(ev->sha256, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    // Missing, a folder, a wrong column: each named.
    EXPECT_FALSE(LoadEvents(dir.filePath(QStringLiteral("none.csv")), how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("none.csv"))) << problem.toStdString();
    EXPECT_FALSE(LoadEvents(dir.path(), how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("folder"))) << problem.toStdString();
    how.column = QStringLiteral("stim");
    EXPECT_FALSE(LoadEvents(path, how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("\"stim\""))) << problem.toStdString();
    // A file of no lines (a binary one) is refused, not held whole.
    QByteArray binary(9 << 20, 'x');
    EXPECT_FALSE(ParseEvents(binary, how, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("no text export"))) << problem.toStdString();
    EXPECT_FALSE(InspectEventsText(binary, &problem));
    // A long read tells how far it is, and stops when told to.
    QByteArray many("time\n");
    for (int k = 0; k < 200000; ++k)
        many += QByteArray::number(k * 0.01, 'f', 2) + '\n';
    // Reopened with Truncate, so the 200000-line text replaces the earlier file at the same path.
    QFile m(path);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly | QIODevice::Truncate));
    m.write(many);
    m.close();
    how.column = QStringLiteral("time");
    std::vector<double> told;
    // The callback is called with a double as the read goes on. Returning true lets the read go
    // on; returning false ends the load with the problem "cancelled".
    const auto whole = LoadEvents(path, how, &problem, [&](double f) {
        told.push_back(f);
        return true;
    });
    ASSERT_TRUE(whole) << problem.toStdString();
    EXPECT_EQ(whole->times.size(), 200000u);
    EXPECT_FALSE(told.empty());
    EXPECT_FALSE(LoadEvents(path, how, &problem, [](double) { return false; }));
    EXPECT_EQ(problem, QStringLiteral("cancelled"));
}

// A digital line (0/1) in a CSV is a channel whatever the column choice: read by its edges
// where its samples are timed, refused where nothing times them, never taken as the times
// of events (0 s and 1 s, over and over).
TEST(EventsFromChannels, ADigitalLineIsNeverTakenAsEventTimes)
{
    // 0/1 samples at 1 kHz: high for 20 ms from each rise.
    const std::vector<double> rises = {0.25, 0.9, 1.7, 2.2, 3.05};
    // The level is 1 for 20 ms from each rise. The 1e-9 of slack makes a sample exactly at a rise,
    // such as 250 / 1000, count as high despite rounding, and keeps each pulse to 20 samples.
    const auto level = [&](int i) {
        const double t = i / 1000.0;
        for (double r : rises)
            if (t >= r - 1e-9 && t < r + 0.02 - 1e-9)
                return 1;
        return 0;
    };
    // Five texts of 3500 samples (3.5 s at 1 kHz): the line alone under a header, the line beside
    // a pressure column, the same after a time column, the line with no header, and a pressure
    // column beside a line that goes high at sample 1200 and stays.
    QByteArray lineOnly = "TTL\n", withAnalog = "Pressure,TTL\n", timed = "Time (s),Pressure,TTL\n", bare,
               stepUp = "Pressure,TTL\n";
    for (int i = 0; i < 3500; ++i) {
        const QByteArray v = QByteArray::number(level(i));
        const QByteArray p = QByteArray::number(std::sin(i * 0.01), 'f', 3);
        lineOnly += v + '\n';
        withAnalog += p + ',' + v + '\n';
        timed += QByteArray::number(i / 1000.0, 'f', 3) + ',' + p + ',' + v + '\n';
        bare += v + '\n';
        // A line that went high once and stayed: its values never fall.
        stepUp += p + ',' + QByteArray(i < 1200 ? "0" : "1") + '\n';
    }
    struct Case {
        const char* name;
        QByteArray text;
        QString column;
        double rate;
        // True when the case must be read by its edges; false when it must be refused with a
        // problem naming a channel.
        bool edges;   // read by its edges, else refused
    };
    // Without a rate or a time column nothing times the samples, so those cases must be refused. A
    // rate of 1000 or a time column times them.
    const Case cases[] = {
        {"a column of its own, no rate", lineOnly, QString(), 0, false},
        {"its column named, no rate", lineOnly, QStringLiteral("TTL"), 0, false},
        {"beside an analog channel, no rate", withAnalog, QStringLiteral("TTL"), 0, false},
        {"bare values, no header", bare, QString(), 0, false},
        {"a line that only rises, no rate", stepUp, QStringLiteral("TTL"), 0, false},
        {"beside an analog channel, with a rate", withAnalog, QStringLiteral("TTL"), 1000, true},
        {"a column of its own, named, with a rate", lineOnly, QStringLiteral("TTL"), 1000, true},
        {"with a time column", timed, QStringLiteral("TTL"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventsSpec how;
        how.column = c.column;
        how.sampleRate = c.rate;
        QString problem;
        const std::shared_ptr<const Events> ev = ParseEvents(c.text, how, &problem);
        if (!c.edges) {
            // On an unexpected success the message shows how the text was read and how many times
            // it gave.
            EXPECT_FALSE(ev) << (ev ? ev->how.toStdString() + " " + std::to_string(ev->times.size()) : std::string());
            EXPECT_TRUE(problem.contains(QStringLiteral("channel"))) << problem.toStdString();
            continue;
        }
        // Each rise lies on a sample here, so 1.5 ms allows a little over one sample of placement.
        ASSERT_TRUE(ev) << problem.toStdString();
        EXPECT_TRUE(ev->edges);
        ASSERT_EQ(ev->times.size(), rises.size());
        for (size_t k = 0; k < rises.size(); ++k)
            EXPECT_NEAR(ev->times[k], rises[k], 0.0015) << k;
    }
}
