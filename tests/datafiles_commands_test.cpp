// The tracking window's "Save tracked data", "Open Dot file", "Open Area file" and
// "Open Border file": dialogs, proposed names, the closing steps, and the table of
// damaged files, each of which gives one message naming the file and changes nothing.
#include "datafiles_window_fixture.h"
#include "platform/form.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace DataFilesTest;

namespace {

class DataFileCommands : public TrackingWindowFiles {
protected:
    void save(const QString& path)
    {
        scripted().saveFiles.push_back(path);
        w->SaveTrackedData2();
    }
};

QByteArray lines(const QByteArray& text, int n)
{
    qsizetype at = 0;
    for (int i = 0; i < n; ++i)
        at = text.indexOf('\n', at) + 1;
    return text.left(at);
}

QByteArray replaced(QByteArray text, const char* from, const char* to)
{
    EXPECT_TRUE(text.contains(from)) << from;
    return text.replace(from, to);
}

} // namespace

TEST_F(DataFileCommands, ModesWithoutAFileKindDoNothing)
{
    for (auto [mode, type] : {std::pair{4, 1}, {0, 1}, {1, 3}}) {
        Init::TrackMode = mode;
        Init::DotType = type;
        Init::DotFileName = QStringLiteral("keep");
        w->SaveTrackedData2();
        EXPECT_TRUE(scripted().saveProposals.isEmpty());
        EXPECT_TRUE(scripted().messages.isEmpty());
        EXPECT_EQ(Init::DotFileName, "keep");
        EXPECT_EQ(Init::BorderFileName, "");
        EXPECT_EQ(Init::SyncFileName, "");
    }
}

TEST_F(DataFileCommands, CancellingKeepsTheProposedName)
{
    Init::TrackMode = 2;
    Init::MovieFileName = QStringLiteral("/videos/run.2.avi");
    save(QString());
    EXPECT_EQ(scripted().saveProposals, QStringList{"run.bor"});
    EXPECT_EQ(scripted().saveFilters, QStringList{"BorderFile"});
    EXPECT_EQ(Init::BorderFileName, "run.bor");
    EXPECT_EQ(Init::NrBorderSteps, 30);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(DataFileCommands, EachModeSavesItsKindUnderTheChosenName)
{
    struct Case {
        const char* name;
        std::function<void(TrackingState&)> fill;
        std::function<QByteArray()> text;
        QString* global;
        const char* proposed;
    };
    const std::vector<Case> cases = {
        {"dot", [](TrackingState&) { fillDotStore(); }, dotText, &Init::DotFileName, "clip.dot"},
        {"area", [](TrackingState&) { fillAreaStore(); }, areaText, &Init::DotFileName, "clip.are"},
        {"border", fillBorderStore, borderText, &Init::BorderFileName, "clip.bor"},
        {"sync", [](TrackingState&) { fillSyncStore(); }, syncText, &Init::SyncFileName, "clip.led"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        scripted().reset();
        c.fill(w->state());
        *c.global = QStringLiteral("old name");
        const QString path = dir.filePath(QStringLiteral("other-%1.txt").arg(c.name));
        save(path);
        EXPECT_EQ(scripted().saveProposals, QStringList{c.proposed});
        // The chosen name is the file's, and the header records it, not the proposal.
        const QString chosen = QFileInfo(path).fileName();
        EXPECT_EQ(*c.global, chosen);
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
        EXPECT_EQ(QString::fromUtf8(readAll(path)),
                  QString::fromUtf8(c.text()).replace(QLatin1String(c.proposed), chosen));
        // The curved border was written with its two scan lines: that is now the step
        // count. No other kind touches it.
        EXPECT_EQ(Init::NrBorderSteps, QByteArray(c.name) == "border" ? 2 : 30);
    }
}

TEST_F(DataFileCommands, OnlyACurvedBorderTakesItsScanLineCount)
{
    for (int type : {3, 1}) {
        SCOPED_TRACE(type);
        resetStore();
        Init::TrackMode = 2;
        Init::ScanBorderType = type;
        Init::NrBorderSteps = 30;
        w->state().HandleNr = 45;
        Init::StartTrackNr = Init::StopTrackNr = 2;
        for (int i = 1; i <= 45; ++i)
            for (int k = 0; k <= 3; ++k)
                Init::BorderBuf.set(i, 2, k, i * 10 + k);
        const QString path = dir.filePath("curve.bor");
        save(path);
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
        const int steps = type == 3 ? 45 : 30;
        EXPECT_EQ(Init::NrBorderSteps, steps);
        const QByteArray text = readAll(path);
        EXPECT_TRUE(text.contains("\nNrBorderSteps\t" + QByteArray::number(steps) + "\n"));

        // Read back into a cleared store: every step of the file returns.
        resetStore();
        clearState(w->state());
        scripted().openFiles.push_back(path);
        w->OpenBorder2();
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
        EXPECT_EQ(Init::NrBorderSteps, steps);
        EXPECT_EQ(Init::BorderBuf(steps, 2, 1), steps * 10 + 1);
        EXPECT_EQ(Init::BorderBuf(steps + 1, 2, 1), 0);
        EXPECT_EQ(Init::BorderBuf(1, 2, 3), type == 3 ? 13 : 0);
        EXPECT_EQ(w->state().HandleNr, type == 3 ? 45 : 0);
    }
}

TEST_F(DataFileCommands, ARefusedSaveAsksNothingAndSaysWhy)
{
    fillDotStore();
    Init::NumberOfDots = 300;
    w->SaveTrackedData2();  // no save dialog is scripted: asking for one fails the test
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains("the number of dots, 300, lies outside 0 to 250"))
        << scripted().messages[0].toStdString();
    EXPECT_TRUE(scripted().saveProposals.isEmpty());

    // The marker mode with no marker counted: a file of counts 0 would read as a dark marker.
    resetStore();
    scripted().reset();
    fillSyncStore();
    Init::SyncData = false;
    w->SaveTrackedData2();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains("no light marker was counted")) << scripted().messages[0].toStdString();
    EXPECT_TRUE(scripted().saveProposals.isEmpty());
}

