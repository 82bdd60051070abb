// The reports as a person meets them: Debian's headless Chromium opens a batch's index and
// a video's page at a laptop's width (1366 px). Every figure loads, nothing reaches past
// the page's right edge, and the numbers the page shows are the summary's. A screenshot of
// the page is kept in the build folder. Without Chromium the test says so and skips.
#include "batch_track_fixture.h"
#include "chromium_page.h"

using namespace ChromiumPage;

TEST_F(BatchTrack, ReportAndIndexOpenWholeInHeadlessChromium)
{
    if (chromium().isEmpty())
        GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the reports were not opened in a browser";
    QString message;
    const QString setup = dir->filePath(QStringLiteral("browser.setup.json"));
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, true, true), &message)) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("browser-out"));
    const Outcome r = track(trackArgs(setup, {clip, dropped}, out, {QStringLiteral("--report"), QStringLiteral("--waves")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    const QString profile = dir->filePath(QStringLiteral("chromium-profile"));

    const QJsonObject index = inspect(out + QStringLiteral("/index.html"), out, profile, &message);
    ASSERT_FALSE(index.isEmpty()) << message.toStdString();
    expectShownWhole(index, QStringLiteral("index"));
    EXPECT_EQ(index.value(QStringLiteral("images")).toArray().size(), 2);

    const QString page = out + QStringLiteral("/dropped.report.html");
    const QJsonObject report = inspect(page, out, profile, &message);
    ASSERT_FALSE(report.isEmpty()) << message.toStdString();
    expectShownWhole(report, QStringLiteral("report"));
    // The text as the browser shows it: the summary's own figures.
    const QJsonObject cells = report.value(QStringLiteral("cells")).toObject();
    const auto& row = rows[1];
    ASSERT_EQ(row.at(QStringLiteral("video")), dropped);
    EXPECT_EQ(cells.value(QStringLiteral("fact-frames")).toString(), row.at(QStringLiteral("frames")));
    EXPECT_EQ(cells.value(QStringLiteral("fact-missing")).toString(), row.at(QStringLiteral("missing_frames")));
    EXPECT_EQ(cells.value(QStringLiteral("fact-not-found")).toString(), row.at(QStringLiteral("not_found_points")));
    EXPECT_EQ(cells.value(QStringLiteral("fact-status")).toString(), row.at(QStringLiteral("status")));
    EXPECT_EQ(cells.value(QStringLiteral("check-damage")).toString(), row.at(QStringLiteral("check_damage")));
    EXPECT_EQ(cells.value(QStringLiteral("check-not-found")).toString(), row.at(QStringLiteral("check_not_found")));

    expectScreenshot(page, QStringLiteral("report_browser_test.png"), profile);
}
