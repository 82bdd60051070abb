// What a researcher puts on paper or into a paper on the first day, from the windows of a
// tracked recording: a printed plot lies wholly on the page, its axis and bar included,
// landscape unless chosen otherwise, its header apart from the file names, a printed map
// on white; a command the window shown cannot serve says why instead of doing nothing;
// "Save as Picture..." writes the picture "Save as Jpeg" saves as a PNG, or the plot as a
// PDF or SVG made of vector figures; the labels of a plot never overlap.
#include "app/app.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "pdf_page.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/graphics.h"
#include "platform/menuitems.h"
#include "platform/plotexport.h"
#include "platform/plottarget.h"
#include "recorded_scene_fixture.h"
#include "support/scripted_services.h"
#include "support/status_lines.h"

#include <QAction>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPageLayout>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <functional>

namespace {

const QColor kRed(255, 0, 0), kBlack(0, 0, 0);

// The plots a researcher prints or saves.
enum class Plot { DotTraces, BorderTraces, Map };

const char* name(Plot p)
{
    switch (p) {
    case Plot::DotTraces: return "dot traces";
    case Plot::BorderTraces: return "border traces";
    case Plot::Map: return "displacement map";
    }
    return "";
}

// A text of a plot as an SVG holds it, and the box its letters take there.
struct SvgText {
    QString text;
    QRectF box;
    QColor colour;
};

// The texts of an SVG written by Qt: each <text> at its x, y (baseline) in the size and
// turn of its group.
QList<SvgText> svgTexts(const QByteArray& svg)
{
    QList<SvgText> texts;
    QXmlStreamReader xml(svg);
    QList<QTransform> groups{QTransform()};
    auto matrix = [](const QString& attribute) {
        const QString inside = attribute.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
        const QStringList v = inside.split(QLatin1Char(','));
        return v.size() == 6 ? QTransform(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(),
                                          v[4].toDouble(), v[5].toDouble())
                             : QTransform();
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("g")) {
            const QXmlStreamAttributes a = xml.attributes();
            groups << (a.hasAttribute(QStringLiteral("transform"))
                           ? matrix(a.value(QStringLiteral("transform")).toString()) * groups.last()
                           : groups.last());
        } else if (xml.isEndElement() && xml.name() == QLatin1String("g") && groups.size() > 1) {
            groups.removeLast();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("text")) {
            const QXmlStreamAttributes a = xml.attributes();
            const double x = a.value(QStringLiteral("x")).toDouble(), y = a.value(QStringLiteral("y")).toDouble();
            QFont font;
            font.setPixelSize(qRound(a.value(QStringLiteral("font-size")).toDouble()));
            const QColor colour(a.value(QStringLiteral("fill")).toString());
            const QString text = xml.readElementText();
            const QFontMetricsF fm(font);
            // The letters themselves, not the line's full height: two rows of labels a
            // line apart do not overlap.
            const QRectF ink = fm.tightBoundingRect(text).translated(x, y);
            texts << SvgText{text, groups.last().mapRect(ink), colour};
        }
    }
    return texts;
}

// "a" over "b" for every two texts whose letters overlap.
QStringList overlaps(const QList<SvgText>& texts)
{
    QStringList found;
    for (qsizetype i = 0; i < texts.size(); ++i)
        for (qsizetype j = i + 1; j < texts.size(); ++j)
            if (texts[i].box.intersects(texts[j].box))
                found << QStringLiteral("\"%1\" over \"%2\"").arg(texts[i].text, texts[j].text);
    return found;
}

// Elements of an SVG by name.
int svgElements(const QByteArray& svg, const QString& element)
{
    QXmlStreamReader xml(svg);
    int n = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element)
            ++n;
    return n;
}

class FirstDay : public RecordedScene {
protected:
    void SetUp() override
    {
        RecordedScene::SetUp();
        scripted().reset();
    }

    QString file(const QString& n) const { return dir->filePath(n); }

