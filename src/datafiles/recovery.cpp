#include "datafiles/recovery.h"

#include "datafiles/setupfile.h"
#include "platform/atomicsave.h"
#include "state/init.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Recovery {

namespace {

const QString kCurrent = QStringLiteral("current");
const QString kPrevious = QStringLiteral("previous");
const QString kIncoming = QStringLiteral("incoming-");
const QString kReplaced = QStringLiteral("replaced");
const QString kManifest = QStringLiteral("manifest.json");
const QString kSetup = QStringLiteral("setup.json");

// The largest file a generation may hold: the data files' own limit.
constexpr qint64 kLargestFile = qint64(64) << 20;

using Clock = std::chrono::steady_clock;

struct Keeper {
    QString folder;
    std::unique_ptr<QLockFile> lock;
    QString videoPath;

    std::thread writer;
    std::mutex m;
    std::condition_variable cv;
    std::optional<Generation> pending;  // guarded by m
    std::optional<Generation> pendingReplaced;  // guarded by m: never dropped for a newer one
    bool writing = false;               // guarded by m
    bool stop = false;                  // guarded by m
    int incoming = 0;                   // the writer's only
    std::function<void(const Manifest&)> written;
    std::function<std::shared_ptr<void>(DataFiles::Kind)> dataView;

    // A run's checkpoints: set on the event thread before the run, read on its thread.
    std::atomic<bool> running{false};
    const TrackingState* runState = nullptr;
    QByteArray runSetup;
    Clock::time_point last;
    int32_t lastFrame = 0;
    double pause = 0;  // seconds until the next generation at the least (see frameDone)
    double seconds = 5.0;
    int32_t frames = 5000;
    std::atomic<bool> waitForWriter{false};

    // A program that ends without end() (an exit from elsewhere) still stops its writer
    // rather than end with a thread running.
    ~Keeper()
    {
        if (!writer.joinable())
            return;
        {
            const std::lock_guard<std::mutex> held(m);
            stop = true;
        }
        cv.notify_all();
        writer.join();
    }
};

Keeper& keeper()
{
    static Keeper k;
    return k;
}

QString fileName(DataFiles::Kind kind)
{
    return QStringLiteral("data") + DataFiles::extension(kind);
}

std::optional<DataFiles::Kind> kindOf(const QString& name)
{
    for (DataFiles::Kind k : {DataFiles::Kind::Dot, DataFiles::Kind::Area, DataFiles::Kind::Border,
                              DataFiles::Kind::Sync})
        if (name == fileName(k))
            return k;
    return std::nullopt;
}

QByteArray manifestJson(const Manifest& m)
{
    QJsonObject o;
    o[QStringLiteral("format")] = kFormatVersion;
    o[QStringLiteral("video")] = m.videoPath;
    o[QStringLiteral("videoName")] = m.videoName;
    o[QStringLiteral("totalFrames")] = m.totalFrames;
    o[QStringLiteral("start")] = m.start;
    o[QStringLiteral("stop")] = m.stop;
    o[QStringLiteral("framesDone")] = m.framesDone;
    o[QStringLiteral("running")] = m.running;
    o[QStringLiteral("trackMode")] = m.trackMode;
    o[QStringLiteral("dotType")] = m.dotType;
    o[QStringLiteral("taken")] = m.taken.toString(Qt::ISODateWithMs);
    o[QStringLiteral("files")] = QJsonArray::fromStringList(m.files);
    o[QStringLiteral("setup")] = m.hasSetup;
    QJsonArray sizes;
    for (qint64 s : m.sizes)
        sizes.append(double(s));
    o[QStringLiteral("sizes")] = sizes;
    return QJsonDocument(o).toJson();
}

std::optional<Manifest> parseManifest(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toInt() != kFormatVersion)
        return std::nullopt;
    Manifest m;
    m.videoPath = o.value(QStringLiteral("video")).toString();
    m.videoName = o.value(QStringLiteral("videoName")).toString();
    m.totalFrames = o.value(QStringLiteral("totalFrames")).toInt();
    m.start = o.value(QStringLiteral("start")).toInt();
    m.stop = o.value(QStringLiteral("stop")).toInt();
    m.framesDone = o.value(QStringLiteral("framesDone")).toInt();
    m.running = o.value(QStringLiteral("running")).toBool();
    m.trackMode = o.value(QStringLiteral("trackMode")).toInt();
    m.dotType = o.value(QStringLiteral("dotType")).toInt();
    m.taken = QDateTime::fromString(o.value(QStringLiteral("taken")).toString(), Qt::ISODateWithMs);
    for (const QJsonValue& f : o.value(QStringLiteral("files")).toArray()) {
        // Only the names a generation is written with: nothing read from the folder can
        // name a file elsewhere.
        if (!kindOf(f.toString()))
            return std::nullopt;
        m.files << f.toString();
    }
    m.hasSetup = o.value(QStringLiteral("setup")).toBool();
    for (const QJsonValue& s : o.value(QStringLiteral("sizes")).toArray())
        m.sizes.push_back(qint64(s.toDouble(-1)));
    if (m.sizes.size() != size_t(m.files.size()) + (m.hasSetup ? 1 : 0))
        return std::nullopt;
    return m;
}

