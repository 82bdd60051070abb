#pragma once
// What the command tells on standard error as the batch goes: its lines, and on a terminal
// one progress line redrawn in place.
#include <QElapsedTimer>
#include <QString>

#include <cstdint>

namespace BatchCommand {

// A line on standard error, written at once.
void say(const QString& line);
// The system's words for an errno value.
QString systemReason(int err);

// Progress: on a terminal, one line redrawn in place; in a log, nothing but the lines of
// each video and, every few seconds, of the batch.
class Progress {
public:
    Progress(int videos, bool tty) : m_videos(videos), m_tty(tty) { m_clock.start(); }

    // A line of its own, above the progress line; that comes back with the next update.
    void line(const QString& text);

    // The batch as a log tells it every few seconds, where no line is redrawn: "12 of 40
    // videos, 3 failed, about 40 min left". Nothing before its time, or on a terminal.
    void logBatch(int finished, int failed, int64_t done, int64_t known, int knownVideos, int unknown);

    // `done`: frames of the finished videos; `known`: the frames of every video whose
    // length is known, and `unknown` the videos whose length is not.
    // `writing`: the videos whose frames are all tracked and whose outputs are being written;
    // `writingWhat` the file one of them writes and how much of it, when it told one. A
    // change in the writing is drawn at once.
    void update(int finished, int64_t done, int64_t known, int knownVideos, int unknown, int writing,
                const QString& writingWhat = {});

    void clear();

private:
    // How often a log gets the batch's line.
    static constexpr qint64 kBatchLogEveryMs = 5000;
    int m_videos;
    bool m_tty;
    bool m_shown = false;
    // The writing the line last told: a change is drawn at once, never a stale frame.
    int m_writingShown = 0;
    QElapsedTimer m_clock, m_lastDraw, m_lastLog;
};

} // namespace BatchCommand
