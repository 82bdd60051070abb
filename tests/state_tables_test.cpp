// The fixed tables of the store and the records: every table made at start, all zero,
// with its bounds, and no write outside the bounds can land anywhere.
#include "state/init.h"

#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

template <typename T>
T marker()
{
    if constexpr (std::is_same_v<T, bool>)
        return true;
    else if constexpr (std::is_same_v<T, QImage>)
        return QImage(2, 2, QImage::Format_RGB32);
    else if constexpr (std::is_same_v<T, std::shared_ptr<Area>>)
        return std::make_shared<Area>();
    else
        return T(7);
}

template <typename T>
bool isZero(const T& v)
{
    if constexpr (std::is_same_v<T, QImage>)
        return v.isNull();
    else
        return v == T{};
}

using Index = std::vector<int64_t>;

// One table seen through the same few operations whatever its rank and element type.
struct TableCase {
    std::string name;
    std::vector<int32_t> uppers;  // as the table must have them
    std::function<int32_t(int)> upper;
    std::function<bool(const Index&)> write;      // stores the marker
    std::function<bool(const Index&)> readsZero;  // operator() gives the zero value
    std::function<bool(const Index&)> hasPointer; // at() is not nullptr
    std::function<bool(const Index&)> inRange;
    std::function<int64_t()> nonZeroCount;        // over every element
    std::function<void()> clear;
};

template <typename Tab, size_t N>
auto call(Tab& t, const Index& i, auto f)
{
    std::array<int64_t, N> a{};
    for (size_t d = 0; d < N; ++d)
        a[d] = i[d];
    return std::apply([&](auto... x) { return f(t, x...); }, a);
}

template <typename T, size_t N, typename Tab>
TableCase makeCase(const char* name, Tab& t, std::vector<int32_t> uppers)
{
    TableCase c;
    c.name = name;
    c.uppers = uppers;
    c.upper = [&t](int d) { return t.upper(d); };
    c.write = [&t](const Index& i) {
        return call<Tab, N>(t, i, [](Tab& tt, auto... x) { return tt.set(x..., marker<T>()); });
    };
    c.readsZero = [&t](const Index& i) {
        return call<Tab, N>(t, i, [](Tab& tt, auto... x) { return isZero(tt(x...)); });
    };
    c.hasPointer = [&t](const Index& i) {
        return call<Tab, N>(t, i, [](Tab& tt, auto... x) { return tt.at(x...) != nullptr; });
    };
    c.inRange = [&t](const Index& i) {
        return call<Tab, N>(t, i, [](Tab& tt, auto... x) { return tt.inRange(x...); });
    };
    c.nonZeroCount = [&t] {
        // Walks the elements through the checked pointer access, in index order.
        int64_t n = 0;
        std::array<int64_t, N> i{};
        const auto step = [&]() {
            for (int d = int(N) - 1; d >= 0; --d) {
                if (++i[d] <= t.upper(d + 1))
                    return true;
                i[d] = 0;
            }
            return false;
        };
        do {
            const T* p = std::apply([&](auto... x) { return static_cast<const Tab&>(t).at(x...); }, i);
            if (p && !isZero(*p))
                ++n;
        } while (step());
        return n;
    };
    c.clear = [&t] { t.clearAll(); };
    return c;
}

