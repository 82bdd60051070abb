#pragma once
// Set-up files (NAME.setup.json): everything a user placed and set in the tracking window,
// in every mode at once, so that the same set-up can be opened again on this video or on
// others of the same scene, in the window or by `tolvane track`.
//
// Items are kept in frame coordinates (frame pixels, before the zoom and the frame's
// origin on the canvas), as numbers with a fraction where the canvas pixel a user clicked
// lies between frame pixels: canvas = frame x zoom + origin gives the user's pixel back
// exactly. The view (zoom, origin), the flips, the scale and the frame range are kept
// beside them, with the frame size the set-up was made on: a set-up is refused on a video
// of another size.
//
// The file is JSON, written and read with Qt's own classes, with a format version; a
// reader refuses a version it does not know rather than guess. Reading checks every
// count and value against the program's tables before anything is returned.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace SetupFile {

inline constexpr int kFormatVersion = 1;
// The name's ending: "rat01.setup.json".
inline constexpr const char* kExtension = ".setup.json";

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Box {
    Point from, to;  // two opposite corners, as dragged
    bool operator==(const Box&) const = default;
};

struct Area {
    Box box;
    int32_t referenceFrame = 1;  // the frame its reference picture is taken from
    bool operator==(const Area&) const = default;
};

// A curve node with its two handles.
struct Node {
    Point at, first, second;
    bool operator==(const Node&) const = default;
};

struct Border {
    int32_t borderType = 1;      // the border pop-up
    int32_t scanType = 1;        // 1 one straight, 2 two straight, 3 curved
    Box selection;               // straight borders
    int32_t steps = 30;          // scan lines
    int32_t threshold = 0;
    int32_t upOrDown = 2;
    int32_t scanPixels = 1;
    bool lightToDark = true;
    std::vector<Node> nodes;     // curved borders
    int32_t curveSteps = 30;     // scan lines of a curve
    int32_t handleLength = 50;   // half length of a curve's scan lines, pixels
    bool operator==(const Border&) const = default;
};

struct Marker {
    Box box;
    int32_t threshold = 90;
    bool operator==(const Marker&) const = default;
};

struct Setup {
    int32_t frameWidth = 0, frameHeight = 0;
    // The mode shown: tracking mode (1 dots/areas, 2 borders, 3 marker) and dot type.
    int32_t trackMode = 1;
    int32_t dotType = 1;
    // View
    double zoom = 1.0;
    int32_t originX = 0, originY = 0;  // the frame's origin on the canvas, canvas pixels
    // Flips: orientation (0 none, 1 horizontal, 2 vertical, 3 both), kind (1 whole
    // frame, 2 top part, 3 bottom part) and the band's height in percent.
    int32_t orientation = 0;
    int32_t flipType = 1;
    int32_t flipBand = 50;
    // Scale: a length in canvas pixels and in millimetres, the bar's place and direction.
    int32_t calibPixels = 0;
    double calibMillimeters = 0;
    int32_t calibOriginX = 20, calibOriginY = 20;
    bool calibHorizontal = true;
    // Frame range
    int32_t start = 1, stop = 1;
    // Items and their searches
    std::vector<Point> dots;
    int32_t dotSearchSize = 15;
    std::vector<Area> areas;
    int32_t areaSearchRange = 9;
    std::optional<Border> border;
    std::optional<Marker> marker;

    bool operator==(const Setup&) const = default;
};

// The file's text.
QByteArray toJson(const Setup& setup);

// The set-up in `bytes`; nullopt with *problem saying what is wrong ("its format version
// 7 is newer than this program's (1)", "dot 3 lies outside the 640 x 480 frame", ...).
std::optional<Setup> parse(const QByteArray& bytes, QString* problem);

// Why an item of the set-up does not lie on its frame, naming it: a dot off the frame, an
// area, border selection or marker box with no frame pixel in it, or one with no width
// or height (a marker box with nothing inside the edges it leaves uncounted). Such items
// find nothing on any video, and would be tracked to the end and called done. Empty when
// every item lies on the frame; parse() refuses what this names.
QString whyNotOnFrame(const Setup& setup);

// Saves atomically; false with *message naming the file and the reason.
bool save(const QString& path, const Setup& setup, QString* message);
// Reads a set-up file (a regular file of at most a list's size); nullopt with *message
// naming the file and what is wrong.
std::optional<Setup> read(const QString& path, QString* message);

// Whether a path names a set-up file, by its ending (any case).
bool isSetupName(const QString& path);

// Empty when the set-up fits a video of width x height; otherwise the refusal, naming
// both sizes.
QString sizeMismatch(const Setup& setup, int32_t width, int32_t height);

// Frame coordinates of canvas pixels and back, at the set-up's zoom and origin.
Point toFrame(const Setup& setup, int32_t canvasX, int32_t canvasY);
int32_t toCanvasX(const Setup& setup, double frameX);
int32_t toCanvasY(const Setup& setup, double frameY);

} // namespace SetupFile
