// The windows as a user sees them, drawn offscreen at the size they open with: the main
// and tracking windows as a new user meets them, the dot, border and play-back windows
// with a tracked recording in them. Every caption fits its control in the font it is
// drawn in, and is drawn no smaller than its control needs; every tab of a tab panel is in
// view; thumbnails with nothing drawn on them show the window's background rather than
// white blocks. Printing a plot leaves its window so, and the printed page holds the
// whole plot inside the printable area.
#include "analysis/border_traces.h"
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/menuitems.h"
#include "platform/plotexport.h"
#include "platform/plottarget.h"
#include "playback/playbackwindow.h"
#include "run/items_view.h"
#include "recorded_scene_fixture.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPageLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

// The size the caption of w takes in the font of fm, and the room it has: one line, as
// high as the control lets it be drawn, or the lines a label breaks (by wrapping or by
// the text's own line breaks).
struct CaptionSize {
    QSize used, room;
    bool severalLines = false;
    bool fits() const { return used.width() <= room.width() && used.height() <= room.height(); }
};
CaptionSize captionSize(const QWidget* w, const QFontMetrics& fm, const QString& text, const QRect& room)
{
    const auto* label = qobject_cast<const QLabel*>(w);
    if (label && label->wordWrap())
        return {fm.boundingRect(QRect(0, 0, room.width(), INT_MAX), Qt::TextWordWrap, text).size(), room.size(), true};
    if (label && text.contains(QLatin1Char('\n')))
        return {fm.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), 0, text).size(), room.size(), true};
    return {QSize(fm.horizontalAdvance(text), fm.height()), QSize(room.width(), label ? room.height() : w->height())};
}

// "Name: caption (needs w x h, has w x h)" for every shown caption of the form that its
// control cuts off: a line wider than its room, or lines that take more than the label.
QStringList clippedCaptions(Form& form)
{
    // Drawing the window is what a user sees; it is also when a caption's font is chosen.
    form.grab();
    QStringList clipped;
    for (QWidget* w : form.content()->findChildren<QWidget*>()) {
        QString text;
        bool wraps = false;
        const QRect room = captionRoom(w, &text, &wraps);
        if (room.isNull() || text.isEmpty() || !w->isVisibleTo(&form))
            continue;
        const CaptionSize size = captionSize(w, w->fontMetrics(), text, room);
        if (size.severalLines ? !size.fits() : size.used.width() > size.room.width())
            clipped << QStringLiteral("%1: \"%2\" (needs %3 x %4, has %5 x %6)")
                           .arg(w->objectName(), text)
                           .arg(size.used.width())
                           .arg(size.used.height())
                           .arg(size.room.width())
                           .arg(size.room.height());
    }
    return clipped;
}

// "Name: caption (drawn at n px, fits at m px)" for every shown caption drawn in a
// smaller font than its control has room for: shrunk for nothing, it is only harder to
// read. A control's layout font is the one its table gives it.
QStringList needlesslyShrunkCaptions(Form& form)
{
    form.grab();
    QStringList shrunk;
    for (QWidget* w : form.content()->findChildren<QWidget*>()) {
        QString text;
        bool wraps = false;
        const QRect room = captionRoom(w, &text, &wraps);
        const QVariant layout = w->property("layoutFont");
        if (room.isNull() || text.isEmpty() || !w->isVisibleTo(&form) || !layout.isValid())
            continue;
        const int drawn = QFontInfo(w->font()).pixelSize();
        if (drawn >= QFontInfo(layout.value<QFont>()).pixelSize())
            continue;
        QFont larger = w->font();
        larger.setPixelSize(drawn + 1);
        if (captionSize(w, QFontMetrics(larger), text, room).fits())
            shrunk << QStringLiteral("%1: \"%2\" (drawn at %3 px, fits at %4 px)")
                          .arg(w->objectName(), text)
                          .arg(drawn)
                          .arg(drawn + 1);
    }
    return shrunk;
}

// Tabs of the form's tab panels that do not lie wholly inside their panel, and panels
// that show scroll arrows.
QStringList hiddenTabs(Form& form)
{
    form.grab();
    QStringList hidden;
    for (TabPanel* panel : form.content()->findChildren<TabPanel*>()) {
        QTabBar* bar = panel->tabBar();
        const QRect inside(0, 0, panel->width(), bar->height());
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            const QFontMetrics fm = bar->fontMetrics();
            if (!inside.contains(tab) || fm.horizontalAdvance(bar->tabText(i)) > tab.width())
                hidden << panel->objectName() + QStringLiteral(": ") + bar->tabText(i);
        }
        for (QToolButton* arrow : bar->findChildren<QToolButton*>())
            if (arrow->isVisibleTo(bar))
                hidden << panel->objectName() + QStringLiteral(": scroll arrows");
    }
    return hidden;
}

