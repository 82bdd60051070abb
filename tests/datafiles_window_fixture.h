#pragma once
// The tracking window's data-file commands under test: the windows the program has from
// start-up, the store as a new process finds it, the dialogs scripted, and a folder for
// the files.
#include "bordertraces/borderwindow.h"
#include "datafiles_test_support.h"
#include "mainwindow/mainwindow.h"
#include "support/scripted_services.h"
#include "tracking/trackingwindow.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace DataFilesTest {

class TrackingWindowFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main window exists from start-up in the program, and its open handler sets
        // the store's defaults: make it (and the border window) before the store is set.
        MainWindow::instance();
        BorderWindow::instance();
        w = &TrackingWindow::instance();
        scripted().reset();
        resetStore();
        clearState(*w);
        setReplay(false);
        ASSERT_TRUE(dir.isValid());
    }

    void setReplay(bool on)
    {
        if (QWidget* replay = w->control(QStringLiteral("PlacardRePlay")))
            replay->setEnabled(on);
    }
    bool replayEnabled() const
    {
        QWidget* replay = w->control(QStringLiteral("PlacardRePlay"));
        return replay && replay->isEnabled();
    }
    // A file of the given bytes in the folder.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeAll(path, bytes));
        return path;
    }

    TrackingWindow* w = nullptr;
    QTemporaryDir dir;
};

} // namespace DataFilesTest
