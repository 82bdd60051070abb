#pragma once
// Lining the video up with a recording made beside it: the light marker flashes from the
// same pulses the recording logs as events. The flashes' onsets come from the marker
// counts, the events from a text export of the recording, and the two trains are matched
// by their intervals (flashes need not come at a steady pace, and either train may hold
// events the other lacks) before recording time = a + b x video time is fitted by least
// squares. Every time of the video here is a frame's own presentation time.
#include "analysis/recording_events.h"
#include "state/records.h"

class Graphics;

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace RecordingSync {

// The marker counts of a run, frame by frame from `firstFrame` on, with each frame's own
// time and whether its picture was missing (a run carries the count before over it).
struct MarkerSignal {
    int32_t firstFrame = 1;
    std::vector<int32_t> counts;
    std::vector<double> times;
    std::vector<bool> missing;   // may be empty: no frame missing
};

// A frame is lit when its count is above half-way between the smallest and the largest
// count of the signal; with one count throughout nothing is lit (the threshold is then
// that count).
int32_t LitThreshold(const std::vector<int32_t>& counts);

struct FlashOnset {
    int32_t frame = 0;        // the first lit frame of the flash
    double time = 0;          // as the convention says (FlashTime)
    double uncertainty = 0;   // half the time between the last dark frame and the first lit one
};

// When a flash is taken to start. A flash at random phase to the frames started somewhere
// between the last dark frame and the first lit one: the midpoint is right on average.
// A flash locked to the frames' starts (an LED driven by the camera's own strobe) starts
// with its first lit frame, and the midpoint would place every flash half a frame late.
enum class FlashTime { Midpoint, FirstLitFrame };

// The convention's name in the JSON and the README: "midpoint", "first_lit_frame".
QString FlashTimeName(FlashTime how);

// The onset of every flash that starts within the signal: a lit frame whose nearest
// frame before it with a picture is dark. Frames without a picture are passed over, so a
// flash that starts among missing frames has an onset of larger uncertainty. A flash
// already lit in the first frame has no onset.
std::vector<FlashOnset> FlashOnsets(const MarkerSignal& signal, FlashTime how = FlashTime::Midpoint);

// --- The recording's events ---------------------------------------------------------------

// The names of the columns of an events file, as InspectEvents finds them; empty for a
// file of bare numbers.
QStringList EventColumns(QByteArrayView text);

// The event times, in seconds, as LoadEvents reads them with `column` (empty: one number a
// line; lines that are no number, as a header or a comment, passed over). nullopt with the
// reason.
std::optional<std::vector<double>> ParseEventTimes(QByteArrayView text, const QString& column, QString* problem);

// The same from a file; the problem names it.
std::optional<std::vector<double>> ReadEventTimes(const QString& path, const QString& column, QString* problem);
QStringList ReadEventColumns(const QString& path);

// --- Matching and the fit --------------------------------------------------------------

struct MatchedPair {
    int flash = 0;       // index into the onsets
    int event = 0;       // index into the events
    double videoTime = 0;
    double recordingTime = 0;
    double residual = 0; // recording time less the fit's, seconds
    bool leftOut = false; // beyond the residual bound: not in the fit
};

struct SyncOptions {
    // The recording time of the video's time 0 when the user knows it (a start marker, an
    // event at a known frame): only alignments within `startWithin` seconds of it are
    // considered. This settles a train of regular pulses.
    std::optional<double> videoStartsAt;
    double startWithin = 0.25;
    // The convention the onsets were timed by (FlashOnsets): what the frame quantisation
    // adds to the offset's standard error, and what the JSON states.
    FlashTime flashTime = FlashTime::Midpoint;
    // The events are the edges of a channel: a train denser than the frames is then the
    // recording's own, not samples taken for events.
    bool eventsAreEdges = false;
    // How finely the events are timed: a channel's sample interval (seconds; 0 untold).
    // An edge is known only to its sample, so the events step by a sample where the
    // clocks' drift slides the pulses across one; the frames lost are never read from that.
    double eventResolution = 0;
    // Told the fraction done now and then; returning false cancels the fit.
    std::function<bool(double)> progress;
};

// Frames lost before encoding (the file restamped by index) leave the flashes after the
// loss early by whole frame intervals: the residuals step there.
struct LostFramesStep {
    int frames = 0;            // about this many frames lost
    double from = 0, to = 0;   // between the video times of these two flashes
    // Flashes between the two that sit as well before the step as after it: which of the
    // intervals the loss fell in the flashes cannot tell (0: between consecutive flashes).
    int flashesWithin = 0;
};

// What the residuals of (video, recording) pairs say of frames lost.
struct StepsVerdict {
    // Steps of whole frame intervals, in the order of time: each from one flash to a later
    // one, explaining the residuals far beyond chance and far better than a change of
    // drift there. Where the flashes either side of a step's place leave it as well there
    // as one flash on, the span told covers both.
    std::vector<LostFramesStep> told;
    // Steps are there, but how many frames, or how many steps, cannot be told.
    bool unsettled = false;
    // When unsettled: the whole steps that fit the flashes best, which the search could not
    // settle (another account fits nearly as well); empty when none stood out.
    std::vector<LostFramesStep> likely;
    // Nothing told, but whole frames lost here fit the flashes as well as the drift the
    // fit would take (a line, or one bent in up to three pieces): every flash within its
    // rounding to frames with them, more of them beyond it without. Which happened cannot
    // be settled from the flashes: the fit is not to be used.
    std::vector<LostFramesStep> alike;
};

// Up to four steps. `uncertainties` (seconds, one a pair; empty: half a frame each) is how
// far each onset may lie from its flash by the frames' rounding: a flash whose residual,
// once the steps are taken off, lies beyond it (and beyond the jitter the events show) is
// one the model does not explain.
// `eventResolution`: how finely the recording times are known (a channel's sample interval,
// seconds): each may lie within half of it either way besides, and a step no larger than
// it is their rounding, not a loss.
StepsVerdict ResidualSteps(const std::vector<double>& videoTimes, const std::vector<double>& recordingTimes,
                           const std::vector<double>& uncertainties, double frameInterval,
                           double eventResolution = 0);
// "about 2 frames lost between 10.30 s and 12.07 s, ...", a span over flashes that cannot
// tell which interval saying so.
QString DescribeSteps(const std::vector<LostFramesStep>& steps);

struct SyncResult {
    RecordingFit fit;          // valid only when accepted
    QString refusal;           // why the fit is not to be used; empty when accepted
    std::vector<MatchedPair> pairs;   // the left-out pairs among them, marked
    int flashesUsed = 0;       // onsets certain to half a frame interval, the ones matched
    bool cancelled = false;
    QStringList notes;         // what reading the events found to tell (Events::notes)
    // Frames the camera lost, told by the residuals' steps (the fit is then refused).
    std::vector<LostFramesStep> lostSteps;

    bool accepted() const { return refusal.isEmpty(); }
};

// Matches the onsets to the events and fits recording time = a + b x video time.
// `frameInterval` is the video's (1 / rate). The trains are matched by the pattern of
// their intervals (not assumed periodic; extra or missing events anywhere tolerated); pairs
// whose residual exceeds a bound that follows the events' own jitter are left out and the
// line fitted again. Refused with the reason and what would settle it: events denser than
// the frames (samples, not events, unless they are a channel's edges); fewer than 5 pairs;
// a fit outside the bounds its matching assumed (a drift beyond the 2 % cap, fewer than
// half the flashes inside the recording matched, a kept residual beyond the events' jitter
// bound); many pairs left out; residuals spread beyond a frame; or another alignment that
// fits nearly as well (a train of regular pulses, or one too short to tell). The offset's
// standard error holds the frame quantisation the residuals do not already show (see
// RecordingFit::quantisationSe). When the residuals of one line trend, the
// drift is fitted in up to three joined pieces. The fit's figures are filled in refused or
// not, where there are pairs. Time grows as n log n with the events and flashes.
SyncResult FitRecording(const std::vector<FlashOnset>& onsets, const std::vector<double>& events,
                        double frameInterval, const SyncOptions& options = {});

// The same for events read once (LoadEvents): the fit names the events file, its column,
// size and SHA-256. What a batch calls for each video with the events it checked before
// any tracking.
SyncResult FitToEvents(const std::vector<FlashOnset>& onsets, const Events& events, double frameInterval,
                       const SyncOptions& options = {});

// "+247 ± 45": a value rounded to the last digit its standard error supports (two
// significant digits of the error), at most `maxDecimals` after the point.
QString WithError(double value, double se, int maxDecimals, bool sign);

// The fit's figures for a dialog or a report: offset, drift, counts and residuals in ms
// and frames, one per line.
QString DescribeFit(const RecordingFit& fit);

// The columns a batch summary gives the fit of each video (`sync_offset_s`,
// `sync_drift_ppm`, their errors, matched, left out), and a fit's cells in that order,
// empty for a fit that is not valid.
QStringList SummaryColumns();
QStringList SummaryCells(const RecordingFit& fit);

// The residuals of the pairs over video time, on a picture of the graphics' size: a zero
// line, lines at the residual bound either way (one frame interval when there is none),
// and a dot per pair, red for those left out. Nothing but the frame with no pairs.
void PlotResiduals(Graphics& g, const SyncResult& result);

} // namespace RecordingSync
