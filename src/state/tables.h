#pragma once
// Tables of the shared store, with inclusive upper bounds (every dimension counts from 0)
// and every element zero until written.
//
// Every access is checked. A read outside the bounds gives the zero value, a write
// outside is refused and changes nothing, so a bad index from a file or a count
// that ran past a table can never corrupt memory. Indices must be integers: a
// floating-point index or a floating-point value for an integer table does not
// compile, so callers convert with Int() (which is defined for NaN and infinity)
// instead of a bare cast.
//
// A table of rank 2 or 3 keeps its rows (the elements that share a first index) one
// after the other in one block, unless it is made with TableRows::OnFirstWrite: then
// each row has memory of its own, taken when a value other than zero is first written
// into it. The frame tables are made that way, so that a dot, a scan line or the marker
// costs memory over the frames of the video only once it is tracked. Within a row the
// elements lie one after the other in index order, either way.
#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

enum class TableRows {
    Together,     // one block, rows one after the other
    OnFirstWrite  // each row its own memory, taken by the first write of a value not zero
};

namespace TableDetail {

// Arithmetic elements come from calloc: the pages are zeroed lazily by the system, so
// a large table costs nothing until it is written, and a freed large row goes back to
// the system.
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

template <typename T>
using Block = std::unique_ptr<T[], Release<T>>;

// Has the system map the pages holding `bytes` bytes from `at`, in one call, as writing
// them would: their contents stay as they are. Nothing where the system has no such call.
void prefault(const void* at, size_t bytes);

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
    // False only if the memory of a table in one block could not be had; every access
    // is then refused. A table of rows on first write is always there.
    bool allocated() const { return lazy_ || block_ != nullptr; }
    // Elements the bounds address, whether or not they hold memory.
    int64_t elementCount() const { return allocated() ? rowCount_ * rowSize_ : 0; }
    // Bytes the elements hold now.
    int64_t bytesHeld() const
    {
        if (!lazy_)
            return block_ ? rowCount_ * rowSize_ * int64_t(sizeof(T)) : 0;
        int64_t rows = 0;
        for (const auto& r : rows_)
            rows += r ? 1 : 0;
        return rows * rowSize_ * int64_t(sizeof(T));
    }
    // Bytes one row (all elements of one first index) takes once written.
    int64_t rowBytes() const { return rowSize_ * int64_t(sizeof(T)); }

    // Puts every element back to zero and gives the memory back: a table in one block
    // takes fresh lazily zeroed pages, a table of rows lets go of every row.
    void clearAll()
    {
        if (lazy_) {
            for (auto& r : rows_)
                r.reset();
            return;
        }
        if constexpr (TableDetail::kCalloc<T>) {
            if (T* fresh = TableDetail::allocateZeroed<T>(size_t(rowCount_ * rowSize_)); fresh && block_) {
                block_.reset(fresh);
                return;
            } else {
                TableDetail::Release<T>()(fresh);
            }
        }
        for (int64_t n = 0; block_ && n < rowCount_ * rowSize_; ++n)
            block_[n] = T{};
    }

protected:
    struct Place {
        int64_t row = -1;  // -1: outside the bounds
        int64_t inner = 0;
    };

    FixedTable(const std::array<int32_t, Rank>& uppers, TableRows rows)
        : lazy_(rows == TableRows::OnFirstWrite)
    {
        reshape(uppers);
    }

    // New bounds, every element zero, the memory of the old ones given back first.
    void reshape(const std::array<int32_t, Rank>& uppers)
    {
        block_.reset();
        rows_.clear();
        rows_.shrink_to_fit();
        upper_ = uppers;
        for (int32_t& u : upper_)
            u = u < -1 ? -1 : u;
        rowCount_ = Rank >= 2 ? int64_t(upper_[0]) + 1 : 1;
        rowSize_ = 1;
        for (int d = Rank >= 2 ? 1 : 0; d < Rank; ++d)
            rowSize_ *= int64_t(upper_[d]) + 1;
        if (lazy_)
            rows_.resize(size_t(rowCount_));
        else
            block_.reset(TableDetail::allocateZeroed<T>(size_t(rowCount_ * rowSize_)));
    }