    // Shows the window of the plot on the page the plot is on.
    static Canvas* show(Plot p)
    {
        if (p == Plot::DotTraces) {
            DotWindow& w = open<DotWindow>(MenuItems::MenuDotWindow());
            w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
            return w.dotCanvas();
        }
        BorderWindow& w = open<BorderWindow>(MenuItems::MenuBorderWindow());
        w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(p == Plot::Map ? 1 : 0);
        return w.borderCanvas();
    }

    // Chooses the page in Page Setup, as the user does, then prints into `path`.
    void printOn(const QPageLayout& layout, const QString& path)
    {
        scripted().pageSetupAnswers.push_back(true);
        scripted().pageSetupLayouts.push_back(layout);
        App::instance()._FilePageSetup_Action();
        print(path);
    }
    void print(const QString& path)
    {
        scripted().printerFiles.push_back(path);
        App::instance()._FilePrint_Action();
        EXPECT_FALSE(Init::Print);
    }

    // "Save as Picture..." into `path`; returns the kinds its dialog offered.
    QStringList saveAsPicture(const QString& path)
    {
        scripted().pictureKinds.clear();
        scripted().messages.clear();
        StatusLines::clear();
        scripted().exportFiles.push_back(path);
        MenuItems::FileSaveToMacPict()->trigger();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
        EXPECT_EQ(StatusLines::shown(), QStringList{QStringLiteral("Your picture was saved.")});
        return scripted().pictureKinds.value(0);
    }
    // "Save as Jpeg": the picture before compression.
    QImage saveAsJpeg()
    {
        scripted().messages.clear();
        StatusLines::clear();
        scripted().exportFiles.push_back(file(QStringLiteral("picture.jpg")));
        MenuItems::FileSaveasJpeg()->trigger();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
        EXPECT_EQ(StatusLines::shown(), QStringList{QStringLiteral("Your picture was saved.")});
        return Init::SaveJPEG;
    }
    // The plot as an SVG holds it.
    QByteArray svgOf(Plot p)
    {
        show(p);
        const QString path = file(QStringLiteral("plot.svg"));
        saveAsPicture(path);
        return pdfFile(path);
    }
};

// --- Every printout fits the page --------------------------------------------------------

struct PageCase {
    QPageSize::PageSizeId size;
    QPageLayout::Orientation orientation;
    Plot plot;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << (c.size == QPageSize::A4 ? "A4 " : "Letter ")
        << (c.orientation == QPageLayout::Portrait ? "portrait, " : "landscape, ") << name(c.plot);
}

class PrintedPage : public FirstDay, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PrintedPage, HoldsThePlotWhollyInsideThePrintableAreaWithItsAxisAndBar)
{
    const PageCase c = GetParam();
    const QSize canvas = show(c.plot)->image().size();
    const QPageLayout layout(QPageSize(c.size), c.orientation, QMarginsF(36, 30, 36, 30), QPageLayout::Point);
    const QString path = file(QStringLiteral("page.pdf"));
    printOn(layout, path);
    const PdfPage page = readPdfPage(path);
    ASSERT_EQ(page.pages, 1);

    const QSizeF paper = layout.fullRectPoints().size();
    EXPECT_NEAR(page.media.width(), paper.width(), 1.0);
    EXPECT_NEAR(page.media.height(), paper.height(), 1.0);
    const QRectF printable = QRectF(layout.paintRectPoints()).adjusted(-0.5, -0.5, 0.5, 0.5);

    // The plot is clipped to its own box, which lies inside the printable area, keeps the
    // canvas's proportions, and is as large as the area lets it be at no more than one
    // canvas pixel a point.
    const QRectF plot = page.clip;
    ASSERT_FALSE(plot.isEmpty());
    EXPECT_TRUE(printable.contains(plot)) << "plot (" << plot.x() << ", " << plot.y() << ", " << plot.width() << " x "
                                          << plot.height() << ")";
    const double scale = plot.width() / canvas.width();
    EXPECT_NEAR(plot.height() / canvas.height(), scale, 0.002);
    EXPECT_LE(scale, 1.0 + 1e-6);
    const bool fills = std::abs(plot.width() - printable.width()) < 2.0 || std::abs(plot.height() - printable.height()) < 2.0;
    EXPECT_TRUE(fills || scale > 1.0 - 1e-6) << "scale " << scale;

