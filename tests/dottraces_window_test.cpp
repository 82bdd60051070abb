// The dot traces window offscreen: its opening state, the traces where the values put
// them, the pointer's read-outs over the cached plot, marks, keys, zoom and scroll, the
// value dialog's cases, the pattern tab, the export and print targets, and states that
// must not fail.
#include "app/app.h"
#include "dottraces/dotdialog.h"
#include "platform/menuitems.h"
#include "platform/plottarget.h"

#include "dottraces_fixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <climits>
#include <cmath>
#include <functional>

namespace {

// Counts full plots of the canvas (a pointer move must cause none).
class PaintCounter {
public:
    explicit PaintCounter(Canvas* c) : m_canvas(c), m_original(c->onPaint)
    {
        c->onPaint = [this](Graphics& g) {
            ++paints;
            m_original(g);
        };
    }
    ~PaintCounter() { m_canvas->onPaint = m_original; }
    int paints = 0;

private:
    Canvas* m_canvas;
    std::function<void(Graphics&)> m_original;
};

// "Name: caption" for every caption shown on the window that its control cuts off.
QStringList clippedCaptions(Form& form)
{
    form.grab();
    QStringList clipped;
    for (QWidget* w : form.content()->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&form))
            continue;
        QString text;
        QRect room;
        if (const auto* l = qobject_cast<const QLabel*>(w)) {
            text = l->text();
            room = l->contentsRect();
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = text = b->text();
            const QStyle::SubElement e = qobject_cast<const QCheckBox*>(b)      ? QStyle::SE_CheckBoxContents
                                         : qobject_cast<const QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                                                                : QStyle::SE_PushButtonContents;
            room = b->style()->subElementRect(e, &opt, b);
        } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.currentText = text = c->currentText();
            room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        }
        if (room.isNull() || text.isEmpty())
            continue;
        const QFontMetrics fm = w->fontMetrics();
        const QRect used = fm.boundingRect(QRect(0, 0, room.width(), INT_MAX), Qt::TextExpandTabs, text);
        if (used.width() > room.width() || used.height() > room.height() + 2)
            clipped << QStringLiteral("%1: \"%2\"").arg(w->objectName(), text);
    }
    for (TabPanel* panel : form.content()->findChildren<TabPanel*>())
        for (int i = 0; i < panel->tabBar()->count(); ++i)
            if (!QRect(0, 0, panel->width(), panel->tabBar()->height()).contains(panel->tabBar()->tabRect(i)))
                clipped << panel->tabBar()->tabText(i);
    return clipped;
}

} // namespace

class DotWindowOpened : public DotWindowTest {
protected:
    static void SetUpTestSuite() { App::instance(); }
};

TEST_F(DotWindowOpened, OpensWithItsDefaultsAndTheControlsBesideTheCanvas)
{
    DotWindow& w = window();
    EXPECT_EQ(w.windowTitle(), "Dot Window   (#2)    ()   ()");
    EXPECT_EQ(w.Range, 0);
    EXPECT_EQ(Init::DotTraceWindowFrame, 0);
    EXPECT_EQ(w.get<QLineEdit>("EditPatternStopNr")->text(), "0");
    EXPECT_EQ(w.get<QLineEdit>("EditPatternStartNr")->text(), "1");

    // The right-hand column 20 pixels right of the canvas, the bottom row 20 below it.
    for (const char* name : {"PushIncAmplf", "PushDecAmplf", "PushVZoomPlus", "PushZoomY", "PushVZoomMin", "VScroll"})
        EXPECT_EQ(w.windowPos(w.control(name)).x(), 1025) << name;
    for (const char* name : {"PushHZoomMin", "PushZoomX", "PushHZoomPlus", "HScroll"})
        EXPECT_EQ(w.windowPos(w.control(name)).y(), 680) << name;
    EXPECT_EQ(w.control("VScroll")->height(), 553);
    EXPECT_EQ(w.control("HScroll")->width(), 664);
    EXPECT_EQ(w.windowPos(canvas()), QPoint(215, 10));
    EXPECT_EQ(canvas()->size(), QSize(790, 650));

    auto checked = [&](const char* name) { return w.get<QCheckBox>(name)->isChecked(); };
    EXPECT_TRUE(checked("CheckPlotMarks"));
    EXPECT_TRUE(checked("CheckPlotTimes"));
    EXPECT_FALSE(checked("CheckPlotFrames"));
    EXPECT_FALSE(checked("CheckStickToBaseLine"));
    EXPECT_FALSE(checked("CheckPlotCurrentFrame"));
    EXPECT_EQ(checked("CheckPlotHeader"), Init::PlotDotHeader);
    EXPECT_EQ(checked("CheckPlotAmplitude"), Init::PlotAmplitude);
    EXPECT_EQ(checked("CheckDrawBaseLine"), Init::DrawBaseLine);
    // The box and the flag agree.
    EXPECT_FALSE(Init::PlotFrameBackGround);
    EXPECT_TRUE(w.get<QRadioButton>("RadioFindMax1")->isChecked());
    EXPECT_FALSE(w.control("PushUnhideAllTraces")->isEnabled());
    EXPECT_FALSE(w.control("HScroll")->isEnabled());
    EXPECT_FALSE(w.control("VScroll")->isEnabled());

    EXPECT_EQ(text("PushAmplf"), "Amplification: 1");
    EXPECT_EQ(text("PushZoomX"), "100 %");
    EXPECT_EQ(text("PushZoomY"), "100 %");
    EXPECT_EQ(text("PushWindowMinMax"), "bracket size (30fr)");
    EXPECT_EQ(MenuItems::DotWindowdotsize()->text(), "dot size (3)");
    EXPECT_EQ(Init::DotPlotMode, 1);
    EXPECT_EQ(w.CurrTraceNr, 1);
    EXPECT_EQ(w.OrgX, 20);
    EXPECT_EQ(w.CanvasSizeX, 730);
    EXPECT_EQ(w.VisibleWidth, 790);
    EXPECT_EQ(w.VisibleHeight, 570);
    EXPECT_EQ(w.get<QComboBox>("PopupTracingMode")->count(), 7);
    EXPECT_EQ(w.get<QComboBox>("PopupTracingMode")->itemText(1), "Vertical ");
}