    // New bounds for a table of rows on first write whose rows keep their elements in the
    // same order (only the second bound, of rank 2 or 3, or the only one changes): each
    // row written keeps its values up to the shorter of the two lengths. False, with the
    // table unchanged, when a row's memory could not be had or the table is not such a one.
    bool reshapeKeeping(const std::array<int32_t, Rank>& uppers)
    {
        if (!lazy_)
            return false;
        for (int d = 0; d < Rank; ++d)
            if (d != (Rank >= 2 ? 1 : 0) && uppers[d] != upper_[d])
                return false;
        const int64_t oldSize = rowSize_;
        int64_t newSize = 1;
        for (int d = Rank >= 2 ? 1 : 0; d < Rank; ++d)
            newSize *= int64_t(std::max(uppers[d], -1)) + 1;
        std::vector<TableDetail::Block<T>> fresh(rows_.size());
        for (size_t r = 0; r < rows_.size(); ++r) {
            if (!rows_[r])
                continue;
            fresh[r].reset(TableDetail::allocateZeroed<T>(size_t(newSize)));
            if (!fresh[r])
                return false;
            std::copy(rows_[r].get(), rows_[r].get() + std::min(oldSize, newSize), fresh[r].get());
        }
        rows_ = std::move(fresh);
        upper_ = uppers;
        rowSize_ = newSize;
        return true;
    }

    // The pages of a row already made that hold its elements from `first` to `last` (two
    // places in that row), mapped in one call: a frame table written frame after frame
    // otherwise takes a page fault for each page as it is first written, which costs a
    // virtual machine more than the writing. A row not made yet stays as it is.
    void prefault(const Place& first, const Place& last) const
    {
        if (first.row < 0 || last.row != first.row || last.inner < first.inner)
            return;
        if (const T* r = rowOf(first.row))
            TableDetail::prefault(r + first.inner, size_t(last.inner - first.inner + 1) * sizeof(T));
    }

    // Where an element lies, or row -1 when any index is outside its bounds.
    Place place(const std::array<int64_t, Rank>& idx) const
    {
        if (!allocated())
            return {};
        int64_t inner = 0;
        for (int d = 0; d < Rank; ++d) {
            if (idx[d] < 0 || idx[d] > upper_[d])
                return {};
            if (d > 0 || Rank == 1)
                inner = inner * (int64_t(upper_[d]) + 1) + idx[d];
        }
        return {Rank >= 2 ? idx[0] : 0, inner};
    }

    T* rowOf(int64_t row) const
    {
        if (lazy_)
            return rows_[size_t(row)].get();
        return block_.get() + row * rowSize_;
    }

    // The row, made if it is not there yet; nullptr if its memory could not be had.
    T* rowForWrite(int64_t row)
    {
        if (!lazy_)
            return block_.get() + row * rowSize_;
        auto& r = rows_[size_t(row)];
        if (!r)
            r.reset(TableDetail::allocateZeroed<T>(size_t(rowSize_)));
        return r.get();
    }

    T read(const Place& p) const
    {
        if (p.row < 0)
            return T{};
        const T* r = rowOf(p.row);
        return r ? r[p.inner] : T{};
    }
    const T* pointer(const Place& p) const
    {
        if (p.row < 0)
            return nullptr;
        const T* r = rowOf(p.row);
        return r ? r + p.inner : nullptr;
    }
    T* pointerForWrite(const Place& p)
    {
        if (p.row < 0)
            return nullptr;
        T* r = rowForWrite(p.row);
        return r ? r + p.inner : nullptr;
    }
    bool write(const Place& p, T v)
    {
        if (p.row < 0)
            return false;
        if constexpr (TableDetail::kCalloc<T>) {
            // A zero into a row that is not there changes nothing a read can see.
            if (lazy_ && !rows_[size_t(p.row)] && v == T{})
                return true;
        }
        T* r = rowForWrite(p.row);
        if (!r)
            return false;
        r[p.inner] = std::move(v);
        return true;
    }

    template <typename I>
    static int64_t idx(I i)
    {
        // Unsigned values beyond the int64 range wrap to negative and are refused.
        return static_cast<int64_t>(i);
    }

private:
    std::array<int32_t, Rank> upper_{};
    bool lazy_ = false;
    int64_t rowCount_ = 0;
    int64_t rowSize_ = 0;
    TableDetail::Block<T> block_;
    std::vector<TableDetail::Block<T>> rows_;
};

