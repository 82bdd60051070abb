// What `tolvane track` checks before any video is tracked: the outputs' names, folders and
// disks, and the videos' headers.
#include "batch/batch_checks.h"

#include "batch/batch_plan.h"
#include "batch/batch_progress.h"
#include "platform/filecheck.h"
#include "platform/movie_header.h"
#include "platform/movie_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace BatchCommand {

namespace {

// Why the folder cannot be made, looked at without making it: a part of its path that is
// not a folder. *existing: the folder itself, or the nearest one above it that exists.
QString whyNoFolder(const QString& path, QString* existing)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    *existing = QStringLiteral("/");
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        struct stat st {};
        if (::stat(QFile::encodeName(at).constData(), &st) != 0) {
            // Nothing below a missing part exists yet.
            if (errno == ENOENT)
                return QString();
            return QStringLiteral("\"%1\" cannot be looked at: %2").arg(QDir::toNativeSeparators(at), systemReason(errno));
        }
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("\"%1\" is not a folder").arg(QDir::toNativeSeparators(at));
        *existing = at;
    }
    return QString();
}

// Whether a file can be made in the folder: one is made and removed, which is the only
// answer that holds for every kind of disk, permission and user.
QString whyNotWritable(const QString& folder)
{
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".tolvane-check-XXXXXX")));
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return QStringLiteral("nothing can be written in \"%1\": %2").arg(QDir::toNativeSeparators(folder), systemReason(errno));
    close(fd);
    unlink(name.constData());
    return QString();
}

} // namespace

QString makeFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(at);
        struct stat st {};
        if (::stat(name.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return QStringLiteral("\"%1\" is not a folder").arg(QDir::toNativeSeparators(at));
            continue;
        }
        if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
            return QStringLiteral("the folder \"%1\" cannot be made: %2").arg(QDir::toNativeSeparators(at), systemReason(errno));
    }
    return QString();
}

// Two files that both exist are one by their device and node; otherwise by their real folder
// and name, which only outputs of the summary's name are resolved for: a list of many
// videos resolves no folder per output.
QString outputTheSummaryReplaces(const QString& summaryPath, const QStringList& outputs)
{
    const FileCheck::RealFile summary = FileCheck::realFile(summaryPath);
    for (const QString& output : outputs) {
        struct stat st {};
        if (summary.reachable && ::stat(QFile::encodeName(output).constData(), &st) == 0) {
            if (quint64(st.st_dev) == summary.device && quint64(st.st_ino) == summary.inode)
                return output;
            continue;
        }
        if (QFileInfo(output).fileName() == summary.name && FileCheck::sameFile(summary, FileCheck::realFile(output)))
            return output;
    }
    return QString();
}

QHash<QString, Header> readHeaders(const Batch& b)
{
    QHash<QString, Header> headers;
    for (const Planned& p : b.planned) {
        if (headers.contains(p.entry.video))
            continue;
        Header h;
        MovieLog::setSource(p.entry.video);
        h.why = FileCheck::whyNotAFile(p.entry.video);
        if (h.why.isEmpty())
            if (const std::optional<MovieHeader> m = readMovieHeader(p.entry.video, &h.why)) {
                h.claimed = m->frames;
                h.creationTime = m->creationTime;
                h.pixels = int64_t(std::max(m->width, 0)) * std::max(m->height, 0);
                h.frames = BatchPlan::framesBound(m->frames, QFileInfo(p.entry.video).size());
            }
        headers.insert(p.entry.video, h);
    }
    MovieLog::setSource(QString());
    return headers;
}

QString whyNoRoom(const Batch& b, bool table, const QHash<QString, Header>& headers)
{
    std::vector<FileCheck::PlannedFile> files;
    const Planned* largest = nullptr;
    qint64 largestBytes = -1;
    int64_t largestFrames = 0;
    for (const Planned& p : b.planned) {
        // A video that cannot be opened fails on its own line, and writes nothing.
        const Header h = headers.value(p.entry.video);
        if (h.frames < 0)
            continue;
        const int64_t frames = BatchPlan::framesPlanned(p.entry.start, p.entry.stop, *p.setup, h.frames);
        // Lost frames are rows of the table too, and the camera's frame a column.
        const CameraRecord::Record* record = p.results.camera.get();
        const bool camera = record || p.results.strobe;
        const int64_t lost = !camera ? 0
            : BatchPlan::lostFramesTold(record ? record->counter : std::vector<int64_t>(),
                                        record ? record->times : std::vector<double>(),
                                        p.results.strobe ? int64_t(p.results.strobe->times.size()) : 0, frames);
        const qint64 bytes = BatchPlan::outputBytes(*p.setup, frames, table, camera, lost);
        files.push_back({p.outputs.value(0), bytes});
        if (bytes > largestBytes) {
            largest = &p;
            largestBytes = bytes;
            largestFrames = frames;
        }
    }
    // A summary row is at most a few paths and figures.
    files.push_back({b.summaryPath, qint64(b.planned.size()) * 2048});
    QString why = FileCheck::whyNoRoom(files);
    if (!why.isEmpty() && largest) {
        const Header h = headers.value(largest->entry.video);
        why += QStringLiteral("; the most, about %1 MB, for %2 frames of %3 (its header claims %4 frames%5)")
                   .arg((largestBytes + (qint64(1) << 20) - 1) >> 20)
                   .arg(largestFrames)
                   .arg(largest->entry.video)
                   .arg(h.claimed)
                   .arg(h.frames < h.claimed ? QStringLiteral(", more than its size can hold") : QString());
    }
    return why;
}

