#pragma once
// Saving a file whole or not at all. The content goes to a temporary file beside the
// target, and only once all of it has been written, flushed and synced to the disk does
// the temporary take the target's name. A full disk, a failed write or a writer that
// gives up leaves an existing file byte for byte as it was, and no temporary behind.
// A save never writes through a link: a name that is a link is refused, and the rename
// that ends a save replaces the name itself, never what a link there leads to.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QTextStream>

#include <functional>
#include <vector>

namespace AtomicSave {

// `write` puts the content on the device (the temporary file, written as it goes, so a
// file of any size is never held whole in memory); returning false gives up.
// A target that is not a regular file (a pipe, a device, a folder, a link), a folder that
// does not exist or a name longer than the file system takes is refused before anything
// is written (FileCheck::whyNotSavable). On failure *message (when given)
// names the file and the reason, the system's own for a failed write ("No space left on
// device"): "The file "<native path>" could not be saved: <reason>".
bool save(const QString& path, const std::function<bool(QIODevice&)>& write, QString* message);
// Text as the writer streams it, in UTF-8.
bool saveText(const QString& path, const std::function<void(QTextStream&)>& write, QString* message);
bool saveBytes(const QString& path, const QByteArray& bytes, QString* message);
// For a library that writes its file by name (HDF5): `write` is given the temporary's
// path, made beside `path` and held for it, to open, fill and close; false gives up. The
// rest as save(): synced, renamed over `path` only when whole, removed otherwise.
bool saveByName(const QString& path, const std::function<bool(const QString& temporary)>& write, QString* message);

// Removes the temporaries that saves into `folder` left behind when their process was
// killed (".tolvane-XXXXXXXX.tmp", and the folder checks' ".tolvane-check-XXXXXX"). A save
// holds a lock on its temporary while it writes, so the temporaries of saves still under
// way, in this process or any other, are left alone. The number removed.
int removeLeftovers(const QString& folder);

// What a save wrote: the file's size and SHA-256, taken from the bytes as they went to it.
struct Written {
    QString path;   // as the save was given it
    qint64 size = 0;
    QString sha256; // hex
};

// While one lives, the saves made on its thread hash what they write and keep it here,
// once the file has its name: a record of the files then needs no second reading of them.
// A save that failed, or one made where the content is not hashed as it goes, is not here.
class WrittenFiles {
public:
    WrittenFiles();
    ~WrittenFiles();
    WrittenFiles(const WrittenFiles&) = delete;
    WrittenFiles& operator=(const WrittenFiles&) = delete;

    const std::vector<Written>& files() const { return m_files; }
    // The saves' own, as each ends.
    void add(Written w) { m_files.push_back(std::move(w)); }
    // The one that takes this thread's saves, if any.
    static WrittenFiles* current();

private:
    std::vector<Written> m_files;
    WrittenFiles* m_outer;
};

} // namespace AtomicSave
