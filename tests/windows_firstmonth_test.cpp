// What a researcher meets in the first month of use, after the first day: files keep the
// format their names ask for and the names they were saved under, exports never propose a
// name another export took, long names stay readable, Ctrl+V in an edit field opens a
// video path from the clipboard, and the read-outs and counts tell what is in force.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "datafiles/trackedfile.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/menuitems.h"
#include "recorded_scene_fixture.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/status_lines.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QByteArray head(const QString& path, int n)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(n);
}

class FirstMonth : public RecordedScene {
protected:
    void SetUp() override
    {
        RecordedScene::SetUp();
        scripted().reset();
        ASSERT_TRUE(files.isValid());
    }
    QString file(const char* name) const { return files.filePath(QLatin1String(name)); }
    QTemporaryDir files;
};

} // namespace

// "Save as Picture...": a name that names a format gets that format, whatever type the box
// shows; a bare name gets the box's. The name proposed is the video's with what is shown.
TEST_F(FirstMonth, APicturesFormatFollowsTheNameTyped)
{
    open<DotWindow>(MenuItems::MenuDotWindow());
    const struct {
        const char* typed;
        const char* written;
        QByteArray magic;
    } cases[] = {
        {"dots.pdf", "dots.pdf", "%PDF"},
        {"dots.svg", "dots.svg", "<?xml"},
        {"dots.jpg", "dots.jpg", "\xff\xd8\xff"},
        {"dots", "dots.png", "\x89PNG"},
        {"dots.v2", "dots.v2.png", "\x89PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        scripted().reset();
        scripted().exportFiles.push_back(file(c.typed));
        MenuItems::FileSaveToMacPict()->trigger();
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
        EXPECT_EQ(head(file(c.written), c.magic.size()), c.magic);
        EXPECT_FALSE(QFileInfo::exists(file(c.written) + QStringLiteral(".png")));
    }
    // The first proposal names the video and the plot; one saved under it is not proposed
    // again.
    scripted().reset();
    scripted().exportFiles.push_back(QString());
    MenuItems::FileSaveToMacPict()->trigger();
    ASSERT_EQ(scripted().pictureProposals.size(), 1);
    const QString first = scripted().pictureProposals[0];
    EXPECT_TRUE(first.startsWith(QStringLiteral("wandering dots.dots"))) << first.toStdString();
    scripted().reset();
    scripted().exportFiles.push_back(files.filePath(first + QStringLiteral(".png")));
    MenuItems::FileSaveToMacPict()->trigger();
    scripted().exportFiles.push_back(QString());
    MenuItems::FileSaveToMacPict()->trigger();
    ASSERT_EQ(scripted().pictureProposals.size(), 2);
    EXPECT_NE(scripted().pictureProposals[1], first);
}

// Export Table proposes a name per kind, so the border table does not replace the dot table,
// and never one an export of this session was saved under.
TEST_F(FirstMonth, TableExportsProposeNamesNoOtherExportTook)
{
    Init::DotType = 1;
    QStringList proposed;
    for (int mode : {1, 2, 1}) {
        Init::TrackMode = mode;
        scripted().reset();
        scripted().saveFiles.push_back(QString());
        MenuItems::FileExportTable()->trigger();
        ASSERT_EQ(scripted().saveProposals.size(), 1);
        const QString name = scripted().saveProposals[0];
        EXPECT_FALSE(proposed.contains(name, Qt::CaseInsensitive)) << name.toStdString();
        // Saved under the name proposed: the next one must differ from it.
        scripted().reset();
        scripted().saveFiles.push_back(files.filePath(name));
        MenuItems::FileExportTable()->trigger();
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
        ASSERT_TRUE(QFileInfo::exists(files.filePath(name))) << name.toStdString();
        proposed << name;
    }
    EXPECT_TRUE(proposed[0].startsWith(QStringLiteral("wandering dots.dots"))) << proposed[0].toStdString();
    EXPECT_TRUE(proposed[1].startsWith(QStringLiteral("wandering dots.border"))) << proposed[1].toStdString();
    EXPECT_TRUE(proposed[0].endsWith(QStringLiteral(".csv")));
}

// The data file names itself as it was saved, not as the dialog proposed it.
TEST_F(FirstMonth, ASavedDataFileRecordsTheNameItWasSavedUnder)
{
    Init::TrackMode = 1;
    Init::DotType = 1;
    const QString path = file("rat07 trial 3 left.dot");
    scripted().saveFiles.push_back(path);
    TrackingWindow::instance().SaveTrackedData2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    ASSERT_EQ(scripted().saveProposals.size(), 1);
    ASSERT_NE(scripted().saveProposals[0], QFileInfo(path).fileName());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString problem;
    const auto d = DataFiles::parse(f.readAll(), DataFiles::Kind::Dot, &problem);
    ASSERT_TRUE(d) << problem.toStdString();
    EXPECT_EQ(d->dataFileName, QFileInfo(path).fileName());
}

// A long name in an information bar keeps its start and its end at the label's own font.
TEST_F(FirstMonth, LongNamesInTheInformationBarKeepBothEndsAtTheirFont)
{
    TrackingWindow& w = TrackingWindow::instance();
    auto* label = w.get<QLabel>(QStringLiteral("TrackedFileNameLabel"));
    ASSERT_TRUE(label);
    const int size = QFontInfo(label->font()).pixelSize();
    const QString name = QStringLiteral("2026-03-14_cohortB_rat01_session2_trial07_cam2_left_side.dot");
    Init::TrackedFileName = name;
    w.UpdateInfoBar();
    const QString shown = label->text();
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(name.startsWith(shown.left(shown.indexOf(QChar(0x2026)))));
    EXPECT_TRUE(name.endsWith(shown.mid(shown.indexOf(QChar(0x2026)) + 1)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("left_side.dot"))) << shown.toStdString();
    EXPECT_EQ(label->toolTip(), name);
    label->repaint();
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), size);
}

