#include "nwb/hdf5_out.h"

#include <hdf5.h>

#include <QFile>

#include <algorithm>
#include <mutex>

namespace Nwb {

namespace {

// The library as Debian builds it is not safe to call from two threads at once: one
// file is made at a time in the process.
std::mutex& libraryLock()
{
    static std::mutex m;
    return m;
}

// The values a dataset is written in at a time: 512 KB, whatever the length of the run.
constexpr uint64_t kBlockValues = uint64_t(1) << 16;

// Closes what it holds at the end of a scope.
struct Hid {
    hid_t id = -1;
    herr_t (*close)(hid_t) = nullptr;
    Hid(hid_t i, herr_t (*c)(hid_t)) : id(i), close(c) {}
    ~Hid()
    {
        if (id >= 0 && close)
            close(id);
    }
    Hid(const Hid&) = delete;
    Hid& operator=(const Hid&) = delete;
    operator hid_t() const { return id; }
};

hid_t textType()
{
    const hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, H5T_VARIABLE);
    H5Tset_cset(t, H5T_CSET_UTF8);
    return t;
}

} // namespace

struct Hdf5Out::Handles {
    std::unique_lock<std::mutex> lock{libraryLock()};
    hid_t file = -1;
    hid_t groupProps = -1;   // no times recorded
    hid_t datasetProps = -1;
};

Hdf5Out::Hdf5Out(const QString& path) : h(new Handles)
{
    // The library's own printing of errors to stderr is off: failures are told by message.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const Hid fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // Written straight to the file. The file is a temporary that its save holds locked
    // until it is renamed: the library's own lock on it would wait on that one, and no
    // other process opens it.
    if (fapl < 0 || H5Pset_fapl_sec2(fapl) < 0 || H5Pset_file_locking(fapl, false, true) < 0) {
        fail(QStringLiteral("the file's settings"));
        return;
    }
    h->file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    h->groupProps = H5Pcreate(H5P_GROUP_CREATE);
    h->datasetProps = H5Pcreate(H5P_DATASET_CREATE);
    if (h->file < 0 || h->groupProps < 0 || h->datasetProps < 0 || H5Pset_obj_track_times(h->groupProps, 0) < 0
        || H5Pset_obj_track_times(h->datasetProps, 0) < 0)
        fail(QStringLiteral("a new file"));
    // The root group was made with the default settings: its times are not kept either
    // (HDF5 keeps none for the root group of a new file).
}

Hdf5Out::~Hdf5Out()
{
    if (h->datasetProps >= 0)
        H5Pclose(h->datasetProps);
    if (h->groupProps >= 0)
        H5Pclose(h->groupProps);
    if (h->file >= 0)
        H5Fclose(h->file);
    delete h;
}

void Hdf5Out::fail(const QString& what)
{
    if (error.isEmpty())
        error = QStringLiteral("the HDF5 library could not write %1").arg(what);
}

int64_t Hdf5Out::open(const QString& path)
{
    if (!ok())
        return -1;
    const hid_t o = H5Oopen(h->file, path.toUtf8().constData(), H5P_DEFAULT);
    if (o < 0)
        fail(path);
    return o;
}

void Hdf5Out::group(const QString& path)
{
    if (!ok())
        return;
    const hid_t g = H5Gcreate2(h->file, path.toUtf8().constData(), H5P_DEFAULT, h->groupProps, H5P_DEFAULT);
    if (g < 0)
        fail(path);
    else
        H5Gclose(g);
}

