#include "platform/atomicsave.h"

#include "platform/filecheck.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace AtomicSave {

#if !defined(Q_OS_UNIX)
namespace {

bool writeAll(QSaveFile& file, const QByteArray& bytes, QString* why)
{
    if (file.write(bytes) == bytes.size() && file.flush())
        return true;
    *why = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the disk took only part of it");
    return false;
}

// Writes are buffered, and a save is not known to have succeeded before the file is
// on the disk.
bool syncToDisk(QSaveFile& file, QString* why)
{
    if (!file.flush()) {
        *why = file.errorString();
        return false;
    }
    if (::_commit(file.handle()) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace
#endif

bool save(const QString& path, const std::function<bool(QIODevice&)>& write, QString* message)
{
    // The whole content is made first, in memory: what fails after this is the disk, and
    // its reason is the one the system gives for the write that failed.
    QByteArray content;
    {
        QBuffer buffer(&content);
        buffer.open(QIODevice::WriteOnly);
        if (!write(buffer)) {
            if (message)
                *message = QStringLiteral("The file \"%1\" could not be saved: its content could not be made")
                               .arg(QDir::toNativeSeparators(path));
            return false;
        }
    }
    return saveBytes(path, content, message);
}

bool saveText(const QString& path, const std::function<void(QTextStream&)>& write, QString* message)
{
    return save(
        path,
        [&write](QIODevice& device) {
            QTextStream out(&device);
            out.setEncoding(QStringConverter::Utf8);
            write(out);
            out.flush();
            return out.status() == QTextStream::Ok;
        },
        message);
}

#if defined(Q_OS_UNIX)
namespace {

// Writes the bytes to a new file beside `path` and renames it over `path`. The rename
// replaces the name itself, never what a link there leads to: should a link take the
// name between the check and the rename, the link is replaced by the file, and nothing
// outside the folder is written. The temporary's name is short whatever the target's,
// so a name at the file system's limit still has room for its temporary.
bool replaceByNewFile(const QString& path, const QByteArray& bytes, QString* why)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat old {};
    const bool replacing = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    // Renaming over a file would replace one its owner made read-only, which a save
    // that writes the file in place could not: the file's own permission holds.
    if (replacing && ::access(target.constData(), W_OK) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = folder + "/.tolvane-" + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        // 0666 as any new file: the system takes the user's umask off.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(EEXIST));
        return false;
    }
    bool ok = true;
    // The file keeps the permissions it had.
    if (replacing)
        (void)::fchmod(fd, old.st_mode & 07777);
    qint64 done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *why = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            ok = false;
        } else {
            done += n;
        }
    }
    // File systems that allocate late (ext4, XFS, network shares) report a full disk only
    // when the data goes out to it, so a save is not known to have succeeded before the
    // file is synced. One that cannot sync (some special ones say EINVAL) has nothing to
    // lose.
    if (ok) {
        int rc;
        do
            rc = ::fsync(fd);
        while (rc != 0 && errno == EINTR);
        if (rc != 0 && errno != EINVAL && errno != EROFS) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            ok = false;
        }
    }
    // A network share may report a failed write only when the file is closed.
    if (::close(fd) != 0 && ok && errno != EINTR) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

} // namespace
#endif

bool saveBytes(const QString& path, const QByteArray& bytes, QString* message)
{
    QString why = FileCheck::whyNotSavable(path);
    bool ok = why.isEmpty();
#if defined(Q_OS_UNIX)
    if (ok)
        ok = replaceByNewFile(path, bytes, &why);
#else
    QSaveFile file(path);
    if (ok && !file.open(QIODevice::WriteOnly)) {
        ok = false;
        // Qt words a file it may not replace in its own terms ("Existing file ... is not
        // writable"); the system's reason says why (a read-only disk, the permissions).
        why = FileCheck::whyNotWritable(path);
        if (why.isEmpty())
            why = file.errorString();
    }
    if (ok && !writeAll(file, bytes, &why))
        ok = false;
    if (ok && !syncToDisk(file, &why))
        ok = false;
    if (ok && !file.commit()) {
        ok = false;
        why = file.errorString();
    }
    if (!ok)
        file.cancelWriting();
#endif
    if (!ok && message)
        *message = QStringLiteral("The file \"%1\" could not be saved: %2").arg(QDir::toNativeSeparators(path), why);
    return ok;
}

} // namespace AtomicSave