QByteArray readSmall(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = false;
    if (!QFileInfo(path).isFile() || QFileInfo(path).isSymLink() || QFileInfo(path).size() > kLargestFile
        || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    *ok = f.error() == QFileDevice::NoError;
    return bytes;
}

// The manifest of a generation whose files are all there at their sizes.
std::optional<Manifest> wholeGeneration(const QString& dir)
{
    bool ok = false;
    const QByteArray bytes = readSmall(dir + QLatin1Char('/') + kManifest, &ok);
    if (!ok)
        return std::nullopt;
    std::optional<Manifest> m = parseManifest(bytes);
    if (!m)
        return std::nullopt;
    QStringList names = m->files;
    if (m->hasSetup)
        names << kSetup;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QFileInfo info(dir + QLatin1Char('/') + names[i]);
        if (!info.isFile() || info.size() != m->sizes[size_t(i)])
            return std::nullopt;
    }
    return m;
}

void removeFolder(const QString& path)
{
    QDir d(path);
    if (d.exists())
        d.removeRecursively();
}

// On the writer's thread: the generation whole in a folder of its own, then in place.
void writeGeneration(Keeper& k, Generation& g)
{
    const QString dir = k.folder + QLatin1Char('/') + kIncoming + QString::number(++k.incoming);
    removeFolder(dir);
    if (!QDir().mkpath(dir))
        return;
    QString message;
    g.manifest.files.clear();
    g.manifest.sizes.clear();
    for (const DataFiles::TrackedData& d : g.data) {
        const QString name = fileName(d.kind);
        const QString path = dir + QLatin1Char('/') + name;
        if (!AtomicSave::saveText(path, [&d](QTextStream& out) { DataFiles::write(out, d); }, &message)) {
            removeFolder(dir);
            return;
        }
        g.manifest.files << name;
        g.manifest.sizes.push_back(QFileInfo(path).size());
    }
    g.manifest.hasSetup = !g.setup.isEmpty();
    if (g.manifest.hasSetup) {
        const QString path = dir + QLatin1Char('/') + kSetup;
        if (!AtomicSave::saveBytes(path, g.setup, &message)) {
            removeFolder(dir);
            return;
        }
        g.manifest.sizes.push_back(QFileInfo(path).size());
    }
    // The manifest last: a folder without one is no generation.
    if (!AtomicSave::saveBytes(dir + QLatin1Char('/') + kManifest, manifestJson(g.manifest), &message)) {
        removeFolder(dir);
        return;
    }
    if (g.replaced) {
        const QString replaced = k.folder + QLatin1Char('/') + kReplaced;
        removeFolder(replaced);
        if (!QDir().rename(dir, replaced))
            removeFolder(dir);
        return;
    }
    const QString current = k.folder + QLatin1Char('/') + kCurrent;
    const QString previous = k.folder + QLatin1Char('/') + kPrevious;
    // Killed between these steps, the folder still holds a whole generation: "previous"
    // (or the new one under its own name, which the next start does not read, with the
    // one before as "previous").
    removeFolder(previous);
    if (QFileInfo(current).isDir() && !QDir().rename(current, previous)) {
        removeFolder(dir);
        return;
    }
    if (!QDir().rename(dir, current)) {
        removeFolder(dir);
        return;
    }
    if (k.written)
        k.written(g.manifest);
}

void writerLoop()
{
    Keeper& k = keeper();
    std::unique_lock<std::mutex> held(k.m);
    for (;;) {
        k.cv.wait(held, [&k] { return k.stop || k.pending || k.pendingReplaced; });
        std::optional<Generation>& next = k.pendingReplaced ? k.pendingReplaced : k.pending;
        if (!next)
            return;
        Generation g = std::move(*next);
        next.reset();
        k.writing = true;
        held.unlock();
        writeGeneration(k, g);
        held.lock();
        k.writing = false;
        k.cv.notify_all();
    }
}

} // namespace

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
}

