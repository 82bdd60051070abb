// The options of `tolvane track`, its usage made from them, and the parser of its line.
#include "batch/batch_options.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace BatchCommand {

namespace {

// Tells whether an argument would be read as an option if it came before "--". A flag or alias
// counts only when given exactly. An option that takes a value also counts in its "--name=value"
// form. For example, "--out=/tmp" and "-h" count, while "--report=yes" does not because --report
// takes nothing.
bool namesAnOption(const QString& arg)
{
    // The part before the first '=', or the whole argument when it holds none.
    const QString name = arg.section(QLatin1Char('='), 0, 0);
    for (const OptionSpec& o : options()) {
        // An empty alias is skipped, so an argument that is itself empty is never matched against
        // an option that has no alias.
        const bool named = arg == o.name || (!o.alias.isEmpty() && arg == o.alias);
        // Only options that take a value are matched by their name before '='. A flag written with
        // "=" is therefore not an option here, and parse refuses it as unknown.
        if (named || (o.takes != OptionSpec::Takes::Nothing && name == o.name))
            return true;
    }
    return false;
}

// Finds an option by its exact name or alias. Scans in table order and returns the first match, or
// null when none matches. Callers split off any "=value" before calling.
const OptionSpec* optionNamed(const QString& name)
{
    // The scan follows the order options() builds, so two options sharing a name would resolve to
    // the earlier one.
    for (const OptionSpec& o : options())
        if (name == o.name || (!o.alias.isEmpty() && name == o.alias))
            return &o;
    return nullptr;
}

} // namespace