TEST_F(DataFileCommands, OpeningRestoresTheDataSetAndItsClosingSteps)
{
    fillDotStore();
    const QString path = file("stored-elsewhere.dot", dotText());
    resetStore();
    Init::CalibPixels = 0;
    Init::DotType = 2;
    const QString cancelled = fingerprint(w->state());
    scripted().openFiles.push_back(QString());
    w->OpenDot2();
    EXPECT_EQ(fingerprint(w->state()), cancelled);
    EXPECT_FALSE(replayEnabled());

    // The window shows the borders' tab as the dot file is read: it shows the dots' after.
    auto* tabs = w->get<TabPanel>(QStringLiteral("TabPanel1"));
    ASSERT_TRUE(tabs);
    tabs->setValue(1);
    ASSERT_EQ(Init::TrackMode, 2);
    const auto modeShown = [this, tabs] {
        return std::pair{tabs->value() + 1, w->get<QLabel>(QStringLiteral("TrackModeText"))->text()};
    };
    scripted().openFiles.push_back(path);
    w->OpenDot2();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(modeShown(), std::pair(Init::TrackMode, QStringLiteral("Dot Tracking")));
    EXPECT_EQ(scripted().openFilters, (QStringList{"DotFile", "DotFile"}));
    EXPECT_EQ(Init::TrackMode, 1);
    EXPECT_EQ(Init::DotType, 1);
    EXPECT_TRUE(Init::DotDataAvailable);
    EXPECT_TRUE(Init::DotsData);
    EXPECT_TRUE(Init::ReplayTrack);
    EXPECT_FALSE(Init::AutoTrack);
    EXPECT_DOUBLE_EQ(Init::MovieDuration, 10.0);
    EXPECT_TRUE(Init::Calibrated);
    EXPECT_EQ(Init::DotFileName, "clip.dot");
    // The data are named by the file they were read from, not by the name in its header.
    EXPECT_EQ(Init::TrackedFileName, QFileInfo(path).fileName());
    EXPECT_EQ(Init::BufDotX(2, 6), 201);
    if (w->control(QStringLiteral("PlacardRePlay"))) {
        EXPECT_TRUE(replayEnabled());
    }

    // A border file next: the dot data set stays, the mode becomes borders, and the
    // border window takes the selection span and the step count.
    fillBorderStore(w->state());
    const QString border = dir.filePath("b.bor");
    save(border);
    Init::TrackMode = 1;
    scripted().openFiles.push_back(border);
    w->OpenBorder2();
    EXPECT_TRUE(scripted().messages.isEmpty());
    EXPECT_EQ(Init::TrackMode, 2);
    EXPECT_EQ(modeShown(), std::pair(Init::TrackMode, QStringLiteral("Border Tracking")));
    EXPECT_EQ(Init::DotType, 1);
    EXPECT_TRUE(Init::DotDataAvailable);
    EXPECT_TRUE(Init::BorderDataAvailable);
    EXPECT_EQ(Init::TrackedFileName, "b.bor");
    const BorderWindow& bw = BorderWindow::instance();
    EXPECT_EQ(bw.CurrMaxVal, 90);
    EXPECT_EQ(bw.CurrMinVal, 20);
    EXPECT_EQ(bw.NrBorderTraces, 2);
}