std::vector<TableCase> storeTables()
{
    using A = std::shared_ptr<Area>;
    return {
        makeCase<int32_t, 3>("BorderBuf", Init::BorderBuf, {720, 9002, 3}),
        makeCase<int32_t, 1>("HistoBuf", Init::HistoBuf, {257}),
        makeCase<int32_t, 2>("BufDotX", Init::BufDotX, {250, 9002}),
        makeCase<int32_t, 2>("BufDotY", Init::BufDotY, {250, 9002}),
        makeCase<double, 2>("DotMarksBuf", Init::DotMarksBuf, {2500, 10}),
        makeCase<int32_t, 2>("ReferenceBuf", Init::ReferenceBuf, {25, 2}),
        makeCase<double, 2>("BorderMarksBuf", Init::BorderMarksBuf, {2500, 10}),
        makeCase<QImage, 1>("RefCorrPict", Init::RefCorrPict, {5}),
        makeCase<A, 1>("RefCorrArea", Init::RefCorrArea, {5}),
        makeCase<A, 1>("TestCorrArea", Init::TestCorrArea, {5}),
        makeCase<int32_t, 1>("CorrW", Init::CorrW, {5}),
        makeCase<int32_t, 1>("CorrH", Init::CorrH, {5}),
        makeCase<int32_t, 2>("DotList", Init::DotList, {50, 2}),
        makeCase<int32_t, 1>("ChainBuf", Init::ChainBuf, {50}),
        makeCase<int32_t, 1>("SyncBuffer", Init::SyncBuffer, {9002}),
        makeCase<bool, 1>("HiddenDots", Init::HiddenDots, {250}),
        makeCase<int32_t, 2>("SyncMarksBuf", Init::SyncMarksBuf, {1000, 10}),
    };
}

// Every combination of 0 and the upper bound in each dimension.
std::vector<Index> corners(const std::vector<int32_t>& uppers)
{
    std::vector<Index> out;
    const size_t n = uppers.size();
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
        Index i(n);
        for (size_t d = 0; d < n; ++d)
            i[d] = (mask >> d) & 1 ? uppers[d] : 0;
        out.push_back(i);
    }
    return out;
}

std::string show(const Index& i)
{
    std::string s = "(";
    for (size_t d = 0; d < i.size(); ++d)
        s += (d ? ", " : "") + std::to_string(i[d]);
    return s + ")";
}

// Runs first on purpose: it needs tables nothing has written yet (CTest also runs every
// test in a process of its own).
TEST(StoreTables, AreMadeAtStartWithEveryElementZero)
{
    for (const TableCase& c : storeTables())
        EXPECT_EQ(c.nonZeroCount(), 0) << c.name;
}

TEST(StoreTables, HaveTheirBounds)
{
    for (const TableCase& c : storeTables()) {
        for (size_t d = 0; d < c.uppers.size(); ++d)
            EXPECT_EQ(c.upper(int(d) + 1), c.uppers[d]) << c.name << " dimension " << d + 1;
        EXPECT_EQ(c.upper(int(c.uppers.size()) + 1), -1) << c.name;
    }
}

TEST(StoreTables, BothEndsAreWritableAndOnePastIsRefusedWithNothingElseChanged)
{
    for (const TableCase& c : storeTables()) {
        SCOPED_TRACE(c.name);
        c.clear();
        const std::vector<Index> ends = corners(c.uppers);
        for (const Index& i : ends) {
            EXPECT_TRUE(c.inRange(i)) << show(i);
            EXPECT_TRUE(c.write(i)) << show(i);
            EXPECT_FALSE(c.readsZero(i)) << show(i);
            EXPECT_TRUE(c.hasPointer(i)) << show(i);
        }
        // One past either end of each dimension, next to every corner, plus indices no
        // sane caller makes; a flat-offset implementation would let (i, upper + 1)
        // spill into row i + 1.
        for (const Index& corner : ends) {
            for (size_t d = 0; d < corner.size(); ++d) {
                for (int64_t bad : {int64_t(-1), int64_t(c.uppers[d]) + 1, std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max()}) {
                    Index i = corner;
                    i[d] = bad;
                    EXPECT_FALSE(c.inRange(i)) << show(i);
                    EXPECT_FALSE(c.write(i)) << show(i);
                    EXPECT_TRUE(c.readsZero(i)) << show(i);
                    EXPECT_FALSE(c.hasPointer(i)) << show(i);
                }
            }
        }
        EXPECT_EQ(c.nonZeroCount(), int64_t(ends.size()));
        c.clear();
    }
}

