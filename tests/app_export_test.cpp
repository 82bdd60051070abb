// Save as Jpeg, Page Setup and Print through the scripted dialogs: the tracking view at
// the frame's size with its overlays on the features they mark, whatever the zoom, frame
// origin and flip; the dot, border and play-back views as their canvases show them; a page
// of the dot or border plot in a PDF; what a cancelled or failing dialog leaves; and one
// routine drawn into each of the four targets at the same canvas coordinates.
#include "app/app.h"
#include "bordertraces_fixture.h"
#include "pdf_page.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/movie.h"
#include "platform/numbers.h"
#include "platform/plotexport.h"
#include "platform/plottarget.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "support/full_disk.h"
#include "support/scripted_services.h"
#include "support/status_lines.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kW = 160, kH = 120, kFrames = 6;
const QRgb kRed = qRgb(255, 0, 0), kWhite = qRgb(255, 255, 255);

// A white frame with a black square on x 20..39, y 30..49: left and right tell apart, so
// a flip shows.
QImage squareFrame(int)
{
    QImage p(kW, kH, QImage::Format_RGB32);
    p.fill(kWhite);
    for (int y = 30; y < 50; ++y)
        for (int x = 20; x < 40; ++x)
            p.setPixel(x, y, qRgb(0, 0, 0));
    return p;
}

QString clipPath()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString p = dir.filePath(QStringLiteral("square.avi"));
        QString error;
        if (TestClips::makeClip(p, MovieCodec::MotionJpeg, 25.0, kFrames, squareFrame, &error))
            path = p;
        else
            ADD_FAILURE() << error.toStdString();
    }
    return path;
}

