// Calibration: opening a picture, the drag that measures a length, the scale bar and the
// marks as they land on the canvas image.
#include "mainwindow_fixture.h"

#include "platform/numbers.h"
#include "support/canvas_mouse.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Neither red nor the blue of the opened pictures, so any pure red pixel on the canvas was drawn
// there, and a grey pixel after a zoom shows the picture still covers that spot.
const QRgb kGrey = qRgb(128, 128, 128);

// Each helper works on the main window's calibration canvas: calibrationMode puts a picture in
// place without a file, red reads the canvas image back, and drag drives the three mouse handlers
// in the order the window needs.
class CalibrationTest : public MainWindowTest {
protected:
    // Calibration mode over a plain grey picture, so every red pixel was drawn.
    void calibrationMode(int w = 320, int h = 240)
    {
        // The picture and its size are set directly, so CalibPictAvailable is left as it was; the
        // cancel test relies on that.
        QImage pic(w, h, QImage::Format_RGB32);
        pic.fill(kGrey);
        main().CalibPicture = pic;
        Init::CalibFrameSizeX = w;
        Init::CalibFrameSizeY = h;
        // Selecting tab 1 of the panel switches the window to calibration, which shows as mode 2;
        // the assert stops the helper before any test draws in the wrong mode.
        main().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(1);
        ASSERT_EQ(main().MainWindowMode, 2);
    }
    // An exact match with pure red, so blended or scaled pixels of the picture never count.
    static bool red(int x, int y) { return canvas()->image().pixel(x, y) == qRgb(255, 0, 0); }
    static void drag(QPoint from, QPoint to)
    {
        // The press is accepted only in calibration mode; in video mode it returns false and the
        // drag would not start.
        EXPECT_TRUE(main().CalibCanvas_MouseDown(from.x(), from.y()));
        // One drag event straight to the end, then the release at the same point; the release is
        // what measures and, with positive millimetres, calibrates.
        main().CalibCanvas_MouseDrag(to.x(), to.y());
        main().CalibCanvas_MouseUp(to.x(), to.y());
    }
};

} // namespace

TEST_F(CalibrationTest, OpensPicturesQtReads)
{
    QTemporaryDir dir;
    struct Case {
        const char* file;
        const char* format;
        QSize size;
        double zoom;
        QSize canvas;
        const char* line;
    };
    // The canvas is the picture scaled by the zoom: 640 x 1.5 = 960 and 480 x 1.5 = 720, and the
    // size line shows 150%.
    const Case cases[] = {
        {"board.png", "PNG", QSize(640, 480), 1.5, QSize(960, 720), "Calib Frame size: 640 x 480 (150%)"},
        {"ruler.jpg", "JPEG", QSize(200, 100), 1.0, QSize(200, 100), "Calib Frame size: 200 x 100 (100%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QImage pic(c.size, QImage::Format_RGB32);
        pic.fill(qRgb(0, 0, 200));
        ASSERT_TRUE(pic.save(dir.filePath(QLatin1String(c.file)), c.format));
        Init::Zoom = c.zoom;
        // Reset for each case, so the filters and messages checked below come from this open only.
        scripted().reset();
        scripted().openFiles.push_back(dir.filePath(QLatin1String(c.file)));

        main().FileOpenCalibrationFrame();

        EXPECT_EQ(scripted().openFilters, QStringList{QStringLiteral("image/x-pict;image/jpeg;image/png")});
        EXPECT_TRUE(scripted().messages.isEmpty());
        EXPECT_EQ(Init::CalibFrameSizeX, c.size.width());
        EXPECT_EQ(Init::CalibFrameSizeY, c.size.height());
        EXPECT_TRUE(main().CalibPictAvailable);
        EXPECT_TRUE(Init::FrameAvailable);
        EXPECT_EQ(canvas()->size(), c.canvas);
        EXPECT_EQ(main().MainWindowMode, 2);
        EXPECT_EQ(text("WindowModeLabel"), QStringLiteral("Calibration"));
        EXPECT_TRUE(shown("CalibCanvas"));
        EXPECT_FALSE(shown("MoviePlayer1"));
        EXPECT_FALSE(shown("OpeningText1"));
        EXPECT_FALSE(shown("TipPlacard"));
        EXPECT_EQ(text("CalibFrameSizeLabel"), QLatin1String(c.line));
        // No video: the frame-size line shows an empty frame at the zoom.
        EXPECT_EQ(text("FrameSizeLabel"), QStringLiteral("Movie Frame size: 0 x 0 (") + Str(c.zoom * 100.0)
                                              + QStringLiteral("%)"));
        EXPECT_FALSE(Init::Calibrated);
        // The picture is on the canvas, scaled by the zoom.
        const QRgb mid = canvas()->image().pixel(c.canvas.width() - 3, c.canvas.height() - 3);
        EXPECT_GT(qBlue(mid), 150);
        EXPECT_LT(qRed(mid), 50);
    }
}

TEST_F(CalibrationTest, CancelledOrUnreadablePictureKeepsThePreviousOne)
{
    calibrationMode(100, 80);
    const QImage before = main().CalibPicture;
    // Back to video mode first, so the open itself must switch to calibration again.
    main().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);

    // An empty path plays the dialog being cancelled.
    scripted().openFiles.push_back(QString());
    main().FileOpenCalibrationFrame();
    // The switch to calibration mode happened before the dialog and stays.
    EXPECT_EQ(main().MainWindowMode, 2);
    EXPECT_TRUE(Init::FrameAvailable);
    EXPECT_FALSE(shown("OpeningText2"));
    EXPECT_EQ(main().CalibPicture, before);
    EXPECT_FALSE(main().CalibPictAvailable);
    EXPECT_TRUE(scripted().messages.isEmpty());

    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("scan.jpg")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    scripted().openFiles.push_back(bad.fileName());
    main().FileOpenCalibrationFrame();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(scripted().messages[0].startsWith(QStringLiteral("The picture \"scan.jpg\" could not be opened.")));
    EXPECT_EQ(main().CalibPicture, before);
    EXPECT_EQ(Init::CalibFrameSizeX, 100);
    EXPECT_EQ(Init::CalibFrameSizeY, 80);
    EXPECT_FALSE(main().CalibPictAvailable);
}