bool begin(const QString& folder)
{
    Keeper& k = keeper();
    if (k.lock)
        return true;
    if (!QDir().mkpath(folder))
        return false;
    auto lock = std::make_unique<QLockFile>(folder + QStringLiteral("/lock"));
    // A live instance may hold the lock for days; one that died leaves it to the next,
    // which QLockFile tells by the process it names.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    k.folder = folder;
    k.lock = std::move(lock);
    for (const QString& name : QDir(folder).entryList({kIncoming + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot))
        removeFolder(folder + QLatin1Char('/') + name);
    {
        const std::lock_guard<std::mutex> held(k.m);
        k.stop = false;
    }
    k.writer = std::thread(writerLoop);
    return true;
}

bool held()
{
    return keeper().lock != nullptr;
}

void end()
{
    Keeper& k = keeper();
    if (!k.lock)
        return;
    k.running.store(false);
    {
        const std::lock_guard<std::mutex> held(k.m);
        k.stop = true;
    }
    k.cv.notify_all();
    if (k.writer.joinable())
        k.writer.join();
    k.lock->unlock();
    k.lock.reset();
    k.pending.reset();
    k.pendingReplaced.reset();
    k.folder.clear();
}

std::optional<Manifest> leftOver(QString* where)
{
    const Keeper& k = keeper();
    if (k.folder.isEmpty())
        return std::nullopt;
    for (const QString& name : {kCurrent, kPrevious}) {
        const QString dir = k.folder + QLatin1Char('/') + name;
        if (std::optional<Manifest> m = wholeGeneration(dir)) {
            *where = dir;
            return m;
        }
    }
    return std::nullopt;
}

void clear(bool replacedToo)
{
    Keeper& k = keeper();
    if (!k.lock)
        return;
    std::unique_lock<std::mutex> held(k.m);
    k.pending.reset();
    k.cv.wait(held, [&k] { return !k.writing; });
    removeFolder(k.folder + QLatin1Char('/') + kCurrent);
    removeFolder(k.folder + QLatin1Char('/') + kPrevious);
    if (replacedToo)
        removeFolder(k.folder + QLatin1Char('/') + kReplaced);
}

void setVideoPath(const QString& path)
{
    keeper().videoPath = path;
}

Generation take(const TrackingState& state, const QByteArray& setupJson, int32_t framesDone, bool running)
{
    Generation g;
    Manifest& m = g.manifest;
    m.videoPath = keeper().videoPath;
    m.videoName = Init::MovieFileName;
    m.totalFrames = Init::TotalNrFrames;
    m.start = Init::StartTrackNr;
    m.stop = Init::StopTrackNr;
    m.framesDone = framesDone;
    m.running = running;
    m.trackMode = Init::TrackMode;
    m.dotType = Init::DotType;
    m.taken = QDateTime::currentDateTime();
    g.setup = setupJson;

    std::vector<DataFiles::Kind> kinds;
    if (Init::BorderDataAvailable)
        kinds.push_back(DataFiles::Kind::Border);
    if (Init::DotDataAvailable)
        kinds.push_back(Init::DotType == 2 ? DataFiles::Kind::Area : DataFiles::Kind::Dot);
    if (Init::SyncData)
        kinds.push_back(DataFiles::Kind::Sync);
    std::vector<int32_t> scratch;
    for (DataFiles::Kind kind : kinds) {
        QString problem;
        const std::shared_ptr<void> asMade = keeper().dataView ? keeper().dataView(kind) : nullptr;
        std::optional<DataFiles::TrackedData> d = DataFiles::capture(kind, state, &problem);
        if (!d)
            continue;
        // The values copied now: the store goes on changing while the copy is written.
        const int32_t per = std::max(d->valuesPerFrame(), 0);
        d->values.reserve(size_t(d->frameCount()) * size_t(per));
        for (int32_t r = 0; r < d->frameCount(); ++r) {
            const int32_t* v = d->rowValues(r, scratch);
            d->values.insert(d->values.end(), v, v + per);
        }
        d->valuesInStore = false;
        g.data.push_back(std::move(*d));
    }
    return g;
}

void keep(Generation g)
{
    Keeper& k = keeper();
    if (!k.lock)
        return;
    {
        const std::lock_guard<std::mutex> held(k.m);
        (g.replaced ? k.pendingReplaced : k.pending) = std::move(g);
    }
    k.cv.notify_all();
}

void flush()
{
    Keeper& k = keeper();
    std::unique_lock<std::mutex> held(k.m);
    k.cv.wait(held, [&k] { return !k.pending && !k.pendingReplaced && !k.writing; });
}

void runStarts(const TrackingState& state, const QByteArray& setupJson)
{
    Keeper& k = keeper();
    if (!k.lock)
        return;
    k.runState = &state;
    k.runSetup = setupJson;
    k.last = Clock::now();
    k.lastFrame = 0;
    k.pause = k.seconds;
    k.running.store(true);
}

void frameDone(int32_t frame)
{
    Keeper& k = keeper();
    if (!k.running.load(std::memory_order_relaxed))
        return;
    if (k.lastFrame == 0)
        k.lastFrame = frame - 1;
    const Clock::time_point now = Clock::now();
    const bool due = frame - k.lastFrame >= k.frames || std::chrono::duration<double>(now - k.last).count() >= k.pause;
    if (!due)
        return;
    {
        // While the last generation is still being written the run goes on without taking
        // another: a copy of hours of border data waiting beside one being written would
        // double what the keeping costs in memory.
        std::unique_lock<std::mutex> held(k.m);
        if (k.waitForWriter.load())
            k.cv.wait(held, [&k] { return (!k.pending && !k.writing) || k.stop; });
        if (k.pending || k.writing)
            return;
    }
    keep(take(*k.runState, k.runSetup, frame, true));
    k.last = Clock::now();
    k.lastFrame = frame;
    // Taking a generation stops the run for as long as the copy takes: at most a fiftieth
    // of its time, however large the store grows.
    k.pause = std::max(k.seconds, 50.0 * std::chrono::duration<double>(k.last - now).count());
}

void runEnds(const TrackingState& state, const QByteArray& setupJson)
{
    Keeper& k = keeper();
    k.running.store(false);
    if (!k.lock)
        return;
    keep(take(state, setupJson, Init::NrTrackedFrames, false));
}

void setWaitForWriter(bool wait)
{
    keeper().waitForWriter.store(wait);
}

void setInterval(double seconds, int32_t frames)
{
    keeper().seconds = seconds;
    keeper().frames = std::max(frames, 1);
}

std::optional<Restored> read(const QString& dir, QString* problem)
{
    const std::optional<Manifest> m = wholeGeneration(dir);
    if (!m) {
        *problem = QStringLiteral("its files are not all there");
        return std::nullopt;
    }
    Restored r;
    r.manifest = *m;
    for (const QString& name : m->files) {
        bool ok = false;
        const QByteArray bytes = readSmall(dir + QLatin1Char('/') + name, &ok);
        QString why;
        std::optional<DataFiles::TrackedData> d =
            ok ? DataFiles::parse(bytes, *kindOf(name), &why) : std::nullopt;
        if (!d) {
            *problem = QStringLiteral("%1: %2").arg(name, ok ? why : QStringLiteral("it could not be read"));
            return std::nullopt;
        }
        r.data.push_back(std::move(*d));
    }
    if (m->hasSetup) {
        bool ok = false;
        r.setup = readSmall(dir + QLatin1Char('/') + kSetup, &ok);
        QString why;
        if (!ok || !SetupFile::parse(r.setup, &why)) {
            *problem = QStringLiteral("%1: %2").arg(kSetup, ok ? why : QStringLiteral("it could not be read"));
            return std::nullopt;
        }
    }
    return r;
}

QString describe(const Manifest& m)
{
    const QString video = m.videoName.isEmpty() ? QStringLiteral("no video") : QStringLiteral("\"%1\"").arg(m.videoName);
    QString frames;
    if (m.running)
        frames = QStringLiteral("frames %1 to %2 of a run over %1 to %3 tracked").arg(m.start).arg(m.framesDone).arg(m.stop);
    else if (m.framesDone > 0)
        frames = QStringLiteral("frames %1 to %2 tracked").arg(m.start).arg(m.framesDone);
    else
        frames = QStringLiteral("frames %1 to %2").arg(m.start).arg(m.stop);
    return QStringLiteral("Tolvane ended without saving its work on %1 (%2), kept at %3.")
        .arg(video, frames, QLocale::c().toString(m.taken, QStringLiteral("d MMM yyyy HH:mm:ss")));
}

void setDataViewHook(std::function<std::shared_ptr<void>(DataFiles::Kind)> hook)
{
    keeper().dataView = std::move(hook);
}

void setWrittenHook(std::function<void(const Manifest&)> hook)
{
    keeper().written = std::move(hook);
}

} // namespace Recovery