bool dark(QRgb c)
{
    return qGray(c) < 60;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a PDF written by Qt holds: its pages, the pictures it carries (Qt stores them as
// JPEG), and the size in points at which each is drawn (the scales of the "cm" matrices
// in force at its "Do", q and Q nesting them).
struct Pdf {
    int pages = 0;
    QList<QImage> pictures;
    QList<QSizeF> images;
};

Pdf readPdf(const QString& path)
{
    const QByteArray bytes = readAll(path);
    Pdf pdf;
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page(?!s))"));
    pdf.pages = int(QString::fromLatin1(bytes).count(page));
    qsizetype at = 0;
    while ((at = bytes.indexOf("stream\n", at)) >= 0) {
        const qsizetype begin = at + 7;
        const qsizetype end = bytes.indexOf("endstream", begin);
        if (end < 0)
            break;
        at = end + 9;  // past "endstream", which holds "stream" too
        const QImage picture = QImage::fromData(bytes.mid(begin, end - begin), "JPEG");
        if (!picture.isNull()) {
            pdf.pictures << picture;
            continue;
        }
        // Content streams are deflated; qUncompress wants the expected size in front.
        QByteArray packed(4, '\0');
        qToBigEndian<quint32>(16u << 20, packed.data());
        packed += bytes.mid(begin, end - begin);
        const QByteArray text = qUncompress(packed);
        QList<QSizeF> stack{QSizeF(1, 1)};
        QList<double> operands;
        for (const QByteArray& token : text.simplified().split(' ')) {
            bool number = false;
            const double v = token.toDouble(&number);
            if (number) {
                operands << v;
                continue;
            }
            if (token == "q") {
                stack << stack.last();
            } else if (token == "Q" && stack.size() > 1) {
                stack.removeLast();
            } else if (token == "cm" && operands.size() >= 6) {
                const double a = operands[operands.size() - 6], d = operands[operands.size() - 3];
                stack.last() = QSizeF(stack.last().width() * std::abs(a), stack.last().height() * std::abs(d));
            } else if (token == "Do") {
                pdf.images << stack.last();
            }
            if (!token.startsWith('/'))
                operands.clear();
        }
    }
    return pdf;
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        App::instance();
        ASSERT_TRUE(MainWindow::instance().OpenVideo(clipPath()));
        scripted().reset();
    }

    // The tracking window shown on frame 3 at the zoom, frame origin and flip given, one
    // dot on the square's centre as the window shows it, and the scale bar calibrated.
    TrackingWindow& trackingView(double zoom, int orgX, int orgY, bool flip)
    {
        App::instance()._MenuTrackingWindow_Action();
        TrackingWindow& w = TrackingWindow::instance();
        Init::Zoom = zoom;
        Init::FrameOrgX = orgX;
        Init::FrameOrgY = orgY;
        Init::FlipPictureHoriz = flip;
        Init::HorizFlipType = 1;
        w.state().CurrFrameNr = 3;
        w.ZoomTrackingWindow();
        Init::TrackMode = 1;
        Init::DotType = 1;
        Init::NumberOfDots = 1;
        // Dots are stored as canvas pixels over the zoom.
        Init::BufDotX.set(1, 3, Int((squareX(flip) * zoom + orgX) / zoom));
        Init::BufDotY.set(1, 3, Int((40 * zoom + orgY) / zoom));
        Init::Calibrated = true;
        Init::CalibPixels = 40;
        Init::CalibMillimeters = 10.0;
        Init::OrgXCalib = 20;
        Init::OrgYCalib = 100;
        Init::CalibHorizontal = true;
        return w;
    }
    // The x of the square's centre in the frame as shown.
    static int squareX(bool flip) { return flip ? kW - 1 - 30 : 30; }

    QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // Prints the plot shown into `name`: one page, the plot drawn in the canvas's
    // proportions, no larger than one canvas pixel a point, with figures on it.
    void expectPrintedPlot(const char* name, QSize canvas) const
    {
        const QString path = file(name);
        scripted().printerFiles.push_back(path);
        App::instance()._FilePrint_Action();
        EXPECT_FALSE(Init::Print);
        const PdfPage page = readPdfPage(path);
        EXPECT_EQ(page.pages, 1);
        ASSERT_FALSE(page.clip.isEmpty());
        EXPECT_LE(page.clip.width(), canvas.width() + 0.5);
        EXPECT_NEAR(page.clip.width() / canvas.width(), page.clip.height() / canvas.height(), 0.002);
        EXPECT_GT(page.paths.size(), 5);
    }

    // A command with nothing to draw tells why, and only that.
    static void expectToldWhy()
    {
        ASSERT_EQ(scripted().messages.size(), 1);
        EXPECT_NE(scripted().messages[0], QStringLiteral("Your picture was not saved."));
        EXPECT_FALSE(scripted().messages[0].isEmpty());
    }

    QTemporaryDir dir;
};

struct ViewCase {
    const char* name;
    double zoom;
    int orgX, orgY;
    bool flip;
};

void PrintTo(const ViewCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrackingExport : public ExportTest, public ::testing::WithParamInterface<ViewCase> {};

} // namespace