// Whether a canvas is one of the window's thumbnails of areas and blocks.
bool isThumbnail(const Canvas* canvas)
{
    const QString name = canvas->objectName();
    return name.startsWith(QLatin1String("CorrCanvas")) || name == QLatin1String("NewBlockcanvas");
}

// Thumbnails of the form of which some pixel is in view: not under the frame canvas.
int thumbnailsSeen(Form& form, const Canvas* frame)
{
    const QRect frameRect(frame->mapTo(&form, QPoint(0, 0)), frame->size());
    int seen = 0;
    for (Canvas* canvas : form.content()->findChildren<Canvas*>()) {
        const QRect r(canvas->mapTo(&form, QPoint(0, 0)), canvas->size());
        seen += isThumbnail(canvas) && !frameRect.contains(r);
    }
    return seen;
}

// Thumbnails with nothing drawn on them that show something else than the window's
// background where the frame canvas does not cover them: the first such pixel of each.
QStringList thumbnailsNotShowingTheBackground(Form& form, const Canvas* frame)
{
    const QImage shot = form.grab().toImage();
    const QRgb background = form.content()->palette().color(QPalette::Window).rgb();
    const QRect frameRect(frame->mapTo(&form, QPoint(0, 0)), frame->size());
    QStringList wrong;
    for (Canvas* canvas : form.content()->findChildren<Canvas*>()) {
        if (!isThumbnail(canvas))
            continue;
        const QRect r = QRect(canvas->mapTo(&form, QPoint(0, 0)), canvas->size()).intersected(shot.rect());
        QString first;
        for (int y = r.top(); y <= r.bottom() && first.isEmpty(); ++y)
            for (int x = r.left(); x <= r.right() && first.isEmpty(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                if (!frameRect.contains(x, y) && p.rgb() != background)
                    first = QStringLiteral("%1 at %2, %3 is %4").arg(canvas->objectName()).arg(x).arg(y).arg(p.name());
            }
        if (!first.isEmpty())
            wrong << first;
    }
    return wrong;
}

class WindowsDrawn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        QString error;
        // Small, so the frame canvas leaves the thumbnails beneath it uncovered.
        ASSERT_TRUE(TestClips::makeClip(clip(), MovieCodec::MotionJpeg, 25.0, 5,
                                        [](int k) { return TestClips::indexPattern(k, 160, 120); }, &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString clip() { return dir->filePath(QStringLiteral("first look.avi")); }

    void SetUp() override
    {
        scripted().reset();
        App::instance();
        main = &MainWindow::instance();
        ASSERT_TRUE(main->OpenVideo(clip()));
        main->show();
        MenuItems::MenuTrackingWindow()->trigger();
        tracking = &TrackingWindow::instance();
        ASSERT_TRUE(tracking->isVisible());
    }
    void TearDown() override
    {
        main->CalibPictAvailable = false;
        tracking->hide();
        main->hide();
        Init::InitTolvane();
    }

    // Runs check after each of the states that change a caption of the windows.
    void inEveryState(const std::function<void(Form&, const QString&)>& check)
    {
        // The information bars with the widest values a user meets.
        Init::FrameSizeX = 1920;
        Init::FrameSizeY = 1080;
        Init::CalibFrameSizeX = 4032;
        Init::CalibFrameSizeY = 3024;
        Init::Zoom = 1.25;
        Init::TotalNrFrames = 9000;
        Init::MovieDuration = 1501.5;
        Init::SetFrameRate(29.97);
        main->CalibPictAvailable = true;
        main->UpdateInfoBar();
        tracking->UpdateInfoBar();

        auto* mainTabs = main->get<TabPanel>(QStringLiteral("TabPanel1"));
        for (int page = 0; page < mainTabs->pageCount(); ++page) {
            mainTabs->setValue(page);
            check(*main, QStringLiteral("main window, page %1").arg(page + 1));
        }

        auto* tabs = tracking->get<TabPanel>(QStringLiteral("TabPanel1"));
        auto* dotsOrAreas = tracking->get<QComboBox>(QStringLiteral("PopupMenu1"));
        auto* borderType = tracking->get<QComboBox>(QStringLiteral("PopupBorderType"));
        for (int page = 0; page < tabs->pageCount(); ++page) {
            tabs->setValue(page);
            check(*tracking, QStringLiteral("tracking window, page %1").arg(page + 1));
        }
        tabs->setValue(0);
        for (int type = 0; type < dotsOrAreas->count(); ++type) {
            dotsOrAreas->setCurrentIndex(type);
            check(*tracking, QStringLiteral("tracking window, %1").arg(dotsOrAreas->currentText().trimmed()));
        }
        tabs->setValue(1);
        for (int type = 0; type < borderType->count(); ++type) {
            borderType->setCurrentIndex(type);
            check(*tracking, QStringLiteral("tracking window, %1").arg(borderType->currentText().trimmed()));
        }
        borderType->setCurrentIndex(0);
        dotsOrAreas->setCurrentIndex(0);
    }

    static QTemporaryDir* dir;
    MainWindow* main = nullptr;
    TrackingWindow* tracking = nullptr;
};

QTemporaryDir* WindowsDrawn::dir = nullptr;

} // namespace

TEST_F(WindowsDrawn, EmptyThumbnailsShowTheWindowBackground)
{
    const QStringList wrong = thumbnailsNotShowingTheBackground(*tracking, tracking->trackingCanvas());
    // The stacked area thumbnails lie below a small frame: most of them are in view.
    EXPECT_GE(thumbnailsSeen(*tracking, tracking->trackingCanvas()), 10);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

namespace {

// The dot, border and play-back windows with a tracked recording in them.
class TraceWindowsDrawn : public RecordedScene {
protected:
    static DotWindow& dotWindow() { return open<DotWindow>(MenuItems::MenuDotWindow()); }
    static BorderWindow& borderWindow() { return open<BorderWindow>(MenuItems::MenuBorderWindow()); }
    static PlayBackWindow& playBackWindow() { return open<PlayBackWindow>(MenuItems::MenuPlayBackWindow()); }

    // The pointer rests on the plot, so the read-outs show values too.
    static void pointAt(Canvas* canvas, int x, int y)
    {
        ASSERT_TRUE(canvas && canvas->onMouseMove);
        canvas->onMouseMove(x, y);
    }

    // Runs check on each page of the dot window (each trace kind on the traces page) and
    // of the border window, and on the play-back window before and after its pointer
    // read-out and a step.
    static void inEveryState(const std::function<void(Form&, const QString&)>& check)
    {
        DotWindow& dots = dotWindow();
        auto* dotTabs = dots.get<TabPanel>(QStringLiteral("TabPanel1"));
        auto* kinds = dots.get<QComboBox>(QStringLiteral("PopupTracingMode"));
        dotTabs->setValue(0);
        for (int kind = 0; kind < kinds->count(); ++kind) {
            kinds->setCurrentIndex(kind);
            pointAt(dots.dotCanvas(), 300, 200);
            check(dots, QStringLiteral("dot window, %1").arg(kinds->currentText().trimmed()));
        }
        kinds->setCurrentIndex(0);
        printShown();
        check(dots, QStringLiteral("dot window, its traces printed"));
        dotTabs->setValue(1);
        pointAt(dots.dotCanvas(), 150, 120);
        check(dots, QStringLiteral("dot window, pattern"));
        dotTabs->setValue(0);

        BorderWindow& border = borderWindow();
        auto* borderTabs = border.get<TabPanel>(QStringLiteral("TabPanel1"));
        for (int page = 0; page < borderTabs->pageCount(); ++page) {
            borderTabs->setValue(page);
            pointAt(border.borderCanvas(), 300, 200);
            check(border, QStringLiteral("border window, page %1").arg(page + 1));
            // Printing draws the page's plot off the canvas; the window stays as it was.
            printShown();
            check(border, QStringLiteral("border window, page %1 printed").arg(page + 1));
        }
        borderTabs->setValue(0);

        PlayBackWindow& playBack = playBackWindow();
        check(playBack, QStringLiteral("play-back window, opened"));
        const QPoint dot = SampleScene::dotCentre(scene(), 0, 0);
        pointAt(playBack.playBackCanvas(), dot.x(), dot.y());
        playBack.get<QPushButton>(QStringLiteral("PushButFrameForward"))->click();
        check(playBack, QStringLiteral("play-back window, stepped with the pointer on a dot"));
    }

    // File "Print ..." of the plot shown, into a PDF.
    static void printShown()
    {
        static QTemporaryDir paper;
        scripted().printerFiles.push_back(paper.filePath(QStringLiteral("page.pdf")));
        App::instance()._FilePrint_Action();
    }

    // The plot of `canvas` (drawn by `plot`) as a printed page shows it: a page of the
    // size and margins given at 72 dots an inch, the plot where Print puts it.
    static QImage printedPage(Canvas* canvas, const QPageLayout& layout, const std::function<void()>& plot)
    {
        const QRect paper = layout.fullRectPixels(72);
        QImage page(paper.size(), QImage::Format_RGB32);
        page.fill(Qt::white);
        page.setDotsPerMeterX(2835);
        page.setDotsPerMeterY(2835);
        const QSize size = canvas->image().size();
        EXPECT_TRUE(PlotExport::paintPage(page, layout.paintRectPixels(72), size.width(), size.height(), plot));
        return page;
    }
};

} // namespace

// The same checks of the main and tracking windows and of the trace and play-back
// windows, each in every state its fixture shows.
template <class Windows>
class EveryWindowDrawn : public Windows {
protected:
    // Whatever `find` reports wrong in any window in any state fails the test.
    void expectNothingFound(QStringList (*find)(Form&))
    {
        this->inEveryState([find](Form& form, const QString& state) {
            const QStringList wrong = find(form);
            EXPECT_TRUE(wrong.isEmpty()) << state.toStdString() << ":\n" << wrong.join('\n').toStdString();
        });
    }
};
using WindowSets = ::testing::Types<WindowsDrawn, TraceWindowsDrawn>;
TYPED_TEST_SUITE(EveryWindowDrawn, WindowSets);

TYPED_TEST(EveryWindowDrawn, EveryCaptionFitsItsControl)
{
    this->expectNothingFound(clippedCaptions);
}

TYPED_TEST(EveryWindowDrawn, NoCaptionIsShrunkMoreThanItsControlNeeds)
{
    this->expectNothingFound(needlesslyShrunkCaptions);
}

TYPED_TEST(EveryWindowDrawn, EveryTabIsInView)
{
    this->expectNothingFound(hiddenTabs);
}

TEST_F(TraceWindowsDrawn, EmptyThumbnailsOfThePlayBackWindowShowTheWindowBackground)
{
    PlayBackWindow& w = playBackWindow();
    const QStringList wrong = thumbnailsNotShowingTheBackground(w, w.playBackCanvas());
    EXPECT_GE(thumbnailsSeen(w, w.playBackCanvas()), 10);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

TEST_F(TraceWindowsDrawn, TheMapsGreyScaleAndItsValuesStandClearOfTheHeaderAndTheMap)
{
    BorderWindow& w = borderWindow();
    Init::PlotBorderHeader = true;
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    Canvas* canvas = w.borderCanvas();
    canvas->Refresh();
    const QImage& plot = canvas->plotImage();
    const BorderTraces::MapLegend legend =
        BorderTraces::CalcMapLegend(plot.width(), BorderTraces::GreyRange{w.CurrMaxVal, w.CurrMinVal}, w.InvertTones);
    // Columns of the top margin that hold anything dark: the header from OrgX on, then
    // the legend's low value, bar and high value.
    std::vector<bool> inked(size_t(plot.width()), false);
    for (int x = 0; x < plot.width(); ++x)
        for (int y = 0; y < legend.y + legend.height + 4; ++y)
            if (qRed(plot.pixel(x, y)) < 200 && (x < legend.x || x >= legend.x + legend.width))
                inked[size_t(x)] = true;
    int headerEnd = w.OrgX;
    while (headerEnd < legend.x &&
           (inked[size_t(headerEnd)] || inked[size_t(headerEnd + 1)] || inked[size_t(headerEnd + 2)]))
        ++headerEnd;
    int lowEnd = legend.x - 1;
    while (lowEnd > headerEnd && !inked[size_t(lowEnd)])
        --lowEnd;
    int lowStart = lowEnd;
    while (lowStart > headerEnd &&
           (inked[size_t(lowStart - 1)] || inked[size_t(lowStart - 2)] || inked[size_t(lowStart - 3)]))
        --lowStart;
    EXPECT_GT(headerEnd, w.OrgX + 20);          // "Border" is drawn
    EXPECT_GT(lowEnd, legend.x - 10);           // the low value right before the bar
    EXPECT_LT(lowStart, lowEnd - 5);
    EXPECT_GE(lowStart - headerEnd, 20);        // well apart from the header
    EXPECT_FALSE(inked[size_t(plot.width() - 1)]);  // the high value ends inside the canvas
    // The bar lies above the map's first row, and runs from black to white.
    const BorderTraces::MapLayout layout = BorderTraces::CalcMapLayout(
        plot.width(), plot.height(), BorderTraces::Margins{w.OrgX, w.OrgY, w.EndX, w.EndY}, Init::BorderTraceBeginFrame,
        w.BorderTraceEndFrame, w.NrBorderTraces);
    EXPECT_LT(legend.y + legend.height, layout.top);
    EXPECT_EQ(qRed(plot.pixel(legend.x + 1, legend.y + 5)), 0);
    EXPECT_EQ(qRed(plot.pixel(legend.x + legend.width - 2, legend.y + 5)), 255);
}

// No text of a plot is drawn over another, on the canvas or on paper: the dot traces in
// each tracing mode, the dot pattern, the border traces and the map, each with long file
// names in its printed header, as tracked and crowded (44 border traces, 250 dots).
TEST_F(TraceWindowsDrawn, NoTwoTextsOfAPlotOverlap)
{
    struct Drawn {
        QString text;
        QRect box;
    };
    std::vector<Drawn> drawn;
    Graphics::setTextObserver([&drawn](const QString& text, const QRect& box) { drawn.push_back({text, box}); });
    const auto overlapping = [&drawn] {
        QStringList found;
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                const QRect both = drawn[i].box.intersected(drawn[j].box);
                // Boxes are the fonts' whole line height: touching lines are no overlap.
                if (both.width() > 1 && both.height() > 2)
                    found << QStringLiteral("\"%1\" at (%2, %3) and \"%4\" at (%5, %6)")
                                 .arg(drawn[i].text)
                                 .arg(drawn[i].box.x())
                                 .arg(drawn[i].box.y())
                                 .arg(drawn[j].text)
                                 .arg(drawn[j].box.x())
                                 .arg(drawn[j].box.y());
            }
        return found;
    };
    const QString oldMovie = Init::MovieFileName, oldDots = Init::DotFileNameOnDisk,
                  oldBorders = Init::BorderFileNameOnDisk;
    Init::MovieFileName = QStringLiteral("2026-12-13 lab B camera 2 ") + QString(60, QLatin1Char('x')) + QStringLiteral(".mp4");
    Init::DotFileNameOnDisk = QStringLiteral("runB_dots_") + QString(40, QLatin1Char('y')) + QStringLiteral(".dot");
    Init::BorderFileNameOnDisk = QStringLiteral("runB_border_partial_") + QString(40, QLatin1Char('z')) + QStringLiteral(".bor");
    struct Plot {
        QString what;
        std::function<Canvas*()> show;
        std::function<void()> draw;
        bool printed = true;
        // The dots' numbers over their paths, no header, no axis, no print line.
        bool pattern = false;
    };
    std::vector<Plot> plots;
    auto* kinds = dotWindow().get<QComboBox>(QStringLiteral("PopupTracingMode"));
    for (int kind = 0; kind < kinds->count(); ++kind)
        plots.push_back({QStringLiteral("dot traces, ") + kinds->itemText(kind).trimmed(),
                         [kind] {
                             DotWindow& w = dotWindow();
                             w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
                             w.get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(kind);
                             return w.dotCanvas();
                         },
                         [] { DotWindow::instance().UpdateDotWindow(); }});
    plots.push_back({QStringLiteral("dot pattern"),
                     [] {
                         DotWindow& w = dotWindow();
                         w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
                         return w.dotCanvas();
                     },
                     [] { DotWindow::instance().UpdateDotWindow(); }, true, true});
    plots.push_back({QStringLiteral("border traces"),
                     [] {
                         BorderWindow& w = borderWindow();
                         w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
                         return w.borderCanvas();
                     },
                     [] { BorderWindow::instance().PlotBorderTraces(); }});
    plots.push_back({QStringLiteral("displacement map"),
                     [] {
                         BorderWindow& w = borderWindow();
                         w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
                         return w.borderCanvas();
                     },
                     [] { BorderWindow::instance().PlotDmap(); }});
    // The same plots crowded, on the canvas and on paper: 44 border traces and 250 dots.
    const int32_t steps = Init::NrBorderSteps, traces = borderWindow().NrBorderTraces, dots = Init::NumberOfDots;
    const auto crowd = [](int32_t nrTraces, int32_t nrDots) {
        Init::NrBorderSteps = nrTraces;
        BorderWindow::instance().NrBorderTraces = nrTraces;
        Init::NumberOfDots = nrDots;
    };
    const size_t asTracked = plots.size();
    for (size_t i = 0; i < asTracked; ++i) {
        Plot crowded = plots[i];
        crowded.what += QStringLiteral(", 44 traces and 250 dots");
        crowded.show = [show = plots[i].show, crowd] {
            crowd(44, 250);
            return show();
        };
        plots.push_back(crowded);
    }
    for (const Plot& plot : plots) {
        Canvas* canvas = plot.show();
        drawn.clear();
        canvas->Refresh();
        // Labels, ticks, headers and marks' texts were drawn, so the check saw them.
        EXPECT_GE(drawn.size(), plot.pattern ? 5u : 20u) << plot.what.toStdString();
        EXPECT_TRUE(overlapping().isEmpty()) << plot.what.toStdString() << ":\n"
                                             << overlapping().join('\n').toStdString();
        for (QPageLayout::Orientation o : {QPageLayout::Portrait, QPageLayout::Landscape}) {
            if (!plot.printed)
                break;
            drawn.clear();
            printedPage(canvas, QPageLayout(QPageSize(QPageSize::A4), o, QMarginsF(30, 30, 30, 30)), plot.draw);
            EXPECT_TRUE(overlapping().isEmpty())
                << plot.what.toStdString() << (o == QPageLayout::Portrait ? ", A4 portrait" : ", A4 landscape")
                << ":\n" << overlapping().join('\n').toStdString();
            // The long names give way in their middles: the print date is on the page, whole.
            const QString date = QLocale().toString(Init::CurrentDate.date(), QLocale::ShortFormat);
            int dated = 0;
            for (const Drawn& d : drawn)
                if (d.text.contains(QStringLiteral("Print date: "))) {
                    ++dated;
                    EXPECT_TRUE(d.text.endsWith(QStringLiteral("Print date: ") + date)) << d.text.toStdString();
                    EXPECT_LE(d.box.right(), canvas->image().width()) << plot.what.toStdString();
                    EXPECT_TRUE(d.text.contains(QChar(0x2026))) << d.text.toStdString();
                }
            EXPECT_EQ(dated, plot.pattern ? 0 : 1) << plot.what.toStdString();
        }
    }
    Graphics::setTextObserver({});
    Init::NrBorderSteps = steps;
    borderWindow().NrBorderTraces = traces;
    Init::NumberOfDots = dots;
    Init::MovieFileName = oldMovie;
    Init::DotFileNameOnDisk = oldDots;
    Init::BorderFileNameOnDisk = oldBorders;
    dotWindow().get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(0);
    borderWindow().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
}

// The map's row labels, on the canvas and on paper: every row's number while the rows
// leave room for it (in a smaller size if need be), else every few rows at one regular
// step from the first; never two numbers run together, as 21 and 22 did among the odd
// rows of a 44-line map.
TEST_F(TraceWindowsDrawn, TheMapsRowLabelsStandAtOneRegularStep)
{
    BorderWindow& w = borderWindow();
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    struct Label {
        int row;
        QRect box;
    };
    std::vector<Label> labels;
    Graphics::setTextObserver([&labels, &w](const QString& text, const QRect& box) {
        bool number = false;
        const int row = text.toInt(&number);
        if (number && box.x() == w.OrgX - 18 && box.bottom() < 600)
            labels.push_back({row, box});
    });
    const int32_t steps = Init::NrBorderSteps, traces = w.NrBorderTraces;
    for (int32_t rows : {12, 44, 100, 250, 720})
        for (PlotTarget::Kind kind : {PlotTarget::Kind::Picture, PlotTarget::Kind::Page}) {
            SCOPED_TRACE(testing::Message() << rows << " lines" << (kind == PlotTarget::Kind::Page ? ", on paper" : ""));
            Init::NrBorderSteps = w.NrBorderTraces = rows;
            labels.clear();
            QImage picture = PlotTarget::whitePicture(790, 650);
            {
                const PlotTarget::Redirect onPicture(picture, kind);
                w.PlotDmap();
            }
            ASSERT_GE(labels.size(), 10u);
            std::sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.row < b.row; });
            const int step = labels[1].row - labels[0].row;
            EXPECT_LE(labels.front().row, 1 + step);
            EXPECT_EQ((labels.front().row - 1) % step, 0);
            for (size_t i = 1; i < labels.size(); ++i) {
                EXPECT_EQ(labels[i].row - labels[i - 1].row, step) << labels[i - 1].row << " and " << labels[i].row;
                EXPECT_LE(labels[i - 1].box.bottom(), labels[i].box.top() + 1)
                    << labels[i - 1].row << " and " << labels[i].row << " overlap";
            }
            // A 44-line map names every line.
            if (rows <= 44) {
                EXPECT_EQ(labels.size(), size_t(rows));
            }
        }
    Graphics::setTextObserver({});
    Init::NrBorderSteps = steps;
    w.NrBorderTraces = traces;
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
}

