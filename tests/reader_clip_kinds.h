// The kinds of clip the reader's frame-exactness tests read, each standing for a way real
// files trip frame access up, made once per test program. Shared by the programs that
// hold the reader to them.
#pragma once
#include "platform/movie.h"
#include "support/test_clips.h"

#include <gtest/gtest.h>

#include <memory>

namespace ReaderClips {

inline constexpr int kWidth = 160;
inline constexpr int kHeight = 120;
inline constexpr int kFrames = 60;
inline constexpr double kRate = 25.0;

using ClipKind = TestClips::IndexClip;

// Each kind stands for a way real files trip frame access up.
inline const ClipKind kKinds[] = {
    {"MjpegAvi", "avi", MovieCodec::MotionJpeg, 0, -1, false, kFrames},
    {"MjpegMov", "mov", MovieCodec::MotionJpeg, 0, -1, false, kFrames},
    // One key frame for the whole clip, B-frames reordered, negative decode times.
    {"H264BFramesGop250Mp4", "mp4", MovieCodec::H264, 250, 3, false, kFrames},
    // Key frames every 12 or so (irregular at scene cuts), so seeks must land between them.
    {"H264BFramesGop12Mkv", "mkv", MovieCodec::H264, 12, 3, false, kFrames},
    // Key frames whose leading B-frames need the GOP before them.
    {"H264OpenGopMp4", "mp4", MovieCodec::H264, 12, 3, true, 120},
    // A transport stream as camcorders write it: no index, seeks by searching the file.
    {"H264BFramesTs", "ts", MovieCodec::H264, 12, 3, false, kFrames},
    {"Mpeg4Avi", "avi", MovieCodec::Mpeg4, 12, 0, false, kFrames},
    // AVI keeps no presentation time for the reordered frames: the order must be learnt.
    {"Mpeg4BFramesAvi", "avi", MovieCodec::Mpeg4, 12, 2, false, kFrames},
    {"Ffv1Mkv", "mkv", MovieCodec::Ffv1, 0, -1, false, kFrames},
};

// Clips are made once per test program and shared by the tests that read them.
inline QString clipFor(const ClipKind& kind)
{
    return TestClips::cachedIndexClip(kind, kRate, kWidth, kHeight);
}

inline std::unique_ptr<MovieReader> openClip(const QString& path)
{
    QString error;
    std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
    EXPECT_TRUE(movie) << error.toStdString();
    return movie;
}

} // namespace ReaderClips
