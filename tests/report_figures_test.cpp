// The report's figures plot the numbers the tables hold: the sync's residual per matched
// flash (against the JSON's residuals, and those against the table's times and the events),
// the marker band's flash marks (against the table's lit frames), the camera's lost frames
// on the frames' timeline (against the JSON's lost runs). Each figure is read back from the
// SVG file the batch wrote, rendered at its own size, so what is checked is what a reader
// sees.
#include "marker_clips.h"
#include "report/report_figures.h"
#include "track_process.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace {

using MarkerClips::makeMarkerClip;
using MarkerClips::markerSetup;

using TrackProcess::Outcome;
using TrackProcess::track;

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The table as rows of cells, its header first.
std::vector<QList<QByteArray>> tableOf(const QString& path)
{
    std::vector<QList<QByteArray>> rows;
    for (const QByteArray& line : bytesOf(path).split('\n'))
        if (!line.trimmed().isEmpty())
            rows.push_back(line.trimmed().split(','));
    return rows;
}

// The SVG as a reader's viewer shows it, at its own size.
QImage rendered(const QString& svgPath)
{
    QSvgRenderer svg(svgPath);
    if (!svg.isValid())
        return {};
    // One unit of the figure a pixel, as the page lays it out.
    QImage img(svg.viewBox().size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    svg.render(&p);
    return img;
}

bool isRed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 100 && qBlue(c) < 100;
}
bool isBlue(QRgb c)
{
    return qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100;
}
bool isBlack(QRgb c)
{
    return qRed(c) < 70 && qGreen(c) < 70 && qBlue(c) < 70;
}
bool isGrey(QRgb c)
{
    return qRed(c) > 140 && qRed(c) < 220 && std::abs(qRed(c) - qGreen(c)) < 12 && std::abs(qRed(c) - qBlue(c)) < 12;
}

// The centres of the blobs of pixels `is` picks out within the rows top..bottom, left to
// right (blobs apart by columns).
std::vector<QPointF> blobs(const QImage& img, const std::function<bool(QRgb)>& is, int top, int bottom)
{
    std::vector<QPointF> out;
    double sx = 0, sy = 0, n = 0;
    for (int x = 0; x < img.width(); ++x) {
        double cx = 0, cy = 0, cn = 0;
        for (int y = std::max(top, 0); y <= std::min(bottom, img.height() - 1); ++y)
            if (is(img.pixel(x, y))) {
                cx += x;
                cy += y;
                ++cn;
            }
        if (cn > 0) {
            sx += cx;
            sy += cy;
            n += cn;
        } else if (n > 0) {
            out.emplace_back(sx / n, sy / n);
            sx = sy = n = 0;
        }
    }
    if (n > 0)
        out.emplace_back(sx / n, sy / n);
    return out;
}

// The frames' axis of a page, read off its frames timeline: its outlined band runs from
// the first frame's start to the last frame's. A mark a pixel wide at a frame's start has
// its centre half a pixel right of it.
struct FrameAxis {
    double left = 0, right = 0;
    int32_t first = 1, last = 1;
    double x(double frame) const { return left + (frame - first) / double(last - first) * (right - left) + 0.5; }
    double perFrame() const { return (right - left) / double(last - first); }
};

FrameAxis axisOf(const QImage& timeline, int32_t first, int32_t last)
{
    FrameAxis a;
    a.first = first;
    a.last = last;
    // The band's outline: the black row at its top (y 20).
    int l = -1, r = -1;
    for (int x = 0; x < timeline.width(); ++x)
        if (isBlack(timeline.pixel(x, 20))) {
            if (l < 0)
                l = x;
            r = x;
        }
    a.left = l;
    a.right = r;
    return a;
}

} // namespace

