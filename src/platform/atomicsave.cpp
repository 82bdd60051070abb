#include "platform/atomicsave.h"

#include "platform/filecheck.h"
#include "platform/sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <optional>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace AtomicSave {

namespace {
// A writer that gave up on its own, the disk having taken all it was given.
const QString kNotMade = QStringLiteral("its content could not be made");
// A temporary's name: the program's own, hidden, and never a name a user gives.
constexpr char kTempPrefix[] = ".tolvane-";
constexpr char kTempSuffix[] = ".tmp";
thread_local WrittenFiles* t_written = nullptr;
} // namespace

WrittenFiles::WrittenFiles() : m_outer(t_written)
{
    t_written = this;
}

WrittenFiles::~WrittenFiles()
{
    t_written = m_outer;
}

WrittenFiles* WrittenFiles::current()
{
    return t_written;
}

#if !defined(Q_OS_UNIX)
namespace {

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

#if defined(Q_OS_UNIX)
namespace {

// The temporary file as the writer sees it: every write goes to the disk's file at once
// (a text stream buffers in front of it), and the first that fails keeps the system's
// reason ("No space left on device") and fails every later one.
class FileWriter : public QIODevice {
public:
    // `hash`, when given, takes every byte as it is written.
    FileWriter(int fd, Sha256* hash) : m_fd(fd), m_hash(hash) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    const QString& why() const { return m_why; }
    qint64 written() const { return m_written; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!m_why.isEmpty())
            return -1;
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_why = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
                setErrorString(m_why);
                return -1;
            }
            done += n;
        }
        if (m_hash)
            m_hash->add(QByteArrayView(data, size));
        m_written += size;
        return done;
    }

private:
    int m_fd;
    Sha256* m_hash;
    qint64 m_written = 0;
    QString m_why;
};

// Writes the content to a new file beside `path`, streamed as the writer makes it (a
// results table of hours is never held whole), and renames it over `path`. The rename
// replaces the name itself, never what a link there leads to: should a link take the
// name between the check and the rename, the link is replaced by the file, and nothing
// outside the folder is written. The temporary's name is short whatever the target's,
// so a name at the file system's limit still has room for its temporary.
// `byName`, when given, writes the temporary by its name in place of `write`.
bool replaceByNewFile(const QString& path, const std::function<bool(QIODevice&)>& write, QString* why,
                      const std::function<bool(const QString&)>& byName = {})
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
        temp = folder + "/" + kTempPrefix + QByteArray::number(QRandomGenerator::global()->generate(), 16) + kTempSuffix;
        // 0666 as any new file: the system takes the user's umask off.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // The temporary is locked while it is written, so that removeLeftovers() takes only
        // those of writers that died. One that a cleaner removed between its making and
        // its lock is no longer named: another is made.
        if (fd >= 0) {
            struct stat st {};
            int rc;
            do
                rc = ::flock(fd, LOCK_EX);
            while (rc != 0 && errno == EINTR);
            if (rc == 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
                ::close(fd);
                fd = -1;
            }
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
    // What the file takes, hashed as it goes when a record of the saves is kept. A file
    // another library writes by its name is not seen here: the record reads it back.
    WrittenFiles* const record = byName ? nullptr : WrittenFiles::current();
    std::optional<Sha256> hash;
    if (record)
        hash.emplace();
    qint64 size = 0;
    if (byName) {
        if (!byName(QFile::decodeName(temp))) {
            *why = kNotMade;
            ok = false;
        }
    } else {
        FileWriter out(fd, hash ? &*hash : nullptr);
        const bool made = write(out);
        size = out.written();
        if (!out.why().isEmpty()) {
            *why = out.why();
            ok = false;
        } else if (!made) {
            *why = kNotMade;
            ok = false;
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
    // The lock is held until the temporary has its name: closed first, it was free for
    // removeLeftovers() of a batch starting in the same folder, which took it from under
    // the rename ("No such file or directory"). A copy of the descriptor holds it, as the
    // lock goes with the open file, not with one descriptor of it.
    const int held = ::dup(fd);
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
    if (held >= 0)
        ::close(held);
    else if (record)
        record->add(Written{path, size, hash->hex()});
    return ok;
}

} // namespace
#endif

bool save(const QString& path, const std::function<bool(QIODevice&)>& write, QString* message)
{
    QString why = FileCheck::whyNotSavable(path);
    bool ok = why.isEmpty();
#if defined(Q_OS_UNIX)
    if (ok)
        ok = replaceByNewFile(path, write, &why);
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
    if (ok && !write(file)) {
        ok = false;
        why = file.error() != QFileDevice::NoError ? file.errorString() : kNotMade;
    }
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

bool saveByName(const QString& path, const std::function<bool(const QString& temporary)>& write, QString* message)
{
#if defined(Q_OS_UNIX)
    QString why = FileCheck::whyNotSavable(path);
    bool ok = why.isEmpty() && replaceByNewFile(path, {}, &why, write);
    if (!ok && message)
        *message = QStringLiteral("The file \"%1\" could not be saved: %2").arg(QDir::toNativeSeparators(path), why);
    return ok;
#else
    // Written beside the file under a name of its own, then put in its place.
    QString why = FileCheck::whyNotSavable(path);
    const QString temp = QFileInfo(path).absolutePath() + QLatin1Char('/') + QLatin1String(kTempPrefix)
        + QString::number(QRandomGenerator::global()->generate(), 16) + QLatin1String(kTempSuffix);
    bool ok = why.isEmpty() && write(temp);
    if (why.isEmpty() && !ok)
        why = kNotMade;
    if (ok && QFile::exists(path) && !QFile::remove(path)) {
        ok = false;
        why = FileCheck::whyNotWritable(path);
    }
    if (ok && !QFile::rename(temp, path)) {
        ok = false;
        why = kNotMade;
    }
    if (!ok)
        QFile::remove(temp);
    if (!ok && message)
        *message = QStringLiteral("The file \"%1\" could not be saved: %2").arg(QDir::toNativeSeparators(path), why);
    return ok;
#endif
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
    return save(
        path, [&bytes](QIODevice& device) { return device.write(bytes) == bytes.size(); }, message);
}

int removeLeftovers(const QString& folder)
{
    int removed = 0;
#if defined(Q_OS_UNIX)
    const QDir dir(folder);
    const QStringList names = dir.entryList({QString::fromLatin1(kTempPrefix) + QLatin1Char('*')},
                                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        const bool temporary = name.endsWith(QLatin1String(kTempSuffix));
        // The folder checks' files (".tolvane-check-XXXXXX") are removed by their maker at
        // once: one that is there was left by a process that died, and one taken from a
        // live check costs that check nothing.
        const bool check = name.startsWith(QString::fromLatin1(kTempPrefix) + QLatin1String("check-"));
        if (!temporary && !check)
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        // Written to, for the lock: network disks take an exclusive lock only on a file open for
        // writing.
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A temporary still locked is being written by a live save.
        struct stat opened {}, named {};
        if ((check || ::flock(fd, LOCK_EX | LOCK_NB) == 0) && ::fstat(fd, &opened) == 0
            && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino
            && S_ISREG(named.st_mode) && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
    return removed;
}

} // namespace AtomicSave
