// How close the values finer than a pixel come to the truth: clips whose dots, edges, tube
// and texture lie at known fractions of a pixel (drawn blurred by a Gaussian of SD `blur`
// pixels, averaged over each pixel's area, with white noise of SD `noise` grey levels,
// written losslessly), tracked by `tolvane track --table` as any user's clip is, and the
// table's whole-pixel and refined columns held against the truth. Per kind, noise and blur
// it prints the RMS error and the bias (mean error) of both, how evenly the refined values'
// fractions of a pixel spread over ten bins (the largest bin's count over the mean: 1 is
// flat), the same for the truth's own fractions (a scene whose truth does not sweep the
// pixel evenly cannot give flat values), and the pull: the largest departure of the mean
// refined error in ten bins of the truth's fraction (a value drawn to the grid errs one way
// in the pixel's first half and the other way in its second).
//   dots    12 dark discs of radius 4 on a light ground, each gliding a fraction of a
//           pixel a frame, search size 15: x and y.
//   edges   the two straight borders of a dark tube across the frame (threshold 50,
//           halfway between its sides' grey levels), scanned out -> in over 1 and 5 pixels
//           a row, its centre gliding: each side's row.
//   tube    the same tube's diameter, changing by fractions of a pixel around 20 pixels:
//           the error in % of the diameter.
//   areas   five 40 x 40 areas on a smooth texture gliding by fractions of a pixel: the
//           corner's displacement since the first frame, x and y.
//   curve   a dark ring about 20 pixels wide whose radii change by fractions of a pixel,
//           tracked as a curved border: an arc of nodes round the ring's middle, its scan
//           lines (normal to the arc, so at every slant) scanned out -> in: each point's
//           distance from the ring's centre against its edge's radius.
//   ring    the same ring's width along each scan line (distance_sub_px): % of the width.
// Targets at noise 3 and blur 1-1.6: dots and edges within 0.1 px RMS and 0.05 px bias,
// areas within 0.15 px RMS, the tube's diameter within 0.5 %.
// Usage: subpixel_bench [--frames N] [--only KIND] [--noise SD] [--exe PATH] [FOLDER] - with
// a folder, the clips, set-ups and tables are left there; --only runs one scene (dots, tube,
// ring or areas), --noise one noise level, --exe tracks with another build's program.
#include "datafiles/setupfile.h"
#include "platform/movie.h"
#include "support/bench_support.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr double kLight = 79.5, kDark = 20.5;   // the middle of their whole grey levels

double phi(double z)
{
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

QRgb level(double g)
{
    const int v = std::clamp(int(std::lround(g * 2.55)), 0, 255);
    return qRgb(v, v, v);
}

struct Noise {
    std::mt19937 rng;
    std::normal_distribution<double> n;
    Noise(double sd, uint32_t seed) : rng(seed), n(0.0, sd > 0 ? sd : 1.0), sd(sd) {}
    double operator()() { return sd > 0 ? n(rng) : 0.0; }
    double sd;
};

// --- The scenes and their truth --------------------------------------------------------

QPointF dotAt(int d, int f)
{
    const int col = d % 4, row = d / 4;
    // Each dot its own speed, so their fractions run through the pixel at different paces.
    return {40.0 + 75 * col + 0.137 * f * (1 + 0.21 * d), 45.0 + 70 * row + 0.071 * f * (1 + 0.13 * d)};
}

QImage dotsFrame(int f, double blur, Noise& noise)
{
    std::vector<double> g(size_t(kWidth) * kHeight, kLight);
    constexpr int kSub = 4;
    for (int d = 0; d < 12; ++d) {
        const QPointF c = dotAt(d, f);
        for (int y = int(c.y()) - 10; y <= int(c.y()) + 10; ++y)
            for (int x = int(c.x()) - 10; x <= int(c.x()) + 10; ++x) {
                double cover = 0;
                for (int i = 0; i < kSub; ++i)
                    for (int j = 0; j < kSub; ++j)
                        cover += phi((4.0 - std::hypot(x - 0.5 + (i + 0.5) / kSub - c.x(),
                                                       y - 0.5 + (j + 0.5) / kSub - c.y())) / blur);
                g[size_t(y) * kWidth + x] = kLight - (kLight - kDark) * cover / (kSub * kSub);
            }
    }
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            img.setPixel(x, y, level(g[size_t(y) * kWidth + x] + noise()));
    return img;
}

// The tube: dark between rows top(f) and bottom(f), light outside.
double tubeCentre(int f)
{
    return 120.3 + 0.173 * f;
}
double tubeDiameter(int f)
{
    return 20.0 + 0.6 * std::sin(f * 0.21) + 0.011 * f;
}

QImage tubeFrame(int f, double blur, Noise& noise)
{
    const double top = tubeCentre(f) - tubeDiameter(f) / 2, bottom = tubeCentre(f) + tubeDiameter(f) / 2;
    constexpr int kSub = 8;
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        double cover = 0;
        for (int j = 0; j < kSub; ++j) {
            const double p = y - 0.5 + (j + 0.5) / kSub;
            cover += phi((p - top) / blur) - phi((p - bottom) / blur);
        }
        const double g = kLight - (kLight - kDark) * cover / kSub;
        for (int x = 0; x < kWidth; ++x)
            img.setPixel(x, y, level(g + noise()));
    }
    return img;
}

