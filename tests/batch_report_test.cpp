// `tolvane track --report`: a page per video and an index per batch, whose numbers are the
// summary's and the tables' (read back from the pages), the same bytes at any job count;
// --threshold and --fail-on as the summary's check columns tell them.
#include "batch_track_fixture.h"

#include "app/app.h"
#include "report/report.h"

#include <QRegularExpression>

namespace {

// The text of the element of id `id` on a page (its cell), markup-free; empty when absent.
QString cellOf(const QString& html, const QString& id)
{
    const QRegularExpression re(QStringLiteral("id=\"%1\"[^>]*>([^<]*)<").arg(QRegularExpression::escape(id)));
    const QRegularExpressionMatch m = re.match(html);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The outcome a page's checks table gives a check.
QString outcomeOf(const QString& html, const QString& check)
{
    const QRegularExpression re(
        QStringLiteral("<tr id=\"check-%1\"><td>[^<]*</td><td class=\"([a-z]*)\">").arg(QRegularExpression::escape(check)));
    const QRegularExpressionMatch m = re.match(html);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("(absent)");
}

QStringList imageSources(const QString& html)
{
    QStringList out;
    const QRegularExpression re(QStringLiteral("<img [^>]*src=\"([^\"]+)\""));
    for (auto it = re.globalMatch(html); it.hasNext();)
        out << QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
    return out;
}

QString setupOf(const QString& path)
{
    QString message;
    EXPECT_TRUE(SetupFile::save(path, sceneSetup(true, true, true), &message)) << message.toStdString();
    return path;
}

// Every file of a folder but the summary, by name, with its bytes.
std::map<QString, QByteArray> filesOf(const QString& folder)
{
    std::map<QString, QByteArray> out;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        if (f.fileName() != QLatin1String("summary.csv") && !f.fileName().endsWith(QLatin1String(".done")))
            out[f.fileName()] = fileBytes(f.filePath());
    return out;
}

} // namespace

// Three videos, one with frames missing: an index with a row per video, a page per video
// whose figures are all there and whose numbers are the summary's and the waves table's,
// and the same files at one job as at three.
TEST_F(BatchTrack, ReportsCarryTheSummarysNumbersAtAnyJobCount)
{
    const QString setup = setupOf(dir->filePath(QStringLiteral("report.setup.json")));
    std::map<QString, QByteArray> first;
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const QString out = dir->filePath(QStringLiteral("report-out-") + QLatin1String(jobs));
        const Outcome r = track(trackArgs(setup, {clip, moved, dropped}, out,
                                          {QStringLiteral("--report"), QStringLiteral("--waves"),
                                           QStringLiteral("--jobs"), QLatin1String(jobs)}));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
        ASSERT_EQ(rows.size(), 3u);
        const QString index = QString::fromUtf8(fileBytes(out + QStringLiteral("/index.html")));
        ASSERT_FALSE(index.isEmpty());
        EXPECT_EQ(index.count(QStringLiteral("<tr class=\"video\">")), 3);
        for (const auto& row : rows) {
            const QString video = row.at(QStringLiteral("video"));
            SCOPED_TRACE(video.toStdString());
            const QString pageName = QFileInfo(video).completeBaseName() + QStringLiteral(".report.html");
            EXPECT_TRUE(index.contains(QStringLiteral("href=\"%1\"").arg(pageName)));
            const QString html = QString::fromUtf8(fileBytes(out + QLatin1Char('/') + pageName));
            ASSERT_FALSE(html.isEmpty());
            EXPECT_EQ(cellOf(html, QStringLiteral("fact-status")), row.at(QStringLiteral("status")));
            EXPECT_EQ(cellOf(html, QStringLiteral("fact-frames")), row.at(QStringLiteral("frames")));
            const QString missing = row.at(QStringLiteral("missing_frames"));
            EXPECT_EQ(cellOf(html, QStringLiteral("fact-missing")), missing.isEmpty() ? QStringLiteral("none") : missing);
            const QString damaged = row.at(QStringLiteral("damaged_frames"));
            EXPECT_EQ(cellOf(html, QStringLiteral("fact-damaged")), damaged.isEmpty() ? QStringLiteral("none") : damaged);
            EXPECT_EQ(cellOf(html, QStringLiteral("fact-lost")), row.at(QStringLiteral("lost_items")));
            EXPECT_EQ(cellOf(html, QStringLiteral("fact-not-found")), row.at(QStringLiteral("not_found_points")));
            for (const QString& check : ReportChecks::checkNames()) {
                const QString column = QStringLiteral("check_") + QString(check).replace(QLatin1Char('-'), QLatin1Char('_'));
                ASSERT_TRUE(row.count(column)) << column.toStdString();
                EXPECT_EQ(outcomeOf(html, check), row.at(column)) << check.toStdString();
            }
            // The waves counted from the waves' own table.
            const QStringList waves = fileLines(out + QLatin1Char('/') + QFileInfo(video).completeBaseName()
                                                + QStringLiteral(".bor.waves.csv"));
            ASSERT_FALSE(waves.isEmpty());
            EXPECT_EQ(cellOf(html, QStringLiteral("fact-waves")),
                      QString::number(waves.filter(QRegularExpression(QStringLiteral("^\\d+,wave,"))).size()));
            // Every figure beside the page, as an SVG of its stated size, with its PNG.
            const QStringList images = imageSources(html);
            EXPECT_EQ(images.size(), 5) << html.toStdString();  // traces, borders, map, marker, frames
            for (const QString& image : images) {
                EXPECT_EQ(QFileInfo(image).fileName(), image);
                const QByteArray svg = fileBytes(out + QLatin1Char('/') + image);
                EXPECT_TRUE(svg.contains("<svg")) << image.toStdString();
                QString png = image;
                png.replace(QStringLiteral(".svg"), QStringLiteral(".png"));
                EXPECT_FALSE(QImage(out + QLatin1Char('/') + png).isNull()) << png.toStdString();
            }
        }
        // The video with frames 21-23 missing: 3 of 40 frames, 7.5 %, fails the damage check.
        const auto droppedRow = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.at(QStringLiteral("video")) == dropped; });
        ASSERT_NE(droppedRow, rows.end());
        EXPECT_EQ(droppedRow->at(QStringLiteral("missing_frames")), QStringLiteral("21-23"));
        EXPECT_EQ(droppedRow->at(QStringLiteral("check_damage")), QStringLiteral("fail"));
        EXPECT_EQ(droppedRow->at(QStringLiteral("check_frames")), QStringLiteral("pass"));
        const QString droppedPage = QString::fromUtf8(fileBytes(out + QStringLiteral("/dropped.report.html")));
        EXPECT_TRUE(droppedPage.contains(QStringLiteral("3 missing, 0 damaged of 40 frames (7.5 %)"))) << droppedPage.toStdString();

        // The pages and figures (the tables' JSON tell their time of making; the pages none).
        std::map<QString, QByteArray> files;
        for (const auto& [name, bytes] : filesOf(out))
            if (name.contains(QStringLiteral(".report.")) || name == QLatin1String("index.html"))
                files[name] = bytes;
        if (first.empty()) {
            first = files;
            continue;
        }
        ASSERT_EQ(files.size(), first.size());
        for (const auto& [name, bytes] : files)
            EXPECT_TRUE(first[name] == bytes) << name.toStdString() << " differs between --jobs 1 and --jobs 3";
    }
}

