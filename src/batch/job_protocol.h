#pragma once
// The lines a job writes to the command that started it, one word and its values a line:
// the job writes them and the command reads them through these names only, so the two
// cannot drift apart.
#include <QLatin1String>
#include <QString>

namespace JobProtocol {

inline constexpr QLatin1String kFrames("frames");      // first last: the range it tracks
inline constexpr QLatin1String kProgress("progress");  // frame: where the run is
inline constexpr QLatin1String kWriting("writing");    // the run ended: its outputs are being written
inline constexpr QLatin1String kMissing("missing");    // frame ranges with no picture
inline constexpr QLatin1String kDamaged("damaged");    // frame ranges with a damaged picture
inline constexpr QLatin1String kLost("lost");          // how many dots the run lost
// points points-searched nothing(0|1): a data set's points its searches found nothing for
inline constexpr QLatin1String kNotFound("notfound");
inline constexpr QLatin1String kNote("note");          // a text for the user
inline constexpr QLatin1String kChecksum("checksum");  // the reader's note of a checksum that failed
inline constexpr QLatin1String kSync("sync");          // the cells of an accepted fit
inline constexpr QLatin1String kCamera("camera");      // the cells of the camera's match
inline constexpr QLatin1String kVideo("video");        // size sha256: the video the outputs were made from
// The last line: "done FRAMES SECONDS MISSING DAMAGED", or "error WHY".
inline constexpr QLatin1String kDone("done");
inline constexpr QLatin1String kError("error");

// One line of the protocol: the word, a space, the rest.
inline QString line(QLatin1String word, const QString& rest)
{
    return word + QLatin1Char(' ') + rest;
}

// The word a line starts with, and what follows it.
inline QString wordOf(const QString& line)
{
    return line.section(QLatin1Char(' '), 0, 0);
}
inline QString restOf(const QString& line)
{
    return line.section(QLatin1Char(' '), 1);
}

} // namespace JobProtocol