// The ring: dark between radii inner(f) and outer(f) about a centre off the pixel grid.
const QPointF kRingCentre(160.37, 120.21);
double ringInner(int f)
{
    return 45.0 + 0.6 * std::sin(f * 0.21) + 0.013 * f;
}
double ringOuter(int f)
{
    return ringInner(f) + 20.0 + 0.4 * std::sin(f * 0.13);
}

QImage ringFrame(int f, double blur, Noise& noise)
{
    constexpr int kSub = 4;
    const double inner = ringInner(f), outer = ringOuter(f);
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double cover = 0;
            for (int i = 0; i < kSub; ++i)
                for (int j = 0; j < kSub; ++j) {
                    const double r = std::hypot(x - 0.5 + (i + 0.5) / kSub - kRingCentre.x(),
                                                y - 0.5 + (j + 0.5) / kSub - kRingCentre.y());
                    cover += phi((r - inner) / blur) - phi((r - outer) / blur);
                }
            img.setPixel(x, y, level(kLight - (kLight - kDark) * cover / (kSub * kSub) + noise()));
        }
    return img;
}

QPointF textureShift(int f)
{
    return {0.113 * f + 0.4 * std::sin(f * 0.3), 0.067 * f - 0.3 * std::sin(f * 0.17)};
}

QImage textureFrame(int f, double blur, Noise& noise)
{
    // Sinusoids of periods well above the blur: the blur only scales each one.
    const QPointF s = textureShift(f);
    const auto damp = [&](double k) { return std::exp(-0.5 * k * k * blur * blur); };
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double u = x - s.x(), v = y - s.y();
            const double g = 50 + 18 * damp(0.59) * std::sin(u * 0.45 + 0.3) * std::cos(v * 0.38 - 0.7)
                             + 12 * damp(0.4) * std::sin(u * 0.21 + v * 0.33) + 10 * damp(0.65) * std::cos(u * 0.63 - v * 0.17 + 1.1);
            img.setPixel(x, y, level(g + noise()));
        }
    return img;
}

// --- Running the command and reading its table ------------------------------------------

bool writeClip(const QString& path, int frames, const std::function<QImage(int)>& frameOf)
{
    QString error;
    MovieWriter::Options o;
    o.pixels = MovieWriter::Pixels::Rgb;
    std::unique_ptr<MovieWriter> w = MovieWriter::create(path, 25.0, kWidth, kHeight, MovieCodec::Ffv1, o, &error);
    if (!w) {
        std::fprintf(stderr, "subpixel_bench: %s\n", qPrintable(error));
        return false;
    }
    for (int f = 0; f < frames; ++f)
        if (!w->append(frameOf(f), &error)) {
            std::fprintf(stderr, "subpixel_bench: %s\n", qPrintable(error));
            return false;
        }
    return w->finish(&error);
}

struct Table {
    std::map<std::string, int> column;
    std::vector<std::vector<std::string>> rows;
    double value(size_t r, const char* name) const
    {
        const auto it = column.find(name);
        if (it == column.end() || size_t(it->second) >= rows[r].size() || rows[r][size_t(it->second)].empty())
            return std::nan("");
        return std::stod(rows[r][size_t(it->second)]);
    }
};

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',')
            out.emplace_back();
        else if (c != '\r' && c != '\n')
            out.back() += c;
    }
    return out;
}

// The program the clips are tracked with (--exe: another build's, to compare).
QString tolvaneExe = QStringLiteral(TOLVANE_EXE);

