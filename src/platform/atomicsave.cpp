#include "platform/atomicsave.h"

#include "platform/filecheck.h"

#include <QBuffer>
#include <QDir>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace AtomicSave {

namespace {

// Writes the bytes straight to the file. Qt's own buffered write reports a write that
// stopped half way (the disk filled during the save) without the system's reason, so the
// calls are made here and errno read at once.
bool writeAll(QSaveFile& file, const QByteArray& bytes, QString* why)
{
#if defined(Q_OS_UNIX)
    const int fd = file.handle();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *why = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            return false;
        }
        done += n;
    }
    return true;
#else
    if (file.write(bytes) == bytes.size() && file.flush())
        return true;
    *why = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the disk took only part of it");
    return false;
#endif
}

// Writes are buffered, and file systems that allocate late (ext4, XFS, network shares)
// report a full disk only when the data goes out to it, so a save is not known to have
// succeeded before the file is synced.
bool syncToDisk(QSaveFile& file, QString* why)
{
    if (!file.flush()) {
        *why = file.errorString();
        return false;
    }
#if defined(Q_OS_UNIX)
    int rc;
    do
        rc = ::fsync(file.handle());
    while (rc != 0 && errno == EINTR);
    // A file system that cannot sync (some special ones say EINVAL) has nothing to lose.
    if (rc != 0 && errno != EINVAL && errno != EROFS) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#elif defined(Q_OS_WIN)
    if (::_commit(file.handle()) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    return true;
}

} // namespace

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

bool saveBytes(const QString& path, const QByteArray& bytes, QString* message)
{
    QString why = FileCheck::whyNotSavable(path);
    QSaveFile file(path);
    bool ok = why.isEmpty();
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
    if (!ok) {
        // Nothing is replaced; the temporary goes with the QSaveFile.
        file.cancelWriting();
        if (message)
            *message = QStringLiteral("The file \"%1\" could not be saved: %2").arg(QDir::toNativeSeparators(path), why);
    }
    return ok;
}

} // namespace AtomicSave
