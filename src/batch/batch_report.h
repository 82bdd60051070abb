#pragma once
// `tolvane track ... --report`: once the batch's videos are done, each video's checks go
// into its summary row, and with --report each video gets its page (NAME.report.html with
// its figures) and the batch its index (DIR/index.html). Everything is made from the
// summary's rows and the files the jobs wrote: the data files read back, the table's JSON
// for the fit's residuals, the waves' tables. Nothing is measured again.
#include "report/report_checks.h"

#include <QString>
#include <QStringList>

#include <cstdint>

#include <vector>

namespace BatchCommand {
struct SummaryRow;
}

namespace BatchReport {

struct Options {
    bool report = false;
    QStringList thresholdTexts;  // --threshold CHECK=WARN,FAIL, as given
    QStringList failOnTexts;     // --fail-on CHECK, as given
    // Settled from the texts by settle().
    ReportChecks::Thresholds thresholds;
    std::vector<ReportChecks::Check> failOn;
};
// Reads the texts into thresholds and checks; empty, or why the line is refused.
QString settle(Options* o);
// The settled thresholds and --fail-on checks as one line, for the record that vouches for
// a page: "damage=0,0.05 not-found=0,0.1 sync=20,40 waves=0.9,0.5; fail-on: damage".
QString recordText(const Options& o);

// What a row's report is to the resume's record: a page it keeps is not written again; a
// page written now is added to the record written when its video was tracked.
struct RowRecord {
    bool kept = false;
    QString record;   // the record written this batch; empty for none
};

// The most bytes a table's JSON is read to, for a video of `frames` frames (-1: not known):
// its fixed part and what each frame can add to it. A larger file is left unread.
qint64 jsonLimit(int64_t frames);

// DIR/index.html.
QString indexPath(const QString& outDir);

// The checks of every row (into row.checks), the pages and the index when asked for, and
// --fail-on's verdicts: a row whose check named there fails becomes "failed", saying which.
// The rows that became failed; *problems gets a line for each file that could not be written,
// *notes one for each record that could not take its page.
int finish(const Options& o, const QString& outDir, bool waves, std::vector<BatchCommand::SummaryRow>& rows,
           const std::vector<RowRecord>& records, QStringList* problems, QStringList* notes);

} // namespace BatchReport