TEST_P(TrackingExport, IsTheFrameAsShownWithItsOverlaysOnTheirFeatures)
{
    const ViewCase c = GetParam();
    TrackingWindow& w = trackingView(c.zoom, c.orgX, c.orgY, c.flip);
    const QImage canvasBefore = w.trackingCanvas()->image().copy();
    const QString path = file("view.jpg");
    scripted().exportFiles.push_back(path);

    App::instance()._FileSaveasJpeg_Action();

    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(StatusLines::shown(), QStringList{"Your picture was saved."});
    EXPECT_FALSE(Init::SaveAsJpeg);
    const QImage& p = Init::SaveJPEG;
    ASSERT_EQ(p.size(), QSize(kW, kH));
    const int x = squareX(c.flip), y = 40;
    // The cross on the square's centre, its arms r = 7 canvas pixels long.
    const int arm = Int(7 / c.zoom);
    EXPECT_EQ(p.pixel(x, y), kRed);
    EXPECT_EQ(p.pixel(x - arm, y), kRed);
    EXPECT_EQ(p.pixel(x, y + arm), kRed);
    // The square under it, on the side the flip puts it; white where it is not.
    EXPECT_TRUE(dark(p.pixel(x + 5, y + 5)));
    EXPECT_FALSE(dark(p.pixel(kW - 1 - x + 5, y + 5)));
    // The scale bar: 40 frame pixels from picture pixel (20, 100) at any zoom (its origin
    // shifts with the frame origin times the zoom, as on the canvas).
    if (c.orgX == 0 && c.orgY == 0) {
        EXPECT_EQ(p.pixel(20, 100), kRed);
        EXPECT_EQ(p.pixel(59, 100), kRed);
        EXPECT_EQ(p.pixel(40, 100), kRed);
        EXPECT_NE(p.pixel(66, 100), kRed);
    }
    // The canvas keeps what it showed.
    EXPECT_EQ(w.trackingCanvas()->image(), canvasBefore);
    // The file is a JPEG of the frame's size with the cross on it.
    QImage read;
    ASSERT_TRUE(read.load(path, "JPEG"));
    EXPECT_EQ(read.size(), QSize(kW, kH));
    EXPECT_GT(qRed(read.pixel(x, y)), 180);
    EXPECT_LT(qGreen(read.pixel(x, y)), 90);
}

