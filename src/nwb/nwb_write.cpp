/*
 * Writes the NWB file from the results table's own CSV text. writeFile parses that text back into
 * numeric columns, with each row's status stored as an index into a short list of names, and fills
 * a Parts record with the per-frame times and shared settings. It then runs writeSession,
 * writeVideo, writeModule, writePositions (dots and areas only), writePlainSeries, writeClock
 * (synced runs only), writeInvalidTimes and writeIntervals in that order, all through one Writer
 * over Nwb::Hdf5Out. Array data go to the HDF5 writer as Fill callbacks that produce the rows
 * asked for. The table keeps one row per item per frame, so row r*items + (i-1) is item i in frame
 * r; between stages the progress callback may stop the write.
 */
#include "nwb/nwb_write.h"

#include "analysis/border_traces.h"
#include "analysis/recording_sync.h"
#include "nwb/hdf5_out.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace NwbExport {

using DataFiles::Kind;

namespace {

// Marks an empty or unparsable cell, and fills every value of a column the table lacks (rowsOf
// with a null vector).
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The schema version the file follows, and the one namespace it uses besides hdmf-common's
// tables.
const char* const kNwbVersion = "2.5.0";

// The results table's rows, read back into columns of numbers: the file carries exactly
// the values the table shows.
struct Table {
    // Column names as the table's first line gives them, split on commas; a column's index here is
    // its index in numbers.
    QStringList header;
    // One vector per header column, each the table's row count long: short rows are padded with
    // NaN and extra cells are dropped, so every column has the same length.
    std::vector<std::vector<double>> numbers;   // by column, NaN for an empty cell
    // By row, the status's place in statusNames: a long run's rows are millions.
    std::vector<uint32_t> status;
    // Distinct texts of the status column in the order first seen; status holds indexes into this
    // list.
    std::vector<QByteArray> statusNames;
    // Counts data lines only: blank lines are skipped and the header is not counted.
    qsizetype rows = 0;

    // -1 when no column has that name, since QStringList::indexOf returns -1 for a miss.
    int column(const QString& name) const { return int(header.indexOf(name)); }
    // nullptr for an absent column; the callers that dereference the result unchecked (time_s,
    // time_rec_s, frame) expect the results table to always carry those columns.
    const std::vector<double>* values(const QString& name) const
    {
        const int c = column(name);
        return c < 0 ? nullptr : &numbers[size_t(c)];
    }
};

// Parses one cell with std::from_chars, which ignores the locale, so "0.5" reads the same
// everywhere. The whole cell must be consumed: "1.5x" or a cell with a space gives NaN, and so
// does an empty cell.
double number(const char* b, const char* e)
{
    if (b == e)
        return kNaN;
    double v = kNaN;
    const auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e ? v : kNaN;
}

// Returns the index of the text in statusNames, appending it when new. For example, statuses "ok",
// "missing", "ok" give names [ok, missing] and codes 0, 1, 0.
uint32_t statusCode(Table& t, QByteArrayView s)
{
    // The table knows a handful of states: a look along them is quicker than a hash.
    for (size_t k = 0; k < t.statusNames.size(); ++k)
        if (t.statusNames[k] == s)
            return uint32_t(k);
    t.statusNames.emplace_back(s.toByteArray());
    return uint32_t(t.statusNames.size() - 1);
}

// Splits the CSV on plain commas, with no quoting, into a Table. The column named textColumn gets
// a NaN in numbers and its text's code in status; every other cell is read as a number. For
// example, header "frame,time_s,status" and row "3,0.1,ok" give numbers 3, 0.1 and NaN and status
// code 0. With an empty textColumn no column matches, so every cell is read as a number.
Table parse(const QByteArray& csv, const QString& textColumn = QStringLiteral("status"))
{
    Table t;
    qsizetype pos = 0;
    // Yields the next line as [b, e) without its '\n' or a CRLF's '\r'. It returns false once pos
    // passes the end, so a trailing newline adds no empty row.
    const auto line = [&](const char*& b, const char*& e) {
        if (pos >= csv.size())
            return false;
        qsizetype end = csv.indexOf('\n', pos);
        if (end < 0)
            end = csv.size();
        b = csv.constData() + pos;
        e = csv.constData() + end;
        if (e > b && e[-1] == '\r')
            --e;
        pos = end + 1;
        return true;
    };
    const char *b = nullptr, *e = nullptr;
    // Empty input: a table with no header and no rows, which writeFile refuses as having no rows.
    if (!line(b, e))
        return t;
    t.header = QString::fromUtf8(b, e - b).split(QLatin1Char(','));
    t.numbers.resize(size_t(t.header.size()));
    // -1 when the table has no such column, in which case status stays empty.
    const int textAt = t.column(textColumn);
    while (line(b, e)) {
        // Blank lines are skipped without counting a row; textCells skips the same lines, so both
        // keep the same row numbering.
        if (b == e)
            continue;
        int c = 0;
        const char* f = b;
        // Each comma or the line's end closes a cell [f, p); the loop leaves only after the end
        // has been handled as a cell.
        for (const char* p = b;; ++p) {
            if (p == e || *p == ',') {
                // Cells past the header's width are dropped so that no column grows longer than
                // the others.
                if (c < t.header.size()) {
                    if (c == textAt)
                        t.status.push_back(statusCode(t, QByteArrayView(f, p - f)));
                    t.numbers[size_t(c)].push_back(c == textAt ? kNaN : number(f, p));
                }
                ++c;
                f = p + 1;
                if (p == e)
                    break;
            }
        }
        // Pads a short row with NaN in its missing columns so that every column stays rows long.
        for (; c < t.header.size(); ++c)
            t.numbers[size_t(c)].push_back(kNaN);
        ++t.rows;
    }
    return t;
}

// A text column of a table of waves or events (kinds and directions), by row.
QStringList textCells(const QByteArray& csv, int column)
{
    QStringList out;
    const QList<QByteArray> lines = csv.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray l = lines[i];
        if (l.endsWith('\r'))
            l.chop(1);
        if (l.isEmpty())
            continue;
        const QList<QByteArray> cells = l.split(',');
        out << (column < cells.size() ? QString::fromUtf8(cells[column]) : QString());
    }
    return out;
}

