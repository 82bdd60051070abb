// `tolvane track`: the line read, the set-ups and recordings read, the batch planned and
// checked, then run.
#include "batch/batch_command.h"

#include "batch/batch_plan.h"
#include "batch/batch_pool.h"
#include "batch/batch_progress.h"
#include "batch/batch_resume.h"
#include "batch/batch_setup.h"
#include "batch/batch_sync.h"
#include "datafiles/results_table.h"
#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "report/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace BatchCommand {

namespace {

const char* const kCommand = "track";
const char* const kSummaryName = "summary.csv";

int badLine(const QString& error)
{
    say(QStringLiteral("tolvane track: ") + error);
    say(usage().section(QLatin1Char('\n'), 0, 0));
    say(QStringLiteral("(tolvane track --help tells more)"));
    return kBadLine;
}

// The plan of the batch, on standard output, for workflow tools that want to know the
// outputs before anything is tracked.
// The stop is the one the run will use, as far as the header tells it; with
// --skip-existing, what the batch would do with the outputs at hand, checked as it would
// check them.
void printPlan(const Batch& b, const QHash<QString, Header>& headers, bool skipExisting)
{
    std::vector<BatchPlan::Row> rows;
    rows.reserve(b.planned.size());
    for (const Planned& p : b.planned) {
        rows.push_back({p.entry.video, p.entry.setup, BatchPlan::firstFrame(p.entry.start, *p.setup),
                        BatchPlan::lastFrameUsed(p.entry.stop, *p.setup, headers.value(p.entry.video).frames),
                        p.written, QString()});
        if (skipExisting) {
            BatchResume::Record kept;
            const std::optional<QString> again = whyNotKept(p, &kept);
            rows.back().resume = !again ? QStringLiteral("kept")
                : again->isEmpty()      ? QStringLiteral("tracked")
                                        : QStringLiteral("tracked again: ") + *again;
        }
    }
    const QByteArray csv = BatchPlan::planCsv(rows, skipExisting);
    std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
    std::fflush(stdout);
}


// What the command has read before it plans: the videos with their set-ups, each set-up
// read once, and the events and camera records of each video.
struct Read {
    std::vector<Entry> entries;
    QHash<QString, std::shared_ptr<const BatchSetup::Setup>> setups;
    QHash<QString, QString> setupHashes;  // what --skip-existing later compares: the bytes, not the name
    QStringList setupNotes;
    QStringList inputs;  // every file read, which no output may replace
    std::vector<BatchResults::Options> results;
};

// Reads the set-up a row names, once for all rows that name it; false, told, when it
// cannot be.
bool readSetup(const Entry& e, Read& in)
{
    if (in.setups.contains(e.setup))
        return true;
    QString message;
    const std::optional<BatchSetup::Setup> setup = BatchSetup::read(e.setup, &message);
    if (!setup) {
        say(QStringLiteral("tolvane track: ") + message);
        return false;
    }
    const QString hash = BatchResume::sha256Of(e.setup, &message);
    if (hash.isEmpty()) {
        say(QStringLiteral("tolvane track: the set-up \"%1\" cannot be read: %2").arg(e.setup, message));
        return false;
    }
    in.setupHashes.insert(e.setup, hash);
    in.setups.insert(e.setup, std::make_shared<const BatchSetup::Setup>(*setup));
    in.inputs << e.setup;
    for (const QString& note : setup->notes)
        if (!in.setupNotes.contains(note))
            in.setupNotes << note;
    return true;
}

// The videos of the line or the list, and their set-ups. Each set-up is read as soon as a
// row names it, so that a bad one stops the batch before it starts, and before the rest
// of a long list is read. False, told, for a list or a set-up that cannot be read.
bool readVideos(const Options& o, Read& in)
{
    if (o.list.isEmpty()) {
        for (const QString& v : o.videos)
            in.entries.push_back({v, o.setup, o.start, o.stop});
        return readSetup(in.entries.front(), in);
    }
    QString why;
    const std::optional<QByteArray> bytes =
        FileCheck::readWhole(o.list, FileCheck::kMaxListFileBytes, QStringLiteral("list of jobs"), &why);
    if (!bytes) {
        say(QStringLiteral("tolvane track: the list \"%1\" cannot be read: %2").arg(o.list, why));
        return false;
    }
    std::optional<std::vector<Entry>> listed = parseList(*bytes, QFileInfo(o.list).path(), o.start, o.stop, &why,
                                                         [&](const Entry& e) { return readSetup(e, in); });
    if (!listed) {
        if (!why.isEmpty())
            say(QStringLiteral("tolvane track: %1: %2").arg(o.list, why));
        return false;
    }
    in.entries = std::move(*listed);
    in.inputs << o.list;
    return true;
}

// The events are read and checked once, before any video is tracked: a file that cannot
// be read, or a set-up with no marker to fit them to, stops the batch at its start; the
// camera's records and pulses too. Empty, or the status the command ends with.
std::optional<int> readRecordings(const Options& o, Read& in)
{
    if (const QString why = BatchSync::readEvents(in.entries, in.setups, o.results, &in.results); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + why);
        return kBadLine;
    }
    if (const QString why = unusedSyncOptions(o, in.results); !why.isEmpty())
        return badLine(why);
    if (const QString why = BatchSync::readCameraRecords(in.entries, o.results, &in.results); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + why);
        return kBadLine;
    }
    return std::nullopt;
}

