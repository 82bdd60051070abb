#pragma once
// The recovery folder: while a run goes on (every few seconds or so many frames) and when
// it ends, the store's tracked data and the set-up are kept in a folder of the user's data
// location, so that work of a program that died (a crash, the machine's power, a killed
// session) can be offered back at the next start.
//
// Layout, under the folder given to begin():
//   lock          held by the one instance that keeps its work here (QLockFile)
//   current/      the newest whole generation: manifest.json, the data files, setup.json
//   previous/     the generation before it
//   replaced/     what the user let go last ("Discard" before a command replaced it), kept
//                 until a clean quit; never offered at a start
// A generation is written whole into a folder of its own (each file written and synced,
// then renamed) and only then takes the name "current", the one before becoming
// "previous": a program killed at any moment leaves at least one whole generation.
//
// The data files are the program's own tab-separated files, written and read by the same
// code as File > Save tracked data and the readers, so what comes back is what a save
// would have written. Taking a generation copies the values (quick); formatting and
// writing them happens on a thread of its own, off the run's path.
#include "analysis/tracking_state.h"
#include "datafiles/trackedfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Recovery {

inline constexpr int kFormatVersion = 1;

// What a generation holds, as its manifest tells it.
struct Manifest {
    QString videoPath;       // the video's path as it was opened; empty without a video
    QString videoName;       // its bare name
    int32_t totalFrames = 0;
    int32_t start = 0, stop = 0;  // the range
    int32_t framesDone = 0;  // the last frame tracked when the generation was taken
    bool running = false;    // taken during a run
    int32_t trackMode = 0, dotType = 0;
    QDateTime taken;         // local time
    QStringList files;       // the data files (data.dot, data.are, data.bor, data.led)
    bool hasSetup = false;   // setup.json
    std::vector<qint64> sizes;  // of each of files, then of setup.json
};

// The folder's place: "recovery" in the user's data location (QStandardPaths::AppDataLocation).
QString defaultFolder();

// Takes the folder for this instance: its lock, and the generations another instance left
// (one that died: a live one keeps its lock). False when another live instance holds it:
// this one then keeps nothing. Half-written generations a killed program left go.
bool begin(const QString& folder);
// Whether this instance keeps its work (begin() succeeded and end() was not called).
bool held();
// Waits for the writing going on, and lets go of the lock; the generations stay.
void end();

// The newest whole generation in the folder, with its manifest; nullopt when there is none.
// *where receives its folder.
std::optional<Manifest> leftOver(QString* where);

// Removes the generations: nothing needs keeping any more (all saved, the user let the
// kept work go). With `replacedToo`, what was replaced goes as well (a clean quit).
void clear(bool replacedToo = false);

// What the video opened is called on the disk, for the manifest.
void setVideoPath(const QString& path);

// A generation taken from the store now: the data of each kind the store holds, the
// set-up, and the manifest's facts. Writes nothing yet.
struct Generation {
    bool replaced = false;  // written as replaced/, not as the newest generation
    Manifest manifest;
    std::vector<DataFiles::TrackedData> data;  // values copied, never left in the store
    QByteArray setup;                          // a set-up file's text; empty: none
};
Generation take(const TrackingState& state, const QByteArray& setupJson, int32_t framesDone, bool running);

// Hands a generation to the writing thread; a generation still waiting is replaced by
// this newer one. Does nothing unless held().
void keep(Generation g);
// Waits until every generation handed over is on the disk (or failed).
void flush();

// A run's moments. runStarts and runEnds are called on the event thread; frameDone on the
// run's thread after each frame, which takes a generation when one is due (every
// `seconds`, or `frames` frames, whichever comes first, counted from the last) and hands
// it over. With nothing held, each is a test of one flag.
void runStarts(const TrackingState& state, const QByteArray& setupJson);
void frameDone(int32_t frame);
void runEnds(const TrackingState& state, const QByteArray& setupJson);
void setInterval(double seconds, int32_t frames);

// The data sets and set-up of a generation, parsed whole and checked; nullopt with
// *problem when any file is missing, cut short or malformed (nothing is changed then).
struct Restored {
    Manifest manifest;
    std::vector<DataFiles::TrackedData> data;
    QByteArray setup;
};
std::optional<Restored> read(const QString& generationFolder, QString* problem);

// The sentence that offers a generation back: the video, the frames and the time.
QString describe(const Manifest& m);

// While the data of a kind are taken, the store is put in the view they were made in (a
// generation's header names the view of its positions, whatever view is in force): the
// hook does so and returns what puts the view back. Null: the store is taken as it is.
void setDataViewHook(std::function<std::shared_ptr<void>(DataFiles::Kind)> hook);

// Tests only: called on the writing thread after each generation took its place.
void setWrittenHook(std::function<void(const Manifest&)> hook);
// Tests only: a generation due while the one before is still being written waits for it
// rather than being passed over, so a run keeps one every `frames` frames however slow
// the disk or loaded the machine (a test then knows which frames a generation holds).
void setWaitForWriter(bool wait);

} // namespace Recovery