TEST_F(DotWindowOpened, EveryCaptionFitsItsControl)
{
    DotWindow& w = window();
    track();
    Init::DotAmplf = 0.0625;
    w.get<QPushButton>("PushIncAmplf")->click();
    w.get<QPushButton>("PushHZoomPlus")->click();
    for (int i = 0; i < 3; ++i)
        w.get<QPushButton>("PushVZoomPlus")->click();
    w.FindWin = 300;
    scripted().modalAnswers.push_back(typeAndAccept("300"));
    w.get<QPushButton>("PushWindowMinMax")->click();
    move(300, 97 - 13);
    w.show();
    for (int kind = 0; kind < 7; ++kind) {
        w.get<QComboBox>("PopupTracingMode")->setCurrentIndex(kind);
        const QStringList clipped = clippedCaptions(w);
        EXPECT_TRUE(clipped.isEmpty()) << kind << ":\n" << clipped.join('\n').toStdString();
    }
    w.get<TabPanel>("TabPanel1")->setValue(1);
    EXPECT_TRUE(clippedCaptions(w).isEmpty()) << clippedCaptions(w).join('\n').toStdString();
    w.get<TabPanel>("TabPanel1")->setValue(0);
    w.hide();
}

TEST_F(DotWindowOpened, PaintShowsTheTabUpOnlyWithData)
{
    DotWindow& w = window();
    auto* tabs = w.get<TabPanel>("TabPanel1");
    // No data: only the title; the controls around the canvas keep their visibility.
    tabs->setValue(1);
    EXPECT_EQ(Init::DotPlotMode, 2);
    EXPECT_EQ(count(kWhite, 0, 0, 790, 650), 790 * 650);
    EXPECT_TRUE(w.control("PushZoomX")->isVisibleTo(&w));
    EXPECT_EQ(w.windowTitle(), "Dot Window (#2)  ()   ()");

    track();
    Init::MovieFileName = "clip.mp4";
    Init::DotFileNameOnDisk = "clip.dot";
    canvas()->Refresh();
    EXPECT_EQ(w.windowTitle(), "Dot Window (#2)  (clip.mp4)   (clip.dot)");
    for (const char* name : {"PushZoomX", "PushHZoomMin", "PushHZoomPlus", "HScroll", "PushZoomY", "PushVZoomMin",
                             "PushVZoomPlus", "VScroll", "PushIncAmplf", "PushDecAmplf", "RoundRectangle1"})
        EXPECT_FALSE(w.control(name)->isVisibleTo(&w)) << name;
    // Without a movie the pattern's frame is 720 x 480.
    EXPECT_EQ(pixel(20, 40), kBlack);
    EXPECT_EQ(pixel(739, 519), kBlack);
    tabs->setValue(0);
    EXPECT_TRUE(w.control("RoundRectangle1")->isVisibleTo(&w));
    EXPECT_TRUE(w.control("HScroll")->isVisibleTo(&w));

    // A direct plot does not ask for data: without any it draws the empty frame.
    Init::DotDataAvailable = false;
    Init::NumberOfDots = 0;
    w.PlotDotTracings();
    EXPECT_EQ(pixel(20, 620), kBlack);
}

TEST_F(DotWindowOpened, TracesLieWhereTheirValuesPutThem)
{
    DotWindow& w = window();
    track();
    canvas()->Refresh();
    EXPECT_EQ(w.BufSamples, kFrames);
    EXPECT_EQ(Init::DotTraceWindowFrame, 730);
    EXPECT_DOUBLE_EQ(w.TraceScaleX, 1.0);
    auto expectRows = [&](const std::function<int(int d, int f)>& value, double amplf) {
        for (int d = 1; d <= kDots; ++d) {
            const int base = 97 + 114 * (d - 1);
            for (int s : {5, 100, 333, 729})
                EXPECT_EQ(pixel(20 + s, int(base + value(d, s) * amplf)), d == 1 ? kRed : kBlue)
                    << "row " << d << " sample " << s;
        }
    };
    expectRows([](int d, int f) { return dotX(d, f) - dotX(d, 1); }, 1.0);
    // Nothing at or right of the plot area's right edge.
    EXPECT_EQ(count(kBlue, 750, 60, 1, 540) + count(kRed, 750, 60, 1, 540), 0);

    w.get<QComboBox>("PopupTracingMode")->setCurrentIndex(1);
    expectRows([](int d, int f) { return dotY(d, f) - dotY(d, 1); }, 1.0);
    w.get<QComboBox>("PopupTracingMode")->setCurrentIndex(2);
    expectRows([](int d, int f) {
        const double dx = dotX(d, f) - dotX(d, 1), dy = dotY(d, f) - dotY(d, 1);
        return int(std::sqrt(dx * dx + dy * dy));
    }, 1.0);

    w.get<QComboBox>("PopupTracingMode")->setCurrentIndex(0);
    w.PushIncAmplf_Action();
    expectRows([](int d, int f) { return dotX(d, f) - dotX(d, 1); }, 2.0);
    w.PushDecAmplf_Action();

    // A hidden row leaves no trace; a hidden current row no red at all.
    Init::HiddenDots.set(3, true);
    Init::HiddenDots.set(1, true);
    w.PlotDotTracings();
    EXPECT_EQ(count(kBlue, 21, 280, 728, 90), 0);
    EXPECT_EQ(count(kRed, 21, 60, 728, 540), 0);
    EXPECT_GT(count(kBlue, 21, 180, 728, 60), 100);

    // The base line runs under every row from the margin as far as the samples reach.
    w.get<QCheckBox>("CheckDrawBaseLine")->setChecked(true);
    EXPECT_EQ(pixel(25, 211), kBlack);
    EXPECT_EQ(pixel(740, 211), kBlack);

    // The LED row: flat on the bottom of its band, 3 pixels above the first row, for a
    // constant count, red when current.
    Init::SyncData = true;
    for (int f = 0; f <= kFrames; ++f)
        Init::SyncBuffer.set(f, 400);
    w.PlotDotTracings();
    EXPECT_EQ(pixel(300, 37), kBlack);
    w.CurrTraceNr = 0;
    Init::HiddenDots.clearAll();
    w.PlotDotTracings();
    EXPECT_EQ(pixel(300, 37), kRed);
    EXPECT_EQ(count(kRed, 21, 60, 728, 540), 0);
}