// Each video's outputs and record; `owners` and `names` get every file written, the
// summary's among them when it is written into the folder of the outputs.
void planVideos(const Options& o, Read& in, Batch& b, QStringList* owners, QStringList* names, QStringList* outputs)
{
    if (QDir::cleanPath(QFileInfo(b.summaryPath).absolutePath()) == QDir::cleanPath(QFileInfo(o.out).absoluteFilePath())) {
        *owners << QStringLiteral("the summary");
        *names << QFileInfo(b.summaryPath).fileName();
    }
    for (size_t k = 0; k < in.entries.size(); ++k) {
        const Entry& e = in.entries[k];
        Planned p;
        p.entry = e;
        p.setup = in.setups.value(e.setup);
        p.results = in.results[k];
        p.stamp = {in.setupHashes.value(e.setup), e.start, e.stop, ResultsTable::programVersion(),
                   BatchResume::optionsOf(p.results)};
        for (const QString& extension : p.setup->extensions) {
            p.outputs << outputPath(o.out, e.video, extension);
            p.written << p.outputs.last();
            // The results table and its description beside each data file.
            if (p.results.table)
                p.written << BatchResults::tablePath(p.outputs.last(), p.setup->extensions.size() > 1)
                          << BatchResults::jsonPath(p.outputs.last(), p.setup->extensions.size() > 1);
            if (p.results.waves)
                p.written << BatchResults::wavesPaths(p.outputs.last(), p.setup->extensions.size() > 1);
            if (p.results.nwb)
                p.written << BatchResults::nwbPath(p.outputs.last(), p.setup->extensions.size() > 1);
        }
        // The page of --report: its name is checked with the outputs' (the figures beside it
        // take its name with a figure's).
        if (o.report.report) {
            *owners << e.video;
            *names << QFileInfo(Report::pagePath(o.out, e.video)).fileName();
            // The record vouches for the page and its figures too: what they show follows
            // from the checks' thresholds and --fail-on.
            p.reportPage = Report::pagePath(o.out, e.video);
            p.stamp.options[QStringLiteral("report")] = BatchReport::recordText(o.report);
        }
        p.record = BatchResume::recordPath(o.out, e.video);
        p.written << p.record;
        for (const QString& w : p.written) {
            *owners << e.video;
            *names << QFileInfo(w).fileName();
        }
        *outputs << p.written;
        in.inputs << e.video;
        if (!p.results.syncEvents.isEmpty())
            in.inputs << p.results.syncEvents;
        if (p.results.camera)
            in.inputs << p.results.cameraRecord;
        if (p.results.strobe)
            in.inputs << p.results.strobeEvents;
        b.planned.push_back(p);
    }
}

// The NWB file's session start of each video whose metadata leave it out: its creation
// time. Empty, or why a video cannot have one (it tells none, or none with its zone).
QString sessionStarts(Batch& b, const QHash<QString, Header>& headers)
{
    for (Planned& p : b.planned) {
        NwbExport::Metadata& m = p.results.nwbMeta;
        if (!p.results.nwb || !m.sessionStartTime.isEmpty())
            continue;
        const Header h = headers.value(p.entry.video);
        if (h.frames < 0)
            continue;   // fails on its own line, and writes nothing
        QString why;
        m.sessionStartTime = NwbExport::sessionStartOf(h.creationTime, p.entry.video, &why);
        if (m.sessionStartTime.isEmpty())
            return why;
        // The record names the metadata the file was made with, this start among them.
        QJsonObject options = BatchResume::optionsOf(p.results);
        if (p.stamp.options.contains(QStringLiteral("report")))
            options[QStringLiteral("report")] = p.stamp.options.value(QStringLiteral("report"));
        p.stamp.options = options;
    }
    return QString();
}

// Why the outputs refuse the batch: two of one name would overwrite each other (the
// summary is an output), an output would replace an input, or they cannot be written;
// empty when nothing refuses it.
QString whyOutputsRefuseTheBatch(const Options& o, const Batch& b, const QStringList& owners,
                                 const QStringList& names, const QStringList& outputs, const QStringList& inputs)
{
    QStringList allOwners = owners, allNames = names;
    if (o.report.report) {
        allOwners << QStringLiteral("the index");
        allNames << QFileInfo(BatchReport::indexPath(o.out)).fileName();
    }
    if (const QString clash = collidingNames(allOwners, allNames); !clash.isEmpty())
        return clash;
    // The summary told apart from the outputs by the files the names lead to, not by their
    // spelling: a folder reached through a link is the same folder.
    if (const QString output = outputTheSummaryReplaces(b.summaryPath, outputs); !output.isEmpty())
        return QStringLiteral("the summary \"%1\" would replace the output \"%2\"").arg(b.summaryPath, output);
    return whyOutputsRefused(o.out, outputs + QStringList{b.summaryPath}, inputs);
}

