// The main window's calibration page: the calibration picture, the drag that measures a
// length in pixels, and the scale bar drawn over the picture.
#include "mainwindow/mainwindow.h"

#include "platform/canvas.h"
#include "platform/filecheck.h"
#include "platform/movieplayer.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/calibration.h"
#include "state/init.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace {

// Why a picture of `size` pixels cannot be read whole: empty when it fits the memory Qt
// allows a picture (its allocation limit, in MB; 0 is none), or when the size is unknown.
QString pictureTooLarge(const QSize& size)
{
    const qint64 limitMb = QImageReader::allocationLimit();
    if (!size.isValid() || limitMb <= 0)
        return {};
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (bytes <= limitMb * 1024 * 1024)
        return {};
    return QStringLiteral("It is %1 x %2 pixels: %3 MB in memory, more than the %4 MB a picture may take.")
        .arg(size.width())
        .arg(size.height())
        .arg((bytes + (1 << 20) - 1) >> 20)
        .arg(limitMb);
}

// "it is a named pipe" -> "It is a named pipe."
QString asSentence(const QString& why)
{
    return why.left(1).toUpper() + why.mid(1) + QLatin1Char('.');
}

const Color kRed = RGB(255, 0, 0);

// PNG is offered beside the old PICT and JPEG types: any picture Qt reads will do.
const char* const kPictureTypes = "image/x-pict;image/jpeg;image/png";

} // namespace