    // Every text starts inside it, the file names and the date included.
    EXPECT_GE(page.texts.size(), 10);
    for (const QPointF& t : page.texts)
        EXPECT_TRUE(plot.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t)) << "text at " << t.x() << ", " << t.y();

    // The time axis: a black line across most of the plot, 30 canvas pixels above its bottom.
    bool axis = false;
    for (const PdfPage::Ink& i : page.paths)
        axis = axis || (i.colour == kBlack && i.box.width() > plot.width() / 2 &&
                        std::abs(i.box.top() - (plot.top() + (canvas.height() - 30) * scale)) < 2.0 * scale + 0.5 &&
                        plot.contains(i.box));
    EXPECT_TRUE(axis);
    if (c.plot != Plot::Map) {
        // The calibration bar (red on the dot window's page, black on the border
        // window's): upright, in the right margin, within the plot.
        const QColor colour = c.plot == Plot::DotTraces ? kRed : kBlack;
        bool bar = false;
        for (const PdfPage::Ink& i : page.paths)
            bar = bar || (i.colour == colour && i.box.left() > plot.left() + (canvas.width() - 40) * scale &&
                          i.box.height() > 10 * scale && plot.contains(i.box));
        EXPECT_TRUE(bar);
    }
}

std::vector<PageCase> pageCases()
{
    std::vector<PageCase> cases;
    for (QPageSize::PageSizeId size : {QPageSize::A4, QPageSize::Letter})
        for (QPageLayout::Orientation o : {QPageLayout::Portrait, QPageLayout::Landscape})
            for (Plot p : {Plot::DotTraces, Plot::BorderTraces, Plot::Map})
                cases.push_back({size, o, p});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Pages, PrintedPage, ::testing::ValuesIn(pageCases()));

TEST_F(FirstDay, PlotsPrintInLandscapeUnlessTheUserChoseOtherwise)
{
    show(Plot::DotTraces);
    const QString path = file(QStringLiteral("plain.pdf"));
    print(path);
    PdfPage page = readPdfPage(path);
    EXPECT_GT(page.media.width(), page.media.height()) << "no page set up: landscape";

    // A page setup left without confirming chooses nothing.
    scripted().pageSetupAnswers.push_back(false);
    App::instance()._FilePageSetup_Action();
    print(path);
    page = readPdfPage(path);
    EXPECT_GT(page.media.width(), page.media.height());

    // Confirmed as offered, the page setup keeps landscape.
    scripted().pageSetupAnswers.push_back(true);
    App::instance()._FilePageSetup_Action();
    print(path);
    page = readPdfPage(path);
    EXPECT_GT(page.media.width(), page.media.height());

    printOn(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20)), path);
    page = readPdfPage(path);
    EXPECT_LT(page.media.width(), page.media.height()) << "portrait chosen in Page Setup";
}

// The printed page as paper shows it, one canvas pixel a point.
QImage pageOf(Canvas* canvas, const std::function<void()>& plot)
{
    const QSize size = canvas->image().size();
    QImage paper(size, QImage::Format_RGB32);
    paper.fill(Qt::white);
    paper.setDotsPerMeterX(2835);  // 72 an inch
    paper.setDotsPerMeterY(2835);
    EXPECT_TRUE(PlotExport::paintPage(paper, QRectF(QPointF(0, 0), QSizeF(size)), size.width(), size.height(), plot));
    return paper;
}

// The columns of the band y0..y1 that hold ink, left to right.
std::vector<int> inkedColumns(const QImage& picture, int y0, int y1)
{
    std::vector<int> columns;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = std::max(y0, 0); y <= std::min(y1, picture.height() - 1); ++y)
            if (qGray(picture.pixel(x, y)) < 160) {
                columns.push_back(x);
                break;
            }
    return columns;
}

