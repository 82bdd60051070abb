#pragma once
// `tolvane track`: a saved set-up tracked on many videos without a window. The command
// checks its line, the set-ups and every output, then runs each video as a job of its
// own (batch_job.h), a copy of this process, up to --jobs at once, reports on standard
// error and ends with a summary of the batch in DIR/summary.csv.
#include "batch/batch_report.h"
#include "batch/batch_results.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace BatchCommand {

// Whether the program was started as the command or as one of its jobs, rather than as
// the desktop program.
bool handles(int argc, char** argv);
// Runs what handles() saw; the process's exit status. Outside the sanitizer builds it ends
// the process itself, without the libraries' exit handlers.
int main(int argc, char** argv);

// Whether the line asks the program itself for its usage (`tolvane --help`).
bool asksForProgramUsage(int argc, char** argv);
// What the program answers on the terminal without opening a window: its usage
// (--help, -h), its version (--version), and a first word that is no command (status 2).
// nullopt when the line is the windows'.
std::optional<int> answerWithoutWindow(int argc, char** argv);
// The usage, as `tolvane --help` prints it.
QString programUsage();
// The usage, as `tolvane track --help` prints it.
QString usage();

// Exit statuses of the command.
inline constexpr int kAllTracked = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kBadLine = 2;

struct Options {
    bool help = false;
    QString setup;
    QStringList videos;
    QString list;  // --list: a video and its set-up a row
    QString out = QStringLiteral(".");
    QString summary;    // empty: DIR/summary.csv
    int32_t start = 0;  // 0: a set-up file's start, else 1
    int32_t stop = 0;   // 0: a set-up file's stop, else each video's last frame
    int jobs = 0;       // 0: as many as the cores take at --threads each
    int threads = 0;    // 0: the cores this process may use, shared by the jobs
    bool skipExisting = false;
    bool dryRun = false;  // the plan printed, nothing tracked
    bool failOnDamage = false;
    BatchResults::Options results;  // --table, --sync-events, --sync-column
    QString cameraUnitText;         // --camera-time-unit as given, checked once parsed
    BatchReport::Options report;    // --report, --threshold, --fail-on
};

// One option of the command. The options are declared once, in options(): the parser
// reads them from there, and the usage's list and the README's are made from them.
struct OptionSpec {
    // Decimal: any number, "." for decimals; Duration: one from 0 up.
    enum class Takes { Nothing, Number, Folder, File, Text, Decimal, Duration };
    QString name;   // "--out"
    QString alias;  // another name ("-h"), or empty
    QString value;  // the value's name in the usage ("DIR"); empty for a flag
    Takes takes = Takes::Nothing;
    QString help;   // its lines in the usage, without their indent
    std::function<void(Options&, const QString& value, int32_t number)> set;
    // Where the usage's first lines show it: after the option named here ("--sync-events"
    // for "--sync-column", which only it needs), or not at all when "-" (--list, which has a
    // form of its own, and --help).
    QString within;
};
const std::vector<OptionSpec>& options();
// The options as the usage lists them, one line or more each.
QString optionLines();

// The command's arguments (after "track"); nullopt with *error for a bad line.
std::optional<Options> parse(const QStringList& args, QString* error);

// One video of the batch, with its set-up and range.
struct Entry {
    QString video;
    QString setup;
    int32_t start = 0;  // 0 and 0: as Options
    int32_t stop = 0;
    // The recording this video is synced to, when its list row names one (empty: the
    // line's --sync-events, --sync-column, --sync-start).
    QString syncEvents;
    QString syncColumn;
    std::optional<double> syncStart;
    // The camera's record of this video's frames, when its list row names one.
    QString cameraRecord;
};