// Rows of a [rows x width] array held row-major (NaN for none), as the writer asks for them.
Nwb::Hdf5Out::Fill rowsOf(const std::vector<double>* v, uint64_t width)
{
    return [v, width](uint64_t first, uint64_t count, double* out) {
        if (v)
            std::copy_n(v->data() + first * width, count * width, out);
        else
            std::fill_n(out, count * width, kNaN);
    };
}

// Adds NWB's typing and the TimeSeries and table layouts on top of Hdf5Out; identifier is the
// file's identifier, from which each object_id is made.
class Writer {
public:
    Writer(const QString& file, const QString& identifier) : h5(file), identifier(identifier) {}
    Nwb::Hdf5Out h5;

    // A UUID of version 4's form for each typed object, made from the file's identifier
    // and the object's path: the same file content gives the same bytes.
    void typed(const QString& path, const char* type, const char* ns = "core")
    {
        h5.attrText(path, QStringLiteral("neurodata_type"), QLatin1String(type));
        h5.attrText(path, QStringLiteral("namespace"), QLatin1String(ns));
        // Hashes the identifier, a newline and the path with SHA-256 and keeps 16 bytes. With the
        // identifier fixed by the metadata, a re-export gives the same object_ids; with a
        // generated identifier they change each time.
        QByteArray id = QCryptographicHash::hash((identifier + QLatin1Char('\n') + path).toUtf8(),
                                                 QCryptographicHash::Sha256)
                            .left(16);
        // Sets byte 6's high nibble to 4, the UUID version field.
        id[6] = char((uchar(id[6]) & 0x0f) | 0x40);
        // Sets byte 8's top two bits to 10, the RFC 4122 variant, so the bytes read as a valid
        // version-4 UUID.
        id[8] = char((uchar(id[8]) & 0x3f) | 0x80);
        h5.attrText(path, QStringLiteral("object_id"), QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces));
    }

    void timestamps(const QString& series, const std::vector<double>& times)
    {
        const QString p = series + QStringLiteral("/timestamps");
        // Written 1-D (columns 0), one float64 per entry of times, through rowsOf with width 1.
        h5.doubles(p, times.size(), 0, rowsOf(&times, 1));
        h5.attrInt32(p, QStringLiteral("interval"), 1);
        h5.attrText(p, QStringLiteral("unit"), QStringLiteral("seconds"));
    }

    // A TimeSeries (or a type made from it) of values [times x columns] (columns 0: 1-D).
    void series(const QString& path, const char* type, const QString& description, const QString& comments,
                const Nwb::Hdf5Out::Fill& data, uint64_t columns, const QString& unit, double conversion,
                const std::vector<double>& times)
    {
        h5.group(path);
        typed(path, type);
        h5.attrText(path, QStringLiteral("description"), description);
        h5.attrText(path, QStringLiteral("comments"), comments);
        const QString d = path + QStringLiteral("/data");
        h5.doubles(d, times.size(), columns, data);
        h5.attrText(d, QStringLiteral("unit"), unit);
        h5.attrFloat32(d, QStringLiteral("conversion"), float(conversion));
        h5.attrFloat32(d, QStringLiteral("resolution"), -1.0f);
        h5.attrFloat32(d, QStringLiteral("offset"), 0.0f);
        timestamps(path, times);
    }

    // A table column: only the vector matching type is written; the others stay empty.
    struct Column {
        QString name, description;
        std::vector<double> reals;
        std::vector<int64_t> integers;
        QStringList texts;
        enum { Real, Integer, Text } type = Real;
    };

    // A TimeIntervals table (or a plain DynamicTable when type is "DynamicTable").
    void table(const QString& path, const char* type, const QString& description, const std::vector<Column>& cols,
               size_t rows)
    {
        h5.group(path);
        const bool intervals = QLatin1String(type) == QLatin1String("TimeIntervals");
        typed(path, type, intervals ? "core" : "hdmf-common");
        h5.attrText(path, QStringLiteral("description"), description);
        QStringList names;
        for (const Column& c : cols) {
            names << c.name;
            const QString p = path + QLatin1Char('/') + c.name;
            switch (c.type) {
            case Column::Real: h5.doubles(p, c.reals.size(), 0, rowsOf(&c.reals, 1)); break;
            case Column::Integer: h5.int64s(p, c.integers); break;
            case Column::Text: h5.texts(p, c.texts); break;
            }
            typed(p, "VectorData", "hdmf-common");
            h5.attrText(p, QStringLiteral("description"), c.description);
        }
        h5.attrTexts(path, QStringLiteral("colnames"), names);
        std::vector<int64_t> ids(rows);
        for (size_t i = 0; i < rows; ++i)
            ids[i] = int64_t(i);
        const QString idPath = path + QStringLiteral("/id");
        h5.int64s(idPath, ids);
        typed(idPath, "ElementIdentifiers", "hdmf-common");
    }