bool track(const QString& dir, const QString& name, const SetupFile::Setup& setup, Table* table)
{
    const QString setupPath = dir + QLatin1Char('/') + name + QStringLiteral(".setup.json");
    QString message;
    if (!SetupFile::save(setupPath, setup, &message)) {
        std::fprintf(stderr, "subpixel_bench: %s\n", qPrintable(message));
        return false;
    }
    const QString out = dir + QStringLiteral("/out_") + name;
    const Bench::Timed t = Bench::runProcess({tolvaneExe, QStringLiteral("track"), setupPath,
                                              dir + QLatin1Char('/') + name + QStringLiteral(".mkv"),
                                              QStringLiteral("--out"), out, QStringLiteral("--table")});
    if (!t.ok) {
        std::fprintf(stderr, "subpixel_bench: tolvane track failed on %s\n", qPrintable(name));
        return false;
    }
    const QStringList tables = QDir(out).entryList({QStringLiteral("*.csv")}, QDir::Files);
    QFile file;
    for (const QString& t : tables)
        if (t != QStringLiteral("summary.csv"))
            file.setFileName(out + QLatin1Char('/') + t);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "subpixel_bench: no table in %s\n", qPrintable(out));
        return false;
    }
    bool header = true;
    while (!file.atEnd()) {
        const std::vector<std::string> cells = split(file.readLine().toStdString());
        if (header) {
            for (size_t i = 0; i < cells.size(); ++i)
                table->column[cells[i]] = int(i);
            header = false;
        } else {
            table->rows.push_back(cells);
        }
    }
    return true;
}

// --- Figures ------------------------------------------------------------------------------

struct Errors {
    std::vector<double> whole, refined, fractions, truths;
    void add(double truth, double w, double r)
    {
        if (!std::isfinite(w) || !std::isfinite(r))
            return;
        whole.push_back(w - truth);
        refined.push_back(r - truth);
        fractions.push_back(r - std::floor(r));
        truths.push_back(truth - std::floor(truth));
    }
};

double rms(const std::vector<double>& e)
{
    double s = 0;
    for (double v : e)
        s += v * v;
    return e.empty() ? std::nan("") : std::sqrt(s / double(e.size()));
}

double mean(const std::vector<double>& e)
{
    double s = 0;
    for (double v : e)
        s += v;
    return e.empty() ? std::nan("") : s / double(e.size());
}

// The largest of ten bins of the fractions over their mean count.
double peakOverMean(const std::vector<double>& fractions)
{
    if (fractions.empty())
        return std::nan("");
    int bins[10] = {};
    for (double f : fractions)
        ++bins[std::clamp(int(f * 10), 0, 9)];
    return *std::max_element(bins, bins + 10) / (double(fractions.size()) / 10);
}

// How far the refined values are drawn to the pixel grid, whatever the truth's own
// fractions: the refined errors' mean in ten bins of the truth's fraction of a pixel, each
// less the mean of all, the largest (in pixels; a value pulled to whole pixels errs one
// way below the middle of a pixel and the other way above it). Bins with fewer than 2 %
// of the values are left out.
double pull(const Errors& e)
{
    if (e.truths.empty())
        return std::nan("");
    double sum[10] = {}, count[10] = {};
    for (size_t i = 0; i < e.truths.size(); ++i) {
        const int b = std::clamp(int(e.truths[i] * 10), 0, 9);
        sum[b] += e.refined[i];
        ++count[b];
    }
    const double all = mean(e.refined);
    double largest = 0;
    for (int b = 0; b < 10; ++b)
        if (count[b] >= 0.02 * double(e.truths.size()))
            largest = std::max(largest, std::abs(sum[b] / count[b] - all));
    return largest;
}

void print(const char* kind, double noise, double blur, const Errors& e, const char* unit = "px")
{
    std::vector<double> truths = e.truths;
    std::printf("%-10s %5.1f %5.1f %6zu   %7.3f %7.3f   %7.3f %7.3f   %5.2f %5.2f %6.3f  %s\n", kind, noise, blur,
                e.refined.size(), rms(e.whole), mean(e.whole), rms(e.refined), mean(e.refined),
                peakOverMean(e.fractions), peakOverMean(truths), pull(e), unit);
    std::fflush(stdout);
}

