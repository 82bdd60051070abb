#pragma once
// A small writer over the HDF5 C library for the NWB export: groups, attributes and
// datasets written to a file on the disk as they are made (the library's default driver),
// long datasets in blocks of rows, so that no file is ever held whole in memory; the file
// is a temporary that the caller saves by rename as every other file. Strings are variable-length UTF-8, numbers little-endian IEEE or
// two's-complement, no modification times are recorded (the same content gives the same
// bytes), and every call that fails marks the writer failed with the library's message.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace Nwb {

class Hdf5Out {
public:
    // Makes the file at `path`, replacing what is there.
    explicit Hdf5Out(const QString& path);
    ~Hdf5Out();
    Hdf5Out(const Hdf5Out&) = delete;
    Hdf5Out& operator=(const Hdf5Out&) = delete;

    bool ok() const { return error.isEmpty(); }
    QString problem() const { return error; }

    // Paths are absolute ("/processing/behavior"); a group's parent must exist.
    void group(const QString& path);
    void attrText(const QString& path, const QString& name, const QString& value);
    void attrTexts(const QString& path, const QString& name, const QStringList& values);
    void attrFloat32(const QString& path, const QString& name, float value);
    void attrInt32(const QString& path, const QString& name, int32_t value);
    void attrInt32s(const QString& path, const QString& name, const std::vector<int32_t>& values);
    void text(const QString& path, const QString& value);             // scalar
    void texts(const QString& path, const QStringList& values);       // 1-D
    // Fills `out` with the rows [first, first + count) of a dataset, row-major.
    using Fill = std::function<void(uint64_t first, uint64_t count, double* out)>;
    // A dataset of [rows x columns] doubles (columns 0: [rows]), time first, asked of `fill`
    // and written a block of rows at a time.
    void doubles(const QString& path, uint64_t rows, uint64_t columns, const Fill& fill);
    void int64s(const QString& path, const std::vector<int64_t>& values);
    void uint8s(const QString& path, const std::vector<uint64_t>& shape);   // an empty array of the shape

    // Writes what the library still holds and closes the file; false when anything failed.
    bool close();

private:
    struct Handles;
    Handles* h;
    QString error;
    void fail(const QString& what);
    int64_t open(const QString& path);   // an object handle, or -1 with the writer failed
};

} // namespace Nwb