TEST(StoreTables, FrameZeroExistsAndAllTwoHundredFiftyDotsFit)
{
    EXPECT_TRUE(Init::BufDotX.inRange(Init::kLastDot, 0));
    EXPECT_TRUE(Init::BufDotY.inRange(Init::kLastDot, Init::LastFrame()));
    EXPECT_TRUE(Init::HiddenDots.inRange(Init::kLastDot));
    EXPECT_GE(Init::kLastDot, 250);  // the dot limit a user can reach
    EXPECT_TRUE(Init::SyncBuffer.inRange(0));
    EXPECT_TRUE(Init::BorderBuf.inRange(Init::kLastBorderStep, 0, 3));
    EXPECT_LE(MarkRow::LastColumn, Init::DotMarksBuf.upper(2));
    EXPECT_LE(MarkRow::LastColumn, Init::BorderMarksBuf.upper(2));
    EXPECT_LE(MarkRow::Amplitude, Init::SyncMarksBuf.upper(2));
}

TEST(FixedTable, EachIndexTupleIsItsOwnElement)
{
    Table3<int32_t> t(2, 3, 1);
    int32_t v = 1;
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 3; ++j)
            for (int k = 0; k <= 1; ++k)
                ASSERT_TRUE(t.set(i, j, k, v++));
    v = 1;
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 3; ++j)
            for (int k = 0; k <= 1; ++k)
                EXPECT_EQ(t(i, j, k), v++) << i << "," << j << "," << k;
    EXPECT_EQ(t.elementCount(), 3 * 4 * 2);

    // Writing through the pointer is the same element.
    *t.at(1, 2, 1) = -5;
    EXPECT_EQ(t(1, 2, 1), -5);
}

TEST(FixedTable, RefusesIndicesOfEveryIntegerType)
{
    Table2<int32_t> t(4, 4);
    ASSERT_TRUE(t.set(4u, uint8_t(4), 9));
    EXPECT_FALSE(t.set(size_t(-1), 0, 1));   // an unsigned "minus one"
    EXPECT_FALSE(t.set(0, uint64_t(1) << 63, 1));
    EXPECT_FALSE(t.set(int64_t(1) << 32, 0, 1));  // would be 0 if cut to 32 bits
    EXPECT_FALSE(t.set(0, std::numeric_limits<int32_t>::min(), 1));
    EXPECT_EQ(t(4, 4), 9);
    int64_t changed = 0;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j)
            changed += t(i, j) != 0;
    EXPECT_EQ(changed, 1);
}

TEST(FixedTable, ClearAllPutsBackZeroValues)
{
    Table1<std::shared_ptr<Area>> areas(3);
    Table1<QImage> pictures(2);
    ASSERT_TRUE(areas.set(3, std::make_shared<Area>()));
    ASSERT_TRUE(pictures.set(0, QImage(1, 1, QImage::Format_RGB32)));
    areas.clearAll();
    pictures.clearAll();
    EXPECT_EQ(areas(3), nullptr);
    EXPECT_TRUE(pictures(0).isNull());
}

