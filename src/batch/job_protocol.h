#pragma once
// The lines a job writes to the command that started it, one word and its values a line:
// the job writes them and the command reads them through these names only, so the two
// cannot drift apart.
#include <QLatin1String>
#include <QString>

namespace JobProtocol {

inline constexpr QLatin1String kFrames("frames");      // START STOP: the range the run goes over, once the video is open
inline constexpr QLatin1String kProgress("progress");  // FRAME: the run is at FRAME
// The run ended: its outputs are being written; "writing PERCENT FILE" as each file is
// written, FILE the path it is saved at, PERCENT how much of it is (0..100).
inline constexpr QLatin1String kWriting("writing");
inline constexpr QLatin1String kMissing("missing");    // RANGES ("21-23 31"): frames of the run with no picture
inline constexpr QLatin1String kDamaged("damaged");    // RANGES: frames of the run that decoded with damage
inline constexpr QLatin1String kLost("lost");          // N: the dots the run lost on the way
// POINTS SEARCHED NOTHING(0|1): a data set's points its searches found nothing for, of
// those searched, and whether they found nothing at all
inline constexpr QLatin1String kNotFound("notfound");
inline constexpr QLatin1String kNote("note");          // TEXT: something the program told on the way
inline constexpr QLatin1String kChecksum("checksum");  // TEXT: the reader's note of a checksum that failed
// TEXT: the reader's note of a file that ends before the frames its header gives, where
// those lost have no places to be told missing at
inline constexpr QLatin1String kEnds("ends");
inline constexpr QLatin1String kSync("sync");          // CELLS: the fit to the recording (batch_sync.h)
inline constexpr QLatin1String kCamera("camera");      // CELLS: the camera's match (batch_sync.h)
// TEXT: a clip of a recording group tracked, its flash onsets (batch_group.h); the job then
// waits for the onsets of the group's other clips before it writes its tables.
inline constexpr QLatin1String kFlashes("flashes");
// SIZE SHA256: the video the outputs were made from, for the record --skip-existing keeps
// them by (batch_resume.h)
inline constexpr QLatin1String kVideo("video");
// SIZE SHA256 FILE: an output as it was written (hashed on its way to the disk), for that
// record; FILE the path it was saved at.
inline constexpr QLatin1String kOutput("output");
// The last line: "done FRAMES SECONDS MISSING DAMAGED" once the outputs are saved (the
// counts of frames with no picture and with damage), or "error TEXT": nothing was saved.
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
