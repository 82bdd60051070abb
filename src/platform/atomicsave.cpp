#include "platform/atomicsave.h"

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
    QSaveFile file(path);
    QString why;
    bool ok = file.open(QIODevice::WriteOnly);
    if (!ok) {
        why = file.errorString();
    } else if (!write(file) || file.error() != QFileDevice::NoError) {
        ok = false;
        why = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the content could not be written");
    } else if (!syncToDisk(file, &why)) {
        ok = false;
    } else if (!file.commit()) {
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
    return save(path, [&bytes](QIODevice& device) { return device.write(bytes) == bytes.size(); }, message);
}

} // namespace AtomicSave