// The frame tables are sized to a video and cost memory per item written, not per item
// the program allows.
TEST(FrameTables, AreSizedToTheVideoAndTakeMemoryOnlyForTheItemsWritten)
{
    constexpr int32_t kFrames = 216000;
    Init::SizeFrameTables(kFrames);
    const int32_t last = kFrames + Init::kSpareFrames;
    EXPECT_EQ(Init::LastFrame(), last);
    EXPECT_EQ(Init::BorderBuf.upper(2), last);
    EXPECT_EQ(Init::BufDotY.upper(2), last);
    EXPECT_EQ(Init::SyncBuffer.upper(1), last);
    for (auto* t : {&Init::BufDotX, &Init::BufDotY})
        EXPECT_EQ(t->bytesHeld(), 0);
    EXPECT_EQ(Init::BorderBuf.bytesHeld(), 0);
    EXPECT_EQ(Init::SyncBuffer.bytesHeld(), 0);

    // Three dots and a scan line over the last frames, and the marker; a zero written
    // where nothing was takes nothing.
    for (int32_t dot : {1, 2, 250}) {
        ASSERT_TRUE(Init::BufDotX.set(dot, last, dot));
        ASSERT_TRUE(Init::BufDotY.set(dot, 150000, -dot));
    }
    ASSERT_TRUE(Init::BufDotX.set(7, 5, 0));
    ASSERT_TRUE(Init::BorderBuf.set(100, last, 3, 42));
    ASSERT_TRUE(Init::SyncBuffer.set(last, 9));
    EXPECT_FALSE(Init::BufDotX.set(1, last + 1, 1));
    EXPECT_FALSE(Init::BorderBuf.set(100, last + 1, 0, 1));
    EXPECT_FALSE(Init::SyncBuffer.set(last + 1, 1));

    EXPECT_EQ(Init::BufDotX.bytesHeld(), 3 * int64_t(last + 1) * 4);
    EXPECT_EQ(Init::BufDotY.bytesHeld(), 3 * int64_t(last + 1) * 4);
    EXPECT_EQ(Init::BorderBuf.bytesHeld(), int64_t(last + 1) * 4 * 4);
    EXPECT_EQ(Init::SyncBuffer.bytesHeld(), int64_t(last + 1) * Init::kMarkerBytesPerFrame);
    EXPECT_EQ(Init::BufDotX(250, last), 250);
    EXPECT_EQ(Init::BufDotY(2, 150000), -2);
    EXPECT_EQ(Init::BufDotX(7, 5), 0);
    EXPECT_EQ(Init::BorderBuf(100, last, 3), 42);
    EXPECT_EQ(Init::BorderBuf(99, last, 3), 0);
    EXPECT_EQ(static_cast<const Table3<int32_t>&>(Init::BorderBuf).at(99, 0, 0), nullptr);

    // Growing keeps every value; a new video gives the memory back.
    ASSERT_TRUE(Init::GrowFrameTables(kFrames + 10));
    EXPECT_EQ(Init::LastFrame(), last + 10);
    EXPECT_EQ(Init::BufDotX(250, last), 250);
    EXPECT_EQ(Init::BorderBuf(100, last, 3), 42);
    EXPECT_EQ(Init::SyncBuffer(last), 9);
    EXPECT_TRUE(Init::BorderBuf.set(100, last + 10, 3, 1));
    EXPECT_TRUE(Init::GrowFrameTables(5));  // never shrinks
    EXPECT_EQ(Init::LastFrame(), last + 10);

    Init::SizeFrameTables(20000);
    EXPECT_EQ(Init::LastFrame(), 20002);
    EXPECT_EQ(Init::BufDotX.bytesHeld() + Init::BufDotY.bytesHeld() + Init::BorderBuf.bytesHeld()
                  + Init::SyncBuffer.bytesHeld(),
              0);
    EXPECT_EQ(Init::BufDotX(250, 20000), 0);

    Init::ResetToZero();
    EXPECT_EQ(Init::LastFrame(), Init::kLastFrameAtStart);
}