// --dry-run: the plan printed. A video the batch would fail to open fails the plan: a
// workflow tool that plans from it would otherwise wait for outputs that never come.
int dryRun(const Options& o, const Batch& b, const QHash<QString, Header>& headers)
{
    bool opens = true;
    for (const Planned& p : b.planned)
        if (const Header h = headers.value(p.entry.video); h.frames < 0) {
            say(QStringLiteral("tolvane track: %1 cannot be opened: %2").arg(p.entry.video, h.why));
            opens = false;
        }
    if (!opens)
        return kBadLine;
    printPlan(b, headers, o.skipExisting);
    return kAllTracked;
}

int command(int argc, char** argv)
{
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    QString error;
    const std::optional<Options> o = parse(args, &error);
    if (!o)
        return badLine(error);
    if (o->help) {
        const QByteArray text = usage().toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return kAllTracked;
    }

    Read in;
    if (!readVideos(*o, in))
        return kBadLine;
    if (const std::optional<int> refused = readRecordings(*o, in))
        return *refused;

    Batch b;
    b.summaryPath = o->summary.isEmpty() ? QDir(o->out).filePath(QString::fromLatin1(kSummaryName)) : o->summary;
    QStringList owners, names, outputs;
    planVideos(*o, in, b, &owners, &names, &outputs);
    if (const QString why = whyOutputsRefuseTheBatch(*o, b, owners, names, outputs, in.inputs); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + why);
        return kBadLine;
    }
    const QHash<QString, Header> headers = readHeaders(b);
    // The jobs' threads follow their pictures' size (splitThreads), unless --threads said
    // how many a job takes.
    if (o->threads <= 0)
        for (Planned& p : b.planned)
            p.framePixels = headers.value(p.entry.video).pixels;
    if (const QString why = sessionStarts(b, headers); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: the NWB file's metadata are incomplete: ") + why
            + QStringLiteral(" (give --session-start, or session_start_time in the metadata file)"));
        return kBadLine;
    }
    if (const QString why = whyNoRoom(b, o->results.table, headers); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + why);
        return kBadLine;
    }
    if (o->dryRun)
        return dryRun(*o, b, headers);
    // Made only now, when nothing more can refuse the batch: a refusal leaves no folder.
    if (const QString why = makeFolder(o->out); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: --out %1: %2").arg(QDir::toNativeSeparators(o->out), why));
        return kBadLine;
    }
    // What an earlier batch killed while it wrote left behind (the saves of one still
    // under way are locked, and left alone).
    AtomicSave::removeLeftovers(o->out);
    if (QFileInfo(b.summaryPath).absolutePath() != QFileInfo(o->out).absoluteFilePath())
        AtomicSave::removeLeftovers(QFileInfo(b.summaryPath).absolutePath());
    for (const QString& note : in.setupNotes)
        say(QStringLiteral("note  ") + note);
    b.rows.resize(b.planned.size());
    return runJobs(*o, b);
}

} // namespace

bool handles(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], kCommand) == 0;
}

int main(int argc, char** argv)
{
    const int status = command(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' leak check runs among the exit handlers.
    return status;
#else
    // Every output is written and closed by now; what the exit handlers have left to do
    // is tear down the libraries (some 150 with the video library's), a twentieth of the
    // processor time of a process that tracks one frame. One process per video, as GNU
    // parallel or a job array runs the command, pays that for every video.
    std::fflush(nullptr);
    _exit(status);
#endif
}

bool asksForProgramUsage(int argc, char** argv)
{
    return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

std::optional<int> answerWithoutWindow(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const auto print = [](FILE* to, const QString& text) {
        const QByteArray bytes = text.toLocal8Bit() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    };
    const QString first = QFile::decodeName(argv[1]);
    if (asksForProgramUsage(argc, argv)) {
        print(stdout, programUsage());
        return 0;
    }
    if (first == QLatin1String("--version")) {
        print(stdout, QStringLiteral("tolvane ") + ResultsTable::programVersion());
        return 0;
    }
    // The windows take no word of their own, only Qt's options ("-platform offscreen"): a
    // word first is a command, and one that is none (a typo on a node without a display)
    // is told here rather than by a window that cannot open.
    if (!first.startsWith(QLatin1Char('-'))) {
        print(stderr, QStringLiteral("tolvane: unknown command \"%1\"%2")
                          .arg(first, first.startsWith(QLatin1String("tr")) ? QStringLiteral(" (did you mean \"track\"?)")
                                                                           : QString()));
        print(stderr, programUsage());
        return kBadLine;
    }
    return std::nullopt;
}


} // namespace BatchCommand
