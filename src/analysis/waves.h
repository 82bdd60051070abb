#pragma once
// Contractions read from a displacement map: the events of each scan line, the waves that
// carry them along the object, and the rhythm. Pure numbers: the caller hands over each
// line's values D_i(t) in millimetres (or pixels when uncalibrated), each line's position
// s_i along the object and each frame's own time, and gets back what was found. Nothing
// here reads the store, so a border file read back without its video, a run in the window
// and the batch all give the same numbers from the same values.
//
// Definitions (the README's "Reading the waves" tells them to users):
// - D_i is smoothed by a centred moving average over `smoothingS` seconds; its baseline is
//   the running upper envelope (the largest smoothed value within `baselineS` / 2 seconds
//   either side), or the largest smoothed value of the whole record.
// - An event is a dip of the smoothed D_i below its baseline deeper than the prominence
//   (a share of the baseline, or a depth in the values' unit) lasting at least
//   `minDurationS`. Its peak is the lowest point; its onset the last point before the
//   peak, its end the first after it, where D_i lies within `edgeFraction` of the dip's
//   depth from the baseline. A dip whose onset or end lies outside the record (or in a gap
//   of the data) is not an event: its amplitude cannot be told.
// - EDD, the diastolic diameter: the largest smoothed D_i between the previous event's end
//   (the record's start for a line's first event) and this onset, or the baseline at the
//   peak where that is larger. ESD: the smoothed D_i at the peak. Amplitude = EDD - ESD, in
//   the values' unit and as a share of the baseline at the peak; %FS = (EDD - ESD) / EDD x
//   100. Contraction time = peak - onset, relaxation time = end - peak, their speeds the
//   amplitude over each.
// - Waves: an event joins the nearest event of each neighbouring line whose onset lies
//   within `lagS` of its own; the joined groups are the waves. The velocity is the slope
//   of the least-squares line of position on onset time over the wave's lines (the
//   earliest onset of each line), positive toward the last line. A group reaching fewer
//   than `minLines` lines is a stationary contraction.
// - Rhythm: the frequency in contractions per minute is 60 over the mean interval between
//   successive onsets of a line (over all lines: of every line's intervals together), with
//   the intervals' SD; the dominant frequency is the highest peak of the mean power
//   spectrum of the lines' linearly detrended values, with the share of the power within
//   `bandHz` of it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Waves {

// Every parameter, with the default that finds the contractions of a gut segment's
// band at video rates; each is a field the user can change.
struct Params {
    double smoothingS = 0.5;          // moving-average window
    double baselineS = 10.0;          // running upper envelope window
    bool baselineWholeRecord = false; // baseline: the largest smoothed value of the record
    double prominencePercent = 5.0;   // least depth, % of the baseline (when prominenceValue is 0)
    double prominenceValue = 0.0;     // least depth in the values' unit; 0: use the percentage
    double minDurationS = 0.5;        // least onset-to-end time
    double edgeFraction = 0.10;       // onset and end: back within this share of the depth
    double lagS = 2.0;                // neighbouring lines' onsets joined within
    int32_t minLines = 3;             // fewer lines: a stationary contraction
    double rhythmWindowMin = 0.0;     // rhythm per window of this many minutes; 0: whole record only
    double bandHz = 0.04;             // power share within this of the dominant frequency

    bool operator==(const Params&) const = default;
};

// What a parameter set cannot be used with ("the smoothing window must be 0 s or more"),
// empty when it can.
std::string Check(const Params& p);

// The values to read: line i (0-based here, line i + 1 to the user) holds values[i][k] for
// frame k, at times[k] seconds; NaN where the value was not found. positions[i] is the
// line's distance from the first line along the object.
struct Series {
    int32_t firstFrame = 1;            // frame number of k = 0
    std::vector<double> times;
    std::vector<double> positions;
    std::vector<std::vector<double>> values;
};