TEST(FrameTables, AVideoWhoseTablesWouldNotFitIsToldWithTheFigure)
{
    const int64_t gb = 1000000000;
    const Init::TrackedItems longBench{10, 100, true};
    EXPECT_EQ(longBench.count(), 111);
    // 216,003 frames of ten dots, a hundred scan lines and the marker: 80 + 1600 + 4 bytes
    // (the refined values, taken only where kept and as far as the memory lets, are not
    // reckoned).
    EXPECT_EQ(Init::FrameTableBytes(216000, longBench), int64_t(216003) * 1684);
    EXPECT_EQ(Init::WhyFramesDoNotFit(216000, longBench, gb), QString());
    struct Case {
        int64_t frames;
        Init::TrackedItems items;
        int64_t available;
        const char* why;
    } cases[] = {
        {216000, longBench, gb / 5,
         "this video has 216000 frames; tracking 111 items over them needs 0.4 GB, more than the 0.2 GB this "
         "computer gives Tolvane"},
        // No items yet: one scan line, the costliest.
        {2000000000, {}, 16 * gb,
         "this video has 2000000000 frames; tracking 1 item over them needs 32 GB, more than the 16.0 GB this "
         "computer gives Tolvane"},
        {1000, {1, 0, false}, 8 * gb, ""},
        // More frames than a frame number holds never fit.
        {int64_t(1) << 31, {0, 0, true}, int64_t(1) << 62,
         "this video has 2147483648 frames; tracking 1 item over them needs 8.6 GB, more than the 4611686018.4 GB "
         "this computer gives Tolvane"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Init::WhyFramesDoNotFit(c.frames, c.items, c.available), QString::fromUtf8(c.why)) << c.frames;
    EXPECT_GT(Init::MemoryAvailable(), int64_t(1) << 20);
}

TEST(FixedTable, RowsOnFirstWriteReadAsZeroUntilWrittenAndGiveTheirMemoryBack)
{
    Table3<int32_t> t(3, 9, 1, TableRows::OnFirstWrite);
    const Table3<int32_t>& ct = t;
    EXPECT_TRUE(t.allocated());
    EXPECT_EQ(t.elementCount(), 4 * 10 * 2);
    EXPECT_EQ(t.bytesHeld(), 0);
    EXPECT_EQ(t(2, 9, 1), 0);
    EXPECT_EQ(ct.at(2, 0, 0), nullptr);
    ASSERT_TRUE(t.set(2, 9, 1, 0));
    EXPECT_EQ(t.bytesHeld(), 0);
    ASSERT_TRUE(t.set(2, 9, 1, 5));
    EXPECT_EQ(t.bytesHeld(), t.rowBytes());
    EXPECT_EQ(t.rowBytes(), 10 * 2 * 4);
    // Within a row the frames lie one after the other, as the plots read them.
    ASSERT_NE(ct.at(2, 0, 0), nullptr);
    EXPECT_EQ(ct.at(2, 0, 0)[9 * 2 + 1], 5);
    // A pointer to write through makes its row.
    *t.at(0, 3, 0) = 8;
    EXPECT_EQ(t(0, 3, 0), 8);
    EXPECT_EQ(t.bytesHeld(), 2 * t.rowBytes());

    ASSERT_TRUE(t.resizeKeeping(3, 4, 1));
    EXPECT_EQ(t(0, 3, 0), 8);
    EXPECT_EQ(t(2, 9, 1), 0);  // past the new bound
    EXPECT_FALSE(t.set(2, 5, 0, 1));
    ASSERT_TRUE(t.resizeKeeping(3, 20, 1));
    EXPECT_EQ(t(0, 3, 0), 8);
    EXPECT_EQ(t(0, 20, 1), 0);
    EXPECT_FALSE(t.resizeKeeping(4, 20, 1));  // rows or planes never change keeping values
    EXPECT_FALSE(t.resizeKeeping(3, 20, 2));

    t.clearAll();
    EXPECT_EQ(t.bytesHeld(), 0);
    EXPECT_EQ(t(0, 3, 0), 0);
    t.set(1, 1, 1, 1);
    t.resize(1, 2, 1);
    EXPECT_EQ(t.bytesHeld(), 0);
    EXPECT_EQ(t.upper(1), 1);
    EXPECT_EQ(t(1, 1, 1), 0);

    Table1<int32_t> one(5, TableRows::OnFirstWrite);
    EXPECT_EQ(one.bytesHeld(), 0);
    ASSERT_TRUE(one.set(5, 3));
    EXPECT_EQ(one.bytesHeld(), 6 * 4);
    ASSERT_TRUE(one.resizeKeeping(7));
    EXPECT_EQ(one(5), 3);
}

// A run maps a frame table's pages ahead of writing them: the values written before, and
// those of the memory around a small row, stay as they were, a row not made stays unmade,
// and frames outside the bounds are brought inside them.
TEST(FixedTable, PagesMappedAheadKeepEveryValueAndMakeNoRow)
{
    // Rows of several pages, as an hour's, and rows smaller than one.
    for (const int32_t frames : {100000, 40}) {
        SCOPED_TRACE(frames);
        Table3<int32_t> t(4, frames, 3, TableRows::OnFirstWrite);
        Table3<int16_t> refined(4, frames, 5, TableRows::OnFirstWrite);
        for (int32_t f = 0; f <= frames; f += 7) {
            ASSERT_TRUE(t.set(1, f, f % 4, f + 1));
            ASSERT_TRUE(refined.set(1, f, 5, int16_t(f % 1000 + 1)));
        }
        ASSERT_TRUE(t.set(3, frames, 0, -9));
        const int64_t held = t.bytesHeld();
        for (const auto& [first, last] : {std::pair{-50, 10}, {0, frames}, {frames / 2, frames + 4096}, {9, 3}}) {
            t.prefault(1, first, last);
            t.prefault(2, first, last);  // not made
            t.prefault(7, first, last);  // outside the bounds
            refined.prefault(1, first, last);
        }
        EXPECT_EQ(t.bytesHeld(), held);
        EXPECT_EQ(std::as_const(t).at(2, 0, 0), nullptr);
        for (int32_t f = 0; f <= frames; ++f) {
            for (int32_t c = 0; c <= 3; ++c)
                ASSERT_EQ(t(1, f, c), f % 7 == 0 && c == f % 4 ? f + 1 : 0) << f << " " << c;
            ASSERT_EQ(refined(1, f, 5), f % 7 == 0 ? f % 1000 + 1 : 0) << f;
        }
        EXPECT_EQ(t(3, frames, 0), -9);
    }
}

TEST(Records, NewObjectsAreZeroAndAreaKeepsItsDeclaredFieldOrder)
{
    const PointClass p;
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_FALSE(p.b);

    const Area a;
    EXPECT_TRUE(a.x1 == 0 && a.x2 == 0 && a.y1 == 0 && a.y2 == 0);
    const Area b{1, 2, 3, 4};
    EXPECT_EQ(b.x1, 1);
    EXPECT_EQ(b.x2, 2);
    EXPECT_EQ(b.y1, 3);
    EXPECT_EQ(b.y2, 4);
}

TEST(PrinterSetup, SettingsSurviveTheTripThroughTheirText)
{
    const QPageLayout layouts[] = {
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 12.5, 8, 20),
                    QPageLayout::Millimeter),
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36)),
        QPageLayout(QPageSize(QSizeF(300, 500), QPageSize::Point), QPageLayout::Portrait, QMarginsF()),
    };
    for (const QPageLayout& layout : layouts) {
        PrinterSetup s;
        s.Layout = layout;
        const QString text = s.SetupString();
        const PrinterSetup back = PrinterSetup::FromSetupString(text);
        ASSERT_TRUE(back.Layout.isValid()) << text.toStdString();
        EXPECT_TRUE(back.Layout.isEquivalentTo(layout)) << text.toStdString();
        EXPECT_EQ(back.Layout.orientation(), layout.orientation());
        EXPECT_EQ(back.SetupString(), text);
    }
}

TEST(PrinterSetup, TextThatIsNotASetupGivesThePrinterDefault)
{
    EXPECT_TRUE(PrinterSetup().SetupString().isEmpty());
    const char* bad[] = {"", " ", "garbage", "1;2;3", "0;595;842;0;0;10;10;10;10;extra",
                         "0;595;842;7;0;10;10;10;10",        // no such orientation
                         "999;595;842;0;0;10;10;10;10",      // no such page size
                         "0;595;842;0;0;nan;10;10;10",       "0;595;842;0;0;-1;10;10;10"};
    for (const char* text : bad)
        EXPECT_FALSE(PrinterSetup::FromSetupString(QString::fromLatin1(text)).Layout.isValid()) << text;
    // A custom page needs a real size.
    const QString custom = QString::number(int(QPageSize::Custom));
    EXPECT_FALSE(PrinterSetup::FromSetupString(custom + ";-5;842;0;0;10;10;10;10").Layout.isValid());
    EXPECT_FALSE(PrinterSetup::FromSetupString(custom + ";595;0;0;0;10;10;10;10").Layout.isValid());
}

} // namespace