TEST_F(DotWindowOpened, PairAndChainKindsNeedTheirLists)
{
    DotWindow& w = window();
    track();
    w.get<QComboBox>("PopupTracingMode")->setCurrentIndex(4);
    EXPECT_EQ(scripted().beeps, 1);
    // Only the message: no axis, no bar, no rows.
    EXPECT_GT(count(kBlack, 220, 3, 300, 15), 20);
    EXPECT_EQ(pixel(20, 620), kWhite);
    EXPECT_EQ(count(kRed, 0, 0, 790, 650) + count(kBlue, 0, 0, 790, 650), 0);

    // Pairs (1, 2) and (2, 4): two rows, margins for the two-number labels.
    Init::DotList.set(1, 1, 1);
    Init::DotList.set(1, 2, 2);
    Init::DotList.set(2, 1, 2);
    Init::DotList.set(2, 2, 4);
    Init::NrDotpairs = 2;
    Init::DotListAvailable = true;
    w.DotListName = "pairs.txt";
    w.PlotDotTracings();
    EXPECT_EQ(w.OrgX, 50);
    EXPECT_EQ(w.Range, 2);
    EXPECT_EQ(w.StopTrace, 2);
    EXPECT_EQ(w.TraceScaleY, 285);
    for (int s : {10, 300, 699}) {
        const int dy = (dotY(2, s) - dotY(4, s)) - (dotY(2, 1) - dotY(4, 1));
        EXPECT_EQ(pixel(w.geometry().sampleX(s), 40 + 285 + 142 + dy), kBlue) << s;
    }
    EXPECT_GT(count(kRed, 5, 170, 40, 15), 5);  // "1-2"

    // A chain 1-3-5: row 2 adds the second link's change to the first's.
    Init::ChainBuf.set(0, 2);
    Init::ChainBuf.set(1, 1);
    Init::ChainBuf.set(2, 3);
    Init::ChainBuf.set(3, 5);
    Init::ChainListAvailable = true;
    w.get<QComboBox>("PopupTracingMode")->setCurrentIndex(6);
    EXPECT_EQ(w.Range, 2);
    for (int s : {10, 300}) {
        auto link = [&](int c, int d) {
            const double dx = (dotX(c, s) - dotX(d, s)) - (dotX(c, 1) - dotX(d, 1));
            const double dy = (dotY(c, s) - dotY(d, s)) - (dotY(c, 1) - dotY(d, 1));
            return std::sqrt(dx * dx + dy * dy);
        };
        const int row1 = int(link(1, 3));
        EXPECT_EQ(w.BufTrace(1, s), row1);
        EXPECT_EQ(w.BufTrace(2, s), int(row1 + link(3, 5)));
    }
    Init::ChainListAvailable = false;
    scripted().reset();
    w.PlotDotTracings();
    EXPECT_EQ(scripted().beeps, 1);
}

