// The shared store: zero values at start, the defaults of the initialiser, and what a
// second run of the initialiser keeps.
#include "state/init.h"

#include <QDateTime>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Strings are held as std::string: GCC warns falsely about a QString inside a variant.
using Value = std::variant<int32_t, float, double, bool, std::string, Color>;

template <typename T>
Value toValue(const T& v)
{
    if constexpr (std::is_same_v<T, QString>)
        return Value(v.toStdString());
    else
        return Value(v);
}

template <typename T>
T fromValue(const Value& v)
{
    if constexpr (std::is_same_v<T, QString>)
        return QString::fromStdString(std::get<std::string>(v));
    else
        return std::get<T>(v);
}

std::string show(const Value& v)
{
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>)
                return "\"" + x + "\"";
            else if constexpr (std::is_same_v<T, Color>)
                return "RGB(" + std::to_string(x.r) + "," + std::to_string(x.g) + "," + std::to_string(x.b) + ")";
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "True" : "False";
            else
                return std::to_string(x);
        },
        v);
}

// One scalar global: how to read and write it, and the default the initialiser stores
// (none: the initialiser leaves it alone).
struct Global {
    const char* name;
    std::function<Value()> get;
    std::function<void(const Value&)> put;
    std::optional<Value> def;
    Value zero;
    Value dirty;  // differs from both the zero value and the default
};

template <typename T>
T dirtyValue(const std::optional<T>& def)
{
    if constexpr (std::is_same_v<T, bool>)
        return def ? !*def : true;
    else if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("dirty");
    else if constexpr (std::is_same_v<T, Color>)
        return RGB(1, 2, 3);
    else
        return T(-77);
}

struct Picture {
    const char* name;
    QImage& ref;
};

// The store as its one list gives it: the scalars and the pictures. The areas, the
// printer set-up and the date are checked by name below.
struct Store {
    std::vector<Global> globals;
    std::vector<Picture> pictures;

    template <typename T>
    void add(const char* name, T& ref, std::optional<T> def)
    {
        if constexpr (std::is_same_v<T, QImage>) {
            pictures.push_back({name, ref});
        } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, float> || std::is_same_v<T, double>
                             || std::is_same_v<T, bool> || std::is_same_v<T, QString> || std::is_same_v<T, Color>) {
            Global g{name, [&ref] { return toValue(ref); }, [&ref](const Value& v) { ref = fromValue<T>(v); },
                     std::nullopt, toValue(T{}), toValue(dirtyValue(def))};
            if (def)
                g.def = toValue(*def);
            globals.push_back(std::move(g));
        }
    }
};

const Store& store()
{
    static const Store s = [] {
        Store s;
#define STORE_DEFAULT(type, name, value) s.add<type>(#name, Init::name, std::optional<type>(value));
#define STORE_KEPT(type, name) s.add<type>(#name, Init::name, std::nullopt);
#define STORE_TABLE(type, name, bounds)
#include "state/store_list.h"
#undef STORE_DEFAULT
#undef STORE_KEPT
#undef STORE_TABLE
        return s;
    }();
    return s;
}

const std::vector<Global>& globals()
{
    return store().globals;
}

const std::vector<Picture>& pictures()
{
    return store().pictures;
}

static_assert(std::is_same_v<decltype(Init::LedArea), std::shared_ptr<Area>>);
static_assert(std::is_same_v<decltype(Init::Modify1), std::shared_ptr<Area>>);
static_assert(std::is_same_v<decltype(Init::PrinterOptions), std::shared_ptr<PrinterSetup>>);
static_assert(std::is_same_v<decltype(Init::CurrentDate), QDateTime>);

// Every global, picture and pointer of the store at the zero value of its type.
void expectZeroValues()
{
    for (const Global& g : globals())
        EXPECT_EQ(g.get(), g.zero) << g.name << " = " << show(g.get());
    for (const Picture& p : pictures())
        EXPECT_TRUE(p.ref.isNull()) << p.name;
    EXPECT_EQ(Init::LedArea, nullptr);
    EXPECT_EQ(Init::Modify1, nullptr);
    EXPECT_EQ(Init::PrinterOptions, nullptr);
    EXPECT_TRUE(Init::CurrentDate.isNull());
}

// The test main starts every suite from the store as a new process finds it.
TEST(StoreBeforeInitialiser, EveryGlobalHoldsItsZeroValue)
{
    expectZeroValues();
    EXPECT_EQ(Init::Pi, 3.141592653589793);  // the one global set at program start
}

