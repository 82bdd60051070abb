#include "report/report.h"

#include "datafiles/results_table.h"
#include "platform/atomicsave.h"
#include "platform/numbers.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cmath>
#include <map>

namespace Report {

namespace {

// The style of both pages: a column no wider than a laptop's screen, figures scaled to
// it, and on paper no link colours and no figure split over two pages.
const char* const kStyle =
    "body{font-family:sans-serif;margin:16px auto;max-width:960px;padding:0 8px;color:#000;background:#fff}"
    "h1{font-size:1.4em;overflow-wrap:anywhere}h2{font-size:1.15em}"
    "table{border-collapse:collapse;margin:8px 0;max-width:100%}"
    "td,th{border:1px solid #999;padding:3px 6px;text-align:left;vertical-align:top;overflow-wrap:anywhere}"
    "th{background:#eee}"
    ".pass{background:#d6f5d6}.warn{background:#fff1b8}.fail{background:#f8c8c8}"
    "figure{margin:12px 0}figure img{display:block;width:100%;height:auto;border:1px solid #ccc}"
    "figcaption{font-size:.9em;margin-top:2px}"
    "img.thumb{width:240px;max-width:100%;height:auto;border:1px solid #ccc}"
    "@media print{body{margin:0;max-width:none}a{color:#000;text-decoration:none}"
    "figure,tr{break-inside:avoid;page-break-inside:avoid}}";

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// A link to a file beside the page: its bare name, percent-encoded, so that no name
// reaches outside the folder or ends the attribute.
QString href(const QString& bareName)
{
    return esc(QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(bareName).fileName())));
}

QString head(const QString& title)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>")
        + esc(title) + QStringLiteral("</title>\n<style>") + QString::fromLatin1(kStyle)
        + QStringLiteral("</style>\n</head>\n<body>\n");
}

// A number the summary may not know: "not known", never its -1.
QString known(int64_t v)
{
    return v >= 0 ? QString::number(v) : QStringLiteral("not known");
}

QString figureFile(const QString& pageName, const QString& figure, const char* ext)
{
    QString base = pageName;
    if (base.endsWith(QLatin1String(".html")))
        base.chop(5);
    return base + QLatin1Char('.') + figure + QLatin1Char('.') + QLatin1String(ext);
}

QString row(const QString& id, const QString& name, const QString& value)
{
    return QStringLiteral("<tr><th>") + esc(name) + QStringLiteral("</th><td id=\"") + esc(id) + QStringLiteral("\">")
        + esc(value) + QStringLiteral("</td></tr>\n");
}

QString checksTable(const std::vector<ReportChecks::Result>& checks)
{
    QString h = QStringLiteral("<table id=\"checks\">\n<tr><th>check</th><th>outcome</th><th>figure</th><th>thresholds</th></tr>\n");
    for (const ReportChecks::Result& c : checks) {
        const QString name = ReportChecks::checkName(c.check);
        const QString outcome = ReportChecks::outcomeText(c.outcome);
        h += QStringLiteral("<tr id=\"check-%1\"><td>%1</td><td class=\"%2\">%3</td><td>%4</td><td>%5</td></tr>\n")
                 .arg(esc(name), esc(outcome), outcome.isEmpty() ? QStringLiteral("not checked") : esc(outcome),
                      c.figure.isEmpty() ? QStringLiteral("not known") : esc(c.figure), esc(c.limits));
    }
    return h + QStringLiteral("</table>\n");
}

} // namespace

QString pagePath(const QString& dir, const QString& video)
{
    return QDir(dir).filePath(QFileInfo(video).completeBaseName() + QStringLiteral(".report.html"));
}

QString rangesText(const std::vector<int>& indices)
{
    QStringList runs;
    for (const auto& [from, to] : ResultsTable::ranges(std::vector<int32_t>(indices.begin(), indices.end())))
        runs << (from == to ? QString::number(from + 1) : QStringLiteral("%1-%2").arg(from + 1).arg(to + 1));
    return runs.join(QLatin1Char(' '));
}

QString overall(const std::vector<ReportChecks::Result>& checks)
{
    ReportChecks::Outcome worst = ReportChecks::Outcome::None;
    for (const ReportChecks::Result& c : checks)
        worst = std::max(worst, c.outcome);
    return ReportChecks::outcomeText(worst);
}

