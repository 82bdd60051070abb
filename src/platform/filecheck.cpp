#include "platform/filecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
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
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0)
        return QString();   // a new file
    return whyNot(name, &st);
#else
    const QFileInfo dir(folder);
    if (!dir.exists())
        return QStringLiteral("the folder \"%1\" does not exist").arg(QDir::toNativeSeparators(folder));
    if (!dir.isDir())
        return QStringLiteral("\"%1\" is not a folder").arg(QDir::toNativeSeparators(folder));
    const QFileInfo target(path);
    if (!target.exists() && !target.isSymLink())
        return QString();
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
    // are read up to the data limit, as nothing tells how long they are.
    m_file.reset();
    std::optional<QByteArray> bytes = readWhole(path, std::min(limit, kMaxDataFileBytes), kindOfFile, why);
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

} // namespace FileCheck
