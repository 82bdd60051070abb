#pragma once
// The checks a report and the batch's summary give each video: pass, warn or fail against
// thresholds the user may set. Every figure a check reads is one the program has already
// made for its tables, JSON and summary (the run's frame lists, the count of points not
// found, the fit's residuals as its JSON tells them, the waves' r2 from their table); a
// check only compares it with its thresholds, so the report and the summary cannot
// disagree with the files they stand beside.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace ReportChecks {

enum class Outcome { None, Pass, Warn, Fail };
// "pass", "warn", "fail"; empty for a check that does not apply (nothing to measure).
QString outcomeText(Outcome o);

// The checks by name, in the order of the summary's columns and the report's table.
enum class Check { Frames, Damage, NotFound, Sync, Waves, Camera };
inline constexpr int kChecks = 6;
QString checkName(Check c);  // "frames", "damage", "not-found", "sync", "waves", "camera"
std::optional<Check> checkNamed(const QString& name);
QStringList checkNames();

// A figure warns beyond `warn` and fails beyond `fail`; for the waves' r2, where more is
// better, below them.
struct Limits {
    double warn = 0;
    double fail = 0;
};
struct Thresholds {
    Limits damage{0.0, 0.05};    // share of the run's frames missing or damaged
    Limits notFound{0.0, 0.10};  // share of the points searched for that were not found
    Limits sync{20.0, 40.0};     // the fit's largest residual, milliseconds
    Limits waves{0.9, 0.5};      // the smallest r2 of the waves' onset fits
    Limits& of(Check c);
    const Limits& of(Check c) const;
};
// "--threshold CHECK=WARN,FAIL": sets one check's limits; empty, or why the text is refused
// (an unknown check, a number that is not one, limits in the wrong order).
QString setThreshold(Thresholds* t, const QString& text);

// What the checks read of one video. -1 and nullopt: not known, and never shown as a value.
struct Facts {
    QString status;                 // the summary's: ok, damaged, nothing found, failed, skipped...
    int64_t frames = -1;            // frames of the run
    int64_t missing = -1;           // of them with no picture
    int64_t damaged = -1;           // of them decoded with damage
    int lostItems = -1;             // dots the run lost on the way
    int64_t notFound = -1;          // points the searches found nothing for
    int64_t notFoundOf = -1;        // points searched for
    bool synced = false;            // a fit to a recording was asked for
    // The summary tells a fit was accepted: without its residuals at hand (its JSON
    // unread) the check has nothing to read, and is not a refused fit.
    bool syncAccepted = false;
    std::optional<double> syncLargestMs;  // the accepted fit's largest residual
    std::optional<double> syncRmsMs;
    bool wavesAsked = false;        // the waves' tables were asked for
    int waves = -1;                 // waves found (stationary contractions not counted)
    std::optional<double> wavesLeastR2;
    // A camera record or strobe pulses were matched against the file: the match's own
    // verdict (held to --camera-warn and --camera-fail) and what it counted.
    bool cameraAsked = false;
    QString cameraVerdict;          // "pass", "warn", "fail"; empty when no match was made
    QString cameraFigure;
};

// The camera's facts from the summary's camera columns and their cells (CameraRecord's).
void addCameraFacts(const QStringList& columns, const QStringList& cells, Facts* f);

struct Result {
    Check check = Check::Frames;
    Outcome outcome = Outcome::None;
    QString figure;   // the figure the check read, as the report shows it; empty when not known
    QString limits;   // the thresholds it was held to, as text
};
std::vector<Result> evaluate(const Facts& f, const Thresholds& t);

// Frames in a list of runs as the summary writes them ("21-23 31" is 4); -1 for a text
// that is no such list.
int64_t framesInRanges(const QString& ranges);

} // namespace ReportChecks