// Each case starts from a store the initialiser has not touched yet.
class InitTolvane : public ::testing::Test {
protected:
    void SetUp() override { Init::ResetToZero(); }
};

TEST_F(InitTolvane, StoresEveryDefaultAndLeavesTheRestAtZero)
{
    const QDateTime before = QDateTime::currentDateTime();
    Init::InitTolvane();
    for (const Global& g : globals()) {
        const Value want = g.def ? *g.def : g.zero;
        EXPECT_EQ(g.get(), want) << g.name << " = " << show(g.get()) << ", want " << show(want);
    }
    for (const Picture& p : pictures())
        EXPECT_TRUE(p.ref.isNull()) << p.name;
    EXPECT_EQ(Init::PrinterOptions, nullptr);
    EXPECT_GE(Init::CurrentDate, before);
    EXPECT_LE(Init::CurrentDate, QDateTime::currentDateTime());

    ASSERT_NE(Init::LedArea, nullptr);
    ASSERT_NE(Init::Modify1, nullptr);
    EXPECT_NE(Init::LedArea, Init::Modify1);
    for (const auto& a : {Init::LedArea, Init::Modify1})
        EXPECT_TRUE(a->x1 == 0 && a->x2 == 0 && a->y1 == 0 && a->y2 == 0);
}

TEST_F(InitTolvane, MakesFiveDistinctAreasInEachAreaTableAndLeavesElementZeroEmpty)
{
    Init::InitTolvane();
    EXPECT_EQ(Init::RefCorrArea(0), nullptr);
    EXPECT_EQ(Init::TestCorrArea(0), nullptr);
    std::vector<Area*> seen{Init::LedArea.get(), Init::Modify1.get()};
    for (int i = 1; i <= 5; ++i) {
        for (const auto& a : {Init::RefCorrArea(i), Init::TestCorrArea(i)}) {
            ASSERT_NE(a, nullptr) << "area " << i;
            EXPECT_TRUE(a->x1 == 0 && a->x2 == 0 && a->y1 == 0 && a->y2 == 0) << "area " << i;
            EXPECT_EQ(std::find(seen.begin(), seen.end(), a.get()), seen.end()) << "area " << i << " shared";
            seen.push_back(a.get());
        }
    }
}

TEST_F(InitTolvane, ChecksOnlyTheTwoRedColourItems)
{
    std::vector<std::pair<QString, bool>> calls;
    Init::MenuCheckHook = [&calls](const QString& item, bool checked) { calls.emplace_back(item, checked); };
    Init::InitTolvane();
    Init::MenuCheckHook = nullptr;
    const std::vector<std::pair<QString, bool>> want{{"DotColorRed", true}, {"BordercolorRed", true}};
    EXPECT_EQ(calls, want);

    Init::InitTolvane();  // without a menu bar it simply sets no check mark
    EXPECT_EQ(calls.size(), want.size());
}

