#pragma once
// A folder in which every write fails once a file is open, for tests of saves onto a full
// disk. Where the test may mount (it runs as root), the folder is a tmpfs of a few pages,
// mounted in a mount namespace of this process alone (so it vanishes with the process,
// even one that crashes) and filled to the brim by fill(); elsewhere fill() lowers the
// process's file-size limit, so that writes beyond the first bytes fail (EFBIG), until
// release(). A test skips only where neither is possible (how() is Impossible).
#include <QString>

#include <functional>
#include <memory>

class FullDisk {
public:
    enum class How { Impossible, Tmpfs, FileSizeLimit };

    // Makes the folder (and mounts it where possible); it has room until fill().
    explicit FullDisk(const QString& folder);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    How how() const { return m_how; }
    const char* describe() const;
    // From now on writes in the folder fail; with `room` (a tmpfs only), once that many
    // more bytes have been written, so that a save fails half way, as on a disk that fills
    // while the file is being written.
    void fill(qint64 room = 0);
    // Writes work again where they can (the limit is lifted; a full tmpfs stays full).
    // Call it before checking results: a lowered limit also stops the test's own writes.
    void release();

private:
    struct Limit;
    QString m_folder;
    How m_how = How::Impossible;
    std::unique_ptr<Limit> m_limit;
};

// Runs `write` with the process's file-size limit at `bytes`: every write past that size
// fails (EFBIG, SIGXFSZ ignored meanwhile), as on a file system that fills up midway, for
// writers that make their own file. The limit and the signal's handler are put back after.
// False, without running `write`, where the limit cannot be set.
bool withFileSizeLimit(qint64 bytes, const std::function<void()>& write);