private:
    QString identifier;
};

QString fmt(double v)
{
    // Uses 17 significant digits, enough for any double to read back exactly: 0.1 prints as
    // 0.10000000000000001.
    return QString::number(v, 'g', 17);
}

// What the parts of one file share: the input, the table read back, each frame's time on
// the file's clock, and how lengths and pixels are told.
struct Parts {
    const Input& in;
    const DataFiles::TrackedData& d;
    const Table& t;
    Writer& w;
    int32_t items = 0;
    size_t frames = 0;
    bool synced = false;
    std::vector<double> times;
    QString clock, fileName;
    const QString module = QStringLiteral("/processing/behavior");
    bool calibrated = false;
    double metresPerPixel = 1.0;
    QString lengthUnit, scaleNote, convention;

    // Makes a group and types it; used for Position and the BehavioralTimeSeries groups.
    void container(const QString& path, const char* type)
    {
        w.h5.group(path);
        w.typed(path, type);
    }
};

// Used to leave out refined or quality columns with no value found in any row.
bool anyFinite(const std::vector<double>& v)
{
    return std::any_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The file, its session and subject.
void writeSession(Parts& p, const QString& identifier)
{
    const Input& in = p.in;
    const DataFiles::TrackedData& d = p.d;
    Nwb::Hdf5Out& h = p.w.h5;
    Writer& w = p.w;
    w.typed(QStringLiteral("/"), "NWBFile");
    h.attrText(QStringLiteral("/"), QStringLiteral("nwb_version"), QLatin1String(kNwbVersion));
    h.text(QStringLiteral("/identifier"), identifier);
    h.text(QStringLiteral("/session_description"), in.meta.sessionDescription);
    h.text(QStringLiteral("/session_start_time"), in.meta.sessionStartTime);
    h.text(QStringLiteral("/timestamps_reference_time"), in.meta.sessionStartTime);
    // Writes the creation time in UTC with milliseconds, turning 'Z' into "+00:00" so the time
    // zone appears as an offset like the session start's.
    h.texts(QStringLiteral("/file_create_date"),
            {in.createdUtc.toUTC().toString(Qt::ISODateWithMs).replace(QLatin1Char('Z'), QStringLiteral("+00:00"))});
    // Creates the top-level groups the schema expects, even those left empty.
    for (const char* g : {"/acquisition", "/analysis", "/processing", "/stimulus", "/stimulus/presentation",
                          "/stimulus/templates", "/general", "/intervals"})
        h.group(QLatin1String(g));
    h.texts(QStringLiteral("/general/experimenter"), in.meta.experimenter);
    h.text(QStringLiteral("/general/source_script"),
           QStringLiteral("Tolvane %1 (%2 results)").arg(in.programVersion, ResultsTable::modeName(d.kind)));
    h.attrText(QStringLiteral("/general/source_script"), QStringLiteral("file_name"), QStringLiteral("tolvane"));
    h.group(QStringLiteral("/general/subject"));
    w.typed(QStringLiteral("/general/subject"), "Subject");
    h.text(QStringLiteral("/general/subject/subject_id"), in.meta.subjectId);
    h.text(QStringLiteral("/general/subject/species"), in.meta.species);
    h.text(QStringLiteral("/general/subject/sex"), in.meta.sex);
    h.text(QStringLiteral("/general/subject/age"), in.meta.age);
    // Only written when given, since the description is optional.
    if (!in.meta.subjectDescription.isEmpty())
        h.text(QStringLiteral("/general/subject/description"), in.meta.subjectDescription);
}

// The video, each of its frames at its own time on the file's clock.
void writeVideo(Parts& p, const QString& nwbPath)
{
    const Input& in = p.in;
    Nwb::Hdf5Out& h = p.w.h5;
    Writer& w = p.w;
    if (!in.videoPath.isEmpty() && !in.videoTimes.empty()) {
        std::vector<double> vt = in.videoTimes;
        // On a synced run each video time is moved to the recording's clock: through the accepted
        // fit when valid, else by adding the camera's clockStart. This matches how writeIntervals
        // moves its times.
        if (p.synced)
            for (double& v : vt)
                v = in.table.fit.valid ? in.table.fit.recordingTime(v) : in.table.camera->clockStart + v;
        // The path relative to the .nwb file's folder, e.g. "clips/a.mp4" for an .nwb in the
        // folder that holds clips.
        const QString relative =
            QDir(QFileInfo(nwbPath).absolutePath()).relativeFilePath(QFileInfo(in.videoPath).absoluteFilePath());
        const QString v = QStringLiteral("/acquisition/video");
        h.group(v);
        w.typed(v, "ImageSeries");
        h.attrText(v, QStringLiteral("description"),
                   QStringLiteral("The video \"%1\" the results were measured in, every frame %2.").arg(p.fileName, p.clock));
        h.attrText(v, QStringLiteral("comments"),
                   in.video && !in.video->sha256.isEmpty()
                       ? QStringLiteral("SHA-256 of the video file: %1").arg(in.video->sha256)
                       : QStringLiteral("no comments"));
        h.uint8s(v + QStringLiteral("/data"), {0, 0, 0});
        h.attrText(v + QStringLiteral("/data"), QStringLiteral("unit"), QStringLiteral("n/a"));
        h.attrFloat32(v + QStringLiteral("/data"), QStringLiteral("conversion"), 1.0f);
        h.attrFloat32(v + QStringLiteral("/data"), QStringLiteral("resolution"), -1.0f);
        h.attrFloat32(v + QStringLiteral("/data"), QStringLiteral("offset"), 0.0f);
        h.texts(v + QStringLiteral("/external_file"), {relative});
        // One external file, whose frames start at index 0.
        h.attrInt32s(v + QStringLiteral("/external_file"), QStringLiteral("starting_frame"), {0});
        // "external" tells readers the frames are in external_file, not in data.
        h.text(v + QStringLiteral("/format"), QStringLiteral("external"));
        w.timestamps(v, vt);
    }
}

// The measurements' module, and how their lengths are told.
void writeModule(Parts& p)
{
    const Input& in = p.in;
    const DataFiles::TrackedData& d = p.d;
    Nwb::Hdf5Out& h = p.w.h5;
    Writer& w = p.w;
    h.group(p.module);
    w.typed(p.module, "ProcessingModule");
    h.attrText(p.module, QStringLiteral("description"),
               QStringLiteral("%1 measured in the video \"%2\" by Tolvane %3, frames %4-%5, every value %6.")
                   .arg(ResultsTable::modeName(d.kind), p.fileName, in.programVersion)
                   .arg(d.startTrackNr)
                   .arg(d.stopTrackNr)
                   .arg(p.clock));
    // Pixels per millimetre where the data are calibrated (as the table's _mm columns).
    p.calibrated =
        d.kind != Kind::Sync && d.calibPixels > 0 && d.calibMillimeters > 0 && std::isfinite(d.calibMillimeters);
    // For example, 5 mm over 250 pixels gives 5/250/1000 = 0.00002 m per pixel; values stay in
    // pixels and readers multiply by this conversion.
    p.metresPerPixel = p.calibrated ? d.calibMillimeters / d.calibPixels / 1000.0 : 1.0;
    p.lengthUnit = p.calibrated ? QStringLiteral("meters") : QStringLiteral("pixels");
    p.scaleNote =
        p.calibrated ? QStringLiteral("Values are in pixels; times conversion (%1 mm over %2 pixels) they are metres.")
                         .arg(fmt(d.calibMillimeters))
                         .arg(d.calibPixels)
                   : QStringLiteral("The data are not calibrated: values and unit are pixels.");
    p.convention =
        QStringLiteral("pixels of the video's frame as shown upright: x to the right from the left edge, y down from "
                       "the top edge, pixel n's centre at n; the whole-pixel values are pixel numbers, the refined "
                       "(_sub) values finer than a pixel in the same coordinates");
}

// Dots and areas: a SpatialSeries per item in Position.
void writePositions(Parts& p)
{
    const DataFiles::TrackedData& d = p.d;
    const int32_t items = p.items;
    Nwb::Hdf5Out& h = p.w.h5;
    Writer& w = p.w;
    const bool dots = d.kind == Kind::Dot;
    const QString pos = p.module + QStringLiteral("/Position");
    p.container(pos, "Position");
    const QString xName = dots ? QStringLiteral("x") : QStringLiteral("left"),
                  yName = dots ? QStringLiteral("y") : QStringLiteral("top");
    for (const bool sub : {false, true}) {
        const std::vector<double>* xs = p.t.values(xName + (sub ? QStringLiteral("_sub_px") : QStringLiteral("_px")));
        const std::vector<double>* ys = p.t.values(yName + (sub ? QStringLiteral("_sub_px") : QStringLiteral("_px")));
        // Skips a pass whose columns are absent, and the refined pass when no x value was found in
        // any row.
        if (!xs || !ys || (sub && !anyFinite(*xs)))
            continue;
        for (int32_t i = 1; i <= items; ++i) {
            // Each frame's x and y of the item, from the table's rows of all items.
            const auto xy = [xs, ys, items, i](uint64_t first, uint64_t count, double* out) {
                for (uint64_t r = first; r < first + count; ++r) {
                    *out++ = (*xs)[r * uint64_t(items) + uint64_t(i - 1)];
                    *out++ = (*ys)[r * uint64_t(items) + uint64_t(i - 1)];
                }
            };
            // An area's size is read from areaSizes[i-1], so areaSizes must hold one entry per
            // area.
            const QString what =
                dots ? QStringLiteral("Dot %1's centre").arg(i)
                     : QStringLiteral("Area %1's top-left pixel (the area spans %2 x %3 pixels)")
                           .arg(i)
                           .arg(d.areaSizes[size_t(i - 1)][0])
                           .arg(d.areaSizes[size_t(i - 1)][1]);
            // Names such as dot_1, dot_1_sub or area_2.
            const QString name = QStringLiteral("%1_%2%3").arg(dots ? QStringLiteral("dot") : QStringLiteral("area"))
                                     .arg(i)
                                     .arg(sub ? QStringLiteral("_sub") : QString());
            const QString path = pos + QLatin1Char('/') + name;
            w.series(path, "SpatialSeries",
                     QStringLiteral("%1%2 [frames x (x, y)], NaN where not found. %3")
                         .arg(what, sub ? QStringLiteral(", refined finer than a pixel,") : QString(), p.scaleNote),
                     QStringLiteral("The results table's %1, %2.")
                         .arg(xName + (sub ? QStringLiteral("_sub_px") : QStringLiteral("_px")),
                              yName + (sub ? QStringLiteral("_sub_px") : QStringLiteral("_px"))),
                     xy, 2, p.lengthUnit, p.metresPerPixel, p.times);
            h.text(path + QStringLiteral("/reference_frame"), p.convention);
        }
    }
}

// Border positions and diameters, the marker's counts, the qualities: [frames x items].
void writePlainSeries(Parts& p)
{
    Writer& w = p.w;
    struct Plain {
        const char* column;
        const char* name;
        const char* what;
        // Chooses the unit and scale in plainSeries; only code 0 is a length, scaled by the
        // calibration.
        int unit;   // 0 length, 1 pixels counted, 2 grey levels, 3 grey levels per pixel, 4 none
    };
    // Straight scan lines: one border position per line, plus the diameter.
    static const Plain kStraight[] = {
        {"a_px", "border_a", "The first border's position along each scan line (row of the frame)", 0},
        {"b_px", "border_b", "The second border's position along each scan line (row of the frame)", 0},
        {"distance_px", "diameter", "The distance between the two borders along each scan line", 0},
        {"a_sub_px", "border_a_sub", "The first border's position, refined finer than a pixel", 0},
        {"b_sub_px", "border_b_sub", "The second border's position, refined finer than a pixel", 0},
        {"distance_sub_px", "diameter_sub", "The distance between the refined borders", 0},
    };
    // Curved scan lines: each side's point as x and y, plus the diameter between them.
    static const Plain kCurved[] = {
        {"a_x_px", "border_a_x", "Side A's point on each scan line: x", 0},
        {"a_y_px", "border_a_y", "Side A's point on each scan line: y", 0},
        {"b_x_px", "border_b_x", "Side B's point on each scan line: x", 0},
        {"b_y_px", "border_b_y", "Side B's point on each scan line: y", 0},
        {"distance_px", "diameter", "The distance from side A's point to side B's along each scan line", 0},
    };
    // The sync kind's light marker, a single value per frame.
    static const Plain kMarker[] = {
        {"count", "marker_count", "The light marker's count of lit pixels in its rectangle", 1},
        {"lit", "marker_lit", "Whether the marker was lit (1) or dark (0), its count above the threshold", 4},
    };
    // Looked for in every kind's table; each is written only where the column exists and holds a
    // finite value.
    static const Plain kQualities[] = {
        {"dot_pixels", "dot_pixels", "Pixels of each dot the refined centre was found from", 1},
        {"dot_contrast_grey", "dot_contrast_grey", "Each dot's contrast to its surround", 2},
        {"match_sharpness_x", "match_sharpness_x", "Sharpness of each area's block match across x", 4},
        {"match_sharpness_y", "match_sharpness_y", "Sharpness of each area's block match across y", 4},
        {"a_contrast_grey_per_px", "border_a_contrast", "The first border's edge contrast", 3},
        {"b_contrast_grey_per_px", "border_b_contrast", "The second border's edge contrast", 3},
    };
    // The group is created before its first written series, so a group in which nothing is found
    // is never made. onlyWhereFound also skips columns that are NaN in every row.
    const auto plainSeries = [&](const QString& group, const char* groupType, const Plain* rows, size_t n,
                                 bool onlyWhereFound) {
        const DataFiles::TrackedData& d = p.d;
        bool made = false;
        for (size_t k = 0; k < n; ++k) {
            const Plain& pl = rows[k];
            const QString column = QLatin1String(pl.column);
            const std::vector<double>* m = p.t.values(column);
            if (!m || (onlyWhereFound && !anyFinite(*m)))
                continue;
            if (!made) {
                p.container(group, groupType);
                made = true;
            }
            QString unit;
            double conversion = 1.0;
            QString note;
            switch (pl.unit) {
            case 0: unit = p.lengthUnit; conversion = p.metresPerPixel; note = p.scaleNote; break;
            case 1: unit = QStringLiteral("pixels"); break;
            case 2: unit = QStringLiteral("grey levels (0 black to 100 white)"); break;
            case 3: unit = QStringLiteral("grey levels per pixel"); break;
            default: unit = QStringLiteral("n/a"); break;
            }
            const QString shape = d.kind == Kind::Sync ? QStringLiteral("[frames]")
                                  : d.kind == Kind::Border ? QStringLiteral("[frames x scan lines]")
                                  : d.kind == Kind::Dot ? QStringLiteral("[frames x dots]")
                                                        : QStringLiteral("[frames x areas]");
            // The table's frame-major rows already lie as [frames x items], so rowsOf with width
            // items serves them directly. Sync data, with one row per frame, are written 1-D.
            // trimmed() drops the trailing space when the note is empty.
            w.series(group + QLatin1Char('/') + QLatin1String(pl.name), "TimeSeries",
                     QStringLiteral("%1 %2, NaN where not found. %3").arg(QLatin1String(pl.what), shape, note).trimmed(),
                     QStringLiteral("The results table's %1. Pixel convention: %2.").arg(column, p.convention),
                     rowsOf(m, d.kind == Kind::Sync ? 1 : uint64_t(p.items)), d.kind == Kind::Sync ? 0 : uint64_t(p.items), unit,
                     conversion, p.times);
        }
    };
    // Border data choose straight or curved columns and sync data the marker's; dots and areas get
    // their positions from writePositions and only the quality series here.
    if (p.d.kind == Kind::Border) {
        if (p.d.scanBorderType == BorderTraces::Curved)
            plainSeries(p.module + QStringLiteral("/BehavioralTimeSeries"), "BehavioralTimeSeries", kCurved,
                        std::size(kCurved), false);
        else
            plainSeries(p.module + QStringLiteral("/BehavioralTimeSeries"), "BehavioralTimeSeries", kStraight,
                        std::size(kStraight), false);
    } else if (p.d.kind == Kind::Sync) {
        plainSeries(p.module + QStringLiteral("/BehavioralTimeSeries"), "BehavioralTimeSeries", kMarker,
                    std::size(kMarker), false);
    }
    plainSeries(p.module + QStringLiteral("/refined_quality"), "BehavioralTimeSeries", kQualities, std::size(kQualities),
                true);
}

// The recording's clock: the video's own time of every frame, and the fit.
void writeClock(Parts& p)
{
    const Input& in = p.in;
    Writer& w = p.w;
    {
        const std::vector<double>& ownTimes = *p.t.values(QStringLiteral("time_s"));
        const int32_t items = p.items;
        const auto own = [&ownTimes, items](uint64_t first, uint64_t count, double* out) {
            for (uint64_t r = first; r < first + count; ++r)
                *out++ = ownTimes[r * uint64_t(items)];
        };
        p.container(p.module + QStringLiteral("/video_clock"), "BehavioralTimeSeries");
        w.series(p.module + QStringLiteral("/video_clock/video_time"), "TimeSeries",
                 QStringLiteral("Each frame's own time in the video (the results table's time_s), timed on the "
                                "recording's clock (time_rec_s)."),
                 QStringLiteral("no comments"), own, 0, QStringLiteral("seconds"), 1.0, p.times);
        const RecordingFit& f = in.table.fit;
        // Writes sync_fit only for an accepted fit; a sync through the camera's clockStart alone
        // gets no table.
        if (f.valid) {
            std::vector<Writer::Column> cols(3);
            cols[0].name = QStringLiteral("from_video_s");
            cols[0].description = QStringLiteral("The video time from which the piece's line holds, seconds");
            cols[1].name = QStringLiteral("offset_s");
            cols[1].description = QStringLiteral("The line's offset: recording time at video time 0, seconds");
            cols[2].name = QStringLiteral("slope");
            cols[2].description = QStringLiteral("The line's slope: recording seconds per video second");
            // A piecewise fit gives one row per piece, with the first piece's start written as 0.
            // A single line gives one row from the fit's own offset and slope.
            if (f.pieces.size() > 1) {
                for (const RecordingFit::Piece& p : f.pieces) {
                    cols[0].reals.push_back(&p == &f.pieces.front() ? 0.0 : p.from);
                    cols[1].reals.push_back(p.offset);
                    cols[2].reals.push_back(p.slope);
                }
            } else {
                cols[0].reals.push_back(0.0);
                cols[1].reals.push_back(f.offset);
                cols[2].reals.push_back(f.slope);
            }
            const size_t rows = cols[0].reals.size();
            // DescribeFit's newlines become "; " so the description reads as one line.
            w.table(p.module + QStringLiteral("/sync_fit"), "DynamicTable",
                    QStringLiteral("The fit of the light marker's flashes to the events of \"%1\": recording time = "
                                   "offset + slope x video time. %2")
                        .arg(f.eventsFile, RecordingSync::DescribeFit(f).replace(QLatin1Char('\n'),
                                                                                 QStringLiteral("; "))),
                    cols, rows);
        }
    }
}

// Frames missing, damaged or lost, each from its time to the next frame's.
void writeInvalidTimes(Parts& p)
{
    Writer& w = p.w;
    {
        std::vector<Writer::Column> cols(4);
        cols[0].name = QStringLiteral("start_time");
        cols[0].description = QStringLiteral("The frame's time, seconds");
        cols[1].name = QStringLiteral("stop_time");
        cols[1].description = QStringLiteral("The next frame's time (the last frame's time plus a frame interval)");
        cols[2].name = QStringLiteral("frame");
        cols[2].type = Writer::Column::Integer;
        cols[2].description = QStringLiteral("The frame's number in the video from 1 (-1: a frame the camera lost, "
                                             "which the video does not hold)");
        cols[3].name = QStringLiteral("status");
        cols[3].type = Writer::Column::Text;
        cols[3].description = QStringLiteral("missing, damaged or lost, as the results table's status");
        const std::vector<double>& frameNo = *p.t.values(QStringLiteral("frame"));
        const size_t frames = p.frames, items = size_t(p.items);
        const std::vector<double>& times = p.times;
        for (size_t r = 0; r < frames; ++r) {
            const QByteArray& s = p.t.statusNames[p.t.status[r * items]];
            if (s == "ok")
                continue;
            cols[0].reals.push_back(times[r]);
            // The last frame has no next frame, so one frame interval is added: at 25 fps a last
            // frame at 10.0 s stops at 10.04 s.
            cols[1].reals.push_back(r + 1 < frames ? times[r + 1] : times[r] + 1.0 / p.d.fps);
            const double fn = frameNo[r * items];
            // A frame the table gives no number for (NaN) is written as -1.
            cols[2].integers.push_back(std::isfinite(fn) ? int64_t(fn) : -1);
            cols[3].texts << QString::fromLatin1(s);
        }
        const size_t rows = cols[0].reals.size();
        w.table(QStringLiteral("/intervals/invalid_times"), "TimeIntervals",
                QStringLiteral("Frames whose values cannot be trusted: missing from the file, damaged when decoded, "
                               "or lost by the camera"),
                cols, rows);
    }
}

// A border's contractions and waves, as their tables hold them.
void writeIntervals(Parts& p)
{
    Writer& w = p.w;
    const Input& in = p.in;
    const auto intervals = [&](const QByteArray& csv, const QString& name, const QString& startColumn,
                               const QString& endColumn, const QString& description) {
        // Empty text for kinds with no waves writes nothing; a table without the named columns is
        // also left out.
        if (csv.isEmpty())
            return;
        // An empty text column makes parse read every cell as a number; text cells come out as NaN
        // and are told apart below.
        const Table wt = parse(csv, QString());
        const int startAt = wt.column(startColumn), endAt = wt.column(endColumn);
        if (startAt < 0 || endAt < 0)
            return;
        std::vector<Writer::Column> cols;
        Writer::Column start, stop;
        start.name = QStringLiteral("start_time");
        start.description = QStringLiteral("The table's %1, seconds").arg(startColumn);
        start.reals = wt.numbers[size_t(startAt)];
        stop.name = QStringLiteral("stop_time");
        stop.description = QStringLiteral("The table's %1, seconds").arg(endColumn);
        stop.reals = wt.numbers[size_t(endAt)];
        // On a synced run finite times move to the recording's clock, as writeVideo moves the
        // video's; NaN times stay NaN.
        if (p.synced) {
            for (std::vector<double>* v : {&start.reals, &stop.reals})
                for (double& x : *v)
                    if (std::isfinite(x))
                        x = in.table.fit.valid ? in.table.fit.recordingTime(x) : in.table.camera->clockStart + x;
            start.description += QStringLiteral(", on the recording's clock");
            stop.description += QStringLiteral(", on the recording's clock");
        }
        cols.push_back(start);
        cols.push_back(stop);
        for (int c = 0; c < wt.header.size(); ++c) {
            Writer::Column col;
            col.name = wt.header[c];
            col.description = QStringLiteral("The table's %1").arg(wt.header[c]);
            const std::vector<double>& v = wt.numbers[size_t(c)];
            // A column of words (kind, direction) stays text.
            const QStringList cells = textCells(csv, c);
            bool words = false;
            for (qsizetype r = 0; r < cells.size(); ++r)
                if (!cells[r].isEmpty() && !std::isfinite(v[size_t(r)]))
                    words = true;
            if (words) {
                col.type = Writer::Column::Text;
                col.texts = cells;
            } else {
                col.reals = v;
            }
            cols.push_back(col);
        }
        w.table(QStringLiteral("/intervals/") + name, "TimeIntervals", description, cols, size_t(wt.rows));
    };
    intervals(in.eventsCsv, QStringLiteral("events"), QStringLiteral("onset_s"), QStringLiteral("end_s"),
              QStringLiteral("Contractions of one scan line each, from onset to end, as the events table holds them"));
    intervals(in.wavesCsv, QStringLiteral("waves"), QStringLiteral("start_s"), QStringLiteral("end_s"),
              QStringLiteral("Waves and stationary contractions along the scan lines, as the waves table holds them"));
}

} // namespace

