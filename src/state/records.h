#pragma once
// Small plain records shared by the windows and the store.
#include <QPageLayout>
#include <QString>
#include <cstdint>
#include <vector>

// A point of a mouse drag, in canvas pixels.
struct PointClass {
    int32_t x = 0;
    int32_t y = 0;
    bool b = false;
};

// A rectangle by its edges. The field order is x1, x2, y1, y2; the data files list
// the values as x1, y1, x2, y2, so always address the fields by name.
struct Area {
    int32_t x1 = 0;
    int32_t x2 = 0;
    int32_t y1 = 0;
    int32_t y2 = 0;
};

// Page setup handed to the printer dialog. An invalid layout means "the printer's
// own default". Init::PageSettings keeps the same settings as text between two page
// setups; SetupString() and FromSetupString() convert, and text that is not a
// setup string gives the default.
struct PrinterSetup {
    QPageLayout Layout;

    QString SetupString() const;
    static PrinterSetup FromSetupString(const QString& text);
};

// Columns of one row of a mark table (Init::DotMarksBuf, Init::BorderMarksBuf,
// Init::SyncMarksBuf). Column 0 holds nothing; columns 7..10 stay 0.
namespace MarkRow {
inline constexpr int State = 1;       // InUse or Deleted
inline constexpr int Kind = 2;        // ByClick, Maximum or Minimum
inline constexpr int Trace = 3;       // dot or border trace; 0 = light-marker row
inline constexpr int Frame = 4;
inline constexpr int Amplitude = 5;   // pixels; a found maximum or minimum is stored negated by the dot window
inline constexpr int BorderKind = 6;  // border marks only: UpperBorder, LowerBorder or Distance
inline constexpr int LastColumn = 10;

// Values of the State column. Deleted rows stay in the table until it is emptied.
inline constexpr int InUse = 1;
inline constexpr int Deleted = -1;

// Values of the Kind column.
inline constexpr int ByClick = 1;
inline constexpr int Maximum = 2;
inline constexpr int Minimum = 3;

// Values of the BorderKind column.
inline constexpr int UpperBorder = 1;
inline constexpr int LowerBorder = 2;
inline constexpr int Distance = 3;
} // namespace MarkRow

// How the video's clock lines up with a recording's: recording time = offset + slope x the
// frames' own time, fitted over the light marker's flashes matched to the recording's
// events. Kept with the results of the video it was fitted for.
struct RecordingFit {
    bool valid = false;
    double offset = 0;          // a, seconds
    double slope = 1;           // b
    int32_t matched = 0;
    int32_t unmatchedFlashes = 0;
    int32_t unmatchedEvents = 0;
    double rmsSeconds = 0;      // of the residuals of the matched pairs
    double largestSeconds = 0;
    double frameInterval = 0;   // the video's, seconds: what residuals are told in frames of
    QString eventsFile;         // bare name of the file the events came from
    QString eventsColumn;       // its column, empty for a file of bare times
    // Standard errors of the offset and the slope, from the scatter of the residuals.
    double offsetSe = 0;
    double slopeSe = 0;
    // The part of offsetSe that is the frame quantisation of the flashes' onsets (added in
    // quadrature to the residuals' share), and the convention the onsets were timed by
    // ("midpoint", "first_lit_frame"; empty in fits made before it was told).
    double quantisationSe = 0;
    QString flashTime;
    int32_t leftOut = 0;        // pairs dropped for residuals beyond the bound
    double residualBound = 0;   // seconds: the bound those exceeded
    qint64 eventsSize = -1;     // bytes of the events file; -1 untold
    QString eventsSha256;       // its content hash, hex
    // Where the drift changes within the recording: the line of each stretch, joined at
    // the video times `from` (the first piece's from is unused). Empty or one piece: the
    // single line offset + slope x t holds throughout.
    struct Piece {
        double from = 0;
        double offset = 0;
        double slope = 1;
    };
    std::vector<Piece> pieces;
    // The matched flashes of an accepted fit, in order of video time: what a report plots
    // and the table's JSON lists, so the figure and the file hold the same numbers.
    struct Residual {
        double videoTime = 0;   // the flash's onset, seconds
        double residual = 0;    // its event's recording time less the fit's, seconds
        bool leftOut = false;   // beyond the residual bound: not in the fit
    };
    std::vector<Residual> residuals;
    // A clip fitted with others of its recording: the group's name and the clips whose
    // flashes the shared drift (slope, slopeSe) was fitted to; empty and 0 for a clip alone.
    QString recordingGroup;
    int32_t groupClips = 0;

    double driftPpm() const { return (slope - 1.0) * 1e6; }
    double driftSePpm() const { return slopeSe * 1e6; }
    double recordingTime(double videoTime) const
    {
        if (pieces.size() > 1) {
            size_t k = 0;
            while (k + 1 < pieces.size() && videoTime >= pieces[k + 1].from)
                ++k;
            return pieces[k].offset + pieces[k].slope * videoTime;
        }
        return offset + slope * videoTime;
    }
};
