#pragma once
// Fixed tables of the shared store: made once with inclusive upper bounds (every
// dimension counts from 0), every element zero, never resized.
//
// Every access is checked. A read outside the bounds gives the zero value, a write
// outside is refused and changes nothing, so a bad index from a file or a count
// that ran past a table can never corrupt memory. Indices must be integers: a
// floating-point index or a floating-point value for an integer table does not
// compile, so callers convert with Int() (which is defined for NaN and infinity)
// instead of a bare cast.
#include <array>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace TableDetail {

// Arithmetic elements come from calloc: the pages are zeroed lazily by the system,
// which keeps the ~100 MB border table from costing anything at start-up.
template <typename T>
inline constexpr bool kCalloc = std::is_arithmetic_v<T>;

template <typename T>
struct Release {
    void operator()(T* p) const
    {
        if constexpr (kCalloc<T>)
            std::free(p);
        else
            delete[] p;
    }
};

template <typename T>
T* allocateZeroed(size_t n)
{
    if constexpr (kCalloc<T>)
        return static_cast<T*>(std::calloc(n, sizeof(T)));
    else
        return new (std::nothrow) T[n]();
}

// A value may be stored if it converts to the element type, but never a
// floating-point value into an integer table (NaN would be undefined behaviour).
template <typename V, typename T>
concept StorableIn = std::convertible_to<V, T>
    && !(std::is_integral_v<T> && std::is_floating_point_v<std::remove_cvref_t<V>>);

} // namespace TableDetail

template <typename T, int Rank>
class FixedTable {
public:
    FixedTable(const FixedTable&) = delete;
    FixedTable& operator=(const FixedTable&) = delete;

    // Upper bound of dimension dim, counted from 1 as in (i, j, k); -1 for a
    // dimension the table does not have.
    int32_t upper(int dim = 1) const { return dim >= 1 && dim <= Rank ? upper_[dim - 1] : -1; }
    // False only if the memory could not be had at start; every access is then refused.
    bool allocated() const { return data_ != nullptr; }
    int64_t elementCount() const { return data_ ? count_ : 0; }

    // Test support: puts every element back to zero. The program never clears a
    // table whole. Arithmetic tables take fresh lazily zeroed pages rather than writing
    // ~100 MB of zeros, so a test program can clear them before every suite.
    void clearAll()
    {
        if constexpr (TableDetail::kCalloc<T>) {
            if (T* fresh = TableDetail::allocateZeroed<T>(size_t(count_)); fresh && data_) {
                data_.reset(fresh);
                return;
            } else {
                TableDetail::Release<T>()(fresh);
            }
        }
        for (int64_t n = 0; n < elementCount(); ++n)
            data_[n] = T{};
    }

protected:
    explicit FixedTable(const std::array<int32_t, Rank>& uppers)
        : upper_(uppers)
    {
        count_ = 1;
        for (int32_t u : upper_)
            count_ *= int64_t(u) + 1;
        data_.reset(TableDetail::allocateZeroed<T>(size_t(count_)));
    }

    // Offset of an element, or -1 when any index is outside its bounds.
    int64_t offset(const std::array<int64_t, Rank>& idx) const
    {
        if (!data_)
            return -1;
        int64_t off = 0;
        for (int d = 0; d < Rank; ++d) {
            if (idx[d] < 0 || idx[d] > upper_[d])
                return -1;
            off = off * (int64_t(upper_[d]) + 1) + idx[d];
        }
        return off;
    }

    T read(int64_t off) const { return off < 0 ? T{} : data_[off]; }
    T* pointer(int64_t off) const { return off < 0 ? nullptr : data_.get() + off; }
    bool write(int64_t off, T v)
    {
        if (off < 0)
            return false;
        data_[off] = std::move(v);
        return true;
    }

    template <typename I>
    static int64_t idx(I i)
    {
        // Unsigned values beyond the int64 range wrap to negative and are refused.
        return static_cast<int64_t>(i);
    }

private:
    std::array<int32_t, Rank> upper_;
    int64_t count_ = 0;
    std::unique_ptr<T[], TableDetail::Release<T>> data_;
};

template <typename T>
class Table1 : public FixedTable<T, 1> {
    using Base = FixedTable<T, 1>;

public:
    explicit Table1(int32_t upper1) : Base({upper1}) {}

    T operator()(std::integral auto i) const { return Base::read(off(i)); }
    template <TableDetail::StorableIn<T> V>
    bool set(std::integral auto i, V&& v) { return Base::write(off(i), T(std::forward<V>(v))); }
    T* at(std::integral auto i) { return Base::pointer(off(i)); }
    const T* at(std::integral auto i) const { return Base::pointer(off(i)); }
    bool inRange(std::integral auto i) const { return off(i) >= 0; }

private:
    int64_t off(std::integral auto i) const { return Base::offset({Base::idx(i)}); }
};

template <typename T>
class Table2 : public FixedTable<T, 2> {
    using Base = FixedTable<T, 2>;

public:
    Table2(int32_t upper1, int32_t upper2) : Base({upper1, upper2}) {}

    T operator()(std::integral auto i, std::integral auto j) const { return Base::read(off(i, j)); }
    template <TableDetail::StorableIn<T> V>
    bool set(std::integral auto i, std::integral auto j, V&& v)
    {
        return Base::write(off(i, j), T(std::forward<V>(v)));
    }
    T* at(std::integral auto i, std::integral auto j) { return Base::pointer(off(i, j)); }
    const T* at(std::integral auto i, std::integral auto j) const { return Base::pointer(off(i, j)); }
    bool inRange(std::integral auto i, std::integral auto j) const { return off(i, j) >= 0; }

private:
    int64_t off(std::integral auto i, std::integral auto j) const
    {
        return Base::offset({Base::idx(i), Base::idx(j)});
    }
};

template <typename T>
class Table3 : public FixedTable<T, 3> {
    using Base = FixedTable<T, 3>;

public:
    Table3(int32_t upper1, int32_t upper2, int32_t upper3) : Base({upper1, upper2, upper3}) {}

    T operator()(std::integral auto i, std::integral auto j, std::integral auto k) const
    {
        return Base::read(off(i, j, k));
    }
    template <TableDetail::StorableIn<T> V>
    bool set(std::integral auto i, std::integral auto j, std::integral auto k, V&& v)
    {
        return Base::write(off(i, j, k), T(std::forward<V>(v)));
    }
    T* at(std::integral auto i, std::integral auto j, std::integral auto k)
    {
        return Base::pointer(off(i, j, k));
    }
    const T* at(std::integral auto i, std::integral auto j, std::integral auto k) const
    {
        return Base::pointer(off(i, j, k));
    }
    bool inRange(std::integral auto i, std::integral auto j, std::integral auto k) const
    {
        return off(i, j, k) >= 0;
    }

private:
    int64_t off(std::integral auto i, std::integral auto j, std::integral auto k) const
    {
        return Base::offset({Base::idx(i), Base::idx(j), Base::idx(k)});
    }
};
