#pragma once
// A border window on a small synthetic data set, shared by the border window tests: two
// straight borders (or a curved border) whose points move by known rules, frames 1..720
// of an 800-frame video plotted at one frame per pixel, and the window put back to its
// opening state before each test.
#include "analysis/border_traces.h"
#include "bordertraces/borderwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/scripted_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace BorderFixture {

constexpr int kFrames = 800;
constexpr int kLastPlotted = 721;  // begin 1 + window 720

// The synthetic borders: each point moves on its own rule.
inline int32_t Upper(int n, int f)
{
    return 100 + 3 * n + (f * 7 + n * 5) % 23;
}
inline int32_t Lower(int n, int f)
{
    return 300 - 2 * n - (f * 3 + n) % 17;
}

inline void clearBorders(int steps, int frames)
{
    for (int n = 0; n <= steps; ++n)
        for (int f = 0; f <= frames + 1; ++f)
            for (int k = 0; k <= 3; ++k)
                Init::BorderBuf.set(n, f, k, 0);
}

inline void clearMarks()
{
    for (int m = 0; m <= 2500; ++m)
        for (int k = 0; k <= 10; ++k)
            Init::BorderMarksBuf.set(m, k, 0.0);
    Init::NumberOfBorderMarks = 0;
}

// Fills steps points of frames 1..kFrames: planes 1 and 2 the upper and lower border of
// a two-border scan, or for a curved border planes 1 and 3 (sides A and B).
inline void fillBorders(int steps, int scanType)
{
    clearBorders(std::max(steps, 60), kFrames);
    for (int n = 1; n <= steps; ++n)
        for (int f = 1; f <= kFrames; ++f) {
            Init::BorderBuf.set(n, f, 0, 20 + 10 * n);
            Init::BorderBuf.set(n, f, 1, Upper(n, f));
            Init::BorderBuf.set(n, f, scanType == 3 ? 3 : 2, Lower(n, f));
        }
    Init::NrBorderSteps = steps;
    Init::ScanBorderType = scanType;
}

inline BorderWindow& window()
{
    return BorderWindow::instance();
}

inline Canvas& canvas()
{
    return *window().borderCanvas();
}

// The store with its defaults and `steps` traces of border data; the window as opened on
// it, on the traces page, with nothing hidden, selected or marked.
inline void reset(int steps = 3, int scanType = 2)
{
    scripted().reset();
    Keys::clearHeld();
    Keys::resetCancel();
    MainWindow::instance();
    Init::InitTolvane();
    Init::MovieFileName = QStringLiteral("clip.mov");
    Init::BorderFileName = QStringLiteral("clip.bor");
    Init::BorderFileNameOnDisk = QStringLiteral("clip.bor");
    Init::TotalNrFrames = kFrames;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 720;
    Init::SelTopY = 80;
    Init::SelBotY = 320;
    Init::SyncData = false;
    Init::Calibrated = false;
    Init::CalibPixels = 0;
    Init::CalibMillimeters = 0.0;
    Init::CurrFrameNr = 0;
    fillBorders(steps, scanType);
    clearMarks();
    for (int f = 0; f <= kFrames + 1; ++f)
        Init::SyncBuffer.set(f, 0);
    Init::BorderDataAvailable = true;
    Init::BorderPlotMode = 1;

    BorderWindow& w = window();
    // What the opening leaves alone, back to a new instance's values.
    for (int n = 0; n <= 720; ++n)
        w.HiddenBorders.set(n, false);
    w.InvertTones = false;
    w.ValuesChanged = false;
    w.DrawBaseLine = false;
    w.UserHeader = false;
    w.UserHeaderString.clear();
    w.BorderReferenceTime = 0;
    w.OffsetX = 0;
    w.OffsetY = 0;
    if (QWidget* unhide = w.control(QStringLiteral("PushUnhideAllTraces")))
        unhide->setEnabled(false);
    if (auto* c = w.get<QCheckBox>(QStringLiteral("CheckAutoTrace")))
        c->setChecked(false);
    if (auto* c = w.get<QCheckBox>(QStringLiteral("CheckStickToBaseLine")))
        c->setChecked(false);
    if (auto* r = w.get<QRadioButton>(QStringLiteral("RadioFindMax11")))
        r->click();
    if (auto* p = w.get<QComboBox>(QStringLiteral("PopupTracingMode")))
        p->setCurrentIndex(0);
    if (auto* tabs = w.get<TabPanel>(QStringLiteral("TabPanel1")))
        tabs->setValue(0);
    w.Event_Open();
    scripted().reset();
}

// Grey of a pixel of an RGB32 picture, as its red part.
inline int red(const QImage& img, int x, int y)
{
    return qRed(img.pixel(x, y));
}

inline bool isColour(const QImage& img, int x, int y, QRgb c)
{
    return img.valid(x, y) && (img.pixel(x, y) & 0xffffff) == (c & 0xffffff);
}

} // namespace BorderFixture
