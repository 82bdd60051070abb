/*
 * Reads a camera's per-frame record, a file of numeric columns read through
 * RecordingSync::ReadColumnRows, and matches it, or a channel's strobe-pulse times, against the
 * number of frames a video file holds. read picks a frame-counter and/or timestamp column, undoes
 * register wrap-arounds and turns the times into seconds from the first row; Load and Parse wrap
 * it for a path or for bytes. MatchRecord and MatchPulses number each file frame by the camera
 * frame it came from, collect runs of lost frames with runsFrom, time each frame and call judge
 * last to set the verdict from the thresholds. RetimeFrames, Describe and the Summary functions
 * read a finished Match.
 */
#include "analysis/camera_record.h"

#include "platform/filecheck.h"
#include "platform/numbers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CameraRecord {

namespace {

// True when `pattern` (a regex alternation) appears in the lowercased text as a whole word: not
// preceded or followed by a letter, so "time (ms)" and "stamp_ns" match while "items" holds no
// "s".
bool hasWord(const QString& text, const char* pattern)
{
    // µ is kept out of the leading class so that "µs" is not read as the word "s", which would
    // make UnitOfHeader report seconds.
    const QRegularExpression re(QStringLiteral("(^|[^a-zµ])(%1)([^a-z]|$)").arg(QString::fromUtf8(pattern)));
    return re.match(text.toLower()).hasMatch();
}

// Factor from the unit to seconds; Ticks need a positive rate and otherwise give 0, as Auto does,
// which read never lets through to a scale.
double secondsOf(Columns::Unit u, double ticksPerSecond)
{
    switch (u) {
    case Columns::Unit::Seconds: return 1;
    case Columns::Unit::Milliseconds: return 1e-3;
    case Columns::Unit::Microseconds: return 1e-6;
    case Columns::Unit::Nanoseconds: return 1e-9;
    case Columns::Unit::Ticks: return ticksPerSecond > 0 ? 1.0 / ticksPerSecond : 0;
    case Columns::Unit::Auto: break;
    }
    return 0;
}

// Unit label used in error messages and stored as the record's unit.
QString unitName(Columns::Unit u, double ticksPerSecond)
{
    switch (u) {
    case Columns::Unit::Seconds: return QStringLiteral("s");
    case Columns::Unit::Milliseconds: return QStringLiteral("ms");
    case Columns::Unit::Microseconds: return QStringLiteral("us");
    case Columns::Unit::Nanoseconds: return QStringLiteral("ns");
    case Columns::Unit::Ticks: return QStringLiteral("ticks at %1 Hz").arg(Str(ticksPerSecond));
    case Columns::Unit::Auto: break;
    }
    return {};
}

// Column names that say what a column holds. An exposure time is no timestamp, and a
// Miniscope's buffer index is no frame counter.
bool counterName(const QString& n)
{
    // "frame_time" or "frame rate" is rejected here, so timeName can still claim a column that
    // mentions frames together with time.
    const QString t = n.toLower();
    return (t.contains(QLatin1String("frame")) || t.contains(QLatin1String("counter"))) && !t.contains(QLatin1String("time"))
           && !t.contains(QLatin1String("buffer")) && !t.contains(QLatin1String("rate"));
}

bool timeName(const QString& n)
{
    const QString t = n.toLower();
    return (t.contains(QLatin1String("time")) || t.contains(QLatin1String("stamp"))) && !t.contains(QLatin1String("exposure"))
           && !t.contains(QLatin1String("frame rate"));
}

// Raw values of a register that overflows start again from 0: a value below the one before
// is a wrap when a power-of-two register just above that value makes the step small.
struct Unwrapper {
    // Sum of the register sizes added so far; a value that does not step back is returned with
    // this added, so every value after a wrap keeps counting on.
    double offset = 0;
    int wraps = 0;
    // The value unwrapped, or NaN when the step back is no wrap.
    double next(double prev, double raw, double rawPrev)
    {
        // An equal value comes back equal to prev, which the caller reports as a repeat.
        if (raw >= rawPrev)
            return raw + offset;
        // Only whole, non-negative values can come from an integer register; anything else
        // stepping back is a real step back.
        if (raw != std::floor(raw) || rawPrev != std::floor(rawPrev) || raw < 0)
            return std::numeric_limits<double>::quiet_NaN();
        // Only the smallest power of two above rawPrev, a whole number of bytes wide, is tried;
        // `break` ends the search after it. Example: rawPrev 65534, raw 2: 256 is skipped, 65536
        // gives step 4, which is below 32768, so offset grows by 65536 and the value is prev + 4.
        for (int bits = 8; bits <= 64; bits += 8) {
            const double m = std::ldexp(1.0, bits);
            if (m <= rawPrev)
                continue;
            const double step = raw + m - rawPrev;
            // A step of half the register or more is taken as a genuine drop rather than a wrap.
            if (step >= 1 && step < m / 2) {
                offset += m;
                ++wraps;
                return prev + step;
            }
            break;
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
};

// Reads the file twice: once with no columns asked, to learn the names, then again after a seek
// for the chosen columns alone. Returns null with `why` set on any failure; `why` must not be
// null.
std::shared_ptr<const Record> read(QIODevice& dev, const Columns& wanted, QString* why)
{
    const auto fail = [&](const QString& w) -> std::shared_ptr<const Record> {
        *why = w;
        return nullptr;
    };
    // The names first, then the columns chosen.
    const auto head = RecordingSync::ReadColumnRows(dev, {}, why);
    if (!head)
        return nullptr;
    if (head->lines.empty())
        return fail(QStringLiteral("it holds no rows of numbers"));
    QString counterCol = wanted.counterColumn, timeCol = wanted.timeColumn;
    // Columns named by the caller are used as given, even if only one of the two is named; the
    // name search runs only when neither is.
    const bool chosen = !counterCol.isEmpty() || !timeCol.isEmpty();
    if (!chosen) {
        // The first name fitting each test wins, and one name fills at most one role, with the
        // counter tested first.
        for (const QString& n : head->names) {
            if (counterCol.isEmpty() && counterName(n))
                counterCol = n;
            else if (timeCol.isEmpty() && timeName(n))
                timeCol = n;
        }
        if (counterCol.isEmpty() && timeCol.isEmpty())
            return fail(QStringLiteral("no column is named as a frame counter or a timestamp (columns: %1); name them")
                            .arg(head->names.isEmpty() ? QStringLiteral("none") : head->names.join(QStringLiteral(", "))));
    }
    auto rec = std::make_shared<Record>();
    QStringList asked;
    if (!counterCol.isEmpty())
        asked << counterCol;
    if (!timeCol.isEmpty())
        asked << timeCol;
    // A device that cannot seek (a pipe) cannot be read the second time.
    if (!dev.seek(0))
        return fail(QStringLiteral("it could not be read a second time"));
    const auto rows = RecordingSync::ReadColumnRows(dev, asked, why);
    if (!rows)
        return nullptr;
    rec->size = rows->size;
    rec->sha256 = rows->sha256;
    const size_t n = rows->lines.size();
    // Columns come back in the order asked, counter first, so the time column is index 1 when a
    // counter was asked and 0 otherwise; `dated` counts the rows read as dates in each column.
    const size_t timeAt = counterCol.isEmpty() ? 0 : 1;
    // A counter written as dates is no counter.
    if (!counterCol.isEmpty() && rows->dated[0] > 0)
        return fail(QStringLiteral("the column \"%1\" holds dates and times, not a frame counter").arg(counterCol));
    // Dates and times (ISO 8601) are read in seconds: they need no unit; a column that
    // mixes them with plain numbers has none that fits every row.
    const bool dated = !timeCol.isEmpty() && rows->dated[timeAt] > 0;
    if (dated && rows->dated[timeAt] != int64_t(n))
        return fail(QStringLiteral("the column \"%1\" mixes dates and times with plain numbers").arg(timeCol));
    Columns::Unit unit = wanted.unit;
    if (!timeCol.isEmpty()) {
        if (dated) {
            if (unit != Columns::Unit::Auto && unit != Columns::Unit::Seconds)
                return fail(QStringLiteral("the column \"%1\" holds dates and times, which are in seconds, not in %2")
                                .arg(timeCol, unitName(unit, wanted.ticksPerSecond)));
            unit = Columns::Unit::Seconds;
        }
        if (unit == Columns::Unit::Auto)
            unit = UnitOfHeader(timeCol);
        if (unit == Columns::Unit::Auto)
            return fail(QStringLiteral("the column \"%1\" does not tell its unit: give it (s, ms, us, ns, or ticks "
                                       "with the clock's rate)")
                            .arg(timeCol));
        if (unit == Columns::Unit::Ticks && !(wanted.ticksPerSecond > 0))
            return fail(QStringLiteral("the column \"%1\" counts clock ticks: give the clock's rate").arg(timeCol));
        rec->unit = dated ? QStringLiteral("ISO 8601 date and time") : unitName(unit, wanted.ticksPerSecond);
    }
    int k = 0;
    if (!counterCol.isEmpty()) {
        rec->counterColumn = counterCol;
        const std::vector<double>& c = rows->values[size_t(k++)];
        Unwrapper u;
        double prev = 0;
        for (size_t i = 0; i < n; ++i) {
            const double raw = c[i];
            // 9e15 stays below 2^53, where a double still holds every whole number, so the cast to
            // int64_t below is exact.
            if (!std::isfinite(raw) || raw != std::floor(raw) || std::fabs(raw) > 9e15)
                return fail(QStringLiteral("line %1 has no whole number in the column \"%2\"")
                                .arg(rows->lines[i])
                                .arg(counterCol));
            // Row 0 is taken as it stands; later rows go through the unwrapper, whose NaN makes
            // the test below fail.
            const double v = i == 0 ? raw : u.next(prev, raw, c[i - 1]);
            // The counter must rise strictly; a repeat or a step back that is no wrap rejects the
            // whole record.
            if (i > 0 && !(v > prev))
                return fail(QStringLiteral("the frame counter %1 at line %2 (%3 after %4)")
                                .arg(raw == c[i - 1] ? QStringLiteral("repeats") : QStringLiteral("steps back"))
                                .arg(rows->lines[i])
                                .arg(Str(raw), Str(c[i - 1])));
            rec->counter.push_back(int64_t(v));
            prev = v;
        }
        rec->counterWraps = u.wraps;
    }
    if (!timeCol.isEmpty()) {
        rec->timeColumn = timeCol;
        const std::vector<double>& t = rows->values[size_t(k)];
        const double scale = secondsOf(unit, wanted.ticksPerSecond);
        Unwrapper u;
        double prev = 0;
        const double first = n > 0 ? t[0] : 0;
        // Times of day alone (no date) start again at midnight: a day is added there.
        const bool timesOfDay = dated && std::all_of(t.begin(), t.end(), [](double x) { return x < 86401; });
        double days = 0;
        for (size_t i = 0; i < n; ++i) {
            const double raw = t[i];
            if (!std::isfinite(raw))
                return fail(QStringLiteral("line %1 has no number in the column \"%2\"").arg(rows->lines[i]).arg(timeCol));
            // Example: 86390 s (23:59:50) then 5 s: 5 + 86400 − 86390 = 15, under an hour, so a
            // day is added and the row reads 86405. A drop of an hour or more is left as a step
            // back and fails below.
            if (timesOfDay && i > 0 && raw < t[i - 1] && raw + 86400 - t[i - 1] < 3600)
                days += 86400;
            // Dated rows never go through the unwrapper, so timeWraps stays 0 for them; plain
            // numbers that fall without being a whole-number wrap yield NaN and fail.
            const double v = dated ? raw + days : i == 0 ? raw : u.next(prev, raw, t[i - 1]);
            if (i > 0 && !(v > prev))
                return fail(QStringLiteral("the timestamp %1 at line %2 (%3 after %4)")
                                .arg(raw == t[i - 1] ? QStringLiteral("repeats") : QStringLiteral("steps back"))
                                .arg(rows->lines[i])
                                .arg(Str(raw), Str(t[i - 1])));
            // From the first row on, so a clock read in nanoseconds since the camera was
            // switched on keeps its last digits.
            rec->times.push_back((v - first) * scale);
            prev = v;
        }
        // The absolute start is kept separately, in seconds, while every stored time counts from
        // 0.
        rec->clockStart = first * scale;
        rec->timeWraps = u.wraps;
    }
    return rec;
}

QString named(const QString& path, const QString& why)
{
    QString w = why;
    // Messages from read end without a period; one from the file check may have one, so the
    // sentence built here ends with exactly one.
    if (w.endsWith(QLatin1Char('.')))
        w.chop(1);
    return QStringLiteral("The camera record \"%1\" could not be read: %2.").arg(QDir::toNativeSeparators(path), w);
}

// Takes its vector by value, since nth_element reorders it. For an even count it returns the upper
// of the two middle values; empty gives 0, which callers treat as no period.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

void judge(Match& m)
{
    // Sets the verdict from shareLost, then largestRun and largestGap. Any problem text fails the
    // match whatever the share; a match that loses nothing passes even if the warn threshold is 0.
    m.shareLost = m.framesExpected > 0 ? double(m.framesLost) / double(m.framesExpected) : 0;
    if (!m.problem.isEmpty() || m.shareLost >= m.thresholds.fail)
        m.verdict = Verdict::Fail;
    else if (m.framesLost > 0 && m.shareLost > m.thresholds.warn)
        m.verdict = Verdict::Warn;
    else
        m.verdict = Verdict::Pass;
    for (const LostRun& r : m.lost)
        m.largestRun = std::max(m.largestRun, r.count);
    // Gaps are taken only between neighbours that both have finite times.
    for (size_t i = 1; i < m.frameTimes.size(); ++i)
        if (std::isfinite(m.frameTimes[i]) && std::isfinite(m.frameTimes[i - 1]))
            m.largestGap = std::max(m.largestGap, m.frameTimes[i] - m.frameTimes[i - 1]);
}

// The pulse (0-based) of the record's camera frame 1 among `pulses`, more of them than the
// record's camera frames: the offset at which the pulses' intervals between the record's
// frames are the record's own, by far the best of all offsets; -1 where no offset is (a
// train too even to tell one offset from the next, or a record whose clock matches none).
int64_t lineUp(const std::vector<double>& pulses, const std::vector<int64_t>& cameraFrame,
               const std::vector<double>& times, double period)
{
    // Fewer than eight frames give too few intervals to tell offsets apart.
    if (cameraFrame.size() < 8 || times.size() != cameraFrame.size() || !(period > 0))
        return -1;
    // Camera frames are numbered from 1, so the last one is how many pulses the record spans;
    // `spare` is how many extra pulses there are to slide over. Example: 100 pulses and a last
    // frame 90 give offsets 0 to 10.
    const int64_t taken = cameraFrame.back();
    const int64_t spare = int64_t(pulses.size()) - taken;
    if (spare <= 0)
        return -1;
    std::vector<double> rms;
    rms.reserve(size_t(spare) + 1);
    for (int64_t o = 0; o <= spare; ++o) {
        double sum = 0;
        for (size_t i = 1; i < cameraFrame.size(); ++i) {
            // At offset o camera frame c falls on pulse o + c − 1 (0-based); at o = spare the last
            // frame lands on the last pulse, so no index leaves the vector.
            const double pulseGap = pulses[size_t(o + cameraFrame[i] - 1)] - pulses[size_t(o + cameraFrame[i - 1] - 1)];
            const double e = pulseGap - (times[i] - times[i - 1]);
            sum += e * e;
        }
        rms.push_back(std::sqrt(sum / double(cameraFrame.size() - 1)));
    }
    const auto best = std::min_element(rms.begin(), rms.end());
    double second = std::numeric_limits<double>::infinity();
    for (auto it = rms.begin(); it != rms.end(); ++it)
        if (it != best)
            second = std::min(second, *it);
    // The record's clock keeps the camera's intervals to a small share of a frame; another
    // offset must miss them by far more.
    if (!(*best <= 0.05 * period) || !(second >= 4 * *best + 1e-9))
        return -1;
    return int64_t(best - rms.begin());
}

// Runs from the camera frame of each file frame.
void runsFrom(Match& m)
{
    // Rebuilds the runs from cameraFrame and frameTimes; runs come out sorted by afterFrame, which
    // runAfter's binary search relies on.
    m.lost.clear();
    for (size_t i = 1; i < m.cameraFrame.size(); ++i) {
        const int64_t step = m.cameraFrame[i] - m.cameraFrame[i - 1];
        if (step > 1) {
            LostRun r;
            // i is the 0-based index of the later frame, which is the 1-based number of the frame
            // before the gap. Example: camera frames 1, 2, 5 give a run after file frame 2
            // starting at camera frame 3 with count 2.
            r.afterFrame = int32_t(i);
            r.firstCameraFrame = m.cameraFrame[i - 1] + 1;
            r.count = step - 1;
            r.from = m.frameTimes.empty() ? 0 : m.frameTimes[i - 1];
            r.to = m.frameTimes.empty() ? 0 : m.frameTimes[i];
            m.lost.push_back(r);
        }
    }
}

QString ms(double seconds)
{
    // Rounded to whole microseconds: 0.0333333 s prints as 33.333 ms.
    return Str(std::round(seconds * 1e6) / 1e3) + QStringLiteral(" ms");
}

} // namespace

// Tested from the shortest unit up; "s" comes last and, by the word rule, does not match inside
// "ms", "us" or "ns". No unit word gives Auto.
Columns::Unit UnitOfHeader(const QString& header)
{
    if (hasWord(header, "ns|nsec|nsecs|nanosec\\w*"))
        return Columns::Unit::Nanoseconds;
    if (hasWord(header, "us|µs|usec|usecs|microsec\\w*"))
        return Columns::Unit::Microseconds;
    if (hasWord(header, "ms|msec|msecs|millisec\\w*"))
        return Columns::Unit::Milliseconds;
    if (hasWord(header, "s|sec|secs|seconds?"))
        return Columns::Unit::Seconds;
    return Columns::Unit::Auto;
}

std::optional<Columns::Unit> UnitNamed(const QString& word)
{
    // Only these five exact words, case and surrounding spaces ignored; any other word gives
    // nullopt.
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("s"))
        return Columns::Unit::Seconds;
    if (w == QLatin1String("ms"))
        return Columns::Unit::Milliseconds;
    if (w == QLatin1String("us"))
        return Columns::Unit::Microseconds;
    if (w == QLatin1String("ns"))
        return Columns::Unit::Nanoseconds;
    if (w == QLatin1String("ticks"))
        return Columns::Unit::Ticks;
    return std::nullopt;
}

std::shared_ptr<const Record> Load(const QString& path, const Columns& wanted, QString* problem)
{
    QFile file;
    QString why;
    if (!FileCheck::openForReading(path, file, &why)) {
        if (problem)
            *problem = named(path, why);
        return nullptr;
    }
    auto rec = read(file, wanted, &why);
    if (!rec) {
        if (problem)
            *problem = named(path, why);
        return nullptr;
    }
    // read returns a const record, so a copy is made to fill in the path and the file name.
    auto out = std::make_shared<Record>(*rec);
    out->path = path;
    out->fileName = QFileInfo(path).fileName();
    return out;
}

std::shared_ptr<const Record> Parse(const QByteArray& bytes, const Columns& wanted, QString* problem)
{
    // QBuffer needs a mutable array, so the bytes are copied; the record gets no path or file name
    // here.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QString why;
    auto rec = read(buffer, wanted, &why);
    if (!rec && problem)
        *problem = named(QStringLiteral("(text)"), why);
    return rec;
}

QString FindBeside(const QString& videoPath)
{
    const QFileInfo v(videoPath);
    // completeBaseName drops only the last suffix, so "run.1.avi" looks for "run.1.camera.csv" and
    // the rest; the first existing file in this order wins, and none gives an empty string.
    const QString base = v.completeBaseName();
    for (const char* suffix : {".camera.csv", "_camera.csv", ".timestamps.csv", "_timestamps.csv", "_timeStamps.csv"}) {
        const QString p = v.dir().filePath(base + QLatin1String(suffix));
        if (QFileInfo(p).isFile())
            return p;
    }
    return {};
}

QString verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Warn: return QStringLiteral("warn");
    case Verdict::Fail: return QStringLiteral("fail");
    case Verdict::Pass: break;
    }
    return QStringLiteral("pass");
}

