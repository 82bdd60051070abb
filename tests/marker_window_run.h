#pragma once
// The light marker counted in the tracking window as a user counts it (the clip opened, the
// marker's tab chosen, the marker boxed on the canvas, Go! pressed), and that run saved as
// the marker file `tolvane track` takes as its set-up.
#include "platform/form.h"
#include "support/canvas_mouse.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <gtest/gtest.h>

namespace MarkerWindowRun {

// Frames 1..stop of the clip at `clip` counted, the marker's box drawn `margin` pixels
// around its square at (led, led) of side `side`.
inline void countMarker(const QString& clip, int led, int side, int margin, int stop)
{
    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    TrackingWindow& w = TrackingWindow::instance();
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(2);
    CanvasMouse::drag(w.trackingCanvas(), led - margin, led - margin, led + side + margin, led + side + margin, 3);
    w.get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("1"));
    w.get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QString::number(stop));
    w.get<QPushButton>(QStringLiteral("PushGo"))->click();
}

// The window's run saved as the marker file `path`, its folder made.
inline void saveMarkerFile(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    scripted().saveFiles.push_back(path);
    TrackingWindow::instance().SaveTrackedData2();
    ASSERT_TRUE(QFile::exists(path));
}

} // namespace MarkerWindowRun