INSTANTIATE_TEST_SUITE_P(Views, TrackingExport,
                         ::testing::Values(ViewCase{"zoom1", 1.0, 0, 0, false}, ViewCase{"zoom2Flipped", 2.0, 0, 0, true},
                                           ViewCase{"zoom2FlippedShifted", 2.0, 10, 6, true},
                                           ViewCase{"zoomHalfShifted", 0.5, -4, 8, false}),
                         [](const ::testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

TEST_F(ExportTest, CancelledOrImpossibleExportsWriteNothing)
{
    // No secondary window shown: nothing to export, so no dialog.
    App::instance()._MenuMainWindow_Action();
    App::instance()._FileSaveasJpeg_Action();
    EXPECT_EQ(scripted().exportDialogs, 0);
    expectToldWhy();

    // A cancelled dialog writes nothing.
    trackingView(1.0, 0, 0, false);
    scripted().reset();
    scripted().exportFiles.push_back(QString());
    App::instance()._FileSaveasJpeg_Action();
    EXPECT_EQ(scripted().exportDialogs, 1);
    EXPECT_EQ(scripted().messages, QStringList{"Your picture was not saved."});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(Init::SaveAsJpeg);

    // The tracking window without a frame: nothing to export, no dialog.
    Init::TrackingPicture = QImage();
    scripted().reset();
    App::instance()._FileSaveasJpeg_Action();
    EXPECT_EQ(scripted().exportDialogs, 0);
    expectToldWhy();

    // Nor the play-back window without one.
    App::instance()._MenuPlayBackWindow_Action();
    Init::PlayBackPicture = QImage();
    scripted().reset();
    App::instance()._FileSaveasJpeg_Action();
    EXPECT_EQ(scripted().exportDialogs, 0);
    expectToldWhy();
}

TEST_F(ExportTest, AFailedWriteLeavesTheFileThatWasThereAndSaysSo)
{
    trackingView(1.0, 0, 0, false);
    // A path whose parent is a file.
    const QString blocker = file("notafolder");
    ASSERT_TRUE(QFile(blocker).open(QIODevice::WriteOnly));
    scripted().exportFiles.push_back(blocker + QStringLiteral("/view.jpg"));
    App::instance()._FileSaveasJpeg_Action();
    ASSERT_EQ(scripted().messages.size(), 2);
    EXPECT_TRUE(scripted().messages[0].contains(QStringLiteral("view.jpg"))) << scripted().messages[0].toStdString();
    EXPECT_EQ(scripted().messages[1], QStringLiteral("Your picture was not saved."));

    // A disk that fills up under an existing picture of that name.
    FullDisk disk(file("disk"));
    if (disk.how() == FullDisk::How::Impossible)
        GTEST_SKIP() << "this system can neither mount a small file system nor limit the file size";
    const QString path = file("disk") + QStringLiteral("/view.jpg");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("yesterday's picture");
    }
    disk.fill();
    scripted().reset();
    scripted().exportFiles.push_back(path);
    App::instance()._FileSaveasJpeg_Action();
    disk.release();
    EXPECT_EQ(readAll(path), QByteArray("yesterday's picture")) << disk.describe();
    ASSERT_EQ(scripted().messages.size(), 2);
    EXPECT_TRUE(scripted().messages[0].contains(QDir::toNativeSeparators(path))) << scripted().messages[0].toStdString();
    EXPECT_EQ(scripted().messages[1], QStringLiteral("Your picture was not saved."));
}

TEST_F(ExportTest, DotBorderAndPlayBackViewsAreExportedAsTheirCanvasesShowThem)
{
    // A few dots tracked over the clip's frames, plotted as traces.
    Init::NumberOfDots = 2;
    Init::NrTrackedFrames = kFrames;
    Init::DotDataAvailable = true;
    for (int f = 1; f <= kFrames; ++f) {
        Init::BufDotX.set(1, f, 30 + f);
        Init::BufDotY.set(1, f, 40);
        Init::BufDotX.set(2, f, 100);
        Init::BufDotY.set(2, f, 60 - f);
    }
    App::instance()._MenuDotWindow_Action();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Init::DotPlotMode = mode;
        Canvas* canvas = DotWindow::instance().dotCanvas();
        canvas->Refresh(true);
        const QImage shown = canvas->image().copy();
        scripted().reset();
        scripted().exportFiles.push_back(file(mode == 1 ? "traces.png" : "pattern.png"));
        App::instance()._FileSaveasJpeg_Action();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(StatusLines::shown(), QStringList{"Your picture was saved."});
        EXPECT_EQ(Init::SaveJPEG, shown);
        // PNG keeps every pixel.
        QImage read(file(mode == 1 ? "traces.png" : "pattern.png"));
        EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), shown);
    }

    // The play-back view once the tracking window has made its frame picture.
    App::instance()._MenuTrackingWindow_Action();
    App::instance()._MenuPlayBackWindow_Action();
    PlayBackWindow& pb = PlayBackWindow::instance();
    pb.PlayBackTrackedData();
    const QImage shown = pb.playBackCanvas()->image().copy();
    scripted().reset();
    scripted().exportFiles.push_back(file("playback.png"));
    App::instance()._FileSaveasJpeg_Action();
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(StatusLines::shown(), QStringList{"Your picture was saved."});
    EXPECT_EQ(Init::SaveJPEG.size(), pb.playBackCanvas()->size());
    EXPECT_EQ(Init::SaveJPEG, shown);

    // The border window's traces and map, three traces of data (last: it fills the store
    // with a data set of its own).
    App::instance()._MenuBorderWindow_Action();
    BorderFixture::reset(3, 2);
    Init::BorderWindowVisible = true;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // The page is chosen on the window's tab panel, which sets the plot mode.
        BorderWindow::instance().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(mode - 1);
        ASSERT_EQ(Init::BorderPlotMode, mode);
        Canvas* canvas = BorderWindow::instance().borderCanvas();
        const QImage plot = canvas->plotImage().copy();  // what it shows, without the cursor
        scripted().reset();
        scripted().exportFiles.push_back(file(mode == 1 ? "borders.png" : "map.png"));
        App::instance()._FileSaveasJpeg_Action();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
    EXPECT_EQ(StatusLines::shown(), QStringList{"Your picture was saved."});
        // The window's own picture of its page, which is what the canvas shows.
        EXPECT_EQ(Init::SaveJPEG, BorderWindow::instance().PlotPicture(PlotTarget::Kind::Picture));
        EXPECT_EQ(Init::SaveJPEG, plot);
    }
}