QByteArray pageHtml(const Input& in, const std::vector<ReportChecks::Result>& checks,
                    const std::vector<ReportFigures::Figure>& figures, const QString& pageName)
{
    const QString name = QFileInfo(in.video).fileName();
    const ReportChecks::Facts& f = in.facts;
    QString h = head(name + QStringLiteral(" - Tolvane report"));
    h += QStringLiteral("<h1>") + esc(name) + QStringLiteral("</h1>\n");
    const QString all = overall(checks);
    h += QStringLiteral("<p>Overall: <span id=\"overall\" class=\"%1\">%2</span></p>\n")
             .arg(esc(all), all.isEmpty() ? QStringLiteral("not checked") : esc(all));
    h += QStringLiteral("<h2>Checks</h2>\n") + checksTable(checks);
    h += QStringLiteral("<h2>Figures of the run</h2>\n<table id=\"facts\">\n");
    h += row(QStringLiteral("fact-video"), QStringLiteral("video"), name);
    h += row(QStringLiteral("fact-status"), QStringLiteral("status"), f.status);
    if (in.firstFrame > 0 && in.lastFrame >= in.firstFrame)
        h += row(QStringLiteral("fact-range"), QStringLiteral("frames tracked"),
                 QStringLiteral("%1-%2").arg(in.firstFrame).arg(in.lastFrame));
    h += row(QStringLiteral("fact-frames"), QStringLiteral("frames"), known(f.frames));
    h += row(QStringLiteral("fact-missing"), QStringLiteral("missing frames"),
             in.missingRanges.isEmpty() ? QStringLiteral("none") : in.missingRanges);
    h += row(QStringLiteral("fact-damaged"), QStringLiteral("damaged frames"),
             in.damagedRanges.isEmpty() ? QStringLiteral("none") : in.damagedRanges);
    h += row(QStringLiteral("fact-lost"), QStringLiteral("dots lost"), known(f.lostItems));
    h += row(QStringLiteral("fact-not-found"), QStringLiteral("points not found"), known(f.notFound));
    h += row(QStringLiteral("fact-searched"), QStringLiteral("points searched for"), known(f.notFoundOf));
    for (int i = 0; i < in.syncColumns.size(); ++i)
        h += row(QStringLiteral("fact-") + in.syncColumns[i], in.syncColumns[i],
                 in.syncCells.value(i).isEmpty() ? QStringLiteral("not known") : in.syncCells.value(i));
    if (f.syncLargestMs)
        h += row(QStringLiteral("fact-residual_largest_ms"), QStringLiteral("largest residual, ms"), Str(*f.syncLargestMs));
    if (f.syncRmsMs)
        h += row(QStringLiteral("fact-residual_rms_ms"), QStringLiteral("rms residual, ms"), Str(*f.syncRmsMs));
    for (int i = 0; i < in.cameraColumns.size(); ++i)
        h += row(QStringLiteral("fact-") + in.cameraColumns[i], in.cameraColumns[i],
                 in.cameraCells.value(i).isEmpty() ? QStringLiteral("not known") : in.cameraCells.value(i));
    if (f.wavesAsked)
        h += row(QStringLiteral("fact-waves"), QStringLiteral("waves"), known(f.waves));
    if (!in.message.isEmpty())
        h += row(QStringLiteral("fact-message"), QStringLiteral("message"), in.message);
    h += QStringLiteral("</table>\n");
    for (int i = 0; i < in.notes.size(); ++i)
        h += QStringLiteral("<p class=\"note\" id=\"note-%1\">%2</p>\n").arg(i + 1).arg(esc(in.notes[i]));
    // An accepted fit whose matched flashes are not at hand (its JSON lists none) has no
    // residuals to plot: said in place of the figure, never an empty or invented plot.
    const bool fitAccepted = !in.syncCells.isEmpty() && !in.syncCells.value(0).isEmpty();
    const bool noResiduals = fitAccepted && in.sync.flashes.empty();
    if (!figures.empty() || noResiduals)
        h += QStringLiteral("<h2>Figures</h2>\n");
    // Where the residual figure would stand: before the frames' timeline.
    const QString none = QStringLiteral("<p id=\"figure-sync-none\">No sync residual figure: the residual of each "
                                        "matched flash is not known for this fit, only its figures above.</p>\n");
    bool told = !noResiduals;
    for (const ReportFigures::Figure& fig : figures) {
        if (!told && fig.name == QLatin1String("frames")) {
            h += none;
            told = true;
        }
        h += QStringLiteral("<figure id=\"figure-%1\"><img src=\"%2\" width=\"%3\" height=\"%4\" alt=\"%5\">"
                            "<figcaption>%5 (<a href=\"%6\">PNG</a>)</figcaption></figure>\n")
                 // One pass: a link's percent signs are never read as places for later values.
                 .arg(esc(fig.name), href(figureFile(pageName, fig.name, "svg")), QString::number(fig.width),
                      QString::number(fig.height), esc(fig.title), href(figureFile(pageName, fig.name, "png")));
    }
    if (!told)
        h += none;
    h += QStringLiteral("<p><a href=\"index.html\">All videos of the batch</a></p>\n</body>\n</html>\n");
    return h.toUtf8();
}

