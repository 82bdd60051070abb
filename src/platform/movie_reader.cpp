// Frame-exact reading: the decoder session finds each frame, the cache keeps what the caller
// is likely to ask for next, and the read-ahead decodes a forward run's next frames while the
// caller works on this one. Here: opening, and the reader's face to the program; which
// frames to keep and where to start decoding from are movie_reader_fetch.cpp's.
#include "platform/movie_reader_impl.h"
#include "platform/numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The most a list of frames takes in the message given on opening a video.
constexpr int kNoteListWidth = 160;

// Converting a frame is mostly moving memory, which a second thread speeds up well where
// there are cores to spare; more would take them from the decoder.
std::atomic<int> g_conversionThreads{std::clamp(QThread::idealThreadCount() / 4, 1, 2)};

QString entryKind(const QFileInfo& info)
{
    if (info.isDir())
        return QStringLiteral("a folder");
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("a link that leads to no file");
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a named pipe");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("a device");
        if (S_ISSOCK(st.st_mode))
            return QStringLiteral("a socket");
    }
#endif
    return QStringLiteral("not a file of data");
}

} // namespace

MovieReader::MovieReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

MovieReader::~MovieReader() = default;

std::unique_ptr<MovieReader> MovieReader::open(const QString& path, QString* error)
{
    return open(path, error, {});
}

std::unique_ptr<MovieReader> MovieReader::openAnother(QString* error) const
{
    auto impl = std::make_unique<Impl>(d->session.opening());
    QString message;
    if (!impl->openAgain(*d, &message)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
}

std::unique_ptr<MovieReader> MovieReader::open(const QString& path, QString* error,
                                               const std::function<bool(double done)>& progress)
{
    movieav::quietLogging();
    movieav::largeBuffersFromTheSystem();
    QString message;
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No video file was given.");
        return nullptr;
    }
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        if (error)
            *error = QStringLiteral("\"%1\" could not be found.").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    if (!info.isFile()) {
        // A folder, a named pipe (which would block the program until someone writes
        // to it), a device or a link that leads nowhere.
        if (error)
            *error = QStringLiteral("\"%1\" is not a regular file (%2).")
                         .arg(QDir::toNativeSeparators(path), entryKind(info));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    if (!impl->open(path, &message, progress)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
}

int MovieReader::width() const
{
    return d->session.width();
}

int MovieReader::height() const
{
    return d->session.height();
}

double MovieReader::frameRate() const
{
    return d->session.table().rate;
}

bool MovieReader::variableFrameRate() const
{
    return d->session.table().variableRate;
}

QString MovieReader::openingNote() const
{
    QStringList parts;
    const QString name = QFileInfo(d->session.path()).fileName();
    if (d->session.table().variableRate)
        parts << QStringLiteral("The frame rate of \"%1\" varies. Its frames are taken one after the other at its "
                                "mean rate of %2 frames per second; the times shown are computed from that rate and "
                                "may differ from the recording's own clock.")
                     .arg(name, Str(d->session.table().rate));
    if (const QString end = endNote(); !end.isEmpty())
        parts << end;
    const std::vector<int> lost = missingFrames();
    if (!lost.empty())
        parts << QStringLiteral("In \"%1\", %2 %3 missing from the file: %4 shown black, and a tracking run "
                                "carries the values of the frame before over %5.")
                     .arg(name, FrameRanges(lost, kNoteListWidth), lost.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                          lost.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                          lost.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    const std::vector<int> hurt = damagedFrames();
    if (!hurt.empty())
        parts << QStringLiteral("In \"%1\", %2 %3 damaged: %4 shown as decoded, and values tracked in %5 may be "
                                "wrong.")
                     .arg(name, FrameRanges(hurt, kNoteListWidth), hurt.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                          hurt.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                          hurt.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    return parts.join(QStringLiteral("\n\n"));
}

std::vector<int> MovieReader::missingFrames() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    std::vector<int> out;
    for (int k = 0; k < static_cast<int>(d->session.table().decodeOf.size()); ++k)
        if (d->session.table().decodeOf[k] < 0 || d->session.foundMissing(k))
            out.push_back(k);
    return out;
}

std::vector<int> MovieReader::damagedFrames() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    std::vector<int> out;
    for (int k : d->session.damaged())
        if (!d->session.foundMissing(k))
            out.push_back(k);
    return out;
}

std::vector<int> MovieReader::checksumOnlyFrames() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    // Only those still told intact: decoding a group again (on one thread, or in full)
    // may find damage that the decoding at opening did not, and a frame told damaged or
    // missing is never also said to decode without damage.
    std::vector<int> frames;
    for (int k : d->session.checksumOnly())
        if (!d->session.damaged().count(k) && !d->session.isMissing(k))
            frames.push_back(k);
    return frames;
}

QString MovieReader::checksumNote() const
{
    const std::vector<int> frames = checksumOnlyFrames();
    if (frames.empty())
        return QString();
    return QStringLiteral("checksum failed in %1; decoding found no damage").arg(FrameRanges(frames));
}

bool MovieReader::checkWhole(const std::function<bool(int frame)>& going)
{
    for (int k = 0; k < frameCount(); ++k) {
        if (going && !going(k))
            return false;
        std::unique_lock<std::mutex> guard(d->lock);
        d->request(k, false, guard);
    }
    return true;
}

bool MovieReader::isDamaged(int index) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->session.damaged().count(index) > 0 && !d->session.foundMissing(index);
}