SetupFile::Setup base(int frames)
{
    SetupFile::Setup s;
    s.frameWidth = kWidth;
    s.frameHeight = kHeight;
    s.start = 1;
    s.stop = frames;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    Bench::App app(argc, argv);
    int frames = 100;
    QString folder;
    std::string only;
    double onlyNoise = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(10, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--noise") == 0 && i + 1 < argc)
            onlyNoise = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--exe") == 0 && i + 1 < argc)
            tolvaneExe = QString::fromLocal8Bit(argv[++i]);
        else
            folder = QString::fromLocal8Bit(argv[i]);
    }
    if (!app.ready())
        return 1;
    const QString dir = folder.isEmpty() ? app.file(QStringLiteral("subpixel")) : folder;
    QDir().mkpath(dir);

    std::printf("%d frames of %dx%d a clip, FFV1 RGB (lossless); errors against the truth:\n", frames, kWidth,
                kHeight);
    std::printf("%-10s %5s %5s %6s   %7s %7s   %7s %7s   %5s %5s %6s\n", "kind", "noise", "blur", "values", "whole",
                "bias", "refined", "bias", "flat", "truth", "pull");
    int failures = 0;
    const auto runs = [&only](const char* kind) { return only.empty() || only == kind; };
    for (const double noise : {0.0, 3.0, 6.0})
        for (const double blur : {1.0, 1.3, 1.6}) {
            if (onlyNoise >= 0 && noise != onlyNoise)
                continue;
            const uint32_t seed = uint32_t(noise * 100 + blur * 10);
            // Dots.
            if (runs("dots")) {
                Noise n(noise, seed);
                const QString name = QStringLiteral("dots");
                if (!writeClip(dir + QStringLiteral("/dots.mkv"), frames, [&](int f) { return dotsFrame(f, blur, n); }))
                    return 1;
                SetupFile::Setup s = base(frames);
                s.dotSearchSize = 15;
                for (int d = 0; d < 12; ++d)
                    s.dots.push_back({std::round(dotAt(d, 0).x()), std::round(dotAt(d, 0).y())});
                Table t;
                if (!track(dir, name, s, &t)) {
                    ++failures;
                    continue;
                }
                Errors e;
                for (size_t r = 0; r < t.rows.size(); ++r) {
                    const int f = int(t.value(r, "frame")) - 1, d = int(t.value(r, "dot")) - 1;
                    const QPointF c = dotAt(d, f);
                    e.add(c.x(), t.value(r, "x_px"), t.value(r, "x_sub_px"));
                    e.add(c.y(), t.value(r, "y_px"), t.value(r, "y_sub_px"));
                }
                print("dots", noise, blur, e);
            }
            // The tube: its edges and its diameter, over one pixel a row and over five.
            for (const int scanPixels : {1, 5}) {
                if (!runs("tube"))
                    break;
                Noise n(noise, seed + 1);
                if (!writeClip(dir + QStringLiteral("/tube.mkv"), frames, [&](int f) { return tubeFrame(f, blur, n); }))
                    return 1;
                SetupFile::Setup s = base(frames);
                s.trackMode = 2;
                SetupFile::Border b;
                b.scanType = 2;
                b.selection = {{40, 80}, {280, 180}};
                b.steps = 24;
                b.threshold = 50;
                b.upOrDown = 2;
                b.lightToDark = true;
                b.scanPixels = scanPixels;
                s.border = b;
                Table t;
                if (!track(dir, QStringLiteral("tube"), s, &t)) {
                    ++failures;
                    continue;
                }
                Errors edges, tube;
                for (size_t r = 0; r < t.rows.size(); ++r) {
                    const int f = int(t.value(r, "frame")) - 1;
                    const double top = tubeCentre(f) - tubeDiameter(f) / 2, bottom = tubeCentre(f) + tubeDiameter(f) / 2;
                    edges.add(top, t.value(r, "a_px"), t.value(r, "a_sub_px"));
                    edges.add(bottom, t.value(r, "b_px"), t.value(r, "b_sub_px"));
                    const double d = tubeDiameter(f);
                    const double whole = t.value(r, "distance_px"), sub = t.value(r, "distance_sub_px");
                    if (std::isfinite(whole) && std::isfinite(sub)) {
                        tube.whole.push_back((whole - d) / d * 100);
                        tube.refined.push_back((sub - d) / d * 100);
                    }
                }
                print(scanPixels == 1 ? "edges/1" : "edges/5", noise, blur, edges);
                print(scanPixels == 1 ? "tube/1" : "tube/5", noise, blur, tube, "% of the diameter");
            }
            // The ring, as a curved border.
            if (runs("ring")) {
                Noise n(noise, seed + 3);
                if (!writeClip(dir + QStringLiteral("/ring.mkv"), frames, [&](int f) { return ringFrame(f, blur, n); }))
                    return 1;
                SetupFile::Setup s = base(frames);
                s.trackMode = 2;
                SetupFile::Border b;
                b.scanType = 3;
                b.threshold = 50;
                b.upOrDown = 2;
                b.lightToDark = true;
                b.curveSteps = 40;
                b.handleLength = 18;
                // Nodes every 45 degrees round the ring's middle (radius 55), handles tangent.
                const double r = 55, k = 4.0 / 3.0 * std::tan(M_PI / 16) * r;
                for (double deg = -160; deg <= 110; deg += 45) {
                    const double a = deg * M_PI / 180;
                    const QPointF p = kRingCentre + r * QPointF(std::cos(a), std::sin(a));
                    const QPointF t(-std::sin(a), std::cos(a));
                    const auto whole = [](QPointF q) { return SetupFile::Point{std::round(q.x()), std::round(q.y())}; };
                    b.nodes.push_back({whole(p), whole(p + k * t), whole(p - k * t)});
                }
                s.border = b;
                Table t;
                if (!track(dir, QStringLiteral("ring"), s, &t)) {
                    ++failures;
                    continue;
                }
                // The table's points are the corners of their marks, two pixels up and left.
                const auto radius = [&](double x, double y) {
                    return std::hypot(x + 2 - kRingCentre.x(), y + 2 - kRingCentre.y());
                };
                Errors edges, ring;
                for (size_t row = 0; row < t.rows.size(); ++row) {
                    const int f = int(t.value(row, "frame")) - 1;
                    const double inner = ringInner(f), outer = ringOuter(f);
                    for (const char* side : {"a", "b"}) {
                        const std::string x = std::string(side) + "_x_", y = std::string(side) + "_y_";
                        const double w = radius(t.value(row, (x + "px").c_str()), t.value(row, (y + "px").c_str()));
                        const double sub =
                            radius(t.value(row, (x + "sub_px").c_str()), t.value(row, (y + "sub_px").c_str()));
                        if (!std::isfinite(w) || !std::isfinite(sub))
                            continue;
                        edges.add(std::abs(w - inner) < std::abs(w - outer) ? inner : outer, w, sub);
                    }
                    const double width = outer - inner;
                    const double whole = t.value(row, "distance_px"), sub = t.value(row, "distance_sub_px");
                    if (std::isfinite(whole) && std::isfinite(sub)) {
                        ring.whole.push_back((whole - width) / width * 100);
                        ring.refined.push_back((sub - width) / width * 100);
                    }
                }
                print("curve", noise, blur, edges);
                print("ring", noise, blur, ring, "% of the width");
            }
            // Areas.
            if (runs("areas")) {
                Noise n(noise, seed + 2);
                if (!writeClip(dir + QStringLiteral("/areas.mkv"), frames,
                               [&](int f) { return textureFrame(f, blur, n); }))
                    return 1;
                SetupFile::Setup s = base(frames);
                s.dotType = 2;
                for (int a = 0; a < 5; ++a) {
                    const double x = 30 + 55 * a, y = 60 + 20 * (a % 3);
                    s.areas.push_back({{{x, y}, {x + 40, y + 40}}, 1});
                }
                Table t;
                if (!track(dir, QStringLiteral("areas"), s, &t)) {
                    ++failures;
                    continue;
                }
                Errors e;
                std::map<int, std::pair<double, double>> first;   // area: its corner in frame 1
                for (size_t r = 0; r < t.rows.size(); ++r)
                    if (int(t.value(r, "frame")) == 1)
                        first[int(t.value(r, "area"))] = {t.value(r, "left_px"), t.value(r, "top_px")};
                const QPointF s0 = textureShift(0);
                for (size_t r = 0; r < t.rows.size(); ++r) {
                    const int f = int(t.value(r, "frame")) - 1, a = int(t.value(r, "area"));
                    if (f == 0 || !first.count(a))
                        continue;
                    const QPointF moved = textureShift(f) - s0;
                    e.add(first[a].first + moved.x(), t.value(r, "left_px"), t.value(r, "left_sub_px"));
                    e.add(first[a].second + moved.y(), t.value(r, "top_px"), t.value(r, "top_sub_px"));
                }
                print("areas", noise, blur, e);
            }
        }
    return failures > 0 ? 1 : 0;
}