QString outputPath(const QString& outDir, const QString& video, const QString& extension)
{
    return QDir(outDir).filePath(QFileInfo(video).completeBaseName() + extension);
}

QString collidingOutputs(const QStringList& videos, const QString& extension)
{
    QStringList names;
    for (const QString& v : videos)
        names << QFileInfo(v).completeBaseName() + extension;
    return collidingNames(videos, names);
}

QString collidingNames(const QStringList& owners, const QStringList& names)
{
    QHash<QString, QString> seen;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString key = names[i].toCaseFolded();
        if (const auto it = seen.constFind(key); it != seen.constEnd())
            return QStringLiteral("%1 and %2 would both be written as %3: give videos of different names, or track "
                                  "them in separate runs into different folders")
                .arg(it.value(), owners.value(i), names[i]);
        seen.insert(key, owners.value(i));
    }
    return QString();
}

QString whyOutputsRefused(const QString& outDir, const QStringList& outputs, const QStringList& inputs)
{
    const QString shownDir = QDir::toNativeSeparators(outDir);
    QString existing;
    if (const QString why = whyNoFolder(outDir, &existing); !why.isEmpty())
        return QStringLiteral("--out %1: %2").arg(shownDir, why);
    // A folder not made yet is made where the nearest one above it is.
    if (const QString why = whyNotWritable(existing); !why.isEmpty())
        return QStringLiteral("--out %1: %2").arg(shownDir, why);
    // A file is the same file whatever the names and links that lead to it: the device
    // and the node say so, where paths compared as text miss a folder reached through a
    // link, a hard link or a disk that ignores case.
    std::map<std::pair<dev_t, ino_t>, QString> inputFiles;
    for (const QString& in : inputs) {
        struct stat st {};
        if (::stat(QFile::encodeName(in).constData(), &st) == 0)
            inputFiles.emplace(std::make_pair(st.st_dev, st.st_ino), in);
    }
    QSet<QString> folders;
    const QString outAbsolute = QDir::cleanPath(QFileInfo(outDir).absoluteFilePath());
    for (const QString& out : outputs) {
        // In the output folder not made yet every name is new: only its length can be
        // refused. Any other folder must be there.
        const QString folder = QDir::cleanPath(QFileInfo(out).absolutePath());
        const bool made = QFileInfo(folder).isDir();
        const bool madeLater = !made && (folder == outAbsolute || folder.startsWith(outAbsolute + QLatin1Char('/')));
        if (const QString why = madeLater ? FileCheck::whyNameTooLong(out) : FileCheck::whyNotSavable(out); !why.isEmpty())
            return QStringLiteral("the output \"%1\" cannot be written: %2").arg(QDir::toNativeSeparators(out), why);
        // A summary elsewhere is written in its own folder, which may be read-only.
        if (made && !folders.contains(folder)) {
            folders.insert(folder);
            if (const QString why = whyNotWritable(folder); !why.isEmpty())
                return QStringLiteral("the output \"%1\" cannot be written: %2").arg(QDir::toNativeSeparators(out), why);
        }
        struct stat st {};
        if (::stat(QFile::encodeName(out).constData(), &st) != 0)
            continue;
        if (const auto it = inputFiles.find({st.st_dev, st.st_ino}); it != inputFiles.end())
            return QStringLiteral("the output \"%1\" would replace the input \"%2\" (%3)")
                .arg(QDir::toNativeSeparators(out), QDir::toNativeSeparators(it->second),
                     QFileInfo(out).canonicalFilePath() == QFileInfo(out).absoluteFilePath()
                         ? QStringLiteral("it is that file")
                         : QStringLiteral("it leads to that file"));
    }
    return QString();
}

} // namespace BatchCommand
