// Events files of any size are streamed: a generated export far larger than anything the
// reader may hold goes through in memory that does not grow with it, its edges exact and
// its size and hash those of every byte. (The benchmark events_bench streams exports of
// several GB the same way.)
#include "analysis/recording_events.h"
#include "support/generated_export.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The peak of the process's resident memory, kB, since the last reset (Linux keeps it).
qint64 peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// AddressSanitizer keeps freed blocks in quarantine (256 MB by default) before reusing
// them: the peak then tells of the blocks the reading freed, not of those it holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakTellsWhatIsHeld = false;
#else
constexpr bool kPeakTellsWhatIsHeld = true;
#endif

bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace

TEST(EventsStreamed, AnExportMuchLargerThanMemoryMayHoldGoesThroughInBoundedMemory)
{
    // 10 million samples (17 minutes at 10 kHz): 120 MB, twice the most a reader that held
    // the file could have been allowed, read twice (the levels, then the edges).
    constexpr qint64 kSamples = 10'000'000;
    GeneratedExport hashed(kSamples);
    ASSERT_TRUE(hashed.open(QIODevice::ReadOnly));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    ASSERT_TRUE(hash.addData(&hashed));
    const QString sha = QString::fromLatin1(hash.result().toHex());

    GeneratedExport exported(kSamples);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    ASSERT_GT(exported.size(), qint64(112) << 20);
    const bool peakKnown = resetPeak();
    const qint64 before = peakKb();
    RecordingSync::EventsSpec how;
    how.column = QStringLiteral("TTL");
    QString problem;
    double lastFraction = 0;
    bool fractionsGrow = true;
    const auto events = RecordingSync::ReadEvents(exported, how, &problem, [&](double f) {
        fractionsGrow = fractionsGrow && f >= lastFraction && f <= 1.0;
        lastFraction = f;
        return true;
    });
    const qint64 peak = peakKb();
    ASSERT_TRUE(events) << problem.toStdString();
    EXPECT_TRUE(fractionsGrow);
    EXPECT_GT(lastFraction, 0.9);

    ASSERT_EQ(qint64(events->times.size()), exported.pulses());
    for (size_t k = 0; k < events->times.size(); ++k)
        ASSERT_NEAR(events->times[k], GeneratedExport::rise(qint64(k) + 1), 1e-9) << k;
    EXPECT_EQ(events->size, exported.size());
    EXPECT_EQ(events->sha256, sha);
    EXPECT_TRUE(events->how.contains(QStringLiteral("rising"))) << events->how.toStdString();

    // What the reading held at its peak: a few chunks of the file and the events, nothing
    // that grows with the file.
    if (kPeakTellsWhatIsHeld && peakKnown && before > 0 && peak > 0) {
        EXPECT_LT(peak - before, 48 * 1024) << "the peak grew from " << before << " kB to " << peak << " kB";
    }
}