TEST_F(DotWindowOpened, PointerReadsTheRowUnderItOverTheCachedPlot)
{
    DotWindow& w = window();
    track();
    canvas()->Refresh();
    const QImage plot = canvas()->plotImage().copy();
    PaintCounter counter(canvas());

    move(120, 100);
    EXPECT_EQ(Init::CurrFrameNr, 100);
    EXPECT_EQ(text("MFrameLabel"), "100");
    EXPECT_EQ(text("MTimeLabel"), "3.96");  // frame 1 at 0 s
    EXPECT_EQ(text("MTraceNrLabel"), "1");
    EXPECT_EQ(text("MAmplLabel"), "-3 px");
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(canvas()->plotImage(), plot);
    // The cross, in the pen the plot left.
    EXPECT_EQ(pixel(120, 94), kBlack);
    EXPECT_EQ(pixel(117, 100), kBlack);

    // Outside the plot zone nothing changes, the cross included.
    for (auto [x, y] : {std::pair{20, 300}, {770, 300}, {300, 10}, {300, 640}})
        move(x, y);
    EXPECT_EQ(text("MFrameLabel"), "100");
    EXPECT_EQ(pixel(120, 94), kBlack);

    // With "find Max" the bracket of 30 frames replaces the cross.
    w.get<QRadioButton>("RadioFindMax")->click();
    move(200, 300);
    EXPECT_EQ(pixel(120, 94), plot.pixel(120, 94));
    EXPECT_EQ(pixel(185, 300), kBlack);
    EXPECT_EQ(pixel(215, 309), kBlack);
    EXPECT_EQ(pixel(200, 294), kWhite);
    w.get<QRadioButton>("RadioFindMin")->click();
    move(200, 300);
    EXPECT_EQ(pixel(185, 291), kBlack);
    EXPECT_EQ(counter.paints, 0);

    // Auto-trace: the row under the pointer, replotted red once when it changes.
    w.get<QCheckBox>("CheckAutoTrace")->setChecked(true);
    counter.paints = 0;
    move(300, 330);
    EXPECT_EQ(w.CurrTraceNr, 3);
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(pixel(20 + 100, 97 + dotX(1, 100) - dotX(1, 1)), kBlue);
    EXPECT_GT(count(kRed, 21, 280, 728, 90), 100);
    move(310, 335);
    EXPECT_EQ(counter.paints, 1);
    move(300, 639);
    EXPECT_EQ(w.CurrTraceNr, kDots);
    move(300, 20);
    EXPECT_EQ(w.CurrTraceNr, 1);
    Init::SyncData = true;
    move(300, 20);
    EXPECT_EQ(w.CurrTraceNr, 0);
    EXPECT_EQ(text("MTraceNrLabel"), "S");

    // Amplitudes in stored pixels: divided by the amplification, or shown in millimetres.
    w.get<QCheckBox>("CheckAutoTrace")->setChecked(false);
    w.CurrTraceNr = 1;
    Init::DotAmplf = 2.0;
    move(300, 77);
    EXPECT_EQ(text("MAmplLabel"), "10 px");
    Init::DotAmplf = 1.0;
    Init::Calibrated = true;
    Init::CalibPixels = 50;
    Init::CalibMillimeters = 10.0;
    move(300, 97 - 12);
    EXPECT_EQ(text("MAmplLabel"), "2.4 mm");
    move(300, 97 + 12);
    EXPECT_EQ(text("MAmplLabel"), "-2.4 mm");

    // The pointer gone from the plot: the read-outs name its first frame again.
    move(120, 100);
    EXPECT_EQ(text("MFrameLabel"), "100");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas(), &leave);
    EXPECT_EQ(text("MFrameLabel"), "1");
    EXPECT_EQ(text("MTimeLabel"), "0");
    EXPECT_EQ(text("MAmplLabel"), " ");
}

TEST_F(DotWindowOpened, ClicksSetMarksAndTheSearchFindsTheTracesExtremes)
{
    DotWindow& w = window();
    track();
    canvas()->Refresh();

    // At the pointer: its frame and the amplitude under it; the y of the click plays no part.
    move(120, 90);
    w.DotCanvas_MouseDown(120, 400);
    ASSERT_EQ(Init::NumberOfDotMarks, 1);
    const double row1[] = {1, 1, 1, 100, 7};
    for (int c = 1; c <= 5; ++c)
        EXPECT_DOUBLE_EQ(Init::DotMarksBuf(1, c), row1[c - 1]) << c;
    EXPECT_EQ(pixel(120, 80), kRed);
    EXPECT_EQ(pixel(120, 99), kRed);
    // A click on the margin's edge sets none; one pixel right of it does.
    click(20, 97);
    EXPECT_EQ(Init::NumberOfDotMarks, 1);
    click(21, 97);
    EXPECT_EQ(Init::NumberOfDotMarks, 2);

    // "find Max": the highest point (smallest sample) of row 1 within frames 265..295.
    auto extreme = [](int d, int lo, int hi, bool highest) {
        int best = 0, at = -1;
        for (int f = lo; f <= hi; ++f) {
            const int v = dotX(d, f) - dotX(d, 1);
            if (at == -1 || (highest ? v < best : v > best)) {
                best = v;
                at = f;
            }
        }
        return std::pair{best, at};
    };
    w.get<QRadioButton>("RadioFindMax")->click();
    click(300, 97);
    auto [top, topFrame] = extreme(1, 265, 295, true);
    EXPECT_EQ(Init::DotMarksBuf(3, 2), 2.0);
    EXPECT_EQ(Init::DotMarksBuf(3, 4), double(topFrame));
    EXPECT_EQ(Init::DotMarksBuf(3, 5), double(-top));
    // Drawn over its sample, the oval hanging from the tick's top.
    const int x = 20 + topFrame, y = 97 - (-top);
    EXPECT_EQ(pixel(x, y - 10), kRed);
    EXPECT_EQ(pixel(x, y + 10), kRed);
    EXPECT_GT(count(kRed, x - 3, y - 10, 7, 3), 6);

    w.get<QRadioButton>("RadioFindMin")->click();
    click(500, 97);
    auto [low, lowFrame] = extreme(1, 465, 495, false);
    EXPECT_EQ(Init::DotMarksBuf(4, 2), 3.0);
    EXPECT_EQ(Init::DotMarksBuf(4, 4), double(lowFrame));
    EXPECT_EQ(Init::DotMarksBuf(4, 5), double(-low));

    // A bracket wholly after the tracked frames finds nothing: a plain mark at the pointer.
    Init::NrTrackedFrames = 200;
    w.PlotDotTracings();
    click(420, 97);
    EXPECT_EQ(Init::DotMarksBuf(5, 2), 1.0);
    EXPECT_EQ(Init::DotMarksBuf(5, 4), 400.0);
    Init::NrTrackedFrames = kFrames;

    // On the LED row a mark has a copy for the LED file.
    w.get<QRadioButton>("RadioFindMax1")->click();
    Init::SyncData = true;
    w.CurrTraceNr = 0;
    click(150, 30);
    EXPECT_EQ(Init::DotMarksBuf(6, 3), 0.0);
    ASSERT_EQ(Init::NumberOfSyncMarks, 1);
    EXPECT_EQ(Init::SyncMarksBuf(1, 1), 1);
    EXPECT_EQ(Init::SyncMarksBuf(1, 4), 130);

    // "stick to baseline": every mark on its row's base line.
    w.CurrTraceNr = 1;
    w.get<QCheckBox>("CheckStickToBaseLine")->setChecked(true);
    EXPECT_EQ(w.StickMark, 2);
    EXPECT_EQ(pixel(120, 87), kRed);
    EXPECT_EQ(pixel(120, 107), kRed);

    // A full table refuses a mark with a beep.
    scripted().reset();
    Init::NumberOfDotMarks = 2500;
    click(130, 97);
    EXPECT_EQ(Init::NumberOfDotMarks, 2500);
    EXPECT_EQ(scripted().beeps, 1);
}