// The marker staircase has a band of its own above the first row, below the texts at the
// top: on the dot and border traces and over the map, on the canvas and on paper, nothing
// it draws lies on a row or on a text, whether the count falls below the begin frame's
// or rises far above it.
TEST_F(TraceWindowsDrawn, TheMarkerStaircaseKeepsToItsOwnBand)
{
    struct Plot {
        const char* what;
        std::function<void()> show;
        std::function<void()> draw;
        std::function<int()> rowsTop;  // the first row's top
    };
    const std::vector<Plot> plots = {
        {"dot traces", [] { dotWindow().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0); },
         [] { DotWindow::instance().UpdateDotWindow(); }, [] { return DotWindow::instance().OrgY; }},
        {"border traces", [] { borderWindow().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0); },
         [] { BorderWindow::instance().PlotBorderTraces(); }, [] { return BorderWindow::instance().OrgY; }},
        {"displacement map", [] { borderWindow().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1); },
         [] { BorderWindow::instance().PlotDmap(); },
         [] {
             BorderWindow& w = BorderWindow::instance();
             const QImage& image = w.borderCanvas()->image();
             return BorderTraces::CalcMapLayout(image.width(), image.height(),
                                                BorderTraces::Margins{w.OrgX, w.OrgY, w.EndX, w.EndY},
                                                Init::BorderTraceBeginFrame, w.BorderTraceEndFrame, w.NrBorderTraces)
                 .top;
         }},
    };
    // Within the plot's width on the canvas and on paper, where the dot traces' left
    // margin is wider: right of the row labels and the "S", left of the calibration bar.
    const int left = 50, right = 750;
    // Lit on the begin frame, then dark, then lit far brighter than the band has room for.
    for (int f = 1; f <= kFrames; ++f)
        Init::SyncBuffer.set(f, f < 30 ? 900 : f < 60 ? 0 : f < 90 ? 900 : 20000);
    std::vector<QRect> texts;
    Graphics::setTextObserver([&texts](const QString&, const QRect& box) { texts.push_back(box); });
    const int32_t steps = Init::NrBorderSteps, traces = borderWindow().NrBorderTraces, dots = Init::NumberOfDots;
    for (bool crowded : {false, true})
    for (const Plot& plot : plots)
        for (PlotTarget::Kind kind : {PlotTarget::Kind::Picture, PlotTarget::Kind::Page}) {
            SCOPED_TRACE(std::string(plot.what) + (kind == PlotTarget::Kind::Page ? ", on paper" : "") +
                         (crowded ? ", 44 traces and 250 dots" : ""));
            Init::NrBorderSteps = borderWindow().NrBorderTraces = crowded ? 44 : steps;
            Init::NumberOfDots = crowded ? 250 : dots;
            plot.show();
            const QSize size(790, 650);
            const auto drawn = [&](bool signal) {
                Init::SyncData = signal;
                QImage picture = PlotTarget::whitePicture(size.width(), size.height());
                texts.clear();
                {
                    const PlotTarget::Redirect onPicture(picture, kind);
                    plot.draw();
                }
                return picture;
            };
            const QImage without = drawn(false);
            const QImage with = drawn(true);
            const int rowsTop = plot.rowsTop();
            int staircase = 0, low = INT_MAX, high = INT_MIN;
            for (int y = 0; y < size.height(); ++y)
                for (int x = left + 1; x < right; ++x) {
                    // The staircase's ink: black where nothing black was (marks' texts that
                    // give way to its band move, in their own colours).
                    if (with.pixel(x, y) != qRgb(0, 0, 0) || without.pixel(x, y) == qRgb(0, 0, 0))
                        continue;
                    ++staircase;
                    low = std::min(low, y);
                    high = std::max(high, y);
                    ASSERT_LT(y, rowsTop - 1) << "on the first row at " << x << ", " << y;
                    for (const QRect& box : texts)
                        ASSERT_FALSE(box.contains(x, y)) << "on a text at " << x << ", " << y;
                }
            EXPECT_GT(staircase, right - left);
            EXPECT_GE(high - low, 10);  // its steps show
        }
    Graphics::setTextObserver({});
    Init::NrBorderSteps = steps;
    borderWindow().NrBorderTraces = traces;
    Init::NumberOfDots = dots;
    Init::SyncData = true;
    dotWindow().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    borderWindow().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
}