TEST_F(ExportTest, PaintsDuringTheDialogStillGoToTheCanvas)
{
    TrackingWindow& w = trackingView(2.0, 0, 0, false);
    scripted().exportFiles.push_back(file("view.jpg"));
    QImage exported;
    bool painted = false;
    scripted().whileDialogOpen = [&] {
        exported = Init::SaveJPEG.copy();
        Canvas* c = w.trackingCanvas();
        c->image().fill(kWhite);
        c->Refresh(false);
        painted = c->image().pixel(60, 80) == kRed;
    };
    App::instance()._FileSaveasJpeg_Action();
    EXPECT_TRUE(painted) << "the dot's cross is painted on the canvas while the dialog runs";
    EXPECT_EQ(Init::SaveJPEG, exported) << "and nothing is drawn into the picture";
}

TEST_F(ExportTest, PageSetupKeepsItsSettingsForLaterPrints)
{
    // Cancelled right after start: nothing confirmed, so the platform's own settings.
    scripted().pageSetupAnswers.push_back(false);
    App::instance()._FilePageSetup_Action();
    EXPECT_EQ(scripted().pageSetups, 1);
    EXPECT_TRUE(Init::PageSettings.isEmpty());
    ASSERT_NE(Init::PrinterOptions, nullptr);
    EXPECT_EQ(Init::PrinterOptions->SetupString(), PrinterSetup::FromSetupString(QString()).SetupString());

    // Confirmed: A5 landscape is kept as text, and a later cancel keeps it.
    const QPageLayout a5(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10));
    scripted().pageSetupAnswers.push_back(true);
    scripted().pageSetupLayouts.push_back(a5);
    App::instance()._FilePageSetup_Action();
    const QString settings = Init::PageSettings;
    EXPECT_FALSE(settings.isEmpty());
    scripted().pageSetupAnswers.push_back(false);
    App::instance()._FilePageSetup_Action();
    EXPECT_EQ(Init::PageSettings, settings);
    EXPECT_EQ(Init::PrinterOptions->Layout.pageSize().id(), QPageSize::A5);

    // The next print uses it: an A5 landscape page (595 x 420 points).
    Init::NumberOfDots = 1;
    Init::DotDataAvailable = true;
    App::instance()._MenuDotWindow_Action();
    scripted().printerFiles.push_back(file("a5.pdf"));
    App::instance()._FilePrint_Action();
    const QByteArray pdf = readAll(file("a5.pdf"));
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 595") || pdf.contains("/MediaBox [0 0 595.")) << pdf.left(600).toStdString();
}

TEST_F(ExportTest, PrintPutsTheShownPlotOnOnePageInItsProportions)
{
    // Nothing to print: no dialog, and the flag is down again.
    App::instance()._MenuTrackingWindow_Action();
    App::instance()._FilePrint_Action();
    EXPECT_EQ(scripted().printerDialogs, 0);
    EXPECT_FALSE(Init::Print);
    expectToldWhy();

    Init::NumberOfDots = 1;
    Init::NrTrackedFrames = kFrames;
    Init::DotDataAvailable = true;
    for (int f = 1; f <= kFrames; ++f) {
        Init::BufDotX.set(1, f, 30 + 3 * f);
        Init::BufDotY.set(1, f, 40);
    }
    App::instance()._MenuDotWindow_Action();
    const QSize canvas = DotWindow::instance().dotCanvas()->size();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Init::DotPlotMode = mode;
        ASSERT_NO_FATAL_FAILURE(expectPrintedPlot(mode == 1 ? "traces.pdf" : "pattern.pdf", canvas));
    }

    // A cancelled printer dialog prints nothing.
    scripted().printerFiles.push_back(QString());
    App::instance()._FilePrint_Action();
    EXPECT_FALSE(Init::Print);
    EXPECT_EQ(scripted().printerDialogs, 3);

    // The border window on its traces and its map page, with three traces of data.
    App::instance()._MenuBorderWindow_Action();
    BorderFixture::reset(3, 2);
    Init::BorderWindowVisible = true;
    const QSize borderCanvas = BorderWindow::instance().borderCanvas()->size();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Init::BorderPlotMode = mode;
        ASSERT_NO_FATAL_FAILURE(expectPrintedPlot(mode == 1 ? "borders.pdf" : "map.pdf", borderCanvas));
    }
}