TEST_F(DotWindowOpened, KeysDeleteMarksHideAndStepTraces)
{
    DotWindow& w = window();
    track();
    canvas()->Refresh();
    canvas()->setFocus();

    key(Qt::Key_Tab);
    EXPECT_EQ(w.CurrTraceNr, 2);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(w.CurrTraceNr, kDots);
    key(Qt::Key_Down);
    EXPECT_EQ(w.CurrTraceNr, 1);
    key(Qt::Key_Up);
    EXPECT_EQ(w.CurrTraceNr, kDots);
    Init::SyncData = true;
    key(Qt::Key_Tab);
    EXPECT_EQ(w.CurrTraceNr, 0);
    EXPECT_EQ(text("MTraceNrLabel"), "0");
    Init::SyncData = false;

    // H hides the selected row and moves on; "unhide all traces" brings them back.
    w.CurrTraceNr = 2;
    key(Qt::Key_H);
    EXPECT_TRUE(Init::HiddenDots(2));
    EXPECT_EQ(w.CurrTraceNr, 3);
    EXPECT_TRUE(w.control("PushUnhideAllTraces")->isEnabled());
    key(Qt::Key_H);
    w.CurrTraceNr = 1;
    key(Qt::Key_Tab);
    EXPECT_EQ(w.CurrTraceNr, 4);
    // Every row hidden: stepping stays where it is.
    for (int r = 1; r <= kDots; ++r)
        Init::HiddenDots.set(r, true);
    key(Qt::Key_Tab);
    EXPECT_EQ(w.CurrTraceNr, 4);
    Init::HiddenDots.set(0, true);
    w.get<QPushButton>("PushUnhideAllTraces")->click();
    EXPECT_FALSE(Init::HiddenDots(3));
    EXPECT_TRUE(Init::HiddenDots(0));
    EXPECT_FALSE(w.control("PushUnhideAllTraces")->isEnabled());
    Init::HiddenDots.set(0, false);

    // D: the selected row's marks within 4 frames of the pointer, one beep each.
    addMark(1, 96, 3);
    addMark(1, 104, 3);
    addMark(1, 105, 3);
    addMark(2, 100, 3);
    w.CurrTraceNr = 1;
    move(120, 100);
    scripted().reset();
    key(Qt::Key_D);
    EXPECT_EQ(scripted().beeps, 2);
    const double states[] = {-1, -1, 1, 1};
    for (int m = 1; m <= 4; ++m)
        EXPECT_EQ(Init::DotMarksBuf(m, 1), states[m - 1]) << m;
    EXPECT_EQ(Init::NumberOfDotMarks, 4);

    // D held while Tab is pressed: both in the same event.
    scripted().reset();
    QTest::keyPress(canvas(), Qt::Key_D);
    key(Qt::Key_Tab);
    QTest::keyRelease(canvas(), Qt::Key_D);
    EXPECT_EQ(scripted().beeps, 4);
    EXPECT_EQ(w.CurrTraceNr, 2);

    // K: every mark of the selected row.
    scripted().reset();
    key(Qt::Key_K);
    EXPECT_EQ(scripted().beeps, 1);
    EXPECT_EQ(Init::DotMarksBuf(4, 1), -1.0);
    EXPECT_EQ(Init::DotMarksBuf(3, 1), 1.0);

    // Deleting an LED-row mark deletes its copy for the LED file as well.
    Init::SyncData = true;
    w.CurrTraceNr = 0;
    click(200, 30);
    click(400, 30);
    ASSERT_EQ(Init::NumberOfSyncMarks, 2);
    move(200, 30);
    key(Qt::Key_D);
    EXPECT_EQ(Init::SyncMarksBuf(1, 1), -1);
    EXPECT_EQ(Init::SyncMarksBuf(2, 1), 1);
    w.KillAllDotMarks();
    EXPECT_EQ(Init::SyncMarksBuf(2, 1), -1);
    EXPECT_EQ(Init::NumberOfDotMarks, 0);
    EXPECT_EQ(Init::NumberOfSyncMarks, 2);
}