const LostRun* Match::runAfter(int32_t f) const
{
    // Binary search over `lost`, which runsFrom keeps in ascending afterFrame order; null when no
    // run follows frame f.
    const auto it = std::lower_bound(lost.begin(), lost.end(), f,
                                     [](const LostRun& r, int32_t x) { return r.afterFrame < x; });
    return it != lost.end() && it->afterFrame == f ? &*it : nullptr;
}

Match MatchRecord(const Record& record, int32_t frames, double frameInterval, const Thresholds& thresholds)
{
    Match m;
    m.thresholds = thresholds;
    m.source = QStringLiteral("camera record %1").arg(record.fileName);
    m.sourceFile = record.fileName;
    m.sourceSha256 = record.sha256;
    m.sourceSize = record.size;
    m.framesInFile = frames;
    // When both columns exist they hold the same rows, so this is simply the row count of
    // whichever is present.
    const size_t rows = std::max(record.counter.size(), record.times.size());
    // The camera frame of each row: from the counter, else from the timestamps' gaps in
    // whole camera intervals.
    std::vector<int64_t> camera(rows, 1);
    double period = 0;
    if (!record.times.empty()) {
        std::vector<double> per;
        for (size_t i = 1; i < rows; ++i) {
            const double d = record.times[i] - record.times[i - 1];
            // With a counter each gap is divided by how many camera frames it spans, so a gap over
            // three lost frames still yields one period. Example: 40 ms over a counter step of 4
            // gives 10 ms.
            per.push_back(record.counter.empty() ? d : d / double(record.counter[i] - record.counter[i - 1]));
        }
        period = median(per);
    }
    if (!record.counter.empty()) {
        // Camera frames count from 1 at the first row, whatever value the counter starts at.
        for (size_t i = 0; i < rows; ++i)
            camera[i] = record.counter[i] - record.counter[0] + 1;
        if (period > 0) {
            int disagree = 0;
            for (size_t i = 1; i < rows; ++i) {
                const double d = record.times[i] - record.times[i - 1];
                // A step counts as a disagreement when its gap, rounded to whole periods, differs
                // from the counter's step; this is only noted and changes nothing.
                if (std::llround(d / period) != record.counter[i] - record.counter[i - 1])
                    ++disagree;
            }
            if (disagree > 0)
                m.notes << QStringLiteral("the counter and the timestamps disagree at %1 steps").arg(disagree);
        }
    } else {
        for (size_t i = 1; i < rows; ++i) {
            const double d = record.times[i] - record.times[i - 1];
            // Without a counter, each gap is rounded to whole periods, at least 1. Example: period
            // 10 ms and a gap of 31 ms give 3, so two frames count as lost.
            camera[i] = camera[i - 1] + std::max<int64_t>(1, period > 0 ? std::llround(d / period) : 1);
        }
    }
    m.framesExpected = rows ? camera.back() : 0;
    // A camera interval more than twice or less than half the video's points to a time column read
    // in the wrong unit.
    if (period > 0 && frameInterval > 0 && (period > 2 * frameInterval || period < 0.5 * frameInterval))
        m.notes << QStringLiteral("the camera's frames come every %1, the video's every %2: is the unit (%3) right?")
                       .arg(ms(period), ms(frameInterval), record.unit);
    // Without a row for each file frame no camera frames or times are assigned: the problem forces
    // Fail, and the lost count is clamped at 0.
    if (rows != size_t(std::max(frames, 0))) {
        m.problem = QStringLiteral("the record lists %1 frames and the file holds %2: which frames of the record "
                                   "are in the file cannot be told")
                        .arg(rows)
                        .arg(frames);
        m.framesLost = std::max<int64_t>(0, m.framesExpected - frames);
        judge(m);
        return m;
    }
    m.cameraFrame = camera;
    m.timed = !record.times.empty();
    m.clockStart = record.clockStart;
    m.frameTimes.resize(rows);
    // Without a time column the frames are timed from their camera numbers at the video's
    // interval, so lost frames still leave gaps.
    for (size_t i = 0; i < rows; ++i)
        m.frameTimes[i] = m.timed ? record.times[i] : double(camera[i] - 1) * frameInterval;
    runsFrom(m);
    // Never negative here: rows equal frames and camera numbers rise by at least 1 a row.
    m.framesLost = m.framesExpected - frames;
    judge(m);
    return m;
}

