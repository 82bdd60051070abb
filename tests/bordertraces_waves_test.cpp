// The border window's waves view on border data in the store: the tables list what the
// tube carried, a click on a wave (in its table or on its front) selects its events and
// shows its line's trace, the figure saves as PNG, PDF and SVG, and File > Export Waves...
// writes the tables with the view's parameters.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "bordertraces/borderwindow_waves.h"
#include "datafiles/longwork.h"
#include "mainwindow/filewait.h"
#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/canvas.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/scripted_services.h"
#include "support/wave_tube.h"
#include "tracking/trackingwindow.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

constexpr int kPxPerMm = 50;
constexpr int kLines = 20;
constexpr int kFrames = 720;

// A tube of 20 lines 0.5 mm apart over 28.8 s at 25 fps: a wave toward the last line at
// 4 mm/s, one toward the first at 6 mm/s, a stationary contraction on lines 9 and 10.
void fillStore()
{
    scripted().reset();
    MainWindow::instance();
    Init::InitTolvane();
    Init::MovieFileName = QStringLiteral("gut.mov");
    Init::newFPS = 25;
    Init::IFI = 1.0 / 25;
    Init::TotalNrFrames = kFrames;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    Init::SelTopY = 20;
    Init::SelBotY = 280;
    Init::CalibPixels = kPxPerMm;
    Init::CalibMillimeters = 1;
    Init::Calibrated = true;
    Init::ScanBorderType = 2;
    Init::NrBorderSteps = kLines;
    WaveTube::Tube t;
    t.lines = kLines;
    t.seconds = kFrames / 25.0;
    t.noiseMm = 0;
    t.contractions = {{3, 1, 20, 4, 0.3, 4}, {12, 20, 1, 6, 0.4, 4}, {21, 9, 10, 0, 0.3, 4}};
    const Waves::Series s = WaveTube::Make(t);
    for (int n = 1; n <= kLines; ++n)
        for (int f = 1; f <= kFrames; ++f) {
            const int half = int(std::lround(s.values[size_t(n - 1)][size_t(f - 1)] * kPxPerMm / 2));
            Init::BorderBuf.set(n, f, 0, 10 + (n - 1) * 25);
            Init::BorderBuf.set(n, f, 1, 150 - half);
            Init::BorderBuf.set(n, f, 2, 150 + half);
        }
    Init::BorderDataAvailable = true;
}

BorderWavesView& openView()
{
    fillStore();
    BorderWavesView& view = BorderWavesView::instance();
    view.setParams(Waves::Params{});
    view.show();
    view.FollowData();
    return view;
}

QTableView* wavesTable(BorderWavesView& v)
{
    return v.findChild<QTableView*>(QStringLiteral("WavesTable"));
}
QTableView* eventsTable(BorderWavesView& v)
{
    return v.findChild<QTableView*>(QStringLiteral("WavesEvents"));
}
int rowsOf(QTableView* t)
{
    return t->model()->rowCount();
}
QString cell(QTableView* t, int row, int column)
{
    return t->model()->index(row, column).data().toString();
}