TEST_F(DataFileCommands, OpeningABorderFileShowsItsStepCount)
{
    auto caption = [this] {
        return w->get<QPushButton>(QStringLiteral("PushNrBorderSteps"))->text();
    };
    // A curved border: its scan lines.
    w->setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: 30"));
    scripted().openFiles.push_back(file("curve.bor", borderText()));
    w->OpenBorder2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(caption(), "Nr Handles: 2");
    EXPECT_FALSE(w->control(QStringLiteral("EditHandleLength"))->isHidden());

    // A straight border: its steps.
    resetStore();
    Init::TrackMode = 2;
    Init::ScanBorderType = 1;
    Init::NrBorderSteps = 12;
    Init::NrTrackedFrames = Init::StartTrackNr = Init::StopTrackNr = 1;
    const QString straight = dir.filePath("straight.bor");
    save(straight);
    Init::NrBorderSteps = 30;
    w->setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Border Steps: 30"));
    scripted().openFiles.push_back(straight);
    w->OpenBorder2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(Init::NrBorderSteps, 12);
    EXPECT_EQ(caption(), "Nr Border Steps: 12");
    // The curve's controls went with the curve.
    for (const char* name : {"EditHandleLength", "StaticTextHandleLength", "CheckInsertNewNode", "StaticDeleteNode"})
        EXPECT_TRUE(w->control(QLatin1String(name))->isHidden()) << name;
    EXPECT_FALSE(w->control(QStringLiteral("PushButtonTestBorder"))->isHidden());
}

TEST_F(DataFileCommands, ANameFromAFileCannotSteerTheSaveDialog)
{
    QByteArray text = replaced(dotText(), "MovieFilename\tclip.mov", "MovieFilename\t/etc/cron.d/../x/run.mov");
    scripted().openFiles.push_back(file("a.dot", text));
    w->OpenDot2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(Init::MovieFileName, "/etc/cron.d/../x/run.mov");
    save(QString());
    EXPECT_EQ(scripted().saveProposals, QStringList{"run.dot"});
}

