#pragma once
// The door every file of the user's passes through before the program reads it or
// writes over it. A name in a file dialog can stand for anything the file system holds:
// a named pipe blocks whoever opens it until a writer comes, a device such as /dev/zero
// never ends, a file of /proc may block on its first read. The checks here look at what
// the name stands for (stat) without opening it; a file that is read is opened without
// waiting and read only up to a limit, so nothing the user picks can freeze or exhaust
// the program.
#include <QByteArray>
#include <QString>

#include <QByteArrayView>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QFile;

namespace FileCheck {

// No file of these kinds comes near these sizes; anything larger is refused whole, never
// read in part. The data limit sits above the largest file the writers can make: a curved
// two-border file of 721 steps holds four Int32 values a step over 9003 frames, about
// 310 MB at eleven digits and a tab a value (a real one of four-digit pixels is ~130 MB,
// so 64 MB would refuse files the program itself saved). A list of 50 pairs is a few
// hundred bytes.
// The readers of data files map them and take their limit from the header's counts (a
// two-hour recording's file runs to gigabytes): kAnyDataFileBytes lets every regular file
// through to that check. A file whose size the system does not tell is read only up to the
// fixed limit.
inline constexpr qint64 kMaxDataFileBytes = qint64(384) << 20;
inline constexpr qint64 kAnyDataFileBytes = std::numeric_limits<qint64>::max();
inline constexpr qint64 kMaxListFileBytes = qint64(4) << 20;

// Why `path` cannot be read as a file, without opening it: empty for a regular file or a
// link to one, otherwise "it is a named pipe", "it is a device", "it is a socket", "it is
// a folder", "it is a link that leads to no file", "it does not exist" or the system's
// reason.
QString whyNotAFile(const QString& path);

// Why a save cannot write `path`: empty when the folder it names exists and the name is
// free or a regular file. A save never replaces a pipe, a device or a folder, never
// writes through a link ("it is a link to ..."), and "the folder ... does not exist" or a
// name longer than the file system takes is told before anything is written.
QString whyNotSavable(const QString& path);

// The system's reason why `path` cannot be written, asked of the system itself (access):
// for an existing file the file's, for a new one its folder's ("Read-only file system",
// "Permission denied"). Empty when the system sees no reason.
QString whyNotWritable(const QString& path);

// Opens the regular file at `path` for reading without waiting (a file that would block
// gives the system's reason instead). False, with *why set as whyNotAFile says, when it
// is not one or cannot be opened.
bool openForReading(const QString& path, QFile& file, QString* why);

// The whole content of the regular file at `path`, read only when it is at most `limit`
// bytes long. nullopt with *why: what the name stands for, the system's reason, or
// "it is larger than <limit>, more than any <kindOfFile> holds".
std::optional<QByteArray> readWhole(const QString& path, qint64 limit, const QString& kindOfFile, QString* why);

// The content of a regular file for a reader that may look at its head only: mapped into
// memory where the system can, so that its pages are read from the disk as the reader
// reaches them, and read whole (as readWhole does) where it cannot. The same checks and
// limit as readWhole. The bytes stay valid while the view lives.
class FileView {
public:
    bool open(const QString& path, qint64 limit, const QString& kindOfFile, QString* why);
    QByteArrayView bytes() const { return m_view; }

private:
    std::unique_ptr<QFile> m_file;
    QByteArray m_owned;
    QByteArrayView m_view;
};

// Where a name really leads, for telling whether two names are one file whatever the
// links and spellings between them. The folder is resolved (every link in it followed);
// the last part is looked at without following it, and where it is a link, its target
// is resolved too.
struct RealFile {
    QString folder;         // the folder's real path; empty when it cannot be reached (see why)
    QString name;           // the last part of the path as given
    bool exists = false;    // the name is taken (a file, a folder, a link even to nothing)
    bool isLink = false;
    bool reachable = false; // the name leads to something: device and inode are its
    quint64 device = 0, inode = 0;
    QString target;         // where the name leads with every link followed (a link to
                            // nothing: where its target would be); otherwise path()
    QString why;            // why the folder cannot be reached (the system's reason)

    QString path() const;   // the folder's real path and the name
};
RealFile realFile(const QString& path);

// Whether writing one name would touch what the other names: the same file (device and
// inode, so hard links and links count), or the same name in the same real folder, which
// also holds for names of files not yet made.
bool sameFile(const RealFile& a, const RealFile& b);
bool sameFile(const QString& a, const QString& b);

// Whether `path` lies outside `folder` (or the folders below it) once both are resolved:
// the name's real folder, and for a link the place it leads to.
bool liesOutside(const QString& path, const QString& folder);

// Why the file system that would hold `path` refuses its name: longer than its limit for
// a name (pathconf's NAME_MAX, in bytes of the name as the system spells it) or for a
// whole path. A folder not made yet is asked of the nearest folder above it that exists.
// Empty when it fits or when no folder can be asked (the save then says why).
QString whyNameTooLong(const QString& path);

// Why `bytes` more do not fit on the disk that holds `folder`: empty when the space free
// to this user holds them; otherwise "the disk of "<folder>" has 12.5 MB free, and the
// outputs need about 30.1 MB", or the system's reason when the disk cannot be asked. A
// folder not made yet counts on the disk of the nearest folder above it that exists.
QString whyNoRoom(const QString& folder, qint64 bytes);
// The same for files that may lie on several disks: each path's bytes are counted on
// the disk of its folder, and the first disk that cannot hold its share is named.
struct PlannedFile {
    QString path;
    qint64 bytes = 0;
};
QString whyNoRoom(const std::vector<PlannedFile>& files);

// "64 MB", "4 MB": a limit as messages name it.
QString sizeText(qint64 bytes);

} // namespace FileCheck
