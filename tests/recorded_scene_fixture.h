#pragma once
// The trace, map and play-back windows as a user meets them after tracking a recording:
// a clip of dots that wander over a light background, a dark band whose edge moves and a
// blinking marker (support/sample_scene.h), with the store holding what tracking it gives
// (the dots on their paths, the band's edge as a straight border, the marker as the sync
// signal), a few marks, and pair and chain lists on top. Each test starts the program
// afresh, opens the clip and the tracking window, and fills the store.
#include "app/app.h"
#include "mainwindow/mainwindow.h"
#include "platform/menuitems.h"
#include "run/items_view.h"
#include "state/init.h"
#include "state/records.h"
#include "support/fresh_start.h"
#include "support/sample_scene.h"
#include "support/test_clips.h"

#include <QAction>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class RecordedScene : public ::testing::Test {
protected:
    static constexpr int kFrames = 150;
    static constexpr int kSteps = 12;

    static SampleScene::Layout scene()
    {
        SampleScene::Layout l;
        l.width = 320;
        l.height = 240;
        l.dots = 6;
        return l;
    }

    // The clip is made once for the whole program, however many suites stand on this
    // fixture, and its folder goes when the program ends.
    static void SetUpTestSuite()
    {
        static QTemporaryDir folder;
        if (dir)
            return;
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(TestClips::makeClip(folder.filePath(kClipName), MovieCodec::MotionJpeg, 25.0, kFrames,
                                        [](int i) { return SampleScene::frame(scene(), i); }, &error))
            << error.toStdString();
        dir = &folder;
    }
    static void TearDownTestSuite() { startProgramAfresh(); }
    static inline const QString kClipName = QStringLiteral("wandering dots.avi");
    static QString clip() { return dir->filePath(kClipName); }

    void SetUp() override
    {
        startProgramAfresh();
        App::instance();
        ASSERT_TRUE(MainWindow::instance().OpenVideo(clip()));
        fillStore();
        // The tracking window comes first, as after a run: it makes the frame pictures
        // the play-back window draws into.
        MenuItems::MenuTrackingWindow()->trigger();
    }
    void TearDown() override { startProgramAfresh(); }

    static void fillStore()
    {
        const SampleScene::Layout l = scene();
        // Frame n is picture n - 1; at zoom 1 and origin 0 a stored position is a frame pixel.
        for (int d = 1; d <= l.dots; ++d)
            for (int f = 1; f <= kFrames; ++f) {
                const QPoint p = SampleScene::dotCentre(l, d - 1, f - 1);
                Init::BufDotX.set(d, f, p.x());
                Init::BufDotY.set(d, f, p.y());
            }
        Init::NumberOfDots = l.dots;
        Init::NrTrackedFrames = kFrames;
        Init::StartTrackNr = 1;
        Init::StopTrackNr = kFrames;
        Init::DotDataAvailable = true;
        Init::DotFileName = QStringLiteral("wandering dots.dot");
        const int pairs[][2] = {{1, 2}, {2, 3}, {4, 6}};
        for (int k = 0; k < 3; ++k) {
            Init::DotList.set(k + 1, 1, pairs[k][0]);
            Init::DotList.set(k + 1, 2, pairs[k][1]);
        }
        Init::NrDotpairs = 3;
        Init::DotListAvailable = true;
        const int chain[] = {4, 1, 2, 5, 6};
        for (int i = 0; i < 5; ++i)
            Init::ChainBuf.set(i, chain[i]);
        Init::ChainListAvailable = true;
        Init::ChainName = QStringLiteral("chain.txt");

        // The band's upper edge, scanned downwards in kSteps columns.
        Init::ScanBorderType = 1;
        Init::BorderType = 1;
        Init::SelLeftX = 30;
        Init::SelRightX = 290;
        Init::SelTopY = 170;
        Init::SelBotY = 230;
        Init::NrBorderSteps = kSteps;
        for (int n = 1; n <= kSteps; ++n)
            for (int f = 1; f <= kFrames; ++f) {
                Init::BorderBuf.set(n, f, 0, Init::SelLeftX + (n - 1) * (Init::SelRightX - Init::SelLeftX) / (kSteps - 1));
                Init::BorderBuf.set(n, f, 1, SampleScene::bandTop(l, f - 1));
            }
        Init::BorderDataAvailable = true;
        Init::BorderFileName = QStringLiteral("wandering dots.bor");

        // The marker's lit pixels.
        for (int f = 1; f <= kFrames; ++f)
            Init::SyncBuffer.set(f, SampleScene::markerLit(f - 1) ? 900 : 0);
        Init::SyncData = true;

        Init::Calibrated = true;
        Init::CalibPixels = 100;
        Init::CalibMillimeters = 20.0;

        // A maximum and a minimum on dot 2's trace and on border trace 3.
        auto mark = [](Table2<double>& table, int m, int trace, int frame, double amplitude, int kind) {
            table.set(m, MarkRow::State, double(MarkRow::InUse));
            table.set(m, MarkRow::Kind, double(kind));
            table.set(m, MarkRow::Trace, double(trace));
            table.set(m, MarkRow::Frame, double(frame));
            table.set(m, MarkRow::Amplitude, amplitude);
            table.set(m, MarkRow::BorderKind, double(MarkRow::UpperBorder));
        };
        mark(Init::DotMarksBuf, 1, 2, 40, 12.0, MarkRow::Maximum);
        mark(Init::DotMarksBuf, 2, 2, 85, -9.0, MarkRow::Minimum);
        Init::NumberOfDotMarks = 2;
        mark(Init::BorderMarksBuf, 1, 3, 13, 9.0, MarkRow::Maximum);
        mark(Init::BorderMarksBuf, 2, 3, 38, -9.0, MarkRow::Minimum);
        Init::NumberOfBorderMarks = 2;

        // As a run at zoom 1 leaves them: positions of that view.
        ItemsView::DataMadeHere(ItemsView::Data::Dots);
        ItemsView::DataMadeHere(ItemsView::Data::Borders);
    }

    // Opens a window as its Windows command does, so it is drawn on what the store holds.
    template <typename W>
    static W& open(QAction* command)
    {
        command->trigger();
        W& w = W::instance();
        EXPECT_TRUE(w.isVisible());
        return w;
    }

    static QTemporaryDir* dir;
};

inline QTemporaryDir* RecordedScene::dir = nullptr;