template <typename T>
class Table1 : public FixedTable<T, 1> {
    using Base = FixedTable<T, 1>;

public:
    explicit Table1(int32_t upper1, TableRows rows = TableRows::Together) : Base({upper1}, rows) {}

    T operator()(std::integral auto i) const { return Base::read(where(i)); }
    template <TableDetail::StorableIn<T> V>
    bool set(std::integral auto i, V&& v) { return Base::write(where(i), T(std::forward<V>(v))); }
    T* at(std::integral auto i) { return Base::pointerForWrite(where(i)); }
    const T* at(std::integral auto i) const { return Base::pointer(where(i)); }
    bool inRange(std::integral auto i) const { return where(i).row >= 0; }
    // New bounds with every element zero; the old memory is given back.
    void resize(int32_t upper1) { Base::reshape({upper1}); }
    bool resizeKeeping(int32_t upper1) { return Base::reshapeKeeping({upper1}); }

private:
    typename Base::Place where(std::integral auto i) const { return Base::place({Base::idx(i)}); }
};

template <typename T>
class Table2 : public FixedTable<T, 2> {
    using Base = FixedTable<T, 2>;

public:
    Table2(int32_t upper1, int32_t upper2, TableRows rows = TableRows::Together) : Base({upper1, upper2}, rows) {}

    T operator()(std::integral auto i, std::integral auto j) const { return Base::read(where(i, j)); }
    template <TableDetail::StorableIn<T> V>
    bool set(std::integral auto i, std::integral auto j, V&& v)
    {
        return Base::write(where(i, j), T(std::forward<V>(v)));
    }
    // A pointer to write through makes the row; the const one is nullptr for a row not
    // written yet, which reads as zeros.
    T* at(std::integral auto i, std::integral auto j) { return Base::pointerForWrite(where(i, j)); }
    const T* at(std::integral auto i, std::integral auto j) const { return Base::pointer(where(i, j)); }
    bool inRange(std::integral auto i, std::integral auto j) const { return where(i, j).row >= 0; }
    void resize(int32_t upper1, int32_t upper2) { Base::reshape({upper1, upper2}); }
    bool resizeKeeping(int32_t upper1, int32_t upper2) { return Base::reshapeKeeping({upper1, upper2}); }

private:
    typename Base::Place where(std::integral auto i, std::integral auto j) const
    {
        return Base::place({Base::idx(i), Base::idx(j)});
    }
};

template <typename T>
class Table3 : public FixedTable<T, 3> {
    using Base = FixedTable<T, 3>;

public:
    Table3(int32_t upper1, int32_t upper2, int32_t upper3, TableRows rows = TableRows::Together)
        : Base({upper1, upper2, upper3}, rows)
    {
    }

    T operator()(std::integral auto i, std::integral auto j, std::integral auto k) const
    {
        return Base::read(where(i, j, k));
    }
    template <TableDetail::StorableIn<T> V>
    bool set(std::integral auto i, std::integral auto j, std::integral auto k, V&& v)
    {
        return Base::write(where(i, j, k), T(std::forward<V>(v)));
    }
    T* at(std::integral auto i, std::integral auto j, std::integral auto k)
    {
        return Base::pointerForWrite(where(i, j, k));
    }
    const T* at(std::integral auto i, std::integral auto j, std::integral auto k) const
    {
        return Base::pointer(where(i, j, k));
    }
    bool inRange(std::integral auto i, std::integral auto j, std::integral auto k) const
    {
        return where(i, j, k).row >= 0;
    }
    // The pages of row i's elements (i, j, k) for j from `first` to `last`, every k, mapped
    // ahead of their writing (see FixedTable::prefault); indices outside the bounds are
    // brought inside them.
    void prefault(std::integral auto i, int32_t first, int32_t last) const
    {
        first = std::max(first, 0);
        last = std::min(last, Base::upper(2));
        if (first <= last)
            Base::prefault(where(i, first, 0), where(i, last, Base::upper(3)));
    }
    void resize(int32_t upper1, int32_t upper2, int32_t upper3) { Base::reshape({upper1, upper2, upper3}); }
    bool resizeKeeping(int32_t upper1, int32_t upper2, int32_t upper3)
    {
        return Base::reshapeKeeping({upper1, upper2, upper3});
    }

private:
    typename Base::Place where(std::integral auto i, std::integral auto j, std::integral auto k) const
    {
        return Base::place({Base::idx(i), Base::idx(j), Base::idx(k)});
    }
};