TEST_F(FirstDay, ThePrintHeaderStandsApartFromTheFileNames)
{
    for (Plot p : {Plot::DotTraces, Plot::BorderTraces, Plot::Map}) {
        SCOPED_TRACE(name(p));
        Canvas* canvas = show(p);
        std::function<void()> plot;
        if (p == Plot::DotTraces) {
            Init::PlotDotHeader = true;
            plot = [] { DotWindow::instance().UpdateDotWindow(); };
        } else {
            Init::PlotBorderHeader = true;
            // A header as long as the dot window's: the file names must still stand clear.
            BorderWindow::instance().UserHeader = true;
            BorderWindow::instance().UserHeaderString = QStringLiteral("Horizontal Displacements");
            plot = [] { BorderWindow::instance().PlotBorderCanvas(); };
        }
        Init::MovieFileName = QStringLiteral("sample.mp4");
        const QImage paper = pageOf(canvas, plot);
        if (p == Plot::Map) {
            // The grey scale holds the top line's right half: the file names and the date
            // have a line of their own below it, apart from the header by a line (the
            // marker staircase keeps below that line).
            // (How much ink the line holds depends on the day's date: its spread does not.)
            const std::vector<int> names = inkedColumns(paper, 21, 36);
            ASSERT_GT(names.size(), 80u);
            EXPECT_GT(names.back() - names.front(), 200);
            continue;
        }
        // On paper the header's words are followed by a gap wider than a word space
        // before the movie's name.
        const std::vector<int> ink = inkedColumns(paper, 3, 18);
        ASSERT_GT(ink.size(), 50u);
        int widest = 0;
        const int headerEnd = ink.front() + 120;  // well inside "Horizontal Displacements" / "Border"
        for (size_t i = 1; i < ink.size(); ++i)
            if (ink[i - 1] >= (p == Plot::DotTraces ? headerEnd : ink.front()) && ink[i] < ink.front() + 260)
                widest = std::max(widest, ink[i] - ink[i - 1]);
        EXPECT_GE(widest, 10) << "the header runs into the file name";
    }
}

TEST_F(FirstDay, ThePrintedMapIsOnWhitePaper)
{
    Canvas* canvas = show(Plot::Map);
    const QImage paper = pageOf(canvas, [] { BorderWindow::instance().PlotDmap(); });
    // The margins around the map, left of its row labels and below its axis.
    for (const QPoint& at : {QPoint(2, 300), QPoint(400, paper.height() - 3), QPoint(paper.width() - 3, 300)})
        EXPECT_EQ(paper.pixel(at), qRgb(255, 255, 255)) << at.x() << ", " << at.y();
    // The screen keeps its light grey ground.
    EXPECT_EQ(canvas->plotImage().pixel(2, 300), qRgb(250, 250, 250));
}

// --- Commands a window cannot serve say why -------------------------------------------------

