// The store reset that the test mains run before every suite: it must cover the whole
// store, or suites would again depend on the order they run in.
#include "state/init.h"
#include "support/store_reset.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString sourceText(const char* relative)
{
    QFile f(QStringLiteral(TOLVANE_SOURCE_DIR "/") + QLatin1String(relative));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative;
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(StoreReset, NamesEveryGlobalAndTableOfTheStore)
{
    const QString store = sourceText("src/state/init.h");
    const QString reset = sourceText("tests/support/store_reset.cpp");
    // "inline int32_t Zoom = 0;" and "extern Table2<int32_t> BufDotX;"; constants and the
    // application's menu hook are not state.
    static const QRegularExpression global(QStringLiteral(R"(^inline (?!constexpr|std::function)\S+ (\w+))"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression table(QStringLiteral(R"(^extern \S+ (\w+);)"), QRegularExpression::MultilineOption);
    int globals = 0, tables = 0;
    for (auto it = global.globalMatch(store); it.hasNext(); ++globals) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(reset.contains(QStringLiteral("Init::%1 = {};").arg(name))) << "not reset: Init::" << name.toStdString();
    }
    for (auto it = table.globalMatch(store); it.hasNext(); ++tables) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(reset.contains(QStringLiteral("Init::%1.clearAll();").arg(name))) << "not cleared: Init::" << name.toStdString();
    }
    // The patterns still find the store's declarations.
    EXPECT_GT(globals, 100);
    EXPECT_GT(tables, 10);
}

TEST(StoreReset, PutsBackTheZeroValuesAndEmptyTables)
{
    Init::InitTolvane();
    Init::MovieFileName = QStringLiteral("clip.mov");
    Init::TrackingPicture = QImage(4, 4, QImage::Format_RGB32);
    Init::BufDotX.set(3, 100, 42);
    Init::BorderBuf.set(700, 9000, 2, 7);
    Init::RefCorrArea.set(2, std::make_shared<Area>());
    Init::HiddenDots.set(5, true);

    TestStore::resetToStart();

    EXPECT_EQ(Init::Zoom, 0.0);
    EXPECT_EQ(Init::DotType, 0);
    EXPECT_FALSE(Init::PlotBorderArrows);
    EXPECT_TRUE(Init::MovieFileName.isEmpty());
    EXPECT_TRUE(Init::TrackingPicture.isNull());
    EXPECT_EQ(Init::LedArea, nullptr);
    EXPECT_EQ(Init::DotMarkerColor.rgb(), RGB(0, 0, 0).rgb());
    EXPECT_EQ(Init::BufDotX(3, 100), 0);
    EXPECT_EQ(Init::BorderBuf(700, 9000, 2), 0);
    EXPECT_EQ(Init::RefCorrArea(2), nullptr);
    EXPECT_FALSE(Init::HiddenDots(5));
    // The tables keep their bounds and take values again.
    EXPECT_TRUE(Init::BorderBuf.set(720, 9002, 3, 1));
    EXPECT_EQ(Init::BorderBuf(720, 9002, 3), 1);
}