namespace {

bool writeAttr(hid_t object, const QString& name, hid_t fileType, hid_t memType, hid_t space, const void* buf)
{
    const Hid a(H5Acreate2(object, name.toUtf8().constData(), fileType, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return a >= 0 && H5Awrite(a, memType, buf) >= 0;
}

// UTF-8 copies of the strings kept alive while the library reads their pointers.
struct Utf8s {
    std::vector<QByteArray> bytes;
    std::vector<const char*> ptrs;
    explicit Utf8s(const QStringList& list)
    {
        bytes.reserve(size_t(list.size()));
        for (const QString& s : list)
            bytes.push_back(s.toUtf8());
        for (const QByteArray& b : bytes)
            ptrs.push_back(b.constData());
    }
};

} // namespace

void Hdf5Out::attrText(const QString& path, const QString& name, const QString& value)
{
    const Hid o(open(path), H5Oclose);
    if (o < 0)
        return;
    const Hid t(textType(), H5Tclose);
    const Hid s(H5Screate(H5S_SCALAR), H5Sclose);
    const QByteArray b = value.toUtf8();
    const char* p = b.constData();
    if (!writeAttr(o, name, t, t, s, &p))
        fail(path + QLatin1Char('@') + name);
}

void Hdf5Out::attrTexts(const QString& path, const QString& name, const QStringList& values)
{
    const Hid o(open(path), H5Oclose);
    if (o < 0)
        return;
    const Hid t(textType(), H5Tclose);
    const hsize_t n = hsize_t(values.size());
    const Hid s(H5Screate_simple(1, &n, nullptr), H5Sclose);
    const Utf8s u(values);
    if (!writeAttr(o, name, t, t, s, u.ptrs.data()))
        fail(path + QLatin1Char('@') + name);
}

void Hdf5Out::attrFloat32(const QString& path, const QString& name, float value)
{
    const Hid o(open(path), H5Oclose);
    if (o < 0)
        return;
    const Hid s(H5Screate(H5S_SCALAR), H5Sclose);
    if (!writeAttr(o, name, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, s, &value))
        fail(path + QLatin1Char('@') + name);
}

void Hdf5Out::attrInt32(const QString& path, const QString& name, int32_t value)
{
    const Hid o(open(path), H5Oclose);
    if (o < 0)
        return;
    const Hid s(H5Screate(H5S_SCALAR), H5Sclose);
    if (!writeAttr(o, name, H5T_STD_I32LE, H5T_NATIVE_INT32, s, &value))
        fail(path + QLatin1Char('@') + name);
}

void Hdf5Out::attrInt32s(const QString& path, const QString& name, const std::vector<int32_t>& values)
{
    const Hid o(open(path), H5Oclose);
    if (o < 0)
        return;
    const hsize_t n = values.size();
    const Hid s(H5Screate_simple(1, &n, nullptr), H5Sclose);
    if (!writeAttr(o, name, H5T_STD_I32LE, H5T_NATIVE_INT32, s, values.data()))
        fail(path + QLatin1Char('@') + name);
}

namespace {

bool writeDataset(hid_t file, hid_t props, const QString& path, hid_t fileType, hid_t memType, hid_t space,
                  const void* buf)
{
    const Hid d(H5Dcreate2(file, path.toUtf8().constData(), fileType, space, H5P_DEFAULT, props, H5P_DEFAULT),
                H5Dclose);
    if (d < 0)
        return false;
    // An empty dataset has nothing to write.
    if (H5Sget_simple_extent_npoints(space) == 0)
        return true;
    return H5Dwrite(d, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf) >= 0;
}

} // namespace

void Hdf5Out::text(const QString& path, const QString& value)
{
    if (!ok())
        return;
    const Hid t(textType(), H5Tclose);
    const Hid s(H5Screate(H5S_SCALAR), H5Sclose);
    const QByteArray b = value.toUtf8();
    const char* p = b.constData();
    if (!writeDataset(h->file, h->datasetProps, path, t, t, s, &p))
        fail(path);
}

void Hdf5Out::texts(const QString& path, const QStringList& values)
{
    if (!ok())
        return;
    const Hid t(textType(), H5Tclose);
    const hsize_t n = hsize_t(values.size());
    const Hid s(H5Screate_simple(1, &n, nullptr), H5Sclose);
    const Utf8s u(values);
    if (!writeDataset(h->file, h->datasetProps, path, t, t, s, u.ptrs.data()))
        fail(path);
}

void Hdf5Out::doubles(const QString& path, uint64_t rows, uint64_t columns, const Fill& fill)
{
    if (!ok())
        return;
    const int rank = columns == 0 ? 1 : 2;
    const uint64_t width = std::max<uint64_t>(columns, 1);
    const hsize_t dims[2] = {rows, width};
    const Hid space(H5Screate_simple(rank, dims, nullptr), H5Sclose);
    const Hid d(H5Dcreate2(h->file, path.toUtf8().constData(), H5T_IEEE_F64LE, space, H5P_DEFAULT, h->datasetProps,
                           H5P_DEFAULT),
                H5Dclose);
    if (space < 0 || d < 0) {
        fail(path);
        return;
    }
    // In blocks of rows: a long run's dataset is never copied whole.
    const uint64_t block = std::max<uint64_t>(1, kBlockValues / width);
    std::vector<double> values(size_t(std::min(rows, block) * width));
    for (uint64_t first = 0; first < rows; first += block) {
        const uint64_t count = std::min(block, rows - first);
        fill(first, count, values.data());
        const hsize_t start[2] = {first, 0}, size[2] = {count, width};
        const Hid memory(H5Screate_simple(rank, size, nullptr), H5Sclose);
        if (memory < 0 || H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, size, nullptr) < 0
            || H5Dwrite(d, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, values.data()) < 0) {
            fail(path);
            return;
        }
    }
}

void Hdf5Out::int64s(const QString& path, const std::vector<int64_t>& values)
{
    if (!ok())
        return;
    const hsize_t n = values.size();
    const Hid s(H5Screate_simple(1, &n, nullptr), H5Sclose);
    if (!writeDataset(h->file, h->datasetProps, path, H5T_STD_I64LE, H5T_NATIVE_INT64, s, values.data()))
        fail(path);
}

void Hdf5Out::uint8s(const QString& path, const std::vector<uint64_t>& shape)
{
    if (!ok())
        return;
    std::vector<hsize_t> dims(shape.begin(), shape.end());
    const Hid s(H5Screate_simple(int(dims.size()), dims.data(), nullptr), H5Sclose);
    if (!writeDataset(h->file, h->datasetProps, path, H5T_STD_U8LE, H5T_NATIVE_UINT8, s, nullptr))
        fail(path);
}

bool Hdf5Out::close()
{
    if (h->file >= 0) {
        const hid_t file = h->file;
        h->file = -1;
        if (H5Fclose(file) < 0)
            fail(QStringLiteral("the file's end"));
    }
    return ok();
}

} // namespace Nwb