TEST_F(DotWindowOpened, ZoomScrollAndAmplificationButtons)
{
    DotWindow& w = window();
    track();
    canvas()->Refresh();
    auto* hscroll = w.get<QScrollBar>("HScroll");
    auto press = [&](const char* name) { w.get<QPushButton>(name)->click(); };

    press("PushHZoomMin");
    EXPECT_DOUBLE_EQ(w.DotZoomX, 0.5);
    EXPECT_EQ(text("PushZoomX"), "50%");
    EXPECT_FALSE(hscroll->isEnabled());
    EXPECT_EQ(w.OffsetX, 0);
    // Below 100 % the traces take the left part of the plot: two samples a column, the first drawn.
    EXPECT_EQ(pixel(20 + 50, 97 + dotX(1, 99) - dotX(1, 1)), kRed);
    press("PushHZoomPlus");
    EXPECT_EQ(text("PushZoomX"), "100%");
    EXPECT_FALSE(hscroll->isEnabled());
    press("PushHZoomPlus");
    EXPECT_TRUE(hscroll->isEnabled());
    EXPECT_EQ(hscroll->maximum(), 790);

    // Scrolled by 300 at 200 %: sample s at 2s - 280.
    hscroll->setValue(300);
    EXPECT_EQ(w.OffsetX, 300);
    EXPECT_EQ(pixel(2 * 200 - 280, 97 + dotX(1, 200) - dotX(1, 1)), kRed);
    move(120, 100);
    EXPECT_EQ(Init::CurrFrameNr, 200);

    // A disabled bar's change keeps the offset and still replots.
    {
        PaintCounter counter(canvas());
        hscroll->setEnabled(false);
        w.HScroll_ValueChanged();
        EXPECT_EQ(w.OffsetX, 300);
        EXPECT_EQ(counter.paints, 1);
        hscroll->setEnabled(true);
    }

    press("PushVZoomPlus");
    press("PushVZoomPlus");
    EXPECT_DOUBLE_EQ(w.DotZoomY, 4.0);
    EXPECT_EQ(text("PushZoomY"), "400%");
    EXPECT_EQ(w.get<QScrollBar>("VScroll")->maximum(), 3 * 570);
    press("PushVZoomMin");
    press("PushVZoomMin");
    press("PushVZoomMin");
    EXPECT_DOUBLE_EQ(w.DotZoomY, 0.5);
    EXPECT_EQ(w.OffsetY, 0);
    EXPECT_FALSE(w.control("VScroll")->isEnabled());

    press("PushIncAmplf");
    press("PushIncAmplf");
    EXPECT_DOUBLE_EQ(Init::DotAmplf, 4.0);
    press("PushDecAmplf");
    press("PushDecAmplf");
    EXPECT_DOUBLE_EQ(Init::DotAmplf, 1.0);
    EXPECT_EQ(text("PushAmplf"), "Amplf: 1");

    // A negative zoom typed into the dialog becomes 0 at the next "-".
    scripted().modalAnswers.push_back(typeAndAccept("-50"));
    press("PushZoomX");
    EXPECT_DOUBLE_EQ(w.DotZoomX, -0.5);
    press("PushHZoomMin");
    EXPECT_DOUBLE_EQ(w.DotZoomX, 0.0);
    EXPECT_EQ(text("PushZoomX"), "0%");
    move(300, 300);
    click(300, 300);
}

TEST_F(DotWindowOpened, EveryCaseOfTheValueDialog)
{
    DotWindow& w = window();
    track();
    canvas()->Refresh();
    struct Case {
        int number;
        const char* opener;  // the window's button, or none for the menu's cases
        const char* prompt;
        const char* shown;
        const char* typed;
        std::function<void()> check;
    } cases[] = {
        {6, "PushAmplf", "Give nr amplification level", "1", "2",
         [&] { EXPECT_DOUBLE_EQ(Init::DotAmplf, 2.0); EXPECT_EQ(text("PushAmplf"), "Amplification: 2"); }},
        {9, "PushZoomX", "Give new horizontal Zoom", "100", "50",
         [&] { EXPECT_DOUBLE_EQ(w.DotZoomX, 0.5); EXPECT_EQ(text("PushZoomX"), "50%"); }},
        {9, "PushZoomX", "Give new horizontal Zoom", "50", "100", [&] { EXPECT_DOUBLE_EQ(w.DotZoomX, 1.0); }},
        {10, "PushZoomY", "Give new vertical Zoom", "100", "250",
         [&] {
             EXPECT_DOUBLE_EQ(w.DotZoomY, 2.5);
             EXPECT_EQ(text("PushZoomY"), "250%");
             // The dialog changes the zoom alone.
             EXPECT_FALSE(w.control("VScroll")->isEnabled());
         }},
        {11, "PushRef", "Give Reference time (in sec)", "0", "2.5",
         [&] {
             EXPECT_DOUBLE_EQ(w.DotReferenceTime, 2.5);
             // 2.5 s at 25 fps is frame 63.5 (frame 1 at 0 s).
             EXPECT_EQ(pixel(20 + 62, 300), qRgb(100, 100, 100));
         }},
        {13, "PushButton4", "Give a new amplification of Led display", "0.02", "0.5",
         [&] { EXPECT_DOUBLE_EQ(Init::LedAmplf, 0.5); }},
        {14, "PushWindowMinMax", "Give a new bracket size (in frames)", "30", "12",
         [&] { EXPECT_EQ(w.FindWin, 12); EXPECT_EQ(text("PushWindowMinMax"), "bracket size (12fr)"); }},
        {2, nullptr, "Give new Begin Frame nr", "1", "-3", [&] { EXPECT_EQ(Init::DotTraceBeginFrame, 1); }},
        // The plot after OK cuts a window passing the last frame to end there.
        {3, nullptr, "Give new Window Frame nr", "730", "800", [&] { EXPECT_EQ(Init::DotTraceWindowFrame, 730); }},
        {3, nullptr, "Give new Window Frame nr", "730", "", [&] { EXPECT_EQ(Init::DotTraceWindowFrame, 0); }},
        // The read-outs name the plot's new first frame, not the one named before.
        {2, nullptr, "Give new Begin Frame nr", "1", "70",
         [&] { EXPECT_EQ(Init::DotTraceBeginFrame, 70); EXPECT_EQ(text("MFrameLabel"), "70"); }},
        {2, nullptr, "Give new Begin Frame nr", "70", "1",
         [&] { EXPECT_EQ(Init::DotTraceBeginFrame, 1); EXPECT_EQ(text("MFrameLabel"), "1"); }},
        {4, nullptr, "Give new Zoom step (25% = default)", "25", "10", [&] { EXPECT_DOUBLE_EQ(Init::ZoomStep, 0.1); }},
        {5, nullptr, "Give new size for dots", "3", "5",
         [&] { EXPECT_EQ(Init::OvalSize, 5); EXPECT_EQ(MenuItems::DotWindowdotsize()->text(), "dot size (5)"); }},
        {15, nullptr, "Give your text for the dot trace header", "", "my header",
         [&] { EXPECT_TRUE(w.UserHeader); EXPECT_EQ(w.UserHeaderString, "my header"); }},
    };
    for (const Case& c : cases) {
        QString prompt, shown;
        scripted().modalAnswers.push_back(inspectDialog(
            [&](QDialog& d) {
                prompt = d.findChild<QLabel*>("DialogLabel")->text();
                auto* e = d.findChild<QLineEdit*>();
                shown = e->text();
                EXPECT_EQ(e->selectedText(), e->text());
            },
            typeAndAccept(c.typed)));
        PaintCounter counter(canvas());
        if (c.opener) {
            w.get<QPushButton>(c.opener)->click();
        } else {
            Init::DialogNr = c.number;
            DotDialog::Show();
        }
        EXPECT_EQ(Init::DialogNr, c.number);
        EXPECT_EQ(prompt, c.prompt) << c.number;
        EXPECT_EQ(shown, c.shown) << c.number;
        EXPECT_EQ(counter.paints, 1) << c.number;
        c.check();
    }

    // Cancel of the header case switches the user header off and keeps its text.
    scripted().modalAnswers.push_back(cancelDialog());
    Init::DialogNr = 15;
    DotDialog::Show();
    EXPECT_FALSE(w.UserHeader);
    QString shown;
    scripted().modalAnswers.push_back(
        inspectDialog([&](QDialog& d) { shown = d.findChild<QLineEdit*>()->text(); }, cancelDialog()));
    DotDialog::Show();
    EXPECT_EQ(shown, "my header");
    // Cancel in another case stores nothing but replots.
    PaintCounter counter(canvas());
    scripted().modalAnswers.push_back(cancelDialog());
    w.get<QPushButton>("PushAmplf")->click();
    EXPECT_DOUBLE_EQ(Init::DotAmplf, 2.0);
    EXPECT_EQ(counter.paints, 1);
}

