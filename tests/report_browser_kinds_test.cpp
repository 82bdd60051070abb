// The reports of a synced marker and of a clip whose camera lost frames, as a person meets
// them: Debian's headless Chromium opens each page at a laptop's width. The sync's residual
// figure and the timeline with the camera's lost frames load, nothing reaches past the
// page's right edge, and the numbers the page shows are the summary's and the JSON's. A
// screenshot of each page is kept in the build folder. Without Chromium the test says so
// and skips.
#include "batch_track_fixture.h"
#include "chromium_page.h"
#include "marker_clips.h"

#include <random>

using namespace ChromiumPage;

// A marker synced to a recording (the sync's residual figure) and a clip whose camera lost
// frames (the timeline's lost marks): each page opens whole with its figures shown, and
// its numbers are the summary's and the JSON's.
TEST(ReportBrowser, SyncedAndCameraPagesOpenWholeInHeadlessChromium)
{
    if (chromium().isEmpty())
        GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the reports were not opened in a browser";
    using MarkerClips::makeMarkerClip;
    using MarkerClips::markerSetup;
    QTemporaryDir folder;
    const QTemporaryDir* dir = &folder;
    const QString profile = dir->filePath(QStringLiteral("chromium-profile-kinds"));
    QString message;

    // The synced clip: twelve flashes at irregular intervals, the recording's events on a
    // clock 3.5 s ahead that runs 120 ppm fast, with a few milliseconds of jitter.
    constexpr int kNum = 30000, kDen = 1001;
    std::vector<int> onsets;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> gap(9, 24);
    for (int n = 6; onsets.size() < 12; n += gap(rng))
        onsets.push_back(n);
    const int flashFrames = onsets.back() + 8;
    const QString flash = dir->filePath(QStringLiteral("flash.mov"));
    ASSERT_TRUE(makeMarkerClip(flash, kNum, kDen, flashFrames, [onsets](int i) {
        return std::any_of(onsets.begin(), onsets.end(), [i](int s) { return i >= s && i < s + 3; });
    }));
    std::normal_distribution<double> noise(0.0, 0.002);
    QByteArray events;
    for (int o : onsets)
        events += QByteArray::number(3.5 + (1.0 + 120e-6) * (o - 0.5) * kDen / kNum + noise(rng), 'f', 6) + "\n";
    const QString rec = dir->filePath(QStringLiteral("flash-rec.txt"));
    {
        QFile f(rec);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(events);
    }
    const QString syncedOut = dir->filePath(QStringLiteral("browser-synced"));
    Outcome r = track(trackArgs(markerSetup(dir->filePath(QStringLiteral("flash.setup.json")), flashFrames), {flash},
                                syncedOut, {QStringLiteral("--report"), QStringLiteral("--sync-events"), rec}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The camera's clip: of 150 frames taken, 41, 42 and 103 never reached the file; its
    // record beside it says so.
    std::vector<int> kept;
    for (int c = 1; c <= 150; ++c)
        if (c != 41 && c != 42 && c != 103)
            kept.push_back(c);
    const QString lossy = dir->filePath(QStringLiteral("lossy.mov"));
    ASSERT_TRUE(makeMarkerClip(lossy, 30, 1, int(kept.size()), [kept](int i) { return kept[size_t(i)] % 29 < 3; }));
    {
        QFile f(dir->filePath(QStringLiteral("lossy.camera.csv")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Frame Number,Time Stamp (ms),Buffer Index\r\n");
        for (int c : kept)
            f.write(QByteArray::number(c - 1) + "," + QByteArray::number(1000.0 + (c - 1) * 1000.0 / 30, 'f', 1) + ",0\r\n");
    }
    const QString lossyOut = dir->filePath(QStringLiteral("browser-lossy"));
    r = track(trackArgs(markerSetup(dir->filePath(QStringLiteral("lossy.setup.json")), int(kept.size())), {lossy},
                        lossyOut, {QStringLiteral("--report")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const struct {
        const char* what;
        QString out, name, figure;
        QStringList sameCells;   // the page's fact-X cells that are the summary's column X
    } pages[] = {
        {"synced", syncedOut, QStringLiteral("flash"), QStringLiteral("flash.report.sync.svg"),
         {QStringLiteral("sync_offset_s"), QStringLiteral("sync_drift_ppm"), QStringLiteral("sync_matched"),
          QStringLiteral("sync_left_out")}},
        {"camera", lossyOut, QStringLiteral("lossy"), QStringLiteral("lossy.report.frames.svg"),
         {QStringLiteral("frames_expected"), QStringLiteral("frames_in_file"), QStringLiteral("frames_lost"),
          QStringLiteral("camera_verdict")}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.what);
        const auto rows = summaryRows(p.out + QStringLiteral("/summary.csv"));
        ASSERT_EQ(rows.size(), 1u);
        const auto& row = rows[0];
        const QJsonObject report = inspect(p.out + QLatin1Char('/') + p.name + QStringLiteral(".report.html"), p.out,
                                           profile, &message);
        ASSERT_FALSE(report.isEmpty()) << message.toStdString();
        expectShownWhole(report, QString::fromLatin1(p.what));
        QStringList sources;
        for (const QJsonValue& i : report.value(QStringLiteral("images")).toArray())
            sources << i.toObject().value(QStringLiteral("src")).toString();
        EXPECT_TRUE(sources.contains(p.figure)) << sources.join(QLatin1Char(' ')).toStdString();
        const QJsonObject cells = report.value(QStringLiteral("cells")).toObject();
        for (const QString& c : p.sameCells) {
            ASSERT_TRUE(row.count(c)) << c.toStdString();
            EXPECT_FALSE(row.at(c).isEmpty()) << c.toStdString();
            EXPECT_EQ(cells.value(QStringLiteral("fact-") + c).toString(), row.at(c)) << c.toStdString();
        }
        for (const char* check : {"frames", "damage", "sync"})
            EXPECT_EQ(cells.value(QStringLiteral("check-") + QLatin1String(check)).toString(),
                      row.at(QStringLiteral("check_") + QLatin1String(check)))
                << check;
        const QJsonObject json =
            QJsonDocument::fromJson(fileBytes(p.out + QLatin1Char('/') + p.name + QStringLiteral(".json"))).object();
        if (QLatin1String(p.what) == QLatin1String("synced")) {
            // The largest residual as the JSON has it, to the digits the page shows.
            const double largest = json[QStringLiteral("sync")][QStringLiteral("residual_largest_ms")].toDouble();
            ASSERT_GT(largest, 0);
            EXPECT_NEAR(cells.value(QStringLiteral("fact-residual_largest_ms")).toString().toDouble(), largest,
                        1e-3 * std::max(1.0, largest));
            EXPECT_EQ(json[QStringLiteral("sync")][QStringLiteral("residuals")].toArray().size(), qsizetype(onsets.size()));
            EXPECT_EQ(row.at(QStringLiteral("check_sync")), QStringLiteral("pass"));
        } else {
            // Frames lost as the JSON's runs add up, and as the clip was made.
            int64_t lost = 0;
            for (const QJsonValue& run : json[QStringLiteral("camera")][QStringLiteral("lost_runs")].toArray())
                lost += int64_t(run[QStringLiteral("count")].toDouble());
            EXPECT_EQ(lost, 3);
            EXPECT_EQ(cells.value(QStringLiteral("fact-frames_lost")).toString(), QString::number(lost));
        }
        expectScreenshot(p.out + QLatin1Char('/') + p.name + QStringLiteral(".report.html"),
                         QStringLiteral("report_browser_test_%1.png").arg(p.name), profile);
    }
}
