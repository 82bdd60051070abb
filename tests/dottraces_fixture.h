#pragma once
// Each test meets a freshly made dot traces window, opened on an empty store, and may
// fill the dot buffers with a known movement. At 731 frames the plot holds one frame per
// pixel, so frame f lies at x = 20 + f and the five rows' base lines at y 97, 211, 325,
// 439 and 553.
#include "dottraces/dotwindow.h"
#include "platform/canvas.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/control_text.h"
#include "support/scripted_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

class DotWindowTest : public ::testing::Test {
protected:
    static constexpr int kFrames = 731;
    static constexpr int kDots = 5;
    static constexpr QRgb kRed = 0xffff0000;
    static constexpr QRgb kBlue = 0xff0000ff;
    static constexpr QRgb kBlack = 0xff000000;
    static constexpr QRgb kWhite = 0xffffffff;

    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll()
    {
        scripted().reset();
        Keys::clearHeld();
        Init::InitTolvane();
        for (auto* t : {&Init::BufDotX, &Init::BufDotY, &Init::DotList, &Init::SyncMarksBuf})
            t->clearAll();
        Init::DotMarksBuf.clearAll();
        Init::HiddenDots.clearAll();
        Init::SyncBuffer.clearAll();
        Init::ChainBuf.clearAll();
        Init::NumberOfDots = Init::NrTrackedFrames = Init::TotalNrFrames = 0;
        Init::NumberOfDotMarks = Init::NumberOfSyncMarks = Init::NrDotpairs = Init::TotalNrCorrAreas = 0;
        Init::StartTrackNr = Init::StopTrackNr = 0;
        Init::DotDataAvailable = Init::SyncData = Init::DotListAvailable = Init::ChainListAvailable = false;
        Init::Calibrated = false;
        Init::CalibPixels = 0;
        Init::CalibMillimeters = 0.0;
        Init::MovieAvailable = false;
        Init::FrameSizeX = Init::FrameSizeY = 0;
        Init::MovieFileName.clear();
        Init::DotFileName.clear();
        Init::DotFileNameOnDisk.clear();
        Init::ChainName.clear();
        Init::PlotOval = false;
        // A fresh window, opened on the emptied store.
        DotWindow::destroyInstance();
        window();
        scripted().reset();
    }

    static DotWindow& window() { return DotWindow::instance(); }
    static Canvas* canvas() { return window().dotCanvas(); }
    static QRgb pixel(int x, int y) { return canvas()->image().pixel(x, y); }

    // A triangle wave 0..20 with a period of 40 frames.
    static int tri(int f) { return std::abs((f % 40) - 20); }
    static int dotX(int d, int f) { return 50 * d + tri(f + 7 * d); }
    static int dotY(int d, int f) { return 40 * d + tri(f) / 2; }

    // `dots` dots tracked over frames 1..frames of a video of `frames` frames.
    static void track(int dots = kDots, int frames = kFrames)
    {
        for (int d = 1; d <= dots; ++d)
            for (int f = 1; f <= frames; ++f) {
                Init::BufDotX.set(d, f, dotX(d, f));
                Init::BufDotY.set(d, f, dotY(d, f));
            }
        Init::NumberOfDots = dots;
        Init::TotalNrFrames = frames;
        Init::NrTrackedFrames = frames;
        Init::StartTrackNr = 1;
        Init::StopTrackNr = frames;
        Init::DotDataAvailable = true;
    }

    static QString text(const char* name) { return controlText(window(), name); }
    static void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(canvas(), k, mods); }
    static void move(int x, int y) { window().DotCanvas_MouseMove(x, y); }
    // A click where a user clicks: the pointer moves there first.
    static void click(int x, int y)
    {
        move(x, y);
        window().DotCanvas_MouseDown(x, y);
    }
    static void addMark(int trace, int frame, double amplitude, int kind = 1)
    {
        const int m = ++Init::NumberOfDotMarks;
        Init::DotMarksBuf.set(m, 1, 1.0);
        Init::DotMarksBuf.set(m, 2, double(kind));
        Init::DotMarksBuf.set(m, 3, double(trace));
        Init::DotMarksBuf.set(m, 4, double(frame));
        Init::DotMarksBuf.set(m, 5, amplitude);
    }
    // How many pixels of the colour lie in the rectangle.
    static int count(QRgb c, int x, int y, int w, int h)
    {
        int n = 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                n += canvas()->image().pixel(xx, yy) == c;
        return n;
    }
};
