/*
 * Reads frame times, frame states and file facts from the open movie for the results table and the
 * recording fit. FrameTimes asks FrameSource for each frame's own time and state, and
 * MarkerSignalOf pairs those with the SyncBuffer counts. ReaderFactsOf takes what the reader
 * knows, and AddFileFacts adds the file's name, size and SHA-256. The hash is kept in one
 * process-wide record behind a mutex, keyed by absolute path, size, time of change and status
 * change time. Hashing runs outside the lock, so two callers can both hash the same file.
 */
#include "run/movie_facts.h"

#include "platform/framesource.h"
#include "platform/frametime.h"
#include "platform/movie.h"
#include "state/init.h"

#include <QDateTime>
#include <QFileInfo>

#include <mutex>

namespace MovieFacts {

void FrameTimes(MovieReader* movie, int32_t first, int32_t last, double rate, int32_t count,
                std::vector<double>& times, std::vector<ResultsTable::FrameStatus>& status)
{
    times.clear();
    status.clear();
    // n is 64-bit so that ++n cannot overflow when last is the largest int32_t.
    for (int64_t n = first; n <= last; ++n) {
        const int32_t f = int32_t(n);
        if (!movie) {
            times.push_back(FrameNumberTime(f, rate));
            status.push_back(ResultsTable::FrameStatus::Ok);
            continue;
        }
        times.push_back(FrameSource::OwnTimeOfFrame(*movie, f, rate, count));
        switch (FrameSource::StateOfFrame(*movie, f, rate, count)) {
        case FrameSource::FrameState::Intact: status.push_back(ResultsTable::FrameStatus::Ok); break;
        case FrameSource::FrameState::Damaged: status.push_back(ResultsTable::FrameStatus::Damaged); break;
        case FrameSource::FrameState::Missing: status.push_back(ResultsTable::FrameStatus::Missing); break;
        }
    }
}

RecordingSync::MarkerSignal MarkerSignalOf(MovieReader* movie, int32_t first, int32_t last, double rate,
                                           int32_t count)
{
    RecordingSync::MarkerSignal s;
    s.firstFrame = first;
    std::vector<ResultsTable::FrameStatus> status;
    FrameTimes(movie, first, last, rate, count, s.times, status);
    // One count and one missing flag per frame from first to last, in the same order as times.
    for (size_t i = 0; i < status.size(); ++i) {
        const int32_t f = first + int32_t(i);
        s.counts.push_back(Init::SyncBuffer(f));
        s.missing.push_back(status[i] == ResultsTable::FrameStatus::Missing);
    }
    return s;
}

namespace {

struct HashKept {
    std::mutex lock;
    QString path;
    // -1 means no file is kept yet.
    qint64 size = -1;
    QDateTime changed, statusChanged;
    ResultsTable::VideoFacts facts;
    // Counts every call to fileFacts, including those whose result is not kept.
    int64_t made = 0;
};

HashKept& kept()
{
    // A function-local static, made once on first use.
    static HashKept k;
    return k;
}

} // namespace

void AddFileFacts(ResultsTable::VideoFacts& v, const QString& path)
{
    HashKept& k = kept();
    const QFileInfo info(path);
    const QString where = info.absoluteFilePath();
    const qint64 size = info.size();
    // The time of change can be set back (a copy that keeps it); the status change time
    // cannot, and moves with any write or replacement of the file.
    const QDateTime changed = info.lastModified();
    const QDateTime statusChanged = info.fileTime(QFileDevice::FileMetadataChangeTime);
    ResultsTable::VideoFacts file;
    {
        const std::lock_guard<std::mutex> held(k.lock);
        // A kept hash is reused only for an existing file whose path, size, time of change and
        // valid status change time all match; an empty path is never reused.
        if (!path.isEmpty() && info.isFile() && k.path == where && k.size == size && k.changed == changed
            && k.statusChanged == statusChanged && statusChanged.isValid())
            file = k.facts;
    }
    // An empty sha256 means nothing was reused; it is also what a failed hash leaves, and such a
    // result is never kept.
    if (file.sha256.isEmpty()) {
        file = ResultsTable::fileFacts(path);
        const std::lock_guard<std::mutex> held(k.lock);
        ++k.made;
        // Kept only when the file read is the one measured before it: a file changed
        // meanwhile is hashed again next time.
        const QFileInfo after(path);
        if (!file.sha256.isEmpty() && after.size() == size && after.lastModified() == changed
            && after.fileTime(QFileDevice::FileMetadataChangeTime) == statusChanged && file.sizeBytes == size) {
            k.path = where;
            k.size = size;
            k.changed = changed;
            k.statusChanged = statusChanged;
            k.facts = file;
        }
    }
    // Only the file fields are copied, so the reader's facts already in v stay.
    v.fileName = file.fileName;
    v.sizeBytes = file.sizeBytes;
    v.sha256 = file.sha256;
}

int64_t FilesHashed()
{
    const std::lock_guard<std::mutex> held(kept().lock);
    return kept().made;
}

ResultsTable::VideoFacts VideoFactsOf(MovieReader* movie, const QString& path, double rate, int32_t count)
{
    ResultsTable::VideoFacts v = ReaderFactsOf(movie, rate, count);
    AddFileFacts(v, path);
    return v;
}

ResultsTable::VideoFacts ReaderFactsOf(MovieReader* movie, double rate, int32_t count)
{
    ResultsTable::VideoFacts v;
    // Without a movie, the facts stay at their defaults.
    if (!movie)
        return v;
    v.width = movie->width();
    v.height = movie->height();
    v.frameRate = rate;
    v.frameCount = count;
    v.variableRate = movie->variableFrameRate();
    // Frame numbers of the pictures missing or damaged, as the program numbers its frames.
    for (int32_t n = 1; n <= count; ++n) {
        switch (FrameSource::StateOfFrame(*movie, n, rate, count)) {
        case FrameSource::FrameState::Missing: v.missingFrames.push_back(n); break;
        case FrameSource::FrameState::Damaged: v.damagedFrames.push_back(n); break;
        case FrameSource::FrameState::Intact: break;
        }
    }
    for (int k : movie->checksumOnlyFrames())
        v.checksumOnlyFrames.push_back(k + 1);
    v.checksumNote = movie->checksumNote();
    v.headerFrames = movie->framesClaimed();
    return v;
}

} // namespace MovieFacts
