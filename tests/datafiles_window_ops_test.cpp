// The tracking window's binary files (SaveTrackedData, OpenDot, OpenBorder) and plain
// text exports (SaveAsText, testSave) through the scripted dialogs: what each dialog
// offers and proposes, a save read back into the store, cancelled dialogs, refused
// stores, damaged files, and the exports line by line.
#include "datafiles/binaryfile.h"
#include "datafiles_window_fixture.h"
#include "support/control_text.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

using namespace DataFilesTest;

namespace {

class WindowDataOps : public TrackingWindowFiles {
protected:
    QString caption(const char* name) const { return controlText(*w, name); }
    bool nothingWritten() const { return QDir(dir.path()).isEmpty(); }
    QString messages() const { return scripted().messages.join('\n'); }
};

// A dot data set in the binary form's own terms: whole-number rate and calibration, and
// the data flags a reader sets, so that reading it back gives the same store.
void binaryDots()
{
    Init::TrackMode = 1;
    Init::DotType = 1;
    Init::NumberOfDots = 3;
    Init::NrTrackedFrames = 6;
    Init::ReferenceTrackNr = 2;
    Init::StartTrackNr = 2;
    Init::SkipTrackNr = 1;
    Init::StopTrackNr = 6;
    Init::SearchSizeDot = 21;
    Init::OrientationDir = 1;
    Init::CalibMillimeters = 12.0;
    Init::CalibPixels = 96;
    Init::OrgXCalib = 5;
    Init::OrgYCalib = 6;
    Init::CalibHorizontal = false;
    for (int f = 1; f <= 6; ++f)
        for (int i = 1; i <= 3; ++i) {
            Init::BufDotX.set(i, f, 100 * i + f);
            Init::BufDotY.set(i, f, -(10 * i + f));
        }
    Init::DotsData = true;
    Init::DotDataAvailable = true;
    Init::ReplayTrack = true;
    Init::Calibrated = true;
}

// Two straight borders of four points (steps 0..3) over three frames.
void binaryBorders(TrackingState& s)
{
    Init::TrackMode = 2;
    Init::ScanBorderType = 2;
    Init::BorderType = 1;
    Init::NrBorderSteps = 3;
    Init::LeftX = 11;
    Init::TopY = 12;
    Init::RightX = 131;
    Init::BotY = 92;
    Init::NrTrackedFrames = 3;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 3;
    s.BorderStepSize = 40.0;
    for (int f = 1; f <= 3; ++f)
        for (int i = 0; i <= 3; ++i) {
            Init::BorderBuf.set(i, f, 1, 20 + i + f);
            Init::BorderBuf.set(i, f, 2, 80 - i - f);
        }
    Init::BorderDataAvailable = true;
    Init::ReplayTrack = true;
}

} // namespace