TEST_F(DotWindowOpened, PatternTabDrawsPathsAndTheNumbersFollowThePointer)
{
    DotWindow& w = window();
    // The scale bar away from the dots' numbers.
    Init::OrgXCalib = 400;
    Init::OrgYCalib = 300;
    // Data of a video the window has not seen: the paths run to its last frame.
    track(3);
    canvas()->Refresh();
    w.get<TabPanel>("TabPanel1")->setValue(1);
    EXPECT_EQ(w.StopPatternFrameNr, kFrames);
    EXPECT_EQ(w.get<QLineEdit>("EditPatternStopNr")->text(), "731");
    const QPoint at1(20 + dotX(1, 300), 40 + dotY(1, 300));
    EXPECT_EQ(pixel(at1.x(), at1.y()), kRed);

    // The numbers stand 20 pixels left of and above each dot's first position.
    auto labelBox = [](int d) { return QRect(dotX(d, 1), 40 + dotY(d, 1) - 20 - 12, 12, 13); };
    auto inBox = [&](QRgb c, int d) {
        const QRect r = labelBox(d);
        return count(c, r.x(), r.y(), r.width(), r.height());
    };
    EXPECT_GT(inBox(kRed, 1), 5);

    PaintCounter counter(canvas());
    // Over no number: every number in its selection colour.
    move(700, 500);
    EXPECT_EQ(text("MFrameLabel"), " ");
    EXPECT_EQ(text("MTimeLabel"), " ");
    EXPECT_EQ(text("MTraceNrLabel"), " ");
    EXPECT_EQ(inBox(kRed, 1), 0);
    EXPECT_GT(inBox(kBlack, 1), 5);
    // Over dot 2's number: red, and named in the read-out.
    const QRect box2 = labelBox(2);
    move(box2.x() + 3, box2.bottom() - 2);
    EXPECT_EQ(w.CurrDotNr, 2);
    EXPECT_EQ(text("MTraceNrLabel"), "2");
    EXPECT_GT(inBox(kRed, 2), 5);
    // A click selects it (blue); away from it, it stays blue and the others black.
    w.DotCanvas_MouseDown(0, 0);
    EXPECT_EQ(w.SelectedDots(2), 1);
    EXPECT_GT(inBox(kBlue, 2), 5);
    move(700, 500);
    EXPECT_GT(inBox(kBlue, 2), 5);
    EXPECT_EQ(inBox(kBlue, 1), 0);
    // A second click, wherever the pointer is, deselects the dot highlighted last.
    w.DotCanvas_MouseDown(700, 500);
    EXPECT_EQ(w.SelectedDots(2), 0);
    EXPECT_EQ(counter.paints, 0);

    // Hidden dots have neither path nor number; a start after the stop leaves numbers only.
    Init::HiddenDots.set(1, true);
    w.PlotDotPatterns();
    EXPECT_EQ(pixel(at1.x(), at1.y()), kWhite);
    Init::HiddenDots.set(1, false);
    w.get<QLineEdit>("EditPatternStartNr")->setText("600");
    w.get<QLineEdit>("EditPatternStopNr")->setText("10");
    EXPECT_EQ(w.StartPatternFrameNr, 600);
    EXPECT_EQ(pixel(at1.x(), at1.y()), kWhite);
    EXPECT_GT(inBox(kRed, 1), 5);
    w.get<QLineEdit>("EditPatternStartNr")->setText("abc");
    EXPECT_EQ(w.StartPatternFrameNr, 0);
    w.get<QLineEdit>("EditPatternStopNr")->setText("100000");

    // A movie of 320 x 240 at frame zoom 2: a 640 x 480 frame.
    Init::MovieAvailable = true;
    Init::FrameSizeX = 320;
    Init::FrameSizeY = 240;
    Init::Zoom = 2.0;
    w.PlotDotPatterns();
    EXPECT_EQ(pixel(659, 40), kBlack);
    EXPECT_EQ(pixel(659, 519), kBlack);
    EXPECT_EQ(pixel(739, 300), kWhite);
    // "Plot current frame" with no picture to be had draws no picture, and fails nothing.
    w.get<QCheckBox>("CheckPlotCurrentFrame")->setChecked(true);
    EXPECT_TRUE(Init::PlotFrameBackGround);
    w.get<QCheckBox>("CheckPlotCurrentFrame")->setChecked(false);
    EXPECT_FALSE(Init::PlotFrameBackGround);
    w.get<TabPanel>("TabPanel1")->setValue(0);
}