// A marker synced to a recording: the residual figure's dots are the JSON's residuals at
// their flashes' times, the JSON's residuals are the events less the fit at the table's
// flash times, and the marker band marks each flash at its first lit frame of the table.
TEST(ReportFigures, TheSyncResidualsAndTheFlashMarksAreTheTablesNumbers)
{
    QTemporaryDir dir;
    constexpr int kNum = 30000, kDen = 1001;
    constexpr double kFps = double(kNum) / kDen;
    // Few frames, so that a frame is several pixels wide on the page and a mark a frame
    // off shows.
    std::vector<int> onsets;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> gap(9, 24);
    for (int n = 6; onsets.size() < 12; n += gap(rng))
        onsets.push_back(n);
    const int frames = onsets.back() + 8;
    const auto lit = [onsets](int i) {
        return std::any_of(onsets.begin(), onsets.end(), [i](int s) { return i >= s && i < s + 3; });
    };
    const QString clip = dir.filePath(QStringLiteral("flash.mov"));
    ASSERT_TRUE(makeMarkerClip(clip, kNum, kDen, frames, lit));
    // Residuals of a few milliseconds, tens of pixels apart on the plot.
    std::normal_distribution<double> noise(0.0, 0.003);
    QByteArray events;
    for (int o : onsets)
        events += QByteArray::number(3.5 + (1.0 + 120e-6) * (o - 0.5) / kFps + noise(rng), 'f', 6) + "\n";
    ASSERT_NO_FATAL_FAILURE(write(dir.filePath(QStringLiteral("rec.txt")), events));
    const QString out = dir.filePath(QStringLiteral("out"));
    const Outcome r = track({markerSetup(dir.filePath(QStringLiteral("m.setup.json")), frames), clip,
                             QStringLiteral("--out"), out, QStringLiteral("--table"), QStringLiteral("--report"),
                             QStringLiteral("--sync-events"), dir.filePath(QStringLiteral("rec.txt"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The table's flashes: first lit frames, timed at the midpoint of the last dark frame
    // and the first lit one on the frames' own times.
    const auto table = tableOf(out + QStringLiteral("/flash.csv"));
    ASSERT_GT(table.size(), 1u);
    const QList<QByteArray>& head = table[0];
    const qsizetype frameAt = head.indexOf("frame"), timeAt = head.indexOf("time_s"), litAt = head.indexOf("lit");
    ASSERT_GE(frameAt, 0);
    ASSERT_GE(timeAt, 0);
    ASSERT_GE(litAt, 0);
    std::vector<int> flashFrames;
    std::vector<double> flashTimes;
    for (size_t i = 2; i < table.size(); ++i)
        if (table[i][litAt] == "1" && table[i - 1][litAt] == "0") {
            flashFrames.push_back(table[i][frameAt].toInt());
            flashTimes.push_back((table[i - 1][timeAt].toDouble() + table[i][timeAt].toDouble()) / 2);
        }
    ASSERT_EQ(flashFrames.size(), onsets.size());

    const QJsonObject sync = QJsonDocument::fromJson(bytesOf(out + QStringLiteral("/flash.json")))[QStringLiteral("sync")].toObject();
    const QJsonArray residuals = sync[QStringLiteral("residuals")].toArray();
    ASSERT_EQ(residuals.size(), qsizetype(onsets.size()));
    const double offset = sync[QStringLiteral("offset_s")].toDouble(), slope = sync[QStringLiteral("slope")].toDouble();
    const double boundMs = sync[QStringLiteral("residual_bound_ms")].toDouble();
    ASSERT_GT(boundMs, 0);
    const QList<QByteArray> eventLines = events.trimmed().split('\n');
    for (qsizetype k = 0; k < residuals.size(); ++k) {
        const QJsonObject o = residuals[k].toObject();
        // The table's times are written to the microsecond.
        EXPECT_NEAR(o[QStringLiteral("time_s")].toDouble(), flashTimes[size_t(k)], 1e-6) << k;
        EXPECT_NEAR(o[QStringLiteral("residual_ms")].toDouble(),
                    (eventLines[k].toDouble() - (offset + slope * flashTimes[size_t(k)])) * 1000.0, 2e-3)
            << k;
        EXPECT_FALSE(o[QStringLiteral("left_out")].toBool()) << k;
    }

    // The page shows the residual figure; its dots read back to the JSON's residuals.
    const QString page = QString::fromUtf8(bytesOf(out + QStringLiteral("/flash.report.html")));
    ASSERT_TRUE(page.contains(QStringLiteral("id=\"figure-sync\""))) << page.toStdString();
    const QImage plot = rendered(out + QStringLiteral("/flash.report.sync.svg"));
    ASSERT_FALSE(plot.isNull());
    // Its zero line (the longest black row inside the frame), the bounds' dashed rows.
    int mid = -1, best = 0, zeroLeft = 0, zeroRight = 0;
    for (int y = 2; y < plot.height() - 2; ++y) {
        int count = 0, l = -1, rr = -1;
        for (int x = 2; x < plot.width() - 2; ++x)
            if (isBlack(plot.pixel(x, y))) {
                ++count;
                rr = x;
                if (l < 0)
                    l = x;
            }
        if (count > best) {
            best = count;
            mid = y;
            zeroLeft = l;
            zeroRight = rr;
        }
    }
    std::vector<int> greyRows;
    for (int y = 2; y < plot.height() - 2; ++y) {
        int count = 0;
        for (int x = 2; x < plot.width() - 2; ++x)
            count += isGrey(plot.pixel(x, y)) ? 1 : 0;
        if (count > plot.width() / 4)
            greyRows.push_back(y);
    }
    ASSERT_GT(mid, 0);
    ASSERT_EQ(greyRows.size(), 2u) << "the bound either way";
    const double pxPerMs = (greyRows[1] - greyRows[0]) / (2 * boundMs);
    const std::vector<QPointF> dots = blobs(plot, isBlue, 2, plot.height() - 3);
    ASSERT_EQ(dots.size(), size_t(residuals.size()));
    // The first flash and the last span the plot: the dots between stand at their times.
    const double t0 = residuals.first().toObject()[QStringLiteral("time_s")].toDouble();
    const double t1 = residuals.last().toObject()[QStringLiteral("time_s")].toDouble();
    const double pxPerS = (dots.back().x() - dots.front().x()) / (t1 - t0);
    EXPECT_NEAR(dots.back().x() - dots.front().x(), zeroRight - zeroLeft, 6) << "across the plot";
    for (size_t k = 0; k < dots.size(); ++k) {
        const QJsonObject o = residuals[qsizetype(k)].toObject();
        // To a pixel and a half: the plot rounds to a pixel, and a dot's edge drawn over the
        // zero line reads a little off.
        EXPECT_NEAR((dots[k].x() - dots.front().x()) / pxPerS + t0, o[QStringLiteral("time_s")].toDouble(),
                    1.5 / pxPerS)
            << k;
        // A dot is 5 pixels across, its centre half a pixel below the point.
        EXPECT_NEAR((mid - (dots[k].y() - 0.5)) / pxPerMs, o[QStringLiteral("residual_ms")].toDouble(), 1.5 / pxPerMs)
            << k;
    }

    // The marker band's red marks stand at the table's flash frames on the page's frames axis.
    const FrameAxis axis = axisOf(rendered(out + QStringLiteral("/flash.report.frames.svg")), 1, frames);
    ASSERT_GT(axis.right - axis.left, 500);
    const QImage band = rendered(out + QStringLiteral("/flash.report.marker.svg"));
    // Under the band, above the time axis.
    const std::vector<QPointF> marks = blobs(band, isRed, 90, 115);
    ASSERT_EQ(marks.size(), flashFrames.size());
    const double perFrame = axis.perFrame();
    ASSERT_GT(perFrame, 3.0) << "a mark a frame off must show";
    for (size_t k = 0; k < marks.size(); ++k)
        EXPECT_NEAR(marks[k].x(), axis.x(flashFrames[k]), 0.4 * perFrame) << "flash at frame " << flashFrames[k];
}

// A clip whose camera lost frames before encoding: the timeline marks each run the JSON
// lists between the file's frames it fell between.
TEST(ReportFigures, TheTimelineMarksTheFramesTheCameraLost)
{
    QTemporaryDir dir;
    constexpr int kTaken = 150;
    const std::set<int> lost{41, 42, 103};   // camera frames, from 1
    std::vector<int> kept;
    for (int c = 1; c <= kTaken; ++c)
        if (!lost.count(c))
            kept.push_back(c);
    const QString clip = dir.filePath(QStringLiteral("lossy.mov"));
    ASSERT_TRUE(makeMarkerClip(clip, 30, 1, int(kept.size()), [kept](int i) { return kept[size_t(i)] % 29 < 3; }));
    QByteArray rec = "Frame Number,Time Stamp (ms),Buffer Index\r\n";
    for (int c : kept)
        rec += QByteArray::number(c - 1) + "," + QByteArray::number(1000.0 + (c - 1) * 1000.0 / 30, 'f', 1) + ",0\r\n";
    ASSERT_NO_FATAL_FAILURE(write(dir.filePath(QStringLiteral("lossy.camera.csv")), rec));
    const QString out = dir.filePath(QStringLiteral("out"));
    const int frames = int(kept.size());
    const Outcome r = track({markerSetup(dir.filePath(QStringLiteral("m.setup.json")), frames), clip,
                             QStringLiteral("--out"), out, QStringLiteral("--report")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray runs = QJsonDocument::fromJson(bytesOf(out + QStringLiteral("/lossy.json")))[QStringLiteral("camera")]
                                [QStringLiteral("lost_runs")]
                                    .toArray();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0][QStringLiteral("after_frame")].toInt(), 40);
    EXPECT_EQ(runs[1][QStringLiteral("after_frame")].toInt(), 100);
    const QImage timeline = rendered(out + QStringLiteral("/lossy.report.frames.svg"));
    const FrameAxis axis = axisOf(timeline, 1, frames);
    const double perFrame = axis.perFrame();
    ASSERT_GT(perFrame, 3.0);
    // Within the band (the count stands above it).
    const std::vector<QPointF> marks = blobs(timeline, isRed, 22, 48);
    ASSERT_EQ(marks.size(), size_t(runs.size()));
    for (qsizetype k = 0; k < runs.size(); ++k) {
        // Between the frame after which they were lost and the next: at the next's start.
        const int after = runs[k][QStringLiteral("after_frame")].toInt();
        EXPECT_NEAR(marks[size_t(k)].x(), axis.x(after + 1), 0.4 * perFrame) << "lost after frame " << after;
    }
    const QString page = QString::fromUtf8(bytesOf(out + QStringLiteral("/lossy.report.html")));
    EXPECT_TRUE(page.contains(QStringLiteral("frames the camera lost"))) << page.toStdString();
}