// A list of jobs (`--list`): CSV, a header row naming its columns, then a row per video.
// `video` and `setup` are needed; `start`, `stop`, `sync_events`, `sync_column` and
// `sync_start` may follow, in any order. Relative paths are taken from the list's folder;
// an empty cell is the command line's. nullopt with *error naming the line at fault.
// `onRow`, when given, hears of each row as it is read; its false stops the reading there
// (nullopt, *error left empty: the caller said why).
std::optional<std::vector<Entry>> parseList(const QByteArray& bytes, const QString& listFolder, int32_t start,
                                            int32_t stop, QString* error,
                                            const std::function<bool(const Entry&)>& onRow = {});

// The cores this process may run on: those of its affinity mask (a scheduler's
// allocation, not the machine's), and no more than Slurm's SLURM_CPUS_PER_TASK.
int coresAvailable();

// The threads of one job: its decoder's and its picture conversion's. One of either works
// on the job's own thread, more are threads of their own; with the job's own they never
// exceed the job's share of the cores (startedThreads()).
struct ThreadSplit {
    int decoder = 1;
    int conversion = 1;
};
ThreadSplit splitThreads(int share);
// The threads a job of that split runs, its own among them.
inline int startedThreads(const ThreadSplit& s)
{
    return 1 + (s.decoder > 1 ? s.decoder : 0) + (s.conversion > 1 ? s.conversion : 0);
}

// The share of one job: --threads when given, otherwise the cores divided between the
// jobs that run at once.
int jobThreads(const Options& o, int cores, int videos);
// The jobs at once: --jobs when given, otherwise as many as the cores take at the
// job's threads.
int jobsAtOnce(const Options& o, int cores);

// The output of a video: DIR/NAME.EXT, NAME the video's file name without its extension.
QString outputPath(const QString& outDir, const QString& video, const QString& extension);

// Two videos whose outputs would be the same file (names compared without regard to
// case, as some disks do): the first such pair, named, or empty.
QString collidingOutputs(const QStringList& videos, const QString& extension);
// The same for outputs of any names: owners[i] writes names[i].
QString collidingNames(const QStringList& owners, const QStringList& names);

// Why the outputs cannot be written as they stand, checked before any video is tracked
// and before the folder is made (the command makes it once nothing refuses the batch): a
// part of the folder's path is not a folder, the folder (or the nearest one above it
// that exists) or that of an output elsewhere cannot be written, an output name is taken
// by a folder, a pipe, a device or a link, is longer than its file system takes, or an
// output is one of the inputs or a link to one (through links, also those of the folder
// itself). Empty when they can.
QString whyOutputsRefused(const QString& outDir, const QStringList& outputs, const QStringList& inputs);

// Frame indices (from 0) as the frame numbers (from 1) of their runs, for a table's cell:
// "21-23 31"; empty for none.
QString frameRanges(const std::vector<int>& indices);

// The summary of a batch, one row per video.
struct SummaryRow {
    QString video;
    QString setup;
    QString status;       // ok, damaged, nothing found, failed, skipped, stopped, not started
    int64_t frames = -1;  // -1: not known
    double seconds = -1;
    QString missing;      // frame ranges, "31-38 40"
    QString damaged;
    // How many frames those are, as the job counted them; -1 when only the ranges are known
    // (a kept video's record).
    int64_t missingCount = -1;
    int64_t damagedCount = -1;
    int lostItems = -1;
    // Points the searches found nothing for, over every data set of the video; -1 not known.
    int64_t notFound = -1;
    QStringList outputs;
    QString message;
    // A batch that syncs: the video's events file and its SHA-256, and the cells of its
    // fit (RecordingSync::SummaryCells), none when refused or not made. The summary gets
    // their columns when a row has an events file.
    QString syncEvents;
    QString syncEventsSha256;
    QStringList sync;
    // The camera record or pulses of the video and the cells of their match
    // (CameraRecord::SummaryCells); the summary gets their columns when a row has one.
    QString cameraSource;
    QStringList camera;
    // The outcomes of the checks (ReportChecks::checkNames(), in that order): "pass", "warn",
    // "fail", or empty where a check has nothing to read. The summary gets their columns
    // when a row has them.
    QStringList checks;
};
QByteArray summaryCsv(const std::vector<SummaryRow>& rows);

} // namespace BatchCommand