std::vector<int> selectedRows(QTableView* t)
{
    std::vector<int> rows;
    for (const QModelIndex& i : t->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST(BorderWaves, TheViewListsTheWavesAndSelectsAWavesEvents)
{
    BorderWavesView& v = openView();
    ASSERT_TRUE(v.hasData());
    QTableView* waves = wavesTable(v);
    ASSERT_NE(waves, nullptr);
    ASSERT_EQ(rowsOf(waves), 3);
    EXPECT_EQ(cell(waves, 0, 1), QStringLiteral("wave"));
    EXPECT_EQ(cell(waves, 0, 6), QStringLiteral("toward last line"));
    EXPECT_NEAR(cell(waves, 0, 4).toDouble(), 4, 0.2);
    EXPECT_EQ(cell(waves, 1, 6), QStringLiteral("toward first line"));
    EXPECT_NEAR(cell(waves, 1, 4).toDouble(), -6, 0.3);
    EXPECT_EQ(cell(waves, 2, 1), QStringLiteral("stationary"));
    EXPECT_EQ(waves->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("velocity (mm/s)"));
    auto* rhythm = v.findChild<QLabel*>(QStringLiteral("WavesRhythm"));
    ASSERT_NE(rhythm, nullptr);
    EXPECT_TRUE(rhythm->text().contains(QStringLiteral("2 waves, 1 stationary, 42 events on 20 lines"))) << rhythm->text().toStdString();

    // A click on the second wave's row selects its 20 events and shows its first line.
    waves->selectRow(1);
    EXPECT_EQ(v.selectedWave(), 2);
    QTableView* events = eventsTable(v);
    const std::vector<int> rows = selectedRows(events);
    ASSERT_EQ(rows.size(), size_t(kLines));
    for (int r : rows)
        EXPECT_EQ(cell(events, r, 1), QStringLiteral("2"));
    EXPECT_EQ(v.traceLine(), kLines);

    // A click on the map at the stationary contraction's onset selects it.
    const Waves::Wave& still = v.result().waves[2];
    CanvasMouse::send(v.wavesCanvas(), QEvent::MouseButtonPress, v.xOfTime(v.result().events[size_t(still.events[0])].onsetS),
                      v.yOfLine(still.lines.front()), Qt::LeftButton);
    CanvasMouse::send(v.wavesCanvas(), QEvent::MouseButtonRelease, v.xOfTime(v.result().events[size_t(still.events[0])].onsetS),
                      v.yOfLine(still.lines.front()), Qt::NoButton);
    EXPECT_EQ(v.selectedWave(), 3);
    EXPECT_EQ(selectedRows(waves), std::vector<int>{2});
    EXPECT_EQ(selectedRows(events).size(), 2u);
    EXPECT_EQ(v.traceLine(), 9);

    // The fronts are drawn over the map in their colours: the first wave's in red where
    // its onset on line 1 lies.
    const QImage picture = v.PlotPicture();
    ASSERT_EQ(picture.size(), QSize(BorderWavesView::kCanvasWidth, BorderWavesView::kCanvasHeight));
    const Waves::Wave& first = v.result().waves[0];
    double onset = 1e9;
    for (int32_t e : first.events)
        if (v.result().events[size_t(e)].line == 1)
            onset = v.result().events[size_t(e)].onsetS;
    const QRgb at = picture.pixel(v.xOfTime(onset), v.yOfLine(1));
    EXPECT_GT(qRed(at), 150);
    EXPECT_LT(qGreen(at), 100);

    if (const QString dir = qEnvironmentVariable("TOLVANE_GRAB_DIR"); !dir.isEmpty()) {
        v.grab().save(dir + QStringLiteral("/waves_view.png"));
    }
}

TEST(BorderWaves, ParametersChangeTheTablesAndFigureSavesInEachKind)
{
    BorderWavesView& v = openView();
    ASSERT_EQ(rowsOf(wavesTable(v)), 3);
    // Two lines make a wave once the least count is 2.
    auto* minLines = v.findChild<QSpinBox*>(QStringLiteral("WavesMinLines"));
    ASSERT_NE(minLines, nullptr);
    minLines->setValue(2);
    v.findChild<QPushButton*>(QStringLiteral("WavesFind"))->click();
    ASSERT_EQ(rowsOf(wavesTable(v)), 3);
    EXPECT_EQ(cell(wavesTable(v), 2, 1), QStringLiteral("wave"));
    EXPECT_EQ(v.params().minLines, 2);

    QTemporaryDir dir;
    for (const char* kind : {"png", "pdf", "svg"}) {
        const QString path = dir.filePath(QStringLiteral("waves.") + QLatin1String(kind));
        scripted().exportFiles.push_back(path);
        v.findChild<QPushButton*>(QStringLiteral("WavesPicture"))->click();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << kind;
        const QByteArray bytes = f.readAll();
        if (QLatin1String(kind) == QLatin1String("png"))
            EXPECT_EQ(QImage::fromData(bytes).size(), QSize(BorderWavesView::kCanvasWidth, BorderWavesView::kCanvasHeight));
        else if (QLatin1String(kind) == QLatin1String("pdf"))
            EXPECT_TRUE(bytes.startsWith("%PDF"));
        else
            EXPECT_TRUE(bytes.contains("<svg"));
    }
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
}

namespace {

// The analysis holds at its first step until a timer on the window's thread has fired:
// that timer fires only if the window's event loop turns while the analysis runs (not
// once it has ended). `then` runs in that timer, the view still working.
class HeldAnalysis {
public:
    explicit HeldAnalysis(BorderWavesView& v, std::function<void()> then = {}) : m_view(v)
    {
        v.onWorkerStep = [this](double) {
            std::unique_lock<std::mutex> held(m_lock);
            // Bounded, so a window that never turns fails the test instead of hanging it.
            m_wentOn = m_fired.wait_for(held, std::chrono::seconds(60), [this] { return m_firedFlag; });
        };
        QTimer::singleShot(0, &m_context, [this, then] {
            m_workingWhenFired = m_view.working();
            if (then)
                then();
            {
                const std::lock_guard<std::mutex> held(m_lock);
                m_firedFlag = true;
            }
            m_fired.notify_all();
        });
    }
    ~HeldAnalysis() { m_view.onWorkerStep = nullptr; }
    // The timer fired while the view was at work, and the analysis waited for it.
    bool turnedMeanwhile() const { return m_workingWhenFired && m_wentOn; }

private:
    BorderWavesView& m_view;
    QObject m_context;  // the timer goes with the holder, fired or not
    std::mutex m_lock;
    std::condition_variable m_fired;
    bool m_firedFlag = false;
    bool m_wentOn = false;
    bool m_workingWhenFired = false;
};

// Bit for bit what the view shows: its waves' and events' numbers (a velocity that cannot
// be told is NaN, equal to itself here).
std::vector<uint64_t> shownNumbers(const BorderWavesView& v)
{
    std::vector<double> n;
    for (const Waves::Wave& w : v.result().waves)
        n.insert(n.end(), {double(w.number), double(w.stationary), w.velocity, w.meanAmplitude, w.meanFs, w.startS});
    for (const Waves::Event& e : v.result().events)
        n.insert(n.end(), {double(e.line), double(e.wave), e.onsetS, e.peakS, e.endS, e.amplitude, e.fs});
    std::vector<uint64_t> bits;
    for (double x : n)
        bits.push_back(std::bit_cast<uint64_t>(x));
    return bits;
}

} // namespace

// Finding waves runs beside the window as file reads do: its event loop goes on while the
// waves are found. Cancel or Quit (a signal's way in) stop it, leaving the waves shown
// before and putting the fields back to the parameters they were found with, so Export
// Waves writes what is shown; Find waves again finds the new ones.
TEST(BorderWaves, FindingWavesRunsBesideTheWindowAndAStopKeepsTheWavesShown)
{
    BorderWavesView& v = openView();
    ASSERT_EQ(rowsOf(wavesTable(v)), 3);
    FileWait::install();
    auto* find = v.findChild<QPushButton*>(QStringLiteral("WavesFind"));
    auto* rhythm = v.findChild<QLabel*>(QStringLiteral("WavesRhythm"));
    auto* minLines = v.findChild<QSpinBox*>(QStringLiteral("WavesMinLines"));
    ASSERT_TRUE(find && rhythm && minLines);

    {
        HeldAnalysis held(v);
        minLines->setValue(2);
        find->click();
        EXPECT_TRUE(held.turnedMeanwhile());
    }
    EXPECT_FALSE(v.working());
    ASSERT_EQ(rowsOf(wavesTable(v)), 3);
    EXPECT_EQ(cell(wavesTable(v), 2, 1), QStringLiteral("wave"));
    const std::vector<uint64_t> before = shownNumbers(v);
    const QString shownRhythm = rhythm->text();

    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "cancel");
        const auto stop = [quit] {
            if (quit)
                Keys::requestQuit();
            else
                Keys::requestCancel();
        };
        {
            HeldAnalysis held(v, stop);
            minLines->setValue(5);
            find->click();
            EXPECT_TRUE(held.turnedMeanwhile());
        }
        EXPECT_EQ(shownNumbers(v), before);
        EXPECT_EQ(rowsOf(wavesTable(v)), 3);
        EXPECT_EQ(cell(wavesTable(v), 2, 1), QStringLiteral("wave"));
        EXPECT_EQ(rowsOf(eventsTable(v)), 42);
        EXPECT_EQ(minLines->value(), 2);
        EXPECT_EQ(v.params().minLines, 2);
        EXPECT_TRUE(rhythm->text().startsWith(QStringLiteral("Finding waves was stopped: the waves shown are those "
                                                             "found before")))
            << rhythm->text().toStdString();
        EXPECT_TRUE(rhythm->text().endsWith(shownRhythm)) << rhythm->text().toStdString();
        Keys::resetQuit();
        Keys::resetCancel();

        // The same data read again (the view shown again, a file read that changed no
        // value) and stopped: their waves still hold.
        {
            HeldAnalysis held(v, stop);
            v.FollowData();
            EXPECT_TRUE(held.turnedMeanwhile());
        }
        EXPECT_EQ(shownNumbers(v), before);
        EXPECT_TRUE(rhythm->text().startsWith(QStringLiteral("Finding waves was stopped")));
        Keys::resetQuit();
        Keys::resetCancel();
    }

    // Data changed under the view and their reading stopped: the waves of the data before
    // are not shown as theirs.
    for (int f = 1; f <= kFrames; ++f)
        Init::BorderBuf.set(5, f, 2, Init::BorderBuf(5, f, 2) + 1);
    {
        HeldAnalysis held(v, [] { Keys::requestCancel(); });
        v.FollowData();
    }
    EXPECT_TRUE(v.result().waves.empty());
    EXPECT_EQ(rowsOf(wavesTable(v)), 0);
    EXPECT_EQ(rowsOf(eventsTable(v)), 0);
    EXPECT_TRUE(rhythm->text().contains(QStringLiteral("press Find waves to find them"))) << rhythm->text().toStdString();
    Keys::resetCancel();
    // With nothing shown to keep, a stop shows nothing either.
    {
        HeldAnalysis held(v, [] { Keys::requestCancel(); });
        find->click();
    }
    EXPECT_EQ(rowsOf(wavesTable(v)), 0);
    Keys::resetCancel();
    find->click();
    EXPECT_EQ(rowsOf(wavesTable(v)), 3);
    EXPECT_EQ(rowsOf(eventsTable(v)), 42);
    EXPECT_FALSE(rhythm->text().contains(QStringLiteral("stopped")));
    DataFiles::setWaiter({});
}

