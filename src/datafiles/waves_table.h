#pragma once
// The waves of a data set as tables a script reads as they are (RFC 4180, UTF-8, "."
// decimals, one header row of column names with their units, long format), beside the
// results table's JSON:
//   NAME.waves.csv    one row a wave or stationary contraction
//   NAME.events.csv   one row an event (a contraction of one line)
//   NAME.rhythm.csv   one row per line and window, and one for all lines, whole record first
//   NAME.json         gains "waves": every parameter, the program version, the unit, what
//                     was read (diameter, a border's position, a dot distance) and the
//                     SHA-256 of the source data
// The numbers are analysis/waves.h's. Lengths are in millimetres when the data are
// calibrated, else in pixels (the columns then end in _px); times are each frame's own.
//
// Border data give one line per scan line, at its distance from the first along the
// straight selection or the curve. Dot data give one line per pair of dots (their
// distance), for events and rhythm; a pair is not a place along an object, so no waves.
#include "analysis/waves.h"
#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace WavesTable {

// What the lines hold: a border data set's diameter or its border's position
// (wavesTraceKind), or dot pairs' distances.
struct Source {
    const DataFiles::TrackedData* data = nullptr;
    // One entry per frame of the data set's range: the frame's own time in seconds.
    std::vector<double> times;
    // Dot data: the pairs of dot numbers whose distance is read.
    std::vector<std::pair<int32_t, int32_t>> dotPairs;
    // The bare name of the data file that holds the data set as it is; empty: the one it
    // was read from, if any.
    QString file;
};

// What a border data set's waves are read on (a BorderTraces::TraceKind): the diameter
// where two borders were tracked (two straight borders, or a curve's two sides), the
// border's position where one was. Whatever trace the border window shows, the window's
// view and export and the command read this one, so they give the same numbers.
int32_t wavesTraceKind(const DataFiles::TrackedData& d);

// The lines read from the source, with their unit ("mm" or "px") and what they hold.
struct Lines {
    Waves::Series series;
    QString unit;
    QString quantity;       // "diameter", "upper border", "lower border", "dot distance"
    bool alongObject = true;// the lines are places along one object (waves can be joined)
    // Border data: how many values were read finer than a pixel (the run's refined points)
    // and how many as whole pixels (where it kept none, or from a data file).
    int64_t subPixelValues = 0, wholePixelValues = 0;
};

// What keeps the source from being read (no data, times not one per frame, a kind that
// has no lines, a dot pair outside the data); empty when it can be.
QString check(const Source& src);
// Only after check().
Lines lines(const Source& src);

// The analysis of the lines, waves joined only where the lines lie along an object.
// `progress` as Waves::Analyse takes it: false ends the analysis with an empty result.
Waves::Result analyse(const Lines& l, const Waves::Params& p, const Waves::Progress& progress = {});

QByteArray wavesCsv(const Lines& l, const Waves::Result& r);
QByteArray eventsCsv(const Lines& l, const Waves::Result& r);
QByteArray rhythmCsv(const Lines& l, const Waves::Result& r);

// The parameters as the JSON keeps them, and read back from there; nullopt with *problem
// when a key is missing or a value is refused.
QJsonObject paramsJson(const Waves::Params& p);
std::optional<Waves::Params> paramsFromJson(const QJsonObject& o, QString* problem);

// The "waves" object of the JSON: parameters, program version, unit, quantity, tables,
// the source data's SHA-256 (of the data set as the program writes it in its data file,
// so the same data give the same hash whether tracked, saved or read back).
QJsonObject wavesJson(const Source& src, const Lines& l, const Waves::Params& p, const QString& programVersion,
                      const QString& baseName);

// DIR/NAME.waves.csv and the others from the base DIR/NAME.
QString wavesPath(const QString& base);
QString eventsPath(const QString& base);
QString rhythmPath(const QString& base);
QString jsonPath(const QString& base);
// Where the waves' JSON goes when the one at jsonPath(base) is another program's.
QString ownJsonPath(const QString& base);
// The base beside a data or table file: its path less the extension ("run.bor" -> "run").
QString baseFor(const QString& path);

// Reads the source, analyses it with p and writes the three tables, each whole or not at
// all, then adds "waves" to the JSON at jsonPath(base): into the JSON already there (the
// results table's), or into a new one made as the results table makes it (video, scale,
// set-up; no table). A JSON there that is not this program's export is left alone and the
// waves' JSON is ownJsonPath(base) instead. False with *message naming the file when anything
// is refused or cannot be written; nothing is written when the source or the parameters are
// refused, or when `progress` stops the analysis.
bool save(const QString& base, const Source& src, const Waves::Params& p, const ResultsTable::VideoFacts& video,
          const ResultsTable::Extras& extras, QString* message, const Waves::Progress& progress = {});

} // namespace WavesTable