Match MatchPulses(const RecordingSync::Events& pulses, int32_t frames, double frameInterval,
                  const Thresholds& thresholds, const Record* record)
{
    Match m;
    m.thresholds = thresholds;
    m.source = QStringLiteral("strobe pulses of \"%1\" in %2").arg(pulses.column, pulses.fileName);
    m.sourceFile = pulses.fileName;
    m.sourceSha256 = pulses.sha256;
    m.sourceSize = pulses.size;
    m.framesInFile = frames;
    const std::vector<double>& p = pulses.times;
    const int64_t count = int64_t(p.size());
    // The pulses' own gaps: a pulse the channel lacks (a step of two camera intervals).
    std::vector<double> d;
    for (size_t i = 1; i < p.size(); ++i)
        d.push_back(p[i] - p[i - 1]);
    const double period = median(d);
    std::vector<int64_t> camera(p.size(), 1);
    int64_t missingPulses = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        // Each pulse gap is rounded to whole periods; a gap of k periods counts k − 1 pulses
        // missing from the channel.
        const int64_t k = std::max<int64_t>(1, period > 0 ? std::llround(d[i - 1] / period) : 1);
        camera[i] = camera[i - 1] + k;
        missingPulses += k - 1;
    }
    m.framesExpected = p.empty() ? 0 : camera.back();
    if (missingPulses > 0)
        m.notes << QStringLiteral("%1 pulses missing from the channel (gaps of whole camera intervals)").arg(missingPulses);
    m.timed = true;
    m.recordingClock = true;
    m.clockStart = p.empty() ? 0 : p.front();
    if (record) {
        // The record places the file's frames among the camera's; the pulses time them when
        // they count the same frames.
        Match r = MatchRecord(*record, frames, frameInterval, thresholds);
        // A channel that logged the camera before the capture began (or after it ended)
        // holds more pulses than the record's frames: the record's own intervals tell which
        // pulses are its frames, where the pulses' intervals are uneven enough to tell.
        if (r.mapped() && r.timed && missingPulses == 0 && count > r.framesExpected) {
            // lineUp returns the 0-based pulse of camera frame 1, or −1 when no offset stands out.
            const int64_t offset = lineUp(p, r.cameraFrame, r.frameTimes, period);
            if (offset >= 0) {
                m.framesExpected = r.framesExpected;
                m.cameraFrame = r.cameraFrame;
                // cameraFrame.front() is 1, so the clock starts at pulse `offset`, and each
                // frame's time is its pulse less that one.
                m.clockStart = p[size_t(offset + m.cameraFrame.front() - 1)];
                m.frameTimes.resize(m.cameraFrame.size());
                for (size_t i = 0; i < m.cameraFrame.size(); ++i)
                    m.frameTimes[i] = p[size_t(offset + m.cameraFrame[i] - 1)] - m.clockStart;
                m.notes += r.notes;
                m.notes << QStringLiteral("the channel's pulses %1 to %2 are the record's frames: %3 before them and %4 "
                                          "after them were taken outside the capture")
                               .arg(offset + 1)
                               .arg(offset + r.framesExpected)
                               .arg(offset)
                               .arg(count - offset - r.framesExpected);
                m.source += QStringLiteral(", placed by camera record %1").arg(record->fileName);
                runsFrom(m);
                m.framesLost = m.framesExpected - frames;
                judge(m);
                return m;
            }
            r.notes << QStringLiteral("which of the channel's %1 pulses are the record's %2 frames cannot be told: the "
                                      "pulses' intervals are too even to line up with the record's")
                           .arg(count)
                           .arg(r.framesExpected);
        }
        // When the pulses and the record do not count the same frames, the record's own match is
        // returned, timed by its clock, with the note explaining why.
        if (!r.mapped() || r.framesExpected != m.framesExpected || count != m.framesExpected) {
            r.notes << QStringLiteral("the channel holds %1 pulses for the %2 frames the record's camera took: the "
                                      "record's clock times the frames")
                           .arg(count)
                           .arg(r.framesExpected);
            return r;
        }
        // Pulses and record count the same frames here, so camera frame c is timed by pulse c − 1
        // directly.
        m.cameraFrame = r.cameraFrame;
        m.frameTimes.resize(m.cameraFrame.size());
        for (size_t i = 0; i < m.cameraFrame.size(); ++i)
            m.frameTimes[i] = p[size_t(m.cameraFrame[i] - 1)] - m.clockStart;
        m.notes += r.notes;
        m.source += QStringLiteral(", placed by camera record %1").arg(record->fileName);
        runsFrom(m);
        m.framesLost = m.framesExpected - frames;
        judge(m);
        return m;
    }
    // Without a record, the pulses place the file's frames only when one frame exists per pulse
    // and none is missing; otherwise the problem states which way the counts differ.
    if (m.framesExpected != frames || missingPulses > 0) {
        if (m.framesExpected > frames)
            m.problem = QStringLiteral("the camera took %1 frames (by its pulses) and the file holds %2: where the %3 "
                                       "were lost takes a camera record")
                            .arg(m.framesExpected)
                            .arg(frames)
                            .arg(m.framesExpected - frames);
        else if (m.framesExpected < frames)
            m.problem = QStringLiteral("the file holds %1 frames, %2 more than the camera's pulses (%3)")
                            .arg(frames)
                            .arg(frames - m.framesExpected)
                            .arg(m.framesExpected);
        else
            m.problem = QStringLiteral("the channel lacks %1 pulses: which frames they timed takes a camera record")
                            .arg(missingPulses);
        m.framesLost = std::max<int64_t>(0, m.framesExpected - frames);
        judge(m);
        return m;
    }
    // Here camera frames are 1..n with no gaps, so no runs are built.
    m.cameraFrame = camera;
    m.frameTimes.resize(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        m.frameTimes[i] = p[i] - m.clockStart;
    judge(m);
    return m;
}