TEST_F(WindowDataOps, BinarySavesReadBackIntoTheSameStore)
{
    struct Case {
        const char* name;
        std::function<void(TrackingState&)> fill;
        const char* filter;
        const char* proposed;
        std::function<void()> open;
        const char* stepCaption;  // after reading; nullptr: not a border
    };
    const std::vector<Case> cases = {
        {"dots", [](TrackingState&) { binaryDots(); }, "BinaryDotFile", "clip.dot", [this] { w->OpenDot(); }, nullptr},
        {"borders", binaryBorders, "BinaryBorderFile", "clip.bor", [this] { w->OpenBorder(); }, "Nr Border Steps: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        clearState(w->state());
        setReplay(false);
        scripted().reset();
        c.fill(w->state());
        // Saved under the proposed name, which is also the name a reader gives the data.
        const QString path = dir.filePath(QLatin1String(c.proposed));
        scripted().saveFiles.push_back(path);
        w->SaveTrackedData();
        ASSERT_TRUE(scripted().messages.isEmpty()) << messages().toStdString();
        EXPECT_EQ(scripted().saveFilters, QStringList{c.filter});
        EXPECT_EQ(scripted().saveProposals, QStringList{c.proposed});
        Init::TrackedFileName = QLatin1String(c.proposed);
        const QString saved = fingerprint(w->state());

        resetStore();
        clearState(w->state());
        w->setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: 30"));
        scripted().openFiles.push_back(path);
        // The main window is there before the file is read: its information bar follows
        // the read (a signal of the store, as the tracking window does not know it).
        MainWindow::instance().get<QLabel>(QStringLiteral("TrackedFileNameLabel"))->setText(QString());
        c.open();
        ASSERT_TRUE(scripted().messages.isEmpty()) << messages().toStdString();
        EXPECT_EQ(scripted().openFilters, QStringList{c.filter});
        EXPECT_EQ(fingerprint(w->state()), saved);
        EXPECT_TRUE(replayEnabled());
        EXPECT_EQ(MainWindow::instance().get<QLabel>(QStringLiteral("TrackedFileNameLabel"))->text(),
                  QLatin1String(c.proposed));
        if (c.stepCaption) {
            EXPECT_EQ(caption("PushNrBorderSteps"), QLatin1String(c.stepCaption));
        }
    }
}

TEST_F(WindowDataOps, BinaryAreaFilesAreWrittenWithTheirSizes)
{
    Init::TrackMode = 1;
    Init::DotType = 2;
    Init::NumberOfDots = 7;
    Init::TotalNrCorrAreas = 2;
    Init::NrTrackedFrames = 2;
    Init::CorrW.set(1, 30);
    Init::CorrH.set(1, 20);
    Init::CorrW.set(2, 16);
    Init::CorrH.set(2, 12);
    Init::BufDotX.set(2, 2, 77);
    const QString path = dir.filePath("areas.are");
    scripted().saveFiles.push_back(path);
    w->SaveTrackedData();
    ASSERT_TRUE(scripted().messages.isEmpty()) << messages().toStdString();
    EXPECT_EQ(scripted().saveFilters, QStringList{"BinaryAreaFile"});
    EXPECT_EQ(scripted().saveProposals, QStringList{"clip.are"});
    // The name saved under is the one recorded.
    EXPECT_EQ(Init::DotFileName, "areas.are");
    // The dot count shows first, in every mode: here beside the areas.
    EXPECT_EQ(caption("NrOfDotsLabel"), "7");
    const QByteArray b = readAll(path);
    ASSERT_EQ(b.size(), 114 + 4 * 2 * (2 + 2));  // header, sizes, reference and two frames
    EXPECT_EQ(qFromBigEndian<int32_t>(b.constData() + 29 + 8), 2);  // the area count
    EXPECT_EQ(qFromBigEndian<int16_t>(b.constData() + 114), 30);
    EXPECT_EQ(qFromBigEndian<int16_t>(b.constData() + 120), 12);
    EXPECT_EQ(qFromBigEndian<int16_t>(b.constData() + b.size() - 4), 77);
}

TEST_F(WindowDataOps, CancelledBinaryDialogsChangeNothing)
{
    const struct {
        int mode, dotType;
        bool asks;
    } saves[] = {{1, 1, true}, {1, 2, true}, {2, 1, true}, {3, 1, false}, {4, 1, false}, {0, 1, false}};
    for (const auto& s : saves) {
        SCOPED_TRACE(s.mode * 10 + s.dotType);
        scripted().reset();
        Init::TrackMode = s.mode;
        Init::DotType = s.dotType;
        Init::NumberOfDots = s.mode + 4;
        w->setCaption(QStringLiteral("NrOfDotsLabel"), QStringLiteral("Label:"));
        const QString before = fingerprint(w->state());
        scripted().saveFiles.push_back(QString());
        w->SaveTrackedData();
        EXPECT_EQ(scripted().saveProposals.size(), s.asks ? 1 : 0);
        EXPECT_EQ(fingerprint(w->state()), before);
        EXPECT_TRUE(scripted().messages.isEmpty()) << messages().toStdString();
        EXPECT_EQ(caption("NrOfDotsLabel"), QString::number(s.mode + 4));
    }
    EXPECT_TRUE(nothingWritten());

    binaryDots();
    const QString before = fingerprint(w->state());
    for (const std::function<void()>& open : {std::function<void()>([this] { w->OpenDot(); }),
                                              std::function<void()>([this] { w->OpenBorder(); })}) {
        scripted().openFiles.push_back(QString());
        open();
        EXPECT_EQ(fingerprint(w->state()), before);
        EXPECT_FALSE(replayEnabled());
    }
    EXPECT_TRUE(scripted().messages.isEmpty()) << messages().toStdString();
}

TEST_F(WindowDataOps, ARefusedBinarySaveAsksNothingAndSaysWhy)
{
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* says;
    } cases[] = {
        {"300 dots", [] { Init::NumberOfDots = 300; }, "the number of dots, 300"},
        {"a position beyond 16 bits", [] { Init::BufDotX.set(1, 4, 40000); }, "the value 40000 does not fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        scripted().reset();
        binaryDots();
        c.spoil();
        const QString before = fingerprint(w->state());
        w->SaveTrackedData();
        EXPECT_TRUE(scripted().saveProposals.isEmpty());
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_TRUE(scripted().messages[0].contains(QLatin1String(c.says))) << messages().toStdString();
        EXPECT_TRUE(scripted().messages[0].endsWith(QLatin1String("Nothing was written."))) << messages().toStdString();
        EXPECT_EQ(fingerprint(w->state()), before);
    }
    EXPECT_TRUE(nothingWritten());
}

TEST_F(WindowDataOps, DamagedBinaryFilesGiveAMessageAndChangeNothing)
{
    binaryDots();
    QString problem;
    const QByteArray dot = DataFiles::binaryBytes(DataFiles::Kind::Dot, w->state(), &problem).value_or(QByteArray());
    ASSERT_FALSE(dot.isEmpty()) << problem.toStdString();
    QByteArray manyDots = dot;
    qToBigEndian<int32_t>(300, manyDots.data() + 29 + 8);

    const struct {
        const char* name;
        bool border;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"empty", false, QByteArray(), "it is empty"},
        {"cut in the header", false, dot.left(40), "it ends inside its header"},
        {"cut in the frames", false, dot.chopped(2), "it is cut short"},
        {"300 dots", false, manyDots, "the number of dots, 300"},
        {"a dot file read as a border file", true, dot, "it ends inside its header"},
        {"a text dot file", false, dotText(), ""},
    };
    resetStore();
    Init::TrackMode = 3;
    const QString before = fingerprint(w->state());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted().reset();
        const QString path = file(QStringLiteral("bad %1.dat").arg(QLatin1String(c.name)), c.bytes);
        scripted().openFiles.push_back(path);
        if (c.border)
            w->OpenBorder();
        else
            w->OpenDot();
        ASSERT_NO_FATAL_FAILURE(expectRefused(path, c.says, before));
    }

    // A file that cannot be opened at all is named too.
    scripted().reset();
    scripted().openFiles.push_back(dir.filePath("gone.dot"));
    w->OpenDot();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains(QLatin1String("gone.dot"))) << messages().toStdString();
    EXPECT_EQ(fingerprint(w->state()), before);
}