// Ctrl+V is Open Video; in an edit field a video's path on the clipboard opens that video,
// anything else is pasted.
TEST_F(FirstMonth, CtrlVInAnEditFieldOpensAVideoPathFromTheClipboard)
{
    QString error;
    const QString other = file("second take.avi");
    ASSERT_TRUE(TestClips::makeClip(other, MovieCodec::MotionJpeg, 25.0, 12,
                                    [](int k) { return TestClips::indexPattern(k, 160, 120); }, &error))
        << error.toStdString();
    TrackingWindow& w = TrackingWindow::instance();
    w.show();
    auto* edit = w.get<QLineEdit>(QStringLiteral("EditTrackStopNr"));
    ASSERT_TRUE(edit);
    edit->setFocus();
    QApplication::setActiveWindow(&w);

    QGuiApplication::clipboard()->setText(QStringLiteral("42"));
    edit->setText(QString());
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("42"));
    EXPECT_EQ(Init::MovieFileName, kClipName);

    QGuiApplication::clipboard()->setText(other);
    edit->setText(QStringLiteral("7"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Init::MovieFileName, QStringLiteral("second take.avi"));
    EXPECT_EQ(Init::TotalNrFrames, 12);
    EXPECT_FALSE(edit->text().contains(QStringLiteral("avi"))) << edit->text().toStdString();
}

// Before the pointer has been over the frame, the read-out shows no value, not the
// layout's "Label:".
TEST_F(FirstMonth, TheReadOutIsEmptyBeforeThePointerMoves)
{
    TrackingWindow& w = TrackingWindow::instance();
    for (const char* name : {"XcoordLabel", "YcoordLabel", "HSVlabel"}) {
        auto* l = w.get<QLabel>(QLatin1String(name));
        ASSERT_TRUE(l) << name;
        EXPECT_FALSE(l->text().contains(QStringLiteral("Label"))) << name;
    }
}

// The curve's step-count button tells the scan lines of the curve drawn, as soon as a node
// is placed, not the count of an earlier drawing.
TEST_F(FirstMonth, NrHandlesCountsTheScanLinesOfTheCurveAsItIsPlaced)
{
    TrackingWindow& w = TrackingWindow::instance();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::borderMode(3));
    w.state().NrCoord = 0;
    Canvas* canvas = w.trackingCanvas();
    for (const QPoint p : {QPoint(60, 120), QPoint(160, 100), QPoint(260, 120)}) {
        canvas->onMouseMove(p.x(), p.y());
        ASSERT_TRUE(canvas->onMouseDown(p.x(), p.y()));
        canvas->onMouseUp(p.x(), p.y());
    }
    ASSERT_EQ(w.state().NrCoord, 3);
    ASSERT_GT(w.state().HandleNr, 0);
    EXPECT_EQ(w.get<QPushButton>(QStringLiteral("PushNrBorderSteps"))->text(),
              QStringLiteral("Nr Handles: %1").arg(w.state().HandleNr));
}

// The lowest trace's swings stop above the time axis: its labels and ticks stand clear.
TEST_F(FirstMonth, NoBorderTraceRunsIntoTheTimeAxis)
{
    // Every trace swings 60 pixels down and back, far past the space of its row.
    for (int n = 1; n <= kSteps; ++n)
        for (int f = 1; f <= kFrames; ++f)
            Init::BorderBuf.set(n, f, 1, 150 + ((f / 10) % 2 ? 60 : 0));
    BorderWindow& b = open<BorderWindow>(MenuItems::MenuBorderWindow());
    b.borderCanvas()->Refresh(true);
    const QImage& plot = b.borderCanvas()->plotImage();
    // The axis line lies 30 pixels above the bottom; its seconds stand above it.
    int traceInk = 0, inkInAxis = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x) {
            const QRgb c = plot.pixel(x, y);
            const bool trace = c == qRgb(0, 0, 255) || c == qRgb(255, 0, 0);
            traceInk += trace;
            inkInAxis += trace && y >= plot.height() - 30 - 3;
        }
    ASSERT_GT(traceInk, 500);
    EXPECT_EQ(inkInAxis, 0);
}