TEST_F(DataFileCommands, DamagedFilesChangeNothing)
{
    struct Case {
        const char* name;
        int kind;  // 1 dot, 2 area, 3 border
        QByteArray bytes;
        const char* says;
    };
    QByteArray cr = dotText();
    cr.replace('\n', '\r');
    QByteArray crlf = dotText();
    crlf.replace("\n", "\r\n");
    const QByteArray cutMark = dotText().left(dotText().lastIndexOf("\t0\t0\t0\t0\t0\t"));
    const std::vector<Case> cases = {
        {"empty", 1, QByteArray(), "it is empty"},
        {"cut in the header", 1, lines(dotText(), 5), "it ends early: line 6 (the header line \"FrameSizeX\") is missing"},
        {"cut after the header", 1, lines(dotText(), 22), "line 23 (a reserved line) is missing"},
        {"cut in the LED block", 1, lines(dotText(), 34), "line 35 (the LED block) is missing"},
        {"cut in the rows", 1, lines(dotText(), 38), "line 39 (the row of frame 6) is missing"},
        {"cut before the marks", 1, lines(dotText(), 41), "line 42 (the number of marks) is missing"},
        {"cut before a mark", 1, lines(dotText(), 43), "line 44 (mark 1) is missing"},
        {"cut in a mark", 1, cutMark, "line 44 has too few fields"},
        {"cut, CR line ends", 1, cr.left(cr.indexOf("led y2")), "line 36 (the LED block) is missing"},
        {"cut, CRLF line ends", 1, crlf.left(crlf.indexOf("7\t0\t102")), "line 40 (the row of frame 7) is missing"},
        {"300 dots", 1, replaced(dotText(), "NumberOfDots\t2", "NumberOfDots\t300"), "the number of dots, 300, lies outside 0 to 250"},
        {"frame 10000", 1, replaced(dotText(), "StopTrackNr\t7", "StopTrackNr\t10000"), "line 41 has too few fields"},
        {"frames past the frame numbers", 1, replaced(dotText(), "StopTrackNr\t7", "StopTrackNr\t2147483647"),
         "the frame range 5 to 2147483647 lies outside 0 to 2147483645"},
        {"movie frames past the frame numbers", 1, replaced(dotText(), "TotalNrFrames\t250", "TotalNrFrames\t2147483647"),
         "the number of frames, 2147483647, lies outside 0 to 2147483645"},
        {"frame -3", 1, replaced(dotText(), "StartTrackNr\t5", "StartTrackNr\t-3"), "the frame range -3 to 7"},
        {"letters for the rate", 1, replaced(dotText(), "FPS\t25", "FPS\tabc"), "line 5 holds \"abc\" where a number belongs"},
        {"no rate", 1, replaced(dotText(), "FPS\t25", "FPS"), "line 5 holds no value"},
        {"rate 0", 1, replaced(dotText(), "FPS\t25", "FPS\t0"), "line 5 (FPS): the frame rate, 0, is not above 0"},
        {"zoom 0", 1, replaced(dotText(), "Zoom\t1.5", "Zoom\t-0"), "line 18 (Zoom): the zoom factor, -0, lies outside 0.01 to 8"},
        // No zoom command goes beyond 8 or below the smallest step: such a factor would
        // size the frame views to nothing or to more than any screen.
        {"zoom 1e308", 1, replaced(dotText(), "Zoom\t1.5", "Zoom\t1e308"), "line 18 (Zoom): the zoom factor, 1e+308, lies outside 0.01 to 8"},
        {"zoom 9", 3, replaced(borderText(), "Zoom\t1\n", "Zoom\t9\n"), "(Zoom): the zoom factor, 9"},
        {"zoom 0.001", 2, replaced(areaText(), "Zoom\t2\n", "Zoom\t0.001\n"), "(Zoom): the zoom factor, 0.001, lies outside 0.01 to 8"},
        {"half a dot", 1, replaced(dotText(), "NumberOfDots\t2", "NumberOfDots\t2.5"), "line 10 holds \"2.5\" where a whole number belongs"},
        {"letters in a row", 1, replaced(dotText(), "\t101\t", "\t1o1\t"), "line 39 holds \"1o1\" where a number belongs"},
        {"a row too short", 1, replaced(dotText(), "\t202\t62\t", "\t202\t"), "line 40 holds no number where one belongs"},
        {"letters for the count", 1, replaced(dotText(), "Dot Marks\n1\n", "Dot Marks\nmany\n"), "line 42 holds \"many\""},
        {"2501 marks", 1, replaced(dotText(), "Dot Marks\n1\n", "Dot Marks\n2501\n"), "the number of marks, 2501, lies outside 0 to 2500"},
        {"-1 marks", 1, replaced(dotText(), "Dot Marks\n1\n", "Dot Marks\n-1\n"), "the number of marks, -1"},
        {"letters in a mark", 1, replaced(dotText(), "\t-3.25\t", "\t-3,25\t"), "line 44 holds \"-3,25\""},
        {"6 areas", 2, replaced(areaText(), "TotalNrCorrAreas\t2", "TotalNrCorrAreas\t6"), "the number of areas, 6, lies outside 0 to 5"},
        {"an area without height", 2, replaced(areaText(), "Area 2\t16\t12", "Area 2\t16"), "line 35 has too few fields"},
        {"800 steps", 3, replaced(borderText(), "NrBorderSteps\t2", "NrBorderSteps\t800"), "the number of border steps, 800, lies outside 0 to 720"},
        {"a step group short", 3, replaced(borderText(), "\t32\t42\t\n", "\t32\t\n"), "line 45 holds no number where one belongs"},
        {"letters for the threshold", 3, replaced(borderText(), "ThresholdScan\t40", "ThresholdScan\tforty"), "line 23 holds \"forty\""},
        {"a border file as a dot file", 1, borderText(), "line 18 (Zoom): the zoom factor, 20, lies outside 0.01 to 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        fillDotStore();
        Init::Calibrated = false;
        scripted().reset();
        if (QWidget* replay = w->control(QStringLiteral("PlacardRePlay")))
            replay->setEnabled(false);
        const QString before = fingerprint(w->state());
        const QString path = file(QStringLiteral("bad %1.txt").arg(c.name), c.bytes);
        scripted().openFiles.push_back(path);
        switch (c.kind) {
        case 1: w->OpenDot2(); break;
        case 2: w->OpenArea2(); break;
        default: w->OpenBorder2(); break;
        }
        ASSERT_NO_FATAL_FAILURE(expectRefused(path, c.says, before));
    }
}

TEST_F(DataFileCommands, ValidFilesWithOtherLineEndsOpen)
{
    for (const char* end : {"\r", "\r\n"}) {
        resetStore();
        scripted().reset();
        QByteArray text = borderText();
        text.replace("\n", end);
        scripted().openFiles.push_back(file("ends.bor", text));
        w->OpenBorder2();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
        EXPECT_EQ(Init::BorderBuf(2, 1, 3), 42);
        EXPECT_EQ(Init::BorderMarksBuf(1, 5), 0.5);
    }
}

TEST_F(DataFileCommands, AFileThatCannotBeOpenedIsNamed)
{
    const QString before = fingerprint(w->state());
    scripted().openFiles.push_back(dir.filePath("gone.are"));
    w->OpenArea2();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].contains("gone.are")) << scripted().messages[0].toStdString();
    EXPECT_EQ(fingerprint(w->state()), before);
}