// A picture above the memory Qt lets a picture take is refused with its size and that
// limit, not Qt's bare "Unable to read image data"; nothing of it is allocated.
TEST_F(CalibrationTest, APictureTooLargeForMemorySaysSo)
{
    calibrationMode(100, 80);
    const QImage before = main().CalibPicture;
    QTemporaryDir dir;
    QFile big(dir.filePath(QStringLiteral("huge.ppm")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // The header claims 6000 x 6000 pixels but only 3000 bytes of them follow, so the refusal must
    // come from the size in the header alone.
    big.write("P6\n6000 6000\n255\n");
    big.write(QByteArray(3000, '\x40'));
    big.close();
    scripted().openFiles.push_back(big.fileName());
    main().FileOpenCalibrationFrame();
    ASSERT_EQ(scripted().messages.size(), 1);
    EXPECT_EQ(scripted().messages[0],
              QStringLiteral("The picture \"huge.ppm\" could not be opened.\n\nIt is 6000 x 6000 pixels: 138 MB in "
                             "memory, more than the 128 MB a picture may take."));
    EXPECT_EQ(main().CalibPicture, before);
    EXPECT_FALSE(main().CalibPictAvailable);
}

TEST_F(CalibrationTest, DragMeasuresTheLineInCanvasPixels)
{
    calibrationMode();
    struct Case {
        QPoint from, to;
        int pixels;
    };
    // Horizontal and vertical drags measure as well as slanted ones, and a drag whose end
    // shares one coordinate with the previous end still moves it.
    const Case cases[] = {
        {{10, 10}, {40, 50}, 50},
        {{10, 10}, {60, 10}, 50},
        {{30, 100}, {30, 20}, 80},
        {{90, 140}, {30, 60}, 100},
        {{200, 200}, {199, 199}, 1},
    };
    for (const Case& c : cases) {
        drag(c.from, c.to);
        EXPECT_EQ(Init::CalibPixels, c.pixels);
        EXPECT_EQ(text("PushCalibPixels"), Str(c.pixels));
    }
}

// The scale is kept in picture pixels: the same 100-pixel distance dragged at zoom 2
// covers 200 canvas pixels and must give the same millimetres as at zoom 1.
TEST_F(CalibrationTest, DragMeasuresPicturePixelsAtAnyZoom)
{
    for (double zoom : {1.0, 2.0, 1.5}) {
        SCOPED_TRACE(zoom);
        Init::Zoom = zoom;
        calibrationMode();
        // At zoom 1.5 the drag covers 150 canvas pixels, which still measure 100 picture pixels.
        drag(QPoint(10, 10), QPoint(10 + int(100 * zoom), 10));
        EXPECT_EQ(Init::CalibPixels, 100);
        EXPECT_EQ(text("PushCalibPixels"), Str(100));
    }
    // The zoom is a global that outlives the test, so it is put back to 1.
    Init::Zoom = 1.0;
}

TEST_F(CalibrationTest, MouseEventsOnTheCanvasDriveTheDrag)
{
    calibrationMode();
    CanvasMouse::send(canvas(), QEvent::MouseButtonPress, 10, 10, Qt::LeftButton);
    // The move through (25, 30) does not count: the length is measured from press (10, 10) to
    // release (40, 50), a 30-40-50 triangle.
    CanvasMouse::send(canvas(), QEvent::MouseMove, 25, 30, Qt::LeftButton);
    CanvasMouse::send(canvas(), QEvent::MouseMove, 40, 50, Qt::LeftButton);
    CanvasMouse::send(canvas(), QEvent::MouseButtonRelease, 40, 50, Qt::NoButton);
    EXPECT_EQ(main().FirstClick->x, 10);
    EXPECT_EQ(main().LastClick->y, 50);
    EXPECT_EQ(Init::CalibPixels, 50);
}

TEST_F(CalibrationTest, ReleaseCalibratesOnlyWithPositiveMillimetres)
{
    calibrationMode();
    struct Case {
        double mm;
        bool calibrated;
    };
    // Zero and negative millimetres leave the calibration off; Calibrated is cleared before each
    // case because it stays set from the one before.
    const Case cases[] = {{0.0, false}, {-5.0, false}, {25.0, true}};
    for (const Case& c : cases) {
        Init::Calibrated = false;
        Init::CalibMillimeters = c.mm;
        drag({10, 10}, {40, 50});
        EXPECT_EQ(Init::Calibrated, c.calibrated) << c.mm;
    }
    // Once calibrated the bar shows millimetres: 25 divisions over the 50 pixels measured.
    EXPECT_TRUE(red(20 + 2 * 5, 22));
    EXPECT_TRUE(red(20 + 2 * 10, 29));
}

TEST_F(CalibrationTest, ClickWithoutDragMovesOnlyTheStart)
{
    calibrationMode();
    drag({10, 10}, {40, 50});
    // A click without a drag moves only the start, to (40, 10); the end stays at (40, 50), so the
    // length becomes 40.
    EXPECT_TRUE(main().CalibCanvas_MouseDown(40, 10));
    main().CalibCanvas_MouseUp(40, 10);
    canvas()->Refresh(true);
    EXPECT_EQ(main().LastClick->x, 40);
    EXPECT_EQ(main().LastClick->y, 50);
    EXPECT_EQ(Init::CalibPixels, 40);
}

TEST_F(CalibrationTest, VideoModeIgnoresPressAndHover)
{
    calibrationMode();
    main().get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    const QImage before = canvas()->image();
    EXPECT_FALSE(main().CalibCanvas_MouseDown(5, 6));
    // No press has been taken since the fixture began, so the start is still at x = 0.
    EXPECT_EQ(main().FirstClick->x, 0);
    main().CalibCanvas_MouseMove(100, 100);
    // A hover in video mode draws no mark: the canvas image is unchanged pixel for pixel.
    EXPECT_EQ(canvas()->image(), before);
}

TEST_F(CalibrationTest, MarksAtBothEndsAndAtTheHover)
{
    calibrationMode();
    // The scale bar is moved to (250, 200), away from the marks, so its red cannot be mistaken for
    // theirs.
    Init::OrgXCalib = 250;
    Init::OrgYCalib = 200;
    drag({50, 50}, {150, 60});
    // A cross 8 pixels each way inside a circle of 10.
    for (QPoint c : {QPoint(50, 50), QPoint(150, 60)}) {
        SCOPED_TRACE(c.x());
        EXPECT_TRUE(red(c.x() - 8, c.y()));
        EXPECT_TRUE(red(c.x(), c.y() + 8));
        EXPECT_TRUE(red(c.x(), c.y() - 8));
        EXPECT_FALSE(red(c.x() - 9, c.y()));
        EXPECT_FALSE(red(c.x(), c.y() - 9));
        // (x - 5, y +/- 1) lies on the ring, (x - 3, y - 3) between ring and arms and stays clear.
        EXPECT_TRUE(red(c.x() - 5, c.y() - 1) || red(c.x() - 5, c.y() + 1));
        EXPECT_FALSE(red(c.x() - 3, c.y() - 3));
    }
    // The line between them.
    EXPECT_TRUE(red(100, 55));

    // A hover draws its own cross; the arms end at 100 - 8 = 92 and 150 + 8 = 158.
    main().CalibCanvas_MouseMove(100, 150);
    EXPECT_TRUE(red(92, 150));
    EXPECT_TRUE(red(100, 158));
    main().CalibCanvas_MouseMove(200, 150);
    // Moving on erases the earlier hover cross: its left arm end at (92, 150) is gone.
    EXPECT_FALSE(red(92, 150));
    EXPECT_TRUE(red(208, 150));
}

namespace {

// The expected bar of one case: its origin and length in canvas pixels, the distance between
// divisions and how many there are.
struct Bar {
    const char* name;
    double zoom;
    bool calibrated;
    int x0, y0, length;
    double step;
    int divisions;
};

// Origin (20, 20) in picture pixels; uncalibrated bars are 50 px in 5 divisions.
const Bar kBars[] = {
    {"uncalibrated x1", 1.0, false, 20, 20, 50, 10.0, 5},
    {"uncalibrated x2", 2.0, false, 40, 40, 100, 20.0, 5},
    {"25 mm on 200 px x1", 1.0, true, 20, 20, 200, 8.0, 25},
    {"25 mm on 200 px x2", 2.0, true, 40, 40, 400, 16.0, 25},
};

} // namespace

TEST_F(CalibrationTest, HorizontalScaleBarGeometry)
{
    for (const Bar& b : kBars) {
        SCOPED_TRACE(b.name);
        Init::Zoom = b.zoom;
        Init::CalibHorizontal = true;
        Init::Calibrated = b.calibrated;
        Init::CalibMillimeters = 25.0;
        Init::CalibPixels = 200;
        calibrationMode();
        canvas()->Refresh(true);
        // The canvas is the 320 x 240 picture times the zoom; the bar and 10 pixels past it must
        // fit on it.
        ASSERT_GE(canvas()->image().width(), b.x0 + b.length + 10);

        for (int x = b.x0; x <= b.x0 + b.length; ++x)
            ASSERT_TRUE(red(x, b.y0)) << x;
        EXPECT_FALSE(red(b.x0 - 1, b.y0));
        EXPECT_FALSE(red(b.x0 + b.length + 1, b.y0));
        // The two ends reach 5 pixels above the bar and 10 below.
        for (int x : {b.x0, b.x0 + b.length}) {
            EXPECT_TRUE(red(x, b.y0 - 5));
            EXPECT_TRUE(red(x, b.y0 + 10));
            EXPECT_FALSE(red(x, b.y0 - 6));
            EXPECT_FALSE(red(x, b.y0 + 11));
        }
        for (int i = 1; i < b.divisions; ++i) {
            const int x = b.x0 + static_cast<int>(b.step * i);
            // Every tenth division gets the long 10-pixel tick: with 25 divisions, numbers 10 and
            // 20.
            const int tick = i % 10 == 0 ? 10 : 5;
            EXPECT_TRUE(red(x, b.y0 + tick)) << i;
            EXPECT_FALSE(red(x, b.y0 + tick + 1)) << i;
            // Nothing between two divisions below the bar.
            EXPECT_FALSE(red(x - static_cast<int>(b.step / 2), b.y0 + 3)) << i;
        }
        // The label sits above the bar, centred on it.
        bool label = false;
        // A box 15 rows high ending a pixel above the ends' tops, 41 columns around the bar's
        // middle.
        for (int y = b.y0 - 20; y <= b.y0 - 6; ++y)
            for (int x = b.x0 + b.length / 2 - 20; x <= b.x0 + b.length / 2 + 20; ++x)
                label = label || red(x, y);
        EXPECT_TRUE(label);
    }
}

TEST_F(CalibrationTest, VerticalScaleBarGeometry)
{
    Init::CalibHorizontal = false;
    calibrationMode();
    canvas()->Refresh(true);
    // Uncalibrated at zoom 1: 50 pixels down from (20, 20) in 5 divisions of 10.
    for (int y = 20; y <= 70; ++y)
        ASSERT_TRUE(red(20, y)) << y;
    EXPECT_FALSE(red(20, 71));
    for (int y : {20, 70}) {
        // The ends reach 5 pixels left and 10 right of the bar.
        EXPECT_TRUE(red(15, y));
        EXPECT_TRUE(red(30, y));
        EXPECT_FALSE(red(14, y));
        EXPECT_FALSE(red(31, y));
    }
    for (int y : {30, 40, 50, 60}) {
        EXPECT_TRUE(red(25, y));
        EXPECT_FALSE(red(26, y));
        // Halfway between two ticks, at y - 5, the tick column stays clear.
        EXPECT_FALSE(red(23, y - 5));
    }
    // The label starts 6 pixels right of the bar, its baseline at the middle.
    bool label = false;
    for (int y = 35; y <= 45; ++y)
        for (int x = 26; x < 60; ++x)
            label = label || red(x, y);
    EXPECT_TRUE(label);
    EXPECT_FALSE(red(25, 45));
}

TEST_F(CalibrationTest, RadioButtonsTurnTheBar)
{
    calibrationMode();
    // A click alone redraws the bar; no Refresh is called.
    main().get<QRadioButton>(QStringLiteral("RadioButtonV"))->click();
    EXPECT_FALSE(Init::CalibHorizontal);
    EXPECT_TRUE(red(20, 60));
    EXPECT_FALSE(red(60, 20));
    main().get<QRadioButton>(QStringLiteral("RadioButtonH"))->click();
    EXPECT_TRUE(Init::CalibHorizontal);
    EXPECT_TRUE(red(60, 20));
    EXPECT_FALSE(red(20, 60));
}

TEST_F(CalibrationTest, DivisionsOnlyWhereTheyAreAPixelApart)
{
    calibrationMode();
    Init::Calibrated = true;
    // With 100 pixels, 1000 mm would be 0.1 pixel a millimetre and 0.5 mm is less than one
    // division, so the bar is drawn (x = 70) with no ticks on row 23.
    Init::CalibPixels = 100;
    // More millimetres than pixels, less than one millimetre, a huge value: no division.
    for (double mm : {1000.0, 0.5, 3.0e12}) {
        SCOPED_TRACE(mm);
        Init::CalibMillimeters = mm;
        canvas()->Refresh(true);
        EXPECT_TRUE(red(70, 20));
        for (int x = 21; x < 120; ++x)
            ASSERT_FALSE(red(x, 23)) << x;
    }
    // Origins and sizes far outside the canvas draw what falls on it and nothing else.
    Init::OrgXCalib = 2000000000;
    // Multiplied by the zoom of 8 these origins lie beyond what a 32-bit int holds; nothing may
    // reach the corner.
    Init::OrgYCalib = -2000000000;
    Init::Zoom = 8.0;
    Init::CalibMillimeters = 25.0;
    canvas()->Refresh(true);
    EXPECT_FALSE(red(0, 0));
}

TEST_F(CalibrationTest, ZoomInCalibrationModeResizesTheCanvas)
{
    calibrationMode(200, 100);
    main().get<QPushButton>(QStringLiteral("PushButtonInc"))->click();
    // One step of the zoom-in button grows 200 x 100 to 250 x 125, and the grey at (240, 120)
    // shows the picture was scaled to the new size.
    EXPECT_EQ(canvas()->size(), QSize(250, 125));
    EXPECT_EQ(canvas()->image().pixel(240, 120), kGrey);
    main().get<QPushButton>(QStringLiteral("PushButtonControl"))->click();
    // PushButtonControl brings the canvas back to the picture's own 200 x 100.
    EXPECT_EQ(canvas()->size(), QSize(200, 100));
}
