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

// Without --report the checks come from the counts the jobs told of the data they held, not
// from their files read back: the summary is the one a batch with pages gives (which reads
// every file back for its figures), cell for cell but the timings. Over a clean, a moved and
// a dropped-frames clip of every kind, one whose border finds nothing and one whose dots
// cannot be placed, with tables and waves.
TEST_F(BatchTrack, TheChecksWithoutPagesAreThoseOfTheFilesReadBack)
{
    const QString blank = dir->filePath(QStringLiteral("grey.mp4"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(
        blank, TestClips::cameraCodec(), 25.0, kFrames, [](int) { return TestClips::solid(320, 240, qRgb(200, 200, 200)); },
        &error))
        << error.toStdString();
    const QString all = setupOf(dir->filePath(QStringLiteral("checks-all.setup.json")));
    const QString borderOnly = dir->filePath(QStringLiteral("checks-border.setup.json"));
    ASSERT_TRUE(SetupFile::save(borderOnly, sceneSetup(false, true, false), &error)) << error.toStdString();
    const struct {
        const char* what;
        QString setup;
        QStringList videos;
    } cases[] = {
        {"every kind", all, {clip, moved, dropped, blank}},
        {"a border", borderOnly, {blank, moved}},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::map<QString, QString>> summaries[2];
        for (const bool pages : {true, false}) {
            const QString out = dir->filePath(QStringLiteral("checks-%1-%2").arg(k).arg(pages));
            QStringList extra{QStringLiteral("--table"), QStringLiteral("--waves")};
            if (pages)
                extra << QStringLiteral("--report");
            const Outcome r = track(trackArgs(c.setup, c.videos, out, extra));
            ASSERT_FALSE(r.crashed) << r.err.toStdString();
            EXPECT_EQ(QFileInfo::exists(out + QStringLiteral("/index.html")), pages);
            summaries[pages] = summaryRows(out + QStringLiteral("/summary.csv"));
            for (auto& row : summaries[pages]) {
                ASSERT_TRUE(row.count(QStringLiteral("seconds")));
                row.erase(QStringLiteral("seconds"));
                row.erase(QStringLiteral("frames_per_s"));
            }
        }
        ++k;
        ASSERT_EQ(summaries[0].size(), size_t(c.videos.size()));
        EXPECT_EQ(summaries[0], summaries[1]);
        // The share of points not found was judged, not left out for want of a count.
        int judged = 0;
        for (const auto& row : summaries[0])
            judged += row.count(QStringLiteral("check_not_found")) && !row.at(QStringLiteral("check_not_found")).isEmpty();
        EXPECT_GE(judged, c.videos.size() - 1);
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
// figures the batch gives, byte for byte: dots, and a border with its waves (found in the
// window as the batch's --waves finds them).
TEST_F(BatchTrack, TheWindowsSaveReportIsTheBatchsPage)
{
    const struct {
        const char* what;
        bool dots, border;
        QStringList extra;
    } cases[] = {
        {"dots", true, false, {}},
        {"border and its waves", false, true, {QStringLiteral("--waves")}},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString message;
        const QString setup = dir->filePath(QStringLiteral("window-report-%1.setup.json").arg(k));
        SetupFile::Setup s = sceneSetup(c.dots, c.border, false);
        // The window tracks the kind of the tab the set-up was saved from.
        s.trackMode = c.border ? 2 : 1;
        ASSERT_TRUE(SetupFile::save(setup, s, &message)) << message.toStdString();
        const QString out = dir->filePath(QStringLiteral("window-report-batch-%1").arg(k));
        const Outcome r = track(trackArgs(setup, {clip}, out, QStringList{QStringLiteral("--report")} + c.extra));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

        if (c.dots)
            ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        else
            ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
        scripted().messages.clear();
        scripted().openFiles.push_back(setup);
        w().OpenSetup();
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        w().PushGo_Action();
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        const QString saved = dir->filePath(QStringLiteral("window-report-window-%1").arg(k++));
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
        const auto names = [](const std::map<QString, QByteArray>& files) {
            QStringList n;
            for (const auto& [name, bytes] : files)
                n << name;
            return n.join(QLatin1Char(' ')).toStdString();
        };
        ASSERT_EQ(window.size(), batch.size()) << names(window) << "\n" << names(batch) << "\n"
                                               << window.at(QStringLiteral("scene.report.html")).toStdString();
        for (const auto& [name, bytes] : batch) {
            ASSERT_TRUE(window.count(name)) << name.toStdString();
            EXPECT_TRUE(window.at(name) == bytes) << name.toStdString() << "\n" << window.at(name).left(3000).toStdString()
                                                  << "\n---\n" << bytes.left(3000).toStdString();
        }
        if (c.border) {
            // The waves' facts are on both pages.
            const QString page = QString::fromUtf8(batch.at(QStringLiteral("scene.report.html")));
            EXPECT_FALSE(cellOf(page, QStringLiteral("fact-waves")).isEmpty()) << page.toStdString();
            EXPECT_NE(outcomeOf(page, QStringLiteral("waves")), QStringLiteral("(absent)"));
        }
        MainWindow::instance().CurrMovie.reset();
        Init::MovieAvailable = false;
    }
}

// --skip-existing: a video whose page and figures are those its record vouches for is kept
// and its page not written again; a page gone, a figure changed or other thresholds track
// it again and write its page anew.
TEST_F(BatchTrack, AResumeKeepsOnlyTheReportItsRecordVouchesFor)
{
    QString message;
    const QString setup = dir->filePath(QStringLiteral("resume-report.setup.json"));
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, false, false), &message)) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("resume-report"));
    const QString page = out + QStringLiteral("/scene.report.html");
    const QString figure = out + QStringLiteral("/scene.report.traces.svg");
    const auto inode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const auto run = [&](const QStringList& extra) {
        const Outcome r = track(trackArgs(setup, {clip}, out, QStringList{QStringLiteral("--report")} + extra));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
        return rows.empty() ? std::map<QString, QString>{} : rows[0];
    };
    const QStringList resume{QStringLiteral("--skip-existing")};
    ASSERT_EQ(run({}).at(QStringLiteral("status")), QStringLiteral("ok"));
    const ino_t pageWas = inode(page), figureWas = inode(figure);
    const QByteArray pageBytes = fileBytes(page);
    ASSERT_NE(pageWas, ino_t(0));
    ASSERT_NE(figureWas, ino_t(0));

    // Kept: the files are the very ones (a save replaces a file by rename: a new inode).
    std::map<QString, QString> row = run(resume);
    EXPECT_EQ(row[QStringLiteral("status")], QStringLiteral("skipped")) << row[QStringLiteral("message")].toStdString();
    EXPECT_EQ(inode(page), pageWas);
    EXPECT_EQ(inode(figure), figureWas);
    EXPECT_TRUE(fileBytes(page) == pageBytes);
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/index.html")));

    const struct {
        const char* what;
        std::function<void()> change;
        QStringList extra;
        const char* why;
    } again[] = {
        {"the page gone", [&] { QFile::remove(page); }, {}, "outputs exist"},
        {"a figure changed",
         [&] {
             QFile f(figure);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(" ");
         },
         {},
         "scene.report.traces.svg is not the one recorded"},
        {"other thresholds", [] {}, {QStringLiteral("--threshold"), QStringLiteral("damage=0.01,0.1")}, "other checks"},
    };
    for (const auto& c : again) {
        SCOPED_TRACE(c.what);
        const ino_t before = inode(figure);
        c.change();
        row = run(resume + c.extra);
        EXPECT_EQ(row[QStringLiteral("status")], QStringLiteral("ok"));
        EXPECT_TRUE(row[QStringLiteral("message")].contains(QLatin1String(c.why))) << row[QStringLiteral("message")].toStdString();
        EXPECT_TRUE(QFile::exists(page));
        EXPECT_NE(inode(figure), before) << "written anew";
        // And kept at the next resume with the same line.
        row = run(resume + c.extra);
        EXPECT_EQ(row[QStringLiteral("status")], QStringLiteral("skipped")) << row[QStringLiteral("message")].toStdString();
    }
}

// The usage's exit status names the checks' failures.
TEST(BatchReportLine, TheExitStatusNamesFailOn)
{
    const QString usage = BatchCommand::usage();
    const qsizetype at = usage.indexOf(QStringLiteral("Exit status:"));
    ASSERT_GE(at, 0);
    const QString one = usage.mid(at).section(QStringLiteral("  2 "), 0, 0);
    EXPECT_TRUE(one.contains(QStringLiteral("--fail-on-damage"))) << one.toStdString();
    EXPECT_TRUE(one.contains(QStringLiteral("--fail-on\n")) || one.contains(QStringLiteral("--fail-on "))) << one.toStdString();
}