// Returns Stopped when progress says stop, and Failed with *problem when the table has no usable
// rows or the file cannot be closed. A stop at 0.0 or 0.4 comes before the Writer exists, so
// nothing is opened.
Written writeFile(const QString& file, const QString& nwbPath, const Input& in, QString* problem)
{
    // Asked to stop: nothing made, and nothing to tell.
    const auto going = [&](double done) { return !in.progress || in.progress(done); };
    if (!going(0.0))
        return Written::Stopped;
    const DataFiles::TrackedData& d = *in.table.data;
    // The table's text is let go once read: a long run's is hundreds of megabytes.
    const Table t = parse(ResultsTable::csv(in.table));
    if (!going(0.4))
        return Written::Stopped;
    // Rows per frame: scan lines for border data, 1 for sync data, else the number of dots or
    // areas.
    const int32_t items = d.kind == Kind::Border ? d.stepCount : d.kind == Kind::Sync ? 1 : d.itemCount;
    // The rows must split into whole frames: 300 rows of 3 dots give 100 frames, while 301 or 0
    // rows are refused.
    if (items <= 0 || t.rows % items != 0 || t.rows == 0) {
        *problem = QStringLiteral("the results hold no rows to write");
        return Written::Failed;
    }
    const QString identifier =
        in.meta.identifier.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : in.meta.identifier;
    Writer w(file, identifier);
    Parts p{in, d, t, w};
    p.items = items;
    p.frames = size_t(t.rows / items);
    // A time_rec_s column means a sync to a recording was accepted, and every series is then timed
    // on that clock.
    p.synced = t.column(QStringLiteral("time_rec_s")) >= 0;
    const std::vector<double>& clockTimes =
        *t.values(p.synced ? QStringLiteral("time_rec_s") : QStringLiteral("time_s"));
    p.times.resize(p.frames);
    // Each frame's time is its first item's row, since all of a frame's rows share one time.
    for (size_t r = 0; r < p.frames; ++r)
        p.times[r] = clockTimes[r * size_t(items)];
    p.clock = p.synced ? QStringLiteral("on the recording's clock (the results table's time_rec_s)")
                       : QStringLiteral("on the video's own clock: each frame's presentation time from the video's "
                                        "first frame (the results table's time_s)");
    // The video's name in descriptions: from the video's facts when given, else the path's file
    // name.
    p.fileName = in.video ? in.video->fileName : QFileInfo(in.videoPath).fileName();

    writeSession(p, identifier);
    writeVideo(p, nwbPath);
    if (!going(0.5))
        return Written::Stopped;
    // writeModule must come before writePositions and writePlainSeries, which use the calibration
    // it sets.
    writeModule(p);
    if (d.kind == Kind::Dot || d.kind == Kind::Area)
        writePositions(p);
    writePlainSeries(p);
    if (!going(0.7))
        return Written::Stopped;
    if (p.synced)
        writeClock(p);
    writeInvalidTimes(p);
    if (!going(0.8))
        return Written::Stopped;
    writeIntervals(p);
    if (!going(0.9))
        return Written::Stopped;
    // A failed close reports Hdf5Out's own message as the problem.
    if (!w.h5.close()) {
        *problem = w.h5.problem();
        return Written::Failed;
    }
    return Written::Done;
}

} // namespace NwbExport