namespace {

// What a page shows, without drawing a figure: its figures, its checks and what it tells
// the index.
struct Plan {
    std::vector<ReportFigures::Figure> figures;
    std::vector<ReportChecks::Result> checks;
};

Plan planOf(const QString& pagePath, const Input& in, const ReportChecks::Thresholds& t, Written* out)
{
    const QString pageName = QFileInfo(pagePath).fileName();
    const QString dir = QFileInfo(pagePath).path();
    ReportFigures::FrameTimeline frames;
    frames.first = in.firstFrame;
    frames.last = in.lastFrame;
    frames.fps = in.fps;
    frames.missing = ReportFigures::framesOfRanges(in.missingRanges);
    frames.damaged = ReportFigures::framesOfRanges(in.damagedRanges);
    frames.lost = in.lost;
    ReportFigures::SyncResiduals sync = in.sync;
    sync.frameInterval = in.fps > 0 ? 1.0 / in.fps : 0.0;
    Plan plan;
    plan.figures = ReportFigures::figuresOf(in.data, in.fronts, frames, sync);
    plan.checks = ReportChecks::evaluate(in.facts, t);
    out->video = QFileInfo(in.video).fileName();
    out->status = in.facts.status;
    out->checks = plan.checks;
    for (const ReportFigures::Figure& fig : plan.figures) {
        const QString png = QDir(dir).filePath(figureFile(pageName, fig.name, "png"));
        out->files << QDir(dir).filePath(figureFile(pageName, fig.name, "svg")) << png;
        if (out->thumbnail.isEmpty())
            out->thumbnail = QFileInfo(png).fileName();
    }
    out->files << pagePath;
    out->page = pageName;
    return plan;
}

} // namespace

std::optional<Made> makeVideo(const QString& pagePath, const Input& in, const ReportChecks::Thresholds& t,
                              const std::function<bool(double)>& goOn)
{
    Made made;
    const Plan plan = planOf(pagePath, in, t, &made.written);
    const size_t figures = plan.figures.size();
    for (size_t k = 0; k < figures; ++k) {
        const ReportFigures::Figure& fig = plan.figures[k];
        made.files.emplace_back(made.written.files.value(qsizetype(2 * k)), ReportFigures::svgOf(fig));
        made.files.emplace_back(made.written.files.value(qsizetype(2 * k + 1)),
                                ReportFigures::pngOf(ReportFigures::thumbnailOf(fig, 300)));
        if (goOn && !goOn(double(k + 1) / double(figures + 1)))
            return std::nullopt;
    }
    made.files.emplace_back(pagePath, pageHtml(in, plan.checks, plan.figures, QFileInfo(pagePath).fileName()));
    return made;
}

bool saveMade(const Made& made, QString* message)
{
    for (const auto& [path, bytes] : made.files)
        if (!AtomicSave::saveBytes(path, bytes, message))
            return false;
    return true;
}

bool writeVideo(const QString& pagePath, const Input& in, const ReportChecks::Thresholds& t, Written* out,
                QString* message, bool write)
{
    if (!write) {
        planOf(pagePath, in, t, out);
        return true;
    }
    const std::optional<Made> made = makeVideo(pagePath, in, t);
    *out = made->written;
    if (saveMade(*made, message))
        return true;
    // The index names the video and its checks, but no page or picture that may not be whole.
    out->page.clear();
    out->thumbnail.clear();
    out->files.clear();
    return false;
}

