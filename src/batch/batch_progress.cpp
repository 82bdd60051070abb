// What `tolvane track` tells on standard error as the batch goes.
#include "batch/batch_progress.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace BatchCommand {

void say(const QString& line)
{
    // The local 8-bit text and its newline go out in one fwrite, flushed at once so the line
    // stands in order with the progress line's own writes.
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

void Progress::line(const QString& text)
{
    // The progress line is wiped first so the text does not run on after it. Invalidating
    // m_lastDraw makes the next update redraw at once rather than waiting out its 200 ms.
    clear();
    say(text);
    m_lastDraw.invalidate();
}

void Progress::logBatch(int finished, int failed, int64_t done, int64_t known, int knownVideos, int unknown)
{
    // On a terminal the redrawn line tells this. In a log, any call within kBatchLogEveryMs of the
    // last returns without a line.
    if (m_tty || (m_lastLog.isValid() && m_lastLog.elapsed() < kBatchLogEveryMs))
        return;
    if (!m_lastLog.isValid()) {
        // The first after some seconds: a batch that ends at once needs none.
        m_lastLog.start();
        return;
    }
    m_lastLog.start();
    QString text = QStringLiteral("batch %1 of %2 videos").arg(finished).arg(m_videos);
    if (failed)
        text += QStringLiteral(", %1 failed").arg(failed);
    const double seconds = std::max(1e-3, double(m_clock.nsecsElapsed()) / 1e9);
    const double rate = double(done) / seconds;
    // Videos of unknown length count as the mean of the known ones. For example, 1000 frames over
    // 2 known videos with 3 unknown gives 1000 + 500*3 = 2500.
    const int64_t total = known + (knownVideos > 0 ? known / knownVideos * unknown : 0);
    // The estimate is skipped where the frames done already exceed the guessed total.
    if (knownVideos > 0 && rate > 0 && total >= done) {
        const int64_t left = int64_t(double(total - done) / rate + 0.5);
        // From 120 s on it reads in minutes, rounded to the nearest: 150 s gives (150+30)/60 = 3
        // min.
        text += left >= 120 ? QStringLiteral(", about %1 min left").arg((left + 30) / 60)
                            : QStringLiteral(", about %1 s left").arg(left);
    }
    line(text);
}

void Progress::update(int finished, int64_t done, int64_t known, int knownVideos, int unknown, int writing,
                      const QString& writingWhat)
{
    if (!m_tty)
        return;
    // Redrawn at most every 200 ms, except when the number of videos writing changes.
    if (m_lastDraw.isValid() && m_lastDraw.elapsed() < 200 && writing == m_writingShown)
        return;
    m_writingShown = writing;
    m_lastDraw.start();
    const double seconds = std::max(1e-3, double(m_clock.nsecsElapsed()) / 1e9);
    const double rate = double(done) / seconds;
    // Videos not opened yet are taken to be as long as those that were.
    const int64_t total = known + (knownVideos > 0 ? known / knownVideos * unknown : 0);
    // "about" marks a total that includes guessed lengths.
    QString text = knownVideos > 0 ? QStringLiteral("%1 of %2%3 frames").arg(done).arg(unknown > 0 ? QStringLiteral("about ") : QString()).arg(total)
                                   : QStringLiteral("%1 frames").arg(done);
    text += QStringLiteral(", %1 frames/s").arg(rate, 0, 'f', 0);
    if (knownVideos > 0 && rate > 0 && total > done) {
        const int64_t left = int64_t(double(total - done) / rate + 0.5);
        // As m:ss, so 125 s reads "2:05".
        text += QStringLiteral(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    text += QStringLiteral(" - %1/%2 videos").arg(finished).arg(m_videos);
    if (writing == 1 && !writingWhat.isEmpty())
        text += QStringLiteral(", writing ") + writingWhat;
    else if (writing > 0)
        text += QStringLiteral(", writing the outputs of %1").arg(writing);
    // "\r" returns to the line's start and ESC[K erases to its end, so the new text overwrites the
    // old in place. No newline is written, so the next draw reuses the line.
    std::fputs(("\r\033[K" + text.toLocal8Bit()).constData(), stderr);
    std::fflush(stderr);
    m_shown = true;
}

void Progress::clear()
{
    // Only a line actually drawn on a terminal is wiped; in a log nothing was drawn.
    if (m_tty && m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_shown = false;
    }
}

} // namespace BatchCommand