// Reads a number of seconds or a level from the command line or a list cell. Surrounding spaces
// are ignored and '.' is the decimal sign, so "1.5" gives 1.5 and "1,5" gives nullopt.
std::optional<double> decimal(const QString& text)
{
    bool ok = false;
    // ok is false for text QString cannot read as a whole number, such as "" or "abc".
    const double v = text.trimmed().toDouble(&ok);
    // Infinity and NaN are refused as well, so every value returned is finite.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Reads a frame number or a count of at least 1 into *value. On failure it returns false and
// leaves *value untouched, so the caller's default survives. For example, " 12 " gives 12, while
// "0", "-3", "1.5" and a number too large for int all give false.
bool positive(const QString& text, int32_t* value)
{
    bool ok = false;
    // toInt fails on a fraction or on an overflow, so these never reach the range check.
    const int v = text.trimmed().toInt(&ok);
    // Zero is refused here. Callers use 0 for "not given, take the default", so a typed 0 must not
    // pass as a real value.
    if (!ok || v < 1)
        return false;
    *value = v;
    return true;
}

// Returns the first option, in table order, whose `given` test says it was set in o. Only options
// whose entry carries a `given` test take part: in the table below these are the --sync-* options
// after --sync-events. The function does not look at the owner itself; callers call it only once
// they know the owner is absent.
const OptionSpec* optionWithoutItsOwner(const Options& o)
{
    // An option without a `given` test is skipped, so the --camera-* options, which name an owner
    // but have no test, are never reported here.
    for (const OptionSpec& option : options())
        if (option.given && option.given(o))
            return &option;
    return nullptr;
}

// Gives the error for sync options used while no job's results have events, or an empty string
// when they may stand. It is meant for the point after the list has been read, when rows may
// supply the events that the line lacks.
QString unusedSyncOptions(const Options& o, const std::vector<BatchResults::Options>& results)
{
    // If even one set of results has events, the sync options have a use and nothing is reported.
    if (std::any_of(results.begin(), results.end(), [](const BatchResults::Options& r) { return bool(r.events); }))
        return QString();
    // The message names the first lone option and its owner, for example "--sync-column needs
    // --sync-events".
    const OptionSpec* alone = optionWithoutItsOwner(o);
    return alone ? QStringLiteral("%1 needs %2").arg(alone->name, alone->within) : QString();
}

// The usage of the program as a whole, as opposed to the `track` subcommand that usage()
// describes.
QString programUsage()
{
    return QStringLiteral(
        "usage: tolvane                 starts the program's windows\n"
        "       tolvane track ...       tracks videos with a saved set-up, without a window\n"
        "                               (tolvane track --help tells how)\n"
        "       tolvane --version       prints the program's version\n"
        "       tolvane --help          prints this text");
}

namespace {

using T = OptionSpec::Takes;

// Which videos, with which set-ups, where their outputs go, and how the jobs run.
std::vector<OptionSpec> batchOptions()
{
    // Each entry holds, in this order: the name, the alias, the value's placeholder in the help,
    // the kind of value, the help text, and the setter that stores a value in Options. Some
    // entries add the name of the option they belong with, and a test of whether they were given.
    // The within mark "-" on --list, and on --help below, names no option. As a result, synopsis()
    // lists neither of them among the bracketed options; --list gets a usage line of its own
    // instead.
    return {
        {QStringLiteral("--list"), {}, QStringLiteral("F"), T::File,
         QStringLiteral("the videos and their set-ups from the CSV file F: a header row\n"
                        "\"video,setup\" or \"video,setup,start,stop\", then a row per video;\n"
                        "columns sync_events, sync_column and sync_start may give a video\n"
                        "its own recording, camera_record its camera's record,\n"
                        "recording_group the clips of one recording that share a drift.\n"
                        "Paths are taken from F's folder; an empty cell is the line's\n"
                        "option. No SETUP or VIDEO goes on the line then."),
         [](Options& o, const QString& v, int32_t) { o.list = v; }, QStringLiteral("-")},
        {QStringLiteral("--out"), {}, QStringLiteral("DIR"), T::Folder,
         QStringLiteral("folder of the outputs (default: the current folder), made when it\n"
                        "does not exist; an output is replaced whole, or not at all."),
         [](Options& o, const QString& v, int32_t) { o.out = v; }},
        {QStringLiteral("--start"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("first frame of each run (default: a set-up file's start, else 1)"),
         [](Options& o, const QString&, int32_t n) { o.start = n; }},
        {QStringLiteral("--stop"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("last frame of each run (default: a set-up file's stop, within each\n"
                        "video, else each video's last frame)"),
         [](Options& o, const QString&, int32_t n) { o.stop = n; }},
        {QStringLiteral("--jobs"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("videos tracked at once (default: as many as the cores take at\n"
                        "--threads each)"),
         [](Options& o, const QString&, int32_t n) { o.jobs = n; }},
        {QStringLiteral("--threads"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("threads of each video's job, decoding and converting pictures\n"
                        "(default: the cores this process may use, divided by the jobs;\n"
                        "fewer for small pictures).\n"
                        "The cores are those of the process's affinity mask, and no more\n"
                        "than SLURM_CPUS_PER_TASK when Slurm set it. One process per video\n"
                        "started by GNU parallel wants --jobs 1 --threads 1."),
         [](Options& o, const QString&, int32_t n) { o.threads = n; }},
        {QStringLiteral("--summary"), {}, QStringLiteral("F"), T::File,
         QStringLiteral("the summary's file (default: DIR/summary.csv); commands that run\n"
                        "side by side into one folder each want one of their own."),
         [](Options& o, const QString& v, int32_t) { o.summary = v; }},
        {QStringLiteral("--skip-existing"), {}, {}, T::Nothing,
         QStringLiteral("leaves out the videos (of a batch that was stopped, say) whose\n"
                        "outputs DIR/NAME.done vouches for: each output's size and SHA-256,\n"
                        "the video's (read once more to hash it), the set-up's, the range,\n"
                        "the program's version, the options that change an output and the\n"
                        "outcome (a failure stays one); with --report, also its page and\n"
                        "figures and the checks' thresholds, a kept page not written again;\n"
                        "others are tracked again, and the summary says why. Outputs are\n"
                        "only ever written whole."),
         [](Options& o, const QString&, int32_t) { o.skipExisting = true; }},
        {QStringLiteral("--dry-run"), {}, {}, T::Nothing,
         QStringLiteral("checks the line, the list, the set-ups, the videos' headers and the\n"
                        "outputs as a batch does, then prints the plan as CSV on standard\n"
                        "output (video,setup,start,stop,outputs: every file a video's job\n"
                        "writes, joined by ';', a name with ';' or '\"' in quotes; the stop\n"
                        "the run will use, as far as the header tells; with --skip-existing\n"
                        "a column resume: kept, tracked, or tracked again and why) and\n"
                        "tracks nothing: status 0, or 2 for what a batch would refuse or a\n"
                        "video that would not open. No folder is made."),
         [](Options& o, const QString&, int32_t) { o.dryRun = true; }},
        {QStringLiteral("--fail-on-damage"), {}, {}, T::Nothing,
         QStringLiteral("a video with missing or damaged frames counts as failed (its output\n"
                        "is written all the same)."),
         [](Options& o, const QString&, int32_t) { o.failOnDamage = true; }},
    };
}

// The outputs beside the data files: the report, the table, the waves and the NWB file
// with its session and subject.
std::vector<OptionSpec> outputOptions()
{
    // These setters only store text. --threshold and --fail-on append, so they may be repeated,
    // and BatchReport::settle reads those texts once the whole line is in. Giving any session or
    // subject value without --nwb is refused in settle.
    return {
        {QStringLiteral("--report"), {}, {}, T::Nothing,
         QStringLiteral("also DIR/NAME.report.html, a page per video with its figures beside\n"
                        "it (SVG, PNG) and its checks, and DIR/index.html, a row per video"),
         [](Options& o, const QString&, int32_t) { o.report.report = true; }},
        {QStringLiteral("--threshold"), {}, QStringLiteral("CHECK=WARN,FAIL"), T::Text,
         QStringLiteral("the limits of a check: damage and not-found as shares (0.05 is 5 %),\n"
                        "sync as the largest residual in ms, waves as the least r2 (its\n"
                        "failure below its warning); may be given for each check"),
         [](Options& o, const QString& v, int32_t) { o.report.thresholdTexts << v; }},
        {QStringLiteral("--fail-on"), {}, QStringLiteral("CHECK"), T::Text,
         QStringLiteral("a video whose check CHECK fails (frames, damage, not-found, sync,\n"
                        "waves, camera) counts as failed; may be given for each check"),
         [](Options& o, const QString& v, int32_t) { o.report.failOnTexts << v; }},
        {QStringLiteral("--table"), {}, {}, T::Nothing,
         QStringLiteral("also DIR/NAME.csv, the results as a table on each frame's own time,\n"
                        "and DIR/NAME.json, the video, set-up and sync behind it (a set-up\n"
                        "of several kinds: DIR/NAME.EXT.csv and .json for each kind)"),
         [](Options& o, const QString&, int32_t) { o.results.table = true; }},
        {QStringLiteral("--waves"), {}, {}, T::Nothing,
         QStringLiteral("also the contractions and waves of the border data, as File > Export\n"
                        "Waves... writes them: DIR/NAME.waves.csv, .events.csv and .rhythm.csv\n"
                        "beside the table (implies --table), their parameters in NAME.json"),
         [](Options& o, const QString&, int32_t) { o.results.waves = true; }},
        {QStringLiteral("--nwb"), {}, {}, T::Nothing,
         QStringLiteral("also DIR/NAME.nwb, the results as a Neurodata Without Borders file\n"
                        "(NWB 2.5, core) from the table's rows (implies --table); its session\n"
                        "and subject from --nwb-metadata and the options below, checked\n"
                        "before any video is tracked"),
         [](Options& o, const QString&, int32_t) { o.results.nwb = true; }},
        {QStringLiteral("--nwb-metadata"), {}, QStringLiteral("F"), T::File,
         QStringLiteral("the NWB file's session, subject and experimenter from the JSON file F\n"
                        "(see the README); an option below gives a value over F's"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbMetadataFile = v; }},
        {QStringLiteral("--session-start"), {}, QStringLiteral("TIME"), T::Text,
         QStringLiteral("the session's start, ISO 8601 with its time zone\n"
                        "(2026-03-01T09:30:00+01:00); without it, each video's creation time"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.sessionStartTime = v; }},
        {QStringLiteral("--session-description"), {}, QStringLiteral("TEXT"), T::Text,
         QStringLiteral("what the session was"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.sessionDescription = v; }},
        {QStringLiteral("--subject-id"), {}, QStringLiteral("ID"), T::Text, QStringLiteral("the subject's id"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.subjectId = v; }},
        {QStringLiteral("--species"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the subject's species as a Latin binomial (Mus musculus)"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.species = v; }},
        {QStringLiteral("--sex"), {}, QStringLiteral("M|F|U|O"), T::Text, QStringLiteral("the subject's sex"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.sex = v; }},
        {QStringLiteral("--age"), {}, QStringLiteral("DURATION"), T::Text,
         QStringLiteral("the subject's age, an ISO 8601 duration (P90D)"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.age = v; }},
        {QStringLiteral("--experimenter"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("who did the experiment (\"Last, First\"); repeated for several"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.experimenter << v; }},
    };
}

// The recording whose events the marker's flashes are fitted to.
std::vector<OptionSpec> syncOptions()
{
    // Every option after --sync-events names it as its owner and carries a test of whether it was
    // given. settle and unusedSyncOptions use that test to refuse a sync option when no recording
    // is named. Each test reads the same field that its setter writes, so it holds exactly when
    // the option was given, with a value other than the field's default.
    return {
        {QStringLiteral("--sync-events"), {}, QStringLiteral("FILE"), T::Text,
         QStringLiteral("a recording's event times (one a line, a column of a CSV or text\n"
                        "export, a Spike2 channel, an Open Ephys event folder or .events\n"
                        "file): the light marker's flashes are fitted to them and\n"
                        "the table gets time_rec_s; a fit that does not hold fails the video"),
         [](Options& o, const QString& v, int32_t) { o.results.syncEvents = v; }},
        {QStringLiteral("--sync-column"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the column of FILE that holds the event times, or a TTL or analog\n"
                        "channel whose pulses are the events, by its header, or by its\n"
                        "position as #N (#1 the first) where two columns share a name"),
         [](Options& o, const QString& v, int32_t) { o.results.syncColumn = v; }, QStringLiteral("--sync-events"),
         [](const Options& o) { return !o.results.syncColumn.isEmpty(); }},
        {QStringLiteral("--sync-start"), {}, QStringLiteral("S"), T::Decimal,
         QStringLiteral("the recording's time, in seconds, at the video's start, when known\n"
                        "(to a quarter second): settles a train of regular pulses"),
         [](Options& o, const QString& v, int32_t) { o.results.syncStart = decimal(v); }, QStringLiteral("--sync-events"),
         [](const Options& o) { return bool(o.results.syncStart); }},
        {QStringLiteral("--sync-threshold"), {}, QStringLiteral("V"), T::Decimal,
         QStringLiteral("the level a channel's pulses cross, in the channel's own units\n"
                        "(default: the midpoint of its low and high levels)"),
         [](Options& o, const QString& v, int32_t) { o.results.syncThreshold = decimal(v); }, QStringLiteral("--sync-events"),
         [](const Options& o) { return bool(o.results.syncThreshold); }},
        {QStringLiteral("--sync-min-pulse"), {}, QStringLiteral("S"), T::Duration,
         QStringLiteral("a channel's shortest pulse counted, in seconds (default: any)"),
         [](Options& o, const QString& v, int32_t) { o.results.syncMinPulse = decimal(v).value_or(0); }, QStringLiteral("--sync-events"),
         [](const Options& o) { return o.results.syncMinPulse > 0; }},
        {QStringLiteral("--sync-falling"), {}, {}, T::Nothing,
         QStringLiteral("a channel's falling edges are the events (default: its rising ones)"),
         [](Options& o, const QString&, int32_t) { o.results.syncFalling = true; }, QStringLiteral("--sync-events"),
         [](const Options& o) { return o.results.syncFalling; }},
        {QStringLiteral("--sync-rate"), {}, QStringLiteral("HZ"), T::Duration,
         QStringLiteral("samples a second: of a column of sample numbers (it is read as\n"
                        "one), or of a channel whose file tells no sampling interval"),
         [](Options& o, const QString& v, int32_t) { o.results.syncRate = decimal(v).value_or(0); }, QStringLiteral("--sync-events"),
         [](const Options& o) { return o.results.syncRate != 0; }},
        {QStringLiteral("--sync-block"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("of an export of several blocks (a recording restarted, each block\n"
                        "timed from its own start), the block read, 1 the first"),
         [](Options& o, const QString&, int32_t n) { o.results.syncBlock = n; }, QStringLiteral("--sync-events"),
         [](const Options& o) { return o.results.syncBlock > 0; }},
        {QStringLiteral("--sync-filter"), {}, QStringLiteral("EXPR"), T::Text,
         QStringLiteral("of a column of times, the rows kept by another column, as\n"
                        "\"state==1\" (==, !=, <, <=, >, >= and a number): one edge or line\n"
                        "of a list that holds both edges or several lines"),
         [](Options& o, const QString& v, int32_t) { o.results.syncFilter = v; }, QStringLiteral("--sync-events"),
         [](const Options& o) { return !o.results.syncFilter.isEmpty(); }},
        {QStringLiteral("--sync-frame-locked"), {}, {}, T::Nothing,
         QStringLiteral("the flashes start with the frames (an LED driven by the camera's\n"
                        "strobe): each starts at its first lit frame (default: at the\n"
                        "midpoint of the last dark frame and the first lit one)"),
         [](Options& o, const QString&, int32_t) { o.results.syncFlashTime = RecordingSync::FlashTime::FirstLitFrame; },
         QStringLiteral("--sync-events"),
         [](const Options& o) { return o.results.syncFlashTime != RecordingSync::FlashTime::Midpoint; }},
    };
}

// The camera's record of the frames and its strobe's pulses.
std::vector<OptionSpec> cameraOptions()
{
    // The --camera-* and --strobe-column entries name an owner, which groups them under it in the
    // synopsis. They carry no `given` test, so nothing refuses them when their owner is absent.
    // The percent options are divided by 100 when set, so "--camera-warn 5" stores 0.05.
    return {
        {QStringLiteral("--camera-record"), {}, QStringLiteral("FILE"), T::File,
         QStringLiteral("the camera's record of the video's frames (a frame counter and/or a\n"
                        "timestamp a frame: a Miniscope timeStamps.csv, chunk data exported by\n"
                        "Bonsai or Spinnaker, any CSV); without it NAME.camera.csv or\n"
                        "NAME_timestamps.csv beside the video is taken. Frames the camera lost\n"
                        "become rows of status lost in the table, each frame is timed on the\n"
                        "camera's clock, and a record that cannot place the frames fails the\n"
                        "video (implies --table)"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraRecord = v; }},
        {QStringLiteral("--camera-counter"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the record's frame counter column (default: the one named as one)"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraColumns.counterColumn = v; }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-time"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the record's timestamp column (default: the one named as one)"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraColumns.timeColumn = v; }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-time-unit"), {}, QStringLiteral("U"), T::Text,
         QStringLiteral("the timestamps' unit, s, ms, us, ns or ticks (default: from the\n"
                        "column's header; a header that does not tell refuses the record)"),
         [](Options& o, const QString& v, int32_t) {
             // A setter cannot fail, so an unknown unit name is stored as Auto for now.
             o.results.cameraColumns.unit = CameraRecord::UnitNamed(v).value_or(CameraRecord::Columns::Unit::Auto);
             // The text is kept so that settle can refuse an unknown unit name after the whole
             // line is read.
             o.cameraUnitText = v;
         }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-clock-hz"), {}, QStringLiteral("HZ"), T::Duration,
         QStringLiteral("ticks a second of a timestamp counted in ticks"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraColumns.ticksPerSecond = decimal(v).value_or(0); }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-warn"), {}, QStringLiteral("P"), T::Duration,
         QStringLiteral("the share of frames lost, in percent, above which the verdict is warn\n"
                        "(default 0: any frame lost)"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraThresholds.warn = decimal(v).value_or(0) / 100; }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-fail"), {}, QStringLiteral("P"), T::Duration,
         QStringLiteral("the share of frames lost, in percent, from which the verdict is fail\n"
                        "(default 0.1); with --fail-on-damage such a video counts as failed"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraThresholds.fail = decimal(v).value_or(0) / 100; }, QStringLiteral("--camera-record")},
        {QStringLiteral("--strobe-events"), {}, QStringLiteral("FILE"), T::Text,
         QStringLiteral("a recording holding the camera's exposure pulses, one per frame it\n"
                        "took: counted against the video's frames and timing each frame on the\n"
                        "recording's clock (time_rec_s); a camera record, when there is one,\n"
                        "places the frames lost (implies --table)"),
         [](Options& o, const QString& v, int32_t) { o.results.strobeEvents = v; }},
        {QStringLiteral("--strobe-column"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the channel (or column of pulse times) of the pulses, by its header;\n"
                        "--sync-threshold, --sync-min-pulse and --sync-falling apply to it"),
         [](Options& o, const QString& v, int32_t) { o.results.strobeColumn = v; }, QStringLiteral("--strobe-events")},
    };
}

} // namespace

// The table of every option of `tolvane track`. It is built once, on first use, and kept for the
// life of the process. Parsing, the help, the synopsis and the checks of lone options all read
// this one table, so its order is both the order of the help and the order in which lookups find
// matches.
const std::vector<OptionSpec>& options()
{
    // In the order the help lists them.
    static const std::vector<OptionSpec> table = [] {
        // The four groups are joined in turn, and --help comes last.
        std::vector<OptionSpec> all;
        // Each group's function builds its entries afresh; they are copied into `all`.
        for (const auto& part : {batchOptions, outputOptions, syncOptions, cameraOptions}) {
            // A temporary copy, so that begin and end below belong to one vector.
            const std::vector<OptionSpec> some = part();
            all.insert(all.end(), some.begin(), some.end());
        }
        // --help is the only entry with an alias ("-h"). Its within "-" keeps it out of the
        // bracketed options of the synopsis.
        all.push_back(
            {QStringLiteral("--help"), QStringLiteral("-h"), {}, T::Nothing, QStringLiteral("prints this text"),
             [](Options& o, const QString&, int32_t) { o.help = true; }, QStringLiteral("-")});
        // The finished vector becomes the value of the function's static table.
        return all;
    }();
    // A reference to the static table, valid for as long as the process runs.
    return table;
}

// The option part of the help text: a line per line of each option's help. Each help line starts
// at column 14.
QString optionLines()
{
    // The help starts in this column; a name and value too long for the column before it
    // get a line of their own.
    constexpr qsizetype kHelpColumn = 14;
    // Collects the lines of every option, in table order.
    QStringList lines;
    for (const OptionSpec& o : options()) {
        // Two spaces, the name, and its placeholder when it takes a value, for example "  --out
        // DIR".
        const QString head = QStringLiteral("  ") + o.name + (o.value.isEmpty() ? QString() : QLatin1Char(' ') + o.value);
        // Help texts carry their own line breaks; each piece becomes one line of output.
        const QStringList help = o.help.split(QLatin1Char('\n'));
        // Continuation lines and long heads use the same 14-space indent, so all help lines align.
        const QString indent(kHelpColumn, QLatin1Char(' '));
        // Strictly less than, so at least one space separates a head from its help. "  --jobs N"
        // (10 characters) is padded to 14 and followed by its help, while "  --threshold
        // CHECK=WARN,FAIL" goes on a line of its own.
        if (head.size() < kHelpColumn) {
            // leftJustified pads the head with spaces up to the column and never cuts it.
            lines << head.leftJustified(kHelpColumn) + help.first();
        } else {
            // The head alone, with the first help line placed under it at the help column.
            lines << head;
            // The first line of help, indented to the help column.
            lines << indent + help.first();
        }
        // The remaining help lines, if any, each indented to the help column.
        for (qsizetype i = 1; i < help.size(); ++i)
            lines << indent + help[i];
    }
    // The help is inserted as %1 in usage(), so the trailing newline closes its last line.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The usage's first lines, made from the option table: "[--name VALUE]" for each option,
// the options that go with another inside that one's brackets, wrapped under the first.
QString synopsis()
{
    // Lines are wrapped before passing 88 characters.
    constexpr qsizetype kWidth = 88;
    // Wrapped lines are indented by this prefix's 21 characters, so each starts under "SETUP".
    const QString command = QStringLiteral("usage: tolvane track ");
    // The name, followed by its placeholder when the option takes a value.
    const auto named = [](const OptionSpec& o) {
        return o.name + (o.value.isEmpty() ? QString() : QLatin1Char(' ') + o.value);
    };
    // One item per option. A group is opened by its owner and closed on its last member.
    QStringList items;
    // Only options that belong to no other option start a group here.
    for (const OptionSpec& o : options()) {
        // Grouped options, and --list and --help (marked "-"), are skipped here. The grouped
        // options appear under their owner; "-" matches no option's name, so --list and --help
        // appear nowhere.
        if (!o.within.isEmpty())
            continue;
        // The owner's bracket is left open, so its members sit inside it.
        items << QStringLiteral("[") + named(o);
        // Members are found by matching their within to the owner's name, and keep table order.
        for (const OptionSpec& inner : options())
            if (inner.within == o.name)
                items << QStringLiteral("[") + named(inner) + QLatin1Char(']');
        // Closes the owner's bracket on the group's last item. For a group with members this
        // gives, for example, "[--sync-events FILE [--sync-column NAME] ...
        // [--sync-frame-locked]]". For an option without members it is just "[--out DIR]".
        items.last() += QLatin1Char(']');
    }
    // The first line, which starts with the positional arguments.
    QStringList lines{command + QStringLiteral("SETUP VIDEO...")};
    // The indent used for every wrapped line.
    const QString indent(command.size(), QLatin1Char(' '));
    // Greedy wrapping: an item joins the current line unless the line would then exceed 88
    // characters. An item longer than the width still gets a line to itself.
    for (const QString& item : items) {
        // The 1 counts the space that joins the item to the line.
        if (lines.last().size() + 1 + item.size() > kWidth)
            lines << indent + item;
        else
            lines.last() += QLatin1Char(' ') + item;
    }
    // The second form of the command. Its brackets are written by hand, since --list is not among
    // the synopsis items.
    lines << QStringLiteral("       tolvane track --list JOBS.csv [--out DIR] [options]");
    // A newline ends the last line, so the blank line that usage() adds falls after it.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The full text of `tolvane track --help`: the synopsis, then the prose, with the option lines
// filling %1.
QString usage()
{
    // The synopsis ends in a newline, so the prose that follows starts after an empty line.
    return synopsis() + QStringLiteral(
        "\n"
        "Tracks each VIDEO with the set-up saved in SETUP, without a window, and writes\n"
        "DIR/NAME.EXT: NAME is the video's file name without its extension, EXT the\n"
        "set-up's, and the file is the one \"Save tracked data\" writes after the same run\n"
        "in the tracking window.\n"
        "\n"
        "  SETUP       a set-up file (NAME.setup.json): every kind of item it holds is\n"
        "              tracked in one pass and each kind gets its file (NAME.dot, .are,\n"
        "              .bor, .led); or a data file the program saved: .dot (dots), .are\n"
        "              (areas), .bor (a straight border) or .led (the light marker). Its\n"
        "              settings and items in its first tracked frame are placed on the\n"
        "              start frame of each video as a user would place them; areas take\n"
        "              their reference pictures from that frame of each video. A file that\n"
        "              lacks what a run needs (a curved border's nodes, a dot's first\n"
        "              position) is refused.\n"
        "%1"
        "  --          the arguments after it are files, even when they begin with '-';\n"
        "              an option's name after it is refused unless such a file exists.\n"
        "\n"
        "Before any video is tracked, the command refuses (status 2) two videos whose\n"
        "outputs would have the same name (a.mp4 and A.avi), an output that is an input\n"
        "or a link to one (the folder's links followed), an output name taken by a\n"
        "folder, a pipe, a device or a link, or too long for its disk, a folder that\n"
        "cannot be written, and outputs that would not fit on their disk; DIR is made\n"
        "only then. A video whose frames differ in size from the set-up's is not\n"
        "tracked.\n"
        "\n"
        "A line per video on standard error tells how it went (frames, frames per\n"
        "second, the frames it went over missing and damaged, the outputs); a video that\n"
        "cannot be tracked gets its own error line and the others go on. On a terminal a\n"
        "progress line shows the frames done of all, frames per second and time left;\n"
        "elsewhere (a scheduler's log) each video under way, and the batch, get a line\n"
        "every 5 seconds.\n"
        "The summary (DIR/summary.csv) gets a row per video (video, setup, status, frames, frames per\n"
        "second, missing and damaged frames, lost items, points not found, outputs, seconds, message, and\n"
        "with a recording each video's events file and fit), written whole after each\n"
        "video and when the batch ends or is stopped. SIGINT or SIGTERM stops every job at once and\n"
        "leaves no output half written.\n"
        "\n"
        "Exit status:\n"
        "  0    every video tracked (or skipped)\n"
        "  1    some video failed, found nothing in any frame, had missing or damaged\n"
        "       frames with --fail-on-damage, or failed a check named by --fail-on\n"
        "  2    a bad command line, list, set-up or output folder: nothing was tracked\n"
        "  130  stopped by SIGINT (Ctrl+C); the command ends by the signal\n"
        "  143  stopped by SIGTERM (a scheduler's cancel); the command ends by the signal")
        .arg(optionLines());
}

namespace {

// Why `value` will not do for `option`, named `name` on the line; empty where it does, a
// number then in *n.
QString valueProblem(const OptionSpec& option, const QString& name, const QString& value, int32_t* n)
{
    // Each kind of value has its own check. Folder, File and Text need only a value that is not
    // empty, and nothing here checks whether the path exists. Number must pass positive(), which
    // also fills *n. Decimal needs a finite number. Duration needs a finite number from 0 up.
    // Nothing has no value to check.
    switch (option.takes) {
    case OptionSpec::Takes::Folder:
    case OptionSpec::Takes::File:
    case OptionSpec::Takes::Text:
        // An empty value comes from "--out=" or from an empty argument after the name.
        if (value.isEmpty())
            return option.takes == OptionSpec::Takes::Folder ? QStringLiteral("%1 needs a folder").arg(name)
                : option.takes == OptionSpec::Takes::File    ? QStringLiteral("%1 needs a file").arg(name)
                                                             : QStringLiteral("%1 needs a value").arg(name);
        // Any non-empty text passes for these three kinds.
        break;
    // Only this kind writes *n. For every other kind, *n keeps the 0 that parse set, and those
    // setters ignore it.
    case OptionSpec::Takes::Number:
        // The number is stored in *n by positive(), so the setter receives it already converted.
        if (!positive(value, n))
            return QStringLiteral("%1 needs a whole number from 1 up, not \"%2\"").arg(name, value);
        // Skips the other checks.
        break;
    // Negative values pass here, for example a --sync-start of -2.5.
    case OptionSpec::Takes::Decimal:
        // The value is checked here; each setter reads it again with decimal().
        if (!decimal(value))
            return QStringLiteral("%1 needs a number (with \".\" for decimals), not \"%2\"").arg(name, value);
        // Skips the other checks.
        break;
    // Time spans, rates and percentages: negative values are refused, and 0 is allowed.
    case OptionSpec::Takes::Duration:
        // The value is read twice, once to see that it is a number and once to compare it with 0.
        if (!decimal(value) || *decimal(value) < 0)
            return QStringLiteral("%1 needs a number from 0 up (with \".\" for decimals), not \"%2\"").arg(name, value);
        // Skips the other checks.
        break;
    // Flags never reach this function through parse, which handles them before any value is read.
    case OptionSpec::Takes::Nothing:
        // Nothing to check for a flag.
        break;
    }
    // An empty text means the value is accepted.
    return QString();
}

// The options checked against each other once the line is read, and what they imply;
// false with *error saying why they do not go together.
bool settle(Options& o, QString* error)
{
    // The checks run in this order and stop at the first that fails, so only one error is
    // reported. A stop of 0 means "not given" and is never compared. For example, "--start 100
    // --stop 50" is refused, while "--stop 50" alone passes.
    if (o.stop > 0 && o.stop < o.start) {
        *error = QStringLiteral("--stop %1 lies before --start %2").arg(o.stop).arg(o.start);
        // The first check that fails ends the settling.
        return false;
    }
    // The unit's text was kept by its setter. A name that CameraRecord::UnitNamed cannot read is
    // refused here, rather than quietly counted as Auto.
    if (!o.cameraUnitText.isEmpty() && !CameraRecord::UnitNamed(o.cameraUnitText)) {
        *error = QStringLiteral("--camera-time-unit takes s, ms, us, ns or ticks, not \"%1\"").arg(o.cameraUnitText);
        // Refused before any later check runs.
        return false;
    }
    // Timestamps counted in ticks cannot be turned into seconds without a clock rate.
    if (o.results.cameraColumns.unit == CameraRecord::Columns::Unit::Ticks && !(o.results.cameraColumns.ticksPerSecond > 0)) {
        *error = QStringLiteral("--camera-time-unit ticks needs --camera-clock-hz");
        // Refused before any later check runs.
        return false;
    }
    // Both values are shares, not percents. For example, "--camera-warn 5 --camera-fail 2" gives
    // 0.05 and 0.02 and is refused; equal values are refused too, and so is a fail share above 1
    // (100 %).
    if (!(o.results.cameraThresholds.fail > o.results.cameraThresholds.warn) || o.results.cameraThresholds.fail > 1) {
        *error = QStringLiteral("--camera-fail needs a share above --camera-warn's, and at most 100");
        // Refused before any later check runs.
        return false;
    }
    // The report options are checked by BatchReport::settle. Any text it returns is a refusal and
    // is passed on unchanged.
    if (const QString why = BatchReport::settle(&o.report); !why.isEmpty()) {
        *error = why;
        // Refused before any later check runs.
        return false;
    }
    // A list's rows may name the events: checked once it is read.
    if (o.list.isEmpty() && o.results.syncEvents.isEmpty()) {
        // Without a list and without --sync-events on the line, any sync option that was given has
        // nothing to apply to. The first such option, in table order, is named in the error.
        if (const OptionSpec* alone = optionWithoutItsOwner(o)) {
            *error = QStringLiteral("%1 needs %2").arg(alone->name, alone->within);
            // Refused before any later check runs.
            return false;
        }
    }
    // The session's and subject's values go into an NWB file alone: taken without --nwb,
    // the user would believe them written somewhere.
    if (!o.results.nwb) {
        // The NWB options from the line, checked below for any that were given.
        const NwbExport::Metadata& m = o.results.nwbOptions;
        // Listed in the help's order, so the first one given in that order is the one named in the
        // error.
        const std::pair<bool, const char*> given[] = {
            {!o.results.nwbMetadataFile.isEmpty(), "--nwb-metadata"},
            {!m.sessionStartTime.isEmpty(), "--session-start"},
            {!m.sessionDescription.isEmpty(), "--session-description"},
            {!m.subjectId.isEmpty(), "--subject-id"},
            {!m.species.isEmpty(), "--species"},
            {!m.sex.isEmpty(), "--sex"},
            {!m.age.isEmpty(), "--age"},
            {!m.experimenter.isEmpty(), "--experimenter"},
        };
        // One value given without --nwb is enough to refuse the line.
        for (const auto& [isGiven, name] : given)
            if (isGiven) {
                *error = QStringLiteral("%1 needs --nwb").arg(QLatin1String(name));
                // Refused at the first value found.
                return false;
            }
    }
    // The fit goes into the table: the events ask for one.
    o.results.table = o.results.table || !o.results.syncEvents.isEmpty() || o.results.waves || o.results.nwb;
    // A session start not given comes from each video's creation time, read with its header.
    return !o.results.nwb || NwbExport::checkedMetadata(o.results.nwbMetadataFile, o.results.nwbOptions,
                                                        &o.results.nwbMeta, error, true);
}

} // namespace

// Reads the arguments of `tolvane track` into Options. Each option is applied as it is read, and
// settle() checks them together only after the last one, so their order on the line does not
// matter. On a fault it returns nullopt with *error set. --help returns at once, without those
// checks.
std::optional<Options> parse(const QStringList& args, QString* error)
{
    // Every field starts at its default; the setters change only what the line names.
    Options o;
    // Arguments that are not options: the set-up, then the videos.
    QStringList positional;
    // Set by "--". Every argument after it is a file name.
    bool filesOnly = false;
    // An index rather than a range, so that an option can consume the next argument as its value.
    for (int i = 0; i < args.size(); ++i) {
        // A reference to the current argument.
        const QString& a = args[i];
        if (filesOnly) {
            // "--out DIR" put after "--" would be tracked as a video named "--out" and the
            // outputs would go to the current folder.
            if (namesAnOption(a) && !QFileInfo::exists(a)) {
                *error = QStringLiteral("\"%1\" comes after \"--\", which makes it a file name, and there is no such "
                                        "file: put the options before \"--\"")
                             .arg(a);
                // The whole line is refused, before anything is tracked.
                return std::nullopt;
            }
            // An argument after "--" is kept as a file, even when it starts with '-', as long as
            // it is not an option's name or such a file exists.
            positional << a;
            // After "--", no option processing takes place.
            continue;
        }
        // A lone "-" is kept as a positional argument, like any argument that does not start with
        // '-'.
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            // Kept as a file name.
            positional << a;
            // Goes on to the next argument.
            continue;
        }
        // The "--" itself is consumed, not kept.
        if (a == QLatin1String("--")) {
            // Every argument from here on is read as a file.
            filesOnly = true;
            // Goes on to the next argument.
            continue;
        }
        // A flag stands alone; an option with a value takes it after "=" or as the next
        // argument.
        if (const OptionSpec* flag = optionNamed(a); flag && flag->takes == OptionSpec::Takes::Nothing) {
            // A flag's setter receives an empty value and 0.
            flag->set(o, QString(), 0);
            // --help ends the reading here. Arguments after it are not examined, and neither
            // settle() nor the positional checks run.
            if (o.help)
                return o;
            // Goes on to the next argument.
            continue;
        }
        // Without '=', the whole argument is the name and its value comes from the next argument.
        QString name = a, value;
        // Records whether the value came with '='.
        bool hasValue = false;
        // Splits at the first '=' only, so "--threshold=damage=0.05,0.1" keeps "damage=0.05,0.1"
        // as the value.
        if (const qsizetype eq = a.indexOf(QLatin1Char('=')); eq > 0) {
            // The option's name, before the '='.
            name = a.left(eq);
            // May be empty for "--out=", which valueProblem then refuses.
            value = a.mid(eq + 1);
            // Records that the value came with '='.
            hasValue = true;
        }
        // The name, with any '=' part removed, is looked up by name or alias.
        const OptionSpec* option = optionNamed(name);
        // Two cases end up here: a name that is not in the table, and a flag written with "=". For
        // example, "--report=yes" is reported as "unknown option --report=yes".
        if (!option || option->takes == OptionSpec::Takes::Nothing) {
            *error = QStringLiteral("unknown option %1").arg(a);
            // Refused; nothing is tracked.
            return std::nullopt;
        }
        // Without '=', the value is the next argument, whatever it is. For example, "--out
        // --report" makes "--report" the output folder.
        if (!hasValue) {
            // The option was the last argument, so it has no value.
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                // Refused.
                return std::nullopt;
            }
            // Consumes the value, so the loop does not read it again as an argument.
            value = args[++i];
        }
        // Filled only for options that take a Number.
        int32_t n = 0;
        // The value is checked before it is stored, so a setter never sees a value of the wrong
        // kind.
        if (QString why = valueProblem(*option, name, value, &n); !why.isEmpty()) {
            *error = why;
            // Refused.
            return std::nullopt;
        }
        // A repeated option overwrites a single value, so the last one given wins. Options whose
        // setter appends, such as --threshold, --fail-on and --experimenter, keep every value
        // instead.
        option->set(o, value, n);
    }
    // Runs once every option is in, so checks between options do not depend on the order they were
    // given in.
    if (!settle(o, error))
        return std::nullopt;
    // With --list, the list supplies the videos and set-ups.
    if (!o.list.isEmpty()) {
        // Anything positional on the line would compete with the list's rows, so it is refused.
        if (!positional.isEmpty()) {
            *error = QStringLiteral("with --list the videos and set-ups come from the list, not \"%1\"")
                         .arg(positional.first());
            // Refused.
            return std::nullopt;
        }
        // The set-up and the videos stay empty; they are read from the list.
        return o;
    }
    // At least a set-up and one video are needed. The error tells which of the two is missing.
    if (positional.size() < 2) {
        *error = positional.isEmpty() ? QStringLiteral("a set-up and at least one video are needed")
                                      : QStringLiteral("at least one video is needed");
        // Refused.
        return std::nullopt;
    }
    // The first positional argument is the set-up. For example, "a.setup.json x.mp4 y.mp4" gives
    // the set-up "a.setup.json".
    o.setup = positional.takeFirst();
    // Every remaining positional argument is a video, in the order given: here "x.mp4" and
    // "y.mp4".
    o.videos = positional;
    // The settled options, with the set-up and videos filled in.
    return o;
}

} // namespace BatchCommand