TEST_F(InitTolvane, SecondRunResetsTheDefaultsAndKeepsEverythingElse)
{
    Init::InitTolvane();

    // What a session leaves behind: every scalar changed, pictures, tables, areas drawn.
    for (const Global& g : globals())
        g.put(g.dirty);
    for (const Picture& p : pictures())
        p.ref = QImage(3, 2, QImage::Format_RGB32);
    const auto oldLed = Init::LedArea;
    const auto oldModify = Init::Modify1;
    const auto oldRef1 = Init::RefCorrArea(1);
    const auto oldTest5 = Init::TestCorrArea(5);
    *Init::LedArea = Area{10, 20, 30, 40};
    *Init::RefCorrArea(1) = Area{1, 2, 3, 4};
    Init::PrinterOptions = std::make_shared<PrinterSetup>();
    const auto printer = Init::PrinterOptions;
    Init::CurrentDate = QDateTime::currentDateTime().addDays(-3);
    const QDateTime oldDate = Init::CurrentDate;
    ASSERT_TRUE(Init::BufDotX.set(3, 100, 55));
    ASSERT_TRUE(Init::BorderBuf.set(720, 9002, 3, 66));
    ASSERT_TRUE(Init::SyncBuffer.set(0, 7));
    ASSERT_TRUE(Init::DotMarksBuf.set(1, MarkRow::State, MarkRow::InUse));
    ASSERT_TRUE(Init::HiddenDots.set(250, true));
    ASSERT_TRUE(Init::RefCorrPict.set(2, QImage(4, 4, QImage::Format_RGB32)));
    ASSERT_TRUE(Init::CorrW.set(2, 4));

    Init::InitTolvane();

    for (const Global& g : globals()) {
        const Value want = g.def ? *g.def : g.dirty;
        EXPECT_EQ(g.get(), want) << g.name << " = " << show(g.get()) << ", want " << show(want)
                                 << (g.def ? " (reset)" : " (kept)");
    }
    for (const Picture& p : pictures())
        EXPECT_EQ(p.ref.size(), QSize(3, 2)) << p.name << " was not kept";
    EXPECT_EQ(Init::PrinterOptions, printer);
    EXPECT_GT(Init::CurrentDate, oldDate);

    // New rectangles, every field 0, whatever was drawn before.
    EXPECT_NE(Init::LedArea, oldLed);
    EXPECT_NE(Init::Modify1, oldModify);
    EXPECT_NE(Init::RefCorrArea(1), oldRef1);
    EXPECT_NE(Init::TestCorrArea(5), oldTest5);
    EXPECT_TRUE(Init::LedArea->x1 == 0 && Init::LedArea->x2 == 0 && Init::LedArea->y1 == 0
                && Init::LedArea->y2 == 0);
    EXPECT_EQ(Init::RefCorrArea(1)->y2, 0);
    EXPECT_EQ(Init::RefCorrArea(0), nullptr);

    // Tracked data survives.
    EXPECT_EQ(Init::BufDotX(3, 100), 55);
    EXPECT_EQ(Init::BorderBuf(720, 9002, 3), 66);
    EXPECT_EQ(Init::SyncBuffer(0), 7);
    EXPECT_EQ(Init::DotMarksBuf(1, MarkRow::State), 1.0);
    EXPECT_TRUE(Init::HiddenDots(250));
    EXPECT_EQ(Init::RefCorrPict(2).size(), QSize(4, 4));
    EXPECT_EQ(Init::CorrW(2), 4);
}

// The reset the test mains run before every suite, made from the same list: whatever a
// suite leaves, the next starts from the zero values and empty tables.
TEST(StoreReset, PutsBackTheZeroValuesAndEmptyTables)
{
    Init::InitTolvane();
    for (const Global& g : globals())
        g.put(g.dirty);
    for (const Picture& p : pictures())
        p.ref = QImage(4, 4, QImage::Format_RGB32);
    Init::PrinterOptions = std::make_shared<PrinterSetup>();
    Init::BufDotX.set(3, 100, 42);
    Init::BorderBuf.set(700, 9000, 2, 7);
    Init::RefCorrPict.set(1, QImage(2, 2, QImage::Format_RGB32));
    Init::HiddenDots.set(5, true);
    Init::SyncMarksBuf.set(1000, 10, 3);

    Init::ResetToZero();

    expectZeroValues();
    EXPECT_EQ(Init::BufDotX(3, 100), 0);
    EXPECT_EQ(Init::BorderBuf(700, 9000, 2), 0);
    EXPECT_TRUE(Init::RefCorrPict(1).isNull());
    EXPECT_EQ(Init::RefCorrArea(2), nullptr);
    EXPECT_FALSE(Init::HiddenDots(5));
    EXPECT_EQ(Init::SyncMarksBuf(1000, 10), 0);
    // The tables keep their bounds and take values again.
    EXPECT_TRUE(Init::BorderBuf.set(720, 9002, 3, 1));
    EXPECT_EQ(Init::BorderBuf(720, 9002, 3), 1);
    EXPECT_FALSE(Init::BorderBuf.set(721, 0, 0, 1));
}

TEST(SetFrameRate, KeepsTheFrameIntervalInStepWithTheRate)
{
    const double rates[] = {25.0, 29.97, 600.0, 0.5, 1e-3};
    for (double fps : rates) {
        EXPECT_TRUE(Init::SetFrameRate(fps)) << fps;
        EXPECT_EQ(Init::newFPS, fps);
        EXPECT_EQ(Init::IFI, 1.0 / fps) << fps;
    }
    Init::SetFrameRate(25.0);
    EXPECT_EQ(Init::IFI, 0.04);
}

TEST(SetFrameRate, RefusesARateThatWouldDivideByZeroOrIsNotANumber)
{
    ASSERT_TRUE(Init::SetFrameRate(29.97));
    const double bad[] = {0.0, -0.0, -25.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::denorm_min()};
    for (double fps : bad) {
        EXPECT_FALSE(Init::SetFrameRate(fps)) << fps;
        EXPECT_EQ(Init::newFPS, 29.97) << fps;
        EXPECT_EQ(Init::IFI, 1.0 / 29.97) << fps;
    }
}

} // namespace