TEST_F(DotWindowOpened, ExportAndPrintDrawTheCanvasPlotOnTheirOwnSurface)
{
    DotWindow& w = window();
    track();
    Init::SyncData = true;
    w.CurrTraceNr = 0;
    canvas()->Refresh();
    const QImage onCanvas = canvas()->plotImage().copy();
    const QImage shown = canvas()->image().copy();

    QImage picture = PlotTarget::whitePicture(790, 650);
    {
        PlotTarget::Redirect r(picture, PlotTarget::Kind::Picture);
        w.UpdateDotWindow();
    }
    EXPECT_EQ(picture, onCanvas);
    EXPECT_EQ(canvas()->image(), shown);

    // On paper: a wider margin, the LED row black, the print line; the screen's layout back after.
    QImage page = PlotTarget::whitePicture(790, 650);
    {
        PlotTarget::Redirect r(page, PlotTarget::Kind::Page);
        w.PlotDotTracings();
    }
    EXPECT_EQ(page.pixel(300, 37), kBlack);
    EXPECT_EQ(onCanvas.pixel(300, 37), kRed);
    EXPECT_GT([&] {
        int n = 0;
        for (int x = 200; x < 400; ++x)
            for (int y = 3; y < 18; ++y)
                n += page.pixel(x, y) == kBlack;
        return n;
    }(), 10);
    EXPECT_EQ(w.OrgX, 20);
    EXPECT_EQ(w.CanvasSizeX, 730);
    EXPECT_DOUBLE_EQ(w.TraceScaleX, 1.0);
    EXPECT_EQ(canvas()->image(), shown);

    // The pattern tab the same way.
    w.get<TabPanel>("TabPanel1")->setValue(1);
    const QImage pattern = canvas()->plotImage().copy();
    QImage patternPicture = PlotTarget::whitePicture(790, 650);
    {
        PlotTarget::Redirect r(patternPicture, PlotTarget::Kind::Picture);
        w.UpdateDotWindow();
    }
    EXPECT_EQ(patternPicture, pattern);
    w.get<TabPanel>("TabPanel1")->setValue(0);
}

TEST_F(DotWindowOpened, BadStatesDoNotFail)
{
    DotWindow& w = window();
    auto exercise = [&] {
        canvas()->Refresh();
        w.UpdateDotWindow();
        for (int x : {21, 300, 749})
            for (int y : {11, 300, 639})
                click(x, y);
        for (Qt::Key k : {Qt::Key_Tab, Qt::Key_Up, Qt::Key_H, Qt::Key_D, Qt::Key_K})
            key(k);
        w.get<QPushButton>("PushUnhideAllTraces")->click();
        w.get<TabPanel>("TabPanel1")->setValue(1);
        move(100, 100);
        click(300, 300);
        w.get<TabPanel>("TabPanel1")->setValue(0);
    };
    auto dialog = [&](int number, const char* typed) {
        scripted().modalAnswers.push_back(typeAndAccept(typed));
        Init::DialogNr = number;
        DotDialog::Show();
    };

    // No data at all.
    exercise();
    // One frame; then data but no video frames.
    track(3, 1);
    exercise();
    Init::TotalNrFrames = 0;
    exercise();
    // 250 dots, and a count beyond the buffers.
    track(250, 100);
    exercise();
    EXPECT_EQ(w.Range, 250);
    Init::NumberOfDots = 400;
    exercise();
    EXPECT_EQ(w.StopTrace, 250);
    // Zero calibration while the flag is set.
    track();
    Init::Calibrated = true;
    Init::CalibPixels = 100;
    Init::CalibMillimeters = 0.0;
    exercise();
    EXPECT_TRUE(text("MAmplLabel").endsWith(" px"));
    // A window range beyond the data, and values the dialog stores unchecked.
    for (auto [number, typed] : {std::pair{2, "5000"}, {3, "0"}, {3, "-10"}, {2, "1"}, {3, "99999"}, {9, "0"},
                                 {10, "0"}, {6, "0"}, {14, "-7"}, {14, "2000000000"}, {11, "1e300"}, {13, "1e9"},
                                 {9, "-100"}}) {
        dialog(number, typed);
        exercise();
    }
    w.get<QRadioButton>("RadioFindMax")->click();
    exercise();
    // Areas: the rows follow the areas.
    Init::DotType = 2;
    Init::TotalNrCorrAreas = 2;
    exercise();
    EXPECT_EQ(Init::NumberOfDots, 2);
    Init::DotType = 1;
    // Marks from a file whose values are far out.
    addMark(1, 2000000000, 1e12, 3);
    addMark(0, -5, -1e12, -1);
    addMark(1, 50, 3, 0);
    exercise();
}
