#include "support/full_disk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>

#if defined(Q_OS_LINUX)
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#endif

struct FullDisk::Limit {
#if defined(Q_OS_LINUX)
    rlimit saved{};
    void (*oldHandler)(int) = SIG_DFL;
#endif
    bool active = false;
};

namespace {

#if defined(Q_OS_LINUX)
// A mount namespace of this process whose mounts reach no other process.
bool privateMounts()
{
    static const bool ok =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}
#endif

} // namespace

FullDisk::FullDisk(const QString& folder) : m_folder(folder), m_limit(std::make_unique<Limit>())
{
    QDir().mkpath(folder);
#if defined(Q_OS_LINUX)
    if (privateMounts() && ::mount("tmpfs", qPrintable(folder), "tmpfs", 0, "size=64k") == 0) {
        m_how = How::Tmpfs;
        return;
    }
    if (::getrlimit(RLIMIT_FSIZE, &m_limit->saved) == 0)
        m_how = How::FileSizeLimit;
#endif
}

FullDisk::~FullDisk()
{
    release();
#if defined(Q_OS_LINUX)
    if (m_how == How::Tmpfs)
        ::umount2(qPrintable(m_folder), MNT_DETACH);
#endif
}

const char* FullDisk::describe() const
{
    switch (m_how) {
    case How::Tmpfs: return "a full tmpfs";
    case How::FileSizeLimit: return "a file-size limit";
    case How::Impossible: break;
    }
    return "nothing";
}

void FullDisk::fill(qint64 room)
{
#if defined(Q_OS_LINUX)
    if (m_how == How::Tmpfs) {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'f'), byte(1, 'f');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write(byte) == 1) {
        }
        if (room > 0)
            filler.resize(std::max<qint64>(0, filler.size() - room));
    } else if (m_how == How::FileSizeLimit && !m_limit->active) {
        // A write beyond the limit raises SIGXFSZ, which would end the process.
        m_limit->oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = m_limit->saved;
        tight.rlim_cur = 16;
        m_limit->active = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
#endif
}

void FullDisk::release()
{
#if defined(Q_OS_LINUX)
    if (m_limit->active) {
        ::setrlimit(RLIMIT_FSIZE, &m_limit->saved);
        std::signal(SIGXFSZ, m_limit->oldHandler);
        m_limit->active = false;
    }
#endif
}

bool withFileSizeLimit(qint64 bytes, const std::function<void()>& write)
{
#if defined(Q_OS_LINUX)
    rlimit before{};
    if (::getrlimit(RLIMIT_FSIZE, &before) != 0)
        return false;
    rlimit small = before;
    small.rlim_cur = rlim_t(bytes);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, oldHandler);
        return false;
    }
    write();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    return true;
#else
    (void)bytes;
    (void)write;
    return false;
#endif
}