void MainWindow::FileOpenCalibrationFrame()
{
    moviePlayer()->setVisible(false);
    calibCanvas()->setVisible(true);
    Init::FrameAvailable = true;
    MainWindowMode = 2;
    get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(MainWindowMode - 1);
    for (const char* n : {"TipPlacard", "OpeningText1", "OpeningText2"})
        control(QLatin1String(n))->setVisible(false);

    const QString path = services().GetOpenFile(QLatin1String(kPictureTypes));
    if (path.isEmpty())
        return;

    // Opened without waiting, so a pipe or a file that never delivers is refused at once.
    const QString name = QFileInfo(path).fileName();
    QFile file;
    QString why;
    if (!FileCheck::openForReading(path, file, &why)) {
        services().Beep();
        services().MsgBox(QStringLiteral("The picture \"") + name + QStringLiteral("\" could not be opened.\n\n")
                              + asSentence(why),
                          48, QString());
        return;
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // Qt refuses a picture above its allocation limit with no more than "Unable to read
    // image data": its size, from the header, tells why.
    const QString tooLarge = pictureTooLarge(reader.size());
    const QImage pic = tooLarge.isEmpty() ? reader.read() : QImage();
    if (pic.isNull()) {
        services().Beep();
        services().MsgBox(QStringLiteral("The picture \"") + name + QStringLiteral("\" could not be opened.\n\n")
                              + (tooLarge.isEmpty() ? reader.errorString() : tooLarge),
                          48, QString());
        return;
    }
    CalibPicture = pic.convertToFormat(QImage::Format_RGB32);
    Init::CalibFrameSizeX = CalibPicture.width();
    Init::CalibFrameSizeY = CalibPicture.height();
    sizeCalibCanvas(Int(Init::CalibFrameSizeX * Init::Zoom), Int(Init::CalibFrameSizeY * Init::Zoom));
    CalibPictAvailable = true;
    UpdateInfoBar();
    // The resized canvas paints itself.
    calibCanvas()->Refresh(true);
}

void MainWindow::CalibCanvas_Open()
{
    calibCanvas()->move(180, 40);
    FirstClick = std::make_shared<PointClass>();
    LastClick = std::make_shared<PointClass>();
}

bool MainWindow::CalibCanvas_MouseDown(int32_t x, int32_t y)
{
    if (MainWindowMode != 2)
        return false;
    FirstClick->x = x;
    FirstClick->y = y;
    m_calibDragZoom = Init::Zoom;
    return true;
}

void MainWindow::CalibCanvas_MouseDrag(int32_t x, int32_t y)
{
    // Any move counts, so a purely horizontal or vertical drag measures too.
    if (MainWindowMode != 2 || (x == LastClick->x && y == LastClick->y))
        return;
    LastClick->x = x;
    LastClick->y = y;
    calibCanvas()->Refresh(true);
}

void MainWindow::CalibCanvas_MouseUp(int32_t, int32_t)
{
    if (Init::CalibrationHolds(Init::CalibPixels, Init::CalibMillimeters)) {
        Init::Calibrated = true;
        calibCanvas()->Refresh(true);
        DrawCalibScale();
    }
}

void MainWindow::CalibCanvas_MouseMove(int32_t x, int32_t y)
{
    if (MainWindowMode != 2)
        return;
    calibCanvas()->Refresh(true);
    PlotMark(x, y);
    calibCanvas()->update();
}

void MainWindow::CalibCanvas_Paint(Graphics& g)
{
    const int32_t w = Int(Init::CalibFrameSizeX * Init::Zoom);
    const int32_t h = Int(Init::CalibFrameSizeY * Init::Zoom);
    sizeCalibCanvas(w, h);
    if (!CalibPicture.isNull())
        g.DrawPicture(CalibPicture, 0, 0, w, h, 0, 0, Init::CalibFrameSizeX, Init::CalibFrameSizeY);
    DrawCalibScale();
    if (MainWindowMode != 2)
        return;
    g.ForeColor = kRed;
    if (FirstClick->x == LastClick->x && FirstClick->y == LastClick->y)
        return;
    PlotMark(FirstClick->x, FirstClick->y);
    PlotMark(LastClick->x, LastClick->y);
    g.DrawLine(FirstClick->x, FirstClick->y, LastClick->x, LastClick->y);
    // In doubles: the click points come from the mouse, but nothing stops them being far apart.
    const double dx = std::abs(static_cast<double>(FirstClick->x) - LastClick->x);
    const double dy = std::abs(static_cast<double>(FirstClick->y) - LastClick->y);
    // The drag is made in canvas pixels; the scale is kept in picture pixels, so a
    // calibration made at zoom 2 gives the same millimetres as one made at zoom 1.
    const double zoom = m_calibDragZoom > 0.0 ? m_calibDragZoom : 1.0;
    Init::CalibPixels = Int(std::sqrt(dx * dx + dy * dy) / zoom);
    setCaption(QStringLiteral("PushCalibPixels"), Str(Init::CalibPixels));
}

void MainWindow::RadioButtonH_Action()
{
    Init::CalibHorizontal = true;
    calibCanvas()->Refresh(true);
}

void MainWindow::RadioButtonV_Action()
{
    Init::CalibHorizontal = false;
    calibCanvas()->Refresh(true);
}

void MainWindow::DrawCalibScale()
{
    Graphics& g = calibCanvas()->graphics();
    g.ForeColor = kRed;
    // Origins and lengths are typed by the user: all sums in doubles, each point
    // saturated by Int, so no coordinate can overflow.
    const double x0 = Int(Init::OrgXCalib * Init::Zoom);
    const double y0 = Int(Init::OrgYCalib * Init::Zoom);
    int32_t n;
    QString label;
    double len;
    if (Init::Calibrated) {
        n = Int(Init::CalibMillimeters);
        label = Str(n) + QStringLiteral(" mm");
        len = Int(Init::CalibPixels * Init::Zoom);
    } else {
        label = QStringLiteral("50 px");
        len = Int(50.0 * Init::Zoom);
        n = 5;
    }
    auto line = [&g](double ax, double ay, double bx, double by) { g.DrawLine(Int(ax), Int(ay), Int(bx), Int(by)); };
    // A division only where the step between two is at least a pixel: never more
    // divisions than the bar has pixels.
    const bool divisions = n > 0 && len / n >= 1.0;
    if (Init::CalibHorizontal) {
        line(x0, y0, x0 + len, y0);
        line(x0, y0 + 10, x0, y0 - 5);
        line(x0 + len, y0 + 10, x0 + len, y0 - 5);
        for (int32_t i = 1; divisions && i <= n; ++i) {
            const double xi = Int(x0 + (len / n) * i);
            line(xi, y0 + (i % 10 == 0 ? 10 : 5), xi, y0);
        }
        const double w = g.StringWidth(label);
        g.DrawString(label, Int(x0 + len / 2.0 - w / 2.0), Int(y0 - 4));
    } else {
        line(x0, y0, x0, y0 + len);
        line(x0 - 5, y0, x0 + 10, y0);
        line(x0 - 5, y0 + len, x0 + 10, y0 + len);
        for (int32_t i = 1; divisions && i <= n; ++i) {
            const double yi = Int(y0 + (len / n) * i);
            line(x0, yi, x0 + (i % 10 == 0 ? 10 : 5), yi);
        }
        g.DrawString(label, Int(x0 + 6), Int(y0 + len / 2.0));
    }
    calibCanvas()->update();
}

void MainWindow::PlotMark(int32_t x, int32_t y)
{
    Graphics& g = calibCanvas()->graphics();
    g.ForeColor = kRed;
    const double cx = x, cy = y;
    g.DrawOval(Int(cx - 5), Int(cy - 5), 10, 10);
    g.DrawLine(Int(cx - 8), y, Int(cx + 8), y);
    g.DrawLine(x, Int(cy - 8), x, Int(cy + 8));
}

void MainWindow::UpdateCalibrated()
{
    Init::Calibrated = Init::CalibrationHolds(Init::CalibPixels, Init::CalibMillimeters);
}