TEST_F(ExportTest, APrintedStubPlotIsNotBlank)
{
    Canvas canvas;
    canvas.setCanvasSize(200, 100);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file("stub.pdf"));
    QImage page;
    ASSERT_TRUE(PlotExport::printPlot(printer, 200, 100, [&] {
        PlotTarget t(&canvas);
        EXPECT_EQ(t.kind(), PlotTarget::Kind::Page);
        t->ForeColor = RGB(0, 0, 0);
        t->FillRect(10, 10, 50, 30);
        page = t->image()->copy();
    }));
    EXPECT_EQ(page.pixel(20, 20), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.image().pixel(20, 20), kWhite) << "the canvas is not drawn on";
    // On paper the rectangle is a black figure of its size in points.
    const PdfPage pdf = readPdfPage(file("stub.pdf"));
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_EQ(pdf.imageObjects, 0);
    const QRectF black = pdf.ink(QColor(0, 0, 0));
    EXPECT_NEAR(black.width(), 50, 0.5);
    EXPECT_NEAR(black.height(), 30, 0.5);
    EXPECT_NEAR(black.left() - pdf.clip.left(), 10, 0.5);
}

// One routine, the tracking window's dots, into each target: the canvas, the export
// picture, a PDF page and the frame of a movie being written. Its cross lands on the same
// canvas coordinates in each.
TEST_F(ExportTest, OneRoutineDrawsTheSameIntoEachTarget)
{
    TrackingWindow& w = trackingView(1.0, 0, 0, false);
    const QSize size = w.trackingCanvas()->size();
    const int x = squareX(false), y = 40;

    w.trackingCanvas()->image().fill(kWhite);
    w.PlotDots();
    EXPECT_EQ(w.trackingCanvas()->image().pixel(x + 3, y), kRed);
    w.trackingCanvas()->image().fill(kWhite);

    const QImage picture = PlotExport::drawPicture(size.width(), size.height(), [&] { w.PlotDots(); });
    EXPECT_EQ(picture.pixel(x + 3, y), kRed);

    QImage page;
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file("dots.pdf"));
    ASSERT_TRUE(PlotExport::printPlot(printer, size.width(), size.height(), [&] {
        w.PlotDots();
        page = PlotTarget(w.trackingCanvas())->image()->copy();
    }));
    EXPECT_EQ(page.pixel(x + 3, y), kRed);
    EXPECT_EQ(readPdf(file("dots.pdf")).pages, 1);

    QImage frame = PlotTarget::whitePicture(size.width(), size.height());
    {
        const PlotTarget::Redirect toMovie(frame, PlotTarget::Kind::MovieFrame);
        w.PlotDots();
    }
    EXPECT_EQ(frame.pixel(x + 3, y), kRed);
    // Written and read back, the frame still carries the cross there.
    const QString movie = file("dots.avi");
    ASSERT_TRUE(TestClips::makeClip(movie, MovieCodec::MotionJpeg, 25.0, 1, [&](int) { return frame; }));
    QString error;
    auto reader = MovieReader::open(movie, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    const QImage back = reader->picture();
    EXPECT_GT(qRed(back.pixel(x + 3, y)), 180);
    EXPECT_LT(qGreen(back.pixel(x + 3, y)), 90);

    EXPECT_EQ(w.trackingCanvas()->image().pixel(x + 3, y), kWhite) << "only the canvas call drew on the canvas";
}
