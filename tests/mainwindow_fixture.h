/*
 * Gives every main-window test the same start. SetUp empties the scripted services, drops any
 * movie and calibration picture, and zeroes the store's movie figures. It then runs the open
 * handler, restores the welcome texts and the captions of the opened window, and empties the
 * scripted services again. The helpers reach the one window and its controls by name.
 */
#pragma once
// The main window lives for the whole test program, as in the application: each test
// starts from its opened state with no video and no calibration picture.
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/movie.h"
#include "platform/movieplayer.h"
#include "state/init.h"
#include "support/control_text.h"
#include "support/scripted_services.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset first so the handlers run against an empty record, and again at the end so that
        // nothing shown or beeped while opening counts against the test.
        scripted().reset();
        MainWindow& w = main();
        w.CurrMovie.reset();
        w.moviePlayer()->setMovie(nullptr);
        w.CalibPicture = QImage();
        Init::MovieFileName.clear();
        Init::TrackedFileName.clear();
        Init::FrameAvailable = false;
        Init::FrameSizeX = Init::FrameSizeY = 0;
        Init::CalibFrameSizeX = Init::CalibFrameSizeY = 0;
        Init::TotalNrFrames = 0;
        Init::MovieDuration = 0.0;
        Init::StartTrackNr = Init::StopTrackNr = 0;
        // The open handler sets the store's defaults and every caption again.
        w.Event_Open();
        // Made visible again, since a test may have hidden the tip placard or the welcome texts.
        for (const char* n : {"TipPlacard", "OpeningText1", "OpeningText2"})
            w.control(QLatin1String(n))->setVisible(true);
        w.get<QLabel>(QStringLiteral("FrameSizeLabel"))->setText(QStringLiteral("FrameSizeLabel:"));
        w.get<QLabel>(QStringLiteral("CalibFrameSizeLabel"))->clear();
        for (const char* n : {"PushTotalNrFrames"})
            w.get<QPushButton>(QLatin1String(n))->setText(QStringLiteral("Set"));
        w.get<QLabel>(QStringLiteral("StaticTextDuration"))->clear();
        scripted().reset();
    }

    static MainWindow& main() { return MainWindow::instance(); }
    static QString text(const char* name) { return controlText(main(), name); }
    static bool shown(const char* name)
    {
        QWidget* w = main().control(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        // Checked relative to the window, so the answer holds even while the window itself is
        // hidden.
        return w && w->isVisibleTo(&main());
    }
    static Canvas* canvas() { return main().calibCanvas(); }
    static MoviePlayer* player() { return main().moviePlayer(); }
};
