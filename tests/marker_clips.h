#pragma once
// A light marker's clips and set-up for the report tests: a 64 x 48 picture with a square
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

inline bool makeMarkerClip(const QString& path, int num, int den, int frames, const std::function<bool(int)>& lit)
{
    QString error;
    const bool made = TestClips::makeClip(path, MovieCodec::MotionJpeg, num, den, frames,
                                          [lit](int i) {
                                              QImage img(64, 48, QImage::Format_RGB32);
                                              img.fill(qRgb(30, 30, 40));
                                              const QRgb c = lit(i) ? qRgb(255, 255, 255) : qRgb(60, 60, 60);
                                              for (int y = kLed; y < kLed + kSide; ++y)
                                                  for (int x = kLed; x < kLed + kSide; ++x)
                                                      img.setPixel(x, y, c);
                                              return img;
                                          },
                                          &error);
    EXPECT_TRUE(made) << error.toStdString();
    return made;
}

} // namespace MarkerClips
