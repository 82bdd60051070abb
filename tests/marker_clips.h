#pragma once
// A light marker's clips and set-up: a 64 x 48 picture (or another geometry) with a square
// marker at (kLed, kLed) that is lit in the frames the test says, and the marker set-up
// that boxes it.
#include "datafiles/setupfile.h"
#include "support/test_clips.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <functional>

namespace MarkerClips {

constexpr int kLed = 24, kSide = 12;

inline QString markerSetup(const QString& path, int frames)
{
    SetupFile::Setup s;
    s.frameWidth = 64;
    s.frameHeight = 48;
    s.trackMode = 3;
    s.marker = SetupFile::Marker{{{double(kLed - 4), double(kLed - 4)}, {double(kLed + kSide + 4), double(kLed + kSide + 4)}}, 50};
    s.start = 1;
    s.stop = frames;
    QString message;
    EXPECT_TRUE(SetupFile::save(path, s, &message)) << message.toStdString();
    return path;
}

// A clip's pictures: their size, and the marker square's corner (led, led) and side.
struct Geometry {
    int width = 64, height = 48;
    int led = kLed, side = kSide;
};

// A picture of the clip: dark, with the marker square lit or dim.
inline QImage markerPicture(const Geometry& g, bool lit)
{
    QImage img(g.width, g.height, QImage::Format_RGB32);
    img.fill(qRgb(30, 30, 40));
    const QRgb c = lit ? qRgb(255, 255, 255) : qRgb(60, 60, 60);
    for (int y = g.led; y < g.led + g.side; ++y)
        for (int x = g.led; x < g.led + g.side; ++x)
            img.setPixel(x, y, c);
    return img;
}

inline bool makeMarkerClip(const QString& path, int num, int den, int frames, const std::function<bool(int)>& lit,
                           const Geometry& g = {})
{
    QString error;
    const bool made = TestClips::makeClip(path, MovieCodec::MotionJpeg, num, den, frames,
                                          [lit, g](int i) { return markerPicture(g, lit(i)); }, &error);
    EXPECT_TRUE(made) << error.toStdString();
    return made;
}

} // namespace MarkerClips
