#include "platform/filecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace FileCheck {

namespace {

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

#if defined(Q_OS_UNIX)
QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    return QStringLiteral("it is not a file");
}

// stat() follows links and never opens what it finds, so it cannot block on a pipe.
QString whyNot(const QByteArray& name, struct stat* st)
{
    if (::stat(name.constData(), st) == 0)
        return kindOf(st->st_mode);
    const int err = errno;
    struct stat link {};
    if (err == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return QStringLiteral("it is a link that leads to no file");
    if (err == ENOENT)
        return QStringLiteral("it does not exist");
    return systemReason(err);
}
#endif

} // namespace

QString sizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString whyNotAFile(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no file was named");
#if defined(Q_OS_UNIX)
    struct stat st {};
    return whyNot(QFile::encodeName(path), &st);
#else
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("it is a link that leads to no file");
    if (!info.exists())
        return QStringLiteral("it does not exist");
    if (info.isDir())
        return QStringLiteral("it is a folder");
    if (!info.isFile())
        return QStringLiteral("it is not a file");
    return QString();
#endif
}

QString whyNotSavable(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no file was named");
    const QString folder = QFileInfo(path).absolutePath();
#if defined(Q_OS_UNIX)
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        const int err = errno;
        return err == ENOENT ? QStringLiteral("the folder \"%1\" does not exist").arg(QDir::toNativeSeparators(folder))
                             : systemReason(err);
    }
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("\"%1\" is not a folder").arg(QDir::toNativeSeparators(folder));
    if (const QString why = whyNameTooLong(path); !why.isEmpty())
        return why;
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0) {
        // Only a name that is not there is a new file: a name the system cannot even
        // look up (too long, a folder that may not be searched) cannot be saved either.
        const int err = errno;
        return err == ENOENT ? QString() : systemReason(err);
    }
    // A link would take the save somewhere else: outside the folder the user chose, over
    // a file the user never named. Such a name is refused, never written through.
    if (S_ISLNK(link.st_mode))
        return QStringLiteral("it is a link to \"%1\", and a save never writes through a link")
            .arg(QDir::toNativeSeparators(QFile::symLinkTarget(path)));
    return kindOf(link.st_mode);
#else
    const QFileInfo dir(folder);
    if (!dir.exists())
        return QStringLiteral("the folder \"%1\" does not exist").arg(QDir::toNativeSeparators(folder));
    if (!dir.isDir())
        return QStringLiteral("\"%1\" is not a folder").arg(QDir::toNativeSeparators(folder));
    const QFileInfo target(path);
    if (!target.exists() && !target.isSymLink())
        return QString();
    if (target.isSymLink())
        return QStringLiteral("it is a link to \"%1\", and a save never writes through a link")
            .arg(QDir::toNativeSeparators(target.symLinkTarget()));
    return whyNotAFile(path);
#endif
}

QString whyNotWritable(const QString& path)
{
#if defined(Q_OS_UNIX)
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    const bool exists = ::lstat(name.constData(), &link) == 0;
    const QByteArray target = exists ? name : QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(target.constData(), W_OK) != 0)
        return systemReason(errno);
    return QString();
#else
    const QFileInfo info(path);
    const QFileInfo target = info.exists() ? info : QFileInfo(info.absolutePath());
    return target.isWritable() ? QString() : QStringLiteral("Permission denied");
#endif
}