// With a video open, data made on a video of another length are read over its frames: the
// video keeps its frame count, rate and duration, frames past its end are left out, and
// the user is told. A file whose frames all lie past the end is refused.
TEST_F(DataFileCommands, AnotherVideosLengthNeverChangesTheOpenVideo)
{
    struct Case {
        const char* name;
        int32_t videoFrames;
        bool read;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"longer file", 6, true, "was made on a video of 250 frames; it was read over the 6 frames of the open video"},
        {"all past the end", 4, false, "its frames 5 to 7 lie past the last frame of the open video, 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        scripted().reset();
        setReplay(false);
        Init::MovieAvailable = true;
        Init::MovieFileName = QStringLiteral("open.mov");
        Init::TotalNrFrames = c.videoFrames;
        Init::SetFrameRate(30.0);
        Init::MovieDuration = 0.2;
        Init::BufDotX.set(1, 7, -5);
        const QString before = fingerprint(w->state());
        const QString path = file(QStringLiteral("long.dot"), dotText());
        scripted().openFiles.push_back(path);
        w->OpenDot2();
        if (!c.read) {
            ASSERT_NO_FATAL_FAILURE(expectRefused(path, c.says, before));
            continue;
        }
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_TRUE(scripted().messages[0].contains(QLatin1String(c.says))) << scripted().messages[0].toStdString();
        EXPECT_TRUE(scripted().messages[0].contains(QLatin1String("Its frames 7 to 7 lie past the video's end")))
            << scripted().messages[0].toStdString();
        EXPECT_EQ(Init::TotalNrFrames, c.videoFrames);
        EXPECT_EQ(Init::newFPS, 30.0);
        EXPECT_EQ(Init::MovieDuration, 0.2);
        EXPECT_EQ(Init::MovieFileName, QStringLiteral("open.mov"));
        EXPECT_EQ(Init::StartTrackNr, 5);
        EXPECT_EQ(Init::StopTrackNr, 6);
        EXPECT_EQ(Init::BufDotX(1, 6), 101);
        // The dots held before go with the read: a frame the file leaves out holds none.
        EXPECT_EQ(Init::BufDotX(1, 7), 0);
        EXPECT_TRUE(Init::DotDataAvailable);
    }
    Init::MovieAvailable = false;
}

// A file of the open video's own length reads without a word.
TEST_F(DataFileCommands, TheOpenVideosOwnLengthReadsSilently)
{
    resetStore();
    scripted().reset();
    Init::MovieAvailable = true;
    scripted().openFiles.push_back(file(QStringLiteral("same.dot"), dotText()));
    w->OpenDot2();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(Init::StopTrackNr, 7);
    Init::MovieAvailable = false;
}

// The information bars name the data file as it was read or saved, never the name its
// header proposes, in the main window and in the tracking window's "FileName:" bar.
TEST_F(DataFileCommands, InformationBarsNameTheFileAsReadOrSaved)
{
    auto bars = [this] {
        return std::pair{MainWindow::instance().get<QLabel>(QStringLiteral("TrackedFileNameLabel"))->text(),
                         w->get<QLabel>(QStringLiteral("TrackedFileNameLabel"))->text()};
    };
    w->UpdateInfoBar();
    EXPECT_EQ(bars().second, QStringLiteral("FileName:"));
    const QByteArray text = replaced(borderText(), "BorderFileName\tclip.bor", "BorderFileName\ttolvane-sample.bor");
    scripted().openFiles.push_back(file(QStringLiteral("runB_border_partial.bor"), text));
    w->OpenBorder2();
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(bars(), std::pair(QStringLiteral("runB_border_partial.bor"), QStringLiteral("runB_border_partial.bor")));

    save(dir.filePath(QStringLiteral("kept.bor")));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(bars(), std::pair(QStringLiteral("kept.bor"), QStringLiteral("kept.bor")));
}