QString FrameRanges(const std::vector<int>& indices, int width)
{
    struct Run {
        QString text;
        int frames;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < indices.size();) {
        size_t j = i;
        while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1)
            ++j;
        runs.push_back({j == i ? QString::number(indices[i] + 1)
                               : QStringLiteral("%1-%2").arg(indices[i] + 1).arg(indices[j] + 1),
                        static_cast<int>(j - i + 1)});
        i = j + 1;
    }
    if (runs.empty())
        return QString();
    const QString word = indices.size() == 1 ? QStringLiteral("frame ") : QStringLiteral("frames ");
    const auto joined = [&](size_t count) {
        QString text = word;
        for (size_t r = 0; r < count; ++r) {
            if (r > 0)
                text += r + 1 == count && count == runs.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
            text += runs[r].text;
        }
        return text;
    };
    const QString all = joined(runs.size());
    if (width <= 0 || all.size() <= width)
        return all;
    // As many runs as fit before the count of the frames left out; at least one.
    QString best;
    int left = static_cast<int>(indices.size());
    for (size_t count = 1; count < runs.size(); ++count) {
        left -= runs[count - 1].frames;
        const QString text = joined(count) + QStringLiteral(" and %1 more: see Check Video").arg(left);
        if (count > 1 && text.size() > width)
            break;
        best = text;
    }
    return best;
}

QString FrameDamageList(const std::vector<int>& missing, const std::vector<int>& damaged)
{
    constexpr int kListWidth = 44;
    QStringList parts;
    if (!missing.empty())
        parts << FrameRanges(missing, kListWidth) + QStringLiteral(" missing");
    if (!damaged.empty())
        parts << FrameRanges(damaged, kListWidth) + QStringLiteral(" damaged");
    return parts.join(QStringLiteral(", "));
}

int MovieReader::frameCount() const
{
    return static_cast<int>(d->session.table().decodeOf.size());
}

// Frames the header claims past the file's end that have no place of their own: the
// count the file holds is not the video's, and a run over "all frames" stops short.
QString MovieReader::endNote() const
{
    const int claimed = framesClaimed();
    if (claimed <= 0)
        return QString();
    return QStringLiteral("\"%1\" ends at frame %2; its header gives %3 frames. The frames after frame %2 "
                          "were lost from the file: they cannot be shown or tracked.")
        .arg(QFileInfo(d->session.path()).fileName())
        .arg(frameCount())
        .arg(claimed);
}

