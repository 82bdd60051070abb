#pragma once
// A video's report and a batch's index: self-contained HTML pages (no script, nothing
// fetched; figures beside them as SVG with PNG thumbnails) that read on a screen and on
// paper. The numbers on a page are those of the summary and the tables, passed in as the
// program made them; the page only sets them out. Every name on a page is escaped, every
// link is a bare file name beside the page, so a video's name can neither leave the
// folder nor add markup. Every file is saved whole, by rename.
#include "datafiles/trackedfile.h"
#include "report/report_checks.h"
#include "report/report_figures.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace Report {

// What a video's page tells.
struct Input {
    QString video;   // the video's path or name; the page shows its bare name
    ReportChecks::Facts facts;
    QString missingRanges, damagedRanges;   // as the summary writes them
    int32_t firstFrame = 0, lastFrame = 0;  // the run's range (0: not known)
    double fps = 0;
    QStringList syncColumns, syncCells;     // the summary's columns of the fit and their cells
    QStringList cameraColumns, cameraCells; // the summary's columns of the camera's record and their cells
    QString message;                        // the summary's message
    std::vector<const DataFiles::TrackedData*> data;
    std::vector<ReportFigures::WaveFront> fronts;
    ReportFigures::SyncResiduals sync;            // an accepted fit's, none without one
    std::vector<ReportFigures::LostRun> lost;     // frames the camera lost, by its record
    QStringList notes;                            // what the page leaves out, and why
};

// DIR/NAME.report.html for the video DIR/.../NAME.EXT, and its figures' files
// DIR/NAME.report.FIGURE.svg and .png.
QString pagePath(const QString& dir, const QString& video);

// What a page came to, for the index.
struct Written {
    QString video;      // bare name
    QString page;       // bare file name of the page; empty when none was written
    QString thumbnail;  // bare file name of the first figure's PNG; empty for none
    QString status;
    std::vector<ReportChecks::Result> checks;
    QString problem;    // why no page was written
    QStringList files;  // the page's and its figures' paths, as written (or as they are)
};

// The page's HTML, from its input and the checks' results (no figure file is written).
QByteArray pageHtml(const Input& in, const std::vector<ReportChecks::Result>& checks,
                    const std::vector<ReportFigures::Figure>& figures, const QString& pageName);
// Writes the page and its figures. False with *message naming the file that failed.
// With `write` false nothing is written: *out tells the page and figures that are there
// (a page a resume keeps).
bool writeVideo(const QString& pagePath, const Input& in, const ReportChecks::Thresholds& t, Written* out,
                QString* message, bool write = true);

// A page and its figures made in memory, saved only once all of them are made: work that
// is stopped part way leaves no part of a page and an older one as it was.
struct Made {
    std::vector<std::pair<QString, QByteArray>> files;  // path and content: the figures', the page's last
    Written written;
};
// Makes what writeVideo writes. `goOn` is told the share made after each figure; false
// ends the making with nullopt.
std::optional<Made> makeVideo(const QString& pagePath, const Input& in, const ReportChecks::Thresholds& t,
                              const std::function<bool(double done)>& goOn = {});
// Saves each of the files, each whole (by rename), the page last, so a page never names a
// figure not yet saved. False with *message naming the file that failed.
bool saveMade(const Made& made, QString* message);

QByteArray indexHtml(const std::vector<Written>& rows);
bool writeIndex(const QString& path, const std::vector<Written>& rows, QString* message);

// Frame indices (from 0) as the runs of their frame numbers (from 1), "21-23 31", as the
// summary writes them.
QString rangesText(const std::vector<int>& indices);

// The worst outcome of a video's checks: "fail", "warn", "pass", or empty for none.
QString overall(const std::vector<ReportChecks::Result>& checks);

// The waves found (stationary contractions not counted) and the least r2 of their onset
// fits, from a waves table (NAME.waves.csv, as the waves' export writes it).
void addWavesFacts(const QByteArray& wavesCsv, ReportChecks::Facts* f);
// The same, read line by line from the table's file: a long night's table is never held whole.
void addWavesFacts(QIODevice& wavesCsv, ReportChecks::Facts* f);

// The facts of an onset table (NAME.events.csv, as the waves' export writes it) as wave
// fronts; none when the file is absent or not one.
std::vector<ReportFigures::WaveFront> frontsFromEvents(const QByteArray& csv);
std::vector<ReportFigures::WaveFront> frontsFromEvents(QIODevice& csv);

} // namespace Report