bool openForReading(const QString& path, QFile& file, QString* why)
{
    *why = whyNotAFile(path);
    if (!why->isEmpty())
        return false;
#if defined(Q_OS_UNIX)
    // The name may have been swapped for a pipe since the check: the open does not wait
    // for a writer, and the opened file is checked again. O_NONBLOCK also makes the rare
    // regular file that waits for data (a kernel log) refuse instead of blocking.
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why = systemReason(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        *why = systemReason(errno);
    else if (!S_ISREG(st.st_mode))
        *why = kindOf(st.st_mode);
    if (!why->isEmpty()) {
        ::close(fd);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    return true;
#endif
}

bool FileView::open(const QString& path, qint64 limit, const QString& kindOfFile, QString* why)
{
    m_file = std::make_unique<QFile>();
    if (!openForReading(path, *m_file, why))
        return false;
    if (m_file->size() > limit) {
        *why = QStringLiteral("it is larger than %1, more than any %2 holds").arg(sizeText(limit), kindOfFile);
        return false;
    }
    if (m_file->size() > 0) {
        if (uchar* mapped = m_file->map(0, m_file->size())) {
            m_view = QByteArrayView(reinterpret_cast<const char*>(mapped), m_file->size());
            return true;
        }
    }
    // Files whose size the system does not tell (those of /proc) cannot be mapped; they
    // are read up to the data limit, as nothing tells how long they are. A file of a known
    // size that cannot be mapped (a file system without mappings) is read whole within the
    // caller's limit: its reader checks that size against what its header calls for.
    const qint64 size = m_file->size();
    m_file.reset();
    std::optional<QByteArray> bytes =
        readWhole(path, std::min(limit, size > 0 ? size : kMaxDataFileBytes), kindOfFile, why);
    if (!bytes)
        return false;
    m_owned = std::move(*bytes);
    m_view = QByteArrayView(m_owned);
    return true;
}

std::optional<QByteArray> readWhole(const QString& path, qint64 limit, const QString& kindOfFile, QString* why)
{
    QFile file;
    if (!openForReading(path, file, why))
        return std::nullopt;
    const QString tooLarge =
        QStringLiteral("it is larger than %1, more than any %2 holds").arg(sizeText(limit), kindOfFile);
    if (file.size() > limit) {
        *why = tooLarge;
        return std::nullopt;
    }
    // Files whose size the system does not know (those of /proc say 0) are read up to the
    // limit too; one byte more tells that there was more.
#if defined(Q_OS_UNIX)
    QByteArray bytes;
    bytes.resize(std::min<qint64>(std::max<qint64>(file.size(), 4096), limit + 1));
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit)
                break;
            bytes.resize(std::min<qint64>(bytes.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(file.handle(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = systemReason(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
#else
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return std::nullopt;
    }
#endif
    if (bytes.size() > limit) {
        *why = tooLarge;
        return std::nullopt;
    }
    return bytes;
}

namespace {

// The real path of a folder (every link followed), or empty with *why.
QString realFolder(const QString& folder, QString* why)
{
#if defined(Q_OS_UNIX)
    char* resolved = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    if (!resolved) {
        *why = systemReason(errno);
        return QString();
    }
    const QString real = QFile::decodeName(resolved);
    std::free(resolved);
    return real;
#else
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        *why = QStringLiteral("it does not exist");
    return real;
#endif
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Where a link leads, followed link by link so that a link to nothing still has a
// place: its target's real folder and name. The depth is the system's own limit for
// links in a path (Linux's 40), past which a loop is taken for no place at all.
QString followedTarget(const QString& path)
{
    QString at = path;
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(at);
        if (!info.isSymLink()) {
            QString why;
            const QString folder = realFolder(info.absolutePath(), &why);
            return folder.isEmpty() ? QString() : joined(folder, info.fileName());
        }
        const QString next = QFile::symLinkTarget(at);
        if (next.isEmpty())
            return QString();
        at = next;
    }
    return QString();
}

bool within(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(joined(folder, QString()));
}

// The folder itself, or the nearest one above it that exists: the disk a folder not made
// yet will be made on, so that its room and its limits can be asked before it is made.
QString nearestFolder(const QString& folder)
{
    QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(at).isDir()) {
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    return at;
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(double(bytes) / double(1 << 20), 0, 'f', 1);
}

} // namespace

QString RealFile::path() const
{
    return folder.isEmpty() ? QString() : joined(folder, name);
}

RealFile realFile(const QString& path)
{
    RealFile r;
    const QFileInfo info(path);
    r.name = info.fileName();
    r.folder = realFolder(info.absolutePath(), &r.why);
    if (r.folder.isEmpty())
        return r;
#if defined(Q_OS_UNIX)
    const QByteArray name = QFile::encodeName(r.path());
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        r.exists = true;
        r.isLink = S_ISLNK(st.st_mode);
        if (!r.isLink || ::stat(name.constData(), &st) == 0) {
            r.reachable = true;
            r.device = quint64(st.st_dev);
            r.inode = quint64(st.st_ino);
        }
    }
#else
    const QFileInfo real(r.path());
    r.isLink = real.isSymLink();
    r.exists = real.exists() || r.isLink;
    r.reachable = real.exists();
#endif
    r.target = r.isLink ? followedTarget(r.path()) : r.path();
    return r;
}

bool sameFile(const RealFile& a, const RealFile& b)
{
    if (a.reachable && b.reachable)
        return a.device == b.device && a.inode == b.inode;
    // A name not made yet is one file with another by its place only.
    return !a.folder.isEmpty() && a.folder == b.folder && a.name == b.name;
}

bool sameFile(const QString& a, const QString& b)
{
    return sameFile(realFile(a), realFile(b));
}

bool liesOutside(const QString& path, const QString& folder)
{
    QString why;
    const QString realDir = realFolder(folder, &why);
    if (realDir.isEmpty())
        return true;
    const RealFile r = realFile(path);
    if (r.folder.isEmpty() || !within(r.folder, realDir))
        return true;
    // A link inside the folder that leads out of it (or round in a loop) would take a
    // write out.
    return r.isLink && (r.target.isEmpty() || !within(r.target, realDir));
}

QString whyNameTooLong(const QString& path)
{
#if defined(Q_OS_UNIX)
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(nearestFolder(info.absolutePath()));
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (nameMax > 0 && name.size() > nameMax)
        return QStringLiteral("its name is %1 bytes long, longer than the %2 this file system takes")
            .arg(name.size())
            .arg(nameMax);
    const long pathMax = ::pathconf(folder.constData(), _PC_PATH_MAX);
    const qsizetype whole = QFile::encodeName(info.absoluteFilePath()).size();
    if (pathMax > 0 && whole >= pathMax)
        return QStringLiteral("its path is %1 bytes long, longer than the %2 this system takes")
            .arg(whole)
            .arg(pathMax - 1);
#else
    Q_UNUSED(path);
#endif
    return QString();
}

QString whyNoRoom(const QString& folder, qint64 bytes)
{
    return whyNoRoom(std::vector<PlannedFile>{{joined(folder, QStringLiteral("x")), bytes}});
}

QString whyNoRoom(const std::vector<PlannedFile>& files)
{
#if defined(Q_OS_UNIX)
    struct Disk {
        QString folder;
        qint64 needed = 0;
        qint64 free = 0;
    };
    std::map<dev_t, Disk> disks;
    for (const PlannedFile& f : files) {
        const QString folder = nearestFolder(QFileInfo(f.path).absolutePath());
        const QByteArray name = QFile::encodeName(folder);
        struct stat st {};
        if (::stat(name.constData(), &st) != 0)
            return QStringLiteral("the free space of \"%1\" cannot be told: %2")
                .arg(QDir::toNativeSeparators(folder), systemReason(errno));
        auto [it, added] = disks.try_emplace(st.st_dev);
        if (added) {
            struct statvfs vfs {};
            if (::statvfs(name.constData(), &vfs) != 0)
                return QStringLiteral("the free space of \"%1\" cannot be told: %2")
                    .arg(QDir::toNativeSeparators(folder), systemReason(errno));
            it->second.folder = folder;
            // What this user may fill: the superuser's reserve is not counted.
            it->second.free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
        }
        it->second.needed += std::max<qint64>(f.bytes, 0);
    }
    for (const auto& [device, disk] : disks)
        if (disk.needed > disk.free)
            return QStringLiteral("the disk of \"%1\" has %2 free, and the outputs need about %3")
                .arg(QDir::toNativeSeparators(disk.folder), megabytes(disk.free), megabytes(disk.needed));
#else
    Q_UNUSED(files);
#endif
    return QString();
}

} // namespace FileCheck
