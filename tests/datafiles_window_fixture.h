#pragma once
// The tracking window's data-file commands under test: the windows the program has from
// start-up, the store as a new process finds it, the dialogs scripted, and a folder for
// the files.
#include "bordertraces/borderwindow.h"
#include "datafiles_test_support.h"
#include "mainwindow/mainwindow.h"
#include "support/scripted_services.h"
#include "tracking/trackingwindow.h"

#include <QFileInfo>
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
        clearState(w->state());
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

    // The one message a refused file gives names it, says what is wrong and that nothing
    // was changed; nothing was.
    void expectRefused(const QString& path, const char* says, const QString& before) const
    {
        ASSERT_EQ(scripted().messages.size(), 1);
        const QString& m = scripted().messages[0];
        EXPECT_TRUE(m.contains(QFileInfo(path).fileName())) << m.toStdString();
        EXPECT_TRUE(m.contains(QLatin1String(says))) << m.toStdString();
        EXPECT_TRUE(m.endsWith(QLatin1String("Nothing was changed."))) << m.toStdString();
        EXPECT_EQ(fingerprint(w->state()), before);
        EXPECT_FALSE(replayEnabled());
    }

    TrackingWindow* w = nullptr;
    QTemporaryDir dir;
};

} // namespace DataFilesTest