// Each plot on paper, A4 and Letter, both ways up: ink only inside the printable area, and
// the plot whole in it, its right margin (calibration bar, axis ends) and its time axis
// at the bottom included.
TEST_F(TraceWindowsDrawn, PrintedPagesHoldTheWholePlotInsideThePrintableArea)
{
    struct Plot {
        const char* what;
        std::function<Canvas*()> show;
        std::function<void()> draw;
    };
    const Plot plots[] = {
        {"dot traces", [] { return dotWindow().dotCanvas(); }, [] { DotWindow::instance().UpdateDotWindow(); }},
        {"border traces", [] { return borderWindow().borderCanvas(); },
         [] { BorderWindow::instance().PlotBorderTraces(); }},
        {"displacement map",
         [] {
             BorderWindow& w = borderWindow();
             w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
             return w.borderCanvas();
         },
         [] { BorderWindow::instance().PlotDmap(); }},
    };
    for (const Plot& plot : plots) {
        Canvas* canvas = plot.show();
        for (QPageSize::PageSizeId size : {QPageSize::A4, QPageSize::Letter})
            for (QPageLayout::Orientation o : {QPageLayout::Portrait, QPageLayout::Landscape}) {
                SCOPED_TRACE(std::string(plot.what) + (size == QPageSize::A4 ? ", A4 " : ", Letter ") +
                             (o == QPageLayout::Portrait ? "portrait" : "landscape"));
                const QPageLayout layout(QPageSize(size), o, QMarginsF(30, 30, 30, 30));
                const QImage page = printedPage(canvas, layout, plot.draw);
                const QRect printable = layout.paintRectPixels(72);
                QRect ink;
                for (int y = 0; y < page.height(); ++y)
                    for (int x = 0; x < page.width(); ++x)
                        if (page.pixel(x, y) != qRgb(255, 255, 255))
                            ink |= QRect(x, y, 1, 1);
                EXPECT_TRUE(printable.contains(ink)) << "ink on (" << ink.x() << ", " << ink.y() << ", " << ink.width()
                                                     << " x " << ink.height() << ")";
                // The plot spans the printable width or height (or its own size at 72 an
                // inch), and its ink reaches its right margin and its axis labels.
                const double scale = std::min({printable.width() / double(canvas->image().width()),
                                               printable.height() / double(canvas->image().height()), 1.0});
                const int right = printable.left() + (printable.width() + int(canvas->image().width() * scale)) / 2;
                const int bottom = printable.top() + int(canvas->image().height() * scale);
                EXPECT_GT(ink.right(), right - 40 * scale);
                EXPECT_GT(ink.bottom(), bottom - 20 * scale);
            }
    }
}

