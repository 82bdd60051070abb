#pragma once
// The line of `tolvane track`: its options, declared once in a table that the parser, the
// usage and the README's list are all made from, and the parser.
#include "batch/batch_results.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace BatchCommand {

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
    BatchResults::Options results;  // --table, the sync's and the camera's options
    QString cameraUnitText;         // --camera-time-unit as given, checked once parsed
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
    // Where the usage's first lines show it: after the option named here (the events'
    // option for the column's, which only it needs), or not at all when "-" (--list,
    // which has a form of its own, and --help).
    QString within;
    // Of an option that does nothing without the one it is shown within: whether the line
    // gave it. Such an option given alone refuses the line.
    std::function<bool(const Options&)> given;
};
const std::vector<OptionSpec>& options();
// The options as the usage lists them, one line or more each.
QString optionLines();

// The usage, as `tolvane --help` prints it.
QString programUsage();
// The usage, as `tolvane track --help` prints it.
QString usage();

// The command's arguments (after "track"); nullopt with *error for a bad line.
std::optional<Options> parse(const QStringList& args, QString* error);

// A whole number from 1 up.
bool positive(const QString& text, int32_t* value);
// A number as the line gives it: "." for decimals, whatever the locale.
std::optional<double> decimal(const QString& text);

// The first option given that does nothing without the one it is shown within, which the
// line leaves out; null when there is none.
const OptionSpec* optionWithoutItsOwner(const Options& o);
// A list whose rows name no events file leaves the line's options of the sync with nothing
// to act on: why the line is refused then, as a line without --list is, or empty.
QString unusedSyncOptions(const Options& o, const std::vector<BatchResults::Options>& results);

} // namespace BatchCommand
