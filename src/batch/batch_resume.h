#pragma once
// What `--skip-existing` may keep. Beside a video's outputs the command writes a small
// record, DIR/NAME.done, once they are whole: the set-up's SHA-256, the range asked for
// and the program's version. A later batch keeps the outputs only when its own set-up,
// range and version are the same; otherwise the video is tracked again and the summary
// says why.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace BatchResume {

struct Stamp {
    QString setupSha256;  // hex
    int32_t start = 0;    // as asked: 0 for the set-up's or 1
    int32_t stop = 0;     // 0 for the set-up's or the video's last
    QString version;

    bool operator==(const Stamp&) const = default;
};

// DIR/NAME.done, NAME the video's file name without its extension.
QString recordPath(const QString& outDir, const QString& video);

// The record's text (JSON).
QByteArray record(const Stamp& stamp);
// The stamp a record holds; nullopt when it is none.
std::optional<Stamp> readRecord(const QByteArray& bytes);

// Why outputs that exist are not kept for `wanted`: no record beside them, or one made
// with another set-up, range or version. Empty when they are kept.
QString whyTrackAgain(const QString& recordPath, const Stamp& wanted);

// The SHA-256 of the file at path, in hex; empty with *why when it cannot be read.
QString sha256Of(const QString& path, QString* why);

} // namespace BatchResume