// Not run by default: writes what a user sees of the three windows, with data, to PNG
// files for a person to look at (into $TOLVANE_SHOTS_DIR, else a folder in the temp dir):
//     windows_drawn_test --gtest_also_run_disabled_tests --gtest_filter='*Shots*'
TEST_F(TraceWindowsDrawn, DISABLED_ShotsForALook)
{
    QString out = qEnvironmentVariable("TOLVANE_SHOTS_DIR");
    if (out.isEmpty())
        out = QDir::temp().filePath(QStringLiteral("tolvane-shots"));
    ASSERT_TRUE(QDir().mkpath(out));
    auto save = [&out](Form& form, const char* name) {
        const QString file = QDir(out).filePath(QLatin1String(name) + QStringLiteral(".png"));
        EXPECT_TRUE(form.grab().toImage().save(file)) << file.toStdString();
    };

    DotWindow& dots = dotWindow();
    pointAt(dots.dotCanvas(), 300, 200);
    save(dots, "dot_traces");
    dots.get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(5);
    save(dots, "dot_traces_pair_distances");
    dots.get<QComboBox>(QStringLiteral("PopupTracingMode"))->setCurrentIndex(0);
    dots.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    save(dots, "dot_pattern");

    BorderWindow& border = borderWindow();
    pointAt(border.borderCanvas(), 300, 200);
    save(border, "border_traces");
    border.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
    pointAt(border.borderCanvas(), 400, 300);
    save(border, "border_map");

    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(30, 30, 30, 30));
    auto savePage = [&out](const QImage& page, const char* name) {
        const QString file = QDir(out).filePath(QLatin1String(name) + QStringLiteral(".png"));
        EXPECT_TRUE(page.save(file)) << file.toStdString();
    };
    savePage(printedPage(border.borderCanvas(), a4, [] { BorderWindow::instance().PlotDmap(); }), "printed_map");
    // The map crowded: 44 scan lines.
    const int32_t steps = Init::NrBorderSteps, traces = border.NrBorderTraces;
    Init::NrBorderSteps = border.NrBorderTraces = 44;
    border.borderCanvas()->Refresh();
    save(border, "border_map_44_lines");
    savePage(printedPage(border.borderCanvas(), a4, [] { BorderWindow::instance().PlotDmap(); }), "printed_map_44_lines");
    Init::NrBorderSteps = steps;
    border.NrBorderTraces = traces;
    border.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    savePage(printedPage(border.borderCanvas(), a4, [] { BorderWindow::instance().PlotBorderTraces(); }),
             "printed_border_traces");
    DotWindow& dotsAgain = dotWindow();
    dotsAgain.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    savePage(printedPage(dotsAgain.dotCanvas(), a4, [] { DotWindow::instance().UpdateDotWindow(); }),
             "printed_dot_traces");

    PlayBackWindow& playBack = playBackWindow();
    const QPoint dot = SampleScene::dotCentre(scene(), 0, 0);
    pointAt(playBack.playBackCanvas(), dot.x(), dot.y());
    save(playBack, "playback");
    {
        // As the zoom buttons and the hand change the view: the items move with it.
        ItemsView::Changing changing;
        Init::Zoom = 2.0;
        Init::FrameOrgX = 40;
        Init::FrameOrgY = 30;
    }
    playBack.UpdatePlayBackFrame();
    save(playBack, "playback_zoom2_shifted");
}
