#pragma once
// What a run of dots or of a border stores, frame by frame, as the window tests compare it:
// every dot's x and y, or every scan line's four columns; and a data file from its column
// titles on, where two runs' files must agree.
#include "state/init.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace RunValues {

// The values of frame `f`: dots 1..`dots` (x, y) or, for a border, every scan line.
inline std::vector<int32_t> ofFrame(bool dotsRun, int f, int dots)
{
    std::vector<int32_t> v;
    if (dotsRun) {
        for (int d = 1; d <= dots; ++d) {
            v.push_back(Init::BufDotX(d, f));
            v.push_back(Init::BufDotY(d, f));
        }
    } else {
        for (int n = 0; n <= Init::kLastBorderStep; ++n)
            for (int c = 0; c <= 3; ++c)
                v.push_back(Init::BorderBuf(n, f, c));
    }
    return v;
}

// The values of frames 1..`frames`, one after the other.
inline std::vector<int32_t> stored(bool dotsRun, int frames, int dots)
{
    std::vector<int32_t> v;
    for (int f = 1; f <= frames; ++f) {
        const std::vector<int32_t> one = ofFrame(dotsRun, f, dots);
        v.insert(v.end(), one.begin(), one.end());
    }
    return v;
}

// Frames `first`..`frames` set to `mark`, so that what a run writes again shows.
inline void wipeAfter(bool dotsRun, int first, int frames, int dots, int32_t mark)
{
    for (int f = first; f <= frames; ++f) {
        if (dotsRun) {
            for (int d = 1; d <= dots; ++d) {
                Init::BufDotX.set(d, f, mark);
                Init::BufDotY.set(d, f, mark);
            }
        } else {
            for (int n = 0; n <= Init::kLastBorderStep; ++n)
                for (int c = 0; c <= 3; ++c)
                    Init::BorderBuf.set(n, f, c, mark);
        }
    }
}

// A data file from its column titles on (the lines above name the file and its date).
inline QStringList fromColumnTitles(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("FrameNr\t")))
            return lines.mid(i);
    return {};
}

} // namespace RunValues