int MovieReader::framesClaimed() const
{
    const int claimed = d->session.table().framesClaimed;
    return claimed > frameCount() ? claimed : 0;
}

double MovieReader::duration() const
{
    return frameCount() / d->session.table().rate;
}

double MovieReader::presentationTime(int index) const
{
    const movieindex::PacketIndex& table = d->session.table();
    const double grid = FrameTime(index, table.rate);
    const int count = frameCount();
    const auto stamp = [&](int k) {
        const int p = k >= 0 && k < count ? table.decodeOf[k] : -1;
        return p >= 0 ? table.packets[p].pts : movieindex::kNoTime;
    };
    const int64_t own = stamp(index);
    const double tick = movieindex::toDouble(d->session.timeBase());
    if (own == movieindex::kNoTime || !(tick > 0))
        return grid;
    // The first frame with a timestamp sets the origin; where the first frames were lost it
    // stands at its place on the grid.
    for (int k = 0; k <= index; ++k)
        if (const int64_t first = stamp(k); first != movieindex::kNoTime)
            return FrameTime(k, table.rate) + double(own - first) * tick;
    return grid;
}

void MovieReader::setPosition(double seconds)
{
    d->current = FrameIndexAt(seconds, d->session.table().rate, frameCount());
    // Kept as set, but within the movie, so that setting it back lands on the same frame.
    double t = seconds > 0 ? seconds : 0;
    const double last = FrameTime(frameCount() - 1, d->session.table().rate);
    if (!(t <= last))
        t = last;
    d->position = t;
}

double MovieReader::position() const
{
    return d->position;
}

int MovieReader::currentIndex() const
{
    return d->current;
}

QImage MovieReader::picture()
{
    return d->picture(d->current);
}

QImage MovieReader::frame(int index)
{
    return d->picture(index);
}

bool MovieReader::pictureRegions(const std::vector<QRect>& regions, QImage& into)
{
    return d->regions(d->current, regions, into);
}

void MovieReader::releaseDecoder()
{
    // The read-ahead decodes with the session: it stops first, outside the lock.
    d->ahead.stop();
    std::lock_guard<std::mutex> guard(d->lock);
    // Frames kept as decoded hold the decoder's buffers, which go back to the system only
    // once none is held.
    d->cache.eraseDecoded();
    d->session.letGo();
#ifdef __GLIBC__
    // Buffers below kLargeBuffer came from heaps of the decoder's threads' own, which keep
    // what is freed unless asked to give it back.
    malloc_trim(0);
#endif
}

void MovieReader::setCacheLimit(int64_t bytes)
{
    std::unique_lock<std::mutex> guard(d->lock);
    d->cache.limit = std::max<int64_t>(0, bytes);
    d->session.setKeptBytes(d->cache.limit);
    d->cache.evictFor(0);
    if (!d->roomToReadAhead()) {
        guard.unlock();
        d->ahead.stop();
    }
}

QString MovieReader::filePath() const
{
    return d->session.path();
}

QString MovieReader::codecName() const
{
    return d->session.codecName();
}

bool MovieReader::isMissing(int index) const
{
    if (index < 0 || index >= frameCount())
        return false;
    std::lock_guard<std::mutex> guard(d->lock);
    return d->session.isMissing(index);
}

int MovieReader::conversionThreads()
{
    return g_conversionThreads.load(std::memory_order_relaxed);
}

void MovieReader::setConversionThreads(int threads)
{
    g_conversionThreads.store(std::clamp(threads, 1, 8), std::memory_order_relaxed);
}

void MovieReader::waitForReadAhead()
{
    std::unique_lock<std::mutex> guard(d->lock);
    d->ahead.waitIdle(guard);
}

MovieReader::Counters MovieReader::counters() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    Counters c = d->counters;
    c.seeks = d->session.counters().seeks;
    c.packetsDecoded = d->session.counters().packetsDecoded;
    c.missedLandings = d->session.counters().missedLandings;
    c.cachedBytes = d->cache.bytes;
    return c;
}