struct Event {
    int32_t line = 0;                  // 1-based
    int32_t onsetFrame = 0, peakFrame = 0, endFrame = 0;   // frame numbers
    double onsetS = 0, peakS = 0, endS = 0;
    double edd = 0, esd = 0;
    double baseline = 0;               // at the peak
    double amplitude = 0;              // EDD - ESD
    double amplitudeOfBaselinePercent = 0;   // amplitude / baseline x 100
    double fs = 0;                     // %FS: amplitude / EDD x 100
    double contractionS = 0, relaxationS = 0, durationS = 0;
    double contractionSpeed = 0, relaxationSpeed = 0;  // unit per second
    int32_t wave = 0;                  // 1-based number of its wave or stationary contraction
};

struct Wave {
    int32_t number = 0;                // 1-based, in order of start
    bool stationary = false;
    std::vector<int32_t> events;       // indices into Result::events
    std::vector<int32_t> lines;        // lines reached, ascending
    int32_t originLine = 0;
    double originPosition = 0;
    double extent = 0;                 // from the first to the last line reached
    double velocity = 0;               // unit per second; NaN when every onset is at one time
    double r2 = 0;                     // NaN with velocity
    int32_t direction = 0;             // +1 toward the last line, -1 toward the first, 0 neither
    double meanAmplitude = 0, meanAmplitudeOfBaselinePercent = 0, meanFs = 0;
    double startS = 0, endS = 0;       // first onset, last end
};

struct Rhythm {
    int32_t line = 0;                  // 0: all lines
    double windowStartS = 0, windowEndS = 0;
    bool whole = true;                 // the whole record, not one window of it
    int32_t contractions = 0;          // onsets in the window
    int32_t intervals = 0;
    double frequencyPerMin = 0;        // NaN without an interval
    double intervalSdS = 0;            // NaN below two intervals
    double dominantHz = 0;             // NaN when the window holds too few values
    double powerShare = 0;             // 0..1 of the spectrum's power (DC left out)
};

struct Result {
    std::vector<Event> events;         // by line, then onset
    std::vector<Wave> waves;           // by start
    std::vector<Rhythm> rhythm;        // whole record (all lines, then each line), then each window likewise
};

// The moving average over a window of `windowS` seconds centred on each time; NaN values
// are left out, and a point with none in its window stays NaN.
std::vector<double> Smooth(const std::vector<double>& times, const std::vector<double>& v, double windowS);
// The running upper envelope: the largest value within windowS / 2 either side (NaN left
// out); with wholeRecord the largest of all.
std::vector<double> Baseline(const std::vector<double>& times, const std::vector<double>& smoothed, double windowS,
                             bool wholeRecord);

// The events of one line (line numbers and waves left 0).
std::vector<Event> LineEvents(const std::vector<double>& times, const std::vector<double>& values,
                              int32_t firstFrame, const Params& p);

// The dominant frequency of the mean power spectrum of the given series (each sampled at
// the mean step of `times`, detrended), and the share of power within bandHz of it.
struct Spectrum {
    double dominantHz = 0;
    double share = 0;
    bool valid = false;
};
// One line's power spectrum (bins 0..m/2 of its m-point transform, zero-padded to a power
// of two; bin 0 left 0) and the width of a bin; empty when it cannot be made.
std::vector<double> PowerSpectrum(const std::vector<double>& times, const std::vector<double>& line, size_t first,
                                  size_t count, double* binHz);
// The highest bin of a spectrum (between bins, by a parabola) and its share of the power.
Spectrum PeakOf(const std::vector<double>& power, double binHz, double bandHz);
Spectrum DominantFrequency(const std::vector<double>& times, const std::vector<const std::vector<double>*>& lines,
                           size_t first, size_t count, double bandHz);

// Everything: events, waves, rhythm. The series must hold one time per frame and one
// value per frame on every line, and one position per line; otherwise the result is
// empty.
// `progress`, when given, is told the share done (0..1) as lines are analysed; should it
// answer false the analysis ends there and the result is empty.
using Progress = std::function<bool(double done)>;
Result Analyse(const Series& s, const Params& p, const Progress& progress = {});

// "toward last line", "toward first line", "none", "stationary".
std::string DirectionText(const Wave& w);

} // namespace Waves
