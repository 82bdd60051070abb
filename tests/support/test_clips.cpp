#include "support/test_clips.h"
#include <gtest/gtest.h>
#include <map>
#include <QTemporaryDir>

#include <QPainter>

namespace TestClips {

namespace {

constexpr int kCells = 4;
constexpr int kBits = 12;

int checkBits(int index)
{
    // Not a parity alone: a frame whose bits are all flipped must fail as well.
    return ((index * 7 + 5) ^ (index >> 4) ^ (index >> 8)) & 0xF;
}

int cellMean(const QImage& img, int cx, int cy)
{
    const int cw = img.width() / kCells;
    const int ch = img.height() / kCells;
    // The middle half of the cell: block edges ring under lossy coding.
    const int x0 = cx * cw + cw / 4, x1 = cx * cw + (3 * cw) / 4;
    const int y0 = cy * ch + ch / 4, y1 = cy * ch + (3 * ch) / 4;
    long sum = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QRgb p = img.pixel(x, y);
            sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3;
            ++n;
        }
    return n ? static_cast<int>(sum / n) : -1;
}

} // namespace

bool makeClip(const QString& path, MovieCodec codec, double fps, int count,
              const FrameGenerator& frame, QString* error, const MovieWriter::Options& options)
{
    QString message;
    QImage first = count > 0 ? frame(0) : QImage();
    if (count > 0 && first.isNull()) {
        if (error)
            *error = QStringLiteral("the frame generator gave no picture for frame 0");
        return false;
    }
    const int w = first.isNull() ? 64 : first.width();
    const int h = first.isNull() ? 48 : first.height();
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, fps, w, h, codec, options, &message);
    if (!writer) {
        if (error)
            *error = message;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!writer->append(i == 0 ? first : frame(i), &message)) {
            if (error)
                *error = QStringLiteral("frame %1: %2").arg(i).arg(message);
            return false;
        }
    }
    if (!writer->finish(&message)) {
        if (error)
            *error = message;
        return false;
    }
    return true;
}

bool makeClip(const QString& path, MovieCodec codec, int rateNum, int rateDen, int count,
              const FrameGenerator& frame, QString* error, const MovieWriter::Options& options)
{
    return makeClip(path, codec, static_cast<double>(rateNum) / rateDen, count, frame, error, options);
}

QImage indexPattern(int index, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::black);
    const int word = (index & 0xFFF) | (checkBits(index & 0xFFF) << kBits);
    const int cw = width / kCells;
    const int ch = height / kCells;
    QPainter p(&img);
    for (int bit = 0; bit < kCells * kCells; ++bit)
        if (word & (1 << bit))
            p.fillRect((bit % kCells) * cw, (bit / kCells) * ch, cw, ch, Qt::white);
    return img;
}

QImage grainyIndexPattern(int index, int width, int height)
{
    QImage img = indexPattern(index, width, height);
    quint32 r = 2166136261u ^ static_cast<quint32>(index) * 16777619u;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            r = r * 1664525u + 1013904223u;
            const int grain = static_cast<int>(r >> 26);   // 0..63
            const int g = qRed(row[x]) > 128 ? 255 - grain : grain;
            row[x] = qRgb(g, g, g);
        }
    }
    return img;
}

int readIndexPattern(const QImage& picture)
{
    if (picture.isNull() || picture.width() < kCells * 4 || picture.height() < kCells * 4)
        return -1;
    int word = 0;
    for (int bit = 0; bit < kCells * kCells; ++bit) {
        const int m = cellMean(picture, bit % kCells, bit / kCells);
        if (m > 170)
            word |= 1 << bit;
        else if (m >= 85)
            return -1;   // neither black nor white
    }
    const int index = word & 0xFFF;
    return (word >> kBits) == checkBits(index) ? index : -1;
}

QImage solid(int width, int height, QRgb colour)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

QString cachedIndexClip(const IndexClip& clip, double fps, int width, int height)
{
    static QTemporaryDir dir;
    static std::map<QString, QString> made;
    const QString key = QStringLiteral("%1_%2x%3_%4").arg(QLatin1String(clip.name)).arg(width).arg(height).arg(fps);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    const QString path = dir.filePath(key + QLatin1Char('.') + QLatin1String(clip.ext));
    MovieWriter::Options options;
    options.gopSize = clip.gop;
    options.maxBFrames = clip.bFrames;
    options.openGop = clip.openGop;
    QString error;
    if (!makeClip(path, clip.codec, fps, clip.frames,
                  [width, height](int i) { return indexPattern(i, width, height); }, &error, options)) {
        ADD_FAILURE() << "cannot make " << clip.name << ": " << error.toStdString();
        return QString();
    }
    made[key] = path;
    return path;
}

} // namespace TestClips