// The thresholds move the outcomes; --fail-on turns a failed check into a failed video
// (status 1), saying which check; a check that passes fails nothing.
TEST_F(BatchTrack, ThresholdsAndFailOnDecideTheSummarysChecks)
{
    const QString setup = setupOf(dir->filePath(QStringLiteral("thresholds.setup.json")));
    const struct {
        const char* what;
        QStringList extra;
        int exit;
        const char* damage;   // the dropped clip's damage check
        const char* status;   // and its status
    } cases[] = {
        {"defaults", {}, 0, "fail", "damaged"},
        {"loose", {QStringLiteral("--threshold"), QStringLiteral("damage=0.1,0.2")}, 0, "pass", "damaged"},
        {"warns", {QStringLiteral("--threshold=damage=0.05,0.2")}, 0, "warn", "damaged"},
        {"fail on", {QStringLiteral("--fail-on"), QStringLiteral("damage")}, 1, "fail", "failed"},
        {"fail on, loose", {QStringLiteral("--fail-on"), QStringLiteral("damage"), QStringLiteral("--threshold"), QStringLiteral("damage=0.1,0.2")}, 0, "pass", "damaged"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = dir->filePath(QStringLiteral("thresholds-%1").arg(k++));
        const Outcome r = track(trackArgs(setup, {clip, dropped}, out, c.extra));
        ASSERT_EQ(r.exitCode, c.exit) << r.err.toStdString();
        const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].at(QStringLiteral("check_damage")), QStringLiteral("pass"));
        EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("ok"));
        EXPECT_EQ(rows[1].at(QStringLiteral("check_damage")), QLatin1String(c.damage));
        EXPECT_EQ(rows[1].at(QStringLiteral("status")), QLatin1String(c.status));
        if (c.exit == 1) {
            EXPECT_TRUE(rows[1].at(QStringLiteral("message")).contains(QStringLiteral("the damage check failed")))
                << rows[1].at(QStringLiteral("message")).toStdString();
        }
        // No --report: no pages.
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/index.html")));
    }
    // Refused lines: nothing tracked.
    for (const QStringList& bad : {QStringList{QStringLiteral("--fail-on"), QStringLiteral("speed")},
                                   QStringList{QStringLiteral("--threshold"), QStringLiteral("damage=0.3,0.1")}}) {
        const Outcome r = track(trackArgs(setup, {clip}, dir->filePath(QStringLiteral("refused")), bad));
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir->filePath(QStringLiteral("refused"))));
    }
}

// File > Save Report... after the same set-up tracked in the window gives the page and the
// figures the batch gives, byte for byte.
TEST_F(BatchTrack, TheWindowsSaveReportIsTheBatchsPage)
{
    QString message;
    const QString setup = dir->filePath(QStringLiteral("window-report.setup.json"));
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, false, false), &message)) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("window-report-batch"));
    const Outcome r = track(trackArgs(setup, {clip}, out, {QStringLiteral("--report")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    scripted().messages.clear();
    scripted().openFiles.push_back(setup);
    w().OpenSetup();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    w().PushGo_Action();
    ASSERT_EQ(Init::NrTrackedFrames, kFrames);
    const QString saved = dir->filePath(QStringLiteral("window-report-window"));
    QDir().mkpath(saved);
    scripted().saveFiles.push_back(saved + QStringLiteral("/scene.report.html"));
    App::instance().Invoke(QStringLiteral("FileSaveReport"));
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();

    std::map<QString, QByteArray> batch;
    for (const auto& [name, bytes] : filesOf(out))
        if (name.contains(QStringLiteral(".report.")))
            batch[name] = bytes;
    const std::map<QString, QByteArray> window = filesOf(saved);
    ASSERT_FALSE(batch.empty());
    ASSERT_EQ(window.size(), batch.size());
    for (const auto& [name, bytes] : batch) {
        ASSERT_TRUE(window.count(name)) << name.toStdString();
        EXPECT_TRUE(window.at(name) == bytes) << name.toStdString() << "\n" << window.at(name).left(3000).toStdString()
                                              << "\n---\n" << bytes.left(3000).toStdString();
    }
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}