TEST(BorderWaves, ExportWavesWritesTheTablesWithTheViewsParameters)
{
    BorderWavesView& v = openView();
    Init::TrackMode = 2;
    auto* smoothing = v.findChild<QDoubleSpinBox*>(QStringLiteral("WavesSmoothing"));
    ASSERT_NE(smoothing, nullptr);
    smoothing->setValue(0.4);
    QTemporaryDir dir;
    scripted().saveFiles.push_back(dir.filePath(QStringLiteral("gut.csv")));
    App::instance().Invoke(QStringLiteral("FileExportWaves"));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    for (const char* name : {"gut.waves.csv", "gut.events.csv", "gut.rhythm.csv"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QLatin1String(name)))) << name;
    QFile json(dir.filePath(QStringLiteral("gut.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject w = QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("waves")).toObject();
    EXPECT_DOUBLE_EQ(w.value("parameters").toObject().value("smoothing_s").toDouble(), 0.4);
    EXPECT_EQ(w.value("quantity").toString(), QStringLiteral("diameter"));
    QFile waves(dir.filePath(QStringLiteral("gut.waves.csv")));
    ASSERT_TRUE(waves.open(QIODevice::ReadOnly));
    EXPECT_EQ(waves.readAll().count('\n'), 4);   // the header and three rows
    // Data never saved nor read come from no file.
    EXPECT_TRUE(w.value("source").toObject().value("file").isNull());

    // The same data saved and read back through File > Open Border file: the export names
    // the file the data were read from.
    const QString bor = dir.filePath(QStringLiteral("tube.bor"));
    scripted().saveFiles.push_back(bor);
    App::instance().Invoke(QStringLiteral("FileSaveTrackedData"));
    ASSERT_TRUE(QFile::exists(bor)) << scripted().messages.join('\n').toStdString();
    scripted().openFiles.push_back(bor);
    App::instance().Invoke(QStringLiteral("FileOpenBorderFile"));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    scripted().saveFiles.push_back(dir.filePath(QStringLiteral("read.csv")));
    App::instance().Invoke(QStringLiteral("FileExportWaves"));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    QFile readJson(dir.filePath(QStringLiteral("read.json")));
    ASSERT_TRUE(readJson.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(readJson.readAll()).object().value(QStringLiteral("waves")).toObject();
    EXPECT_TRUE(r.value("source").toObject().value("file").toString().endsWith(QStringLiteral("tube.bor")))
        << QJsonDocument(r.value("source").toObject()).toJson().toStdString();

    // A mode without waves says so and writes nothing.
    Init::TrackMode = 3;
    App::instance().Invoke(QStringLiteral("FileExportWaves"));
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages.front().contains(QStringLiteral("Nothing was written")));
}

TEST(BorderWaves, ExportWavesInTheDotModeReadsThePairsDistances)
{
    fillStore();
    // Dots 1 and 2 on the tube's two walls at line 5; dot 3 beside dot 1.
    WaveTube::Tube t;
    t.lines = 1;
    t.seconds = kFrames / 25.0;
    t.noiseMm = 0;
    WaveTube::AddTrain(t, {0, 1, 1, 0, 0.3, 4}, 3, 8, 24);
    const Waves::Series s = WaveTube::Make(t);
    Init::TrackMode = 1;
    Init::DotType = 1;
    Init::NumberOfDots = 3;
    for (int f = 1; f <= kFrames; ++f) {
        const int half = int(std::lround(s.values[0][size_t(f - 1)] * kPxPerMm / 2));
        Init::BufDotX.set(1, f, 100);
        Init::BufDotY.set(1, f, 150 - half);
        Init::BufDotX.set(2, f, 100);
        Init::BufDotY.set(2, f, 150 + half);
        Init::BufDotX.set(3, f, 200);
        Init::BufDotY.set(3, f, 150 - half);
    }
    Init::DotDataAvailable = true;
    Init::DotList.set(1, 1, 1);
    Init::DotList.set(1, 2, 2);
    Init::DotList.set(2, 1, 1);
    Init::DotList.set(2, 2, 3);
    Init::NrDotpairs = 2;
    Init::DotListAvailable = true;
    QTemporaryDir dir;
    scripted().saveFiles.push_back(dir.filePath(QStringLiteral("dots.csv")));
    App::instance().Invoke(QStringLiteral("FileExportWaves"));
    ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join('\n').toStdString();
    QFile events(dir.filePath(QStringLiteral("dots.events.csv")));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = events.readAll().split('\n');
    // The header, three contractions of pair 1 (at 3, 11 and 19 s), none of pair 2.
    ASSERT_EQ(rows.size(), 5);   // the last is empty after the final CRLF
    for (int r = 1; r <= 3; ++r)
        EXPECT_TRUE(rows[r].startsWith(QByteArray::number(r) + ",1,0,,")) << rows[r].toStdString();
    QFile rhythm(dir.filePath(QStringLiteral("dots.rhythm.csv")));
    ASSERT_TRUE(rhythm.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = rhythm.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    const QList<QByteArray> pair1 = lines[1].split(',');
    ASSERT_GE(pair1.size(), 9);
    EXPECT_EQ(pair1[0] + "," + pair1[1] + "," + pair1[3] + "," + pair1[6], QByteArray("line,1,whole,3"));
    EXPECT_NEAR(pair1[8].toDouble(), 7.5, 1e-6);   // every 8 s
    QFile json(dir.filePath(QStringLiteral("dots.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject w = QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("waves")).toObject();
    EXPECT_EQ(w.value("quantity").toString(), QStringLiteral("dot distance"));
}