TEST_F(WindowDataOps, TextExportsFollowTheirLayoutLineByLine)
{
    struct Case {
        const char* name;
        std::function<void(TrackingState&)> fill;
        const char* proposed;
        QString text;
    };
    // Two frames of the straight borders, read from a file with ".bor" twice in its name.
    const auto cutBorders = [](TrackingState& s) {
        binaryBorders(s);
        Init::NrBorderSteps = 2;
        Init::NrTrackedFrames = 2;
        Init::BorderFileName = QStringLiteral("cut.bor.bor");
        Init::FPS = 24.5;
        s.BorderStepSize = 7.5;
    };
    const QString borderHead = "BorFileFormat\t1\n"
                               "MovieFilename\tclip.mov\n"
                               "BorderFilename\tcut.bor.bor\n"
                               "TotalNrFrames\t250\n"
                               "FPS\t24.5\n"
                               "FrameSizeX\t320\n"
                               "FrameSizeY\t240\n"
                               "LeftX\t11\n"
                               "RightX\t131\n"
                               "TopY\t12\n"
                               "BotY\t92\n"
                               "NrTrackedFrames\t2\n"
                               "ReferenceTrackNr\t0\n"
                               "StartTrackNr\t1\n"
                               "StopTrackNr\t3\n"
                               "CalibMillimeters\t0\n"
                               "CalibPixels\t0\n"
                               "OrgXCalib\t20\n"
                               "OrgYCalib\t20\n";
    const std::vector<Case> cases = {
        {"dots",
         [](TrackingState&) {
             binaryDots();
             Init::NumberOfDots = 2;
             Init::NrTrackedFrames = 2;
             Init::DotFileName = QStringLiteral("walk.dot");
             Init::FPS = 25.0;
             Init::CalibMillimeters = 2.5;
         },
         "walk.txt",
         "DotFileFormat\t1\n"
         "MovieFilename\tclip.mov\n"
         "DotFilename\twalk.dot\n"
         "TotalNrFrames\t250\n"
         "FPS\t25\n"
         "FrameSizeX\t320\n"
         "FrameSizeY\t240\n"
         "SearchSizeDot\t21\n"
         "NumberOfDots\t2\n"
         "NrTrackedFrames\t2\n"
         "\n"
         "StartTrackNr\t2\n"
         "\n"
         "StopTrackNr\t6\n"
         "CalibMillimeters\t2.5\n"
         "CalibPixels\t96\n"
         " \n"
         "\tDot:  1\t\tDot:  2\t    \n"
         "Ref Frame: 2\t102\t-12\t202\t-22\t    \n"
         "1\t101\t-11\t201\t-21\t    \n"
         "2\t102\t-12\t202\t-22\t"},
        // Only the first ".bor" becomes ".txt".
        {"two borders",
         cutBorders,
         "cut.txt.bor",
         borderHead
             + "ScanBorderType\t2\nBorderType\t1\nNrBorderSteps\t2\nBorderStepSize\t7.5\n \n"
               "Frame nr:\tDot:  1 (U)\t (L)Frame nr:\tDot:  2 (U)\t (L)    \n"
               "1\t22\t78\t23\t77\t    \n"
               "2\t23\t77\t24\t76\t"},
        {"one border",
         [&](TrackingState& s) {
             cutBorders(s);
             Init::ScanBorderType = 1;
         },
         "cut.txt.bor",
         borderHead
             + "ScanBorderType\t1\nBorderType\t1\nNrBorderSteps\t2\nBorderStepSize\t7.5\n \n"
               "Frame nr:\tDot:  1Frame nr:\tDot:  2    \n"
               "1\t22\t23\t    \n"
               "2\t23\t24\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        clearState(w->state());
        scripted().reset();
        c.fill(w->state());
        const QString before = fingerprint(w->state());
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(QLatin1String(c.name)));
        scripted().saveFiles.push_back(path);
        w->SaveAsText();
        ASSERT_TRUE(scripted().messages.isEmpty()) << messages().toStdString();
        EXPECT_EQ(scripted().saveFilters, QStringList{"text/plain"});
        EXPECT_EQ(scripted().saveProposals, QStringList{c.proposed});
        const QStringList got = QString::fromUtf8(readAll(path)).split('\n');
        const QStringList want = c.text.split('\n');
        for (qsizetype i = 0; i < std::max(got.size(), want.size()); ++i)
            EXPECT_EQ(got.value(i, QStringLiteral("<none>")), want.value(i, QStringLiteral("<none>"))) << "line " << i + 1;
        // An export changes nothing, not even the name it proposed.
        EXPECT_EQ(fingerprint(w->state()), before);
    }
}

