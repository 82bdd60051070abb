#include "nwb/hdf5_out.h"

#include <hdf5.h>

#include <QAtomicInteger>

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

// A name of its own for each file held in memory: the library tells open files apart by it.
QByteArray memoryName()
{
    static QAtomicInteger<quint64> next = 0;
    return QByteArrayLiteral("tolvane-nwb-") + QByteArray::number(next.fetchAndAddRelaxed(1)) + ".nwb";
}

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

Hdf5Out::Hdf5Out() : h(new Handles)
{
    // The library's own printing of errors to stderr is off: failures are told by message.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const Hid fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // Held in memory in steps of 4 MB, never written to disk by the library itself.
    if (fapl < 0 || H5Pset_fapl_core(fapl, size_t(4) << 20, 0) < 0) {
        fail(QStringLiteral("the file's settings"));
        return;
    }
    h->file = H5Fcreate(memoryName().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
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

void Hdf5Out::doubles(const QString& path, const std::vector<double>& values, const std::vector<uint64_t>& shape)
{
    if (!ok())
        return;
    std::vector<hsize_t> dims(shape.begin(), shape.end());
    uint64_t count = 1;
    for (uint64_t d : shape)
        count *= d;
    if (count != values.size() || dims.empty()) {
        fail(path);
        return;
    }
    const Hid s(H5Screate_simple(int(dims.size()), dims.data(), nullptr), H5Sclose);
    if (!writeDataset(h->file, h->datasetProps, path, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, s, values.data()))
        fail(path);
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

QByteArray Hdf5Out::image()
{
    if (!ok())
        return {};
    if (H5Fflush(h->file, H5F_SCOPE_GLOBAL) < 0) {
        fail(QStringLiteral("the file's end"));
        return {};
    }
    const ssize_t size = H5Fget_file_image(h->file, nullptr, 0);
    if (size <= 0) {
        fail(QStringLiteral("the file's image"));
        return {};
    }
    QByteArray bytes(qsizetype(size), '\0');
    if (H5Fget_file_image(h->file, bytes.data(), size_t(size)) != size) {
        fail(QStringLiteral("the file's image"));
        return {};
    }
    return bytes;
}

} // namespace Nwb
