#pragma once
// The steps of a tracking run as a user takes them, for the tests that drive the tracking
// window end to end: a clip made here is opened, the window shows its first frame in dot
// or border mode, the dots are clicked, Go! tracks. Each step stops its test with a fatal
// failure when the program does not get where the next step needs it: call them inside
// ASSERT_NO_FATAL_FAILURE where a later step would run on regardless.
#include "support/sample_scene.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace TrackedClip {

// Writes pictures 0 .. frames - 1 of the scene at 25 frames a second in a camera's codec.
void makeSceneClip(const QString& path, const SampleScene::Layout& layout, int frames);

// A black band on white, 320 x 240, whose upper and lower edges move up and down each at
// a pace of its own: picture i is black on rows bandTop(i) .. bandBottom(i) - 1.
int bandTop(int picture);
int bandBottom(int picture);
QImage bandPicture(int picture);

// Opens the clip as File > Open Video does, at zoom 1 with the frame's origin at the top
// left, with the frame picture Windows > Tracking Window makes first, and no cancel
// pending. The tracking window shows frame 1.
void open(const QString& clip);

// The tracking window's tab and pop-up: dot mode (1 centroid, 2 area) and border mode (1
// one straight border, 2 two straight borders, 3 curved). Each is switched away and back,
// so the window hears of it whatever was chosen before.
void dotMode(int dotType);
void borderMode(int borderType);

// The clip opened and the tracking window made ready as Windows > Tracking Window does,
// on frame 1: for dots, with no dot in the store and the default search square, centroid
// mode; for borders, with no curve and scanning light to dark.
void openForDots(const QString& clip);
void openForBorders(const QString& clip, int borderType);

// Clicks each of the scene's dots in `picture`, `offset` from its centre as a user's
// click lands; a small drag on the last one.
void clickDots(const SampleScene::Layout& layout, int picture, QPoint offset);
// Clicks the dots so and presses Go!: every dot is placed and every frame tracked.
void trackDots(const SampleScene::Layout& layout, int picture, QPoint offset);

// A test suite on one scene clip, made for it in a folder of its own (a test may write
// its files there too); the video is closed when the suite ends.
class SceneClipSuite : public ::testing::Test {
protected:
    // From the suite's SetUpTestSuite.
    static void makeSuiteClip(const SampleScene::Layout& layout, int frames);
    static void TearDownTestSuite();

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip;
};

} // namespace TrackedClip