TEST_F(WindowDataOps, TextExportsThatAreCancelledRefusedOrWithoutDataWriteNothing)
{
    const QString before = [&] {
        binaryDots();
        return fingerprint(w->state());
    }();
    // Cancelled.
    scripted().saveFiles.push_back(QString());
    w->SaveAsText();
    EXPECT_EQ(scripted().saveProposals.size(), 1);

    // Modes without an export ask nothing.
    for (int mode : {0, 3, 4}) {
        Init::TrackMode = mode;
        w->SaveAsText();
    }
    Init::TrackMode = 1;
    EXPECT_EQ(scripted().saveProposals.size(), 1);
    EXPECT_TRUE(scripted().messages.isEmpty()) << messages().toStdString();
    EXPECT_EQ(fingerprint(w->state()), before);

    // A count beyond the tables is refused before any dialog.
    const struct {
        int mode;
        std::function<void()> spoil;
        const char* says;
    } refusals[] = {
        {1, [] { Init::NumberOfDots = 251; }, "the number of dots, 251"},
        {1, [] { Init::ReferenceTrackNr = 9003; }, "the reference frame, 9003"},
        {2, [] { Init::NrBorderSteps = 721; }, "the number of border steps, 721"},
        {2, [] { Init::ScanBorderType = 4; }, "the kind of border, 4"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.says);
        resetStore();
        scripted().reset();
        Init::TrackMode = r.mode;
        r.spoil();
        w->SaveAsText();
        EXPECT_TRUE(scripted().saveProposals.isEmpty());
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_TRUE(scripted().messages[0].contains(QLatin1String(r.says))) << messages().toStdString();
    }
    EXPECT_TRUE(nothingWritten());
}

TEST_F(WindowDataOps, TestSaveWritesOneLine)
{
    for (bool lightToDark : {true, false}) {
        SCOPED_TRACE(lightToDark);
        scripted().reset();
        w->state().LightToDark = lightToDark;
        // Whatever the mode.
        Init::TrackMode = lightToDark ? 2 : 3;
        const QString path = dir.filePath(QStringLiteral("TestSave %1.txt").arg(int(lightToDark)));
        scripted().saveFiles.push_back(path);
        w->testSave();
        EXPECT_EQ(scripted().saveProposals, QStringList{"TestSave.txt"});
        EXPECT_EQ(scripted().saveFilters, QStringList{"text/plain"});
        EXPECT_EQ(readAll(path), lightToDark ? QByteArray("LightToDark\tTrue\n") : QByteArray("LightToDark\tFalse\n"));
    }
    const qsizetype files = QDir(dir.path()).entryList(QDir::Files).size();
    scripted().saveFiles.push_back(QString());
    w->testSave();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), files);
    w->state().LightToDark = false;
}