QByteArray indexHtml(const std::vector<Written>& rows)
{
    QString h = head(QStringLiteral("Tolvane batch report"));
    h += QStringLiteral("<h1>Batch report</h1>\n<table id=\"videos\">\n<tr><th>video</th><th>figure</th><th>status</th>"
                        "<th>overall</th>");
    for (const QString& c : ReportChecks::checkNames())
        h += QStringLiteral("<th>") + esc(c) + QStringLiteral("</th>");
    h += QStringLiteral("</tr>\n");
    for (const Written& r : rows) {
        const QString all = overall(r.checks);
        h += QStringLiteral("<tr class=\"video\"><td>");
        h += r.page.isEmpty() ? esc(r.video)
                              : QStringLiteral("<a href=\"%1\">%2</a>").arg(href(r.page), esc(r.video));
        if (!r.problem.isEmpty())
            h += QStringLiteral("<br>") + esc(r.problem);
        h += QStringLiteral("</td><td>");
        if (!r.thumbnail.isEmpty())
            h += QStringLiteral("<img class=\"thumb\" src=\"%1\" alt=\"%2\">").arg(href(r.thumbnail), esc(r.video));
        h += QStringLiteral("</td><td>") + esc(r.status) + QStringLiteral("</td>");
        h += QStringLiteral("<td class=\"%1\">%2</td>").arg(esc(all), all.isEmpty() ? QStringLiteral("not checked") : esc(all));
        for (const ReportChecks::Result& c : r.checks) {
            const QString o = ReportChecks::outcomeText(c.outcome);
            h += QStringLiteral("<td class=\"%1\">%2</td>").arg(esc(o), o.isEmpty() ? QStringLiteral("-") : esc(o));
        }
        h += QStringLiteral("</tr>\n");
    }
    h += QStringLiteral("</table>\n</body>\n</html>\n");
    return h.toUtf8();
}

bool writeIndex(const QString& path, const std::vector<Written>& rows, QString* message)
{
    return AtomicSave::saveBytes(path, indexHtml(rows), message);
}

namespace {

// Calls `row` with each line's cells after the header, whose names it is given first.
// Lines are read one at a time; one longer than any table's row ends the reading.
template <typename Header, typename Row>
void eachRow(QIODevice& csv, Header header, Row row)
{
    constexpr qint64 kLongestLine = qint64(1) << 20;
    const auto cellsOf = [&](bool* ok) {
        const QByteArray line = csv.readLine(kLongestLine);
        *ok = !line.isEmpty() && (line.endsWith('\n') || csv.atEnd());
        return QString::fromUtf8(line).trimmed().split(QLatin1Char(','));
    };
    bool ok = false;
    const QStringList names = cellsOf(&ok);
    if (!ok || !header(names))
        return;
    while (!csv.atEnd()) {
        const QStringList cells = cellsOf(&ok);
        if (!ok)
            return;
        if (cells.size() > 1 || !cells.value(0).isEmpty())
            row(cells);
    }
}

} // namespace

void addWavesFacts(QIODevice& wavesCsv, ReportChecks::Facts* f)
{
    // One row a wave or stationary contraction; r2 of the waves' onset fits.
    int kindAt = -1, r2At = -1;
    f->waves = 0;
    eachRow(
        wavesCsv,
        [&](const QStringList& names) {
            kindAt = int(names.indexOf(QStringLiteral("kind")));
            r2At = int(names.indexOf(QStringLiteral("r2")));
            return true;
        },
        [&](const QStringList& cells) {
            if (cells.value(kindAt) != QLatin1String("wave"))
                return;
            ++f->waves;
            bool ok = false;
            const double r2 = cells.value(r2At).toDouble(&ok);
            if (ok && std::isfinite(r2))
                f->wavesLeastR2 = f->wavesLeastR2 ? std::min(*f->wavesLeastR2, r2) : r2;
        });
}

void addWavesFacts(const QByteArray& wavesCsv, ReportChecks::Facts* f)
{
    QBuffer b;
    b.setData(wavesCsv);
    b.open(QIODevice::ReadOnly);
    addWavesFacts(b, f);
}

std::vector<ReportFigures::WaveFront> frontsFromEvents(QIODevice& csv)
{
    int line = -1, wave = -1, onset = -1;
    std::map<int, ReportFigures::WaveFront> byWave;
    eachRow(
        csv,
        [&](const QStringList& names) {
            line = int(names.indexOf(QStringLiteral("line")));
            wave = int(names.indexOf(QStringLiteral("wave")));
            onset = int(names.indexOf(QStringLiteral("onset_frame")));
            return line >= 0 && wave >= 0 && onset >= 0;
        },
        [&](const QStringList& cells) {
            bool okW = false, okL = false, okO = false;
            const int w = cells.value(wave).toInt(&okW);
            const int l = cells.value(line).toInt(&okL);
            const int o = cells.value(onset).toInt(&okO);
            if (!okW || !okL || !okO || w < 1)
                return;
            byWave[w].number = w;
            byWave[w].onsets.emplace_back(l, o);
        });
    std::vector<ReportFigures::WaveFront> out;
    for (auto& [n, f] : byWave) {
        std::sort(f.onsets.begin(), f.onsets.end());
        out.push_back(f);
    }
    return out;
}

std::vector<ReportFigures::WaveFront> frontsFromEvents(const QByteArray& csv)
{
    QBuffer b;
    b.setData(csv);
    b.open(QIODevice::ReadOnly);
    return frontsFromEvents(b);
}

} // namespace Report