TEST_F(FirstDay, PrintFromAWindowWithoutAPlotSaysWhyAndOpensNoPrinterDialog)
{
    struct Case {
        const char* what;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"main window alone", [] { Init::TrackingWindowVisible = Init::DotWindowVisible = Init::BorderWindowVisible =
                                       Init::PlayBackWindowVisible = false; }},
        {"tracking window", [] { MenuItems::MenuTrackingWindow()->trigger(); }},
        {"play-back window", [] { MenuItems::MenuPlayBackWindow()->trigger(); }},
        {"dot window, nothing plotted", [] {
             Init::DotDataAvailable = Init::SyncData = false;
             MenuItems::MenuDotWindow()->trigger();
         }},
        {"border window, nothing plotted", [] {
             Init::BorderDataAvailable = Init::SyncData = false;
             MenuItems::MenuBorderWindow()->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillStore();
        c.show();
        scripted().reset();
        MenuItems::FilePrint()->trigger();
        EXPECT_EQ(scripted().printerDialogs, 0);
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_FALSE(scripted().messages[0].isEmpty());
        EXPECT_FALSE(Init::Print);
    }
}

TEST_F(FirstDay, PictureCommandsWithNothingToSaveSayWhyAndOpenNoDialog)
{
    Init::TrackingWindowVisible = Init::DotWindowVisible = Init::BorderWindowVisible = Init::PlayBackWindowVisible =
        false;
    for (QAction* command : {MenuItems::FileSaveasJpeg(), MenuItems::FileSaveToMacPict()}) {
        SCOPED_TRACE(command->text().toStdString());
        scripted().reset();
        command->trigger();
        EXPECT_EQ(scripted().exportDialogs, 0);
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_NE(scripted().messages[0], QStringLiteral("Your picture was not saved."));
        EXPECT_FALSE(Init::SaveAsJpeg);
    }
    // The dot window with nothing plotted.
    Init::DotDataAvailable = Init::SyncData = false;
    MenuItems::MenuDotWindow()->trigger();
    scripted().reset();
    MenuItems::FileSaveasJpeg()->trigger();
    EXPECT_EQ(scripted().exportDialogs, 0);
    EXPECT_EQ(scripted().messages.size(), 1);
}

// --- Save as Picture ----------------------------------------------------------------------

TEST_F(FirstDay, SaveAsPictureIsNamedForWhatItDoes)
{
    EXPECT_EQ(MenuItems::FileSaveToMacPict()->text(), QStringLiteral("Save as Picture..."));
}

TEST_F(FirstDay, ThePngIsThePictureSaveAsJpegSavesBeforeCompression)
{
    struct Case {
        const char* what;
        std::function<void()> show;
        QStringList kinds;
    };
    const QStringList plotKinds{QStringLiteral("png"), QStringLiteral("pdf"), QStringLiteral("svg")};
    const Case cases[] = {
        {"tracking window", [] { MenuItems::MenuTrackingWindow()->trigger(); }, {QStringLiteral("png")}},
        {"dot traces", [] { show(Plot::DotTraces); }, plotKinds},
        {"border traces", [] { show(Plot::BorderTraces); }, plotKinds},
        {"displacement map", [] { show(Plot::Map); }, plotKinds},
        {"play-back window", [] { MenuItems::MenuPlayBackWindow()->trigger(); }, {QStringLiteral("png")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        const QImage jpegPicture = saveAsJpeg();
        ASSERT_FALSE(jpegPicture.isNull());
        const QString path = file(QStringLiteral("picture.png"));
        EXPECT_EQ(saveAsPicture(path), c.kinds);
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "png");
        const QImage png = reader.read().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(png, jpegPicture.convertToFormat(QImage::Format_RGB32));
    }
}

TEST_F(FirstDay, ThePdfOfAPlotIsMadeOfVectorFigures)
{
    for (Plot p : {Plot::DotTraces, Plot::BorderTraces, Plot::Map}) {
        SCOPED_TRACE(name(p));
        const QSize canvas = show(p)->image().size();
        const QString path = file(QStringLiteral("plot.pdf"));
        saveAsPicture(path);
        const PdfPage page = readPdfPage(path);
        ASSERT_EQ(page.pages, 1);
        EXPECT_NEAR(page.media.width(), canvas.width(), 1.0);
        EXPECT_NEAR(page.media.height(), canvas.height(), 1.0);
        EXPECT_GT(page.paths.size(), 100);
        EXPECT_GE(page.texts.size(), 10);
        // No picture of the page: the map's cells are one picture, smaller than the plot.
        EXPECT_LE(page.imageObjects, p == Plot::Map ? 1 : 0);
        for (const QRectF& image : page.images)
            EXPECT_LT(image.width() * image.height(), 0.8 * canvas.width() * canvas.height());
        if (p != Plot::Map) {
            EXPECT_FALSE(page.ink(kRed).isEmpty()) << "the selected trace in its colour";
        }
    }
}

TEST_F(FirstDay, TheSvgOfAPlotIsMadeOfVectorFiguresThatDrawWhatThePictureShows)
{
    for (Plot p : {Plot::DotTraces, Plot::BorderTraces, Plot::Map}) {
        SCOPED_TRACE(name(p));
        show(p);
        const QImage picture = saveAsJpeg();
        const QByteArray svg = svgOf(p);
        EXPECT_EQ(svgElements(svg, QStringLiteral("image")), p == Plot::Map ? 1 : 0);
        EXPECT_GT(svgElements(svg, QStringLiteral("polyline")) + svgElements(svg, QStringLiteral("rect")) +
                      svgElements(svg, QStringLiteral("path")),
                  100);
        EXPECT_GE(svgElements(svg, QStringLiteral("text")), 10);

        // Drawn at the picture's size, the figures put ink where the picture has it.
        QSvgRenderer renderer(svg);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBox(), QRect(QPoint(0, 0), picture.size()));
        QImage drawn(picture.size(), QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            renderer.render(&painter);
        }
        int inked = 0, alike = 0;
        for (int y = 0; y + 8 <= picture.height(); y += 8)
            for (int x = 0; x + 8 <= picture.width(); x += 8) {
                auto ink = [x, y](const QImage& im) {
                    for (int dy = 0; dy < 8; ++dy)
                        for (int dx = 0; dx < 8; ++dx)
                            if (qGray(im.pixel(x + dx, y + dy)) < 200)
                                return true;
                    return false;
                };
                if (ink(picture)) {
                    ++inked;
                    alike += ink(drawn);
                }
            }
        EXPECT_GT(inked, 100);
        EXPECT_GE(alike, inked * 95 / 100);
    }
}

// --- Labels never overlap -------------------------------------------------------------------

TEST_F(FirstDay, NoLabelOfAPlotOverlapsAnother)
{
    struct Case {
        const char* what;
        Plot plot;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"dot traces", Plot::DotTraces, [] {}},
        // A short bar: its label between "right" and "left".
        {"dot traces, 10 mm bar at amplification 0.5", Plot::DotTraces, [] {
             Init::CalibPixels = 40;
             Init::CalibMillimeters = 10.0;
             Init::DotAmplf = 0.5;
         }},
        // Rows so many that the first one's label comes up to the marker row's "S".
        {"dot traces, 40 rows", Plot::DotTraces, [] { Init::NumberOfDots = 40; }},
        {"dot traces, an end at frame 200", Plot::DotTraces, [] { Init::DotTraceWindowFrame = 200; }},
        {"border traces", Plot::BorderTraces, [] {}},
        {"border traces, 10 mm bar at amplification 0.5", Plot::BorderTraces, [] {
             Init::CalibPixels = 40;
             Init::CalibMillimeters = 10.0;
             Init::BorderAmplF = 0.5;
         }},
        {"displacement map", Plot::Map, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillStore();
        c.set();
        const QList<SvgText> texts = svgTexts(svgOf(c.plot));
        EXPECT_GE(texts.size(), 10);
        const QStringList found = overlaps(texts);
        EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("; ")).toStdString();
    }
}

TEST_F(FirstDay, NoTraceRunsThroughTheAxisLabels)
{
    // The last border trace swings far down, across the time axis and its labels.
    for (int f = 1; f <= kFrames; ++f)
        Init::BorderBuf.set(kSteps, f, 1, Init::BorderBuf(kSteps, 1, 1) + (f % 25) * 3);
    Init::BorderAmplF = 4.0;
    BorderWindow& w = open<BorderWindow>(MenuItems::MenuBorderWindow());
    w.CurrTraceNr = kSteps;  // drawn red
    const QImage picture = saveAsJpeg();
    const QList<SvgText> texts = svgTexts(svgOf(Plot::BorderTraces));
    int axisLabels = 0;
    for (const SvgText& t : texts) {
        if (t.box.top() < picture.height() - 60)
            continue;
        ++axisLabels;
        const QRect box = t.box.toAlignedRect().intersected(picture.rect());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                ASSERT_FALSE(c.red() > 200 && c.green() < 80) << "trace through \"" << t.text.toStdString() << "\" at "
                                                               << x << ", " << y;
            }
    }
    EXPECT_GE(axisLabels, 8);
}

} // namespace