bool RetimeFrames(const Match& m, int32_t first, int32_t last, std::vector<double>& times)
{
    // Leaves `times` untouched and returns false unless the match has frame times and `times` is
    // already sized to hold frames first..last, 1-based and inclusive.
    if (!m.mapped() || first < 1 || last < first || size_t(last) > m.frameTimes.size()
        || times.size() != size_t(last - first + 1))
        return false;
    for (int32_t f = first; f <= last; ++f)
        times[size_t(f - first)] = m.frameTimes[size_t(f - 1)];
    return true;
}

QString Describe(const Match& m)
{
    QString s;
    if (m.framesLost == 0 && m.problem.isEmpty())
        s = QStringLiteral("no frame lost: the camera took %1 frames, the file holds %2").arg(m.framesExpected).arg(m.framesInFile);
    else {
        // The share is shown as a percent with three decimals: 0.012345 gives 1234.5, rounded to
        // 1235, then 1.235 %.
        s = QStringLiteral("%1 frames lost of %2 the camera took (%3 %)")
                .arg(m.framesLost)
                .arg(m.framesExpected)
                .arg(Str(std::round(m.shareLost * 1e5) / 1e3));
        if (!m.lost.empty()) {
            QStringList runs;
            for (const LostRun& r : m.lost) {
                // At most ten runs are listed, then how many more follow.
                if (runs.size() == 10) {
                    runs << QStringLiteral("%1 more runs").arg(m.lost.size() - 10);
                    break;
                }
                runs << QStringLiteral("after frame %1 (%2)").arg(r.afterFrame).arg(r.count);
            }
            s += QStringLiteral(" in %1 runs: %2").arg(m.lost.size()).arg(runs.join(QStringLiteral(", ")));
        }
        if (m.largestGap > 0)
            s += QStringLiteral("; largest gap %1").arg(ms(m.largestGap));
    }
    if (!m.problem.isEmpty())
        s += QStringLiteral("; ") + m.problem;
    s += QStringLiteral("; %1").arg(verdictText(m.verdict));
    for (const QString& n : m.notes)
        s += QStringLiteral("; ") + n;
    return s;
}

QStringList SummaryColumns()
{
    return {QStringLiteral("camera_source"),  QStringLiteral("frames_expected"),     QStringLiteral("frames_in_file"),
            QStringLiteral("frames_lost"),    QStringLiteral("lost_share_percent"),  QStringLiteral("largest_gap_s"),
            QStringLiteral("camera_verdict")};
}

QStringList SummaryCells(const Match* m)
{
    // With no match, a row of empty cells as long as the header, so a table keeps its columns
    // lined up.
    if (!m)
        return QStringList(SummaryColumns().size());
    // Cells follow SummaryColumns' order; the share is in percent and the largest gap in seconds,
    // left empty when no gap was measured.
    return {m->sourceFile,
            QString::number(m->framesExpected),
            QString::number(m->framesInFile),
            QString::number(m->framesLost),
            Str(m->shareLost * 100),
            m->largestGap > 0 ? Str(m->largestGap) : QString(),
            verdictText(m->verdict)};
}

} // namespace CameraRecord
